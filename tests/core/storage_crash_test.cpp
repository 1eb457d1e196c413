// Saves killed with SIGKILL at every stage of the atomic write and at random points must leave
// the old record or the new one, whole.
#include "platform/files.h"
#include "platform/local_store.h"
#include "storage/save_record.h"
#include "storage_test_support.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tf {
namespace {

using storage_test::listNames;
using storage_test::ScratchDir;

// Under the address sanitizer every forked and killed child costs several milliseconds of page
// table work, so that build runs a quarter of the loop; the plain build runs all of it.
#if defined(__SANITIZE_ADDRESS__)
constexpr int loopShare = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int loopShare = 4;
#else
constexpr int loopShare = 1;
#endif
#else
constexpr int loopShare = 1;
#endif

// Record k differs from its neighbours in every field kind and in length, so that byte points
// fall at many places of the file.
UserRecord recordNumber(int k) {
    UserRecord r;
    r.userName = std::string(static_cast<std::size_t>(1 + (k * 37) % 300), static_cast<char>('a' + k % 26));
    r.userID = std::to_string(100000 + k);
    r.secretID = "s" + std::to_string(k * 7919);
    r.playCount = k % 11;
    r.lockLevel = k % 2;
    r.blockColorType = k % 5;
    r.soundFlag = k % 3 != 0;
    r.maxPlayCount = 5 + k % 6;
    r.lastStartedDate = "2024-01-" + std::string(k % 28 + 1 < 10 ? "0" : "") + std::to_string(k % 28 + 1);
    r.checkNewsDay = "2024-02-03 04:05:" + std::string(k % 60 < 10 ? "0" : "") + std::to_string(k % 60);
    return r;
}

enum class Kill { AtStage, AtByte, AtTime };

struct Plan {
    Kill kill;
    std::string stage;    // AtStage; AtByte uses "mid-write"
    std::size_t byte = 0; // AtByte
    long delayMicros = 0; // AtTime
};

struct Tally {
    int runs = 0, oldKept = 0, newKept = 0, torn = 0, lost = 0, misplaced = 0;
};

// One folder with its own sequence of records, so that several children can run at once.
struct Lane {
    ScratchDir dir{"/dev/shm"}; // tmpfs keeps the many fsyncs cheap; the calls are the same on a disk
    int current = 0;
};

struct Child {
    pid_t pid = -1;
    int readyFd = -1; // timed kills only: the child writes one byte just before it saves
};

Child startChild(const std::string& folder, const UserRecord& next, const Plan& plan) {
    int ready[2] = {-1, -1};
    if (plan.kill == Kill::AtTime && ::pipe(ready) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (plan.kill == Kill::AtTime) {
            ::close(ready[0]);
        } else {
            AtomicWriteHook hook;
            hook.onStage = [stage = plan.stage](std::string_view s) {
                if (s == stage) ::kill(::getpid(), SIGKILL);
            };
            if (plan.kill == Kill::AtByte) hook.midWriteAt = plan.byte;
            setAtomicWriteHook(std::move(hook));
        }
        LocalStore store(folder);
        const char go = 1;
        if (ready[1] >= 0 && ::write(ready[1], &go, 1) != 1) ::_exit(2);
        const StoreResult result = saveUserRecord(store, next);
        ::_exit(result == StoreResult::Ok ? 0 : 1);
    }
    if (ready[1] >= 0) ::close(ready[1]);
    return {pid, ready[0]};
}

int finishChild(const Child& child, const Plan& plan) {
    if (child.readyFd >= 0) {
        char go = 0;
        if (::read(child.readyFd, &go, 1) == 1 && plan.delayMicros > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(plan.delayMicros));
        ::kill(child.pid, SIGKILL);
        ::close(child.readyFd);
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    return status;
}

// The next start after a killed save: what does loading give?
void checkLane(Lane& lane, const Plan& plan, int status, Tally& tally) {
    ++tally.runs;
    const int next = lane.current + 1;
    if (plan.kill != Kill::AtTime) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "no kill at " << plan.stage;
    }
    LocalStore store(lane.dir.path());
    const LoadedRecord loaded = loadUserRecord(store, UserRecord{});
    if (!loaded.found) {
        // An unreadable entry is set aside: a torn record. No entry at all: a lost one.
        bool setAside = false;
        for (const auto& name : listNames(lane.dir.path())) {
            if (name.find(".broken-") != std::string::npos) {
                setAside = true;
                std::filesystem::remove(lane.dir.file(name));
            }
        }
        ++(setAside ? tally.torn : tally.lost);
        lane.current = 0;
        EXPECT_EQ(saveUserRecord(store, recordNumber(0)), StoreResult::Ok);
        return;
    }
    const bool whole = loaded.saveArray.size() == saveArraySlots;
    if (whole && loaded.record == recordNumber(lane.current)) {
        ++tally.oldKept;
    } else if (whole && loaded.record == recordNumber(next)) {
        ++tally.newKept;
        lane.current = next;
    } else {
        ++tally.torn;
        EXPECT_EQ(saveUserRecord(store, recordNumber(lane.current)), StoreResult::Ok);
        return;
    }
    // Killed before the rename: the old record; after it: the new one.
    if (plan.kill != Kill::AtTime) {
        const bool renamed = plan.stage == "after-rename" || plan.stage == "before-dir-fsync";
        if ((lane.current == next) != renamed) ++tally.misplaced;
    }
}

TEST(StorageCrash, KilledSavesLeaveTheOldRecordOrTheNewOneWhole) {
    constexpr std::size_t laneCount = 4;
    std::vector<std::unique_ptr<Lane>> lanes;
    for (std::size_t i = 0; i < laneCount; ++i) {
        lanes.push_back(std::make_unique<Lane>());
        LocalStore store(lanes.back()->dir.path());
        ASSERT_EQ(saveUserRecord(store, recordNumber(0)), StoreResult::Ok);
    }

    // How long one save takes here, so that timed kills land around it.
    long saveMicros = 0;
    {
        LocalStore store(lanes[0]->dir.path());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(saveUserRecord(store, recordNumber(0)), StoreResult::Ok);
        saveMicros = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                .count() /
            20);
    }

    std::mt19937 engine(20240305);
    std::vector<Plan> hooked;
    for (int round = 0; round < 100 / loopShare; ++round)
        for (const char* stage :
             {"before-write", "mid-write", "before-fsync", "after-rename", "before-dir-fsync"})
            hooked.push_back({Kill::AtStage, stage});
    // Records are up to about 600 bytes; points past the end fall on the last byte.
    for (int i = 0; i < 400 / loopShare; ++i)
        hooked.push_back({Kill::AtByte, "mid-write", engine() % 700});
    std::shuffle(hooked.begin(), hooked.end(), engine);

    Tally tally;
    // Hooked kills run a child per lane at once.
    for (std::size_t first = 0; first < hooked.size(); first += laneCount) {
        const std::size_t count = std::min(laneCount, hooked.size() - first);
        std::vector<Child> children;
        for (std::size_t j = 0; j < count; ++j) {
            Lane& lane = *lanes[j];
            children.push_back(
                startChild(lane.dir.path(), recordNumber(lane.current + 1), hooked[first + j]));
            ASSERT_GT(children.back().pid, 0);
        }
        for (std::size_t j = 0; j < count; ++j) {
            const int status = finishChild(children[j], hooked[first + j]);
            checkLane(*lanes[j], hooked[first + j], status, tally);
        }
    }
    // Timed kills, one at a time, from just before the save to a few times its length (a save in a
    // fresh child is slower than in this warm process).
    for (int i = 0; i < 200 / loopShare; ++i) {
        Plan plan{Kill::AtTime, "", 0,
                  static_cast<long>(engine() % static_cast<unsigned>(6 * saveMicros + 1))};
        Lane& lane = *lanes[static_cast<std::size_t>(i) % laneCount];
        const Child child = startChild(lane.dir.path(), recordNumber(lane.current + 1), plan);
        ASSERT_GT(child.pid, 0);
        checkLane(lane, plan, finishChild(child, plan), tally);
    }

    for (const auto& lane : lanes) {
        LocalStore store(lane->dir.path());
        ASSERT_EQ(saveUserRecord(store, recordNumber(lane->current)), StoreResult::Ok);
        EXPECT_EQ(listNames(lane->dir.path()), std::vector<std::string>{"UserInfo.json"})
            << "a good save clears what killed saves left";
    }

    std::printf("[ crash loop ] runs %d, old kept %d, new kept %d, torn %d, lost %d (save ~%ld us)\n",
                tally.runs, tally.oldKept, tally.newKept, tally.torn, tally.lost, saveMicros);
    EXPECT_GE(tally.runs, 1000 / loopShare);
    EXPECT_EQ(tally.torn, 0);
    EXPECT_EQ(tally.lost, 0);
    EXPECT_EQ(tally.misplaced, 0);
    EXPECT_GT(tally.oldKept, 0);
    EXPECT_GT(tally.newKept, 0);
}

} // namespace
} // namespace tf
