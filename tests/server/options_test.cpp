// The server's settings: the command line over the environment over the config file.
#include "config/options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "server_fixture.hpp"

namespace tfs {
namespace {

// Tests how parseInvocation merges its sources into one Invocation. The tests hand over arguments
// and NAME=value environment strings as plain lists, and config files are written into a temporary
// directory that each test gets fresh and loses at its end. Accepted input goes through parse and
// is checked field by field, while refused input goes through usageError, which turns the
// exception into its message. The last test runs the shipped config file through the same parser,
// so that file and the option table cannot drift apart.
class OptionsTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test::makeTempDir("tenfall-options-test"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the caller gets the path. A test that needs two files at once must give them
    // different names, as a second write to the same name replaces the first.
    std::string writeConfig(const std::string& text, const std::string& name = "server.conf") {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    std::string dir_;
};

Invocation parse(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return parseInvocation(args, env);
}

// Input that parses gives "(accepted)", which contains none of the expected message parts, so a
// mistake that slips through fails its case with a readable text. Exceptions other than UsageError
// are not caught here and fail the test.
std::string usageError(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    try {
        parse(args, env);
    } catch (const UsageError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST_F(OptionsTest, CommandLineWinsOverEnvironmentOverFile) {
    std::string conf = writeConfig("# a comment\n"
                                   "db = /from/file.db\n"
                                   "threads = 3\n"
                                   "idle-seconds = 7\n"
                                   "trusted-proxy = 10.0.0.1\n"
                                   "trusted-proxy = 10.0.0.2\n"
                                   "verify-scores = true\n");
    Invocation fileOnly = parse({"--config", conf});
    EXPECT_EQ(fileOnly.serve.db, "/from/file.db");
    EXPECT_EQ(fileOnly.serve.http.threads, 3);
    EXPECT_EQ(fileOnly.serve.http.idleSeconds, 7);
    EXPECT_EQ(
        fileOnly.serve.http.trustedProxies,
        (std::vector<AddressRange>{*AddressRange::parse("10.0.0.1"), *AddressRange::parse("10.0.0.2")}));
    EXPECT_TRUE(fileOnly.serve.verifyScores);

    // Each setting has a different top source: threads is 5 over 4 over 3, db comes from the
    // environment, and idle-seconds is left to the file. PATH lacks the TENFALL_ prefix and must
    // not raise a warning.
    Invocation layered = parse(
        {"--threads=5", "--trusted-proxy", "10.0.0.9", "--config=" + conf},
        {"TENFALL_DB=/from/env.db", "TENFALL_THREADS=4", "TENFALL_VERIFY_SCORES=false", "PATH=/usr/bin"});
    EXPECT_EQ(layered.serve.db, "/from/env.db");
    EXPECT_EQ(layered.serve.http.threads, 5);
    EXPECT_EQ(layered.serve.http.idleSeconds, 7);
    // A repeated option takes its whole list from the first source that names it.
    EXPECT_EQ(layered.serve.http.trustedProxies,
              (std::vector<AddressRange>{*AddressRange::parse("10.0.0.9")}));
    // The file says true and the environment false: a switch turned off higher up counts as set,
    // not as absent.
    EXPECT_FALSE(layered.serve.verifyScores);
    EXPECT_TRUE(layered.warnings.empty());

    // The environment may name the file too.
    EXPECT_EQ(parse({}, {"TENFALL_CONFIG=" + conf}).serve.db, "/from/file.db");
}

TEST_F(OptionsTest, BothSpellingsAndSwitches) {
    // The same settings twice, with the value as the next argument and after an equals sign. The
    // brackets keep the colons of the IPv6 address apart from the one before the port, and the
    // parsed host comes without them.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--listen", "[::1]:9000", "--test-hooks", "--max-per-address", "12"},
          std::vector<std::string>{"--listen=[::1]:9000", "--test-hooks=yes", "--max-per-address=12"}}) {
        Invocation inv = parse(args);
        EXPECT_EQ(inv.serve.http.host, "::1");
        EXPECT_EQ(inv.serve.http.port, 9000);
        EXPECT_TRUE(inv.serve.testHooks);
        EXPECT_EQ(inv.serve.http.maxPerAddress, 12);
    }
    Invocation defaults = parse({});
    EXPECT_EQ(defaults.serve.http.host, "127.0.0.1");
    EXPECT_EQ(defaults.serve.http.port, 8787);
    EXPECT_FALSE(defaults.serve.testHooks);
    EXPECT_EQ(parse({"--version"}).command, Invocation::Command::Version);
    EXPECT_EQ(parse({"--db", "x", "--help"}).command, Invocation::Command::Help);
}

TEST_F(OptionsTest, MistakesNameTheirSource) {
    std::string conf = writeConfig("threads = lots\n");
    std::string unknown = writeConfig("colour = blue\n", "unknown.conf");
    // 1,048,577 bytes, one more than 1 MiB. Being a single comment line, the text holds no other
    // mistake, so the size alone must cause the refusal.
    std::string huge = writeConfig(std::string((1 << 20) + 1, '#'), "huge.conf");
    // The % in the comment line must pass. The one in the section header must not, because Boost
    // puts a section's name in front of the option names that follow it.
    std::string placeholder =
        writeConfig("# a % here is fine\n[x%original_token%]\nthreads = 1\n", "placeholder.conf");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string expected; // a part of the message
    };
    // The message has to name the place where the user made the mistake: the option as typed, the
    // environment variable, or the path of the config file. The number cases also pin the allowed
    // range in the text.
    const Case cases[] = {
        {{"--bogus"}, {}, "unrecognised option '--bogus'"},
        {{"--db"}, {}, "--db"},
        {{"--threads", "9999"}, {}, "--threads wants a number from 0 to 1024"},
        {{}, {"TENFALL_IDLE_SECONDS=0"}, "TENFALL_IDLE_SECONDS wants a number from 1 to 3600"},
        {{"--config", conf}, {}, conf + ": threads wants a number"},
        {{"--listen", "nowhere"}, {}, "--listen wants HOST:PORT, not nowhere"},
        {{"--listen", "host:99999"}, {}, "--listen wants HOST:PORT"},
        {{"--trusted-proxy", "proxy.example"}, {}, "--trusted-proxy wants"},
        {{"--verify-scores=maybe"}, {}, "--verify-scores wants true or false"},
        {{"--fake-now", "yesterday"}, {}, "--fake-now wants"},
        {{"stray"}, {}, "unexpected argument stray"},
        {{"--config", dir_ + "/missing.conf"}, {}, "cannot be read"},
        {{"--config", dir_}, {}, "--config " + dir_ + ": cannot be read"},
        {{"--config", unknown}, {}, unknown + ": unrecognised option 'colour'"},
        {{"--config", huge}, {}, huge + ": larger than 1 MiB"},
        {{"news", "publish"}, {}, "news wants add, list or remove"},
        {{"news", "list", "--at", "2024-01-01 00:00:00"}, {}, "--at is for news add only"},
        // The file sets the server's own settings only: --test-hooks is no news option.
        {{"news", "list", "--test-hooks"}, {}, "unrecognised option"},
        // Names that Boost would take for placeholders of its own messages, where it never ended.
        {{"--%canonical_option%"}, {}, "no option's name holds %"},
        {{"--config", placeholder}, {}, placeholder + ": no option's name holds %"},
    };
    for (const Case& c : cases) {
        std::string message = usageError(c.args, c.env);
        EXPECT_NE(message.find(c.expected), std::string::npos)
            << "args " << ::testing::PrintToString(c.args) << ": " << message;
    }
}

// An unknown name with the server's prefix is a warning and leaves the default in force, whereas
// an unknown option on the command line or in the file is an error. HOME has no such prefix, so
// exactly one warning is expected.
TEST_F(OptionsTest, EnvironmentNamingNoOptionIsReported) {
    Invocation inv = parse({}, {"TENFALL_LISTEN_ON=1.2.3.4:5", "HOME=/root"});
    ASSERT_EQ(inv.warnings.size(), 1u);
    EXPECT_NE(inv.warnings[0].find("TENFALL_LISTEN_ON"), std::string::npos);
    EXPECT_EQ(inv.serve.listen, "127.0.0.1:8787");
}

TEST_F(OptionsTest, NewsTakesOnlyTheDatabaseFromElsewhere) {
    std::string conf = writeConfig("db = /srv/tenfall.db\n");
    // The database path arrives in two steps, from the environment to the file and from the file
    // to db. TENFALL_DATE must not replace the date given on the command line.
    Invocation inv = parse({"news", "add", "--date", "Dec 20", "Hello <b>all</b>"},
                           {"TENFALL_CONFIG=" + conf, "TENFALL_DATE=ignored"});
    EXPECT_EQ(inv.command, Invocation::Command::News);
    EXPECT_EQ(inv.news.db, "/srv/tenfall.db");
    EXPECT_EQ(inv.news.date, "Dec 20");
    EXPECT_EQ(inv.news.arguments, (std::vector<std::string>{"Hello <b>all</b>"}));
    // After --, a comment may look like an option.
    EXPECT_EQ(parse({"news", "add", "--", "--not-an-option"}).news.arguments,
              (std::vector<std::string>{"--not-an-option"}));
}

// The shipped file shows every option, and with every line taken in it is still a valid file.
TEST_F(OptionsTest, ShippedConfigDocumentsEveryOption) {
    std::ifstream in(TENFALL_SERVER_CONF);
    ASSERT_TRUE(in) << TENFALL_SERVER_CONF;
    std::string uncommented, line;
    std::vector<std::string> shown;
    while (std::getline(in, line)) {
        auto eq = line.find(" = ");
        // Takes only lines of the form "# name = value" with a one-word name: the first space from
        // position 2 on must be the one before the equals sign. In "# threads = 4" both are at 9,
        // and the name is the 7 characters from 2. A sentence that happens to contain " = " has an
        // earlier space and stays a comment.
        if (line.rfind("# ", 0) == 0 && eq != std::string::npos && line.find(' ', 2) == eq) {
            shown.push_back(line.substr(2, eq - 2));
            line = line.substr(2);
        }
        uncommented += line + "\n";
    }
    for (const std::string& name : configOptionNames())
        EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << name << " is not in the file";
    // The loop above finds missing options. Equal counts also rule out an option shown twice or
    // one the parser does not list.
    EXPECT_EQ(shown.size(), configOptionNames().size());
    Invocation inv = parse({"--config", writeConfig(uncommented)});
    EXPECT_EQ(inv.serve.http.port, 8787);
}

} // namespace
} // namespace tfs
