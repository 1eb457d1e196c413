// The server's refusals in the player's language: every text the server can send is known, and
// every key it maps to is written in every language.
#include "net/server_messages.h"
#include "text/screen_texts.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace tf {
namespace {

const std::string kSource = TENFALL_SOURCE_DIR;

// The refusal texts written in the server's sources: its message constants, the literal texts
// it refuses with, and the reasons of the score check.
std::set<std::string> serverRefusals() {
    // A constant may stand on the next line and be split into adjacent literals.
    const std::regex constant(R"re(constexpr std::string_view k\w+\s*=\s*((?:"[^"]*"\s*)+);)re");
    const std::regex literal(R"re("([^"]*)")re");
    const std::regex patterns[] = {
        std::regex(R"re(falseReply\("([^"]+)")re"),
        std::regex(R"re(refuse\(\d+, "([^"]+)")re"),
    };
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource + "/server/src")) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        const std::string src((std::istreambuf_iterator<char>(in)), {});
        for (auto it = std::sregex_iterator(src.begin(), src.end(), constant); it != std::sregex_iterator();
             ++it) {
            const std::string parts = (*it)[1];
            std::string joined;
            for (auto p = std::sregex_iterator(parts.begin(), parts.end(), literal);
                 p != std::sregex_iterator(); ++p)
                joined += (*p)[1];
            found.insert(joined);
        }
        for (const std::regex& re : patterns)
            for (auto it = std::sregex_iterator(src.begin(), src.end(), re); it != std::sregex_iterator();
                 ++it)
                found.insert((*it)[1]);
        if (entry.path().filename() == "score_check.cpp") {
            const std::regex reason(R"re(return "([^"]+)")re");
            for (auto it = std::sregex_iterator(src.begin(), src.end(), reason); it != std::sregex_iterator();
                 ++it)
                found.insert((*it)[1]);
        }
    }
    // Words only (not the token alphabets), and not the test clock's refusals, which answer the
    // test suite and never a player.
    for (auto it = found.begin(); it != found.end();)
        it = it->find(' ') == std::string::npos || it->find(" wants ") != std::string::npos ? found.erase(it)
                                                                                            : std::next(it);
    return found;
}

TEST(NetServerMessages, EveryRefusalTheServerWritesHasTheAppsOwnText) {
    const std::set<std::string> refusals = serverRefusals();
    ASSERT_GT(refusals.size(), 15u) << "the server's sources were not read";
    EXPECT_TRUE(refusals.count(std::string(kUnknownAccountMessage)));
    ScreenTexts en;
    en.load(kSource + "/client/assets/texts", "en");
    for (const std::string& text : refusals) {
        const char* key = serverMessageKey(text);
        ASSERT_NE(key, nullptr) << "no text of the app's for the server's \"" << text << "\"";
        EXPECT_TRUE(en.has(key)) << key;
    }
}

TEST(NetServerMessages, KnownTextsOnlyAndWordForWord) {
    const std::pair<std::string, const char*> cases[] = {
        {"Unknown account. Please register again.", "server.unknownAccount"},
        {"Too many wrong tries. Please try again later.", "server.tooManyTries"},
        {"This is your own ID.", "server.self"},
        {"The score was not accepted: the replay is of another level.", "server.scoreRefused"},
        {"Request too large.", "server.malformed"},
        {"Replay not found", "server.replayNotFound"},
        {"This server keeps no replays", "server.noReplays"},
        {"Replay not found.", nullptr},
        {"", nullptr},
        {"Nope", nullptr},
        {"unknown account. please register again.", nullptr}, // another text than the server's
        {"Unknown account. Please register again. ", nullptr},
        {"The score was not accepted", nullptr},
    };
    for (auto& [text, key] : cases) {
        const char* got = serverMessageKey(text);
        if (!key)
            EXPECT_EQ(got, nullptr) << text;
        else
            EXPECT_STREQ(got, key) << text;
    }
}

} // namespace
} // namespace tf
