// The XML answer envelope of every endpoint: result, data, error_msg, badge.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tf {

using ReplyRecord = std::map<std::string, std::string>; // child element name -> text

// Rows and items past these are not read. Far above the longest list of rows an answer carries
// (a friend list: 100 friends and 50 requests each way); the news shows 50 items.
constexpr size_t kMaxReplyRows = 1000;
constexpr size_t kMaxReplyInfos = 50;

struct ServerReply {
    bool wellFormed = false;
    bool tooLarge = false; // the server answered with more than the transport takes; nothing read
    std::string result;    // "true", "false" or anything else
    std::string errorMsg;  // error_msg
    std::string badge;
    ReplyRecord data;              // the named children of data, each holding one value
    std::vector<ReplyRecord> rows; // every child element of data, whatever its name, as a record
    std::vector<std::pair<std::string, std::string>> dataValues; // the same, as name and text
    std::vector<ReplyRecord> infos;                              // the root's children named info

    bool isTrue() const { return result == "true"; }
    bool isFalse() const { return result == "false"; }
    // A missing element reads as empty text.
    std::string value(const std::string& name) const;
};

// Never throws; an answer that is not well-formed XML gives wellFormed false and nothing else.
ServerReply parseServerReply(const std::string& body);

// A decimal integer from the start of the text ("12abc" is 12); 0 when there is none.
long long leadingInteger(const std::string& text);

} // namespace tf
