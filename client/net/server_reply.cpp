#include "net/server_reply.h"

#include <climits>
#include <pugixml.hpp>

namespace tf {

std::string ServerReply::value(const std::string& name) const {
    auto it = data.find(name);
    return it == data.end() ? std::string() : it->second;
}

namespace {

ReplyRecord recordOf(const pugi::xml_node& n) {
    ReplyRecord r;
    for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element && !r.count(c.name())) r[c.name()] = c.child_value();
    return r;
}

} // namespace

ServerReply parseServerReply(const std::string& body) {
    ServerReply reply;
    pugi::xml_document doc;
    // No document type declarations: pugixml never expands entities or reads from outside, and an
    // answer that declares one is refused whole (keep the node so the check below can see it).
    unsigned options = pugi::parse_default | pugi::parse_doctype;
    if (!doc.load_buffer(body.data(), body.size(), options, pugi::encoding_utf8)) return reply;
    pugi::xml_node root = doc.document_element();
    if (!root) return reply;
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_doctype) return reply;
    reply.wellFormed = true;
    reply.result = root.child("result").child_value();
    reply.errorMsg = root.child("error_msg").child_value();
    reply.badge = root.child("badge").child_value();
    // An answer of named values has a handful of them, well inside the row cap.
    pugi::xml_node data = root.child("data");
    for (pugi::xml_node c : data.children()) {
        if (reply.rows.size() == kMaxReplyRows) break;
        if (c.type() != pugi::node_element) continue;
        if (!reply.data.count(c.name())) reply.data[c.name()] = c.child_value();
        reply.rows.push_back(recordOf(c));
        reply.dataValues.emplace_back(c.name(), c.child_value());
    }
    for (pugi::xml_node info : root.children("info")) {
        if (reply.infos.size() == kMaxReplyInfos) break;
        reply.infos.push_back(recordOf(info));
    }
    return reply;
}

long long leadingInteger(const std::string& t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    long long v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        if (v > (LLONG_MAX - 9) / 10) break; // absurd numbers stop growing rather than overflow
        v = v * 10 + (t[i] - '0');
    }
    return negative ? -v : v;
}

} // namespace tf
