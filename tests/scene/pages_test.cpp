// The news scene and the title's badge on a scripted transport, the how-to pages, the settings
// marks and their saving, the game server chosen there, and sound off on the headless sound
// backend.
#include "app/config.h"
#include "game/game_scene.h"
#include "scene/headless_fixture.h"
#include "screens/howto_scene.h"
#include "screens/news_scene.h"
#include "screens/setting_scene.h"
#include "storage/dates.h"

#include <fstream>

namespace tf::testing {
namespace {

constexpr const char* kList = "information/kovarin/android";
constexpr const char* kBadge = "badge/ios/";

std::string newsAnswer(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string body = "<response>";
    for (auto& [comment, date] : items)
        body += "<info><comment>" + comment + "</comment><date>" + date + "</date></info>";
    return body + "</response>";
}

std::string badgeAnswer(const std::string& count) {
    return "<response><result>true</result><badge>" + count + "</badge></response>";
}

struct Pages : HeadlessTest {
    size_t played(const std::string& sound) {
        size_t n = 0;
        for (auto& e : app->platform.headlessSound().events)
            n += e.kind == SoundEvent::Kind::Play && e.sound == sound ? 1 : 0;
        return n;
    }
    View* row(int i) { return app->find("news/listMaskMC/listShiftMC/listBaseMC/" + std::to_string(i)); }
    NewsScene& news() { return *root().scene<NewsScene>(); }
};

TEST_F(Pages, NewsRowsStackByTheirHeightsAndReadingMovesTheNewsDay) {
    launchToTitle({.now = "2027-01-05 08:09:07"});
    tap("title/btnNews");
    ASSERT_EQ(http().sentTo(kList).size(), 1u);
    EXPECT_TRUE(app->find("loaderMC") != nullptr); // turning while the list loads
    EXPECT_TRUE(shown("news/btnReturn"));
    const std::string longer(400, 'x');
    std::string body = newsAnswer({{"First", "2027-01-04"},
                                   {"Line one&lt;br&gt;&lt;b&gt;bold&lt;/b&gt; " + longer, "2027-01-03"},
                                   {"Third", "2027-01-02"}});
    const std::string readAt = dateTimeText(app->platform.localNow());
    ASSERT_EQ(http().answerAll(kList, body), 1);
    EXPECT_EQ(app->find("loaderMC"), nullptr);
    ASSERT_EQ(news().newsList.size(), 3u);
    View *r0 = row(0), *r1 = row(1), *r2 = row(2);
    ASSERT_TRUE(r0 && r1 && r2);
    EXPECT_EQ(r0->find("dateText")->text, "2027-01-04");
    EXPECT_TRUE(r1->find("newsText")->html); // markup is shown formatted
    EXPECT_GT(r1->h, r0->h + 40);            // the long comment wraps over more lines
    EXPECT_FLOAT_EQ(r1->y, r0->y + r0->h);
    EXPECT_FLOAT_EQ(r2->y, r1->y + r1->h);
    // The row's parts follow its text: separator 10 below the text, background 5 below that.
    View* text = r1->find("newsText");
    View* sep = r1->find("separateMC");
    EXPECT_FLOAT_EQ(sep->y, text->y + text->h + 10);
    EXPECT_FLOAT_EQ(r1->find("baseMC")->h, sep->y + sep->h + 5);
    // Its lines stand 10 apart, and the text keeps 10 more under its last line.
    auto unspaced = makeView("unspaced", ViewKind::Text, 0, 0, text->w, 0);
    unspaced->text = text->text;
    unspaced->html = true;
    unspaced->style = text->style;
    unspaced->style.leading = 0;
    const float linesHeight = app->platform.measureTextHeight(*unspaced);
    const float lines = std::round(linesHeight / (text->style.size * 1.25f));
    ASSERT_GE(lines, 2);
    EXPECT_NEAR(text->h, linesHeight + 10 * (lines - 1) + 10, 1e-3);
    const tf::ScrollList& list = news().scrollList;
    EXPECT_NEAR(list.listMaxHeight, r2->y + r2->h - list.listMaskMC->h - list.defaultY, 1);
    EXPECT_EQ(root().checkNewsDay, readAt);
    relaunch({.now = "2027-01-05 09:00:00"});
    EXPECT_EQ(app->root().checkNewsDay, readAt); // saved
    app->waitMs(3000);
    // The next badge request sends that moment.
    auto badges = http().sentTo(kBadge);
    ASSERT_FALSE(badges.empty());
    EXPECT_EQ(http().requests[badges.back()].field("date"), readAt);
    EXPECT_EQ(http().requests[badges.back()].field("game_name"), "kovarin");
}

TEST_F(Pages, AnEmptyOrBrokenListAndAFailureEachDoWhatTheyShould) {
    launchToTitle({.now = "2027-01-05 08:09:07"});
    root().enterScene("news");
    // Not XML: nothing changes.
    ASSERT_EQ(http().answerAll(kList, "<response><info>"), 1);
    EXPECT_EQ(root().checkNewsDay, "1970-01-01 00:00:00");
    EXPECT_EQ(row(0), nullptr);
    // No items: an empty list, and the reading still counts.
    root().enterScene("news");
    ASSERT_EQ(http().answerAll(kList, "<response><result>false</result></response>"), 1);
    EXPECT_EQ(root().checkNewsDay, dateTimeText(app->platform.localNow()));
    EXPECT_TRUE(shown("news/newsEmpty"));
    // A failure shows the system error over the cover; its OK hides both and the day stays.
    root().checkNewsDay = "2027-01-01 00:00:00";
    root().enterScene("news");
    ASSERT_EQ(http().failAll(kList), 1);
    EXPECT_TRUE(shown("news/menuErrorSystem"));
    EXPECT_TRUE(shown("news/coverScreenMC"));
    EXPECT_EQ(root().checkNewsDay, "2027-01-01 00:00:00");
    tap("news/menuErrorSystem/btnY");
    EXPECT_FALSE(shown("news/menuErrorSystem"));
    EXPECT_FALSE(shown("news/coverScreenMC"));
}

TEST_F(Pages, AListThatArrivesAfterTheSceneWasLeftIsReadButNotDrawn) {
    launchToTitle({.now = "2027-01-05 08:09:07"});
    root().enterScene("news");
    tap("news/btnReturn");
    ASSERT_EQ(root().sceneName(), "title");
    const std::string readAt = dateTimeText(app->platform.localNow());
    ASSERT_EQ(http().answerAll(kList, newsAnswer({{"Late", "2027-01-04"}})), 1);
    EXPECT_EQ(root().checkNewsDay, readAt);
    EXPECT_EQ(root().scene<NewsScene>(), nullptr);
    EXPECT_EQ(app->find("title/listBaseMC"), nullptr);
    relaunch();
    EXPECT_EQ(app->root().checkNewsDay, readAt);
}

TEST_F(Pages, OnlyTheLatestVisitsListIsOutAndItEndsAtItsDeadline) {
    launchToTitle();
    // Six visits left before their answers: each lets go of the one before.
    for (int visit = 0; visit < 6; ++visit) {
        tap("title/btnNews");
        tap("news/btnReturn");
    }
    tap("title/btnNews");
    auto sent = http().sentTo(kList);
    ASSERT_EQ(sent.size(), 7u);
    for (size_t i = 0; i + 1 < sent.size(); ++i)
        EXPECT_TRUE(http().requests[sent[i]].cancelled) << "visit " << i;
    // Two items come as two rows, not one list per visit.
    const std::string two = newsAnswer({{"One", "2027-01-04"}, {"Two", "2027-01-03"}});
    EXPECT_EQ(http().answerAll(kList, two), 1);
    EXPECT_EQ(news().newsList.size(), 2u);
    EXPECT_EQ(row(2), nullptr);
    // A list that never comes ends after 30 seconds as a connection error.
    tap("news/btnReturn");
    tap("title/btnNews");
    app->waitMs(30'000);
    EXPECT_TRUE(http().requests[http().sentTo(kList).back()].cancelled);
    ASSERT_TRUE(shown("news/menuErrorSystem"));
    EXPECT_EQ(app->find("news/menuErrorSystem/errorMSG")->text, "Connect error");
}

TEST_F(Pages, ANewsListOverTheSizeCapSaysItCannotBeReadAndIsNotCountedAsRead) {
    launchToTitle();
    root().checkNewsDay = "2027-01-01 00:00:00";
    root().enterScene("news");
    std::string huge = "<response>";
    while (huge.size() <= HttpClient::kMaxAnswerBytes)
        huge += "<info><comment>x</comment><date>d</date></info>";
    ASSERT_EQ(http().answerAll(kList, huge + "</response>"), 1);
    ASSERT_TRUE(shown("news/menuErrorSystem"));
    EXPECT_EQ(app->find("news/menuErrorSystem/errorMSG")->text,
              "The server's answer could not be read. Please try again later.");
    EXPECT_EQ(root().checkNewsDay, "2027-01-01 00:00:00");
    EXPECT_TRUE(news().newsList.empty());
    EXPECT_EQ(app->find("loaderMC"), nullptr);
}

TEST_F(Pages, ATapOnALinkOpensItAndADragOverItDoesNot) {
    launchToTitle();
    root().enterScene("news");
    std::string body = newsAnswer({{"&lt;a href=\"https://tenfall.example/n\"&gt;Read all about it "
                                    "here&lt;/a&gt;",
                                    "2027-01-04"}});
    ASSERT_EQ(http().answerAll(kList, body), 1);
    View* text = row(0)->find("newsText");
    const float x = text->stageX() + 20, y = text->stageY() + 10;
    app->tapAt(x, y);
    ASSERT_EQ(app->platform.browserOpened.size(), 1u);
    EXPECT_EQ(app->platform.browserOpened[0], "https://tenfall.example/n");
    // A press that moves the list before it lets go is a drag.
    for (auto [type, at] : {std::pair{InputEvent::Type::PointerDown, y},
                            {InputEvent::Type::PointerMove, y + 40},
                            {InputEvent::Type::PointerUp, y + 40}}) {
        InputEvent e;
        e.type = type;
        e.x = x;
        e.y = at;
        app->host.handle(e);
    }
    app->frames(2);
    EXPECT_EQ(app->platform.browserOpened.size(), 1u);
}

TEST_F(Pages, ALinkOpensOnlyWhenItIsAWebAddress) {
    launchToTitle();
    for (const char* href : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x",
                             "smb://host/share", "news/2.html", "--help", "https://tenfall.example/ok"}) {
        root().enterScene("news");
        const std::string link =
            std::string("&lt;a href=\"") + href + "\"&gt;Read all about it here&lt;/a&gt;";
        ASSERT_EQ(http().answerAll(kList, newsAnswer({{link, "2027-01-04"}})), 1);
        View* text = row(0)->find("newsText");
        app->tapAt(text->stageX() + 20, text->stageY() + 10);
    }
    EXPECT_EQ(app->platform.browserOpened, std::vector<std::string>{"https://tenfall.example/ok"});
}

TEST_F(Pages, TheKeysReachTheLinksInReadingOrderAndOpenThemAsATapWould) {
    launchToTitle();
    root().enterScene("news");
    auto link = [](const std::string& href, const std::string& words) {
        return "&lt;a href=\"" + href + "\"&gt;" + words + "&lt;/a&gt;";
    };
    // The first item is long enough to push the second one out of the list's window.
    const std::string first = link("https://tenfall.example/1", "First") + " " + std::string(900, 'x');
    const std::string second = "See " + link("javascript:alert(1)", "this") + " or " +
                               link("https://tenfall.example/2", "that page") + ".";
    // A third item without links: only reading on brings it into view.
    ASSERT_EQ(http().answerAll(kList, newsAnswer({{first, "2027-01-04"},
                                                  {second, "2027-01-03"},
                                                  {std::string(900, 'y'), "2027-01-02"}})),
              1);
    View* mask = news().scrollList.listMaskMC.get();
    View* text = row(1)->find("newsText");
    ASSERT_EQ(text->children.size(), 2u);
    View* script = text->children[0].get();
    View* page = text->children[1].get();
    ASSERT_GT(script->stageY(), mask->stageY() + mask->h) << "the second item starts out of view";
    Stage& stage = app->host.stage;
    app->key(DeviceKey::Down);
    View* firstLink = row(0)->find("newsText")->children[0].get();
    std::vector<View*> seen{stage.keyFocus()};
    for (int i = 0; i < 12 && stage.keyFocus() != script; ++i) {
        app->key(DeviceKey::Next);
        seen.push_back(stage.keyFocus());
    }
    ASSERT_EQ(stage.keyFocus(), script);
    EXPECT_NE(std::find(seen.begin(), seen.end(), firstLink), seen.end()) << "the first item's link before";
    // Focused, the link has been scrolled into the window and the ring lies on its text.
    const focus::Rect box = stage.stageRect(*script);
    EXPECT_GE(box.y, mask->stageY());
    EXPECT_LE(box.y + box.h, mask->stageY() + mask->h);
    EXPECT_EQ(
        app->platform.linkAt(*text, box.x - text->stageX() + box.w / 2, box.y - text->stageY() + box.h / 2),
        "javascript:alert(1)");
    std::optional<focus::Rect> ring = stage.focusRingRect();
    ASSERT_TRUE(ring);
    EXPECT_FLOAT_EQ(ring->x, box.x);
    EXPECT_FLOAT_EQ(ring->w, box.w);
    app->key(DeviceKey::Enter);
    EXPECT_TRUE(app->platform.browserOpened.empty()) << "a script is no web address";
    app->key(DeviceKey::Right);
    ASSERT_EQ(stage.keyFocus(), page);
    capture("focus_news_link");
    app->key(DeviceKey::Enter);
    EXPECT_EQ(app->platform.browserOpened, std::vector<std::string>{"https://tenfall.example/2"});
    // Down reads on past the last link: the list scrolls to its end before the focus leaves it.
    const float before = news().scrollList.listBaseMC->y;
    app->key(DeviceKey::Down);
    app->frames(30);
    EXPECT_EQ(stage.keyFocus(), page);
    EXPECT_LT(news().scrollList.listBaseMC->y, before) << "the list scrolled on";
    // Back by Shift-Tab, and Up reads back up through the long first item to its link.
    app->key(DeviceKey::Prev);
    EXPECT_EQ(stage.keyFocus(), script);
    int ups = 0;
    for (; ups < 40 && stage.keyFocus() != firstLink; ++ups)
        app->key(DeviceKey::Up);
    EXPECT_EQ(stage.keyFocus(), firstLink);
    EXPECT_GT(ups, 1) << "the text between the links scrolled by first";
}

TEST_F(Pages, TheBadgeShowsACountAndHidesForNoneOrAnyFailure) {
    launchToTitle();
    const struct {
        const char* answer; // nullptr: the connection fails
        bool shown;
        const char* text;
    } cases[] = {
        {"0", false, ""},    {"3", true, "3"},     {"12", true, "12"}, {"2147483647", true, "99+"},
        {"many", false, ""}, {nullptr, false, ""},
    };
    for (const auto& c : cases) {
        root().enterScene("title");
        EXPECT_FALSE(shown("title/btnNews/badgeMC")); // hidden while it is fetched
        const int settled =
            c.answer ? http().answerAll(kBadge, badgeAnswer(c.answer)) : http().failAll(kBadge);
        ASSERT_EQ(settled, 1);
        EXPECT_EQ(shown("title/btnNews/badgeMC"), c.shown) << (c.answer ? c.answer : "failure");
        EXPECT_EQ(app->find("title/btnNews/badgeMC/textMC")->text, c.text);
    }
    // An answer after the title was left changes nothing anywhere.
    root().enterScene("title");
    root().enterScene("howto");
    EXPECT_EQ(http().answerAll(kBadge, badgeAnswer("5")), 0);
    root().showNewsBadge(5);
    EXPECT_EQ(app->find("howto/btnNews"), nullptr);
    // With a push notification id the badge asks the other platform's path.
    root().pushNotifID = "token";
    root().enterScene("title");
    EXPECT_EQ(http().answerAll("badge/android/", badgeAnswer("2")), 1);
    EXPECT_TRUE(shown("title/btnNews/badgeMC"));
}

TEST_F(Pages, TheHowToButtonsTurnThePagesAndHideAtTheEnds) {
    launchToTitle();
    tap("title/btnHowto");
    auto check = [&](int page) {
        ASSERT_NE(root().scene<HowtoScene>(), nullptr);
        EXPECT_EQ(root().scene<HowtoScene>()->howToPage, page);
        EXPECT_EQ(app->find("howto/howtoMC")->frame, page);
        EXPECT_EQ(shown("howto/btnPrev"), page > 1) << page;
        EXPECT_EQ(shown("howto/btnNext"), page < 8) << page;
        EXPECT_EQ(app->find("howto/pageTitle")->text,
                  root().text("howto.p" + std::to_string(page) + ".title"));
    };
    check(1);
    const size_t taps = played("SeTap");
    for (int page = 2; page <= 8; ++page) {
        tap("howto/btnNext");
        check(page);
    }
    EXPECT_EQ(played("SeTap"), taps + 7);
    tap("howto/btnPrev");
    check(7);
    EXPECT_EQ(app->find("howto/btnNext")->look, ButtonLook::Up);
    // Every entry starts again at page 1.
    tap("howto/btnHome");
    tap("title/btnHowto");
    check(1);
}

// The how-to page and the lock notice call the levels by the words of the level buttons, in every
// language, in the buttons' order.
TEST_F(Pages, TheHowToAndTheLockNoticeNameTheLevelsAsTheButtonsDo) {
    for (const AppOptions& language : everyLanguage()) {
        SCOPED_TRACE(language.lang + " " + language.locales[0]);
        restart();
        launchToTitle(language);
        tap("title/btnStart");
        std::vector<std::string> names;
        for (const char* label :
             {"select/btn0/label", "select/btn1/label", "select/btn2/label", "select/btnLock/label"}) {
            std::string name = app->find(label)->text;
            name.erase(0, name.find_first_not_of(' '));
            ASSERT_FALSE(name.empty()) << label;
            names.push_back(name);
        }
        tap("select/btnLock");
        EXPECT_NE(app->find("select/menuLock/lockTitle")->text.find(names[3]), std::string::npos)
            << app->find("select/menuLock/lockTitle")->text;
        root().enterScene("title");
        tap("title/btnHowto");
        for (int page = 2; page <= 7; ++page)
            tap("howto/btnNext");
        const std::string page = app->find("howto/pageText")->text;
        EXPECT_EQ(page.find('{'), std::string::npos) << page;
        size_t at = 0;
        for (const std::string& name : names) {
            at = page.find(name, at);
            ASSERT_NE(at, std::string::npos) << "no \"" << name << "\" in order in: " << page;
            at += name.size();
        }
    }
}

TEST_F(Pages, SettingsShowTheirMarksAndSaveHoweverTheSceneIsLeft) {
    launchToTitle();
    tap("title/btnSetting");
    const std::string panel = "setting/listMaskMC/listShiftMC/listBaseMC/";
    auto marks = [&](bool sound, int color) {
        EXPECT_EQ(shown(panel + "btnS1"), !sound);
        EXPECT_EQ(shown(panel + "btnST1"), sound);
        EXPECT_EQ(shown(panel + "btnS0"), sound);
        EXPECT_EQ(shown(panel + "btnST0"), !sound);
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(shown(panel + "btnC" + std::to_string(c)), c != color) << c;
            EXPECT_EQ(shown(panel + "btnCT" + std::to_string(c)), c == color) << c;
        }
    };
    EXPECT_FLOAT_EQ(root().scene<SettingScene>()->scrollList.listBaseMC->y, 141);
    EXPECT_LT(-root().scene<SettingScene>()->scrollList.listMaxHeight,
              root().scene<SettingScene>()->scrollList.defaultY); // the panel is taller than its window
    marks(true, 0);
    // The colours lie below the sound and text size rows.
    ScrollList& list = root().scene<SettingScene>()->scrollList;
    auto scrollTo = [&](const std::string& row) {
        list.listBaseMC->y = float(list.defaultY) - app->find(panel + row)->y + 40;
    };
    scrollTo("colorHead");
    tap(panel + "btnC2");
    EXPECT_EQ(root().blockColorType, 2);
    marks(true, 2);
    // A mark takes no taps: the current choice stays.
    app->tapAt(app->find(panel + "btnCT2")->stageX() + 10, app->find(panel + "btnCT2")->stageY() + 10);
    EXPECT_EQ(root().blockColorType, 2);
    // Leaving by the back key saves the choice the player saw applied, as Home does.
    app->key(DeviceKey::Back);
    EXPECT_EQ(root().sceneName(), "title");
    EXPECT_EQ(root().blockColorType, 2);
    relaunchToTitle();
    EXPECT_EQ(root().blockColorType, 2);
    // Home saves. The last scheme lies below the window until the panel is scrolled.
    tap("title/btnSetting");
    std::string why;
    EXPECT_FALSE(app->tap(panel + "btnC4", &why));
    tap(panel + "btnS0");
    root().scene<SettingScene>()->scrollList.listBaseMC->y =
        float(root().scene<SettingScene>()->scrollList.defaultY) - app->find(panel + "btnC4")->y + 40;
    tap(panel + "btnC4");
    marks(false, 4);
    tap("setting/btnHome");
    EXPECT_EQ(root().sceneName(), "title");
    relaunchToTitle();
    EXPECT_EQ(root().blockColorType, 4);
    EXPECT_FALSE(root().soundFlag);
}

TEST_F(Pages, TheGameServerIsChosenOnTheSettingsKeptApartFromTheRecordAndUsed) {
    namespace fs = std::filesystem;
    const std::string builtIn = config::chooseServer(config::serverType).baseUrl;
    const std::string panel = "setting/listMaskMC/listShiftMC/listBaseMC/";
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The news list is asked of the server in use.
    auto newsAsks = [&](const std::string& base) {
        root().enterScene("news");
        std::vector<size_t> sent = http().sentTo(kList);
        root().enterScene("title");
        return !sent.empty() && http().requests[sent.back()].url.rfind(base, 0) == 0;
    };
    launchToTitle();
    EXPECT_TRUE(newsAsks(builtIn));
    tap("title/btnSetting");
    root().scene<SettingScene>()->scrollList.listBaseMC->y =
        float(-root().scene<SettingScene>()->scrollList.listMaxHeight);
    EXPECT_TRUE(shown(panel + "btnVT0"));
    EXPECT_TRUE(shown(panel + "btnV1"));
    EXPECT_EQ(app->find(panel + "serverMC")->text, "");
    const std::string record = slurp(fs::path(dataDir) / "UserInfo.json");
    ASSERT_FALSE(record.empty());

    // Not an address: said so, nothing changes.
    ASSERT_TRUE(app->type(panel + "serverMC", "ftp://10.1.2.3/"));
    tap(panel + "btnV1");
    EXPECT_EQ(app->find(panel + "serverNote")->text, root().text("setting.serverBad"));
    EXPECT_EQ(root().sBaseURL, builtIn);
    EXPECT_TRUE(shown(panel + "btnVT0"));
    EXPECT_FALSE(fs::exists(fs::path(dataDir) / "server.json"));

    // An address, pasted with spaces, confirmed by Enter: used at once, kept on its own.
    ASSERT_TRUE(app->type(panel + "serverMC", "  http://10.1.2.3:8787 "));
    app->key(DeviceKey::Enter);
    EXPECT_EQ(root().sBaseURL, "http://10.1.2.3:8787/");
    EXPECT_EQ(app->find(panel + "serverMC")->text, "http://10.1.2.3:8787/");
    EXPECT_EQ(app->find(panel + "serverNote")->text, root().text("setting.serverSaved"));
    EXPECT_TRUE(shown(panel + "btnVT1"));
    EXPECT_TRUE(shown(panel + "btnV0"));
    EXPECT_EQ(slurp(fs::path(dataDir) / "UserInfo.json"), record);
    relaunchToTitle();
    EXPECT_TRUE(newsAsks("http://10.1.2.3:8787/"));

    // Back to the built-in server.
    tap("title/btnSetting");
    root().scene<SettingScene>()->scrollList.listBaseMC->y =
        float(-root().scene<SettingScene>()->scrollList.listMaxHeight);
    EXPECT_EQ(app->find(panel + "serverMC")->text, "http://10.1.2.3:8787/");
    tap(panel + "btnV0");
    EXPECT_EQ(root().sBaseURL, builtIn);
    EXPECT_TRUE(shown(panel + "btnVT0"));
    relaunchToTitle();
    EXPECT_TRUE(newsAsks(builtIn));

    // The command line's server is kept too, and a later run without one stays on it.
    relaunch({.server = "https://games.example.org/tenfall/"});
    EXPECT_EQ(root().sBaseURL, "https://games.example.org/tenfall/");
    relaunch();
    EXPECT_EQ(root().sBaseURL, "https://games.example.org/tenfall/");
}

TEST_F(Pages, AKeptServerThatIsNoAddressIsSetAsideForTheBuiltInOne) {
    namespace fs = std::filesystem;
    for (const char* stored : {"{\"baseUrl\": \"javascript:alert(1)\"}", "{\"baseUrl\": 8787}", "[1,2]"}) {
        launch();
        app.reset();
        std::ofstream(fs::path(dataDir) / "server.json") << stored;
        relaunch();
        EXPECT_EQ(root().sBaseURL, config::chooseServer(config::serverType).baseUrl) << stored;
        EXPECT_FALSE(fs::exists(fs::path(dataDir) / "server.json")) << stored;
        bool keptAside = false;
        for (const auto& e : fs::directory_iterator(dataDir))
            keptAside |= e.path().filename().string().rfind("server.json.broken-", 0) == 0;
        EXPECT_TRUE(keptAside) << stored;
        restart();
    }
}

TEST_F(Pages, SoundOffIsSilentAndOnlyTheSwitchingOffTapIsHeard) {
    launchToTitle();
    tap("title/btnSetting");
    const std::string panel = "setting/listMaskMC/listShiftMC/listBaseMC/";
    size_t taps = played("SeTap");
    tap(panel + "btnS0"); // heard: the tap sounds as the switch was
    EXPECT_EQ(played("SeTap"), taps + 1);
    EXPECT_FALSE(root().soundFlag);
    // Turning it off stops nothing by itself and starts nothing later.
    const size_t events = app->platform.headlessSound().events.size();
    root().scene<SettingScene>()->scrollList.listBaseMC->y =
        float(root().scene<SettingScene>()->scrollList.defaultY) - app->find(panel + "btnC2")->y + 40;
    tap(panel + "btnC2");
    root().scene<SettingScene>()->scrollList.listBaseMC->y =
        float(root().scene<SettingScene>()->scrollList.defaultY);
    tap(panel + "btnS1"); // switching on: that tap is silent
    EXPECT_TRUE(root().soundFlag);
    EXPECT_EQ(app->platform.headlessSound().events.size(), events);
    tap(panel + "btnS0");
    tap("setting/btnHome");
    // A whole game with sound off: no music, no effects, no jingle.
    const size_t before = app->platform.headlessSound().events.size();
    tap("title/btnStart");
    tap("select/btn0");
    ASSERT_EQ(root().sceneName(), "game");
    for (int i = 0; i < 20; ++i) {
        root().scene<GameScene>()->moveDrop();
        app->waitMs(1000);
    }
    root().scene<GameScene>()->dispGameStopMenu();
    root().scene<GameScene>()->g_continueGame();
    // Only the switching-off tap, which was already sounding, may still come to its end.
    for (size_t i = before; i < app->platform.headlessSound().events.size(); ++i) {
        const SoundEvent& e = app->platform.headlessSound().events[i];
        if (e.kind != SoundEvent::Kind::End) ADD_FAILURE() << "heard " << e.sound;
    }
    EXPECT_EQ(root().bgmChannel, 0);
}

TEST_F(Pages, TheOtherSceneOpensItsTwoPagesAndStays) {
    launchToTitle();
    tap("title/btnOther");
    tap("other/btnKiyaku");
    tap("other/btnOther");
    EXPECT_EQ(root().sceneName(), "other");
    ASSERT_EQ(app->platform.browserOpened.size(), 2u);
    EXPECT_EQ(app->platform.browserOpened[0], root().kiyakuURL);
    EXPECT_EQ(app->platform.browserOpened[1], root().appURL);
    tap("other/btnHome");
    EXPECT_EQ(root().sceneName(), "title");
}

} // namespace
} // namespace tf::testing
