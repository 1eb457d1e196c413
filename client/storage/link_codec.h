// The data link file: the account's two IDs, scrambled into upper-case letters, in a hidden file
// of the home folder, so that an account survives a reinstall.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tf {

// The scramble tables. These letters can never change: every file ever written was made with
// them, and a build with other letters could not read those files. Each of the 26 upper-case
// letters is in exactly one set: seven digits have two letters, three have three, and the
// separator has the last three.
inline constexpr std::array<std::string_view, 10> encKey = {
    "KXR", // 0
    "BM",  // 1
    "TPW", // 2
    "AF",  // 3
    "HU",  // 4
    "LDY", // 5
    "CN",  // 6
    "EJ",  // 7
    "SG",  // 8
    "OV",  // 9
};
inline constexpr std::string_view separeteKey = "IQZ";

inline constexpr const char* productionDataLinkFileName = ".korvuTolumiraID";
inline constexpr const char* stagingDataLinkFileName = ".korvuTolumiraTest";

// A data link file is a few dozen letters; anything much larger is not one.
inline constexpr std::size_t maxDataLinkFileBytes = 4096;

// Uniform in [0, 1).
using RandomSource = std::function<double()>;

struct DataLinkIds {
    std::string userID;
    std::string secretID;
    bool operator==(const DataLinkIds&) const = default;
};

// The sum of the ID's decimal digits modulo 10; other characters add nothing.
int checkDigit(std::string_view id);

// True when c is an ASCII letter of the case: mode 0 lower, 1 upper, any other both.
bool chkAlphabet(char c, int mode);

// Lower-case letters stay, every other character is read as a digit (anything but 0-9 as 0) and
// becomes a random letter of its set; a letter of the check digit's set ends the text.
std::string encodeID(std::string_view id, const RandomSource& random);

// The ID back, or "" when the check digit does not match. Letters in no set are dropped.
std::string decodeID(std::string_view text);

// True when the ID survives the round trip: not empty, only digits and lower-case letters.
bool isLinkableID(std::string_view id);

// encodeID(userID), one separator letter, encodeID(secretID).
std::string buildDataLinkText(std::string_view userID, std::string_view secretID, const RandomSource& random);

// The two decoded pieces (either may be "" when its check fails), or nothing when no separator
// letter occurs or the text does not split into exactly two pieces at the first separator of
// separeteKey that occurs.
std::optional<DataLinkIds> parseDataLinkText(std::string_view text);

// ".korvuTolumiraID" for the production server (type 0), ".korvuTolumiraTest" for any other.
std::string dataLinkFileName(int serverType);

std::string dataLinkFilePath(const std::string& homeDir, const std::string& fileName);

// Writes the file atomically, for the user alone. False, with nothing written, when an ID is not
// linkable (it would come back as another ID) or the write fails; never throws.
bool writeDataLinkFile(const std::string& homeDir, const std::string& fileName, std::string_view userID,
                       std::string_view secretID, const RandomSource& random);

bool dataLinkFileExists(const std::string& homeDir, const std::string& fileName);

// Both IDs when a link file's content holds a valid pair (line ends after it are ignored).
std::optional<DataLinkIds> dataLinkIdsOf(std::string_view content);

// Both IDs when the file is there and holds a valid pair; nothing for a missing, empty, binary or
// oversized file, a wrong split or a failed check.
std::optional<DataLinkIds> readDataLinkFile(const std::string& homeDir, const std::string& fileName);

} // namespace tf
