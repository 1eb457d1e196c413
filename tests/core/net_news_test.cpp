// The news endpoints' choices: paths, the items of a list answer, the badge of a count answer.
#include "net/news.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

// The badge path depends on whether the argument is empty: an empty one selects ios, "token-1"
// selects android. The text itself does not enter the path.
TEST(NetNews, PathsFollowTheConfiguration) {
    EXPECT_EQ(newsListPath("kovarin", "android"), "information/kovarin/android");
    EXPECT_EQ(newsListPath("kovarin", "ios"), "information/kovarin/ios");
    EXPECT_EQ(newsBadgePath(""), "badge/ios/");
    EXPECT_EQ(newsBadgePath("token-1"), "badge/android/");
}

// Items come from info elements directly under the root, so the one nested in data is left out. A
// result of false does not hold them back, comment and date may come in either order, and a
// missing date becomes empty text. A body cut off midway gives no items.
TEST(NetNews, ListItemsAreTheInfoElementsInOrderWhateverTheResult) {
    const struct {
        const char* body;
        std::vector<NewsItem> items;
    } cases[] = {
        {"<r><result>false</result><info><comment>a &lt;b&gt;x&lt;/b&gt;</comment><date>d1</date></info>"
         "<other/><info><date>d2</date><comment>b</comment></info></r>",
         {{"a <b>x</b>", "d1"}, {"b", "d2"}}},
        {"<r><info><comment>no date</comment></info><data><info><comment>nested</comment></info></data></r>",
         {{"no date", ""}}},
        {"<r><result>true</result></r>", {}},
        {"<r><info><comment>cut", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<NewsItem> got = newsItems(parseServerReply(c.body));
        // A fatal check, because the loop below indexes both lists by the size of got.
        ASSERT_EQ(got.size(), c.items.size()) << c.body;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].comment, c.items[i].comment) << c.body;
            EXPECT_EQ(got[i].date, c.items[i].date) << c.body;
        }
    }
}

// A result other than true gives 0 whatever the badge says, as do a missing, non-numeric or
// negative badge. Zero shows as empty text, 99 is the last count written out, and 100 becomes
// "99+". A number too big for int stops at 2147483647 instead of wrapping.
TEST(NetNews, TheBadgeCountsOnlyATrueAnswer) {
    const struct {
        const char* body;
        int count;
        const char* text;
    } cases[] = {
        {"<r><result>true</result><badge>3</badge></r>", 3, "3"},
        {"<r><result>true</result><badge>12</badge></r>", 12, "12"},
        {"<r><result>true</result><badge>0</badge></r>", 0, ""},
        {"<r><result>true</result><badge>x</badge></r>", 0, ""},
        {"<r><result>true</result></r>", 0, ""},
        {"<r><result>true</result><badge>-4</badge></r>", 0, ""},
        {"<r><result>true</result><badge>99</badge></r>", 99, "99"},
        {"<r><result>true</result><badge>100</badge></r>", 100, "99+"},
        {"<r><result>true</result><badge>99999999999999</badge></r>", 2147483647, "99+"},
        {"<r><result>false</result><badge>5</badge></r>", 0, ""},
        {"<r><result>maybe</result><badge>5</badge></r>", 0, ""},
        {"not xml", 0, ""},
    };
    for (const auto& c : cases) {
        const int count = newsBadgeCount(parseServerReply(c.body));
        EXPECT_EQ(count, c.count) << c.body;
        EXPECT_EQ(newsBadgeText(count), c.text) << c.body;
    }
}

} // namespace
} // namespace tf
