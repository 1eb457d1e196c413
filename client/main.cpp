// tenfall: the game window, or a scripted run without a display.
#include "platform/launch_options.h"
#include "shell/headless_app.h"
#include "shell/script_runner.h"
#include "shell/window_app.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::string error;
    auto options = tf::parseLaunchOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "tenfall: %s\n%s", error.c_str(), tf::usageText().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(tf::usageText().c_str(), stdout);
        return 0;
    }
    if (options->assetsDir.empty()) options->assetsDir = tf::assetsDirNextTo(args[0]);

    if (!options->headless) return tf::runWindow(*options);

    std::ifstream script(options->script);
    if (options->script.empty() || !script) {
        std::fprintf(stderr, "tenfall: --headless needs --script FILE that can be read\n");
        return 2;
    }
    // A headless run never touches the player's own files: without folders it gets fresh ones.
    for (std::string* dir : {&options->dataDir, &options->homeDir}) {
        if (!dir->empty()) continue;
        char pattern[] = "/tmp/tenfall-run-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::fprintf(stderr, "tenfall: cannot make a temporary folder\n");
            return 2;
        }
        *dir = pattern;
    }
    tf::HeadlessApp app(*options);
    for (const std::string& p : app.start())
        std::fprintf(stderr, "tenfall: %s\n", p.c_str());
    return tf::runScript(app, script, std::cout, options->script);
}
