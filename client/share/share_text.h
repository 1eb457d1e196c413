// The texts of the rankings and their posts: time texts, the ranking message, the post openings
// and the texts handed to the two services, with their encoding. No views and no AppRoot.
#pragma once

#include "net/server_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tf::share {

// The longest play time the server takes: one millisecond under an hour.
constexpr int64_t kMaxPlayTimeMs = 3599999;
int64_t cappedPlayTime(int64_t ms);

// mm'ss"hh of a time in milliseconds (83456 reads 01'23"45); the hours fall away.
std::string timeText(int64_t ms);

// The period's name opening a ranking message (1 today, 2 this week, 3 all time); "" otherwise.
std::string rankMessageOpening(const std::vector<std::string>& sns, int period);

// The rank line that completes a world or friend ranking message. playerPos is the player's
// num - 1 (-1 when the player is not in the list); a position outside the rows counts as
// outside the ranking. snsScoreType 1 names the score, 2 the time, anything else both.
std::string rankMessageEnding(const std::vector<std::string>& sns, int snsScoreType,
                              const std::vector<RankingRow>& rows, int playerPos);

// "[app] " + the list kind's phrase (0 world, anything else friends) + the level's name + " ".
std::string postOpening(const std::string& appName, const std::vector<std::string>& sns,
                        const std::vector<std::string>& rankNames, int listKind, int level);

// Percent-encodes UTF-8 text for a query value: everything but the unreserved characters of
// addresses (letters, digits, "-", ".", "_", "~") is written as %XX, so blanks, "&", "#", "%",
// "+" and non-ASCII letters all arrive as they were. A line break is written as lineBreak.
std::string encodeQueryValue(const std::string& text, const std::string& lineBreak);

// The ranking message and, on a line of its own, the address to watch the player's game; the
// message as it is when there is no address.
std::string withWatchLink(const std::string& rankMessage, const std::string& watchLink);

// The value of the posting page's "text": the opening and the ranking message, a blank, a line
// break and the comment page's address, encoded; every line break reads "%0D".
std::string twitterPostMessage(const std::string& opening, const std::string& rankMessage,
                               const std::string& ftURL);
// The text shared to LINE, line breaks kept: the opening, the message, " \n", the address.
std::string linePostText(const std::string& opening, const std::string& rankMessage,
                         const std::string& ftURL);
// The LINE share address for a text: the root, "R/msg/text/", "?" and the encoded text.
std::string lineShareAddress(const std::string& lineRoot, const std::string& text);

// "https://host/" for a host name; a value that names its own scheme ("http://127.0.0.1:9/")
// is taken as it is, with a closing "/".
std::string serviceRoot(const std::string& host);

} // namespace tf::share
