/*
 * Builds the XML answers as a pugixml tree and turns it into text once, in finish. The constructor
 * lays down the declaration, the root and the result element, so callers just add to root() or
 * data(). trueReply and falseReply are short forms for answers without data.
 */
#include "service/reply.hpp"

namespace tfs {

namespace {

struct StringWriter : pugi::xml_writer {
    std::string& out;
    explicit StringWriter(std::string& o) : out(o) {}
    void write(const void* data, std::size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

} // namespace

ReplyBuilder::ReplyBuilder(bool ok) : ok_(ok) {
    auto decl = doc_.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    root_ = doc_.append_child("response");
    put(root_, "result", ok ? std::string_view("true") : std::string_view("false"));
}

pugi::xml_node ReplyBuilder::data() {
    // An unset node handle tests false, so an answer for which data() is never called carries no
    // data element.
    if (!data_) data_ = root_.append_child("data");
    return data_;
}

pugi::xml_node ReplyBuilder::child(pugi::xml_node parent, const char* name) {
    return parent.append_child(name);
}

void ReplyBuilder::put(pugi::xml_node parent, const char* name, std::string_view value) {
    // pugixml escapes <, & and > in text; values were checked to hold no XML-forbidden controls.
    parent.append_child(name).append_child(pugi::node_pcdata).set_value(value.data(), value.size());
}

void ReplyBuilder::put(pugi::xml_node parent, const char* name, std::int64_t value) {
    put(parent, name, std::to_string(value));
}

Reply ReplyBuilder::finish(int status) {
    Reply r;
    r.status = status;
    r.result = ok_ ? "true" : "false";
    r.body.reserve(256);
    StringWriter w(r.body);
    // format_raw writes no indentation or line breaks; Service::rowSeen relies on that when it
    // searches a kept body for an element.
    doc_.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    r.body.push_back('\n');
    return r;
}

Reply trueReply() {
    return ReplyBuilder(true).finish();
}

Reply falseReply(std::string_view message, int status) {
    ReplyBuilder b(false);
    ReplyBuilder::put(b.root(), "error_msg", message);
    return b.finish(status);
}

} // namespace tfs
