#include "platform/launch_options.h"

#include "platform/local_time.h"

#include <filesystem>
#include <unistd.h>

namespace tf {

std::optional<LaunchOptions> parseLaunchOptions(const std::vector<std::string>& args, std::string& error) {
    LaunchOptions o;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--script") {
            if (!value(o.script)) return std::nullopt;
        } else if (a == "--seed") {
            if (!value(v)) return std::nullopt;
            try {
                size_t used = 0;
                o.seed = std::stoull(v, &used);
                if (used != v.size()) throw std::invalid_argument(v);
            } catch (const std::exception&) {
                error = "--seed needs a whole number";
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
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                std::string tag =
                    v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!tag.empty()) o.locales.push_back(tag);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (a == "--base-url") {
            if (!value(o.baseUrl)) return std::nullopt;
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
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    if (!o.headless && !o.script.empty()) {
        error = "--script runs only with --headless";
        return std::nullopt;
    }
    if (!o.headless && (!o.baseUrl.empty() || !o.now.empty())) {
        error = "--base-url and --now are for headless runs";
        return std::nullopt;
    }
    return o;
}

std::string usageText() {
    return "usage: tenfall [options]\n"
           "  --headless --script FILE   run a script without a window\n"
           "  --seed N                   seed the random source\n"
           "  --replay FILE              watch a saved game (headless without a script: play it\n"
           "                             to its end and print the score)\n"
           "  --data-dir DIR             where the app keeps its own files\n"
           "  --home DIR                 the user's home folder\n"
           "  --lang CODE                device language (en, ja, zh-CN, xu, ...)\n"
           "  --locales TAGS             preferred locale tags, comma-separated (th-TH,en-US)\n"
           "  --base-url URL             headless: the game server's base address\n"
           "  --now 'YYYY-MM-DD HH:MM:SS' headless: the local time at start\n";
}

std::string assetsDirNextTo(const std::string& argv0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0, ec);
    fs::path dir = exe.parent_path();
    for (fs::path candidate : {dir / "../assets", dir / "assets", dir / "../share/tenfall/assets"})
        if (fs::exists(candidate / "layouts", ec)) return fs::weakly_canonical(candidate, ec).string();
    return (dir / "../assets").string();
}

} // namespace tf
