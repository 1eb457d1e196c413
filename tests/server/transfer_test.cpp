// Moving an account with a one-time pass: both schemes, expiry, single use, try limits.
#include "server_fixture.hpp"

#include <httplib.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace tfs::test {

namespace {

using TransferTest = ServerTest;

struct Scheme {
    const char* name;
    const char* issue;  // onetimepass/ or onetimepass2/
    const char* redeem; // secret/ or secret2/
    std::size_t length;
    bool digitsOnly;
};

const Scheme kIdAndPass{"id and pass", "/onetimepass/", "/secret/", 8, true};
const Scheme kPassOnly{"pass only", "/onetimepass2/", "/secret2/", 12, false};

// Failure messages and test listings show the scheme, not its bytes.
void PrintTo(const Scheme& scheme, std::ostream* os) {
    *os << scheme.name;
}

class TransferSchemeTest : public ServerTest, public ::testing::WithParamInterface<Scheme> {
  protected:
    std::string issue(const Player& p) {
        Answer a = call(GetParam().issue, {{"id", p.secret}});
        EXPECT_EQ(a.result(), "true") << a.body;
        return a.value("pass");
    }
    Answer redeem(const Player& p, const std::string& pass) {
        if (GetParam().redeem == std::string("/secret/"))
            return call("/secret/", {{"id", p.id}, {"pass", pass}});
        return call("/secret2/", {{"pass", pass}});
    }
};

TEST_P(TransferSchemeTest, PassMovesTheAccountAndRetiresTheOldKey) {
    Player p = regist("mover");
    std::string pass = issue(p);
    ASSERT_EQ(pass.size(), GetParam().length);
    for (char c : pass)
        EXPECT_TRUE((c >= '0' && c <= '9') || (!GetParam().digitsOnly && c >= 'a' && c <= 'z')) << pass;

    // Lists keep the accounts they have met for a moment: a take-over must void the old key there
    // at once all the same.
    const Fields lists[] = {
        {{"secret_id", p.secret}},
        {{"secret_id", p.secret}, {"level", "1"}},
        {{"secret_id", p.secret}, {"level", "1"}},
        {{"secret_id", p.secret}, {"level", "1"}},
    };
    const char* listPaths[] = {"/friend/list/", "/ranking/kovarin/list/world/daily/",
                               "/ranking/kovarin/list/friend/weekly/", "/ranking/kovarin/list/self/"};
    for (std::size_t i = 0; i < std::size(listPaths); ++i)
        ASSERT_EQ(call(listPaths[i], lists[i]).result(), "true") << listPaths[i];

    Answer a = redeem(p, pass);
    ASSERT_EQ(a.result(), "true") << a.body;
    for (std::size_t i = 0; i < std::size(listPaths); ++i)
        EXPECT_EQ(call(listPaths[i], lists[i]).result(), "false") << listPaths[i];
    EXPECT_EQ(a.value("name"), "mover");
    EXPECT_EQ(a.value("user_id"), p.id);
    std::string fresh = a.value("secret_id");
    EXPECT_EQ(fresh.size(), 32u);
    EXPECT_NE(fresh, p.secret);

    EXPECT_EQ(call("/getname/", {{"secret_id", p.secret}}).result(), "false");
    EXPECT_EQ(call("/getname/", {{"secret_id", fresh}}).value("name"), "mover");

    // Good once.
    Answer again = redeem(p, pass);
    EXPECT_EQ(again.result(), "false");
    EXPECT_FALSE(again.errorMsg().empty());
}

TEST_P(TransferSchemeTest, PassIsValidForTwentyFourHours) {
    Player p = regist("timer");
    std::string pass = issue(p);
    advance(24 * 3600 - 1);
    Answer inTime = redeem(p, pass);
    ASSERT_EQ(inTime.result(), "true");
    p.secret = inTime.value("secret_id");

    pass = issue(p);
    advance(24 * 3600);
    EXPECT_EQ(redeem(p, pass).result(), "false");
}

TEST_P(TransferSchemeTest, NewPassReplacesTheOldOne) {
    Player p = regist("twice");
    std::string first = issue(p);
    std::string second = issue(p);
    ASSERT_NE(first, second);
    EXPECT_EQ(redeem(p, first).result(), "false");
    EXPECT_EQ(redeem(p, second).result(), "true");
}

TEST_P(TransferSchemeTest, IssuingNeedsAKnownKey) {
    for (const Fields& f :
         {Fields{}, Fields{{"id", ""}}, Fields{{"id", std::string(32, 'z')}}, Fields{{"id", "ABC"}}}) {
        Answer a = call(GetParam().issue, f);
        EXPECT_EQ(a.result(), "false");
        EXPECT_FALSE(a.errorMsg().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, TransferSchemeTest, ::testing::Values(kIdAndPass, kPassOnly),
                         [](const ::testing::TestParamInfo<Scheme>& p) {
                             return std::string(p.param.redeem) == "/secret/" ? "IdAndPass" : "PassOnly";
                         });

TEST_F(TransferTest, TakeOverVoidsEveryOutstandingPass) {
    // Either scheme used first: the pass of the other scheme must not take the account back.
    for (bool withIdFirst : {true, false}) {
        SCOPED_TRACE(withIdFirst ? "id and pass first" : "pass only first");
        Player p = regist("taken");
        std::string withId = call("/onetimepass/", {{"id", p.secret}}).value("pass");
        std::string alone = call("/onetimepass2/", {{"id", p.secret}}).value("pass");
        Answer first = withIdFirst ? call("/secret/", {{"id", p.id}, {"pass", withId}})
                                   : call("/secret2/", {{"pass", alone}});
        ASSERT_EQ(first.result(), "true") << first.body;
        Answer leftover = withIdFirst ? call("/secret2/", {{"pass", alone}})
                                      : call("/secret/", {{"id", p.id}, {"pass", withId}});
        EXPECT_EQ(leftover.result(), "false") << leftover.body;
        EXPECT_EQ(call("/getname/", {{"secret_id", first.value("secret_id")}}).value("name"), "taken");
    }
}

// Passes are stored keyed with the file beside the database: kept across restarts, owner-only, and
// without it the stored digests are worth nothing. Secret IDs do not depend on it.
TEST_F(TransferTest, PassesAreKeyedByAFileBesideTheDatabase) {
    const std::string keyPath = keyPath_;
    struct stat st {};
    ASSERT_EQ(stat(keyPath.c_str(), &st), 0) << "made at first start";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    Player p = regist("keyed");
    std::string withId = call("/onetimepass/", {{"id", p.secret}}).value("pass");
    restart(); // the same key: the pass still works
    Answer a = call("/secret/", {{"id", p.id}, {"pass", withId}});
    ASSERT_EQ(a.result(), "true") << a.body;
    p.secret = a.value("secret_id");

    withId = call("/onetimepass/", {{"id", p.secret}}).value("pass");
    std::string alone = call("/onetimepass2/", {{"id", p.secret}}).value("pass");
    std::ofstream(keyPath, std::ios::binary | std::ios::trunc) << std::string(32, 'k');
    restart();
    EXPECT_EQ(call("/secret/", {{"id", p.id}, {"pass", withId}}).result(), "false");
    EXPECT_EQ(call("/secret2/", {{"pass", alone}}).result(), "false");
    EXPECT_EQ(call("/getname/", {{"secret_id", p.secret}}).value("name"), "keyed");
}

class TransferKeyFileTest : public ServerTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--key-file", dir_ + "/elsewhere.key"};
        return o;
    }
};

TEST_F(TransferKeyFileTest, KeyFileOptionNamesWhereTheKeyLives) {
    struct stat st {};
    EXPECT_EQ(stat((dbPath_ + ".key").c_str(), &st), -1);
    ASSERT_EQ(stat((dir_ + "/elsewhere.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Player p = regist("elsewhere");
    std::string alone = call("/onetimepass2/", {{"id", p.secret}}).value("pass");
    EXPECT_EQ(call("/secret2/", {{"pass", alone}}).result(), "true");

    // A key file of the wrong size is refused at start rather than used.
    const std::string shortKey = dir_ + "/short.key";
    std::ofstream(shortKey, std::ios::binary) << std::string(31, 'k');
    RunResult r = runServerCommand({"--listen", "127.0.0.1:0", "--db", dbPath_, "--key-file", shortKey});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("32 bytes"), std::string::npos) << r.err;
}

TEST_F(TransferTest, WrongTriesSlowTheirAddressDownWithoutVoidingThePass) {
    Player p = regist("guessed");
    Player q = regist("careful");
    std::string pass = call("/onetimepass/", {{"id", p.secret}}).value("pass");
    std::string passQ = call("/onetimepass/", {{"id", q.secret}}).value("pass");
    std::string wrong = pass == "00000000" ? "11111111" : "00000000";
    auto tryP = [&](const std::string& guess) { return call("/secret/", {{"id", p.id}, {"pass", guess}}); };
    const std::string tooMany = "Too many wrong tries. Please try again later.";

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tryP(wrong).errorMsg(), "The ID or the pass is wrong or has expired.") << i;
    // Shut out now, the right pass included; other accounts are untouched.
    EXPECT_EQ(tryP(pass).errorMsg(), tooMany);
    EXPECT_EQ(call("/secret/", {{"id", q.id}, {"pass", passQ}}).result(), "true");

    // Each wrong try after a wait doubles it, up to an hour; the address limit (ten minutes)
    // forgets the failures in between.
    long long wait = 60;
    for (long long expected : {120, 240, 480, 960, 1920, 3600, 3600}) {
        advance(wait);
        EXPECT_EQ(tryP(wrong).errorMsg(), "The ID or the pass is wrong or has expired.") << wait;
        advance(expected - 1);
        EXPECT_EQ(tryP(pass).errorMsg(), tooMany) << expected;
        wait = 1;
    }
    advance(1);
    Answer a = tryP(pass);
    EXPECT_EQ(a.result(), "true") << "still good once the wait is over: " << a.body;
}

TEST_F(TransferTest, IdMustMatchThePass) {
    Player p = regist("owner");
    Player other = regist("other");
    std::string pass = call("/onetimepass/", {{"id", p.secret}}).value("pass");
    EXPECT_EQ(call("/secret/", {{"id", other.id}, {"pass", pass}}).result(), "false");
    EXPECT_EQ(call("/secret/", {{"pass", pass}}).result(), "false");
    EXPECT_EQ(call("/secret/", {{"id", p.id}}).result(), "false");
    EXPECT_EQ(call("/secret/", {{"id", p.id}, {"pass", pass}}).result(), "true");
}

TEST_F(TransferTest, AFullAddressIsRefusedButForAPlayersOwnCorrectPass) {
    Player p = regist("patient");
    Player q = regist("neighbour");
    std::string pass = call("/onetimepass/", {{"id", p.secret}}).value("pass");
    std::string passQ = call("/onetimepass/", {{"id", q.secret}}).value("pass");
    std::string pass2 = call("/onetimepass2/", {{"id", q.secret}}).value("pass");
    std::string wrong = pass != "00000000" && passQ != "00000000"   ? "00000000"
                        : pass != "11111111" && passQ != "11111111" ? "11111111"
                                                                    : "22222222";
    const std::string tooMany = "Too many wrong tries. Please try again later.";

    // Failures of both kinds count together, whatever was wrong with the try.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(call("/secret/", {{"id", "123456789"}, {"pass", "12345678"}}).result(), "false");
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(call("/secret2/", {{"pass", "zzzzzzzzzzzz"}}).result(), "false");
    advance(9 * 60);
    EXPECT_EQ(call("/secret2/", {{"pass", "bad"}}).result(), "false"); // the twentieth

    // Full: a pass alone is refused unchecked, and a wrong try reads the same for an account with a
    // pass as for one without.
    EXPECT_EQ(call("/secret2/", {{"pass", pass2}}).errorMsg(), tooMany);
    EXPECT_EQ(call("/secret/", {{"id", "123456789"}, {"pass", "12345678"}}).errorMsg(), tooMany);
    EXPECT_EQ(call("/secret/", {{"id", q.id}, {"pass", wrong}}).errorMsg(), tooMany);
    // The players here still take their accounts over with their own passes.
    Answer a = call("/secret/", {{"id", p.id}, {"pass", pass}});
    EXPECT_EQ(a.result(), "true") << a.body;
    // The wrong try was checked and counts against its account as any other would: four more shut
    // that account out for a minute.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(call("/secret/", {{"id", q.id}, {"pass", wrong}}).errorMsg(), tooMany);
    EXPECT_EQ(call("/secret/", {{"id", q.id}, {"pass", passQ}}).errorMsg(), tooMany);
    advance(61);
    EXPECT_EQ(call("/secret/", {{"id", q.id}, {"pass", passQ}}).result(), "true");
}

TEST_F(TransferTest, SimultaneousWrongTriesFromOneAddressStopAtTheLimit) {
    // 300 tries at once on a few connections each: only the first twenty may be evaluated.
    constexpr int kTries = 300;
    std::vector<Answer> answers = callAtOnce("/secret2/", {{"pass", "zzzzzzzzzzzz"}}, kTries, 30);
    int evaluated = 0;
    int refused = 0;
    for (const Answer& a : answers) {
        if (a.errorMsg() == "The ID or the pass is wrong or has expired.") ++evaluated;
        if (a.errorMsg() == "Too many wrong tries. Please try again later.") ++refused;
    }
    EXPECT_EQ(evaluated, 20);
    EXPECT_EQ(evaluated + refused, kTries);
}

// The server behind a proxy on the loopback address.
class TransferBehindProxyTest : public ServerTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--trusted-proxy", "127.0.0.1"};
        return o;
    }
};

// A wrong pass-only try sent on behalf of `forwardedFor` (none when empty); answers its message.
std::string wrongTryFrom(int port, const std::string& forwardedFor) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    httplib::Headers headers;
    if (!forwardedFor.empty()) headers.emplace("X-Forwarded-For", forwardedFor);
    auto res = client.Post("/secret2/", headers, "pass=zzzzzzzzzzzz", "application/x-www-form-urlencoded");
    if (!res) return "no answer";
    pugi::xml_document doc;
    doc.load_string(res->body.c_str());
    return doc.document_element().child_value("error_msg");
}

const std::string kWrong = "The ID or the pass is wrong or has expired.";
const std::string kTooMany = "Too many wrong tries. Please try again later.";

TEST_F(TransferBehindProxyTest, EachForwardedClientHasItsOwnLimit) {
    // A client's own claim before the proxy's hop is not believed.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(wrongTryFrom(server_->port(), "192.0.2." + std::to_string(i) + ", 198.51.100.1"), kWrong)
            << i;
    EXPECT_EQ(wrongTryFrom(server_->port(), "198.51.100.1"), kTooMany);
    // A hop that is the trusted proxy itself is passed over.
    EXPECT_EQ(wrongTryFrom(server_->port(), "198.51.100.1, 127.0.0.1"), kTooMany);
    EXPECT_EQ(wrongTryFrom(server_->port(), "198.51.100.2"), kWrong);
    EXPECT_EQ(wrongTryFrom(server_->port(), "2001:db8:1:2::9"), kWrong);
    EXPECT_EQ(wrongTryFrom(server_->port(), ""), kWrong) << "the proxy's own requests";
}

TEST_F(TransferBehindProxyTest, AnIPv6ClientCountsByItsSlash64) {
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(wrongTryFrom(server_->port(), "2001:db8:1:2::" + std::to_string(i + 1)), kWrong) << i;
    EXPECT_EQ(wrongTryFrom(server_->port(), "2001:db8:1:2:ffff::1"), kTooMany);
    EXPECT_EQ(wrongTryFrom(server_->port(), "2001:db8:1:3::1"), kWrong);
}

// The ID-and-pass take-over sent on behalf of `forwardedFor`.
Answer takeOverFrom(int port, const std::string& forwardedFor, const std::string& id,
                    const std::string& pass) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    Answer a;
    auto res = client.Post("/secret/", {{"X-Forwarded-For", forwardedFor}}, "id=" + id + "&pass=" + pass,
                           "application/x-www-form-urlencoded");
    if (!res) return a;
    a.status = res->status;
    a.body = res->body;
    a.wellFormed = static_cast<bool>(a.doc->load_string(a.body.c_str()));
    return a;
}

// A stranger who knows the public ID guesses from one address, then from many: the owner, from
// an address of their own, is never shut out by the first, and a new pass lifts the second.
TEST_F(TransferBehindProxyTest, AStrangersGuessesNeverKeepTheOwnerFromTakingOver) {
    Player p = regist("owner");
    std::string pass = call("/onetimepass/", {{"id", p.secret}}).value("pass");
    std::string wrong = pass == "00000000" ? "11111111" : "00000000";
    for (int i = 0; i < 8; ++i)
        takeOverFrom(server_->port(), "203.0.113.5", p.id, wrong);
    EXPECT_EQ(takeOverFrom(server_->port(), "203.0.113.5", p.id, pass).errorMsg(), kTooMany)
        << "the guesser waits";
    Answer a = takeOverFrom(server_->port(), "198.51.100.7", p.id, pass);
    EXPECT_EQ(a.result(), "true") << "the owner does not: " << a.body;

    // From a hundred addresses the pass takes a hundred wrong tries in all, then none, the right
    // one included, wherever it comes from; the owner's new pass starts a fresh count.
    pass = call("/onetimepass/", {{"id", a.value("secret_id")}}).value("pass");
    wrong = pass == "00000000" ? "11111111" : "00000000";
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(takeOverFrom(server_->port(), "192.0.2." + std::to_string(i), p.id, wrong).errorMsg(),
                  kWrong)
            << i;
    const std::string wornOut =
        "Too many wrong tries at this pass. Please get a new pass on your other device.";
    EXPECT_EQ(takeOverFrom(server_->port(), "192.0.2.200", p.id, wrong).errorMsg(), wornOut);
    EXPECT_EQ(takeOverFrom(server_->port(), "198.51.100.7", p.id, pass).errorMsg(), wornOut);
    pass = call("/onetimepass/", {{"id", a.value("secret_id")}}).value("pass");
    EXPECT_EQ(takeOverFrom(server_->port(), "198.51.100.7", p.id, pass).result(), "true");
}

TEST_F(TransferTest, ForwardedAddressesFromAnUntrustedPeerAreIgnored) {
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(wrongTryFrom(server_->port(), "198.51.100." + std::to_string(i)), kWrong) << i;
    EXPECT_EQ(wrongTryFrom(server_->port(), "198.51.100.99"), kTooMany);
    EXPECT_EQ(wrongTryFrom(server_->port(), ""), kTooMany);
}

} // namespace

} // namespace tfs::test
