// Language choice, the text tables and the display name.
#include "text/lang.h"
#include "text/lang_tables.h"
#include "text/screen_texts.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

// With "en" or "xu" as the primary language the first locale tag decides, by its language or its
// region: "en-ID" gives "id", and "zh-Hant-VN" gives "vi" past the script part. Later tags don't
// count, so "en-US" before "th-TH" stays "en". Other primary codes tried, such as "ko", win over
// the tag.
TEST(ShellLanguage, CodeFromThePrimaryLanguageAndTheFirstLocaleTag) {
    struct Case {
        const char* primary;
        std::vector<std::string> tags;
        const char* want;
    };
    const Case cases[] = {
        {"ja", {"ja-JP"}, "ja"},
        {"xu", {"vi-VN"}, "vi"},
        {"xu", {"th"}, "th"},
        {"xu", {"de-DE"}, "en"},
        {"en", {"en-ID"}, "id"},
        {"en", {"en-TH"}, "th"},
        {"en", {"en-US", "th-TH"}, "en"},
        {"zh-TW", {"th-TH"}, "zh-TW"},
        {"zh-CN", {}, "zh-CN"},
        {"en", {}, "en"},
        {"xu", {"id"}, "id"},
        {"xu", {"zh-Hant-VN"}, "vi"},
        {"ko", {"en-US"}, "ko"},
    };
    for (const Case& c : cases) {
        DeviceInfo info;
        info.languageCode = c.primary;
        info.localeTags = c.tags;
        // The tag list may be empty, so the failure message checks that before it reads the first
        // tag.
        EXPECT_EQ(langTypeFor(info), c.want) << c.primary << " " << (c.tags.empty() ? "" : c.tags[0]);
    }
}

// An unknown code falls back to the first table, so a mistyped code in a test shows up as a wrong
// text and not as an absent table.
const LangTables& tablesOf(const std::string& code) {
    for (const LangTables& t : langTables())
        if (code == t.code) return t;
    return langTables().front();
}

// Blanks and full-width signs are part of the texts, because the messages are joined from these
// pieces directly: " rank \n score：" stands between the rank and the score as it is.
TEST(ShellLanguage, TablesHoldTheirTextsExactly) {
    ASSERT_EQ(langTables().size(), 10u);
    for (const LangTables& t : langTables()) {
        EXPECT_EQ(t.systemErrors[2], "Save error") << t.code;
        for (int reserved : {9, 10, 11})
            EXPECT_EQ(t.snsMessages[size_t(reserved)], "") << t.code;
    }
    const LangTables& en = tablesOf("en");
    EXPECT_EQ(en.snsMessages[4], " rank \n score\uFF1A");
    EXPECT_EQ(en.snsMessages[0], "Today's Ranking ");
    EXPECT_EQ(tablesOf("es").rankNames[1], " Normal");
    EXPECT_EQ(tablesOf("es").systemErrors[0], "Se produjo un error durante la transmisión ");
    EXPECT_EQ(tablesOf("ko").snsMessages[12], "월드 랭킹\u3000난이도:");
    EXPECT_EQ(tablesOf("vi").snsMessages[12], " Bảng xếp hạng thế giới\u3000Độ khó:");
    EXPECT_EQ(tablesOf("fr").snsMessages[5], "");
    EXPECT_EQ(tablesOf("id").snsMessages[0], "");
    EXPECT_EQ(tablesOf("zh-TW").rankNames[3], "超難");
    EXPECT_EQ(tablesOf("th").rankNames[3], "ยากสุดๆ");
}

// "zh-CN" finds the text marked zh_Hans, while "zh-TW" and "ko" have no text of their own and get
// the English one. A name without language marks serves every language, and a descriptor that is
// cut off gives an empty name.
TEST(ShellLanguage, DisplayNameFromTheDescriptor) {
    const std::string marked = R"(<application><name><text xml:lang="en">Tenfall</text>)"
                               R"(<text xml:lang="zh_Hans">十落</text></name></application>)";
    EXPECT_EQ(appNameFromDescriptor(marked, "zh-CN"), "十落");
    EXPECT_EQ(appNameFromDescriptor(marked, "ko"), "Tenfall");
    EXPECT_EQ(appNameFromDescriptor(marked, "en"), "Tenfall");
    EXPECT_EQ(appNameFromDescriptor(marked, "zh-TW"), "Tenfall");
    EXPECT_EQ(appNameFromDescriptor("<application><name>Plain</name></application>", "ko"), "Plain");
    EXPECT_EQ(appNameFromDescriptor("<application><name", "en"), "");
}

// Three codes have a label of their own; the other two tried come back unchanged.
TEST(ShellLanguage, LocalisedPictureLabels) {
    EXPECT_EQ(langFrameLabel("th"), "Thai");
    EXPECT_EQ(langFrameLabel("id"), "Indnesia");
    EXPECT_EQ(langFrameLabel("vi"), "Vietnam");
    EXPECT_EQ(langFrameLabel("ja"), "ja");
    EXPECT_EQ(langFrameLabel("zh-CN"), "zh-CN");
}

TEST(ShellLanguage, ScreenTextsTakeTheLevelNamesFromTheTable) {
    // The two iterators come from separate calls, so langTablesFor must return the same table each
    // time and not a copy.
    const std::vector<std::string> names(langTablesFor("es").rankNames.begin(),
                                         langTablesFor("es").rankNames.end());
    struct Case {
        std::string text, expected;
    };
    // Only {level0} to {level3} are replaced. Other braces, even an unclosed one, stay in the text
    // as written.
    for (const Case& c : std::vector<Case>{
             {"{level0}, {level1} y {level3}", "Fácil, Normal y Muy difícil"}, // " Normal" keeps no blank
             {"{level3}{level3}", "Muy difícilMuy difícil"},
             {"{level4} {level} {levelx} {level2", "{level4} {level} {levelx} {level2"},
             {"no names", "no names"},
         })
        EXPECT_EQ(withLevelNames(c.text, names), c.expected) << c.text;
    // "ja" is a language that langTypeFor can return, but it has no table here and takes the
    // English one.
    EXPECT_EQ(langTablesFor("ja").code, std::string("en"));
    EXPECT_EQ(textsFileFor("zh-TW"), "zh-TW");
    EXPECT_EQ(textsFileFor("de"), "en");
}

} // namespace
} // namespace tf

#include "app/config.h"

namespace tf {
namespace {

// Only 0 selects production; other values, negative ones included, select staging. The link file
// name changes along with the address, so the two servers don't share one file.
TEST(ShellConfig, TheServerTypeChoosesTheServerAndTheLinkFile) {
    EXPECT_STREQ(config::chooseServer(0).baseUrl, config::productionBaseUrl);
    EXPECT_STREQ(config::chooseServer(0).dataLinkFileName, ".korvuTolumiraID");
    for (int staging : {1, 2, -1}) {
        EXPECT_STREQ(config::chooseServer(staging).baseUrl, config::stagingBaseUrl);
        EXPECT_STREQ(config::chooseServer(staging).dataLinkFileName, ".korvuTolumiraTest");
    }
    // Both addresses must end in a slash, so that a relative path can follow directly.
    EXPECT_EQ(std::string(config::productionBaseUrl).back(), '/');
    EXPECT_EQ(std::string(config::stagingBaseUrl).back(), '/');
}

} // namespace
} // namespace tf
