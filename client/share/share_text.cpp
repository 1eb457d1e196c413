/*
 * Puts rankings into words and encodes them for web addresses, keeping no state between calls. The
 * phrases come from the caller's list sns by fixed index, so its order must hold: 0 to 2 open a
 * message, 3 to 7 build the rank line, 8 stands for outside the ranking, 12 and 13 open a post.
 * Messages are joined as plain text and percent-encoded once, at the end; text encoded beforehand
 * would have its percent signs encoded again.
 */
#include "share/share_text.h"

#include <algorithm>
#include <cstdio>

namespace tf::share {

namespace {

// A list that is too short gives an empty phrase. The empty string is static because a reference
// to it is returned.
const std::string& entry(const std::vector<std::string>& sns, size_t i) {
    static const std::string none;
    return i < sns.size() ? sns[i] : none;
}

std::string twoDigits(int64_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", int(v % 100));
    return buf;
}

} // namespace

int64_t cappedPlayTime(int64_t ms) {
    return std::clamp<int64_t>(ms, 0, kMaxPlayTimeMs);
}

std::string timeText(int64_t ms) {
    if (ms < 0) ms = 0;
    // Each part is cut, not rounded: 3661239 gives 1 minute (the hour dropped), 1 second and 23
    // hundredths, 01'01"23.
    const int64_t minutes = (ms % 3600000) / 60000;
    const int64_t seconds = (ms % 60000) / 1000;
    const int64_t hundredths = (ms % 1000) / 10;
    return twoDigits(minutes) + "'" + twoDigits(seconds) + "\"" + twoDigits(hundredths);
}

std::string rankMessageOpening(const std::vector<std::string>& sns, int period) {
    // Without the upper bound, period 4 would return entry 3, a piece of the rank line.
    if (period < 1 || period > 3) return "";
    return entry(sns, size_t(period - 1));
}

std::string rankMessageEnding(const std::vector<std::string>& sns, int snsScoreType,
                              const std::vector<RankingRow>& rows, int playerPos) {
    // An empty list ends here whatever the position, so the index below is in range.
    if (playerPos < 0 || size_t(playerPos) >= rows.size()) return entry(sns, 8);
    const RankingRow& row = rows[size_t(playerPos)];
    // The rank is counted from the place in the list: position 0 reads 1.
    const std::string rank = std::to_string(playerPos + 1);
    const std::string points = std::to_string(row.score);
    if (snsScoreType == 1) return entry(sns, 3) + rank + entry(sns, 4) + points + entry(sns, 5);
    if (snsScoreType == 2) return entry(sns, 3) + rank + entry(sns, 6) + timeText(row.time);
    return entry(sns, 3) + rank + entry(sns, 4) + points + entry(sns, 7) + timeText(row.time);
}

std::string postOpening(const std::string& appName, const std::vector<std::string>& sns,
                        const std::vector<std::string>& rankNames, int listKind, int level) {
    const std::string levelName =
        level >= 0 && size_t(level) < rankNames.size() ? rankNames[size_t(level)] : "";
    return "[" + appName + "] " + entry(sns, listKind == 0 ? 12 : 13) + levelName + " ";
}

std::string encodeQueryValue(const std::string& text, const std::string& lineBreak) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, since a byte above 0x7F could otherwise be negative and index before the hex
        // table. The byte 0xC3 becomes %C3.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue; // one break, not two
        if (c == '\n' || c == '\r') {
            out += lineBreak;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string withWatchLink(const std::string& rankMessage, const std::string& watchLink) {
    return watchLink.empty() ? rankMessage : rankMessage + " \n" + watchLink;
}

std::string twitterPostMessage(const std::string& opening, const std::string& rankMessage,
                               const std::string& ftURL) {
    // Encoding comes after joining, so the " \n" arrives as "%20%0D".
    return encodeQueryValue(opening + rankMessage + " \n" + ftURL, "%0D");
}

std::string linePostText(const std::string& opening, const std::string& rankMessage,
                         const std::string& ftURL) {
    // Left unencoded, because lineShareAddress does the encoding.
    return opening + rankMessage + " \n" + ftURL;
}

std::string lineShareAddress(const std::string& lineRoot, const std::string& text) {
    return lineRoot + "R/msg/text/?" + encodeQueryValue(text, "%0A");
}

std::string serviceRoot(const std::string& host) {
    std::string root = host.find("://") == std::string::npos ? "https://" + host : host;
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

} // namespace tf::share
