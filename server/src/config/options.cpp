/*
 * Turns the command line, the environment and a config file into one Invocation, or throws
 * UsageError. Each source is parsed into Boost's parsed_options and passed through collect, which
 * merges it into one Settings map under the option's long name. Reader then converts the merged
 * texts into the typed fields of ServeSettings or NewsSettings, and its errors name the source a
 * bad value came from. Precedence rests on the order of the collect calls in gather, and the
 * config file has to come last because either of the other sources may name it.
 */
#include "config/options.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <boost/program_options.hpp>

#include "base/text.hpp"
#include "http/client_address.hpp"

namespace tfs {

namespace po = boost::program_options;

namespace {

// One option's values and where they came from, for the error that names it.
struct Setting {
    // In the order given, and not empty once collect has filled it, which is why the methods of
    // Reader call back() without a check.
    std::vector<std::string> values;
    std::string source; // "--db", "TENFALL_DB" or "server.conf: db"
};
using Settings = std::map<std::string, Setting>;

// Every option takes a value; a switch given bare means true.
void addValue(po::options_description& d, const char* name) {
    // The type only tells Boost's parsers that a value must follow. Nothing is stored in a
    // variables_map: collect reads the parsed texts itself, and Reader converts them.
    d.add_options()(name, po::value<std::vector<std::string>>());
}
void addSwitch(po::options_description& d, const char* name) {
    d.add_options()(name, po::value<std::vector<std::string>>()->implicit_value({"true"}, "true"));
}

// These two lists feed both the parsers and configOptionNames. A name added here is accepted from
// all three sources, but has no effect until readServe reads it too.
const std::vector<const char*> kServeValues = {"listen",
                                               "metrics-listen",
                                               "db",
                                               "key-file",
                                               "time-zone",
                                               "log-file",
                                               "threads",
                                               "db-readers",
                                               "read-threads",
                                               "write-threads",
                                               "max-connections",
                                               "max-per-address",
                                               "idle-seconds",
                                               "max-pending-requests",
                                               "registrations-per-minute",
                                               "lookups-per-minute",
                                               "address-lookups-per-minute",
                                               "scores-per-minute",
                                               "address-scores-per-minute",
                                               "replays-per-minute",
                                               "address-replays-per-minute",
                                               "watch-pages-per-minute",
                                               "verifications",
                                               "trusted-proxy",
                                               "fake-now"};
const std::vector<const char*> kServeSwitches = {"verify-scores", "test-hooks"};

// max-per-address becomes TENFALL_MAX_PER_ADDRESS. The cast to unsigned char is needed because
// toupper is undefined for negative values.
std::string envName(const std::string& option) {
    std::string name = "TENFALL_";
    for (char c : option)
        name.push_back(c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return name;
}

// The options of one source, each with all its occurrences there, named in errors as `sourceOf`
// says. Positional arguments go to `positional` when given, and are refused otherwise.
void collect(const po::parsed_options& parsed, const std::function<std::string(const std::string&)>& sourceOf,
             Settings& into, std::vector<std::string>* positional) {
    // Gathered apart from `into`, so that repeats within one source add up while those of
    // different sources do not mix. Two --trusted-proxy options give a list of two, and a
    // TENFALL_TRUSTED_PROXY is then dropped whole instead of becoming a third entry.
    Settings here;
    for (const po::option& o : parsed.options) {
        // Boost leaves the key empty for a word that belongs to no option.
        if (o.position_key >= 0 || o.string_key.empty()) {
            if (!positional) throw UsageError("unexpected argument " + o.original_tokens.front());
            positional->insert(positional->end(), o.value.begin(), o.value.end());
            continue;
        }
        Setting& s = here[o.string_key];
        s.source = sourceOf(o.string_key);
        // Boost fills in an implicit value only when options are stored in a variables_map, which
        // is not done here, so a bare switch arrives without a value and gets its "true" in this
        // place.
        if (o.value.empty())
            s.values.emplace_back("true");
        else
            s.values.insert(s.values.end(), o.value.begin(), o.value.end());
    }
    // An earlier source has already named the option: it wins, whole.
    for (auto& [name, setting] : here)
        into.emplace(name, std::move(setting));
}

// Boost.Program_options builds its error messages by replacing %placeholders% in them, the
// option's name among them, until none is left: a name holding one never ends. Such names are no
// option anyway, and are refused here before Boost sees them.
void refusePlaceholders(std::string_view name, const std::string& where) {
    // `where` goes in front of the message as it is, so it brings its own separator or is empty.
    if (name.find('%') != std::string_view::npos) throw UsageError(where + "no option's name holds %");
}

// Checks the names first, then lets Boost parse, and turns Boost's errors into UsageError so that
// callers have one type to catch. Short options are not enabled: -h counts as a positional
// argument.
po::parsed_options parseCommandLine(const std::vector<std::string>& args, const po::options_description& d) {
    for (const std::string& arg : args) {
        // What follows a bare -- is positional, never an option's name, so a % is fine there.
        if (arg == "--") break;
        // Only the part before = is checked, or the whole word when there is none:
        // --log-file=50%.log passes, --50%=x is refused.
        if (arg.rfind("--", 0) == 0) refusePlaceholders(std::string_view(arg).substr(0, arg.find('=')), "");
    }
    namespace style = po::command_line_style;
    // GNU long options, --name=value or --name value; no guessing at abbreviations, so that a new
    // option never changes what an old command line meant.
    int styles = style::allow_long | style::long_allow_adjacent | style::long_allow_next;
    try {
        return po::command_line_parser(args).options(d).style(styles).run();
    } catch (const po::error& e) {
        throw UsageError(e.what());
    }
}

// Builds by hand the structure Boost's own parsers return, so that collect can treat the
// environment like the other sources. An unknown TENFALL_ name only adds a warning, and none at
// all when `warnTo` is null, whereas an unknown name on the command line or in the config file is
// an error.
po::parsed_options parseEnvironment(const std::vector<std::string>& environment,
                                    const po::options_description& d, Invocation* warnTo) {
    po::parsed_options parsed(&d);
    for (const std::string& entry : environment) {
        if (entry.rfind("TENFALL_", 0) != 0) continue;
        // The first = ends the name, so a value may hold more of them. TENFALL_DB= counts as given
        // with an empty text, and so hides a db line of the config file.
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq);
        // Found by encoding each known option's name, not by decoding the variable's. The pointer
        // stays owned by `d`.
        const po::option_description* known = nullptr;
        for (const auto& option : d.options())
            if (envName(option->long_name()) == name) known = option.get();
        if (!known) {
            if (warnTo) warnTo->warnings.push_back("ignoring " + name + ": no such option");
            continue;
        }
        // Stored under the long name, key-file for TENFALL_KEY_FILE, because collect matches the
        // sources by that key.
        po::option o(known->long_name(), {entry.substr(eq + 1)});
        parsed.options.push_back(std::move(o));
    }
    return parsed;
}

// Reads the file once into memory, with a bound on its size, because the text is gone through
// twice: first for names holding %, then by Boost.
po::parsed_options parseConfigFile(const std::string& path, const po::options_description& d) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw UsageError("--config " + path + ": cannot be read");
    // Settings take a few KiB; a file far past that is not one.
    constexpr std::size_t kMaxBytes = 1 << 20;
    // One byte more than allowed, so that a file of exactly 1 MiB can be told from a larger one.
    std::string text(kMaxBytes + 1, '\0');
    // A file shorter than the buffer is the normal case and sets both eofbit and failbit, so
    // failbit counts as an error only without eofbit.
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A folder opens as a stream too, and fails at the first read.
    if (file.bad() || (file.fail() && !file.eof())) throw UsageError("--config " + path + ": cannot be read");
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxBytes) throw UsageError(path + ": larger than 1 MiB, not a config file");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Comments are cut off first, as Boost does, so a % in one is harmless.
        line = line.substr(0, line.find('#'));
        // Values may hold a %. A line without =, such as a [section] header, is checked whole,
        // since Boost puts the section's name in front of the options below it.
        refusePlaceholders(line.substr(0, line.find('=')), path + ": ");
    }
    std::istringstream in(text);
    try {
        // The false refuses names that `d` does not know, so a misspelt setting stops the start
        // instead of being ignored.
        return po::parse_config_file(in, d, false);
    } catch (const po::error& e) {
        throw UsageError(path + ": " + e.what());
    }
}

// The settings of the three sources, the earlier winning. `shared` are the options the environment
// and the config file may set too; `cliOnly` those of the command line alone.
Settings gather(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                const po::options_description& shared, const po::options_description& cliOnly,
                std::vector<std::string>* positional, Invocation& inv) {
    // Kept apart from `shared` because only the command line and the environment may name a config
    // file. In the file itself config is an unknown option, so one file cannot lead to another.
    po::options_description config;
    addValue(config, "config");
    po::options_description cliOptions;
    cliOptions.add(shared).add(cliOnly).add(config);
    addSwitch(cliOptions, "help");
    addSwitch(cliOptions, "version");
    Settings settings;
    // The first of three collect calls, whose order is the precedence: with --db a, TENFALL_DB=b
    // and a line db = c, the result is a.
    collect(
        parseCommandLine(args, cliOptions), [](const std::string& name) { return "--" + name; }, settings,
        positional);
    po::options_description envOptions;
    envOptions.add(shared).add(config);
    collect(parseEnvironment(environment, envOptions, &inv), envName, settings, nullptr);
    // Looked up only now, when both sources that can set it are merged, so --config beats
    // TENFALL_CONFIG like any other option.
    if (auto file = settings.find("config"); file != settings.end()) {
        const std::string path = file->second.values.back();
        collect(
            parseConfigFile(path, shared), [&](const std::string& name) { return path + ": " + name; },
            settings, nullptr);
    }
    return settings;
}

// Gives the merged settings out as typed values. An option that no source names leaves `out`
// untouched, so the defaults written in the settings structs stay in force. A value that does not
// fit throws UsageError. Only a reference is held, so the Settings must outlive the Reader.
class Reader {
  public:
    explicit Reader(Settings& s) : settings_(s) {}

    const Setting* find(const std::string& name) const {
        auto it = settings_.find(name);
        return it == settings_.end() ? nullptr : &it->second;
    }
    // The last value wins within one source, as on a command line.
    bool text(const std::string& name, std::string& out) const {
        const Setting* s = find(name);
        if (!s) return false;
        out = s->values.back();
        return true;
    }
    // Returns whether the option was given, and writes `out` only after the range check has
    // passed.
    bool number(const std::string& name, int& out, int min, int max) const {
        const Setting* s = find(name);
        if (!s) return false;
        // Seven digits are enough for the largest limit used here, 1000000, and keep the value
        // well inside an int for the cast below.
        auto v = parseDecimal(s->values.back(), 7);
        if (!v || *v < min || *v > max)
            throw UsageError(s->source + " wants a number from " + std::to_string(min) + " to " +
                             std::to_string(max));
        out = static_cast<int>(*v);
        return true;
    }
    // Reads the value and not just the presence: --help=false does not ask for help.
    bool given(const std::string& name) const {
        bool on = false;
        flag(name, on);
        return on;
    }
    void flag(const std::string& name, bool& out) const {
        const Setting* s = find(name);
        if (!s) return;
        // Compared exactly, so True or YES is refused.
        const std::string& v = s->values.back();
        if (v == "true" || v == "yes" || v == "on" || v == "1")
            out = true;
        else if (v == "false" || v == "no" || v == "off" || v == "0")
            out = false;
        else
            throw UsageError(s->source + " wants true or false");
    }
    std::optional<TimeMs> moment(const std::string& name) const {
        const Setting* s = find(name);
        if (!s) return std::nullopt;
        auto at = parseLocalDateTime(s->values.back());
        if (!at) throw UsageError(s->source + " wants \"YYYY-MM-DD HH:MM:SS\"");
        return at;
    }

  private:
    Settings& settings_;
};

void readServe(const Reader& r, ServeSettings& s) {
    r.text("listen", s.listen);
    parseListenAddress(r.find("listen") ? r.find("listen")->source : "--listen", s.listen, s.http.host,
                       s.http.port);
    if (r.text("metrics-listen", s.metricsListen))
        parseListenAddress(r.find("metrics-listen")->source, s.metricsListen, s.http.metricsHost,
                           s.http.metricsPort);
    r.text("db", s.db);
    r.text("key-file", s.keyFile);
    r.text("time-zone", s.timeZone);
    r.text("log-file", s.logFile);
    r.number("threads", s.http.threads, 0, 1024); // 0: one per core
    // A sign is not accepted, so the default of -1 can only come from leaving the option out.
    r.number("db-readers", s.readers, 0, 1024);
    r.number("read-threads", s.http.readThreads, 0, 1024);
    r.number("write-threads", s.http.writeThreads, 1, 1024);
    // Kept because the number alone cannot tell a chosen limit from an equal default.
    s.maxConnectionsGiven = r.number("max-connections", s.http.maxConnections, 1, 999999);
    r.number("max-per-address", s.http.maxPerAddress, 1, 999999);
    r.number("idle-seconds", s.http.idleSeconds, 1, 3600);
    r.number("max-pending-requests", s.caps.maxPendingRequests, 1, 100000);
    r.number("registrations-per-minute", s.caps.registrationsPerMinute, 0, 1000000);
    r.number("lookups-per-minute", s.caps.lookupsPerMinute, 0, 1000000);
    r.number("address-lookups-per-minute", s.caps.addressLookupsPerMinute, 0, 1000000);
    r.number("scores-per-minute", s.caps.scoresPerMinute, 0, 1000000);
    r.number("address-scores-per-minute", s.caps.addressScoresPerMinute, 0, 1000000);
    r.number("replays-per-minute", s.caps.replaysPerMinute, 0, 1000000);
    r.number("address-replays-per-minute", s.caps.addressReplaysPerMinute, 0, 1000000);
    r.number("watch-pages-per-minute", s.caps.watchPagesPerMinute, 0, 1000000);
    r.number("verifications", s.verifications, 0, 1024);
    if (const Setting* proxies = r.find("trusted-proxy"))
        for (const std::string& value : proxies->values) {
            auto range = AddressRange::parse(value);
            if (!range)
                throw UsageError(proxies->source + " wants an IP address or a CIDR range, not " + value);
            s.http.trustedProxies.push_back(*range);
        }
    // Here moment only checks the format, throwing on a bad one. The text is kept instead of the
    // time because the zone it is read in is itself a setting.
    if (r.moment("fake-now")) r.text("fake-now", s.fakeNow);
    r.flag("test-hooks", s.testHooks);
    r.flag("verify-scores", s.verifyScores);
}

} // namespace

void parseListenAddress(const std::string& option, const std::string& text, std::string& host,
                        unsigned short& port) {
    // The last colon splits, because an IPv6 host has colons of its own: [::1]:8787 gives [::1]
    // and 8787. An empty host, as in :8787, is refused.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) throw UsageError(option + " wants HOST:PORT, not " + text);
    // Written before the port is checked, so after a throw `host` may already have changed.
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Five digits still allow 99999, so the range check below is needed to keep the cast from
    // wrapping. Port 0 passes.
    auto number = parseDecimal(text.substr(colon + 1), 5);
    if (host.empty() || !number || *number > 65535)
        throw UsageError(option + " wants HOST:PORT, not " + text);
    port = static_cast<unsigned short>(*number);
}

std::vector<std::string> configOptionNames() {
    std::vector<std::string> names(kServeValues.begin(), kServeValues.end());
    names.insert(names.end(), kServeSwitches.begin(), kServeSwitches.end());
    return names;
}

Invocation parseInvocation(const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
    Invocation inv;
    // Only the first word selects news. After an option it is a stray positional argument, which
    // the server's command line refuses.
    bool news = !args.empty() && args.front() == "news";
    po::options_description shared, cliOnly;
    if (news) {
        // Only the database is the server's own setting; the rest describe one item.
        addValue(shared, "db");
        addValue(cliOnly, "date");
        addValue(cliOnly, "at");
    } else {
        for (const char* name : kServeValues)
            addValue(shared, name);
        for (const char* name : kServeSwitches)
            addSwitch(shared, name);
    }
    std::vector<std::string> positional;
    std::vector<std::string> rest(args.begin() + (news ? 1 : 0), args.end());
    // A null `positional` is what makes stray words an error for the server. News takes its action
    // and arguments from them.
    Settings settings = gather(rest, environment, shared, cliOnly, news ? &positional : nullptr, inv);
    Reader r(settings);
    // Asked before any other value is converted, so --help works next to --threads abc. Unknown
    // options and an unreadable config file have already thrown in gather.
    if (r.given("help")) {
        inv.command = Invocation::Command::Help;
        return inv;
    }
    if (r.given("version")) {
        inv.command = Invocation::Command::Version;
        return inv;
    }
    if (!news) {
        readServe(r, inv.serve);
        return inv;
    }
    inv.command = Invocation::Command::News;
    NewsSettings& n = inv.news;
    if (positional.empty()) throw UsageError("news wants add, list or remove");
    n.action = positional.front();
    // All that follows the action, in order. Their number is not checked here.
    n.arguments.assign(positional.begin() + 1, positional.end());
    if (n.action != "add" && n.action != "list" && n.action != "remove")
        throw UsageError("news wants add, list or remove, not " + n.action);
    r.text("db", n.db);
    for (const char* name : {"date", "at"})
        if (const Setting* s = r.find(name); s && n.action != "add")
            throw UsageError(s->source + " is for news add only");
    r.text("date", n.date);
    // Stays empty when --at is not given. The date above is passed on as text, unchecked.
    n.at = r.moment("at");
    return inv;
}

} // namespace tfs
