// tenfall: the game window, or a scripted run without a display.
#include "gamecore/replay.h"
#include "platform/files.h"
#include "platform/launch_options.h"
#include "shell/headless_app.h"
#include "shell/script_runner.h"
#include "shell/window_app.h"
#include "tenfall_version.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

// The folders a headless run makes for itself; they go when the run ends, however it ends.
struct TempDirs {
    std::vector<std::string> made;
    ~TempDirs() {
        std::error_code ec;
        for (const std::string& d : made)
            std::filesystem::remove_all(d, ec);
    }
    // A fresh folder under the system's temporary folder ($TMPDIR or /tmp); "" when none can be made.
    std::string make() {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / "tenfall-run-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return "";
        made.push_back(pattern);
        return pattern;
    }
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::string error;
    auto options = tf::parseLaunchOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "tenfall: %s\nTry 'tenfall --help' for more information.\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(tf::usageText().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("tenfall %s\n", TENFALL_VERSION);
        return 0;
    }
    if (options->assetsDir.empty()) options->assetsDir = tf::assetsDirNextTo(args[0]);
    if (!options->replayFile.empty()) {
        std::optional<std::string> text = tf::readFile(options->replayFile, tf::maxReplayBytes);
        std::string why = "cannot be read, or is larger than a replay can be";
        if (!text || !tf::decodeReplay(*text, &why)) {
            std::fprintf(stderr, "tenfall: %s: %s\n", options->replayFile.c_str(), why.c_str());
            return 2;
        }
        options->replayText = *text;
    }

    if (!options->headless) return tf::runWindow(*options);

    std::ifstream script(options->script);
    const bool watchOnly = options->script.empty() && !options->replayText.empty();
    if (!watchOnly && (options->script.empty() || !script)) {
        std::fprintf(stderr, "tenfall: --headless needs --script FILE that can be read\n");
        return 2;
    }
    // A headless run never touches the player's own files: without folders it gets fresh ones.
    TempDirs temp;
    for (std::string* dir : {&options->dataDir, &options->homeDir}) {
        if (!dir->empty()) continue;
        *dir = temp.make();
        if (dir->empty()) {
            std::fprintf(stderr, "tenfall: cannot make a temporary folder\n");
            return 2;
        }
    }
    int status = 1;
    try {
        tf::HeadlessApp app(*options);
        app.root().pendingReplay = options->replayText;
        for (const std::string& p : app.start())
            std::fprintf(stderr, "tenfall: %s\n", p.c_str());
        status = watchOnly ? tf::runReplayToEnd(app, std::cout)
                           : tf::runScript(app, script, std::cout, options->script);
    } catch (const std::exception& e) {
        // Caught here so that the folders still go.
        std::fprintf(stderr, "tenfall: the run stopped: %s\n", e.what());
    }
    return status;
}
