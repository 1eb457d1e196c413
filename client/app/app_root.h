// AppRoot: the one root object. Every piece of state is a plain field, grouped by subsystem;
// its operations are defined in the folder of the subsystem they belong to.
#pragma once

#include "game/field_geometry.h"
#include "net/server_types.h"
#include "platform/layout.h"
#include "platform/pictures.h"
#include "platform/platform.h"
#include "platform/scheduler.h"
#include "platform/stage.h"
#include "storage/play_log.h"
#include "text/screen_texts.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tf {

struct AppRoot;

// A dialog's own fields, hung on its view: the link back and the scene that opened it.
struct DialogData : ViewData {
    AppRoot* rootMC = nullptr;
    int scNo = 0;
};

struct AppRoot {
    AppRoot(Platform& platform, Scheduler& scheduler, Stage& stage, const LayoutLibrary& layouts,
            const PictureCatalog& pictures);

    // --- services (not state) ---
    Platform& platform;
    Scheduler& scheduler;
    Stage& stage;
    const LayoutLibrary& layouts;
    const PictureCatalog& pictures;

    // --- scene shell ---
    int sceneNo = 0;                           // 1 title, 2 game until it is left, 0 elsewhere
    TimerId logoTimer = 0;                     // the 3 x 1000 ms start-up pause
    std::string currentScene;                  // name of the scene on show; "" for the start-up scene
    int sceneOrder = 0;                        // 1-based position of the current scene in the scene list
    OwnerId sceneOwner = 0;                    // owns the timers and frame handlers the current scene started
    std::vector<uint64_t> sceneStageListeners; // stage-wide pointer listeners of the current scene
    View* sceneMC = nullptr;                   // the current scene's root view
    std::vector<std::string> lookupMisses;     // scene paths the code asked for and the layout lacks
    View* coverScreenMC = nullptr;             // the dimming cover of the current scene
    // Dialog fields: whatever dialog the current scene carries under each name.
    View* menuMC = nullptr;
    View* menuLock = nullptr;
    View* menuNG = nullptr;
    View* menuErrorSystem = nullptr;
    View* menuErrorConnection = nullptr;
    View* reviewMenu = nullptr;
    View* menuBegin = nullptr;
    View* menuFriend = nullptr;
    View* menuEntry = nullptr;
    View* menuEntry2 = nullptr;
    View* menuError = nullptr;
    View* menuErrorID = nullptr;

    // --- configuration (fixed at build time, set by start-up) ---
    int serverTypeFlag = 0;
    int DemoEventFlag = 0;
    int SNSScoreType = 1;
    std::string sBaseURL;
    std::string sendScoreAppName;
    std::string pushNotifID;
    std::string webSite;
    std::string thisURL;
    std::string ftURL;
    std::string appURL;
    std::string kiyakuURL;
    std::string infoURL;
    std::string dataLinkFileName;

    // --- screen size ---
    float stageW = 0, stageH = 0; // the stage's size in units, read at start

    // --- field geometry (fixed; game/field_geometry.h holds the figures) ---
    static constexpr int fieldX = tf::fieldX, fieldY = tf::fieldY;                 // columns, rows
    static constexpr int blockSizeW = tf::blockSizeW, blockSizeH = tf::blockSizeH; // one cell
    // Column 0's left edge, the floor, and where a new block's bottom edge starts.
    static constexpr int fieldFrameX = tf::fieldFrameX, fieldFrameBottomY = tf::fieldFrameBottomY,
                         fieldFrameStartY = tf::fieldFrameStartY;

    // --- puzzle ---
    std::array<std::array<int, fieldX>, fieldY> blockArray{};   // [row][column], row 0 at the bottom
    std::vector<std::vector<std::array<int, 2>>> delBlockArray; // recorded groups of (column, row)
    bool delCheck = false;                                      // the current search recorded a group
    int comboCounter = 0;                                       // clearing passes of the current cycle
    int score = 0;
    int dropSpd = 5; // fall speed given to the next block, units per frame
    int nxBlock = 1; // the number that enters next

    // --- game scene views (rebound on each entry of "game") ---
    View* blockBase = nullptr;       // the field layer: "btmp" and "b" + cell index
    View* nextBlockMC = nullptr;     // the preview
    View* charaMC = nullptr;         // the character, four poses
    View* scoreMC = nullptr;         // the score text
    View* levelMC = nullptr;         // the level's picture
    View* gameOverMC = nullptr;      // the game-over sign
    View* gameOverCoverMC = nullptr; // the cover over the field at game over
    uint64_t goNextListener = 0;     // the screen tap after game over

    // --- game in progress ---
    int gameLevel = 0;    // 0 Easy, 1 Normal, 2 Hard, 3 Very Hard
    int gameFlag = 0;     // 1 while the pause menu is up
    int gamePlayFlag = 0; // 1 from game over on
    int64_t startTime = 0, endTime = 0,
            pastTime = 0;          // game clock readings and the time run before the last pause, ms
    int gameTimerFlag = 0;         // 1 from the clock's start until it stops
    bool gameTimerRunning = false; // running rather than paused, while gameTimerFlag is 1
    int64_t totalTime = 0;         // the finished game's play time, ms
    bool fallPaused = false;       // the falling block asks for no frames while a dialog covers it

    // --- user record ---
    std::string userName, userID, secretID, userPass;   // the account; empty secretID: none
    int playCount = 5;                                  // plays left today
    int lockLevel = 0;                                  // 1 once two friends opened Very Hard for good
    int blockColorType = 0;                             // block colour scheme 0..4
    bool soundFlag = true;                              // sound on
    std::string nextMsgDate;                            // from this day the title asks for a review
    int maxPlayCount = 5;                               // the day's allowance, 5..10
    std::string lastStartedDate;                        // the last day counted
    std::string PushNotifToken;                         // written as loaded
    int PushNotifFlag = 0;                              // written as loaded
    std::string checkNewsDay = "1970-01-01 00:00:00";   // when the news list was last read
    std::string sharedObjName = "UserInfo";             // the record's store entry
    nlohmann::json saveArray = nlohmann::json::array(); // the record as last built, slot order

    // --- server ---
    std::function<void()> nextFunction;      // the continuation of the request that stored it
    uint64_t nextFunctionOwner = 0;          // which request that is
    uint64_t lastRequestId = 0;              // numbers every request sent
    std::string entName, entID, addFriendID; // what the latest request of each kind sent
    std::vector<FriendEntry> friendList;     // the last friend list loaded
    std::vector<RankingRow> rankingList;     // rows of the ranking on show
    std::vector<NewsItem> newsList;          // items of the news scene

    // --- language ---
    std::vector<std::string> rankNameArray;       // 4 level names
    std::vector<std::string> snsMessageArray;     // 14 message pieces
    std::vector<std::string> systemErrorMsgArray; // connection error, day-start advice, save error
    std::string appName;                          // display name in the device language
    ScreenTexts screenTexts; // fixed texts of screens and dialogs, in the device language

    // --- sound ---
    SoundId bgmMain = -1, seCorrect = -1, seIncorrect = -1, seTap = -1, seFit = -1, seDecide = -1,
            seNext = -1;                                        // the six sounds, loaded at start
    ChannelId bgmChannel = 0, seChannel = 0, jingleChannel = 0; // 0: empty

    // --- play log ---
    std::string dbFile;                                            // playData.db in the app's data folder
    PlayLog dbConnect;                                             // opened once at start-up, never closed
    std::string SQL_createString, SQL_addString, SQL_selectString; // statement texts set at start

    // --- scrolling lists and loader ---
    int listBaseX = 0, listBaseY = 0, listHeight = 0, defaultY = 0,
        listMaxHeight = 0;                                                  // list geometry per scene
    float clickPoint[2]{}, releasePoint[2]{}, position[2]{}, velocity[2]{}; // drag and flick state; y is used
    float deceleration = 0.2f;                                              // easing per frame

    // --- how-to pages ---
    int howToMaxPage = 8, howToPage = 1; // pages of the how-to scene, the one shown

    // --- sharing ---
    float webX = 0, webY = 0, webWidth = 0, webHeight = 0; // the posting view's place
    std::string tw_postMessage;                            // the text of the post being made

    // ===== app/: start-up and scene flow =====
    void startUp();
    void logoTimerEnd();
    void enterScene(const std::string& name);
    void enterNextScene();
    void onHardKeyDown(DeviceKey key);
    void activateHandler();
    void deactivateHandler();
    // The dialog convention: cover, dialog, rootMC; the caller then runs the dialog's init.
    // Nothing (but the cover) when the scene lacks the dialog.
    DialogData* showDialog(View* dialog);
    void hideDialog(View* dialog);
    void hideCover();
    // Wires a scene control: pressable, tap handler, removal handler.
    void wireControl(View* control, std::function<void()> onTap, std::function<void(View&)> onRemoved);
    // Unwires one control by name, as the removal handlers do.
    static void unwireControl(View& control);
    View* sceneView(const std::string& path);
    // Text views with automatic height take the height of their laid-out text, the whole tree.
    void fitTextHeights(View& root);
    // A stage-wide pointer listener that ends with the scene.
    uint64_t listenStage(StageEvent type, std::function<void(const PointerEvent&)> fn);
    void unlistenStage(uint64_t id);
    std::string text(const std::string& key) const { return screenTexts.get(key); }

    // ===== text/: language =====
    std::string getLangType() const;
    void checkLang();
    std::string getAppName() const;
    // Stops a localised picture on its language frame.
    void setLangFrame(View& picture) const;

    // ===== sound/ =====
    void createSounds();
    void playBGM(int mode);
    void playSE(const std::string& name);
    void bgmChannelCompleteHandler();
    void onChannelEnd(ChannelId channel);

    // ===== game/: field and falling block =====
    void bornNewBlock(int column, int number);
    void putNewBlock(int column, int row, int number);
    void moveRight();
    void moveLeft();
    void moveDrop();
    // The falling block stops asking for frames while a dialog covers the game, and goes on
    // where it was. Either may be called again; the second call does nothing.
    void pauseFall();
    void resumeFall();
    // ===== game/: sum-to-ten clearing =====
    void checkField();
    void bornOrDeleteHandler();
    void deleteBlockHandler();
    void checkCloseHandler();
    int addPoint(const std::vector<std::array<int, 2>>& group);
    void deleteBlock(const std::vector<std::array<int, 2>>& group);
    void closeArray();
    void setDropSpeed();
    // ===== game/: game flow =====
    void setGame();
    void bornRandomBlock(int mode);
    void timerStart();
    void timerPause();
    void timerReStart();
    void timerStop();
    void gameOver();
    void waitGameOverDisp();
    void goNext();
    void dispStopMenu();
    void dispGameStopMenu();
    void g_continueGame();
    void g_exitGame();
    void removeAllEvent();
    void removeAllGameEvent(View& control);
    void dellAllParts();
    // The arrow keys and space act as the move and drop buttons during a game.
    void onGameKey(DeviceKey key);
    // ===== game/: level select and daily plays =====
    void setSelect();
    void selMonHandler(View& button);
    void s_goTitle();
    void s_goRanking();
    void s_lockMsg();
    void s_goFriend();
    void s_goFriendContinue();
    void removeAllSelectEvent(View& control);
    void t_checkPlayCount();
    // The day's maximum and the last counted day; t_checkPlayCount refills the plays and saves.
    void checkMaxPlayCount(const std::string& last, const std::string& today);
    void checkLockRelease();
    void fl_playVeryHard();
    void fl_closeMenu();
    // Shows the plays counter: `places` marks, `marked` of them filled.
    void showPlayCount(View* counter, int places, int marked);

    // ===== storage/: saved record, play log, data link file =====
    void setSaveArray();
    void openSQL();
    void loadData();
    void saveData();
    void savePlayData(int64_t play);
    void SQLSaveErrorHandler(const std::string& message);
    void saveDataLinkFiles();
    bool checkDataLinkFiles() const;
    void loadDataLinkFiles();

    // ===== net/: the request convention =====
    // POSTs the fields to sBaseURL + path. onReply gets the parsed answer of any complete
    // reply (result "true", "false" or neither), onFailure a connection failure.
    uint64_t sendRequest(const std::string& path, const FormFields& fields,
                         std::function<void(const struct ServerReply&)> onReply,
                         std::function<void()> onFailure);
    std::string getServerConnectErrorMsg() const;
    std::string getDayStartServerConnectErrorMsg() const;
    void syncUserName(const std::string& secret, std::function<void()> continuation = nullptr);

    // ===== screens/ =====
    void setTitle();
    void setTitleContinue();
    void removeAllTitleEvent(View& control);
    void t_go(const std::string& scene);
    void t_openPage(const std::string& url);
    void setPlaceholderScene();
    void removeAllPlaceholderEvent(View& control);
    void menuErrorSystemInit(const std::string& message);
    void getNewsCount();
};

} // namespace tf
