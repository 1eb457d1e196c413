// Drawn game pages kept by token: served as a fresh drawing would be, drawn anew when the token
// names another record, forgotten with their replay and held within their bound.
#include "base/clock.hpp"
#include "gamecore/replay.h"
#include "http/watch_page.hpp"
#include "support/game_bot.h"

#include <gtest/gtest.h>

namespace tfs {
namespace {

KeptReplay kept(const std::string& name, std::uint64_t seed) {
    tf::Replay r = tf::testing::GameBot(seed).play(tf::levelNormal, seed).replay;
    KeptReplay k;
    k.owner = 100000001;
    k.name = name;
    k.level = tf::levelNormal;
    k.score = 1234;
    k.responseMs = 240000;
    k.created = 1700000000000;
    k.replay = tf::encodeReplay(r);
    k.replayId = name + "-id";
    k.watchToken = "abcdefghjkmnpqrs";
    return k;
}

std::string fresh(const KeptReplay& k) {
    return watchPage(k, formatLocal(k.created, "%Y-%m-%d %H:%M"));
}

TEST(WatchPagesTest, AKeptPageIsTheFreshOneAndGoesWithItsReplay) {
    WatchPages pages;
    const KeptReplay a = kept("first", 7);
    EXPECT_EQ(pages.page(a.watchToken, a), fresh(a));
    EXPECT_EQ(pages.page(a.watchToken, a), fresh(a)) << "served as kept";
    EXPECT_EQ(pages.pages(), 1u);
    EXPECT_EQ(pages.bytes(), fresh(a).size());
    // The same token read again naming another record, or its player renamed: drawn anew.
    const KeptReplay b = kept("second", 8);
    EXPECT_EQ(pages.page(a.watchToken, b), fresh(b));
    KeptReplay renamed = b;
    renamed.name = "third";
    EXPECT_EQ(pages.page(a.watchToken, renamed), fresh(renamed));
    EXPECT_EQ(pages.pages(), 1u);
    // Its replay dropped: no page, and none kept.
    EXPECT_EQ(pages.page(a.watchToken, std::nullopt), std::nullopt);
    EXPECT_EQ(pages.pages(), 0u);
    EXPECT_EQ(pages.bytes(), 0u);
}

TEST(WatchPagesTest, ThePagesKeptStayWithinTheirBoundLeastRecentlyShownFirstOut) {
    const KeptReplay a = kept("a", 1), b = kept("b", 2), c = kept("c", 3);
    const std::size_t bound = fresh(a).size() + fresh(b).size() + fresh(c).size() - 1; // any two
    WatchPages pages(bound);
    pages.page("ta", a);
    pages.page("tb", b);
    pages.page("ta", a); // shown again: b is now the older
    EXPECT_EQ(pages.page("tc", c), fresh(c));
    EXPECT_EQ(pages.pages(), 2u);
    EXPECT_LE(pages.bytes(), bound);
    // b went, a stayed: a kept page is served as drawn even where the record reads otherwise.
    KeptReplay a2 = a, b2 = b;
    a2.score = b2.score = 99;
    EXPECT_EQ(pages.page("ta", a2), fresh(a));
    EXPECT_EQ(pages.page("tb", b2), fresh(b2));
    // A page larger than the whole bound is served but not kept.
    WatchPages tiny(16);
    EXPECT_EQ(tiny.page("ta", a), fresh(a));
    EXPECT_EQ(tiny.pages(), 0u);
}

} // namespace
} // namespace tfs
