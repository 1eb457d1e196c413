// libFuzzer target for the reader of the game server's answers: whatever the network hands over,
// parseServerReply and leadingInteger on the texts it gives back must neither crash nor hang, and
// must keep the promises of server_reply.h.
#include "fuzz_support.h"
#include "net/server_reply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using tf::fuzz::require;

namespace {

// The screens read counts, scores and ids with leadingInteger. What follows the number never
// changes it, nor does a blank in front.
void checkNumber(const std::string& text) {
    long long v = tf::leadingInteger(text);
    require(tf::leadingInteger(text + "x") == v);
    require(tf::leadingInteger(" " + text) == v);
}

void checkRecord(const tf::ReplyRecord& record) {
    for (const auto& [name, text] : record) {
        require(!name.empty());
        checkNumber(text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string body(reinterpret_cast<const char*>(bytes), size);
    tf::ServerReply r = tf::parseServerReply(body);
    require(!(r.isTrue() && r.isFalse()));
    if (!r.wellFormed) {
        // A broken answer carries nothing a screen could act on.
        require(r.result.empty() && r.errorMsg.empty() && r.badge.empty());
        require(r.data.empty() && r.rows.empty() && r.infos.empty());
        return 0;
    }
    // data keeps the first child of each name; rows keeps every child up to the cap.
    require(r.data.size() <= r.rows.size());
    require(r.rows.size() <= tf::kMaxReplyRows && r.infos.size() <= tf::kMaxReplyInfos);
    require(!r.tooLarge); // only the transport knows an answer was too large
    checkNumber(r.result);
    checkNumber(r.errorMsg);
    checkNumber(r.badge);
    checkRecord(r.data);
    for (const auto& row : r.rows)
        checkRecord(row);
    for (const auto& info : r.infos)
        checkRecord(info);
    return 0;
}
