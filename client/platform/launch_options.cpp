/*
 * Turns a GNU-style command line into one LaunchOptions value, and also holds the help text and
 * finds the assets folder. Parsing is a single pass: an argument is split at its '=', matched
 * against the known names, and given to one of two local helpers, which either take a value or
 * refuse one. The first problem ends the pass with an empty result and one line in the error
 * string, so a half-filled set of options never gets out. Rules that involve two options wait
 * until the pass is over.
 */
#include "platform/launch_options.h"

#include "platform/local_time.h"
#include "platform/web_address.h"

#include <filesystem>
#include <unistd.h>

namespace tf {

std::optional<LaunchOptions> parseLaunchOptions(const std::vector<std::string>& args, std::string& error) {
    LaunchOptions o;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        std::optional<std::string> inlineValue; // --opt=value
        // Only arguments that begin with "--" are split, and only at the first '=': "--replay=a=b"
        // becomes "--replay" with the value "a=b". A short "-h=1" stays whole and ends as an
        // unknown option.
        if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = a.substr(eq + 1);
            a.resize(eq);
        }
        // Without an inline value this takes the next argument and moves the loop's own index past
        // it, so that argument is not parsed as an option afterwards. An inline value may be
        // empty: "--lang=" sets an empty string and consumes nothing more.
        auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option '" + a + "' needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto flag = [&](bool& out) {
            if (inlineValue) {
                error = "option '" + a + "' takes no value";
                return false;
            }
            out = true;
            return true;
        };
        std::string v;
        if (a == "--headless") {
            if (!flag(o.headless)) return std::nullopt;
        } else if (a == "--help" || a == "-h") {
            if (!flag(o.help)) return std::nullopt;
        } else if (a == "--version") {
            if (!flag(o.version)) return std::nullopt;
        } else if (a == "--script") {
            if (!value(o.script)) return std::nullopt;
        } else if (a == "--seed") {
            if (!value(v)) return std::nullopt;
            try {
                size_t used = 0;
                // stoull stops quietly at the first character that is no digit: "12x" reads as 12
                // with used at 2, and comparing that with the length of 3 refuses it. The '-' test
                // is needed because stoull accepts "-1" and wraps it to the largest value. Text
                // without digits and numbers too large throw by themselves and reach the same
                // handler.
                o.seed = std::stoull(v, &used);
                if (used != v.size() || v.empty() || v[0] == '-') throw std::invalid_argument(v);
            } catch (const std::exception&) {
                error = "--seed needs a whole number, not \"" + v + "\"";
                return std::nullopt;
            }
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return std::nullopt;
        } else if (a == "--home") {
            if (!value(o.homeDir)) return std::nullopt;
        } else if (a == "--lang") {
            if (!value(o.lang)) return std::nullopt;
        } else if (a == "--locales") {
            if (!value(v)) return std::nullopt;
            size_t start = 0;
            // With "th-TH,en-US" the comma is at 5, so the first tag is 0 to 4 and the next search
            // starts at 6. After a trailing comma start equals the size, which substr still
            // allows; the empty tag it gives is dropped. A repeated option adds to the list.
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                std::string tag =
                    v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!tag.empty()) o.locales.push_back(tag);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (a == "--server" || a == "--base-url") {
            if (!value(v)) return std::nullopt;
            // What is kept is the address serverBaseAddress returns, not the text typed; an empty
            // return is its refusal.
            o.baseUrl = serverBaseAddress(v);
            if (o.baseUrl.empty()) {
                error = a + " needs an http or https address with a host, not \"" + v + "\"";
                return std::nullopt;
            }
        } else if (a == "--now") {
            if (!value(o.now)) return std::nullopt;
            // A mistyped date must not quietly run the script on another day.
            if (!parseLocalDateTime(o.now)) {
                error = "--now needs a real local time as 'YYYY-MM-DD HH:MM:SS', not \"" + o.now + "\"";
                return std::nullopt;
            }
        } else if (a == "--assets") {
            if (!value(o.assetsDir)) return std::nullopt;
        } else if (a == "--replay") {
            if (!value(o.replayFile)) return std::nullopt;
        } else if (a.rfind("-", 0) == 0) {
            error = "unknown option '" + a + "'";
            return std::nullopt;
        } else {
            error = "unexpected argument '" + a + "'";
            return std::nullopt;
        }
    }
    // Checked after the loop so that --script may come before --headless as well as after it.
    if (!o.headless && !o.script.empty()) {
        error = "--script runs only with --headless";
        return std::nullopt;
    }
    if (!o.headless && !o.now.empty()) {
        error = "--now is for headless runs";
        return std::nullopt;
    }
    return o;
}

std::string usageText() {
    return "Usage: tenfall [OPTION]...\n"
           "Play Tenfall, the sum-to-ten falling-block puzzle.\n"
           "\n"
           "      --server=URL            the game server to play on (http or https); kept as\n"
           "                              the setting for later runs\n"
           "      --replay=FILE           watch a saved game (headless without a script: play\n"
           "                              it to its end and print the score)\n"
           "      --data-dir=DIR          where the game keeps its own files\n"
           "                              (default $XDG_DATA_HOME/tenfall)\n"
           "      --home=DIR              the user's home folder\n"
           "      --lang=CODE             device language (en, ja, zh-CN, ...)\n"
           "      --locales=TAGS          preferred locale tags, comma-separated (th-TH,en-US)\n"
           "      --seed=N                seed the random source\n"
           "      --assets=DIR            the game's assets (default: found beside the program)\n"
           "      --headless --script=FILE  run a script without a window\n"
           "      --now='YYYY-MM-DD HH:MM:SS'  headless: the local time at start\n"
           "  -h, --help                  show this help and exit\n"
           "      --version               show the version and exit\n"
           "\n"
           "Keys: Left and Right move, Down or Space drops, Escape goes back, F1 is the menu,\n"
           "F11 or Alt+Enter toggles full screen.\n";
}

std::string assetsDirNextTo(const std::string& argv0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // On Linux this link names the running binary itself, so a start through PATH or a symlink
    // still leads to the real folder. Only if it cannot be read is argv0 resolved against the
    // current folder.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0, ec);
    fs::path dir = exe.parent_path();
    // The build tree first, then the install prefix the program sits in.
    for (fs::path candidate : {dir / "../assets", dir / TENFALL_DATA_FROM_BIN})
        if (fs::exists(candidate / "layouts", ec)) return fs::weakly_canonical(candidate, ec).string();
    // With no layouts folder in either place the build tree's path is returned all the same, so
    // callers must not take the result as proof that the folder exists.
    return (dir / "../assets").string();
}

} // namespace tf
