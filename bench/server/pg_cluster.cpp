#include "pg_cluster.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tfs::bench {

namespace {

// The newest installed server's programs, as Debian lays them out.
std::string serverBin() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        std::string bin = entry.path().string() + "/bin";
        if (access((bin + "/postgres").c_str(), X_OK) == 0 && access((bin + "/initdb").c_str(), X_OK) == 0)
            found.push_back(bin);
    }
    if (found.empty()) return {};
    // "9" before "15" by number, not by text.
    auto version = [](const std::string& bin) {
        return std::atoi(std::filesystem::path(bin).parent_path().filename().c_str());
    };
    return *std::max_element(found.begin(), found.end(),
                             [&](const auto& a, const auto& b) { return version(a) < version(b); });
}

// PostgreSQL refuses to run as root: as root, the cluster runs as the user Debian's package makes.
const passwd* clusterOwner() {
    return getuid() == 0 ? getpwnam("postgres") : nullptr;
}

// Runs `args` as the cluster's owner, its output to `log`. Returns the child's pid.
pid_t spawn(const std::vector<std::string>& args, const std::string& log, const cpu_set_t* cpus, bool tied) {
    const passwd* owner = clusterOwner();
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (cpus) sched_setaffinity(0, sizeof *cpus, cpus);
    if (owner && (setgroups(0, nullptr) != 0 || setgid(owner->pw_gid) != 0 || setuid(owner->pw_uid) != 0))
        _exit(126);
    // The cluster ends with the benchmark, however it ends (set after the change of user, which
    // clears it).
    if (tied) prctl(PR_SET_PDEATHSIG, SIGINT);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// A loopback port free at this moment, of the system's choosing.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

std::string tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

} // namespace

PgCluster::PgCluster(const PgClusterSetup& setup) {
    std::string bin = serverBin();
    if (bin.empty()) {
        error_ = "no PostgreSQL server under /usr/lib/postgresql (scripts/setup.sh installs one)";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tenfall-bench-pg-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error_ = "cannot make a folder for the cluster";
        return;
    }
    dir_ = pattern;
    if (const passwd* owner = clusterOwner()) {
        if (chown(dir_.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
            error_ = "cannot hand the cluster's folder to the user postgres";
            return;
        }
    } else if (getuid() == 0) {
        error_ = "running as root and there is no user postgres to run the cluster";
        return;
    }
    std::string log = dir_ + "/server.log";
    pid_t init = spawn({bin + "/initdb", "-D", dir_ + "/db", "-U", "postgres", "--auth=trust", "-E", "UTF8",
                        "--locale=C", "--no-sync"},
                       log, setup.cpus, false);
    int status = 0;
    if (init < 0 || waitpid(init, &status, 0) != init || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error_ = "initdb failed: " + tail(log);
        return;
    }
    // Durable as a production cluster is (fsync, synchronous commit, full pages all on); buffers
    // that hold the seeded data, and a log large enough that no checkpoint falls in a phase.
    port_ = setup.port > 0 ? setup.port : freePort();
    const std::string port = std::to_string(port_);
    std::vector<std::string> args{bin + "/postgres", "-D", dir_ + "/db", "-p", port};
    for (const std::string& setting :
         {std::string("listen_addresses=127.0.0.1"), "unix_socket_directories=" + dir_,
          "max_connections=" + std::to_string(setup.maxConnections), std::string("shared_buffers=1GB"),
          std::string("max_wal_size=8GB"), std::string("checkpoint_timeout=30min"), std::string("fsync=on"),
          std::string("synchronous_commit=on"), std::string("full_page_writes=on")})
        args.insert(args.end(), {"-c", setting});
    postmaster_ = spawn(args, log, setup.cpus, true);
    const std::string address = "postgresql://postgres@127.0.0.1:" + port + "/postgres";
    for (int i = 0; i < 300; ++i) {
        if (waitpid(postmaster_, &status, WNOHANG) == postmaster_) {
            postmaster_ = -1;
            error_ = "the cluster did not start (is port " + port + " taken?): " + tail(log);
            return;
        }
        if (PQping(address.c_str()) == PQPING_OK) {
            address_ = address;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error_ = "the cluster did not answer in 30 s: " + tail(log);
}

void PgCluster::stop() {
    if (postmaster_ > 0) {
        kill(postmaster_, SIGINT); // fast shutdown: the sessions end, the data is flushed
        waitpid(postmaster_, nullptr, 0);
        postmaster_ = -1;
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
    address_.clear();
}

PgCluster::~PgCluster() {
    stop();
}

} // namespace tfs::bench
