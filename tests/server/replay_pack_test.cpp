// Kept replays are stored packed; whatever was sent comes back as the very same text.
#include "store/replay_pack.hpp"
#include "support/game_bot.h"

#include <gtest/gtest.h>

namespace tfs {

namespace {

TEST(ReplayPackTest, EveryTextComesBackAsSentAndAGameTakesLessRoom) {
    const tf::Replay played = tf::testing::GameBot(7).play(tf::levelHard, 12345, 60 * 60 * 60, true).replay;
    const std::string game = tf::encodeReplay(played);
    ASSERT_GT(played.inputs.size(), 100u);
    const std::string texts[] = {
        game,
        "T1.0.3w5e11.RR11D3P2sG.5",
        "T1.3.0..0",                 // no move at all
        "T1.1.0zz.01R.1",            // written with a leading zero: kept as it stands
        "T1.1.zz.RR.2\n",            // a line break at the end
        "not a replay at all",       // never stored by the server, but still given back
        std::string("\x00\x01p", 3), // bytes that look like the packed mark
    };
    for (const std::string& text : texts) {
        std::string packed = packReplay(text);
        EXPECT_EQ(unpackReplay(packed), text) << text;
    }
    EXPECT_LT(packReplay(game).size() * 4, game.size() * 3) << "packed to less than three quarters";
}

TEST(ReplayPackTest, DamagedBytesAreRefused) {
    const std::string packed = packReplay("T1.0.3w5e11.RR11D3P2sG.5");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"an unknown mark", "x" + packed.substr(1)},
        {"cut short", packed.substr(0, packed.size() - 1)},
        {"a byte more", packed + "a"},
        {"a level past Very Hard", packed.substr(0, 1) + "\x04" + packed.substr(2)},
        {"an endless number", packed.substr(0, 2) + std::string(11, '\xff')},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(unpackReplay(c.bytes)) << c.what;
}

} // namespace

} // namespace tfs
