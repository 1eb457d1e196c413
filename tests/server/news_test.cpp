// News items from the command line to the two list paths and the badge count.
#include "server_fixture.hpp"

#include <chrono>
#include <thread>

namespace tfs::test {

namespace {

// Publishes news through the command line and reads it back through the running server, both sides
// working on the same database. The helpers add an item, fetch a list and fetch a badge count, so
// a test can compare what went in with what a client sees. Items carry a publication time, and the
// server's test clock decides which of them are out: the tests rely on it standing after
// 2024-03-05 10:00 and before 2024-03-07 until they move it.
class NewsTest : public ServerTest {
  protected:
    // Returns the new item's id, taken as the first line the command prints; the removal and
    // listing tests need it. Without a date the option is left out altogether, and the command
    // then shows the day of the publication time.
    std::string add(const std::string& comment, const std::string& at, const std::string& date = "") {
        std::vector<std::string> args{"news", "add", "--db", dbPath_, "--at", at};
        if (!date.empty()) {
            args.push_back("--date");
            args.push_back(date);
        }
        args.push_back(comment);
        RunResult r = runServerCommand(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out.substr(0, r.out.find('\n'));
    }

    // Reads comment and date back through the XML parser, so a comment with markup in it compares
    // equal to the text given to the command if the server escaped it properly.
    std::vector<std::pair<std::string, std::string>> items(const std::string& path) {
        Answer a = call(path, {});
        EXPECT_TRUE(a.wellFormed) << a.body;
        std::vector<std::pair<std::string, std::string>> out;
        for (auto info : a.root().children("info"))
            out.emplace_back(info.child_value("comment"), info.child_value("date"));
        return out;
    }

    std::string badge(const std::string& path, const Fields& fields) {
        Answer a = call(path, fields);
        EXPECT_EQ(a.result(), "true") << a.body;
        return a.root().child_value("badge");
    }
};

TEST_F(NewsTest, BothPlatformsListPublishedItemsNewestFirst) {
    EXPECT_TRUE(items("/information/kovarin/android").empty());
    // Added out of order on purpose: the order of the list has to come from the publication times,
    // not from the order of adding.
    add("<b>Second</b> &amp; more", "2024-03-03 10:00:00", "March 3rd");
    add("<p>First \"item\"</p>", "2024-03-01 10:00:00");
    add("Third\nwith a line break", "2024-03-05 10:00:00", "2024/03/05");
    add("Tomorrow", "2024-03-07 00:00:00"); // scheduled: not shown before its time

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Third\nwith a line break", "2024/03/05"},
        {"<b>Second</b> &amp; more", "March 3rd"},
        {"<p>First \"item\"</p>", "2024-03-01"},
    };
    EXPECT_EQ(items("/information/kovarin/android"), expected);
    EXPECT_EQ(items("/information/kovarin/ios"), expected);

    // Exactly the scheduled moment: an item is out from that second on, not from the one after.
    setClock("2024-03-07 00:00:00");
    auto now = items("/information/kovarin/android");
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0].first, "Tomorrow");
}

TEST_F(NewsTest, ListHoldsAtMostFiftyItems) {
    for (int i = 0; i < 51; ++i) {
        char at[32];
        // Two items a day, at midnight and at noon, each twelve hours after the one before: i = 49
        // gives 2024-02-25 12:00 and i = 50 gives 2024-02-26 00:00. The 51 times all differ, so
        // the order is certain and item 0 is the one left out.
        std::snprintf(at, sizeof at, "2024-02-%02d %02d:00:00", 1 + i / 2, (i % 2) * 12);
        add("item " + std::to_string(i), at);
    }
    auto list = items("/information/kovarin/android");
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front().first, "item 50");
    EXPECT_EQ(list.back().first, "item 1");
}

TEST_F(NewsTest, BadgeCountsItemsPublishedAfterTheDate) {
    add("a", "2024-03-01 10:00:00");
    add("b", "2024-03-03 10:00:00");
    add("c", "2024-03-05 10:00:00");
    add("later", "2024-03-07 00:00:00");
    struct Case {
        const char* date; // nullptr: no date field
        const char* count;
    };
    // Only items later than the date count: at 10:00:00, b's own time, just c is left, while a
    // second earlier b counts too. A date that is missing or not a real date in the full format
    // counts as none, which gives the 3 published items; "later" is not out yet.
    const Case cases[] = {
        {"2024-03-03 09:59:59", "2"},
        {"2024-03-03 10:00:00", "1"},
        {"2024-03-06 00:00:00", "0"},
        {"2000-01-01 00:00:00", "3"},
        {nullptr, "3"},
        {"", "3"},
        {"2024-03-03", "3"},
        {"2024-13-01 00:00:00", "3"},
        {"2024-02-30 10:00:00", "3"},
        {"yesterday", "3"},
        {"2024-03-03T10:00:00", "3"},
        {"2024-03-03 10:00:00'--", "3"},
    };
    for (const char* path : {"/badge/ios/", "/badge/android/"}) {
        for (const Case& c : cases) {
            Fields f{{"game_name", "kovarin"}};
            // A null date leaves the field out, while an empty one is sent as an empty field; both
            // are cases of their own.
            if (c.date) f.emplace_back("date", c.date);
            EXPECT_EQ(badge(path, f), c.count) << path << " " << (c.date ? c.date : "(none)");
        }
    }
    setClock("2024-03-07 00:00:01");
    EXPECT_EQ(badge("/badge/ios/", {{"date", "2024-03-06 00:00:00"}, {"game_name", "kovarin"}}), "1");
}

// The badge keeps the items' times for a moment; one added or removed meanwhile from the command
// line counts within a second or so.
TEST_F(NewsTest, BadgeFollowsItemsAddedAndRemovedWhileItServes) {
    const Fields since{{"date", "2024-01-01 00:00:00"}, {"game_name", "kovarin"}};
    // Asking before the add makes the server read the times while there are none, so the later
    // counts show that it reads them again.
    ASSERT_EQ(badge("/badge/ios/", since), "0");
    std::string id = add("new", "2024-03-01 10:00:00");
    // Asks every 50 ms until the wanted count comes or three seconds pass, and returns the last
    // answer, so that a failure shows what the server said instead.
    auto waitFor = [&](const char* want) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        std::string got;
        while ((got = badge("/badge/ios/", since)) != want && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return got;
    };
    EXPECT_EQ(waitFor("1"), "1");
    RunResult removed = runServerCommand({"news", "remove", "--db", dbPath_, id});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(waitFor("0"), "0");
}

TEST_F(NewsTest, CommandListsAndRemovesItems) {
    std::string keep = add("keep me", "2024-03-01 10:00:00");
    std::string drop = add("drop me", "2024-03-02 10:00:00");
    RunResult list = runServerCommand({"news", "list", "--db", dbPath_});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Newest first, one item a line: id, publication time, shown date and comment, with tabs
    // between.
    EXPECT_EQ(list.out, drop + "\t2024-03-02 10:00:00\t2024-03-02\tdrop me\n" + keep +
                            "\t2024-03-01 10:00:00\t2024-03-01\tkeep me\n");

    EXPECT_EQ(runServerCommand({"news", "remove", "--db", dbPath_, drop}).exitCode, 0);
    // Removing an id that is already gone exits with 1, unlike the usage mistakes below, which
    // exit with 2.
    EXPECT_EQ(runServerCommand({"news", "remove", "--db", dbPath_, drop}).exitCode, 1);
    auto left = items("/information/kovarin/android");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].first, "keep me");

    // Tabs, line breaks and backslashes in a comment are escaped: still one line of four fields.
    std::string awkward = add("a\tb\nc\r\nd \\n e\\", "2024-03-03 10:00:00");
    list = runServerCommand({"news", "list", "--db", dbPath_});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // The backslash is doubled as well, so that a real line break, written \n, can be told from a
    // backslash and an n in the comment, written \\n.
    EXPECT_EQ(list.out, awkward + "\t2024-03-03 10:00:00\t2024-03-03\ta\\tb\\nc\\r\\nd \\\\n e\\\\\n" + keep +
                            "\t2024-03-01 10:00:00\t2024-03-01\tkeep me\n");
    ASSERT_EQ(runServerCommand({"news", "remove", "--db", dbPath_, awkward}).exitCode, 0);

    // Usage mistakes are refused without touching the list.
    const std::vector<std::vector<std::string>> bad = {
        {"news"},
        {"news", "publish", "--db", dbPath_},
        {"news", "add", "--db", dbPath_},
        {"news", "add", "--db", dbPath_, "bad \x01 control"},
        {"news", "add", "--db", dbPath_, "--at", "soon", "text"},
        {"news", "remove", "--db", dbPath_, "x1"},
        {"news", "list", "--db"},
    };
    for (const auto& args : bad)
        EXPECT_EQ(runServerCommand(args).exitCode, 2) << args.size();
    EXPECT_EQ(items("/information/kovarin/android").size(), 1u);
}

} // namespace

} // namespace tfs::test
