// Registration, names, and what the server keeps and logs about accounts.
#include "server_fixture.hpp"
#include "service/service.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>

namespace tfs::test {

namespace {

using AccountTest = ServerTest;

// Tests accounts through the server's own requests: registering gives an ID and a secret, and the
// secret is what later calls use to read or change the name. The tests look at the answers first
// and, where storage matters, at the stored data and the log once the server has stopped. A
// refusal comes with status 200, so the result field and the error text tell it from a success.
// The cache test at the end works on AccountCache directly, without the server fixture.
// isLowerToken checks the shape of IDs and secrets: an exact length, digits, and lower-case ASCII
// letters unless digitsOnly is set.
bool isLowerToken(const std::string& s, std::size_t n, bool digitsOnly) {
    if (s.size() != n) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (!digitsOnly && c >= 'a' && c <= 'z'))) return false;
    return true;
}

TEST_F(AccountTest, RegistGivesRandomNineDigitIdAndSecretKey) {
    std::set<std::string> ids, secrets;
    std::vector<long long> numbers;
    for (int i = 0; i < 12; ++i) {
        Player p = regist("player" + std::to_string(i));
        EXPECT_TRUE(isLowerToken(p.id, 9, true)) << p.id;
        // A leading zero would be lost wherever the ID is read as a number: 012345678 would come
        // back with eight digits.
        EXPECT_NE(p.id[0], '0');
        EXPECT_TRUE(isLowerToken(p.secret, 32, false)) << p.secret;
        ids.insert(p.id);
        secrets.insert(p.secret);
        numbers.push_back(std::stoll(p.id));
    }
    // A set drops repeats, so twelve entries mean that no two accounts share a value.
    EXPECT_EQ(ids.size(), 12u);
    EXPECT_EQ(secrets.size(), 12u);
    // Counts the IDs that are exactly one above the ID before them. Twelve IDs make eleven pairs;
    // a plain counter would score 11, while up to two are put down to chance.
    int neighbours = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i)
        neighbours += numbers[i] - numbers[i - 1] == 1;
    EXPECT_LT(neighbours, 3) << "IDs look sequential";
}

TEST_F(AccountTest, NamesRoundTripExactlyThroughTheXml) {
    // Each name strains a different layer: XML markup, SQL quoting, multi-byte text, outer spaces
    // that must not be trimmed. The name of 16 wide characters takes 48 bytes and is still
    // accepted, so the limit counts characters and not bytes.
    const std::vector<std::string> names = {
        "a",
        "Tom & Jerry",
        "<b>bold</b>",
        "\"quoted\" 'x'",
        "'; DROP TABLE u",
        "1 OR 1=1 --",
        "あいうえおかきくけこさしすせそた", // 16 characters of three bytes each
        "Ünïcødé 😀",
        "  spaced  ",
        "]]><x>",
        "שלום עולם", // right-to-left letters need no control to read right
        "a\u00a0b",  // white space between other characters is fine
    };
    for (const auto& name : names) {
        Player p = regist(name);
        Answer a = call("/getname/", {{"secret_id", p.secret}});
        // Checked before the name, since an unescaped & or < would spoil the whole answer and not
        // just this value.
        ASSERT_TRUE(a.wellFormed) << a.body;
        EXPECT_EQ(a.result(), "true");
        EXPECT_EQ(a.value("name"), name);
    }
}

TEST_F(AccountTest, RegistRefusesBadNames) {
    struct Case {
        const char* what;
        Fields fields;
    };
    // The groups are length, control characters, broken UTF-8, white space alone, and invisible
    // characters that can make two names look alike, as a, zero-width joiner, b looks like ab. The
    // NUL case gives its length of 3 explicitly; built from the bare literal, the string would end
    // at the NUL and be the valid name "a".
    const std::vector<Case> cases = {
        {"missing name", {}},
        {"empty", {{"name", ""}}},
        {"17 characters", {{"name", "abcdefghijklmnopq"}}},
        {"17 wide characters", {{"name", "あいうえおかきくけこさしすせそたち"}}},
        {"line feed", {{"name", "a\nb"}}},
        {"NUL", {{"name", std::string("a\0b", 3)}}},
        {"DEL", {{"name", "a\x7f"}}},
        {"C1 control", {{"name", "a\xc2\x85"}}},
        {"invalid UTF-8", {{"name", "a\xff"}}},
        {"overlong slash", {{"name", "\xc0\xaf"}}},
        {"surrogate", {{"name", "\xed\xa0\x80"}}},
        {"truncated sequence", {{"name", "\xe3\x81"}}},
        {"U+FFFF", {{"name", "a\xef\xbf\xbf"}}},
        {"spaces only", {{"name", "   "}}},
        {"wide and no-break spaces only", {{"name", "\u3000\u00a0\u2003"}}},
        {"right-to-left override", {{"name", "abc\u202Egnp.exe"}}},
        {"left-to-right mark", {{"name", "a\u200E"}}},
        {"right-to-left mark", {{"name", "\u200Fa"}}},
        {"embedding", {{"name", "\u202Aa"}}},
        {"pop directional formatting", {{"name", "a\u202C"}}},
        {"isolate", {{"name", "\u2066a\u2069"}}},
        {"first strong isolate", {{"name", "\u2068a"}}},
        {"Arabic letter mark", {{"name", "a\u061C"}}},
        {"zero-width space", {{"name", "ad\u200Bmin"}}},
        {"zero-width joiner", {{"name", "a\u200Db"}}},
        {"word joiner", {{"name", "a\u2060b"}}},
        {"byte order mark", {{"name", "\uFEFFadmin"}}},
    };
    for (const auto& c : cases) {
        Answer a = call("/regist/", c.fields);
        EXPECT_EQ(a.status, 200) << c.what;
        EXPECT_EQ(a.result(), "false") << c.what;
        EXPECT_FALSE(a.errorMsg().empty()) << c.what;
        EXPECT_TRUE(a.data().empty()) << c.what;
    }
}

// A fixture of its own, because the limit is a start argument of the server and cannot be changed
// from within a test.
class RegistRateTest : public ServerTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--registrations-per-minute", "3"};
        return o;
    }
};

// The three names accepted at second 0 use up the limit, so the next good name is refused. At
// second 30 they still lie within the last minute; at second 60 they no longer count and a name is
// accepted again.
TEST_F(RegistRateTest, RegistrationsFromOneAddressAreRateLimited) {
    auto attempt = [&] { return call("/regist/", {{"name", "many"}}); };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(attempt().result(), "true") << i;
    EXPECT_EQ(call("/regist/", {{"name", " "}}).result(), "false"); // refused names are not counted
    Answer refused = attempt();
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.result(), "false");
    EXPECT_FALSE(refused.errorMsg().empty());
    EXPECT_TRUE(refused.data().empty());
    advance(30);
    EXPECT_EQ(attempt().result(), "false");
    advance(30); // a minute after the first three
    EXPECT_EQ(attempt().result(), "true");
}

TEST_F(AccountTest, GetNameAndChangeName) {
    Player p = regist("first");
    EXPECT_EQ(call("/changename/", {{"secret_id", p.secret}, {"name", "second <&>"}}).result(), "true");
    EXPECT_EQ(call("/getname/", {{"secret_id", p.secret}}).value("name"), "second <&>");

    // A refused rename keeps the old name.
    for (const std::string& bad : {std::string(""), std::string(17, 'x'), std::string("tab\there"),
                                   std::string("\u2002 "), std::string("x\u202Ey")}) {
        Answer a = call("/changename/", {{"secret_id", p.secret}, {"name", bad}});
        EXPECT_EQ(a.result(), "false") << bad;
        EXPECT_FALSE(a.errorMsg().empty());
    }
    // A request without the name field is refused as well, not taken as a wish for an empty name.
    EXPECT_EQ(call("/changename/", {{"secret_id", p.secret}}).result(), "false");
    EXPECT_EQ(call("/getname/", {{"secret_id", p.secret}}).value("name"), "second <&>");

    // This secret has the right length and letters but belongs to no account here, so the lookup
    // has to refuse it, not a check of its form.
    Answer unknown = call("/changename/", {{"secret_id", std::string(32, 'a')}, {"name", "x"}});
    EXPECT_EQ(unknown.result(), "false");
    EXPECT_FALSE(unknown.errorMsg().empty());
}

TEST_F(AccountTest, SecretsAndPassesAreNotStoredOrLoggedInTheClear) {
    Player p = regist("keeper");
    Answer pass1 = call("/onetimepass/", {{"id", p.secret}});
    Answer pass2 = call("/onetimepass2/", {{"id", p.secret}});
    ASSERT_EQ(pass1.result(), "true");
    ASSERT_EQ(pass2.result(), "true");
    // Stopped first, so that the database and the log are read after the last write.
    ASSERT_EQ(stopServer(SIGTERM), 0);

    std::string stored = storedText();
    // Finding the name proves that the stored data was really read. Without it, the missing secret
    // below would also pass on empty text.
    ASSERT_NE(stored.find("keeper"), std::string::npos) << "database not read";
    EXPECT_EQ(stored.find(p.secret), std::string::npos);
    EXPECT_EQ(stored.find(pass2.value("pass")), std::string::npos);

    std::string log = logText();
    // The same safeguard for the log: the request lines must be there before the absence of
    // secrets says anything.
    EXPECT_NE(log.find("POST /regist/ 200 true"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /onetimepass2/ 200 true"), std::string::npos) << log;
    EXPECT_EQ(log.find(p.secret), std::string::npos);
    EXPECT_EQ(log.find(pass1.value("pass")), std::string::npos);
    EXPECT_EQ(log.find(pass2.value("pass")), std::string::npos);
    EXPECT_EQ(log.find("keeper"), std::string::npos) << "bodies must stay out of the log";
    // Every request line carries the time it took.
    std::regex line(R"(POST /regist/ 200 true [0-9]+\.[0-9]{3}ms)");
    EXPECT_TRUE(std::regex_search(log, line)) << log;
}

// Stops the server once with each signal and expects exit status 0 both times. A name written
// before a stop must be readable in the next run.
TEST_F(AccountTest, StopsCleanlyOnSignalsAndKeepsCommittedWrites) {
    Player a = regist("before stop");
    EXPECT_EQ(call("/changename/", {{"secret_id", a.secret}, {"name", "renamed"}}).result(), "true");
    EXPECT_EQ(stopServer(SIGTERM), 0);
    EXPECT_NE(logText().find("stopped"), std::string::npos);

    restart();
    // The secret from the first run still works, so the account itself was kept along with its new
    // name.
    EXPECT_EQ(call("/getname/", {{"secret_id", a.secret}}).value("name"), "renamed");
    Player b = regist("second run");
    EXPECT_EQ(stopServer(SIGINT), 0);

    restart();
    EXPECT_EQ(call("/getname/", {{"secret_id", b.secret}}).value("name"), "second run");
}

// More players than the lists' account cache holds make room one entry at a time: most stay kept,
// where emptying a full shard would keep a quarter. A change forgets them all, and an account read
// before a change is not kept after it.
TEST(AccountCacheTest, AFullCacheKeepsMostEntriesAndAChangeForgetsThemAll) {
    constexpr std::size_t capacity = AccountCache::shards * AccountCache::perShard;
    std::mt19937_64 rng(7);
    // A quarter more digests than there is room for: with a capacity of 1000 that is 1250, so at
    // least 250 entries have to give way.
    std::vector<Digest> digests(capacity + capacity / 4);
    for (Digest& d : digests)
        for (std::size_t i = 0; i < d.size(); i += 8) {
            // Fills the digest eight bytes at a time, which needs a digest size divisible by
            // eight, or the last copy would run past the end. The fixed seed gives the same
            // digests on each run.
            std::uint64_t r = rng();
            std::memcpy(d.data() + i, &r, 8);
        }
    // Entry i is stored with ID i, so a hit below can be checked to belong to its own digest.
    AccountCache cache;
    for (std::size_t i = 0; i < digests.size(); ++i)
        cache.store(digests[i], Account{static_cast<UserId>(i), "p"}, cache.epoch());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < digests.size(); ++i)
        if (auto a = cache.find(digests[i])) {
            EXPECT_EQ(a->id, static_cast<UserId>(i));
            ++kept;
        }
    // Not expected to be completely full, since digests need not spread evenly over the shards.
    // For a capacity of 1000, more than 900 must remain.
    EXPECT_GT(kept, capacity * 9 / 10);
    EXPECT_LE(kept, capacity);

    // Taken before the change, as by a reader whose database read overlaps it. Storing with this
    // older epoch must have no effect, because the account it read may be out of date.
    std::uint64_t before = cache.epoch();
    cache.forgetAll();
    // This digest was stored last, so no later entry pushed it out and its absence is the work of
    // forgetAll.
    EXPECT_FALSE(cache.find(digests.back()));
    cache.store(digests[0], Account{1, "read before"}, before);
    EXPECT_FALSE(cache.find(digests[0]));
    // The same digest is accepted with the current epoch, which shows that the refusal above was
    // due to the old one.
    cache.store(digests[0], Account{1, "read after"}, cache.epoch());
    EXPECT_EQ(cache.find(digests[0])->name, "read after");
}

} // namespace

} // namespace tfs::test
