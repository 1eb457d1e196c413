// A verifying server (--verify-scores) plays each sent score's replay again: what the game
// reached enters the rankings, a score posted by hand or a forged replay never does, and a game
// ranks only on a seed the server issued to its player, once. Without the option the replay is
// ignored.
#include "server_fixture.hpp"
#include "service/service.hpp"
#include "support/game_bot.h"

#include <atomic>
#include <thread>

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
        return bot.play(level, seed);
    }
    static std::vector<uint64_t> seedsIn(const Answer& a) {
        std::vector<uint64_t> out;
        for (auto s : a.data().children("seed"))
            out.push_back(tf::readSeedText(s.child_value()).value_or(0));
        return out;
    }
    std::vector<uint64_t> seedsOf(const Player& p) {
        Answer a = call("/ranking/kovarin/seeds/", {{"secret_id", p.secret}});
        EXPECT_EQ(a.result(), "true") << a.body;
        return seedsIn(a);
    }
    // A game without a single move, on `seed`: its replay, score and play time.
    struct Idle {
        std::string replay;
        int score;
        int64_t ms;
    };
    static Idle idleGame(int level, uint64_t seed) {
        tf::Replay r{level, seed, {}};
        std::optional<tf::ReplayOutcome> o = tf::runReplay(r);
        EXPECT_TRUE(o);
        return {tf::encodeReplay(r), o ? o->score : 0, o ? o->playMs() : 0};
    }
    Answer submitIdle(const Player& p, const Idle& g) { return submit(p, 0, g.score, g.ms, &g.replay); }
};

const std::string kNotIssued = "not started on a seed from this server";

TEST_F(ScoreCheckTest, AGamesReplayRanksItsScoreAndEveryBadReplayIsRefusedWithItsReason) {
    Player p = regist("player");
    tf::testing::BotGame g = game(tf::levelHard, seedsOf(p).front());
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
        {"a score by hand", std::string("T1.2.1..0"), tf::levelHard, 999999, 60000, kNotIssued.c_str()},
        {"truncated", good.substr(0, good.size() / 2), tf::levelHard, score, ms, "truncated"},
        {"oversized", oversized, tf::levelHard, score, ms, "longer than"},
        {"inputs out of order", unordered, tf::levelHard, score, ms, "out of order"},
        {"an input beyond the game's end", tf::encodeReplay(beyond), tf::levelHard, score, ms,
         "beyond the game"},
        {"an input moved past the end", tf::encodeReplay(moved), tf::levelHard, score, ms, "the replay"},
        {"a forged level", good, tf::levelEasy, score, ms, "another level"},
        {"a forged seed", tf::encodeReplay(otherSeed), tf::levelHard, score, ms, kNotIssued.c_str()},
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

    // A refused replay did not use its seed up.
    Answer a = submit(p, tf::levelHard, score, ms, &good);
    ASSERT_EQ(a.result(), "true") << a.body;
    EXPECT_EQ(worldScores(p, tf::levelHard), std::vector<int>{score});
}

// Even a game without a move ranks (it is a game the rules allow), but a seed ranks once and only
// for its player, and a player cannot keep the best of many seeds.
TEST_F(ScoreCheckTest, AGameRanksOnceAndOnlyOnASeedIssuedToItsPlayer) {
    Player p = regist("player");
    Player q = regist("other");
    std::vector<uint64_t> seeds = seedsOf(p);
    ASSERT_EQ(seeds.size(), 5u);
    EXPECT_EQ(seedsOf(p), seeds) << "asking again issues nothing new";
    std::vector<Idle> games;
    for (uint64_t seed : seeds)
        games.push_back(idleGame(0, seed));

    Answer first = submitIdle(p, games[1]);
    ASSERT_EQ(first.result(), "true") << first.body;
    // The answer refills the stock: the one before is void, those after stay, two are new.
    std::vector<uint64_t> refilled = seedsIn(first);
    ASSERT_EQ(refilled.size(), 5u);
    EXPECT_EQ(std::vector<uint64_t>(refilled.begin(), refilled.begin() + 3),
              std::vector<uint64_t>(seeds.begin() + 2, seeds.end()));

    struct Case {
        const char* what;
        const Player* by;
        const Idle* game;
        std::string reason;
    };
    const Idle offline = idleGame(0, 12345);
    const Case refused[] = {
        {"sent again", &p, &games[1], "already been sent"},
        {"sent by another player", &q, &games[1], kNotIssued},
        {"another player's seed", &q, &games[2], kNotIssued},
        {"a seed of its own choosing (a game offline)", &p, &offline, kNotIssued},
        {"a seed passed over", &p, &games[0], "started after this one"},
    };
    for (const Case& c : refused) {
        Answer a = submitIdle(*c.by, *c.game);
        EXPECT_EQ(a.result(), "false") << c.what << ": " << a.body;
        EXPECT_NE(a.errorMsg().find(c.reason), std::string::npos) << c.what << ": " << a.errorMsg();
    }
    EXPECT_EQ(submitIdle(p, games[2]).result(), "true") << "another's try took nothing from its player";
    EXPECT_EQ(worldScores(p, 0).size(), 1u) << "one player, one row";

    // Seven days on, the seeds still kept have expired.
    advance(7 * 24 * 3600);
    Answer late = submitIdle(p, games[3]);
    EXPECT_NE(late.errorMsg().find("expired"), std::string::npos) << late.body;
    EXPECT_EQ(seedsIn(late).size(), 5u) << "and fresh ones come with the answer";
}

// Replays played at once are bounded: a few play, a few wait, the rest are turned away at once.
TEST(VerifyQueueTest, PastTheRunningAndWaitingOnesEveryOtherIsTurnedAway) {
    VerifyQueue queue(1, 1);
    ASSERT_TRUE(queue.enter());
    std::atomic<bool> second{false};
    std::thread waiter([&] {
        if (queue.enter()) {
            second = true;
            queue.leave();
        }
    });
    for (int i = 0; i < 5000 && queue.waiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(queue.waiting(), 1);
    EXPECT_FALSE(queue.enter()) << "one plays and one waits: a third is turned away";
    EXPECT_FALSE(second);
    queue.leave();
    waiter.join();
    EXPECT_TRUE(second) << "the waiter plays once the first is done";
    EXPECT_TRUE(queue.enter());
    queue.leave();
}

// Sends faster than anyone plays are refused per account and per address, on any server.
class ScoreRateTest : public ScoreCheckTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--scores-per-minute", "4", "--address-scores-per-minute", "6"};
        return o;
    }
};

TEST_F(ScoreRateTest, ScoresArePacedPerAccountAndPerAddress) {
    Player p = regist("fast");
    Player q = regist("neighbour");
    const std::string tooFast = "Too many requests. Please try again in a minute.";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(submit(p, 1, 100 + i, 60000, nullptr).result(), "true") << i;
    EXPECT_EQ(submit(p, 1, 900, 60000, nullptr).errorMsg(), tooFast);
    // A refused send counts against nothing else; the address has had its six after two more.
    EXPECT_EQ(submit(q, 1, 200, 60000, nullptr).result(), "true");
    EXPECT_EQ(submit(q, 1, 201, 60000, nullptr).result(), "true");
    EXPECT_EQ(submit(q, 1, 202, 60000, nullptr).errorMsg(), tooFast);
    advance(60);
    EXPECT_EQ(submit(p, 1, 500, 60000, nullptr).result(), "true");
    EXPECT_EQ(worldScores(p, 1), (std::vector<int>{500, 201}));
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
