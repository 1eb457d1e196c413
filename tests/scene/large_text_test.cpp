// The largest text size: a settings row and the system dialog grow so that their text still fits
// at its full size, and every screen is drawn at that size under build/captures/ for review.
#include "scene/headless_fixture.h"
#include "screens/howto_scene.h"
#include "screens/news_scene.h"
#include "screens/ranking_scene.h"
#include "screens/setting_scene.h"

namespace tf::testing {
namespace {

// Choosing a size goes through the settings screen and then a relaunch, so a test fetches its
// views again afterwards and carries only numbers across.
class LargeText : public HeadlessTest {
  protected:
    // Chosen on the settings as a player does, and still chosen at the next start.
    void chooseTextSize(TextSize size, const AppOptions& o = {}) {
        const std::string panel = "setting/listMaskMC/listShiftMC/listBaseMC/";
        // The buttons are named by the number of the enum value: for a value of 2, btnZ2 is tapped
        // and btnZT2 is the mark that has to show afterwards.
        const std::string choice = "btnZ" + std::to_string(int(size));
        root().enterScene("setting");
        ScrollList& list = root().scene<SettingScene>()->scrollList;
        // Scrolls by setting the list's position directly, so that the button lies in the window
        // before the tap. With defaultY 0 and the button at 600 the list goes to -580, which puts
        // the button 20 below the list's resting top.
        list.listBaseMC->y = float(list.defaultY) - app->find(panel + choice)->y + 20;
        tap(panel + choice);
        EXPECT_EQ(root().playerSettings.textSize, size);
        EXPECT_TRUE(shown(panel + "btnZT" + std::to_string(int(size))));
        // Laid out anew with the text size rows still in view.
        View* head = app->find(panel + "textHead");
        // Compared on the stage, since the heading's own y is counted inside the scrolled list and
        // would not show where it is seen.
        EXPECT_NEAR(head->stageY(), app->find("setting/listMaskMC")->stageY(), 1);
        tap("setting/btnHome");
        // The options go in again so that the language stays the same; the size is not among them
        // and has to come back from the saved settings.
        relaunchToTitle(o);
        EXPECT_EQ(root().playerSettings.textSize, size);
    }
    // The text laid out as it is drawn (shrunk to fit when it must) against its box.
    float laidOutHeight(const View& v) { return app->platform.measureTextHeight(v); }
    // Text shrunk to its box would fit whatever the box, so the tests compare this unshrunk height
    // to prove that the box itself grew.
    float fullHeight(const View& v) { return root().fullTextHeight(v); }
    // The world list's request, whichever period it asks for.
    bool answerWorld(const std::string& body) {
        // Newest request first, so one left over from an earlier visit to the list is not answered
        // in its place. The index is tested before it is lowered: three requests give 2, 1, 0, and
        // with none the loop never runs.
        for (size_t i = http().requests.size(); i-- > 0;)
            if (http().requests[i].url.find("/list/world/") != std::string::npos)
                return http().answer(i, body);
        // No world list was asked for; callers check the result, so a missing request fails the
        // test.
        return false;
    }
};

TEST_F(LargeText, ARowAndADialogGrowSoThatTheirTextFitsAtItsFullSize) {
    const std::string panel = "setting/listMaskMC/listShiftMC/listBaseMC/";
    // Plain numbers rather than views, because the two sets are compared after the scene was
    // entered anew and the app relaunched.
    struct Measures {
        float rowH, labelH, labelFull, nextRowY, dialogH, messageH, messageFull, okY;
    };
    auto measure = [&]() {
        root().enterScene("setting");
        View* row = app->find(panel + "btnK2");
        View* label = row->find("label");
        // Filled in the order of the fields: the four row values now, the four dialog values as
        // zeros until the dialog is open.
        Measures m{row->h, label->h, fullHeight(*label), app->find(panel + "btnK3")->y, 0, 0, 0, 0};
        root().menuErrorSystemInit("The game could not reach the server. Check the connection and try "
                                   "again in a moment; your scores are kept until then.");
        View* dialog = root().dialog("menuErrorSystem");
        View* message = dialog->find("errorMSG");
        m.dialogH = dialog->h;
        // The bottom edge of the message's box, not its height, so that it can be compared with
        // the button's y in the same dialog.
        m.messageH = message->y + message->h;
        m.messageFull = message->y + fullHeight(*message);
        m.okY = dialog->find("btnY")->y;
        EXPECT_LE(dialog->y + dialog->h, root().stageH);
        EXPECT_GE(dialog->y, 0);
        return m;
    };
    launchToTitle();
    // Measured before the size is chosen, since the choice is saved and outlives the relaunch.
    const Measures normal = measure();
    chooseTextSize(TextSize::Largest);
    const Measures large = measure();
    // The label's text at full size fits its grown box, and the row grew around it.
    EXPECT_GT(large.labelFull, normal.labelFull * 1.3f);
    EXPECT_LE(large.labelFull, large.labelH + 0.5f);
    // The row must grow by at least as much as its label: a label going from 40 to 60 needs a row
    // 20 higher, less half a unit for rounding.
    EXPECT_GE(large.rowH - normal.rowH, large.labelH - normal.labelH - 0.5f);
    EXPECT_GE(large.nextRowY - normal.nextRowY, large.rowH - normal.rowH - 0.5f);
    // The dialog grew, and its button moved below the message's grown box.
    EXPECT_GT(large.dialogH, normal.dialogH);
    EXPECT_GE(large.okY, large.messageH);
    EXPECT_GT(large.messageH, normal.messageH);
    // The rows below never overlap the one above.
    View* k2 = app->find(panel + "btnK2");
    EXPECT_GE(app->find(panel + "btnK3")->y, k2->y + k2->h - 0.5f);
}

TEST_F(LargeText, ListRowsGrowAndStandApartByTheirNewHeight) {
    const std::string answer =
        "<response><result>true</result><data>"
        "<rank><name>Annabelle Longname</name><score>300</score><response>1000</response>"
        "<user_id>1</user_id><num>1</num></rank>"
        "<rank><name>Bo</name><score>200</score><response>2000</response>"
        "<user_id>2</user_id><num>2</num></rank>"
        "<rank><name>Cy</name><score>120</score><response>3000</response>"
        "<user_id>3</user_id><num>3</num></rank>"
        "<rank><name>Di</name><score>100</score><response>4000</response>"
        "<user_id>4</user_id><num>4</num></rank></data></response>";
    const std::string list = "rankingWorld/listMaskMC/listShiftMC/listBaseMC/";
    auto rowsAt = [&](TextSize size) {
        // Normal is what a first start has, so it is measured without a visit to the settings;
        // this also means it has to be measured first.
        if (size != TextSize::Normal) chooseTextSize(size);
        root().enterScene("rankingWorld");
        // The rows are built from the answer, so they can be looked up only after it. They are
        // named by their index from 0, which makes "3" the fourth.
        EXPECT_TRUE(answerWorld(answer));
        View* first = app->find(list + "0");
        View* fourth = app->find(list + "3");
        EXPECT_TRUE(first && fourth);
        View* name = fourth->find("nameMC");
        View* bg = fourth->find("bg");
        // At the largest size the name at its full size fits its box; the card holds the box.
        if (size == TextSize::Largest) {
            EXPECT_LE(fullHeight(*name), name->h + 0.5f);
        }
        // The boxes nest: the name ends inside the card, and the card inside the row.
        EXPECT_LE(name->y + name->h, bg->y + bg->h + 0.5f);
        EXPECT_LE(bg->y + bg->h, fourth->h + 0.5f);
        EXPECT_GE(fourth->y - app->find(list + "2")->y, fourth->h - 0.5f); // no overlap
        // From the first row to the fourth is three row steps, so the growth of each step adds up:
        // a span of 180 at the normal size has to pass 207 at the largest.
        return std::pair{fourth->y - first->y, fullHeight(*name)};
    };
    launchToTitle();
    const auto [normalSpan, normalText] = rowsAt(TextSize::Normal);
    const auto [largeSpan, largeText] = rowsAt(TextSize::Largest);
    EXPECT_GT(largeText, normalText * 1.3f);
    EXPECT_GT(largeSpan, normalSpan * 1.15f);
}

TEST_F(LargeText, EveryScreenIsDrawnAtTheLargestSize) {
    launchToTitle();
    chooseTextSize(TextSize::Largest);
    for (const std::string& scene : AppRoot::sceneNames()) {
        if (scene == "startup") continue;
        root().enterScene(scene);
        capture("largest_" + scene);
    }
    root().enterScene("setting");
    root().menuErrorSystemInit("The game could not reach the server. Check the connection and try again.");
    capture("largest_setting_dialog");
    // The account dialogs over the ranking menu.
    root().enterScene("ranking");
    root().scene<RankingScene>()->rn_noName();
    capture("largest_dialog_entry");
    // Each dialog is hidden before the next opens, so that a picture shows one alone.
    root().hideDialog(root().dialog("menuEntry"));
    root().menuEntry2Init();
    capture("largest_dialog_entry2");
    root().hideDialog(root().dialog("menuEntry2"));
    root().menuErrorIDInit(3, root().getServerConnectErrorMsg());
    capture("largest_dialog_errorID");
    // The lists with rows.
    root().enterScene("rankingWorld");
    ASSERT_TRUE(
        answerWorld("<response><result>true</result><data><rank><name>Ann</name><score>300</score>"
                    "<response>61000</response><user_id>1</user_id><num>1</num></rank>"
                    "<rank><name>ฟ้าใส</name><score>200</score><response>2000</response>"
                    "<user_id>2</user_id><num>2</num></rank><rank><name>김하늘</name><score>90</score>"
                    "<response>3000</response><user_id>3</user_id><num>4</num></rank></data></response>"));
    capture("largest_rankingWorld_rows");
    root().lockLevel = 1; // no unlock notice over the list
    // The account is set before the scene is entered, as the list is requested on entering.
    root().userID = "123456789";
    root().secretID = "abcdefghijklmnopqrstuvwxyz012345";
    root().enterScene("friendList");
    // Exactly one request must have been waiting. The three friends differ in status, 0, 1 and 2,
    // so the picture has a row of each.
    ASSERT_EQ(
        http().answerAll("friend/list/",
                         "<response><result>true</result><data>"
                         "<friend><name>Mina</name><user_id>100000001</user_id><status>0</status></friend>"
                         "<friend><name>ฟ้าใส</name><user_id>100000002</user_id><status>1</status></friend>"
                         "<friend><name>김하늘</name><user_id>100000003</user_id><status>2</status></friend>"
                         "</data></response>"),
        1);
    capture("largest_friendList_rows");
    root().enterScene("news");
    // The tags are escaped so that they survive the XML and reach the news text as markup.
    ASSERT_EQ(http().answerAll(
                  "information/kovarin/android",
                  "<response><info><comment>Welcome to &lt;b&gt;Tenfall&lt;/b&gt;! The winter event starts "
                  "on Friday: scores count twice.</comment><date>2026-12-20</date></info>"
                  "<info><comment>Version 1.1 brings the Clear block colours.</comment>"
                  "<date>2026-12-01</date></info></response>"),
              1);
    capture("largest_news_rows");
}

TEST_F(LargeText, TheLongestPagesAreDrawnAtTheLargestSizeInThaiAndKorean) {
    for (const char* lang : {"th", "ko"}) {
        // Kept in a variable because the relaunch inside chooseTextSize needs the same language as
        // the first launch.
        const AppOptions o{lang, {std::string(lang) + "-XX"}};
        launchToTitle(o);
        chooseTextSize(TextSize::Largest, o);
        // Guards the pictures: English names here would mean that the language was not taken up.
        EXPECT_NE(root().rankNameArray.at(0), "Easy") << "drawn in " << lang;
        auto shoot = [&](const std::string& name) { capture("largest_" + name + "_" + lang); };
        shoot("title");
        // The focus ring around a grown button.
        app->key(DeviceKey::Down);
        // The first key only shows the ring; this one moves it.
        app->key(DeviceKey::Down);
        ASSERT_NE(app->host.stage.focusRing(), nullptr);
        shoot("focus_title");
        for (int page : {3, 7}) {
            root().enterScene("howto");
            root().scene<HowtoScene>()->howToPage = page;
            // Setting the page number does not draw it; dispPage puts that page on the screen.
            root().scene<HowtoScene>()->dispPage();
            shoot("howto" + std::to_string(page));
        }
        root().enterScene("setting");
        shoot("setting");
        for (int i = 0; i < 4; ++i)
            app->key(DeviceKey::Down);
        ASSERT_NE(app->host.stage.focusRing(), nullptr);
        shoot("focus_setting");
        root().enterScene("friend");
        shoot("friend");
        root().enterScene("result");
        shoot("result");
        // The next language begins as a first start, without the size saved here, and chooses it
        // for itself.
        restart();
    }
}

} // namespace
} // namespace tf::testing
