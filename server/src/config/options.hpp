// The server's settings from three places: the command line, then the environment (TENFALL_DB for
// --db), then the config file (--config, `db = PATH` lines); the first that names an option wins,
// a repeatable one (trusted-proxy) taking its whole list from there.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "http/http_server.hpp"
#include "service/rate_limits.hpp"

namespace tfs {

// A mistake in how the server was called: one line, then a pointer to --help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ServeSettings {
    std::string listen = "127.0.0.1:8787";
    std::string metricsListen; // empty: no metrics listener
    HttpOptions http;          // host and port from `listen`
    std::string db;            // empty: the default path
    std::string keyFile;
    std::string timeZone; // an IANA name; empty: the system's zone
    std::string logFile;  // empty: standard error
    int readers = -1;     // -1: chosen from the threads
    std::string fakeNow;  // "YYYY-MM-DD HH:MM:SS", read in the zone the server takes
    bool testHooks = false;
    bool verifyScores = false;
    int verifications = 0; // 0: the default share of the cores
    bool maxConnectionsGiven = false;
    RequestCaps caps;
};

struct NewsSettings {
    std::string action; // add, list or remove
    std::string db;
    std::string date;
    std::optional<TimeMs> at;
    std::vector<std::string> arguments;
};

struct Invocation {
    enum class Command { Serve, News, Help, Version } command = Command::Serve;
    ServeSettings serve;
    NewsSettings news;
    std::vector<std::string> warnings; // environment variables that name no option
};

// `args` without the program name; `environment` as NAME=VALUE texts. Reads the config file that
// --config (or TENFALL_CONFIG) names. Throws UsageError.
Invocation parseInvocation(const std::vector<std::string>& args, const std::vector<std::string>& environment);

// The options a config file may set, by name: every option of the server but --config.
std::vector<std::string> configOptionNames();

// "HOST:PORT" or "[V6]:PORT" into the options' host and port; `option` names it in errors.
void parseListenAddress(const std::string& option, const std::string& text, std::string& host,
                        unsigned short& port);

} // namespace tfs
