// A tenfall-server process for the benchmarks: started with its arguments, its standard error to a
// log file, and found ready by the address it prints on its standard output.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace tfs::bench {

struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    int metricsPort = 0; // with --metrics-listen among the arguments
};

// `args` starts with the program; `cpus`, when given, is where the process runs. Exits the
// benchmark when the server does not start.
inline ServerProcess startServerProcess(std::vector<std::string> args, const std::string& log,
                                        const cpu_set_t* cpus = nullptr) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    ServerProcess s;
    s.pid = fork();
    if (s.pid == 0) {
        if (cpus) sched_setaffinity(0, sizeof *cpus, cpus);
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out[1], 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    // The address, and the metrics' on a line of its own after it when asked for.
    std::size_t lines = 1;
    for (const std::string& a : args)
        if (a == "--metrics-listen") lines = 2;
    std::string line;
    char buf[256];
    ssize_t n;
    auto complete = [&] {
        return static_cast<std::size_t>(std::count(line.begin(), line.end(), '\n')) >= lines;
    };
    while (!complete() && (n = read(out[0], buf, sizeof buf)) > 0)
        line.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    auto at = line.find("http://127.0.0.1:");
    if (at == std::string::npos) {
        std::fprintf(stderr, "server did not start: %s\n", line.c_str());
        std::exit(1);
    }
    s.port = std::atoi(line.c_str() + at + 17);
    if (auto m = line.find("metrics on http://127.0.0.1:"); m != std::string::npos)
        s.metricsPort = std::atoi(line.c_str() + m + 28);
    return s;
}

} // namespace tfs::bench
