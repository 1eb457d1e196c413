// Command-line options shared by both backends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tf {

struct LaunchOptions {
    bool headless = false;
    std::string script;               // headless: the script to run
    std::optional<uint64_t> seed;     // random source
    std::string dataDir, homeDir;     // empty: the user's own
    std::string lang;                 // device language code; empty: from the desktop
    std::vector<std::string> locales; // preferred locale tags; empty: from the desktop
    std::string baseUrl;              // the game server to talk to, kept as the player's choice
    std::string now;                  // headless only: "YYYY-MM-DD HH:MM:SS" local start time
    std::string assetsDir;            // empty: next to the executable
    std::string replayFile;           // a saved replay to watch instead of the title
    std::string replayText;           // its text, read and checked by main before the app starts
    bool help = false;
    bool version = false;
};

// Parses argv, GNU style (--opt value or --opt=value); on a bad option returns nothing and sets
// error to one line.
std::optional<LaunchOptions> parseLaunchOptions(const std::vector<std::string>& args, std::string& error);

std::string usageText();

// The assets folder that belongs to the running executable: build/bin/../assets in the build
// tree, else share/tenfall of the prefix it is installed in.
std::string assetsDirNextTo(const std::string& argv0);

} // namespace tf
