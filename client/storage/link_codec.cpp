/*
 * Turns the account's two IDs into one run of letters and back, and keeps that text in a file of
 * the home folder. Writing goes from writeDataLinkFile through buildDataLinkText to encodeID;
 * reading goes from readDataLinkFile through dataLinkIdsOf and parseDataLinkText to decodeID. Each
 * encoded ID carries its own check digit, so damage is judged per ID, yet dataLinkIdsOf gives a
 * result only when both hold. The functions that touch the file turn exceptions into false or
 * nothing.
 */
#include "storage/link_codec.h"

#include "platform/files.h"

#include <cmath>
#include <vector>

namespace tf {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// One letter of set, each with the same chance; a source out of [0, 1) still gives a letter.
char pick(std::string_view set, const RandomSource& random) {
    double r = random ? random() : 0.0;
    if (!(r >= 0.0)) r = 0.0; // also NaN
    // "KXR" with r = 0.5 gives floor(1.5) = 1, so 'X'. An r of 1 or more gives 3, which the next
    // line pulls back to the last letter. The set must not be empty.
    auto index = static_cast<std::size_t>(std::floor(std::fmin(r, 1.0) * static_cast<double>(set.size())));
    if (index >= set.size()) index = set.size() - 1;
    return set[index];
}

// The digit whose set holds c, or -1.
int digitOfLetter(char c) {
    for (int d = 0; d < 10; ++d)
        if (encKey[static_cast<std::size_t>(d)].find(c) != std::string_view::npos) return d;
    // Separator letters end here too, being in no digit's set.
    return -1;
}

std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // The rest after the last separator counts as a piece even when empty, so n separators
            // give n + 1 pieces and parseDataLinkText can reject a second separator by count.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

} // namespace

int checkDigit(std::string_view id) {
    // Reduced at each step, so a long ID cannot overflow the sum: "a79" gives 7, then 16 % 10 = 6.
    int sum = 0;
    for (const char c : id)
        if (isDigit(c)) sum = (sum + (c - '0')) % 10;
    return sum;
}

bool chkAlphabet(char c, int mode) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (mode == 0) return lower;
    if (mode == 1) return upper;
    return lower || upper;
}

// With no random source "a12" becomes "aBTA": 'a' stays, 1 and 2 take the first letters of "BM"
// and "TPW", and check digit 3 takes 'A' from "AF".
std::string encodeID(std::string_view id, const RandomSource& random) {
    std::string text;
    text.reserve(id.size() + 1);
    const auto put = [&](char c) {
        if (chkAlphabet(c, 0)) {
            text.push_back(c);
        } else {
            const int d = isDigit(c) ? c - '0' : 0;
            text.push_back(pick(encKey[static_cast<std::size_t>(d)], random));
        }
    };
    for (const char c : id)
        put(c);
    put(static_cast<char>('0' + checkDigit(id)));
    return text;
}

std::string decodeID(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (const char c : text) {
        if (chkAlphabet(c, 0)) {
            plain.push_back(c);
        } else if (const int d = digitOfLetter(c); d >= 0) {
            plain.push_back(static_cast<char>('0' + d));
        }
    }
    // With nothing decoded there is no check digit to take off, and back() needs a non-empty
    // string.
    if (plain.empty()) return {};
    const char stored = plain.back();
    plain.pop_back();
    const int storedDigit = isDigit(stored) ? stored - '0' : 0;
    // An empty ID and a failed check look the same to the caller, which is why dataLinkIdsOf
    // refuses an empty ID.
    return checkDigit(plain) == storedDigit ? plain : std::string();
}

bool isLinkableID(std::string_view id) {
    if (id.empty()) return false;
    // encodeID would turn any other character into a letter for 0, so "A1" would come back as
    // "01"; writeDataLinkFile asks here before it writes.
    for (const char c : id)
        if (!isDigit(c) && !chkAlphabet(c, 0)) return false;
    return true;
}

std::string buildDataLinkText(std::string_view userID, std::string_view secretID,
                              const RandomSource& random) {
    // The language does not fix which of these calls draws from random first, so a seeded source
    // need not give the same text with every compiler.
    return encodeID(userID, random) + pick(separeteKey, random) + encodeID(secretID, random);
}

std::optional<DataLinkIds> parseDataLinkText(std::string_view text) {
    for (const char separator : separeteKey) {
        if (text.find(separator) == std::string_view::npos) continue;
        const auto pieces = splitAll(text, separator);
        // "BTAQEJ" splits at 'Q' into "BTA" and "EJ", which decode to "12" and "7". encodeID never
        // produces a separator letter, so a text built here has exactly one.
        if (pieces.size() != 2) return std::nullopt;
        return DataLinkIds{decodeID(pieces[0]), decodeID(pieces[1])};
    }
    return std::nullopt;
}

std::string dataLinkFileName(int serverType) {
    return serverType == 0 ? productionDataLinkFileName : stagingDataLinkFileName;
}

std::string dataLinkFilePath(const std::string& homeDir, const std::string& fileName) {
    // back() below needs a non-empty homeDir; the reader and the writer take "" to mean that there
    // is no place for the file.
    if (homeDir.empty() || fileName.empty()) return {};
    return homeDir + (homeDir.back() == '/' ? "" : "/") + fileName;
}

bool writeDataLinkFile(const std::string& homeDir, const std::string& fileName, std::string_view userID,
                       std::string_view secretID, const RandomSource& random) {
    try {
        if (!isLinkableID(userID) || !isLinkableID(secretID)) return false;
        const std::string path = dataLinkFilePath(homeDir, fileName);
        if (path.empty()) return false;
        if (!writeFileAtomically(path, buildDataLinkText(userID, secretID, random), privateFileMode))
            return false;
        return true;
    } catch (...) {
        return false;
    }
}

bool dataLinkFileExists(const std::string& homeDir, const std::string& fileName) {
    try {
        return pathExists(dataLinkFilePath(homeDir, fileName));
    } catch (...) {
        return false;
    }
}

std::optional<DataLinkIds> dataLinkIdsOf(std::string_view text) {
    // A line break an editor added is no reason to lose the account.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    // We write letters only; anything else is not our file.
    for (const char c : text)
        if (!chkAlphabet(c, 2)) return std::nullopt;
    auto ids = parseDataLinkText(text);
    if (!ids || ids->userID.empty() || ids->secretID.empty()) return std::nullopt;
    return ids;
}

std::optional<DataLinkIds> readDataLinkFile(const std::string& homeDir, const std::string& fileName) {
    try {
        const std::string path = dataLinkFilePath(homeDir, fileName);
        if (path.empty()) return std::nullopt;
        const auto content = readFile(path, maxDataLinkFileBytes);
        if (!content) return std::nullopt;
        return dataLinkIdsOf(*content);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tf
