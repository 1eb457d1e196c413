/*
 * Checks that detectLanguage turns locale variables into one language code and an ordered list of
 * tags, and that defaultDataDir picks the data folder. Both read variables through a lookup
 * function passed in, so each case supplies its own from a map.
 */
#include "platform/device_info.h"

#include <gtest/gtest.h>
#include <map>

namespace tf {
namespace {

TEST(PlatformDeviceInfo, DesktopLocaleBecomesTheListedCodeAndTags) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* primary;
        std::vector<std::string> tags;
    };
    // LC_ALL outweighs LANGUAGE in the Korean case. LANGUAGE id_ID:en_US comes before LANG and
    // gives its tags in order, with en-US listed once. LANG set to C, or no variable at all, ends
    // in en and en-US.
    const Case cases[] = {
        {{{"LANG", "th_TH.UTF-8"}}, "xu", {"th-TH"}},
        {{{"LANG", "ja_JP.UTF-8"}}, "ja", {"ja-JP"}},
        {{{"LANG", "zh_TW.UTF-8"}}, "zh-TW", {"zh-TW"}},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh-CN", {"zh-CN"}},
        {{{"LANG", "vi_VN.UTF-8"}}, "xu", {"vi-VN"}},
        {{{"LANGUAGE", "id_ID:en_US"}, {"LANG", "en_US.UTF-8"}}, "xu", {"id-ID", "en-US"}},
        {{{"LC_ALL", "ko_KR.UTF-8"}, {"LANGUAGE", "fr_FR"}}, "ko", {"ko-KR"}},
        {{{"LANG", "C"}}, "en", {"en-US"}},
        {{}, "en", {"en-US"}},
        {{{"LANG", "en_ID.UTF-8"}}, "en", {"en-ID"}},
    };
    for (const Case& c : cases) {
        // A name missing from the map reads as an empty string, so unset and empty look alike.
        DeviceInfo info = detectLanguage([&](const char* n) {
            auto it = c.env.find(n);
            return it == c.env.end() ? std::string() : it->second;
        });
        EXPECT_EQ(info.languageCode, c.primary) << (c.env.empty() ? "" : c.env.begin()->second);
        EXPECT_EQ(info.localeTags, c.tags);
        EXPECT_FALSE(info.osText.empty());
    }
}

TEST(PlatformDeviceInfo, DataFolderFollowsXdgOrHome) {
    auto env = [](std::map<std::string, std::string> m) {
        return [m](const char* n) {
            auto it = m.find(n);
            return it == m.end() ? std::string() : it->second;
        };
    };
    EXPECT_EQ(defaultDataDir(env({{"HOME", "/home/p"}})), "/home/p/.local/share/tenfall");
    EXPECT_EQ(defaultDataDir(env({{"HOME", "/home/p"}, {"XDG_DATA_HOME", "/d"}})), "/d/tenfall");
    // A relative XDG_DATA_HOME is passed over and HOME decides.
    EXPECT_EQ(defaultDataDir(env({{"HOME", "/home/p"}, {"XDG_DATA_HOME", "rel"}})),
              "/home/p/.local/share/tenfall");
}

} // namespace
} // namespace tf
