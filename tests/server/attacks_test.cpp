// One server, the attacks it is hardened against run on it one after another: each is refused or
// harmless, and afterwards the server still does its job for an ordinary new player.
#include "server_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace tfs::test {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using SteadyClock = std::chrono::steady_clock;

// The rows compare whole texts, and the two wrong-try rows tell an evaluated pass from a refused
// one by kWrong against kTooManyTries alone, so these must equal the server's wording to the
// letter.
const std::string kWrong = "The ID or the pass is wrong or has expired.";
const std::string kTooManyTries = "Too many wrong tries. Please try again later.";
const std::string kTooFast = "Too many requests. Please try again in a minute.";
const std::string kBadName = "Please use a name of 1 to 16 characters.";
const std::string kPendingLimit = "Too many friend requests are waiting for an answer.";

constexpr int kIdleSeconds = 3;  // long enough to count the held connections before it ends them
// Not passed in options(), so this number has to follow the server's own default, while the limits
// below are set by the test.
constexpr int kPerAddress = 256; // the server's default
// Counts requests sent by one player and, separately, requests waiting for one player.
constexpr int kPendingCap = 3;
// Players set up by the rows draw on this rate too: the friend-request row registers five
// (kPendingCap + 1 targets and the spammer) within one fresh minute, so a lower value than that
// would break it.
constexpr int kRegistrationsPerMinute = 8;
constexpr int kLookupsPerMinute = 3;
// Must exceed kLookupsPerMinute, by no more than that rate: the first account uses 3 of the 5, and
// the second must spend the other 2 and be refused on its third, which its own rate would still
// allow.
constexpr int kAddressLookupsPerMinute = 5;

// Whether the server has ended `fd` (end of stream or a reset) within `wait`.
bool closedWithin(int fd, milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) and a failed poll (-1) both count as still open.
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char c;
    // 0 is the end of the stream and -1 a reset. A byte of data means the connection is still
    // open, and that byte is consumed.
    return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// How many of `fds` the server ends within `wait`, waiting on all of them together.
int countClosedWithin(const std::vector<int>& fds, milliseconds wait) {
    std::vector<pollfd> open;
    for (int fd : fds)
        open.push_back(pollfd{fd, POLLIN, 0});
    int closed = 0;
    // One deadline for the whole set, so the call takes about `wait` however many sockets there
    // are.
    auto deadline = SteadyClock::now() + wait;
    while (!open.empty()) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
        // The check on `left` comes first because poll takes a negative timeout as wait without
        // end.
        if (left <= 0 || poll(open.data(), open.size(), static_cast<int>(left)) <= 0) break;
        std::vector<pollfd> still;
        for (pollfd p : open) {
            char c;
            // Any event will do, not only POLLIN: poll also reports POLLHUP and POLLERR, which
            // were not asked for.
            if (p.revents && recv(p.fd, &c, 1, MSG_DONTWAIT) <= 0) {
                // An ended socket must leave the set. It stays readable for good, so the next poll
                // would return at once and count it again.
                ++closed;
                continue;
            }
            p.revents = 0;
            still.push_back(p);
        }
        open = std::move(still);
    }
    return closed;
}

// Raises the soft limit to the hard one, which needs no privilege. It holds for the whole test
// process and is not put back. A failure is not reported here; it would show as a connection that
// cannot be opened.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Empty parts between separators are kept, but a trailing separator adds none: "a\n\nb\n" gives
// "a", "" and "b". The final line break of a listing therefore makes no extra line, and empty text
// gives no parts.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        parts.push_back(part);
    return parts;
}

// Each attack is a method, run by the single test at the end against the same server, database and
// clock. What a row leaves behind (players, spent tries, pending requests) is still there for the
// next, so a row must not count on an empty database.
class AttackTableTest : public ServerTest {
  protected:
    // Low limits let a row reach them with a handful of requests, and a short idle timeout keeps
    // the slow rows to seconds. What is not listed here runs at the server's default.
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--idle-seconds",
                       std::to_string(kIdleSeconds),
                       "--max-pending-requests",
                       std::to_string(kPendingCap),
                       "--registrations-per-minute",
                       std::to_string(kRegistrationsPerMinute),
                       "--lookups-per-minute",
                       std::to_string(kLookupsPerMinute),
                       "--address-lookups-per-minute",
                       std::to_string(kAddressLookupsPerMinute)};
        return o;
    }

    // The server answers an ordinary request correctly.
    void expectServed(const char* when) {
        Answer a = call("/badge/ios/", {{"date", "2024-01-01 00:00:00"}});
        EXPECT_EQ(a.result(), "true") << when << ": " << a.body;
    }

    // Asks the endpoint `kind` for a take-over pass. One from /onetimepass/ is redeemed at
    // /secret/ together with the player's ID, one from /onetimepass2/ at /secret2/ by itself. The
    // request carries the secret in the field called "id".
    std::string pass(const char* kind, const Player& p) {
        Answer a = call(kind, {{"id", p.secret}});
        EXPECT_EQ(a.result(), "true") << a.body;
        return a.value("pass");
    }

    void idleConnectionsFromOneAddress() {
        raiseOpenFileLimit();
        constexpr int kConnections = 1000;
        // With the probes' own address here, its 256 places would all be taken and expectServed
        // would be turned away as surplus.
        constexpr uint32_t kFrom = INADDR_LOOPBACK + 4; // 127.0.0.5, not the probes' address
        std::vector<int> fds;
        for (int i = 0; i < kConnections; ++i) {
            int fd = connectTo(server_->port(), kFrom);
            // Surplus connections are expected to open as well; the server ends them afterwards,
            // which is what gets counted below.
            ASSERT_GE(fd, 0) << "connection " << i;
            fds.push_back(fd);
        }
        // Within the idle timeout, so that only the surplus has been closed.
        EXPECT_EQ(countClosedWithin(fds, milliseconds(1000)), kConnections - kPerAddress);
        expectServed("beside the held connections");
        for (int fd : fds)
            close(fd);
    }

    void slowHeader() {
        int fd = connectTo(server_->port(), INADDR_LOOPBACK);
        ASSERT_GE(fd, 0);
        // These are 57 bytes, so at about one a second the request would need nearly a minute, far
        // past the six seconds the loop allows.
        const std::string request = "POST /badge/ios/ HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
        std::size_t sent = 0;
        bool closed = false;
        auto start = SteadyClock::now();
        // Each byte comes well inside the three idle seconds, so a timeout that starts afresh with
        // every byte would not fire. The server has to limit the time for the header as a whole.
        while (!closed && sent < request.size() && SteadyClock::now() - start < seconds(kIdleSeconds + 3)) {
            // Without MSG_NOSIGNAL, writing to a connection the server has just ended could raise
            // SIGPIPE and kill the test process.
            send(fd, request.data() + sent, 1, MSG_NOSIGNAL);
            ++sent;
            if (sent == 2) expectServed("while a header trickles in");
            // Also serves as the pause between two bytes.
            closed = closedWithin(fd, milliseconds(1000));
        }
        EXPECT_TRUE(closed) << "still open after " << sent << " bytes";
        // The connection has to end while the request is unfinished; after the last byte a close
        // could simply follow an ordinary answer.
        EXPECT_LT(sent, request.size());
        close(fd);
    }

    void oversizeBodyAndHeader() {
        std::string body = rawExchange("POST /regist/ HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
                                       std::string(100000, 'a'));
        // rfind from position 0 can match only at the very start, so this asks whether the reply
        // begins with the status line. Only 80 characters are printed on failure.
        EXPECT_EQ(body.rfind("HTTP/1.1 413", 0), 0u) << body.substr(0, 80);
        std::string header =
            rawExchange("POST /regist/ HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(20000, 'a') +
                        "\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(header.rfind("HTTP/1.1 431", 0), 0u) << header.substr(0, 80);
    }

    void manyWrongTriesAgainstOneId() {
        Player victim = regist("victim");
        std::string real = pass("/onetimepass/", victim);
        // Must differ from the real pass, whatever that turned out to be: "00000000" unless that
        // is the real one, then "11111111".
        std::string wrong = real == "00000000" ? "11111111" : "00000000";
        int evaluated = 0;
        for (int i = 0; i < 40; ++i) {
            Answer a = call("/secret/", {{"id", victim.id}, {"pass", wrong}});
            EXPECT_EQ(a.result(), "false");
            EXPECT_TRUE(a.errorMsg() == kWrong || a.errorMsg() == kTooManyTries) << a.errorMsg();
            // kWrong means the pass was compared, kTooManyTries that it was refused without a
            // look. The comparison adds 0 or 1.
            evaluated += a.errorMsg() == kWrong;
        }
        EXPECT_LE(evaluated, 5) << "the account slows down after five";
        // The right pass gets the same refusal, so a blocked caller cannot learn from the answer
        // that it has guessed correctly.
        EXPECT_EQ(call("/secret/", {{"id", victim.id}, {"pass", real}}).errorMsg(), kTooManyTries);
        // The longest wait is an hour, the address window ten minutes.
        advance(2 * 3600);
        // The same pass still has to work: the refused try above must not use it up, and its
        // lifetime must be longer than the two hours skipped.
        Answer a = call("/secret/", {{"id", victim.id}, {"pass", real}});
        EXPECT_EQ(a.result(), "true") << a.body;
        EXPECT_EQ(a.value("name"), "victim");
    }

    void simultaneousWrongTries() {
        Player victim = regist("second victim");
        std::string real = pass("/onetimepass2/", victim);
        constexpr int kTries = 300;
        // No ID is sent, so there is no account to count these tries against and only the address
        // limit can stop them.
        std::vector<Answer> answers = callAtOnce("/secret2/", {{"pass", "zzzzzzzzzzzz"}}, kTries, 30);
        int evaluated = 0, refused = 0;
        for (const Answer& a : answers) {
            evaluated += a.errorMsg() == kWrong;
            refused += a.errorMsg() == kTooManyTries;
        }
        // The count is exact in two ways. Checking and counting a try must be one step, or tries
        // arriving together would slip past 20. The address must also start with no tries on
        // record, which holds because the row before moves the clock two hours on.
        EXPECT_EQ(evaluated, 20) << "the address limit, and not one more";
        // 20 evaluated and 280 refused make 300, so no try was dropped or answered with some other
        // error.
        EXPECT_EQ(evaluated + refused, kTries) << "every try answered with one of the two texts";
        // Takes the clock past the ten-minute address window, both for the right pass below and
        // for the row that follows.
        advance(11 * 60);
        Answer a = call("/secret2/", {{"pass", real}});
        EXPECT_EQ(a.result(), "true") << a.body;
        EXPECT_EQ(a.value("name"), "second victim");
    }

    // Both passes have to be issued before either is used: redeeming the second gives the account
    // a new secret, and the first, still unused, must die with the old one.
    void leftoverPassAfterTakeOver() {
        Player p = regist("moved");
        std::string withId = pass("/onetimepass/", p);
        std::string alone = pass("/onetimepass2/", p);
        Answer taken = call("/secret2/", {{"pass", alone}});
        ASSERT_EQ(taken.result(), "true") << taken.body;
        EXPECT_EQ(call("/secret/", {{"id", p.id}, {"pass", withId}}).result(), "false");
        EXPECT_EQ(call("/getname/", {{"secret_id", p.secret}}).result(), "false") << "the old key is retired";
        // The new secret leads to the same account, shown by its name.
        EXPECT_EQ(call("/getname/", {{"secret_id", taken.value("secret_id")}}).value("name"), "moved");
    }

    void pendingFriendRequestsPastTheCap() {
        std::vector<Player> others;
        // One target more than the cap, four in all: the spammer fills its cap with the first
        // three, and the fourth is the one refused.
        for (int i = 0; i <= kPendingCap; ++i)
            others.push_back(regist("target" + std::to_string(i)));
        Player spammer = regist("spammer");
        auto add = [&](const Player& from, const Player& to) {
            return call("/friend/add/", {{"secret_id", from.secret}, {"user_id", to.id}});
        };
        for (int i = 0; i < kPendingCap; ++i)
            EXPECT_EQ(add(spammer, others[static_cast<std::size_t>(i)]).result(), "true") << i;
        Answer over = add(spammer, others.back());
        EXPECT_EQ(over.result(), "false");
        EXPECT_EQ(over.errorMsg(), kPendingLimit);
        // The receiving side has its own cap: others[0] now holds one, takes two more, refuses the next.
        EXPECT_EQ(add(others[1], others[0]).result(), "true");
        EXPECT_EQ(add(others[2], others[0]).result(), "true");
        // others[3] has sent nothing so far, so its own cap cannot be the reason for the refusal.
        EXPECT_EQ(add(others[3], others[0]).errorMsg(), kPendingLimit);
    }

    void registrationsPastTheRate() {
        // The same name each time: names need not be unique, so only the rate can refuse the
        // ninth.
        for (int i = 0; i < kRegistrationsPerMinute; ++i)
            EXPECT_EQ(call("/regist/", {{"name", "bulk"}}).result(), "true") << i;
        Answer over = call("/regist/", {{"name", "bulk"}});
        EXPECT_EQ(over.result(), "false");
        EXPECT_EQ(over.errorMsg(), kTooFast);
        // A refusal must not hand out an ID or a secret.
        EXPECT_TRUE(over.data().empty());
    }

    void walkingIdsPastTheRate() {
        Player walker = regist("walker");
        Player partner = regist("partner");
        auto look = [&](const Player& who, long long id) {
            return call("/friend/getname/", {{"secret_id", who.secret}, {"user_id", std::to_string(id)}});
        };
        // Whether these IDs belong to anyone does not matter. The checks only ask whether the
        // answer is the rate's refusal, so an unknown player is as good as a found one.
        long long next = 100000000;
        for (int i = 0; i < kLookupsPerMinute; ++i)
            EXPECT_NE(look(walker, next++).errorMsg(), kTooFast) << i;
        // This refused look-up must not be charged to the address, or the partner below would be
        // stopped one look-up early.
        EXPECT_EQ(look(walker, next++).errorMsg(), kTooFast) << "the account's rate";
        // A second account on the same address walks on until the address's own rate is spent.
        for (int i = kLookupsPerMinute; i < kAddressLookupsPerMinute; ++i)
            EXPECT_NE(look(partner, next++).errorMsg(), kTooFast) << i;
        // Only the partner's third look-up, which its own rate of 3 would allow, so the refusal
        // can come from the address alone.
        Answer over = look(partner, next++);
        EXPECT_EQ(over.errorMsg(), kTooFast) << "the address's rate";
        EXPECT_TRUE(over.data().empty());
    }

    void deceptiveNames() {
        Player honest = regist("honest");
        for (const std::string& name :
             {std::string("     "), std::string("admin\u202Egnp"), std::string("ad\u200Bmin"),
              std::string("\u2066x\u2069"), std::string("\uFEFF")}) {
            Answer r = call("/regist/", {{"name", name}});
            EXPECT_EQ(r.errorMsg(), kBadName) << name;
            EXPECT_TRUE(r.data().empty());
            EXPECT_EQ(call("/changename/", {{"secret_id", honest.secret}, {"name", name}}).errorMsg(),
                      kBadName);
        }
        // None of the refused renames may have touched the stored name.
        EXPECT_EQ(call("/getname/", {{"secret_id", honest.secret}}).value("name"), "honest");
    }

    void newsCommentWithControls() {
        RunResult added = runServerCommand({"news", "add", "--db", dbPath_, "--at", "2024-03-06 11:00:00",
                                            "line one\tcolumn\nline two\r\nend"});
        ASSERT_EQ(added.exitCode, 0) << added.err;
        // The command prints the new comment's ID on its first line.
        std::string id = added.out.substr(0, added.out.find('\n'));
        RunResult listed = runServerCommand({"news", "list", "--db", dbPath_});
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        int found = 0;
        for (const std::string& line : split(listed.out, '\n')) {
            std::vector<std::string> fields = split(line, '\t');
            // One entry per line and four fields per line: a raw tab or line break let through
            // from the comment would change one count or the other.
            EXPECT_EQ(fields.size(), 4u) << line;
            if (!fields.empty() && fields[0] == id) {
                ++found;
                // The controls come back as a backslash and a letter, two visible characters each.
                EXPECT_EQ(fields.back(), "line one\\tcolumn\\nline two\\r\\nend");
            }
        }
        EXPECT_EQ(found, 1);
    }

    // After everything: a new player registers, submits, is ranked, and the list comes back quickly.
    void ordinaryPlayerIsServed() {
        Player fresh = regist("newcomer");
        Answer submitted = call("/ranking/kovarin/regist/", {{"secret_id", fresh.secret},
                                                             {"level", "1"},
                                                             {"score", "4321"},
                                                             {"response", "90000"},
                                                             {"os", "Android 14"}});
        ASSERT_EQ(submitted.result(), "true") << submitted.body;
        auto start = SteadyClock::now();
        Answer list =
            call("/ranking/kovarin/list/world/daily/", {{"secret_id", fresh.secret}, {"level", "1"}});
        // Measured in real time, which advance() has no part in.
        EXPECT_LT(SteadyClock::now() - start, seconds(2));
        ASSERT_EQ(list.result(), "true") << list.body;
        bool ranked = false;
        // Name, score and ID must match in the same row, so that a row of some other player cannot
        // pass for this one.
        for (auto row : list.data().children("rank"))
            ranked = ranked || (std::string(row.child_value("name")) == "newcomer" &&
                                std::string(row.child_value("score")) == "4321" &&
                                std::string(row.child_value("user_id")) == fresh.id);
        EXPECT_TRUE(ranked) << list.body;
    }
};

// The order of the rows matters: the simultaneous tries need the two hours that the row before
// them skips.
TEST_F(AttackTableTest, EachAttackIsRefusedOrHarmlessAndTheServerStillServesAfterwards) {
    struct Attack {
        const char* what;
        std::function<void()> run;
    };
    const Attack attacks[] = {
        {"1,000 idle connections from one address", [this] { idleConnectionsFromOneAddress(); }},
        {"a header at one byte a second", [this] { slowHeader(); }},
        {"oversize body and header", [this] { oversizeBodyAndHeader(); }},
        {"many wrong tries against one ID", [this] { manyWrongTriesAgainstOneId(); }},
        {"300 simultaneous wrong tries from one address", [this] { simultaneousWrongTries(); }},
        {"a leftover pass after a take-over", [this] { leftoverPassAfterTakeOver(); }},
        {"friend requests past the pending cap", [this] { pendingFriendRequestsPastTheCap(); }},
        {"registrations past the rate", [this] { registrationsPastTheRate(); }},
        {"walking IDs past the look-up rates", [this] { walkingIdsPastTheRate(); }},
        {"names of spaces, direction overrides and invisible characters", [this] { deceptiveNames(); }},
        {"a news comment with tabs and line breaks", [this] { newsCommentWithControls(); }},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        // A fresh minute for the rates, so that each row meets them on its own.
        advance(61);
        // A failed ASSERT inside a row returns from that method only, so the remaining rows still
        // run.
        attack.run();
        expectServed("after the attack");
    }
    // Clears the rates once more, so that the newcomer's registration does not meet what the last
    // rows spent.
    advance(61);
    ordinaryPlayerIsServed();
}

} // namespace

} // namespace tfs::test
