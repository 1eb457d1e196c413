// The news endpoints' choices as plain functions: the paths, the items of a list answer and the
// count of a badge answer.
#pragma once

#include "net/server_reply.h"
#include "net/server_types.h"

#include <string>
#include <vector>

namespace tf {

// "information/" + app name + "/" + platform word, with no slash at the end.
std::string newsListPath(const std::string& appName, const std::string& infoURL);

// No push notification id means the "ios" badge path, any id the "android" one.
std::string newsBadgePath(const std::string& pushNotifID);

// Every info element of the answer in document order, at most kMaxReplyInfos of them; the
// answer's result is not read.
std::vector<NewsItem> newsItems(const ServerReply& reply);

// The badge of a "true" answer as an integer (missing or not a number: 0); 0 for any other answer.
int newsBadgeCount(const ServerReply& reply);

// The largest count the badge writes out; a larger one shows as "99+".
constexpr int kMaxBadgeCount = 99;

// What the badge shows for a count: nothing when there is none, otherwise the count in decimal.
std::string newsBadgeText(int count);

} // namespace tf
