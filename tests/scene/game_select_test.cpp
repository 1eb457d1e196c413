// The level select, its lock notice, the day check of the plays through t_checkPlayCount, the
// plays counter, and the friends rule with its unlock notice.
#include "game/game_scene.h"
#include "scene/game_fixture.h"

#include <algorithm>

namespace tf::testing {
namespace {

// Drives the headless app through the level select and reads the results back from its views and
// from the root's own fields. A test usually launches to the title, sets plays, friends or lock
// state on the root, and then enters the scene that shows them. The day checks work through the
// root's last date and play maximum, which carry over from one check to the next, so their order
// within a test matters. Launching again gives new data folders, so nothing saved in one round
// reaches the next.
struct Select : GameTest {
    // Expects the title to be the current scene, unless no app runs yet and it launches one. A
    // failed assertion here leaves only this helper, and the calling test goes on.
    void toSelect() {
        if (!app) launchToTitle();
        tap("title/btnStart");
        ASSERT_EQ(app->sceneName(), "select");
    }
    // The slots the counter shows: the picture's five and its filled marks, then the outlines
    // of empty extra slots up to ex10.
    int slots(const std::string& counter) {
        // Frames count from 1 for no filled marks, so frame 9 means 8 filled. The picture itself
        // has five places, hence the floor of 5 when fewer are filled.
        int n = std::max(5, app->find(counter)->frame - 1);
        for (int k = 6; k <= 10; ++k)
            if (shown(counter + "/ex" + std::to_string(k))) n = std::max(n, k);
        return n;
    }
    // Replaces the whole list, one entry per status. Name and id come from the same index, so they
    // differ between entries: the second is f1 with 100000001.
    void friends(std::initializer_list<int> statuses) {
        root().friendList.clear();
        int i = 0;
        for (int s : statuses) {
            FriendEntry f;
            f.name = "f" + std::to_string(i);
            f.user_id = std::to_string(100000000 + i++);
            f.status = s;
            root().friendList.push_back(f);
        }
    }
    // A day check on the given day.
    void checkOn(const std::string& date) {
        // The clock has to be set first, because the check that follows takes its day from it.
        ASSERT_TRUE(app->platform.setNow(date + " 10:00:00"));
        root().t_checkPlayCount();
    }
};

TEST_F(Select, AFirstStartShowsFiveFilledMarksAndTheLock) {
    toSelect();
    EXPECT_EQ(slots("select/playCountMC"), 5);
    EXPECT_EQ(app->find("select/playCountMC")->frame, 6);
    EXPECT_TRUE(shown("select/btnLock"));
    EXPECT_FALSE(shown("select/btn3"));
    EXPECT_FALSE(shown("select/menuLock"));
    EXPECT_FALSE(shown("select/coverScreenMC"));
    EXPECT_EQ(app->find("select/sceneTitle")->text, "Choose a level");
    // btn3 is hidden behind the lock at this point, yet its label is already filled in, so all
    // four can be compared.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(app->find("select/btn" + std::to_string(i) + "/label")->text,
                  root().rankNameArray[size_t(i)]);
}

TEST_F(Select, TheLevelButtonsNameTheirLevelsInTheDeviceLanguage) {
    AppOptions o;
    o.lang = "th";
    o.locales = {"th-TH"};
    // Launched here because toSelect would otherwise start an app with the default English
    // options; with an app running it only taps through.
    launchToTitle(o);
    toSelect();
    EXPECT_EQ(app->find("select/btn0/label")->text, "ง่าย");
    EXPECT_EQ(app->find("select/btnLock/label")->text, "ยากสุดๆ");
    EXPECT_EQ(app->find("select/sceneTitle")->text, root().text("scene.select"));
}

TEST_F(Select, VeryHardOpensWithTheFriendsRuleOrTenPlaysADay) {
    struct Case {
        int lockLevel, maxPlayCount;
        bool open;
    };
    // Nine plays stay just under the limit and ten reach it with the lock still at 0; the last
    // case opens with only five because lockLevel is 1.
    for (Case c : {Case{0, 9, false}, Case{0, 10, true}, Case{1, 5, true}}) {
        SCOPED_TRACE(::testing::Message() << c.lockLevel << " " << c.maxPlayCount);
        launchToTitle();
        root().lockLevel = c.lockLevel;
        root().maxPlayCount = c.maxPlayCount;
        // All plays are left, so the filled marks equal the maximum: 9 gives frame 10, and 10
        // gives frame 11.
        root().playCount = c.maxPlayCount;
        toSelect();
        EXPECT_EQ(shown("select/btn3"), c.open);
        EXPECT_EQ(shown("select/btnLock"), !c.open);
        EXPECT_EQ(slots("select/playCountMC"), std::max(5, c.maxPlayCount));
        EXPECT_EQ(app->find("select/playCountMC")->frame, c.maxPlayCount + 1);
        if (c.open) {
            tap("select/btn3");
            EXPECT_EQ(app->sceneName(), "game");
            EXPECT_EQ(root().gameLevel, 3);
        }
        app.reset();
    }
}

TEST_F(Select, EachLevelButtonStartsItsLevelWithoutATapSound) {
    // Stops before level 3, whose button is hidden on a fresh start.
    for (int level = 0; level < 3; ++level) {
        launchToTitle();
        toSelect();
        // Counted after toSelect, so that a sound from the title's button cannot blur the
        // comparison.
        size_t taps = plays("SeTap");
        tap("select/btn" + std::to_string(level));
        EXPECT_EQ(app->sceneName(), "game");
        EXPECT_EQ(root().gameLevel, level);
        EXPECT_EQ(root().scene<GameScene>()->levelMC->frame, level + 1);
        EXPECT_EQ(plays("SeTap"), taps);
        app.reset();
    }
    launchToTitle();
    toSelect();
    tap("select/btnRanking");
    EXPECT_EQ(app->sceneName(), "ranking");
    app->key(DeviceKey::Back);
    // Also proves that Back led from the ranking to the title, since toSelect needs the title's
    // start button.
    toSelect();
    tap("select/btnHome");
    EXPECT_EQ(app->sceneName(), "title");
}

TEST_F(Select, TheLockNoticeLeadsAnUnregisteredPlayerToFriendAndARegisteredOneToFriendSearch) {
    for (const char* id : {"", "123456789"}) {
        launchToTitle();
        root().userID = id;
        toSelect();
        tap("select/btnLock");
        EXPECT_TRUE(shown("select/coverScreenMC"));
        EXPECT_TRUE(shown("select/menuLock"));
        tap("select/menuLock/btnFriend");
        EXPECT_EQ(app->sceneName(), std::string(id).empty() ? "friend" : "friendSearch");
        app.reset();
    }
    // The notice has no close button: the back key leaves for the title.
    launchToTitle();
    toSelect();
    tap("select/btnLock");
    app->key(DeviceKey::Back);
    EXPECT_EQ(app->sceneName(), "title");
}

TEST_F(Select, TheDayCheckCountsConsecutiveDays) {
    launchToTitle();
    // No friends: 5 on the first day ever, then one more a day up to 10; a missed day starts over.
    const std::pair<const char*, int> days[] = {
        {"2026-12-23", 5},  {"2026-12-24", 6},  {"2026-12-25", 7}, {"2026-12-26", 8}, {"2026-12-27", 9},
        {"2026-12-28", 10}, {"2026-12-29", 10}, {"2026-12-31", 5}, {"2027-01-01", 6},
    };
    // Each day builds on the one before: 2026-12-29 stays at the cap of 10, the skipped 30th drops
    // the 31st to 5, and the new year continues the run with 6.
    for (auto [day, want] : days) {
        checkOn(day);
        EXPECT_EQ(root().maxPlayCount, want) << day;
        EXPECT_EQ(root().playCount, want) << day;
        EXPECT_EQ(root().lastStartedDate, day);
    }
    // The same day again changes nothing, even with plays used up meanwhile.
    root().playCount = 3;
    checkOn("2027-01-01");
    EXPECT_EQ(root().playCount, 3);
    EXPECT_EQ(root().maxPlayCount, 6);
    auto stored = app->platform.localStore().read("UserInfo");
    ASSERT_TRUE(stored);
    // Slot 9 keeps the day's maximum, not the 3 plays left, and slot 10 the day of the check. The
    // test never calls saveData, so the day check itself stored them.
    EXPECT_EQ((*stored)["saveArray"][9], 6);
    EXPECT_EQ((*stored)["saveArray"][10], "2027-01-01");
}

TEST_F(Select, OnlyRealFriendsRaiseTheBase) {
    launchToTitle();
    // Only status 1 counts as a friend; 0 and 2 leave the base at 5, while a single 1 among them
    // makes it 7.
    friends({0, 2});
    checkOn("2026-12-23");
    EXPECT_EQ(root().maxPlayCount, 5);
    friends({0, 1, 2});
    checkOn("2026-12-25"); // a day missed: the base, now with a friend
    EXPECT_EQ(root().maxPlayCount, 7);
    for (auto [day, want] :
         {std::pair{"2026-12-26", 8}, {"2026-12-27", 9}, {"2026-12-28", 10}, {"2026-12-29", 10}}) {
        checkOn(day);
        EXPECT_EQ(root().maxPlayCount, want) << day;
    }
    // A friend gained during a run: 6, then max(6, 7) + 1.
    friends({});
    // The gap since 2026-12-29 starts over at 5 without friends, and the next day makes it 6.
    checkOn("2027-02-01");
    checkOn("2027-02-02");
    EXPECT_EQ(root().maxPlayCount, 6);
    friends({1});
    checkOn("2027-02-03");
    EXPECT_EQ(root().maxPlayCount, 8);
}

TEST_F(Select, MonthAndYearEndsAndLeapYearsFollowTheCalendar) {
    struct Case {
        const char *last, *today;
        bool consecutive;
    };
    // 2024 and 2000 have a 29 February, so going from the 28th to 1 March misses a day there, but
    // not in 2023 or 2100. A clock set back, or a last date that cannot be read, counts as a break
    // too.
    const Case cases[] = {
        {"2023-01-31", "2023-02-01", true},  {"2023-12-31", "2024-01-01", true},
        {"2023-02-28", "2023-03-01", true},  {"2024-02-28", "2024-03-01", false},
        {"2024-02-28", "2024-02-29", true},  {"2024-02-29", "2024-03-01", true},
        {"2100-02-28", "2100-03-01", true},  {"2000-02-28", "2000-02-29", true},
        {"2000-02-28", "2000-03-01", false}, {"2023-04-30", "2023-05-01", true},
        {"2023-03-02", "2023-03-01", false}, {"", "2023-03-01", false},
        {"garbage", "2023-03-01", false},
    };
    launchToTitle();
    for (const Case& c : cases) {
        root().lastStartedDate = c.last;
        // Starting from 6 keeps the two outcomes apart: a run gives 7, a break gives the
        // friendless base of 5.
        root().maxPlayCount = 6;
        root().friendList.clear();
        checkOn(c.today);
        EXPECT_EQ(root().maxPlayCount, c.consecutive ? 7 : 5) << c.last << " -> " << c.today;
        EXPECT_EQ(root().lastStartedDate, c.today);
    }
}

TEST_F(Select, TheTitleShowsTheCounterTheSameWay) {
    launchToTitle();
    root().maxPlayCount = 8;
    root().playCount = 8;
    // The title was already entered before the counts changed, so it is entered again to show
    // them.
    root().enterScene("title");
    EXPECT_EQ(slots("title/playCountMC"), 8);
    EXPECT_EQ(app->find("title/playCountMC")->frame, 9);
    EXPECT_FALSE(shown("title/playCountMC/ex9"));
}

TEST_F(Select, TwoFriendsUnlockVeryHardOnceWithANotice) {
    launchToTitle();
    root().enterScene("friendList");
    // Three entries but only one with status 1, so this checks that friends are counted rather
    // than list entries.
    friends({1, 0, 2});
    root().checkLockRelease();
    EXPECT_FALSE(shown("friendList/menuLock"));
    EXPECT_EQ(root().lockLevel, 0);

    friends({1, 1});
    root().checkLockRelease();
    EXPECT_TRUE(shown("friendList/coverScreenMC"));
    EXPECT_TRUE(shown("friendList/menuLock"));
    EXPECT_EQ(root().lockLevel, 1);
    size_t taps = plays("SeTap");
    tap("friendList/menuLock/btnClose");
    EXPECT_EQ(plays("SeTap"), taps + 1);
    EXPECT_FALSE(shown("friendList/menuLock"));
    EXPECT_FALSE(shown("friendList/coverScreenMC"));
    // Closing also takes the handler off the hidden play button.
    EXPECT_FALSE(app->find("friendList/menuLock/btnPlay")->onTap);

    // Later visits do not show it again; the next save keeps the unlock.
    root().enterScene("friendList");
    // The two friends are still listed, but lockLevel is already 1, and the notice belongs only to
    // the change from 0.
    root().checkLockRelease();
    EXPECT_FALSE(shown("friendList/menuLock"));
    root().saveData();
    // Slot 5 holds lockLevel.
    EXPECT_EQ((*app->platform.localStore().read("UserInfo"))["saveArray"][5], 1);
}

TEST_F(Select, TheUnlockNoticeCanGoStraightToVeryHard) {
    launchToTitle();
    root().enterScene("friendList");
    friends({1, 1, 1});
    root().checkLockRelease();
    tap("friendList/menuLock/btnPlay");
    // The button ends on the level select, not in a game; very hard is open there because the
    // check has set lockLevel to 1.
    EXPECT_EQ(app->sceneName(), "select");
    EXPECT_TRUE(shown("select/btn3"));
    EXPECT_FALSE(shown("select/btnLock"));
}

} // namespace
} // namespace tf::testing

namespace tf::testing {
namespace {

TEST_F(Select, ATapOnTheCoverAroundTheLockNoticeClosesIt) {
    launchToTitle();
    // No unlock and fewer than ten plays, so btnLock is the button on show.
    root().lockLevel = 0;
    root().maxPlayCount = 5;
    root().enterScene("select");
    tap("select/btnLock");
    ASSERT_TRUE(shown("select/menuLock"));
    View* notice = app->find("select/menuLock");
    // Centred across the notice and 40 below its bottom edge, in stage coordinates, so the tap
    // lands on the cover.
    app->tapAt(notice->stageX() + notice->w / 2, notice->stageY() + notice->h + 40); // below it
    EXPECT_EQ(app->sceneName(), "select");
    EXPECT_FALSE(shown("select/menuLock"));
    EXPECT_FALSE(shown("select/coverScreenMC"));
    EXPECT_FALSE(app->find("select/menuLock/btnFriend")->onTap);
    // A tap on the notice itself does not close it.
    tap("select/btnLock");
    // The same view pointer still serves, as closing hides the notice and opening shows it again.
    // The point is 20 in from its top left corner.
    app->tapAt(notice->stageX() + 20, notice->stageY() + 20);
    EXPECT_TRUE(shown("select/menuLock"));
}

} // namespace
} // namespace tf::testing
