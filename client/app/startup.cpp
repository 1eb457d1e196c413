// Start-up: the steps in their order, then the 3-second logo.
#include "app/app_root.h"
#include "app/config.h"
#include "app/scene.h"
#include "app/startup_scene.h"
#include "share/share_text.h"

namespace tf {

AppRoot::AppRoot(Platform& p, Scheduler& s, Stage& st, const LayoutLibrary& l, const PictureCatalog& pics)
    : platform(p), scheduler(s), stage(st), layouts(l), pictures(pics) {}

AppRoot::~AppRoot() {
    platform.onBrowserError = nullptr; // the platform outlives us
    scene_.reset();                    // while every field its closing reaches still stands
}

void AppRoot::startUp() {
    // Language tables, and the fixed screen texts of the same language, before any view is
    // built: the start-up scene's dialog must read in the player's language too.
    checkLang();
    screenTexts.load(platform.assetsDir() + "/texts", getLangType());

    // The start-up scene is on show from the first step.
    enterScene("");

    // Stage size and configuration.
    stageW = platform.stageWidth();
    stageH = platform.stageHeight();
    serverTypeFlag = config::serverType;
    DemoEventFlag = config::demoEvent;
    SNSScoreType = config::snsScoreType;
    sendScoreAppName = "kovarin";
    pushNotifID = "";
    std::string production = config::productionBaseUrl;
    webSite = production + "site/";
    ftURL = production + "comment/" + sendScoreAppName + "/";

    // Flags and an empty field; the field geometry is fixed.
    sceneNo = 0;
    lockLevel = DemoEventFlag == 1 ? 1 : 0;
    blockColorType = 0;
    soundFlag = true;

    // Play-log statements.
    SQL_createString = playLogCreateStatement;
    SQL_addString = playLogAddString;

    // User record defaults.
    userName = userID = secretID = userPass = nextMsgDate = lastStartedDate = PushNotifToken = "";
    playCount = 5;
    maxPlayCount = 5;
    PushNotifFlag = 0;
    checkNewsDay = "1970-01-01 00:00:00";
    setSaveArray();

    // Sounds; the play log file and the record's entry name.
    createSounds();
    dbFile = platform.dataDir() + "/" + playLogDatabaseName;
    sharedObjName = "UserInfo";

    // Display name, the sharing services.
    appName = getAppName();
    twRoot = share::serviceRoot(config::twitterHost);
    twMobileRoot = share::serviceRoot(std::string(config::twitterHost).find("://") == std::string::npos
                                          ? std::string("mobile.") + config::twitterHost
                                          : config::twitterHost);
    lineRoot = share::serviceRoot(config::lineHost);

    // The game server by server type.
    // The game server: the built-in one until loadData reads the player's choice.
    sBaseURL = config::chooseServer(serverTypeFlag).baseUrl;

    // Outside text is read as UTF-8 everywhere; then the advertising consent request,
    // which runs on its own.
    platform.requestAdvertisingConsent();

    // Device keys and activation are delivered by the host to onHardKeyDown,
    // activateHandler and deactivateHandler; the data link file's name by server type.
    dataLinkFileName = config::chooseServer(serverTypeFlag).dataLinkFileName;

    // Outside addresses; the review page always points at the production server.
    appURL = production + "apps/";
    thisURL = production + "comment/" + sendScoreAppName + "/";
    kiyakuURL = production + "privacy/";
    infoURL = "android";
    platform.onBrowserError = [this](const std::string&) { dispBrowserError(); };

    // No dialog over the logo.
    hideCover();
    if (dialog("menuErrorSystem")) dialog("menuErrorSystem")->visible = false;

    // The play log, then the saved record.
    openSQL();
    loadData();
    loadSeedStock();

    if (auto* logo = scene<StartupScene>()) logo->startLogoPause();
}

void StartupScene::startLogoPause() {
    // The logo stays for 3 x 1000 ms. The timer belongs to the start-up scene, so a back
    // key that skips to the title also ends it.
    logoTimer = app.scheduler.startTimer(
        1000, 3, nullptr, [this] { logoTimerEnd(); }, owner());
}

void StartupScene::logoTimerEnd() {
    logoTimer = 0;
    // Started to watch a replay: the game scene plays it in place of the title.
    if (!app.pendingReplay.empty()) {
        const std::string text = std::move(app.pendingReplay);
        app.pendingReplay.clear();
        if (app.watchReplayText(text)) return; // this scene is gone
    }
    app.enterNextScene(); // this scene is gone when it returns
}

} // namespace tf
