/*
 * Runs the real server binary as a child process and talks to it over loopback HTTP, so tests see
 * what a client would see. A test's setup makes a temp folder and, when a PostgreSQL cluster is
 * configured, a database of its own. It then starts the server on a port the kernel picks and
 * learns that port from the first line the server prints. Requests go out as form posts and come
 * back parsed as XML, while the log and the stored rows are read behind the server's back.
 * Teardown must stop the server before it drops the database and removes the folder.
 */
#include "server_fixture.hpp"

#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tfs::test {

namespace {

// A zone east of UTC with no summer time, so that local midnight is not UTC midnight.
constexpr const char* kZone = "TZ=JST-9";

// The pointers refer to the strings in args, so args must outlive the result and stay unchanged
// until exec. The closing null is how execv finds the end of the list.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> v;
    for (auto& a : args)
        v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// Reads until end of file or an error and keeps what came before it, so a receive timeout on a
// socket yields the partial reply. On a pipe the end comes only once every copy of the write end
// is closed.
std::string readAll(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL (9) gives 128 + 9 =
// 137.
int exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool isPgAddress(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0;
}

// The cluster's maintenance database: postgresql://user@host:port/postgres.
std::string pgAdminAddress() {
    // The variable holds the name of a file, not the address itself, and must be set; onPostgres
    // checks that. A file that cannot be read leaves the address empty and ends in the throw
    // below.
    std::ifstream in(std::getenv("TENFALL_TEST_PG"));
    std::string address;
    std::getline(in, address);
    if (address.empty()) throw std::runtime_error("no PostgreSQL cluster address in TENFALL_TEST_PG");
    return address;
}

// Runs one command; throws with the server's message when it fails.
void pgCommand(const std::string& address, const std::string& sql) {
    PGconn* conn = PQconnectdb(address.c_str());
    // The message is copied because libpq frees its own text in PQclear and PQfinish. Throwing
    // waits until both have run, so a failed command leaks neither result nor connection.
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
    } else {
        PGresult* r = PQexec(conn, sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            error = PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(conn);
    if (!error.empty()) throw std::runtime_error(sql + ": " + error);
}

// When no HTTP response arrives, the answer keeps its defaults: status 0, empty body, not well
// formed. A body that is not XML still keeps its status and text, and only wellFormed tells the
// difference.
Answer post(int port, const std::string& path, const std::string& body, const std::string& contentType) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto res = client.Post(path.c_str(), body, contentType.c_str());
    Answer a;
    if (!res) return a;
    a.status = res->status;
    a.body = res->body;
    a.wellFormed = static_cast<bool>(a.doc->load_buffer(a.body.data(), a.body.size()));
    return a;
}

} // namespace

// Binding the local end first lets a test choose the source address the server sees: 0x7F000002
// connects as 127.0.0.2. The local port stays 0, so the kernel picks a free one. The caller owns
// the returned descriptor.
int connectTo(int port, uint32_t from) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool onPostgres() {
    const char* file = std::getenv("TENFALL_TEST_PG");
    return file && *file;
}

PgDatabase createPgDatabase() {
    std::string admin = pgAdminAddress();
    std::random_device random;
    PgDatabase db;
    // Two random numbers keep parallel test processes from picking the same name. It holds only
    // lower-case letters, digits and underscores, so it can go into SQL unquoted.
    db.name = "tenfall_test_" + std::to_string(random()) + std::to_string(random());
    pgCommand(admin, "CREATE DATABASE " + db.name);
    // Keeps the admin address up to and including its last slash and puts the new name where
    // "postgres" stood.
    db.address = admin.substr(0, admin.rfind('/') + 1) + db.name;
    return db;
}

void dropPgDatabase(const std::string& name) {
    // PostgreSQL refuses to drop the database a session is connected to, hence the maintenance
    // address. FORCE ends sessions still open on it, which would otherwise make the drop fail.
    pgCommand(pgAdminAddress(), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

RunResult runServerCommand(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> all{TENFALL_SERVER_BIN};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        // Set before the caller's entries, so a TZ among them replaces this one. putenv keeps the
        // pointer rather than a copy, which is fine here because the strings live until exec.
        putenv(const_cast<char*>(kZone));
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        auto argv = argvOf(all);
        execv(argv[0], argv.data());
        // Reached only when exec fails. _exit skips the exit handlers and buffered output
        // inherited from the test process, which would otherwise run twice.
        _exit(127);
    }
    // The parent must give up its write ends, or readAll would wait forever for an end of file.
    close(out[1]);
    close(err[1]);
    RunResult r;
    r.out = readAll(out[0]); // outputs are small: reading one pipe to its end cannot block the other
    r.err = readAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = exitStatus(status);
    return r;
}

// Returns only once the server has announced its address, so the port is known when construction
// ends. Listening on port 0 lets many servers run side by side without agreeing on numbers.
ServerProcess::ServerProcess(const std::string& dbPath, const std::string& logPath,
                             const ServerOptions& options) {
    int out[2];
    // The value -1 marks a missing pipe; the child, the parent and stop all test for it before
    // closing.
    int err[2] = {-1, -1};
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    if (options.stderrToPipe && pipe(err) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args{TENFALL_SERVER_BIN, "--listen", "127.0.0.1:0", "--db", dbPath,
                                  "--threads",        "4"};
    if (!options.fakeNow.empty()) {
        args.push_back("--fake-now");
        args.push_back(options.fakeNow);
    }
    if (options.testHooks) args.push_back("--test-hooks");
    // Processes sharing a database share the key; a test that names another one comes later.
    if (isPgAddress(dbPath))
        args.insert(args.end(),
                    {"--key-file", (std::filesystem::path(logPath).parent_path() / "server.key").string()});
    // Tests register many players and send many scores from one address; those that test the
    // rates set them again.
    args.insert(args.end(), {"--registrations-per-minute", "0", "--lookups-per-minute", "0",
                             "--address-lookups-per-minute", "0", "--scores-per-minute", "0",
                             "--address-scores-per-minute", "0", "--replays-per-minute", "0",
                             "--address-replays-per-minute", "0", "--watch-pages-per-minute", "0"});
    // Appended last, so a test's own options follow the defaults above and can repeat them with
    // other values.
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    pid_ = fork();
    if (pid_ == 0) {
        // Appending keeps the lines of an earlier run when a test restarts the server on the same
        // log.
        int log = err[1] >= 0 ? err[1] : ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out[1], 1);
        dup2(log, 2);
        close(out[0]);
        if (err[0] >= 0) close(err[0]);
        if (options.softOpenFiles > 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            // Only the soft limit changes; the hard limit read just before is written back as it
            // was.
            limit.rlim_cur = static_cast<rlim_t>(options.softOpenFiles);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        putenv(const_cast<char*>(kZone));
        for (const std::string& e : options.env)
            putenv(const_cast<char*>(e.c_str()));
        auto argv = argvOf(args);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early brings end of file, which ends the
    // wait below at once instead of after 20 seconds.
    close(out[1]);
    if (err[1] >= 0) close(err[1]);
    errPipe_ = err[0];
    // The first line names the address; the sanitizer build may take a while to get there.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the whole line, since a read may split it: "54" and then "321" must not be taken
    // as port 54. Polling in 200 ms slices lets the deadline be checked while the server is
    // silent.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    auto at = line.find("http://127.0.0.1:");
    if (at == std::string::npos) {
        // A constructor that throws gets no destructor call, so the child is killed and reaped
        // here.
        stop(SIGKILL);
        throw std::runtime_error("server did not start: " + line);
    }
    port_ = std::atoi(line.c_str() + at + 17);
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) stop(SIGTERM);
}

// Waits without limit, so the signal must be one that ends the server. Clearing pid_ after the
// wait matters because the kernel may give the number to another process; later calls, the
// destructor's included, then do nothing. The standard error pipe closes too, so read it before
// stopping.
int ServerProcess::stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (errPipe_ >= 0) close(errPipe_);
    errPipe_ = -1;
    return exitStatus(status);
}

// Checks every 20 ms without blocking, so a limit of 100 ms allows about five looks. Past the
// limit it falls back to SIGKILL, which cannot be caught, and drops that status in favour of -1.
int ServerProcess::stopWithin(int signal, std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            if (errPipe_ >= 0) close(errPipe_);
            errPipe_ = -1;
            return exitStatus(status);
        }
        usleep(20 * 1000);
    }
    stop(SIGKILL);
    return -1;
}

// Percent-encodes for a form body: the field name with value "a b&c" becomes name=a%20b%26c. A
// space turns into %20, not a plus sign.
std::string formEncode(const Fields& fields) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& [key, value] : fields) {
        // Even an empty first key leaves its '=' in out, so a non-empty out means that a field
        // came before.
        if (!out.empty()) out.push_back('&');
        for (const std::string* part : {&key, &value}) {
            // Unsigned, because a negative char would be undefined for isalnum and would index hex
            // out of range. The byte 0xC3 gives C and 3, so UTF-8 text is encoded byte by byte.
            for (unsigned char c : *part) {
                if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                    out.push_back(static_cast<char>(c));
                } else {
                    out.push_back('%');
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                }
            }
            if (part == &key) out.push_back('=');
        }
    }
    return out;
}

std::string makeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the X's in place, so the pattern comes back as the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void ServerTest::SetUp() {
    dir_ = makeTempDir("tenfall-server-test");
    dbPath_ = dir_ + "/server.db";
    keyPath_ = dbPath_ + ".key";
    logPath_ = dir_ + "/server.log";
    if (onPostgres()) {
        // A database of its own, so tests running side by side never see each other's rows.
        PgDatabase db = createPgDatabase();
        pgDatabase_ = db.name;
        dbPath_ = db.address;
        // The same path ServerProcess passes as --key-file, which it derives from the folder of
        // the log.
        keyPath_ = dir_ + "/server.key";
    }
    // The virtual options() is asked at each start, here and in restart, so a derived fixture can
    // change them between runs.
    server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, options());
}

void ServerTest::TearDown() {
    // Stops the server and waits for its exit, so it no longer uses the database or the folder
    // removed next.
    server_.reset();
    if (!pgDatabase_.empty()) {
        try {
            dropPgDatabase(pgDatabase_);
        } catch (const std::exception& e) {
            // Reported instead of rethrown, so the folder is still removed.
            ADD_FAILURE() << e.what();
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ServerTest::restart() {
    // Needed before the assignment below, which builds the new process before it destroys the old
    // one; without it two servers would share the database for a while. The new server may get
    // another port, so calls look it up each time.
    server_->stop(SIGTERM);
    server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, options());
}

int ServerTest::stopServer(int signal) {
    return server_->stop(signal);
}

Answer ServerTest::call(const std::string& path, const Fields& fields) {
    return callRaw(path, formEncode(fields));
}

Answer ServerTest::callAt(const ServerProcess& server, const std::string& path, const Fields& fields) {
    return post(server.port(), path, formEncode(fields), "application/x-www-form-urlencoded");
}

Answer ServerTest::callRaw(const std::string& path, const std::string& body, const std::string& contentType) {
    return post(server_->port(), path, body, contentType);
}

std::vector<Answer> ServerTest::callAtOnce(const std::string& path, const Fields& fields, int count,
                                           int threads) {
    // Sized up front so that each thread writes only its own slots and needs no lock. With count 5
    // and 2 threads, the first takes 0, 2 and 4 and the second takes 1 and 3.
    std::vector<Answer> answers(static_cast<std::size_t>(count));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (int i = t; i < count; i += threads)
                answers[static_cast<std::size_t>(i)] = call(path, fields);
        });
    for (std::thread& t : running)
        t.join();
    return answers;
}

std::string ServerTest::rawExchange(const std::string& bytes) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server_->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return {};
    }
    timeval tv{10, 0};
    // A server that keeps the connection open ends the read after ten silent seconds, and what
    // arrived until then is returned.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a connection closed by the server into an error instead of a SIGPIPE
        // that would kill the test process. The reply is still read after such a break, since the
        // server may answer before it has taken everything.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR); // the server sees the end of what we send
    std::string reply = readAll(fd);
    close(fd);
    return reply;
}

Player ServerTest::regist(const std::string& name) {
    Answer a = call("/regist/", {{"name", name}});
    // Does not stop the test: after a refused registration the player comes back with whatever ids
    // the answer held, possibly empty.
    EXPECT_EQ(a.result(), "true") << a.body;
    return Player{a.value("user_id"), a.value("secret_id"), name};
}

void ServerTest::setClock(const std::string& localTime) {
    Answer a = call("/_test/clock", {{"set", localTime}});
    // Compares text, so localTime must be spelt just as the server writes it back. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.value("now"), localTime) << a.body;
}

void ServerTest::advance(long long seconds) {
    Answer a = call("/_test/clock", {{"advance", std::to_string(seconds)}});
    ASSERT_EQ(a.result(), "true") << a.body;
}

std::string ServerTest::logText() const {
    std::ifstream in(logPath_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ServerTest::storedText() const {
    std::string stored;
    if (pgDatabase_.empty()) {
        // Recent SQLite writes may sit only in the write-ahead log, so both files are read. These
        // are raw bytes, good for searching but not for parsing; a file that is absent adds
        // nothing.
        for (const char* suffix : {"", "-wal"}) {
            std::ifstream in(dbPath_ + suffix, std::ios::binary);
            stored.append(std::istreambuf_iterator<char>(in), {});
        }
        return stored;
    }
    PGconn* conn = PQconnectdb(dbPath_.c_str());
    PGresult* tables =
        PQexec(conn, "SELECT quote_ident(tablename) FROM pg_tables WHERE schemaname = 'public'");
    for (int t = 0; t < PQntuples(tables); ++t) {
        // Casting the row alias to text gives a whole row as one string, whatever its columns are.
        // The table name was already quoted by quote_ident.
        std::string sql = std::string("SELECT r::text FROM ") + PQgetvalue(tables, t, 0) + " r";
        PGresult* rows = PQexec(conn, sql.c_str());
        for (int i = 0; i < PQntuples(rows); ++i)
            stored.append(PQgetvalue(rows, i, 0)).push_back('\n');
        PQclear(rows);
    }
    PQclear(tables);
    PQfinish(conn);
    return stored;
}

void ServerTest::execSql(const std::string& sql) const {
    if (!pgDatabase_.empty()) return pgCommand(dbPath_, sql);
    sqlite3* db = nullptr;
    char* error = nullptr;
    int rc = sqlite3_open(dbPath_.c_str(), &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // Copied before the free and the close, which release the text. Only sqlite3_exec fills error,
    // so a failed open takes its message from the handle.
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + message);
}

std::vector<std::vector<std::string>> ServerTest::queryRows(const std::string& sql) const {
    std::vector<std::vector<std::string>> rows;
    if (!pgDatabase_.empty()) {
        PGconn* conn = PQconnectdb(dbPath_.c_str());
        PGresult* r = PQexec(conn, sql.c_str());
        // A failed query has no tuples, so the loop below adds nothing and the error is thrown
        // once the result and connection are released.
        std::string error = PQresultStatus(r) == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(r);
        for (int i = 0; i < PQntuples(r); ++i) {
            rows.emplace_back();
            for (int c = 0; c < PQnfields(r); ++c)
                rows.back().emplace_back(PQgetvalue(r, i, c));
        }
        PQclear(r);
        PQfinish(conn);
        if (!error.empty()) throw std::runtime_error(sql + ": " + error);
        return rows;
    }
    return sqliteRows(dbPath_, sql);
}

std::vector<std::vector<std::string>> sqliteRows(const std::string& path, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* q = nullptr;
    // Read-only, so a wrong path fails instead of creating an empty database, and the query cannot
    // change the server's data.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
        std::string error = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(sql + ": " + error);
    }
    while (sqlite3_step(q) == SQLITE_ROW) {
        rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(q); ++c) {
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(q, c));
            // SQL NULL arrives as a null pointer, which a string cannot be built from. It becomes
            // empty text, as PQgetvalue gives on PostgreSQL, so callers cannot tell the two apart.
            rows.back().emplace_back(text ? text : "");
        }
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return rows;
}

// Returns the log whether or not the text turned up, so the caller still has to check for it.
std::string ServerTest::logTextWith(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::string log = logText();
    while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = logText();
    }
    return log;
}

} // namespace tfs::test
