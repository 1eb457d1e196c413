// What every small program does with its command line before its own parser sees it.
#include "tenfall_version.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

std::vector<std::string> split(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    SplitOptions s(int(argv.size()), argv.data());
    std::vector<std::string> out;
    for (int i = 0; i < s.argc(); ++i)
        out.emplace_back(s.argv()[i]);
    EXPECT_EQ(s.argv()[s.argc()], nullptr);
    return out;
}

TEST(ProgramOptions, AnOptionsValueAfterAnEqualsSignIsSplitOff) {
    using W = std::vector<std::string>;
    EXPECT_EQ(split({"bench", "--frames=30", "--digest", "--only", "list"}),
              (W{"bench", "--frames", "30", "--digest", "--only", "list"}));
    EXPECT_EQ(split({"bench", "--store=postgresql://u@h/db?x=1"}),
              (W{"bench", "--store", "postgresql://u@h/db?x=1"}));
    EXPECT_EQ(split({"bench", "--keep="}), (W{"bench", "--keep", ""}));
    // Only options: a plain word keeps its '=', and everything after "--" is passed on as it is.
    EXPECT_EQ(split({"bench", "a=b", "-x=1", "--", "--threads=8"}),
              (W{"bench", "a=b", "-x=1", "--", "--threads=8"}));
    EXPECT_EQ(split({"--odd=name"}), (W{"--odd=name"})); // the program's own name is never an option
}

} // namespace
} // namespace tf
