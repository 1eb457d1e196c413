// The friend relation as both players see it, step by step.
#include "server_fixture.hpp"

#include <map>

namespace tfs::test {

namespace {

// Drives the friend endpoints over HTTP with a few registered players and checks the relation from
// both ends. The fixture registers A to D and keeps them by name; act sends one operation as a
// named player, and view turns that player's list into a short string a test can compare. The
// table tests play their steps in order against one server, so a row's outcome depends on the rows
// before it. The derived fixtures differ only in the server's options, which set limits low enough
// to reach in a few steps.
class FriendTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        for (const char* n : {"A", "B", "C", "D"})
            players_[n] = regist(n);
    }

    // "name:status" of each row, in the order the server sends them.
    std::string view(const std::string& who) {
        Answer a = call("/friend/list/", {{"secret_id", players_[who].secret}});
        EXPECT_EQ(a.result(), "true") << a.body;
        std::string out;
        for (auto row : a.data().children()) {
            std::string name = row.child_value("name");
            // The ID is looked up by the name in the row, so view suits only lists whose players
            // are all in players_. An unknown name would add an empty Player here and fail the
            // comparison.
            EXPECT_EQ(row.child_value("user_id"), players_[name].id);
            // Status is relative to the list's owner: 0 for a request sent, 1 for a friend, 2 for
            // a request received. An empty list gives "".
            out += (out.empty() ? "" : ",") + name + ":" + row.child_value("status");
        }
        return out;
    }

    // The target is an ID and not a name, so that tests can also pass IDs that no player has.
    Answer act(const std::string& actor, const std::string& op, const std::string& targetId) {
        return call("/friend/" + op + "/", {{"secret_id", players_[actor].secret}, {"user_id", targetId}});
    }

    std::map<std::string, Player> players_;
};

// Both lists are compared after refused steps too, so a refusal must leave the relation as it was.
// For example A's add gives "B:0" and "A:2", B's change turns both to 1, and a delete by either
// side empties both.
TEST_F(FriendTest, RelationMovesThroughItsStates) {
    struct Step {
        const char* actor;
        const char* op;
        const char* target;
        bool ok;
        const char* viewA; // A's list after the step
        const char* viewB;
    };
    const Step steps[] = {
        {"A", "add", "B", true, "B:0", "A:2"},
        {"A", "add", "B", false, "B:0", "A:2"},    // asked twice
        {"B", "add", "A", false, "B:0", "A:2"},    // the other way round while pending
        {"A", "change", "B", false, "B:0", "A:2"}, // the asker cannot accept
        {"B", "change", "A", true, "B:1", "A:1"},
        {"B", "change", "A", false, "B:1", "A:1"}, // nothing pending any more
        {"A", "add", "B", false, "B:1", "A:1"},    // already friends
        {"A", "delete", "B", true, "", ""},
        {"A", "delete", "B", false, "", ""},
        {"B", "add", "A", true, "B:2", "A:0"},
        {"B", "delete", "A", true, "", ""}, // the asker withdraws
        {"A", "add", "B", true, "B:0", "A:2"},
        {"B", "delete", "A", true, "", ""}, // the asked refuses
        {"A", "add", "A", false, "", ""},
        {"A", "change", "A", false, "", ""},
        {"A", "delete", "C", false, "", ""},
        {"A", "change", "C", false, "", ""},
    };
    int i = 0;
    for (const Step& s : steps) {
        Answer a = act(s.actor, s.op, players_[s.target].id);
        EXPECT_EQ(a.result(), s.ok ? "true" : "false") << "step " << i << " " << a.body;
        if (!s.ok) {
            EXPECT_FALSE(a.errorMsg().empty()) << "step " << i;
        }
        EXPECT_EQ(view("A"), s.viewA) << "step " << i;
        EXPECT_EQ(view("B"), s.viewB) << "step " << i;
        ++i;
    }
    // C was the target of a refused delete and a refused change, and neither may leave a row
    // behind.
    EXPECT_EQ(view("C"), "");
}

TEST_F(FriendTest, UnknownOrMalformedTargetsAreRefused) {
    for (const char* op : {"add", "change", "delete", "getname"}) {
        for (const char* target : {"999999999", "12345678", "0123456789", "abcdefghi", "", "1 OR 1=1"}) {
            Answer a = act("A", op, target);
            EXPECT_EQ(a.result(), "false") << op << " " << target;
            EXPECT_FALSE(a.errorMsg().empty());
        }
        // The target is a real ID here, so that the missing secret does not hide behind a bad
        // target.
        Answer noSecret = call(std::string("/friend/") + op + "/", {{"user_id", players_["B"].id}});
        EXPECT_EQ(noSecret.result(), "false") << op;
        EXPECT_FALSE(noSecret.errorMsg().empty());
    }
}

// A and B have no relation in this test, so a name can be looked up before any request is made.
TEST_F(FriendTest, GetNameFindsOthersButNotOneself) {
    Answer found = act("A", "getname", players_["B"].id);
    EXPECT_EQ(found.result(), "true");
    EXPECT_EQ(found.value("name"), "B");
    EXPECT_EQ(act("A", "getname", players_["A"].id).result(), "false");
}

TEST_F(FriendTest, ListShowsReceivedThenFriendsThenSent) {
    // These are ASSERTs because the expected list makes sense only if all four steps took effect.
    ASSERT_EQ(act("A", "add", players_["D"].id).result(), "true"); // sent
    ASSERT_EQ(act("B", "add", players_["A"].id).result(), "true");
    ASSERT_EQ(act("A", "change", players_["B"].id).result(), "true"); // friends
    ASSERT_EQ(act("C", "add", players_["A"].id).result(), "true");    // received
    EXPECT_EQ(view("A"), "C:2,B:1,D:0");
}

class FriendPendingCapTest : public FriendTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--max-pending-requests", "2"};
        return o;
    }
};

// A's requests to B and C use up its two, so the one to D is refused; B's and C's requests fill D,
// so E's is refused. Once D accepts B, only C is waiting there and E gets in. Withdrawing the
// request to C likewise frees a place for F.
TEST_F(FriendPendingCapTest, OpenRequestsAreCappedBothWays) {
    for (const char* n : {"E", "F"})
        players_[n] = regist(n);
    struct Step {
        const char* actor;
        const char* op;
        const char* target;
        bool ok;
    };
    const Step steps[] = {
        {"A", "add", "B", true},    {"A", "add", "C", true}, {"A", "add", "D", false}, // A has sent two
        {"B", "add", "D", true},    {"C", "add", "D", true}, {"E", "add", "D", false}, // D has received two
        {"E", "add", "A", true},                             // A's received side is its own count
        {"D", "change", "B", true}, {"E", "add", "D", true}, // an answered request makes room
        {"A", "delete", "C", true}, {"A", "add", "F", true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.actor) + " " + s.op + " " + s.target);
        Answer a = act(s.actor, s.op, players_[s.target].id);
        EXPECT_EQ(a.result(), s.ok ? "true" : "false") << a.body;
        if (!s.ok) {
            EXPECT_FALSE(a.errorMsg().empty());
        }
    }
    // Requests made in the same second come in ID order, which is random.
    std::string d = view("D");
    // B has been accepted and so comes after the two waiting requests; only C and E may change
    // places.
    EXPECT_TRUE(d == "C:2,E:2,B:1" || d == "E:2,C:2,B:1") << d;
}

class FriendLookupRateTest : public FriendTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--lookups-per-minute", "2", "--address-lookups-per-minute", "3"};
        return o;
    }
};

// A's refused third look-up is not charged to the address: if it were, the address would be at
// three and B would be refused. C is then stopped by the address alone, still at 59 seconds, and
// let through at 60.
TEST_F(FriendLookupRateTest, LookUpsAreRateLimitedPerAccountAndPerAddress) {
    struct Step {
        const char* actor;
        long long advanceFirst;
        bool ok;
    };
    const Step steps[] = {
        {"A", 0, true},   {"A", 0, true}, {"A", 0, false}, // A's two are used; the address has had two
        {"B", 0, true},                                    // the address's third
        {"C", 0, false},                                   // the address's are used, though C has had none
        {"C", 59, false}, {"C", 1, true}, {"A", 0, true},  // a minute on
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.actor) + " after " + std::to_string(s.advanceFirst) + " s");
        // The advances add up: 59 and then 1 make the full minute.
        if (s.advanceFirst) advance(s.advanceFirst);
        Answer a = act(s.actor, "getname", players_["D"].id);
        EXPECT_EQ(a.result(), s.ok ? "true" : "false") << a.body;
        EXPECT_EQ(a.errorMsg().empty(), s.ok) << a.body;
        if (s.ok) {
            EXPECT_EQ(a.value("name"), "D");
        }
    }
}

TEST_F(FriendTest, AtMostOneHundredFriends) {
    Player& hub = players_["A"];
    Player& waiting = players_["B"];
    ASSERT_EQ(act("B", "add", hub.id).result(), "true"); // pending from before the list filled up
    // Each newcomer asks and A accepts at once. The hundredth acceptance succeeds while B's
    // request is still open, so a waiting request takes no friend's place.
    for (int i = 0; i < 100; ++i) {
        Player f = regist("f" + std::to_string(i));
        // The newcomers are not in players_, so this goes through call, as act finds the secret by
        // name.
        ASSERT_EQ(call("/friend/add/", {{"secret_id", f.secret}, {"user_id", hub.id}}).result(), "true");
        ASSERT_EQ(act("A", "change", f.id).result(), "true") << i;
    }
    Answer accept = act("A", "change", waiting.id);
    EXPECT_EQ(accept.result(), "false");
    EXPECT_FALSE(accept.errorMsg().empty());
    // A full list blocks new requests in both directions, those A sends and those sent to A.
    EXPECT_EQ(act("A", "add", players_["C"].id).result(), "false");
    EXPECT_EQ(act("C", "add", hub.id).result(), "false");

    Answer list = call("/friend/list/", {{"secret_id", hub.secret}});
    // One hundred friends and B's request, which the refused acceptance left waiting.
    EXPECT_EQ(std::distance(list.data().children().begin(), list.data().children().end()), 101);

    // Making room lets the waiting request through.
    Answer rows = call("/friend/list/", {{"secret_id", hub.secret}});
    // Received requests come first, so the first row is B's and the one after it is a friend.
    // Deleting that friend leaves 99, and B becomes the hundredth again.
    std::string someFriend = rows.data().first_child().next_sibling().child_value("user_id");
    ASSERT_EQ(act("A", "delete", someFriend).result(), "true");
    EXPECT_EQ(act("A", "change", waiting.id).result(), "true");
}

} // namespace

} // namespace tfs::test
