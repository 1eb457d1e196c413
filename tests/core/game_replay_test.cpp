// The game simulation's replays: the random source every side must share, the text codec and its
// refusals, and whole games played again to the same end.
#include "support/game_bot.h"

#include <gtest/gtest.h>

namespace tf::testing {
namespace {

TEST(GameRandomTest, TheSequenceOfASeedIsFixedForGood) {
    // Saved replays and the server depend on these very numbers.
    GameRandom r(0);
    EXPECT_EQ(r.next(), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(r.next(), 0x6e789e6aa1b965f4ULL);
    GameRandom u(12345);
    for (int i = 0; i < 1000; ++i) {
        const double x = u.uniform();
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
    }
}

TEST(ReplayCodecTest, EncodesCompactlyAndDecodesToTheSameInputs) {
    Replay r{2,
             0xdeadbeefcafeULL,
             {{0, GameInput::Right},
              {0, GameInput::Right},
              {37, GameInput::Drop},
              {40, GameInput::Pause},
              {1300, GameInput::Resume},
              {1301, GameInput::Left}}};
    const std::string text = encodeReplay(r);
    EXPECT_EQ(text.substr(0, 5), "T1.2.");
    EXPECT_NE(text.find(".RR11D3P"), std::string::npos) << text; // 0, 0, +37, +3 in base 36
    EXPECT_EQ(decodeReplay(text), r);

    // A long game stays small: ten minutes of a player's inputs.
    GameBot bot(5);
    BotGame g = bot.play(levelEasy, 99, 36000);
    const std::string saved = encodeReplay(g.replay);
    EXPECT_LT(saved.size(), 3000u) << g.replay.inputs.size() << " inputs";
    EXPECT_EQ(decodeReplay(saved), g.replay);

    // A file saved by echo or an editor ends in a line break; the replay in it is the same.
    for (const char* end : {"\n", "\r\n", "\n\n"})
        EXPECT_EQ(decodeReplay(text + end), r) << "ending " << ::testing::PrintToString(std::string(end));
    EXPECT_FALSE(decodeReplay("\n")) << "a line break alone is no replay";
}

TEST(ReplayCodecTest, RefusesWhatIsNotAReplayWithItsReason) {
    const std::string good = encodeReplay(Replay{1, 77, {{5, GameInput::Drop}, {90, GameInput::Left}}});
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "empty"},
        {good.substr(0, good.size() - 2), "truncated"},       // the count cut off
        {good.substr(0, good.find('.', 5) + 3), "truncated"}, // cut inside the inputs
        {"T1.1.25.5D.2", "truncated"},                        // an input fewer than counted
        {"T1.1.25.5D5.1", "truncated"},                       // a delta without its input
        {"T2.1.25.5D.1", "version"},
        {"T1.4.25.5D.1", "level"},
        {"T1.1.zzzzzzzzzzzzzz.5D.1", "seed"},
        {"T1.1.25.5D-3L.2", "out of order"},
        {"T1.1.25.5X.1", "unknown input"},
        {"T1.1.25.zzzzzzzD.1", "frame limit"},
        {"T1.1.25.5D.0", "count"},
        {std::string(maxReplayBytes + 1, 'D'), "longer than"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(decodeReplay(c.text, &why)) << c.text;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << ": " << why;
    }
}

TEST(ReplayRunTest, AGamePlayedAgainEndsWithTheSameScoreFieldAndTime) {
    GameBot bot(17);
    int scored = 0;
    for (int level = levelEasy; level <= levelVeryHard; ++level) {
        for (uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " seed " << seed);
            BotGame g = bot.play(level, seed, 60 * 60 * 3, seed == 2);
            ASSERT_TRUE(g.end.over);
            std::string why;
            std::optional<ReplayOutcome> out = runReplay(*decodeReplay(encodeReplay(g.replay)), &why);
            ASSERT_TRUE(out) << why;
            EXPECT_EQ(out->score, g.end.score);
            EXPECT_EQ(out->end.grid, g.end.grid);
            EXPECT_EQ(out->frames, g.end.frame);
            EXPECT_EQ(out->playFrames, g.end.playFrames);
            EXPECT_EQ(verifyReplay(encodeReplay(g.replay), level, g.end.score, g.playMs), "");
            scored += g.end.score > 0;
        }
    }
    EXPECT_GT(scored, 6); // the games are real ones, with clearing
}

TEST(ReplayRunTest, ATamperedReplayOrScoreIsRefused) {
    GameBot bot(3);
    BotGame g = bot.play(levelNormal, 42);
    ASSERT_GT(g.end.score, 0);
    const std::string text = encodeReplay(g.replay);
    const int64_t ms = g.playMs;
    struct Case {
        const char* what;
        std::string text;
        int level, score;
        int64_t ms;
        const char* reason;
    };
    Replay late = g.replay;
    late.inputs.front().frame = late.inputs.back().frame; // the first input moved to the end
    std::sort(late.inputs.begin(), late.inputs.end(),
              [](const ReplayInput& a, const ReplayInput& b) { return a.frame < b.frame; });
    Replay beyond = g.replay;
    beyond.inputs.push_back(ReplayInput{g.end.frame + 1, GameInput::Left});
    Replay reseeded = g.replay;
    reseeded.seed += 1;
    const Case cases[] = {
        {"the score raised by one", text, levelNormal, g.end.score + 1, ms, "points, not"},
        {"another level", text, levelHard, g.end.score, ms, "another level"},
        {"a slower time", text, levelNormal, g.end.score, ms * 2 + 2000, "play time"},
        {"a faster time", text, levelNormal, g.end.score, ms / 2, "play time"},
        {"an input after the game's end", encodeReplay(beyond), levelNormal, g.end.score, ms,
         "beyond the game"},
        {"the first input moved to the end", encodeReplay(late), levelNormal, g.end.score, ms, "the replay"},
        {"another seed", encodeReplay(reseeded), levelNormal, g.end.score, ms, "the replay"},
    };
    for (const Case& c : cases)
        EXPECT_NE(verifyReplay(c.text, c.level, c.score, c.ms).find(c.reason), std::string::npos) << c.what;
    // Within the stated tolerance the time is the game's.
    EXPECT_EQ(verifyReplay(text, levelNormal, g.end.score, ms + replayTimeToleranceMs(ms) - 20), "");
}

TEST(ReplayRunTest, NoReplayMakesItStepPastTheFrameLimits) {
    GameBot bot(8);
    BotGame g = bot.play(levelEasy, 3);
    ASSERT_GT(g.end.playFrames, 6000);
    std::string why;
    EXPECT_FALSE(runReplay(g.replay, &why, ReplayLimits{5000, maxReplayStepFrames}));
    EXPECT_NE(why.find("limit"), std::string::npos) << why;
    EXPECT_FALSE(runReplay(g.replay, &why, ReplayLimits{maxReplayPlayFrames, 3000}));
    EXPECT_NE(why.find("limit"), std::string::npos) << why;
    std::optional<ReplayOutcome> out = runReplay(g.replay, &why);
    ASSERT_TRUE(out) << why;
    // Idle stretches are counted, not stepped.
    EXPECT_LT(out->steppedFrames, out->frames);

    // A pause that never ends, and paused frames beyond counting, cost nothing.
    Replay stuck{0,
                 5,
                 {{10, GameInput::Pause},
                  {int64_t(1) << 40, GameInput::Resume},
                  {(int64_t(1) << 40) + 1, GameInput::Pause}}};
    EXPECT_FALSE(runReplay(stuck, &why));
    EXPECT_NE(why.find("never ends"), std::string::npos) << why;
}

} // namespace
} // namespace tf::testing
