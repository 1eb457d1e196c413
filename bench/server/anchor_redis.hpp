// The same lists and submissions as a plain Redis leaderboard would serve them, measured in the
// same run so that every figure of the server stands beside one of a well-known fast store.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tfs::bench {

struct RedisSetup {
    std::string dir;       // the server's data folder (emptied by the caller)
    int port = 18150;      // a loopback port of its own
    std::vector<int> cpus; // pinned to these, as the server is; empty: anywhere
    int players = 100000;  // as the server's population: player i befriends i+1 .. i+friendsEach/2
    int friendsEach = 10;
    int connections = 64;
    int threads = 4;
    double warmup = 1;
    double seconds = 10;
    // The submissions are measured in this many rounds, each after a call of this (when set), so
    // that the caller's own rounds interleave with them and other work on the machine weighs on
    // both alike.
    int submissionRounds = 1;
    std::function<void(int round)> beforeSubmissions;
};

struct RedisRun {
    double perSecond = 0;
    double p50 = 0, p99 = 0, p999 = 0, max = 0; // milliseconds
    double cpuPerAnswerUs = 0;                  // the Redis process's CPU per answer
    long errors = 0;
};

struct RedisFigures {
    std::string skipped;  // why nothing ran; empty when it did
    bool missing = false; // no Redis on this machine (rather than one that would not run)
    RedisRun worldList, friendsList;
    std::vector<RedisRun> submissions; // one per round
};

// Starts Debian's redis-server on `setup.port` with an append-only file synced before every
// answer (appendfsync always), seeds it, measures the three loads and stops it.
RedisFigures runRedisAnchor(const RedisSetup& setup);

} // namespace tfs::bench
