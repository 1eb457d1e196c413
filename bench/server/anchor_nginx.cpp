/*
 * Runs a private nginx that gives one fixed body to every request on a loopback port, and offers
 * two helpers for pinning and for following its processes. The constructor finds a binary, makes a
 * temporary folder and tries ports in turn; each try writes a configuration, forks, and waits
 * until the port accepts a connection. Success sets the process id and port, while a failure
 * leaves a reason that callers can read. The destructor stops the process before it deletes the
 * folder.
 */
#include "anchor_nginx.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tfs::bench {

// The set is emptied first and filled item by item, so after a false return it may hold part of
// the list. "0,2-3" is read as the items "0" and "2-3" and sets cores 0, 2 and 3.
bool parseCpuList(std::string_view text, cpu_set_t& set) {
    CPU_ZERO(&set);
    if (text.empty()) return false;
    auto number = [](std::string_view s, int& out) {
        // At most four digits are taken, so the sum stays at or below 9999 and cannot overflow
        // before the CPU_SETSIZE check.
        if (s.empty() || s.size() > 4) return false;
        out = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return out < CPU_SETSIZE;
    };
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        std::size_t dash = item.find('-');
        int from = 0, to = 0;
        if (!number(item.substr(0, dash), from)) return false;
        to = from;
        // An item with a dash needs a number on both sides: "4-" fails here on its empty right
        // side, and "-4" has already failed on its empty left side.
        if (dash != std::string_view::npos && !number(item.substr(dash + 1), to)) return false;
        if (to < from) return false;
        for (int c = from; c <= to; ++c)
            CPU_SET(c, &set);
        if (comma != std::string_view::npos && text.empty()) return false; // a trailing comma
    }
    return true;
}

std::vector<pid_t> processTree(pid_t root) {
    std::vector<pid_t> all{root};
    // Breadth-first walk over a list that grows while it is read, hence the index: push_back may
    // move the elements and would break an iterator. A process that has ended has no file to open
    // and simply adds no children.
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string path =
            "/proc/" + std::to_string(all[i]) + "/task/" + std::to_string(all[i]) + "/children";
        std::ifstream in(path);
        pid_t child;
        while (in >> child)
            all.push_back(child);
    }
    return all;
}

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Whether a socket could bind `port` (true) or connect to it (false) just now.
bool loopbackWorks(int port, bool bindIt) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a = loopback(port);
    auto* address = reinterpret_cast<sockaddr*>(&a);
    bool works = (bindIt ? bind(fd, address, sizeof a) : connect(fd, address, sizeof a)) == 0;
    close(fd);
    return works;
}

bool portFree(int port) {
    return loopbackWorks(port, true);
}

bool answers(int port) {
    return loopbackWorks(port, false);
}

// As a double-quoted nginx string; nothing in it may read as a variable.
std::optional<std::string> quoted(std::string_view body) {
    // The quotes are part of the result, and a quote or backslash inside gets a backslash before
    // it: say "hi" becomes "say \"hi\"".
    std::string out = "\"";
    for (char c : body) {
        if (c == '$') return std::nullopt;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Blank lines are skipped, and a missing or empty file gives an empty string, which startOn
// reports as "exited at once".
std::string lastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

} // namespace

NginxAnchor::NginxAnchor(std::string_view body, int workers, const cpu_set_t* cpus) {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (access(candidate, X_OK) == 0) {
            binary_ = candidate;
            break;
        }
    if (binary_.empty()) {
        skipped_ = "nginx is not installed (apt-get install nginx-light)";
        return;
    }
    // mkdtemp writes the folder's real name over the X's in place, so it needs a writable string.
    // dir_ is set only after it succeeds, so the destructor never removes a folder that was not
    // made here.
    std::string pattern = (std::filesystem::temp_directory_path() / "tenfall-nginx-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        skipped_ = "no temporary folder for its configuration";
        return;
    }
    dir_ = pattern;
    for (int port = firstPort; port <= lastPort; ++port) {
        if (!portFree(port)) continue;
        // A false return with skipped_ still empty means that only the port was lost, and the loop
        // goes on to the next one.
        if (startOn(port, body, workers, cpus)) return;
        if (!skipped_.empty()) return; // it failed for a reason another port would not cure
    }
    if (skipped_.empty()) skipped_ = "no free port in 18200-18299";
}

// nginx must be gone before its folder is, since it keeps its logs and pid file there. The
// error_code overload reports a failed removal without throwing out of the destructor.
NginxAnchor::~NginxAnchor() {
    stop();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

// Sets pid_ and port_ only when it returns true. On false, skipped_ tells the constructor whether
// to go on: empty for a port taken meanwhile, filled for a failure that ends the search.
bool NginxAnchor::startOn(int port, std::string_view body, int workers, const cpu_set_t* cpus) {
    auto text = quoted(body);
    if (!text) {
        skipped_ = "the answer holds a '$'";
        return false;
    }
    std::ostringstream conf;
    // "daemon off" keeps the master as the forked child itself, so the pid from fork is the one to
    // wait for, signal and report.
    conf << "daemon off;\nmaster_process on;\nworker_processes " << workers << ";\n"
         << (geteuid() == 0 ? "user www-data;\n" : "") << "pid " << dir_ << "/nginx.pid;\n"
         << "error_log " << dir_ << "/error.log warn;\n"
         << "events { worker_connections 4096; }\n"
         << "http {\n"
         // Buffered, as the server's own log: each request still leaves its line.
         << "  access_log " << dir_ << "/access.log combined buffer=64k flush=1s;\n"
         << "  client_body_temp_path " << dir_ << "/body;\n  proxy_temp_path " << dir_ << "/proxy;\n"
         << "  fastcgi_temp_path " << dir_ << "/fastcgi;\n  uwsgi_temp_path " << dir_ << "/uwsgi;\n"
         << "  scgi_temp_path " << dir_
         << "/scgi;\n"
         // The load keeps its connections for the whole phase, as with the server.
         << "  keepalive_requests 100000000;\n  keepalive_timeout 75s;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n"
         << "    location / { default_type text/xml; return 200 " << *text << "; }\n  }\n}\n";
    {
        std::ofstream out(dir_ + "/nginx.conf");
        out << conf.str();
        if (!out) {
            skipped_ = "could not write its configuration";
            return false;
        }
    }
    // The log of an earlier port's attempt would otherwise still be there, and its "Address
    // already in use" could be taken for this attempt's reason.
    std::remove((dir_ + "/error.log").c_str());
    pid_t pid = fork();
    if (pid == 0) {
        // Affinity passes through exec and fork, so pinning the child here also pins the workers
        // that nginx starts.
        if (cpus) sched_setaffinity(0, sizeof *cpus, cpus);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string prefix = dir_ + "/", config = dir_ + "/nginx.conf", errors = dir_ + "/error.log";
        execl(binary_.c_str(), binary_.c_str(), "-p", prefix.c_str(), "-e", errors.c_str(), "-c",
              config.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the parent's copied stdio buffers and exit
        // handlers alone, and the parent sees the end through waitpid.
        _exit(127);
    }
    if (pid < 0) {
        skipped_ = "could not start a process";
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::string why = lastLine(dir_ + "/error.log");
            // Another process took the port meanwhile: the next one is tried.
            if (why.find("Address already in use") != std::string::npos) return false;
            skipped_ = "nginx did not start: " + (why.empty() ? std::string("exited at once") : why);
            return false;
        }
        if (answers(port)) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child still runs but never accepted a connection, so it is killed and reaped here; pid_
    // was not set, and stop() would not touch it.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    skipped_ = "nginx did not answer within 5 s";
    return false;
}

// Does nothing unless startOn succeeded, and resetting pid_ makes a second call harmless. SIGTERM
// goes to the master, which ends its workers, and waitpid blocks until the master has exited.
void NginxAnchor::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    port_ = 0;
}

} // namespace tfs::bench
