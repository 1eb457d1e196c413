// nginx answering one small fixed body on a loopback port of its own: the yardstick for the
// server's cheapest answer, loaded by the same client on the same cores.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sched.h>
#include <sys/types.h>

namespace tfs::bench {

// Cores to pin to, as taskset's -c takes them ("4-7", "0,2,4-5"); false when the text is not one.
bool parseCpuList(std::string_view text, cpu_set_t& set);

// Every process nginx runs as (its master and workers).
std::vector<pid_t> processTree(pid_t root);

class NginxAnchor {
  public:
    // Starts Debian's nginx with `workers` worker processes in a folder of its own, answering
    // `body` (as text/xml) to any request; pinned to `cpus` when given. When it cannot start,
    // port() is 0 and skipped() says why.
    NginxAnchor(std::string_view body, int workers, const cpu_set_t* cpus);
    ~NginxAnchor();
    NginxAnchor(const NginxAnchor&) = delete;
    NginxAnchor& operator=(const NginxAnchor&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& skipped() const { return skipped_; }

    // The loopback ports tried, first free one taken.
    static constexpr int firstPort = 18200;
    static constexpr int lastPort = 18299;

  private:
    bool startOn(int port, std::string_view body, int workers, const cpu_set_t* cpus);
    void stop();

    std::string dir_;
    std::string binary_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string skipped_;
};

} // namespace tfs::bench
