// A PostgreSQL cluster of the benchmark's own: made in a fresh folder, started on a loopback port
// (pinned to cores of its own when asked), durable as a production one is, and removed after.
#pragma once

#include <string>

#include <sched.h>
#include <sys/types.h>

namespace tfs::bench {

struct PgClusterSetup {
    int port = 0;                    // 0: one the system finds free
    const cpu_set_t* cpus = nullptr; // where the postmaster and every backend run; null: anywhere
    int maxConnections = 400;        // two server processes hold well over a hundred between them
};

class PgCluster {
  public:
    // Makes and starts the cluster; on failure address() is empty and error() says why.
    explicit PgCluster(const PgClusterSetup& setup);
    ~PgCluster(); // a fast shutdown, then the folder goes
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    const std::string& address() const { return address_; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    void stop();

  private:
    std::string dir_;
    std::string address_;
    std::string error_;
    int port_ = 0;
    pid_t postmaster_ = -1;
};

} // namespace tfs::bench
