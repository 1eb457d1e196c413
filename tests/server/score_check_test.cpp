// A verifying server (--verify-scores) plays each sent score's replay again: what the game
// reached enters the rankings, a score posted by hand or a forged replay never does. Without the
// option the replay is ignored.
#include "server_fixture.hpp"
#include "support/game_bot.h"

namespace tfs::test {

namespace {

const std::string kRegist = "/ranking/kovarin/regist/";

class ScoreCheckTest : public ServerTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--verify-scores"};
        return o;
    }
    Answer submit(const Player& p, int level, int score, int64_t response, const std::string* replay) {
        Fields f{{"secret_id", p.secret},
                 {"level", std::to_string(level)},
                 {"score", std::to_string(score)},
                 {"response", std::to_string(response)},
                 {"os", "Linux 6.1"}};
        if (replay) f.push_back({"replay", *replay});
        return call(kRegist, f);
    }
    std::vector<int> worldScores(const Player& asker, int level) {
        Answer a = call("/ranking/kovarin/list/world/past/",
                        {{"secret_id", asker.secret}, {"level", std::to_string(level)}});
        EXPECT_EQ(a.result(), "true") << a.body;
        std::vector<int> scores;
        for (auto r : a.data().children())
            scores.push_back(std::stoi(r.child_value("score")));
        return scores;
    }
    static tf::testing::BotGame game(int level, uint64_t seed) {
        tf::testing::GameBot bot(seed);
        return bot.play(level, seed * 31 + 7);
    }
};

TEST_F(ScoreCheckTest, AGamesReplayRanksItsScoreAndEveryBadReplayIsRefusedWithItsReason) {
    Player p = regist("player");
    tf::testing::BotGame g = game(tf::levelHard, 4);
    ASSERT_GT(g.end.score, 0);
    const std::string good = tf::encodeReplay(g.replay);
    const int score = g.end.score;
    const int64_t ms = g.playMs;

    tf::Replay beyond = g.replay;
    beyond.inputs.push_back({g.end.frame + 3, tf::GameInput::Drop});
    tf::Replay moved = g.replay;
    moved.inputs.erase(moved.inputs.begin()); // the first input, moved past the end
    moved.inputs.push_back({g.end.frame + 40, g.replay.inputs.front().op});
    tf::Replay otherSeed = g.replay;
    otherSeed.seed ^= 1;
    std::string unordered = good;
    unordered.insert(good.find_first_of("RLDPG", good.find('.', 5)) + 1, "-4L"); // four frames back
    std::string oversized = good.substr(0, good.rfind('.')) + std::string(tf::maxReplayBytes, 'R') + ".0";

    struct Case {
        const char* what;
        std::optional<std::string> replay;
        int level, score;
        int64_t ms;
        const char* reason;
    };
    const Case cases[] = {
        {"no replay", std::nullopt, tf::levelHard, score, ms, "only ranks scores sent with the replay"},
        {"an empty replay", std::string(), tf::levelHard, score, ms,
         "only ranks scores sent with the replay"},
        {"the score raised by one", good, tf::levelHard, score + 1, ms, "points, not"},
        {"a score by hand", std::string("T1.2.1..0"), tf::levelHard, 999999, 60000, "points, not"},
        {"truncated", good.substr(0, good.size() / 2), tf::levelHard, score, ms, "truncated"},
        {"oversized", oversized, tf::levelHard, score, ms, "longer than"},
        {"inputs out of order", unordered, tf::levelHard, score, ms, "out of order"},
        {"an input beyond the game's end", tf::encodeReplay(beyond), tf::levelHard, score, ms,
         "beyond the game"},
        {"an input moved past the end", tf::encodeReplay(moved), tf::levelHard, score, ms, "the replay"},
        {"a forged level", good, tf::levelEasy, score, ms, "another level"},
        {"a forged seed", tf::encodeReplay(otherSeed), tf::levelHard, score, ms, "the replay"},
        {"a forged time", good, tf::levelHard, score, ms / 3, "play time"},
        {"not a replay", std::string("999999"), tf::levelHard, score, ms, "truncated"},
    };
    for (const Case& c : cases) {
        Answer a = submit(p, c.level, c.score, c.ms, c.replay ? &*c.replay : nullptr);
        EXPECT_EQ(a.result(), "false") << c.what << ": " << a.body;
        EXPECT_NE(a.errorMsg().find(c.reason), std::string::npos) << c.what << ": " << a.errorMsg();
    }
    for (int level = 0; level < 4; ++level)
        EXPECT_TRUE(worldScores(p, level).empty()) << "nothing refused reached a ranking";

    Answer a = submit(p, tf::levelHard, score, ms, &good);
    ASSERT_EQ(a.result(), "true") << a.body;
    EXPECT_EQ(worldScores(p, tf::levelHard), std::vector<int>{score});
}

// The server as before: the field is ignored, whatever it holds.
class UnverifiedScoreTest : public ScoreCheckTest {
  protected:
    ServerOptions options() const override { return {}; }
};

TEST_F(UnverifiedScoreTest, WithoutVerificationTheReplayIsIgnored) {
    Player p = regist("player");
    const std::string junk = "not a replay";
    EXPECT_EQ(submit(p, 1, 500, 60000, &junk).result(), "true");
    EXPECT_EQ(submit(p, 1, 400, 60000, nullptr).result(), "true");
    EXPECT_EQ(worldScores(p, 1), std::vector<int>{500});
}

} // namespace

} // namespace tfs::test
