// A real tenfall-server process per test, and a small client for its endpoints.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tfs::test {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A fresh folder under the system's temp folder, its name starting with `prefix`; throws when none
// can be made.
std::string makeTempDir(const std::string& prefix);

// Runs the server binary with `args` to completion (the news command), with `env` (NAME=VALUE)
// added to its environment.
RunResult runServerCommand(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// The endpoint tests run once on SQLite files and once on PostgreSQL: ctest sets
// TENFALL_TEST_PG to the file that holds the address of the throw-away cluster it started.
bool onPostgres();
// A fresh database of its own on that cluster, for one test: its address; and its removal.
struct PgDatabase {
    std::string name;
    std::string address;
};
PgDatabase createPgDatabase();
void dropPgDatabase(const std::string& name);

struct ServerOptions {
    std::string fakeNow = "2024-03-06 12:00:00"; // a Wednesday; empty for the real clock
    bool testHooks = true;
    std::vector<std::string> extraArgs;
    bool stderrToPipe = false;    // standard error on a pipe the test reads only if it wants to
    long softOpenFiles = 0;       // when set, the server starts with this soft open-file limit
    std::vector<std::string> env; // NAME=VALUE added to the server's environment
};

class ServerProcess {
  public:
    ServerProcess(const std::string& dbPath, const std::string& logPath, const ServerOptions& options);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    int pid() const { return pid_; }
    int stderrPipe() const { return errPipe_; } // the read end, or -1
    // Sends the signal and waits; answers the exit status (128 + signal when killed by one).
    int stop(int signal);
    // As stop, but kills it and answers -1 when it has not exited within `limit`.
    int stopWithin(int signal, std::chrono::milliseconds limit);

  private:
    int pid_ = -1;
    int port_ = 0;
    int errPipe_ = -1;
};

// A blocking connect from `from` (a loopback address in host order) to `port` on 127.0.0.1;
// -1 on failure.
int connectTo(int port, uint32_t from = 0x7F000001);

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string formEncode(const Fields& fields);

struct Answer {
    int status = 0;
    std::string body;
    std::shared_ptr<pugi::xml_document> doc = std::make_shared<pugi::xml_document>();
    bool wellFormed = false;

    pugi::xml_node root() const { return doc->document_element(); }
    std::string result() const { return root().child_value("result"); }
    std::string errorMsg() const { return root().child_value("error_msg"); }
    pugi::xml_node data() const { return root().child("data"); }
    std::string value(const char* name) const { return data().child_value(name); }
};

struct Player {
    std::string id;
    std::string secret;
    std::string name;
};

// The temp folder, the server and the client calls every test uses.
// The rows a query gives on a SQLite file, opened read-only, each value as text.
std::vector<std::vector<std::string>> sqliteRows(const std::string& path, const std::string& sql);

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual ServerOptions options() const { return {}; }

    void restart(); // stops (SIGTERM) and starts again on the same database
    int stopServer(int signal);

    Answer call(const std::string& path, const Fields& fields);
    Answer callAt(const ServerProcess& server, const std::string& path, const Fields& fields);
    // The same request `count` times at once, spread over `threads` threads; the answers in order.
    std::vector<Answer> callAtOnce(const std::string& path, const Fields& fields, int count, int threads);
    Answer callRaw(const std::string& path, const std::string& body,
                   const std::string& contentType = "application/x-www-form-urlencoded");
    // Sends raw bytes and reads until the server closes; for malformed HTTP.
    std::string rawExchange(const std::string& bytes);

    Player regist(const std::string& name);
    void setClock(const std::string& localTime);
    void advance(long long seconds);
    std::string logText() const;
    // Everything the database holds, as text (SQLite: the file and its log; PostgreSQL: every row).
    std::string storedText() const;
    // Runs SQL on the test's database behind the server's back (schema versions, old layouts).
    void execSql(const std::string& sql) const;
    // The rows a query gives on the test's database, each value as text.
    std::vector<std::vector<std::string>> queryRows(const std::string& sql) const;
    // The log once it holds the text: lines are written by the server's own logging thread, so a
    // running server's line lands a moment after its answer. Gives up after three seconds.
    std::string logTextWith(const std::string& text) const;

    std::string dir_;
    std::string dbPath_;  // a file, or the address of a database of this test's own
    std::string keyPath_; // the key of stored passes
    std::string pgDatabase_;
    std::string logPath_;
    std::unique_ptr<ServerProcess> server_;
};

} // namespace tfs::test
