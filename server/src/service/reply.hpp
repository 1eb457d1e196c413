// The XML answer envelope: root `response` with `result`, `data`, `error_msg`, `badge`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace tfs {

struct Reply {
    int status = 200;
    std::string body;
    std::string result; // "true", "false" or "-": what the request log shows
    std::string contentType = "application/xml; charset=utf-8";
    // The answer waits this long before it goes: a client refused for its pace then keeps to it
    // however many connections it opens, and nobody honest ever waits.
    int holdMs = 0;
    int retryAfterS = 0; // sent as Retry-After when set
    // Set when the request was turned away for its pace or the load: the cause the metrics count.
    std::string_view refusal{};
};

class ReplyBuilder {
  public:
    explicit ReplyBuilder(bool ok);
    pugi::xml_node root() { return root_; }
    pugi::xml_node data(); // made on first use
    static pugi::xml_node child(pugi::xml_node parent, const char* name);
    static void put(pugi::xml_node parent, const char* name, std::string_view value);
    static void put(pugi::xml_node parent, const char* name, std::int64_t value);
    Reply finish(int status = 200);

  private:
    pugi::xml_document doc_;
    pugi::xml_node root_;
    pugi::xml_node data_;
    bool ok_;
};

Reply trueReply();
Reply falseReply(std::string_view message, int status = 200);

} // namespace tfs
