/*
 * Tests the coding of an ID pair into one run of letters, and the file that holds it. Digits of an
 * ID become letters, a check letter follows them, and a separator letter joins two coded IDs. The
 * tests climb in that order: letter tables, single IDs, splitting of the joined text, then files
 * on disk. Random draws come from fixed seeds, so a failure repeats, and expected digits are
 * looked up in the table instead of being taken from the decoder.
 */
#include "platform/files.h"
#include "storage/link_codec.h"
#include "storage_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <random>
#include <set>

namespace tf {
namespace {

using storage_test::listNames;
using storage_test::modeOf;
using storage_test::ScratchDir;
using storage_test::slurp;
using storage_test::spit;

// The engine sits behind a shared pointer so that copies of the source draw on one sequence; an
// engine held by value would make each copy replay the same numbers.
RandomSource seeded(unsigned seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

// Searches the ten sets and returns the index of the one that holds the letter, which is its
// digit. Lower-case letters and separators are in no set and give -1, so check for that before
// indexing.
int digitOf(char letter) {
    for (int d = 0; d < 10; ++d)
        if (encKey[static_cast<std::size_t>(d)].find(letter) != std::string_view::npos) return d;
    return -1;
}

std::string randomID(std::mt19937& engine, std::size_t length) {
    static constexpr std::string_view alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string id;
    for (std::size_t i = 0; i < length; ++i)
        id += alphabet[engine() % alphabet.size()];
    return id;
}

TEST(StorageLinkCodec, TablesSplitTheAlphabetOnce) {
    std::map<char, int> seen;
    // A multiset leaves open which digits own three letters. Seven sets of two and three sets of
    // three make 23 letters, and the 3 separators complete the 26.
    std::multiset<std::size_t> sizes;
    for (const auto set : encKey) {
        sizes.insert(set.size());
        for (const char c : set)
            ++seen[c];
    }
    EXPECT_EQ(sizes, (std::multiset<std::size_t>{2, 2, 2, 2, 2, 2, 2, 3, 3, 3}));
    EXPECT_EQ(separeteKey.size(), 3u);
    for (const char c : separeteKey)
        ++seen[c];
    // 26 different keys, each within A to Z and counted once, leave no letter missing or shared. A
    // letter in two sets would stand for two digits at once.
    ASSERT_EQ(seen.size(), 26u);
    for (const auto& [letter, count] : seen) {
        EXPECT_TRUE(letter >= 'A' && letter <= 'Z') << letter;
        EXPECT_EQ(count, 1) << letter;
    }
}

TEST(StorageLinkCodec, EncodesDigitsAsLettersOfTheirSetWithACheckLetter) {
    const RandomSource random = seeded(1);
    for (int i = 0; i < 50; ++i) {
        const std::string text = encodeID("123", random);
        ASSERT_EQ(text.size(), 4u);
        EXPECT_EQ(digitOf(text[0]), 1);
        EXPECT_EQ(digitOf(text[1]), 2);
        EXPECT_EQ(digitOf(text[2]), 3);
        EXPECT_EQ(digitOf(text[3]), 6) << "check digit 1 + 2 + 3";
        EXPECT_EQ(decodeID(text), "123");

        const std::string mixed = encodeID("3a7", random);
        ASSERT_EQ(mixed.size(), 4u);
        EXPECT_EQ(digitOf(mixed[0]), 3);
        EXPECT_EQ(mixed[1], 'a');
        EXPECT_EQ(digitOf(mixed[2]), 7);
        EXPECT_EQ(digitOf(mixed[3]), 0) << "3 + 7 = 10";
    }
    // Letters only: check digit 0.
    EXPECT_EQ(digitOf(encodeID("abc", random).back()), 0);
    EXPECT_EQ(encodeID("abc", random).substr(0, 3), "abc");
}

TEST(StorageLinkCodec, RoundTripOverManyIDs) {
    std::mt19937 engine(20240305);
    const RandomSource random = seeded(7);
    for (int i = 0; i < 5000; ++i) {
        // Lengths run from 1 to 40 and never 0, because decodeID also answers a failed check with
        // an empty string.
        const std::string id = randomID(engine, 1 + engine() % 40);
        const std::string text = encodeID(id, random);
        ASSERT_EQ(text.size(), id.size() + 1);
        for (const char c : text)
            ASSERT_TRUE(chkAlphabet(c, 2));
        ASSERT_EQ(decodeID(text), id) << text;
    }
}

TEST(StorageLinkCodec, EveryLetterOfASetIsDrawn) {
    const RandomSource random = seeded(3);
    // Collects the letters seen for each digit. The digits 0 to 9 add up to 45, so the check
    // letter is one more draw for digit 5 in each round.
    std::map<int, std::set<char>> drawn;
    for (int i = 0; i < 400; ++i)
        for (const char c : encodeID("0123456789", random))
            drawn[digitOf(c)].insert(c);
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(drawn[d].size(), encKey[static_cast<std::size_t>(d)].size()) << "digit " << d;
}

TEST(StorageLinkCodec, RandomSourceOutsideItsRangeStillGivesLettersOfTheSet) {
    // Scaled by the set size, 1.0 would land one past the last letter and -0.5 before the first,
    // while NaN and infinity have no integer value. encodeID must still pick from the digit's own
    // set.
    for (const double r :
         {0.0, 0.9999999999, 1.0, 7.5, -0.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const std::string text = encodeID("0123456789", [r] { return r; });
        ASSERT_EQ(text.size(), 11u);
        for (int d = 0; d < 10; ++d)
            EXPECT_EQ(digitOf(text[static_cast<std::size_t>(d)]), d) << r;
    }
    EXPECT_EQ(decodeID(encodeID("42", RandomSource{})), "42") << "no source: first letters";
}

// Replaces each digit letter, the check letter included, by every table letter in turn. Letters of
// the same digit must still decode to the ID.
TEST(StorageLinkCodec, AnySingleDigitChangeFailsTheCheck) {
    std::mt19937 engine(99);
    const RandomSource random = seeded(5);
    int changes = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string id = randomID(engine, 1 + engine() % 12);
        const std::string text = encodeID(id, random);
        for (std::size_t pos = 0; pos < text.size(); ++pos) {
            const int digit = digitOf(text[pos]);
            if (digit < 0) continue;
            for (int other = 0; other < 10; ++other) {
                for (const char letter : encKey[static_cast<std::size_t>(other)]) {
                    std::string changed = text;
                    changed[pos] = letter;
                    if (other == digit) {
                        EXPECT_EQ(decodeID(changed), id) << "another letter of the same digit";
                    } else {
                        // One digit moves the sum by 1..9, never a multiple of 10.
                        EXPECT_EQ(decodeID(changed), "") << text << " -> " << changed;
                        ++changes;
                    }
                }
            }
        }
    }
    // Keeps the test from passing with nothing tried. Each text has at least its check letter, and
    // 20 or 21 table letters stand for other digits, so 200 texts give at least 4000 changes.
    EXPECT_GT(changes, 1000);
}

TEST(StorageLinkCodec, DecodeDropsUnknownCharacters) {
    // Digit 2 letters around junk; the stored check is 2 + 2 = 4.
    const std::string text = std::string("T") + "I?9" + "P" + "H";
    // A separator, punctuation and a plain digit all count as unknown. T, P and H remain, and H,
    // the last of them, is taken as the check.
    EXPECT_EQ(decodeID(text), "22");
    EXPECT_EQ(decodeID(""), "");
    EXPECT_EQ(decodeID("K"), "") << "only a check letter: an empty ID";
    EXPECT_EQ(decodeID("Ba"), "") << "a check that is not a digit counts as 0, and 1 != 0";
    EXPECT_EQ(decodeID("Ka"), "0") << "0 with a letter as its check";
}

TEST(StorageLinkCodec, ChkAlphabetModes) {
    struct Case {
        char c;
        bool lower, upper, both;
    };
    // In ASCII, [ follows Z and the back quote precedes a, so they catch ranges that are off by
    // one. The byte 0xe9 is negative where char is signed.
    const Case cases[] = {{'a', true, false, true},   {'z', true, false, true},
                          {'A', false, true, true},   {'Z', false, true, true},
                          {'0', false, false, false}, {'[', false, false, false},
                          {'`', false, false, false}, {'\xe9', false, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(chkAlphabet(c.c, 0), c.lower) << c.c;
        EXPECT_EQ(chkAlphabet(c.c, 1), c.upper) << c.c;
        EXPECT_EQ(chkAlphabet(c.c, 2), c.both) << c.c;
        EXPECT_EQ(chkAlphabet(c.c, -7), c.both) << c.c;
    }
}

// The separator is the first one in table order that occurs anywhere in the text, and splitting at
// it must give exactly two pieces. No result means that this failed; empty IDs mean the split
// worked but the pieces did not decode.
TEST(StorageLinkCodec, ParsingSplitsAtTheFirstSeparatorOfTheTable) {
    const RandomSource random = seeded(11);
    const std::string user = encodeID("48213", random);
    const std::string secret = encodeID("a9f3k2", random);
    const DataLinkIds both{"48213", "a9f3k2"};
    struct Case {
        const char* label;
        std::string text;
        std::optional<DataLinkIds> expected;
    };
    const std::vector<Case> cases = {
        {"I", user + "I" + secret, both},
        {"Q", user + "Q" + secret, both},
        {"Z", user + "Z" + secret, both},
        {"I before Q in the table", user + "I" + secret + "Q", both},
        {"Q inside the first piece is dropped", user + "Q" + "I" + secret, both},
        {"I wins even when Q comes first in the text", user + "Q" + secret + "I", DataLinkIds{"", ""}},
        {"no separator", user + secret, std::nullopt},
        {"three pieces", user + "I" + secret + "I" + secret, std::nullopt},
        {"separator alone", "I", DataLinkIds{"", ""}},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parseDataLinkText(c.text), c.expected);
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(parseDataLinkText(buildDataLinkText("48213", "a9f3k2", random)), both);
}

TEST(StorageLinkCodec, FileNamesByServerType) {
    EXPECT_EQ(dataLinkFileName(0), ".korvuTolumiraID");
    EXPECT_EQ(dataLinkFileName(1), ".korvuTolumiraTest");
    EXPECT_EQ(dataLinkFileName(-3), ".korvuTolumiraTest");
}

TEST(StorageLinkCodec, FileIsWrittenPrivatelyAndReadBack) {
    ScratchDir home;
    const std::string name = dataLinkFileName(0);
    EXPECT_FALSE(dataLinkFileExists(home.path(), name));
    EXPECT_EQ(readDataLinkFile(home.path(), name), std::nullopt);
    ASSERT_TRUE(writeDataLinkFile(home.path(), name, "48213", "a9f3k2", seeded(1)));
    EXPECT_TRUE(dataLinkFileExists(home.path(), name));
    const std::string path = dataLinkFilePath(home.path(), name);
    EXPECT_EQ(modeOf(path), 0600u);
    const std::string first = slurp(path);
    for (const char c : first)
        EXPECT_TRUE(chkAlphabet(c, 2)) << "letters only, no line break";
    EXPECT_EQ(readDataLinkFile(home.path(), name), (DataLinkIds{"48213", "a9f3k2"}));

    // Rewriting draws new letters but keeps the IDs.
    ASSERT_TRUE(writeDataLinkFile(home.path(), name, "48213", "a9f3k2", seeded(2)));
    // Seeds 1 and 2 are fixed, so this inequality does not depend on luck from run to run.
    EXPECT_NE(slurp(path), first);
    EXPECT_EQ(readDataLinkFile(home.path(), name), (DataLinkIds{"48213", "a9f3k2"}));
    EXPECT_EQ(listNames(home.path()), std::vector<std::string>{name});
}

// Only digits and lower-case letters survive the coding. A dash or blank would be dropped on
// decoding, and upper case would be dropped or read as digits, so writeDataLinkFile refuses such
// IDs, and empty ones, and leaves no file.
TEST(StorageLinkCodec, IDsThatCannotComeBackAreNotWritten) {
    ScratchDir home;
    const std::string name = dataLinkFileName(1);
    for (const auto& [user, secret] : std::vector<std::pair<std::string, std::string>>{
             {"", "a9f3"}, {"482", ""}, {"48-13", "a9f3"}, {"482", "A9F3"}, {"482", "a9 f3"}}) {
        EXPECT_FALSE(writeDataLinkFile(home.path(), name, user, secret, seeded(1))) << user << "/" << secret;
    }
    EXPECT_FALSE(dataLinkFileExists(home.path(), name));
    EXPECT_FALSE(writeDataLinkFile(home.file("missing"), name, "482", "a9f3", seeded(1)));
    EXPECT_FALSE(writeDataLinkFile("", name, "482", "a9f3", seeded(1)));
}

TEST(StorageLinkCodec, BadFilesAreIgnored) {
    const RandomSource random = seeded(13);
    const std::string user = encodeID("48213", random);
    const std::string secret = encodeID("a9f3k2", random);
    std::string badCheck = user;
    // Uses a letter of the next digit as the check. 4 + 8 + 2 + 1 + 3 = 18 calls for check 8, so
    // this one stands for 9; the modulo would turn a 9 into 0 and keep the index inside the table.
    badCheck.back() = encKey[(static_cast<std::size_t>(digitOf(user.back())) + 1) % 10][0];
    std::mt19937 engine(4);
    std::string binary(300, '\0');
    for (char& c : binary)
        c = static_cast<char>(engine());
    binary[10] = 'I';

    struct Case {
        const char* label;
        std::string content;
        bool restores;
    };
    // Reading is stricter than parseDataLinkText: two pieces are not enough, both must decode to a
    // non-empty ID. A line break at the end is tolerated, blanks around the separator are not.
    const std::vector<Case> cases = {
        {"valid", user + "I" + secret, true},
        {"valid with a line break", user + "I" + secret + "\n", true},
        {"empty", "", false},
        {"binary", binary, false},
        {"letters and blanks", user + " I " + secret, false},
        {"huge", std::string(maxDataLinkFileBytes + 1, 'K'), false},
        {"huge but well formed", user + "I" + secret + std::string(20000, 'K'), false},
        {"no separator", user + secret, false},
        {"split in three", user + "I" + secret + "I" + user, false},
        {"first piece fails its check", badCheck + "I" + secret, false},
        {"second piece fails its check", user + "I" + badCheck, false},
        {"empty first piece", "I" + secret, false},
        {"check letters only", "KIK", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir home;
        spit(home.file(".korvuTolumiraID"), c.content);
        const auto ids = readDataLinkFile(home.path(), ".korvuTolumiraID");
        if (c.restores) {
            EXPECT_EQ(ids, (DataLinkIds{"48213", "a9f3k2"}));
        } else {
            EXPECT_EQ(ids, std::nullopt);
        }
        EXPECT_EQ(slurp(home.file(".korvuTolumiraID")), c.content) << "never changed by reading";
    }
    ScratchDir home;
    ASSERT_EQ(::mkdir(home.file(".korvuTolumiraID").c_str(), 0700), 0);
    EXPECT_EQ(readDataLinkFile(home.path(), ".korvuTolumiraID"), std::nullopt) << "a folder of that name";
}

} // namespace
} // namespace tf
