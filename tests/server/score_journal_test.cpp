// The score journal as a file read back after a kill: what it takes in, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <sys/resource.h>

#include "gamecore/replay.h"
#include "server_fixture.hpp"
#include "service/service.hpp"
#include "store/score_batches.hpp"
#include "store/score_journal.hpp"
#include "store/sqlite_store.hpp"

namespace tfs {
namespace {

namespace fs = std::filesystem;

JournalEntry entry(std::int64_t seq, UserId user, int score, std::string os = "Linux") {
    JournalEntry e;
    e.seq = seq;
    e.record = ScoreRecord{user, 1, score, 60000, std::move(os), 1'700'000'000'000 + seq, {}, {}, {}};
    e.periods = PeriodStarts{1'699'990'000'000, 1'699'500'000'000};
    return e;
}

TEST(ScoreJournalTextTest, EntriesComeBackWhole) {
    for (const std::string& os : {std::string("Linux"), std::string(""), std::string("a b\nc\xff\x00", 7)}) {
        JournalEntry e = entry(42, 123456789, 9999999, os);
        std::string line = encodeJournalEntry(e);
        ASSERT_EQ(line.back(), '\n');
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "the os text must not end the line";
        auto back = parseJournalEntry(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(back->seq, 42);
        EXPECT_EQ(back->record.user, e.record.user);
        EXPECT_EQ(back->record.score, e.record.score);
        EXPECT_EQ(back->record.responseMs, e.record.responseMs);
        EXPECT_EQ(back->record.created, e.record.created);
        EXPECT_EQ(back->record.os, os);
        EXPECT_EQ(back->periods.day, e.periods.day);
        EXPECT_EQ(back->periods.week, e.periods.week);
    }
}

// A verified record's replay rides in its line, up to the longest a score may bring; nothing
// longer, and no token a server would not draw, is taken back in.
TEST(ScoreJournalTextTest, AReplayRidesWithItsEntryUpToTheLongestOne) {
    const std::string longest = "T1.2.3w5e11." + std::string(tf::maxReplayBytes - 16, 'R') + ".zz";
    ASSERT_EQ(longest.size(), tf::maxReplayBytes - 1);
    struct Case {
        const char* what;
        std::string replay, id, watch;
        bool kept;
    } cases[] = {
        {"a game", "T1.0.3w5e11.RR11D3P2sG.5", "0a1b2c3d4e5f6g7h", "zz9y8x7w6v5u4t3s", true},
        {"the longest", longest + "z", std::string(32, 'a'), std::string(32, '9'), true},
        {"longer than a score may bring", longest + "zz", "0a1b", "zz9y", false},
        {"a token too long", "T1.0.3w5e11.RR11D3P2sG.5", std::string(33, 'a'), "zz9y", false},
        {"a token of capitals", "T1.0.3w5e11.RR11D3P2sG.5", "0A1B", "zz9y", false},
        {"an empty token", "T1.0.3w5e11.RR11D3P2sG.5", "", "zz9y", false},
        {"a replay with a byte no replay has", "T1.0.3w5e11.RR-1D.3", "0a1b", "zz9y", false},
    };
    for (const Case& c : cases) {
        JournalEntry e = entry(9, 123456789, 500);
        e.record.replay = c.replay;
        e.record.replayId = c.id;
        e.record.watchToken = c.watch;
        std::string line = encodeJournalEntry(e);
        line.pop_back();
        auto back = parseJournalEntry(line);
        ASSERT_EQ(back.has_value(), c.kept) << c.what;
        if (!c.kept) continue;
        EXPECT_LE(line.size(), kMaxJournalLine) << c.what;
        EXPECT_EQ(back->record.replay, c.replay) << c.what;
        EXPECT_EQ(back->record.replayId, c.id) << c.what;
        EXPECT_EQ(back->record.watchToken, c.watch) << c.what;
        EXPECT_EQ(back->record.score, 500) << c.what;
    }
}

TEST(ScoreJournalTextTest, DamagedLinesAreRefused) {
    std::string good = encodeJournalEntry(entry(7, 100000001, 500));
    good.pop_back();
    auto changed = [&](std::size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    std::size_t lastSpace = good.rfind(' ');
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"a digit changed", changed(good.find(" 500 ") + 1, '6')},
        {"the check changed", changed(good.size() - 1, good.back() == '1' ? '2' : '1')},
        {"cut short", good.substr(0, good.size() / 2)},
        {"no check", good.substr(0, lastSpace)},
        {"an empty line", ""},
        {"another kind", "T" + good.substr(1)},
        {"too long", good + std::string(kMaxJournalLine, ' ')},
        {"a field more", good.substr(0, lastSpace) + " 1" + good.substr(lastSpace)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parseJournalEntry(c.line)) << c.what << ": " << c.line;
    EXPECT_TRUE(parseJournalEntry(good));
}

TEST(ScoreJournalTextTest, ABadLineIsSetApartAndATornTailIgnored) {
    std::string text = encodeJournalEntry(entry(1, 100000001, 10)) + "garbage\n" +
                       encodeJournalEntry(entry(2, 100000002, 20)) + std::string(3000, 'x') + "\n" +
                       encodeJournalEntry(entry(3, 100000003, 30));
    text.pop_back(); // the last line torn before its newline
    JournalContents read = readJournalText(text);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].seq, 1);
    EXPECT_EQ(read.entries[1].seq, 2);
    EXPECT_EQ(read.problems.size(), 2u);
    EXPECT_TRUE(read.tornTail);
    EXPECT_TRUE(readJournalText("").entries.empty());
    EXPECT_FALSE(readJournalText("").tornTail);
}

class JournalStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::makeTempDir("tenfall-journal");
        db_ = dir_ + "/server.db";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::unique_ptr<SqliteStore> open() { return std::make_unique<SqliteStore>(db_, 1, false, 4096, true); }
    // Players 100000001 and on.
    static void addPlayers(SqliteStore& store, int n, TimeMs at) {
        for (int i = 1; i <= n; ++i)
            ASSERT_TRUE(store.createAccount(100000000 + i, sha256("s" + std::to_string(i)),
                                            "p" + std::to_string(i), at));
    }
    void writeJournal(const std::string& text) {
        std::ofstream(db_ + "-scores", std::ios::binary | std::ios::trunc) << text;
    }
    std::vector<std::string> setAside() const {
        std::vector<std::string> names;
        for (const auto& f : fs::directory_iterator(dir_))
            if (f.path().filename().string().find("-scores.bad-") != std::string::npos)
                names.push_back(f.path().string());
        return names;
    }
    std::string dir_, db_;
};

// What a killed server left in its journal (synced, answered, not yet in the database) is in the
// lists after the restart, once; a torn last line and a damaged one are left out, the damaged
// one kept in a file set aside.
TEST_F(JournalStoreTest, ALeftJournalIsTakenInOnceAtStart) {
    JournalEntry first = entry(1, 100000001, 10);
    {
        auto store = open();
        addPlayers(*store, 4, first.record.created);
        store->addScore(first.record, first.periods);
    }
    // Entry 1 is in the database already; 2 and 3 are not; then damage and a torn tail.
    std::string torn = encodeJournalEntry(entry(5, 100000004, 99));
    torn.pop_back();
    writeJournal(encodeJournalEntry(first) + encodeJournalEntry(entry(2, 100000002, 20)) + "S 9 damaged\n" +
                 encodeJournalEntry(entry(3, 100000001, 30)) + torn);
    for (int round = 0; round < 2; ++round) {
        auto store = open();
        std::vector<RankRow> world = store->worldRanking(Period::Day, first.periods.day, 1, 100);
        ASSERT_EQ(world.size(), 2u) << round;
        EXPECT_EQ(world[0].id, 100000001);
        EXPECT_EQ(world[0].score, 30);
        EXPECT_EQ(world[1].id, 100000002);
        std::vector<OwnRecord> own = store->ownBest(100000001, 1, 10);
        ASSERT_EQ(own.size(), 2u) << "entry 1 taken in twice? round " << round;
        EXPECT_EQ(own[0].score, 30);
        EXPECT_EQ(own[1].score, 10);
        EXPECT_EQ(setAside().size(), 1u);
    }
    std::ifstream aside(setAside().at(0));
    std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("S 9 damaged\n"), std::string::npos);
    EXPECT_EQ(fs::file_size(db_ + "-scores"), 0u);
}

// Appends go to one file while the other, retired, waits to be emptied; both come back after a
// kill, and the lock on the first keeps a second server off both.
TEST_F(JournalStoreTest, ARetiredFileIsEmptiedApartFromTheActiveOne) {
    const std::string a = encodeJournalEntry(entry(1, 100000001, 10));
    const std::string b = encodeJournalEntry(entry(2, 100000002, 20));
    {
        ScoreJournal journal(db_ + "-scores");
        EXPECT_THROW(ScoreJournal second(db_ + "-scores"), JournalTaken);
        journal.append(a);
        ASSERT_TRUE(journal.rotate());
        journal.append(b);
        EXPECT_EQ(journal.size(), b.size());
        EXPECT_EQ(journal.retiredSize(), a.size());
        EXPECT_FALSE(journal.rotate()) << "the retired file still holds entries";
        auto both = journal.readAll();
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[0].second, a);
        EXPECT_EQ(both[1].second, b);
        journal.clearRetired();
        EXPECT_EQ(journal.retiredSize(), 0u);
        EXPECT_EQ(fs::file_size(db_ + "-scores"), 0u);
        EXPECT_TRUE(journal.rotate());
        journal.append(a);
    }
    ScoreJournal again(db_ + "-scores");
    auto both = again.readAll();
    EXPECT_EQ(both[0].second, a);
    EXPECT_EQ(both[1].second, b);
}

// Entries spread over both files, the older ones in the second, are taken in once and in order.
TEST_F(JournalStoreTest, EntriesInBothFilesAreTakenInOnceInOrder) {
    JournalEntry first = entry(1, 100000001, 10);
    addPlayers(*open(), 2, first.record.created);
    std::ofstream(db_ + "-scores2", std::ios::binary | std::ios::trunc)
        << encodeJournalEntry(first) + encodeJournalEntry(entry(2, 100000002, 20));
    writeJournal(encodeJournalEntry(entry(3, 100000001, 30)));
    for (int round = 0; round < 2; ++round) {
        auto store = open();
        std::vector<OwnRecord> own = store->ownBest(100000001, 1, 10);
        ASSERT_EQ(own.size(), 2u) << "an entry taken in twice? round " << round;
        EXPECT_EQ(own[0].score, 30);
        EXPECT_EQ(store->worldRanking(Period::Day, first.periods.day, 1, 100).size(), 2u);
    }
    EXPECT_EQ(fs::file_size(db_ + "-scores"), 0u);
    EXPECT_EQ(fs::file_size(db_ + "-scores2"), 0u);
    EXPECT_TRUE(setAside().empty());
    // The next entry numbers on from the last: one taken in out of order would set it back.
    EXPECT_EQ(test::sqliteRows(db_, "SELECT applied FROM score_journal"),
              std::vector<std::vector<std::string>>{{"3"}});
}

// A second server on the same file cannot take the journal; it commits its records itself, and
// neither loses any.
TEST_F(JournalStoreTest, ASecondStoreOnTheFileCommitsDirectly) {
    auto one = open();
    auto two = open();
    JournalEntry a = entry(1, 100000001, 10), b = entry(2, 100000002, 20);
    for (UserId id : {100000001, 100000002})
        ASSERT_TRUE(one->createAccount(id, sha256(std::to_string(id)), "p", a.record.created));
    one->addScore(a.record, a.periods);
    two->addScore(b.record, b.periods);
    two.reset();
    one.reset();
    auto again = open();
    EXPECT_EQ(again->worldRanking(Period::All, 0, 1, 100).size(), 2u);
}

// What the store tells of records handed over to be kept later: each is heard once, on a thread
// of the store's.
class Heard {
  public:
    std::function<void(const std::string*)> then() {
        return [this](const std::string* why) {
            std::lock_guard lock(mutex_);
            causes_.push_back(why ? *why : std::string());
            elsewhere_ = elsewhere_ && std::this_thread::get_id() != caller_;
            wake_.notify_all();
        };
    }
    // The causes of the first n heard, "" for a record kept.
    std::vector<std::string> await(std::size_t n) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::seconds(10), [&] { return causes_.size() >= n; });
        return causes_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return causes_.size();
    }
    bool elsewhere() {
        std::lock_guard lock(mutex_);
        return elsewhere_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> causes_;
    std::thread::id caller_ = std::this_thread::get_id();
    bool elsewhere_ = true;
};

// Lists merge what the journal holds and the database does not yet: a newcomer that beats a full
// list's last row shows, one that does not stays out, a player who beats their own row moves up,
// and the lists are the same once the database has taken the records in.
TEST_F(JournalStoreTest, ListsMergeTheJournalsRecordsAsTheDatabaseWillHoldThem) {
    auto store = open();
    JournalEntry e = entry(1, 100000001, 0);
    addPlayers(*store, 6, e.record.created);
    auto send = [&](int player, int score) {
        ScoreRecord r = e.record;
        r.user = 100000000 + player;
        r.score = score;
        r.created += player;
        store->addScore(r, e.periods);
    };
    auto settle = [&] {
        for (int i = 0; i < 300 && store->scoresWaiting() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(store->scoresWaiting(), 0u);
    };
    auto list = [&](int limit) {
        std::vector<std::string> out;
        for (const RankRow& r : store->worldRanking(Period::Day, e.periods.day, 1, limit))
            out.push_back(r.name + ":" + std::to_string(r.score));
        return out;
    };
    send(1, 30);
    send(2, 20);
    send(3, 10);
    settle();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    send(4, 25);
    send(5, 5);
    send(3, 40);
    send(6, 15);
    EXPECT_GT(store->scoresWaiting(), 0u) << "the database is locked: the journal holds them";
    const std::vector<std::string> top3{"p3:40", "p1:30", "p4:25"};
    const std::vector<std::string> all{"p3:40", "p1:30", "p4:25", "p2:20", "p6:15", "p5:5"};
    EXPECT_EQ(list(3), top3);
    EXPECT_EQ(list(10), all);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    settle();
    EXPECT_EQ(list(3), top3);
    EXPECT_EQ(list(10), all);
}

// Records handed over beside records added the waiting way are each heard once, on a leader's
// thread; those still queued when the leaders stop are written first.
TEST(ScoreBatchesTest, RecordsHandedOverAreHeardOnceAndWrittenBeforeTheLeadersStop) {
    ScoreBatches batches(2);
    std::mutex m;
    std::vector<int> written;
    // One writer for every batch, whoever leads it, as in the stores.
    auto write = [&](const std::vector<ScoreBatches::Pending*>& batch) {
        // Slow enough that records queue up behind both leaders.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(m);
        for (ScoreBatches::Pending* p : batch) {
            written.push_back(p->record->score);
            if (p->record->score % 7 == 0) {
                p->failed = true;
                p->why = "seven";
            }
        }
    };
    batches.startLeaders(write);
    Heard heard;
    PeriodStarts periods{1, 1};
    std::thread waiting([&] {
        for (int i = 1; i <= 40; i += 2) {
            ScoreRecord r;
            r.score = i;
            if (i % 7 == 0)
                EXPECT_THROW(batches.add(r, periods, write), std::runtime_error);
            else
                EXPECT_NO_THROW(batches.add(r, periods, write));
        }
    });
    waiting.join();
    // Queued behind the leaders when they are asked to stop.
    for (int i = 2; i <= 40; i += 2) {
        ScoreRecord r;
        r.score = i;
        batches.addLater(r, periods, heard.then());
    }
    batches.stopLeaders();
    EXPECT_EQ(heard.count(), 20u) << "stopping waits for every record handed over";
    std::vector<std::string> causes = heard.await(20);
    EXPECT_EQ(std::count(causes.begin(), causes.end(), "seven"), 2) << "14 and 28 fail";
    EXPECT_EQ(std::count(causes.begin(), causes.end(), ""), 18);
    EXPECT_TRUE(heard.elsewhere());
    std::sort(written.begin(), written.end());
    std::vector<int> each(40);
    std::iota(each.begin(), each.end(), 1);
    EXPECT_EQ(written, each) << "each written once";
}

// A store with the journal keeps records handed over; a second store on the file has no journal
// and cannot.
TEST_F(JournalStoreTest, RecordsHandedOverAreKeptThroughAClose) {
    JournalEntry e = entry(1, 100000001, 10);
    Heard heard;
    {
        auto store = open();
        ASSERT_TRUE(store->addsScoresLater());
        addPlayers(*store, 30, e.record.created);
        for (int i = 1; i <= 30; ++i) {
            ScoreRecord r = e.record;
            r.user = 100000000 + i;
            store->addScoreLater(r, e.periods, heard.then());
        }
        auto second = open();
        EXPECT_FALSE(second->addsScoresLater());
    }
    std::vector<std::string> causes = heard.await(30);
    EXPECT_EQ(std::count(causes.begin(), causes.end(), ""), 30);
    EXPECT_EQ(open()->worldRanking(Period::Day, e.periods.day, 1, 100).size(), 30u);
}

// A record the journal cannot write is heard as not kept, with the cause, the file is cut back,
// and the next one is kept again.
TEST_F(JournalStoreTest, ARecordTheJournalCannotWriteIsHeardAsNotKept) {
    JournalEntry e = entry(1, 100000001, 10);
    auto store = open();
    addPlayers(*store, 1, e.record.created);
    store->addScore(e.record, e.periods);
    const auto before = fs::file_size(db_ + "-scores");
    Heard heard;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(before + 8); // no whole line fits
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    store->addScoreLater(e.record, e.periods, heard.then());
    std::vector<std::string> causes = heard.await(1);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_EQ(causes.size(), 1u);
    EXPECT_NE(causes[0], "");
    EXPECT_EQ(fs::file_size(db_ + "-scores"), before) << "a half-written line was left";
    store->addScoreLater(e.record, e.periods, heard.then());
    causes = heard.await(2);
    ASSERT_EQ(causes.size(), 2u);
    EXPECT_EQ(causes[1], "");
}

// The score endpoint handed over is answered as handle() answers it: a refusal at once, a kept
// score once it is durable, from the store's thread; where a replay or a rate needs the write
// pool, it is not taken.
TEST_F(JournalStoreTest, AScoreHandedOverIsAnsweredAsHandleAnswersIt) {
    auto store = open();
    const TimeMs now = 1'700'000'000'000;
    const std::string secret(32, 'a');
    ASSERT_TRUE(store->createAccount(100000001, secretDigest(secret), "p1", now));
    Clock clock;
    clock.fix(now);
    RequestCaps lifted;
    lifted.scoresPerMinute = 0;
    lifted.addressScoresPerMinute = 0;
    Service service(*store, clock, Digest{}, false, lifted);
    const std::string path = "/ranking/kovarin/regist/";
    auto form = [&](const std::string& level, int score) {
        return "secret_id=" + secret + "&level=" + level + "&score=" + std::to_string(score) +
               "&response=60000&os=Linux";
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<Reply> answers;
    std::vector<bool> onCaller;
    const auto caller = std::this_thread::get_id();
    auto answer = [&]() -> Service::Answer {
        return [&](Reply r) {
            std::lock_guard lock(m);
            answers.push_back(std::move(r));
            onCaller.push_back(std::this_thread::get_id() == caller);
            cv.notify_all();
        };
    };
    Service::Answer kept = answer();
    ASSERT_TRUE(service.handleLater(path, form("1", 500), "10.0.0.1", kept));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return answers.size() == 1; }));
    }
    EXPECT_FALSE(onCaller[0]);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].body, service.handle(path, form("1", 400), "10.0.0.1").body);
    EXPECT_EQ(store->ownBest(100000001, 1, 10).size(), 2u);
    EXPECT_EQ(store->worldRanking(Period::All, 0, 1, 10).at(0).score, 500);

    Service::Answer refused = answer();
    ASSERT_TRUE(service.handleLater(path, form("9", 500), "10.0.0.1", refused));
    ASSERT_EQ(answers.size(), 2u) << "a refusal is answered at once";
    EXPECT_TRUE(onCaller[1]);
    EXPECT_EQ(answers[1].body, service.handle(path, form("9", 500), "10.0.0.1").body);

    Service rated(*store, clock, Digest{}, false);
    Service::Answer left = answer();
    EXPECT_FALSE(rated.handleLater(path, form("1", 500), "10.0.0.1", left));
    EXPECT_TRUE(static_cast<bool>(left)) << "not taken, so not kept";
    service.setVerifyScores(true);
    EXPECT_FALSE(service.handleLater(path, form("1", 500), "10.0.0.1", left));
    EXPECT_FALSE(service.handleLater("/friend/add/", "secret_id=" + secret, "10.0.0.1", left));
    EXPECT_EQ(answers.size(), 2u);
}

} // namespace
} // namespace tfs
