// What an operator meets: usage errors, the version, and settings from the environment.
#include "server_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tfs::test {
namespace {

TEST(ServerCommandTest, UsageErrorIsOneLineAndAPointerToHelp) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--no-such-option"}, std::vector<std::string>{"--threads=many"},
          std::vector<std::string>{"--listen"}}) {
        RunResult r = runServerCommand(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        std::istringstream lines(r.err);
        std::string first, second, rest;
        std::getline(lines, first);
        std::getline(lines, second);
        std::getline(lines, rest, '\0');
        EXPECT_EQ(first.rfind("tenfall-server: ", 0), 0u) << r.err;
        EXPECT_EQ(second, "Try 'tenfall-server --help' for more information.");
        EXPECT_EQ(rest, "");
    }
    RunResult version = runServerCommand({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("tenfall-server ") + TENFALL_VERSION + "\n");
}

TEST(ServerCommandTest, TheEnvironmentChoosesTheDatabaseUnlessTheCommandLineDoes) {
    std::string dir = makeTempDir("tenfall-env-test");
    RunResult added =
        runServerCommand({"news", "add", "from the environment"}, {"TENFALL_DB=" + dir + "/server.db"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    RunResult listed = runServerCommand({"news", "list", "--db", dir + "/server.db"});
    EXPECT_NE(listed.out.find("from the environment"), std::string::npos) << listed.err;
    RunResult fromCli =
        runServerCommand({"news", "list", "--db", dir + "/other.db"}, {"TENFALL_DB=" + dir + "/server.db"});
    EXPECT_EQ(fromCli.out, "") << fromCli.err;
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tfs::test
