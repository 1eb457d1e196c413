// The real executable, started as a user or a script would start it.
#include "support/game_bot.h"
#include "tenfall_version.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// Starts the built program as a child process and judges each run by its wait status, its two
// output texts and the files it leaves behind. The fixture gives every test its own base folder:
// start() spawns the program with its output sent to files there, finish() waits and reads them
// back, and run() does both. Each start truncates the same two output files, so a run's output
// must be read before the next one begins. The signal test calls start() and waits by hand,
// because it has to act while the process is still running.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A run that could not be started keeps these defaults, so it never passes for one that exited
// with 0, 1 or 2.
struct Outcome {
    int status = -1; // the exit code, or -1 when it did not exit normally
    std::string out, err;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder per test that holds the run's output and serves as its $TMPDIR, so whatever
// the run leaves behind shows.
class Launch : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the real name over the X's, so it needs a writable string, and base is
        // taken from it afterwards.
        std::string pattern = (fs::temp_directory_path() / "tenfall-launch-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        // A subfolder of its own, so that the output files and a test's own folders in base don't
        // count as left behind by the run.
        tmp = base / "tmp";
        fs::create_directories(tmp);
    }
    void TearDown() override {
        // With an error code, a failed removal doesn't throw out of the teardown.
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    // Starts the executable with its output to files; `env` adds to the environment.
    pid_t start(std::vector<std::string> args, const std::vector<std::string>& more = {}) {
        args.insert(args.begin(), TENFALL_EXE);
        // argv points into the strings of args, so args must not change from here until the spawn.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"TMPDIR=" + tmp.string()};
        env.insert(env.end(), more.begin(), more.end());
        // The inherited TMPDIR is dropped, as a second entry could send the run's files outside
        // tmp, where leftInTmp() would not see them.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, outFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, errFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        // posix_spawn returns the error number itself, 0 for success, and takes argv[0] as a path
        // without searching PATH.
        int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return -1;
        }
        return pid;
    }

    Outcome finish(pid_t pid, int* waitStatus = nullptr) {
        Outcome r;
        // Passed on to waitpid, -1 would wait for any child and 0 for any in the process group, so
        // a failed start stops here.
        if (pid <= 0) return r;
        int ws = 0;
        waitpid(pid, &ws, 0);
        if (waitStatus) *waitStatus = ws;
        // Death by a signal gives -1, so a crash can't be mistaken for an exit code.
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        r.out = slurp(outFile());
        r.err = slurp(errFile());
        return r;
    }

    Outcome run(std::vector<std::string> args) { return finish(start(std::move(args))); }

    fs::path outFile() const { return base / "out.txt"; }
    fs::path errFile() const { return base / "err.txt"; }

    // Looks at the top level of tmp only; a folder left there shows by its own name.
    std::vector<std::string> leftInTmp() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(tmp))
            names.push_back(e.path().filename().string());
        return names;
    }

    static std::string script(const char* name) {
        return std::string(TENFALL_SOURCE_DIR) + "/tests/scripts/" + name;
    }

    fs::path base, tmp;
};

TEST_F(Launch, AMalformedNowIsRefusedBeforeAnythingRuns) {
    // Each entry fails in its own way: no time, month 13, no date at all, a day February lacks,
    // nothing, text after a valid time, hour 25.
    const char* bad[] = {"2024-03-01",
                         "2024-13-01 10:00:00",
                         "garbage",
                         "2024-02-30 10:00:00",
                         "",
                         "2024-03-01 10:00:00 extra",
                         "2024-03-01 25:00:00"};
    for (const char* now : bad) {
        Outcome r = run({"--headless", "--script", script("title_flow.txt"), "--now", now});
        EXPECT_EQ(r.status, 2) << now;
        EXPECT_NE(r.err.find("--now needs a real local time"), std::string::npos) << now << ": " << r.err;
        EXPECT_NE(r.err.find(std::string("\"") + now + "\""), std::string::npos) << now << ": " << r.err;
        EXPECT_EQ(r.out, "") << now; // the script never ran
    }
    // tmp is not emptied between runs, so this one check covers all seven.
    EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
}

TEST_F(Launch, ARealNowRunsTheScript) {
    // 2024 is a leap year, so 29 February is real here, while the 30th is refused above.
    Outcome r = run({"--headless", "--script", script("title_flow.txt"), "--now", "2024-02-29 23:59:59"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(Launch, TheRunsOwnFoldersGoWhenItEndsWellOrBadly) {
    Outcome good = run({"--headless", "--script", script("seeded_game.txt"), "--seed", "1"});
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_EQ(leftInTmp(), std::vector<std::string>{});

    // An expectation that fails in a script exits with 1 and reports on standard output, unlike
    // the 2 and standard error of a refused command line.
    Outcome failed = run({"--headless", "--script", script("fails_on_wrong_scene.txt")});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_NE(failed.out.find("expected scene select"), std::string::npos) << failed.out;
    EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
}

TEST_F(Launch, FoldersTheUserGaveAreKept) {
    const fs::path data = base / "data", home = base / "home";
    fs::create_directories(data);
    fs::create_directories(home);
    // A file put there before the run shows that the given home folder is neither removed nor
    // emptied.
    std::ofstream(home / "keep.txt") << "mine";
    Outcome r = run({"--headless", "--script", script("seeded_game.txt"), "--seed", "1", "--data-dir",
                     data.string(), "--home", home.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(slurp(home / "keep.txt"), "mine");
    EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
}

TEST_F(Launch, ASavedReplayPlaysToItsEndWithoutAWindowAndABrokenOneIsRefused) {
    tf::testing::GameBot bot(2);
    // The bot plays inside the test process, so the score the program prints is checked against
    // one obtained outside it.
    tf::testing::BotGame g = bot.play(tf::levelHard, 1234);
    const fs::path file = base / "best.txt";
    std::ofstream(file) << tf::encodeReplay(g.replay);
    Outcome r = run({"--headless", "--replay", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The space after the score keeps 120 from matching 1200.
    EXPECT_NE(r.out.find("replay: level 2 score " + std::to_string(g.end.score) + " "), std::string::npos)
        << r.out;

    // Only the first 40 characters are written over the whole file; the temporary stream closes at
    // the end of the statement, before the program reads it.
    std::ofstream(file) << tf::encodeReplay(g.replay).substr(0, 40);
    r = run({"--headless", "--replay", file.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
    r = run({"--headless", "--replay", (base / "missing.txt").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
}

// The window on SDL's dummy drivers, told to stop at moments across its start-up, its logo and its
// title: it stops each time (a bound far past any start-up only catches a hang; the window
// benchmark measures how soon), and leaves nothing half written: a later start on the same
// folders finds its files whole.
TEST_F(Launch, TheWindowStopsOnSigtermAtAnyMomentAndLeavesNothingTorn) {
    // All the stops share these two folders, so damage from one of them would meet the starts that
    // follow.
    const fs::path data = base / "data", home = base / "home";
    fs::create_directories(data);
    fs::create_directories(home);
    const std::vector<std::string> dummy = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    auto leftovers = [&] {
        std::vector<std::string> found;
        for (const fs::path& dir : {data, home})
            for (auto& e : fs::directory_iterator(dir)) {
                const std::string name = e.path().filename().string();
                if (name.find(".tmp-") != std::string::npos || name.find(".broken-") != std::string::npos)
                    found.push_back(name);
            }
        return found;
    };
    for (int ms : {0, 10, 40, 100, 250, 600, 1500, 3500}) {
        pid_t pid = start({"--data-dir", data.string(), "--home", home.string()}, dummy);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(pid, SIGTERM);
        int ws = 0;
        // waitpid with WNOHANG gives 0 while the child runs; 1000 polls of 10 ms make the 10 s
        // limit. After SIGKILL the child is still reaped, and its status then fails the check
        // below as well.
        for (int waited = 0; waitpid(pid, &ws, WNOHANG) == 0; ++waited) {
            if (waited == 1000) {
                kill(pid, SIGKILL);
                waitpid(pid, &ws, 0);
                ADD_FAILURE() << "still running 10 s after SIGTERM at " << ms << " ms";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Before SDL takes the signal over, it ends the process as it ends any other.
        const bool clean =
            (WIFEXITED(ws) && WEXITSTATUS(ws) == 0) || (WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM);
        EXPECT_TRUE(clean) << "SIGTERM at " << ms << " ms: wait status " << ws << "\n" << slurp(errFile());
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "after SIGTERM at " << ms << " ms";
    }
    const fs::path again = base / "again.txt";
    // Reaching the title is not enough: the checks below also want no complaint about an
    // unreadable file and no leftovers.
    std::ofstream(again) << "expect-scene startup\nwait 3000\nexpect-scene title\n";
    Outcome r =
        run({"--headless", "--script", again.string(), "--data-dir", data.string(), "--home", home.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << r.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Launch, HelpAndVersionAnswerOnStandardOutput) {
    Outcome v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("tenfall ") + TENFALL_VERSION + "\n");
    EXPECT_EQ(v.err, "");

    // The title shows the same version.
    Outcome title = run({"--headless", "--script", script("title_flow.txt"), "--lang", "en"});
    EXPECT_EQ(title.status, 0) << title.err;
    EXPECT_NE(title.out.find(std::string("text=\"Tenfall ") + TENFALL_VERSION + "\""), std::string::npos)
        << title.out;

    Outcome h = run({"--help"});
    EXPECT_EQ(h.status, 0);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(h.out.rfind("Usage: tenfall [OPTION]...\n", 0), 0u) << h.out;
    EXPECT_NE(h.out.find("--server=URL"), std::string::npos) << h.out;
    EXPECT_EQ(h.err, "");
}

TEST_F(Launch, AUsageErrorIsOneLineAndAPointerToHelp) {
    // An unknown option, an option without its value, and a value that is refused.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--bogus"}, {"--seed"}, {"--server=nowhere"}}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        size_t firstEnd = r.err.find('\n');
        // Must stop the test here: npos + 1 wraps to 0, and the substr below would then compare
        // the whole text.
        ASSERT_NE(firstEnd, std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("tenfall: ", 0), 0u) << r.err;
        // Compared to the very end, so nothing may follow the pointer to help.
        EXPECT_EQ(r.err.substr(firstEnd + 1), "Try 'tenfall --help' for more information.\n") << r.err;
    }
}

TEST_F(Launch, OptionsTakeTheirValueAfterAnEqualsSign) {
    // The same script and seed are given as separate arguments in the folder test above, so both
    // spellings are covered.
    Outcome r = run({"--headless", "--script=" + script("seeded_game.txt"), "--seed=1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

} // namespace
