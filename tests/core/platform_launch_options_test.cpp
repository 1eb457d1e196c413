/*
 * Checks how parseLaunchOptions turns an argument list into options or a one-line error, and how
 * serverBaseAddress turns a typed address into a base for appending paths. On failure the parser
 * returns an empty result and describes the problem in the string passed in. The last test joins
 * the two: an address given with --server arrives in baseUrl with its final slash added.
 */
#include "platform/launch_options.h"
#include "platform/web_address.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

TEST(PlatformLaunchOptions, ValuesComeSeparateOrAfterAnEqualsSign) {
    std::string error;
    // The program's name takes the first place, as in argv, and is not read as an option.
    auto o = parseLaunchOptions({"tenfall", "--headless", "--script=a b.txt", "--seed", "7", "--lang=ko",
                                 "--data-dir", "d", "--home=h=x", "--locales=th-TH,,en-US"},
                                error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->script, "a b.txt");
    EXPECT_EQ(o->seed, 7u);
    EXPECT_EQ(o->lang, "ko");
    EXPECT_EQ(o->dataDir, "d");
    EXPECT_EQ(o->homeDir, "h=x"); // only the first '=' splits
    // The empty item between the two commas is dropped, not kept as an empty tag.
    EXPECT_EQ(o->locales, (std::vector<std::string>{"th-TH", "en-US"}));
}

TEST(PlatformLaunchOptions, UsageErrorsAreOneLineNamingTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--seed"}, "option '--seed' needs a value"},
        {{"--seed=-1"}, "--seed needs a whole number"},
        {{"--seed=12x"}, "--seed needs a whole number"},
        {{"--headless=yes"}, "option '--headless' takes no value"},
        {{"--version=2"}, "option '--version' takes no value"},
        {{"--server", "ftp://example.org/"}, "--server needs an http or https address"},
        {{"--server="}, "--server needs an http or https address"},
        {{"--script", "s.txt"}, "--script runs only with --headless"},
        {{"--now", "2024-01-01 00:00:00"}, "--now is for headless runs"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"tenfall"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string error;
        EXPECT_FALSE(parseLaunchOptions(args, error)) << c.args[0];
        // Only a part of the message is compared, so the wording around it may change as long as
        // the option is still named.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.args[0] << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(PlatformLaunchOptions, AServerIsAWebAddressTheAppCanAppendPathsTo) {
    struct Case {
        const char* text;
        const char* base; // "" when refused
    } cases[] = {
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787/"},
        {"https://games.example.org/tenfall/", "https://games.example.org/tenfall/"},
        {"HTTPS://Example.org", "HTTPS://Example.org/"},
        {"http://[::1]:8787/", "http://[::1]:8787/"},
        {"example.org", ""},
        {"ftp://example.org/", ""},
        {"http://", ""},
        {"http:///path", ""},
        {"http://example.org/?x=1", ""},
        {"http://example.org/#top", ""},
        {"http://exa mple.org/", ""},
        {"--help", ""},
    };
    // The scheme matches in either letter case but is kept as typed. A missing final slash is
    // added; a query, a fragment, a blank or an empty host gives the empty string.
    for (const Case& c : cases)
        EXPECT_EQ(serverBaseAddress(c.text), c.base) << c.text;

    std::string error;
    auto windowed = parseLaunchOptions({"tenfall", "--server=http://10.0.0.5:8787"}, error);
    ASSERT_TRUE(windowed) << error;
    // Unlike --script and --now, --server is accepted without --headless.
    EXPECT_FALSE(windowed->headless);
    EXPECT_EQ(windowed->baseUrl, "http://10.0.0.5:8787/");
}

} // namespace
} // namespace tf
