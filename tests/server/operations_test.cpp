// What an operator meets: the service manager's readiness message, signals, the log file, usage
// errors, and settings from the environment.
#include "server_fixture.hpp"
#include "tenfall_version.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tfs::test {
namespace {

// Runs the server as a service manager or an administrator would and watches it from outside: by
// its exit codes, its output, its log and its files. Tests of a running server begin it
// themselves, since the options, the environment and any socket it reports to have to be ready
// before the process starts. The command tests need no running server and look at one finished
// command at a time. Changes that the server makes on its own threads are waited for by asking
// again, with a limit on the tries.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A datagram socket where the server's readiness arrives, as systemd's would.
class NotifySocket {
  public:
    // Takes a file path or, with a leading '@', a name in Linux's abstract namespace, where the
    // first byte is zero and no file is made. The name has to fit in sun_path.
    explicit NotifySocket(const std::string& name) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(name.begin(), name.end(), address.sun_path);
        if (name[0] == '@') address.sun_path[0] = '\0';
        // The length ends with the name's last byte. In an abstract name every byte counted
        // belongs to the name, so binding the whole structure would make a different name, padded
        // with zeros, which the server's message would not reach.
        auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) ADD_FAILURE() << "bind " << name;
    }
    ~NotifySocket() { close(fd_); }
    // The next message, or empty after five seconds.
    std::string receive() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return {};
        char buf[512];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

  private:
    int fd_ = -1;
};

class OperatorTest : public ServerTest {
  protected:
    // Each test starts its server as it needs.
    void SetUp() override {
        // The base class's SetUp is not called, so server_ stays empty until a test calls start().
        dir_ = makeTempDir("tenfall-operations-test");
        dbPath_ = dir_ + "/server.db";
        logPath_ = dir_ + "/server.log";
    }
    // The new process is made before the assignment lets go of the old one. A test that starts a
    // second server therefore resets server_ first, or both would run on the same database and
    // log.
    void start(const ServerOptions& options) {
        server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, options);
    }
    bool answers() { return call("/information/kovarin/android", {}).result() == "true"; }
};

TEST_F(OperatorTest, ReadinessIsSentOnceListening) {
    for (std::string name : {std::string("/notify"), std::string("@tenfall-notify-test-")}) {
        std::string dir = makeTempDir("tenfall-notify");
        // The abstract namespace has no directories to keep runs apart, so the process id makes
        // the name this run's own.
        name = name[0] == '/' ? dir + name : name + std::to_string(getpid());
        // Bound before the server starts, so that the message has somewhere to arrive.
        NotifySocket socket(name);
        ServerOptions options;
        options.env = {"NOTIFY_SOCKET=" + name};
        start(options);
        std::string message = socket.receive();
        EXPECT_NE(message.find("READY=1"), std::string::npos) << name << ": " << message;
        EXPECT_NE(message.find(":" + std::to_string(server_->port())), std::string::npos) << message;
        EXPECT_TRUE(answers());
        server_.reset();
        // Takes the path socket's file with it, which closing the socket leaves behind.
        std::filesystem::remove_all(dir);
    }
}

TEST_F(OperatorTest, HangupReopensTheLogFileAndKeepsServing) {
    std::string log = dir_ + "/tenfall.log";
    ServerOptions options;
    options.extraArgs = {"--log-file", log};
    start(options);
    ASSERT_TRUE(answers());
    // Lines reach the file in batches: rotate once the start line is in it.
    for (int i = 0; i < 100 && fileText(log).find("listening on") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A rename does not touch a file that is already open: the server goes on writing to the .1
    // file until the signal makes it open the old name again.
    std::filesystem::rename(log, log + ".1");
    kill(server_->pid(), SIGHUP);
    // The reopen happens on the server's own thread: ask until the new file takes the lines.
    for (int i = 0; i < 100 && fileText(log).find("/information/") == std::string::npos; ++i) {
        // Each request is there to make a log line; those written before the reopening go to the
        // .1 file.
        ASSERT_TRUE(answers());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(fileText(log).find("/information/"), std::string::npos);
    EXPECT_NE(fileText(log + ".1").find("listening on"), std::string::npos);
    EXPECT_EQ(server_->stop(SIGTERM), 0);
}

TEST_F(OperatorTest, HangupWithoutLogFileChangesNothing) {
    start({});
    // The default action of SIGHUP ends a process, so the signal has to be handled even when there
    // is no log file to reopen.
    kill(server_->pid(), SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(answers());
    EXPECT_EQ(server_->stop(SIGTERM), 0);
}

TEST_F(OperatorTest, ListenTakesAHostNameAndANamedAddressItCannotBind) {
    ServerOptions options;
    options.extraArgs = {"--listen", "localhost:18420"};
    start(options); // the fixture finds http://127.0.0.1: in what it prints
    EXPECT_EQ(server_->port(), 18420);
    EXPECT_TRUE(answers());
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The server started above still holds port 18420, so the first two fail on binding; names
    // under .invalid never resolve, so the last fails before that.
    const Case cases[] = {
        {{"--listen", "localhost:18420"},
         "--listen localhost:18420: bind 127.0.0.1:18420: address already in use"},
        {{"--metrics-listen=127.0.0.1:18420"},
         "--metrics-listen 127.0.0.1:18420: bind 127.0.0.1:18420: address "
         "already in use"},
        {{"--listen", "no-such-host.invalid:18421"}, "--listen no-such-host.invalid:18421: cannot resolve"},
    };
    for (const Case& c : cases) {
        // A database of its own and a main address on any free port, so that the case's own
        // address is the one thing that can fail.
        std::vector<std::string> args{"--db", dir_ + "/other.db", "--listen", "127.0.0.1:0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runServerCommand(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("tenfall-server: " + c.message), std::string::npos) << r.err;
    }
}

TEST_F(OperatorTest, TheDatabaseAndItsKeyAreTheOwnersAlone) {
    start({});
    regist("someone");
    for (const char* suffix : {"", "-wal", "-shm", ".key"}) {
        // A file that does not exist fails the check too: status() then gives perms::unknown,
        // which is not 0600 under the mask.
        auto perms = std::filesystem::status(dbPath_ + suffix).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << dbPath_ << suffix;
    }
}

// Seconds since the epoch of a "YYYY-MM-DD HH:MM:SS" text, as if it were UTC.
long long civilSeconds(const std::string& text) {
    int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)), d = std::stoi(text.substr(8, 2));
    // The year is taken to begin in March, which puts the leap day at its end; January and
    // February belong to the year before. For 1970-01-01 that gives year 1969, era 4, year 369 of
    // the era and day 306, and the sum comes to 719468 days, which the constant brings to 0.
    y -= m <= 2;
    long long era = y / 400, yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return days * 86400 + std::stoi(text.substr(11, 2)) * 3600 + std::stoi(text.substr(14, 2)) * 60 +
           std::stoi(text.substr(17, 2));
}

// The server's local time, where its days begin, follows --time-zone, not the machine's zone.
TEST_F(OperatorTest, TheTimeZoneOptionSetsTheLocalDay) {
    std::map<std::string, long long> localNow;
    for (const std::string zone : {"Etc/GMT-12", "Etc/GMT+12"}) {
        ServerOptions options;
        options.fakeNow.clear();
        options.extraArgs = {"--time-zone", zone};
        start(options);
        // Advancing by 0 reads the server's clock without moving it.
        Answer a = call("/_test/clock", {{"advance", "0"}});
        ASSERT_EQ(a.result(), "true") << a.body;
        // Both local times are read as if they were UTC, so the distance between the zones stays
        // in the difference: 12 hours each way make 86400 seconds.
        localNow[zone] = civilSeconds(a.value("now"));
        EXPECT_NE(logTextWith("time zone " + zone).find("time zone " + zone), std::string::npos);
        server_.reset();
    }
    // Etc/GMT-12 is UTC+12 and Etc/GMT+12 is UTC-12: a day apart, give or take the time between.
    EXPECT_NEAR(static_cast<double>(localNow["Etc/GMT-12"] - localNow["Etc/GMT+12"]), 86400.0, 60.0);
    // The zone's name has its sign the other way round from the offset, and the log has to show
    // the real offset. This line comes from the first of the two servers, whose log is still there
    // after the second.
    EXPECT_NE(logText().find("time zone Etc/GMT-12 (UTC+12:00)"), std::string::npos) << logText();
}

TEST(ServerCommandTest, UsageErrorIsOneLineAndAPointerToHelp) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--no-such-option"}, std::vector<std::string>{"--threads=many"},
          std::vector<std::string>{"--listen"}, std::vector<std::string>{"--time-zone", "Mars/Olympus"},
          std::vector<std::string>{"--time-zone=../../etc/passwd"}}) {
        RunResult r = runServerCommand(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        std::istringstream lines(r.err);
        std::string first, second, rest;
        std::getline(lines, first);
        std::getline(lines, second);
        // Reads up to a zero byte, that is, all that is left, so a third line or even a blank one
        // would show in rest.
        std::getline(lines, rest, '\0');
        EXPECT_EQ(first.rfind("tenfall-server: ", 0), 0u) << r.err;
        EXPECT_EQ(second, "Try 'tenfall-server --help' for more information.");
        EXPECT_EQ(rest, "");
    }
    RunResult version = runServerCommand({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("tenfall-server ") + TENFALL_VERSION + "\n");
}

TEST(ServerCommandTest, EnvironmentAndStateDirectoryChooseTheDatabase) {
    std::string dir = makeTempDir("tenfall-env-test");
    // Under systemd the state directory holds the database, unless an option says otherwise.
    RunResult added = runServerCommand({"news", "add", "in the state folder"}, {"STATE_DIRECTORY=" + dir});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/server.db"));
    RunResult fromEnv = runServerCommand({"news", "list"}, {"TENFALL_DB=" + dir + "/server.db"});
    EXPECT_NE(fromEnv.out.find("in the state folder"), std::string::npos) << fromEnv.err;
    // The option wins over the environment: the new other.db has no items, while the database
    // named by TENFALL_DB would have listed one.
    RunResult fromCli =
        runServerCommand({"news", "list", "--db", dir + "/other.db"}, {"TENFALL_DB=" + dir + "/server.db"});
    EXPECT_EQ(fromCli.out, "") << fromCli.err;
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tfs::test
