// AppRoot: the one root object. Every piece of state is a plain field, grouped by subsystem;
// its operations are defined in the folder of the subsystem they belong to.
#pragma once

#include "gamecore/field_geometry.h"
#include "net/server_reply.h"
#include "net/server_types.h"
#include "platform/files.h"
#include "platform/layout.h"
#include "platform/pictures.h"
#include "platform/platform.h"
#include "platform/scheduler.h"
#include "platform/stage.h"
#include "storage/play_log.h"
#include "storage/player_settings.h"
#include "storage/seed_stock.h"
#include "text/screen_texts.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tf {

struct AppRoot;
class Scene;

// A dialog's own fields, hung on its view: the link back and the scene that opened it.
struct DialogData : ViewData {
    AppRoot* rootMC = nullptr;
    int scNo = 0;
    std::vector<View*> wired; // the buttons setMenu wired, unwired together by the first tap
    bool coverWired = false;  // a tap on the cover around the dialog acts too
    bool holdsGame = false;   // shown over a running game, which waits for it
    std::optional<std::pair<float, float>> messageBox; // y and height of its message as laid out
};

// A finished game whose score is still to go to the ranking.
struct FinishedGame {
    int level = 0;
    int score = 0;
    int64_t timeMs = 0;
    std::string replay;
    bool newBest = false; // it scored more than the level's best kept so far
};

// One row of a scene's control table: the control's name and what its tap does.
struct SceneControl {
    std::string name;
    std::function<void()> op;
};

// One button of a dialog and the operation its tap calls once the dialog is unwired. A button
// with `ready` that answers false (a required field is empty) does nothing and stays armed.
struct MenuButton {
    std::string name;
    std::function<void()> op;
    std::function<bool()> ready = nullptr;
};

// The data folder's replay files: the last finished game, and the best game of a level.
inline constexpr const char* lastReplayFileName = "replay_last.txt";
// The file in the data folder whose lock says which running copy owns the folder.
inline constexpr const char* dataLockFileName = "tenfall.lock";
std::string bestReplayFileName(int level);

struct AppRoot {
    AppRoot(Platform& platform, Scheduler& scheduler, Stage& stage, const LayoutLibrary& layouts,
            const PictureCatalog& pictures);
    ~AppRoot();

    // --- services (not state) ---
    Platform& platform;
    Scheduler& scheduler;
    Stage& stage;
    const LayoutLibrary& layouts;
    const PictureCatalog& pictures;

    // --- scene shell ---
    int sceneNo = 0;                       // 1 title, 2 game until it is left, 0 elsewhere
    int padsConnected = 0;                 // game controllers plugged in now
    std::unique_ptr<Scene> scene_;         // the scene on show; none before start-up
    std::vector<std::string> lookupMisses; // scene paths the code asked for and the layout lacks

    // --- configuration (fixed at build time, set by start-up) ---
    int serverTypeFlag = 0;
    int DemoEventFlag = 0;
    int SNSScoreType = 1;
    std::string sBaseURL;
    std::string chosenServer;      // the player's game server (server.json); "": the built-in one
    PlayerSettings playerSettings; // volumes, text size and the game's keys (settings.json)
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

    // --- games ---
    // The level of the game last set up: the ranking lists open on it once the game is gone.
    int gameLevel = 0;
    // Seeds a verifying server issued for games to come; the stock outlives every game.
    SeedStock seedStock;
    bool seedsAsked = false;   // a request for more is outstanding
    std::string pendingReplay; // a replay to watch once the logo pause is over, before any scene

    // --- user record ---
    std::string userName, userID, secretID, userPass; // the account; empty secretID: none
    std::string goneSecret;      // a secret the server said it does not know, this run; not saved
    int playCount = 5;           // plays left today
    int lockLevel = 0;           // 1 once two friends opened Very Hard for good
    int blockColorType = 0;      // block colour scheme 0..4
    bool soundFlag = true;       // sound on
    std::string nextMsgDate;     // from this day the title asks for a review
    int maxPlayCount = 5;        // the day's allowance, 5..10
    std::string lastStartedDate; // the last day counted
    std::string PushNotifToken;  // written as loaded
    int PushNotifFlag = 0;       // written as loaded
    std::string checkNewsDay = "1970-01-01 00:00:00";   // when the news list was last read
    std::string sharedObjName = "UserInfo";             // the record's store entry
    nlohmann::json saveArray = nlohmann::json::array(); // the record as last built, slot order
    FolderLock dataLock;                                // this copy's hold on the data folder
    bool recordHeldBack = false;                        // no record save this run; the player was told
    std::vector<std::string> storageNotices;            // storage messages not yet read, oldest first

    // --- server ---
    std::map<RequestId, OwnerId> pendingRequests; // sent and not yet settled, with their owner
    std::string entName, entID;                   // what the latest request of each kind sent
    std::vector<FriendEntry> friendList;          // the last friend list loaded
    int friendListLoads = 0;                      // list loads started; an older one's answer is stale
    RequestId renameRequest = 0;                  // the rename the name change scene sent last

    std::map<RequestId, TimerId> requestDeadlines;   // when each pending request gives up
    std::map<std::string, RequestId> latestRequests; // the latest request of each kind that has one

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
    // "Combo2" on: the clear of a chain's further passes, each higher.
    std::vector<SoundId> seCombo;

    // --- play log ---
    std::string dbFile;                                            // playData.db in the app's data folder
    PlayLog dbConnect;                                             // opened once at start-up, never closed
    std::string SQL_createString, SQL_addString, SQL_selectString; // statement texts set at start

    // --- watch links: the public pages of the player's own games, as the server named them ---
    std::map<std::string, std::string> watchPaths; // replay id -> watch path, from replay answers
    int lastWatchLevel = -1, lastWatchScore = -1;  // the game last ranked with a page, from its answer
    std::string lastWatchPath;                     // that page's path; empty: none

    // --- loader ---
    ViewRef loaderMC;          // the loading indicator on the overlay, or none
    TimerId loaderMCTimer = 0; // its 60 x 1000 ms time-out
    FrameId loaderSpin = 0;    // turns the indicator while it shows

    // --- sharing ---
    std::string twRoot, twMobileRoot, lineRoot; // the services' root addresses, from the build

    // ===== app/: start-up and scene flow =====
    void startUp();
    void enterScene(const std::string& name);
    // Enters the scene with what the screen before hands it (the level to play, the finished
    // game), given to the new scene object before its entry runs.
    void enterScene(const std::string& name, const std::function<void(Scene&)>& handOver);
    void enterNextScene();
    void onHardKeyDown(DeviceKey key);
    // A key press as the device coded it: taken by a settings row waiting for a key, else the key
    // it stands for goes to onHardKeyDown.
    void onKeyCode(KeyCode code, bool shift = false);
    // What a key press means here: a running game takes the game's keys, menus the focus keys.
    std::optional<DeviceKey> keyMeaning(KeyCode code, bool shift);
    // A running game on show with nothing over it: its keys drive the block, not the focus.
    bool gameHasTheKeys();
    // The height a text view's text takes at its full size (the room larger text asks for).
    float fullTextHeight(const View& v);
    // A game controller was plugged in or pulled out: the how-to page on show says so.
    void padsChanged();
    void activateHandler();
    void deactivateHandler();
    // Every scene's name in order; the start-up scene's is "".
    static const std::vector<std::string>& sceneNames();
    // Every view the root points at (its ViewRef fields); each must be on the stage or null.
    std::vector<const View*> heldViews() const;
    // The dialog convention: cover, dialog, rootMC; the caller then runs the dialog's init.
    // Nothing (but the cover) when the scene lacks the dialog.
    DialogData* showDialog(View* dialog);
    // Shows the dialog and wires its buttons: the first tap on any of them (or on the cover, when
    // onCover is given) unwires them all, puts them back to their normal look, then runs its one
    // operation. nullptr when the scene lacks the dialog.
    DialogData* setMenu(View* dialog, const std::vector<MenuButton>& buttons,
                        std::function<void()> onCover = nullptr);
    void unwireMenu(View* dialog);
    // A tap on the button, as its dialog wired it; nothing once it is unwired.
    void pressIfWired(View* button);
    // Enter in the field taps the button.
    void submitsTo(View* field, View* button);
    // A dialog over a running game holds it (clock and fall) until its first button tap.
    void holdGame(View* dialog);
    void releaseGame(View* dialog);
    void hideDialog(View* dialog);
    void hideCover();
    // Wires the current scene's controls from its table; each control's removal runs the scene's
    // removal handler.
    void wireControls(const std::vector<SceneControl>& controls);
    // Wires one control: pressable, tap handler, removal handler.
    void wireControl(View* control, std::function<void()> onTap, std::function<void(View&)> onRemoved);
    // Unwires one control by name, as the removal handlers do.
    static void unwireControl(View& control);
    View* sceneView(const std::string& path);
    // The scene on show: its object (cast to a scene class: nullptr when another is on show),
    // its name ("" for the start-up scene), the owner of what it started, its root view.
    Scene* scene() const { return scene_.get(); }
    template <class S> S* scene() const { return dynamic_cast<S*>(scene_.get()); }
    std::string sceneName() const;
    OwnerId sceneOwner() const;
    View* sceneRoot() const;
    // A dialog of the scene on show by name, and its dimming cover; nullptr if it has none.
    View* dialog(const std::string& name) const;
    View* cover() const { return dialog("coverScreenMC"); }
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
    // Every localised picture of the tree (one with an "en" frame) on its language frame.
    void setLangFrames(View& root) const;

    // ===== sound/ =====
    void createSounds();
    void applyVolumes(); // the settings' volumes, to the sound output
    void playBGM(int mode);
    void playSE(const std::string& name);
    void bgmChannelCompleteHandler();
    void onChannelEnd(ChannelId channel);

    // ===== game/: the game scene =====
    // Starts watching a saved replay on the scene "game"; false when the text is no replay.
    bool watchReplayText(const std::string& text, std::string* error = nullptr);
    // ===== game/: level select and daily plays =====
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
    // The game server: the one given on the command line (then kept), else the kept choice, else
    // the built-in one. loadData runs it once it knows whether this copy may write.
    void loadServerChoice();
    bool saveServerChoice();
    // Volumes, text size and keys; a file that is not ours is set aside for the defaults.
    void loadPlayerSettings();
    bool savePlayerSettings();
    void useServer(const std::string& chosen); // "" for the built-in one
    // Queues a message for the system error dialog that stays, scene after scene, until the
    // player closes it; the same message is never queued twice.
    void storageNotice(const std::string& message);
    // Shows the oldest queued message, if any, on the scene on show.
    void showStorageNotice();
    // ===== game/: the seeds a verifying server issues =====
    void loadSeedStock();
    void saveSeedStock();
    void takeServerSeeds(const ServerReply& r);
    void requestSeeds();
    std::optional<uint64_t> takeGameSeed();

    // ===== net/: the request convention =====
    // Requests that must outlive the scene that sent them (an account the server made is never lost).
    static constexpr OwnerId kAppOwner = 0;
    // POSTs the fields to sBaseURL + path. onReply gets the parsed answer of any complete
    // reply (result "true", "false" or neither; one over the size cap comes as a reply marked
    // tooLarge), onFailure a connection failure, also when no answer came within 30 seconds;
    // neither runs once the owner's requests are cancelled (leaving a scene cancels those it owned).
    RequestId sendRequest(OwnerId owner, const std::string& path, const FormFields& fields,
                          std::function<void(const ServerReply&)> onReply, std::function<void()> onFailure);
    // The same for a request whose answer replaces what the one before it asked for (a list): the
    // request of that kind still out is cancelled, so only the latest one's answer can arrive.
    RequestId sendLatestRequest(const std::string& kind, OwnerId owner, const std::string& path,
                                const FormFields& fields, std::function<void(const ServerReply&)> onReply,
                                std::function<void()> onFailure);
    void cancelRequests(OwnerId owner);
    void dropRequest(RequestId id);   // cancelled: its transfer let go, neither handler runs
    void forgetRequest(RequestId id); // settled: no longer pending, its deadline stopped
    // For an answer that came but cannot be read (over the size cap).
    std::string getBadAnswerMsg() const;
    // Runs fn only while the scene that is on show now is still on show.
    std::function<void()> whileSceneLasts(std::function<void()> fn);
    std::string getServerConnectErrorMsg() const;
    std::string getDayStartServerConnectErrorMsg() const;
    // A server's error_msg as the player reads it: the app's own words where it knows the text.
    std::string serverText(const std::string& errorMsg) const;
    // ===== net/: the account endpoints =====
    // The account this device holds is one the server has said it does not know.
    bool accountGone() const { return !secretID.empty() && secretID == goneSecret; }
    // Every answer passes here: one that calls the secret it was sent with unknown marks it gone.
    void noteAccountReply(const ServerReply& r, const std::string& sentSecret);
    void nameEntry(const std::string& name);
    void getOneTimePass();
    void getSecretID(const std::string& id, const std::string& pass);
    void changeUserName(const std::string& name);
    void syncUserName(const std::string& secret, std::function<void()> nextFunction = nullptr);
    void getOneTimePass2();
    void getSecretID2(const std::string& pass);
    // Answer handlers; `scene` is the scene that sent the request: its dialogs open only while it
    // is still on show, whatever the answer does to the account.
    // `played` is the result screen's game the registration was for, when it came from there.
    void onCompleteNameEntry(const ServerReply& r, OwnerId scene, const std::optional<FinishedGame>& played);
    void onErrorNameEntry(OwnerId scene);
    void onCompleteGetOneTimePass(const ServerReply& r);
    void onErrorGetOneTimePass();
    void onCompleteGetSecretID(const ServerReply& r, OwnerId scene);
    void onErrorGetSecretID(OwnerId scene);
    void onCompleteChangeName(const ServerReply& r, OwnerId scene);
    void onErrorChangeName();
    void onCompleteGetUserName(const ServerReply& r, const std::function<void()>& next);
    void onErrorGetUserName();
    void onCompleteGetOneTimePass2(const ServerReply& r);
    void onErrorGetOneTimePass2();
    void onCompleteGetSecretID2(const ServerReply& r, OwnerId scene);
    void onErrorGetSecretID2(OwnerId scene);
    // ===== net/: the friend endpoints =====
    // Both loads empty friendList first; the continuation belongs to the load and runs once.
    void loadFriendList(std::function<void()> next);
    void loadDayStartFriendList(std::function<void()> next);
    void getFriendList(const std::string& secret, std::function<void()> next);
    void getDayStartFriendList(const std::string& secret, std::function<void()> next);
    void getUserNameFromID(const std::string& secret, const std::string& id);
    void demandFriend(const std::string& secret, const std::string& id);
    void approvalFriend(const std::string& secret, const std::string& id);
    void refuseFriend(const std::string& secret, const std::string& id);
    // `load` is the number of the list load that asked; an answer of an older one is dropped.
    void onCompleteGetFriendList(const ServerReply& r, int load, const std::function<void()>& next);
    void onErrorGetFriendList(int load, const std::function<void()>& next);
    void onCompleteDayStartGetFriendList(const ServerReply& r, int load, const std::function<void()>& next);
    void onErrorDayStartGetFriendList(int load, const std::function<void()>& next);
    // `id` is the player ID looked up; an answer for an ID no longer in the field is dropped.
    void onCompleteGetUserNameFromID(const ServerReply& r, const std::string& id);
    void onErrorGetUserNameFromID(const std::string& id);
    void onCompleteDemandFriend(const ServerReply& r);
    void onErrorDemandFriend();
    void onCompleteApprovalFriend(const ServerReply& r);
    void onErrorApprovalFriend();
    void onCompleteRefuseFriend(const ServerReply& r);
    void onErrorRefuseFriend();
    // ===== net/: the news endpoints =====
    // The list is the app's request: a late answer still records the reading, but draws only on
    // the scene that asked. The badge request is the title's.
    void getNewsList(const std::string& secret);
    void onCompleteGetNewsList(const ServerReply& r, OwnerId scene);
    void onErrorGetNewsList(OwnerId scene);
    void getNewsCount();
    void onCompleteGetNewsCount(const ServerReply& r);
    void onErrorGetNewsCount();
    // The title's news badge: hidden for 0, the count otherwise; nothing off the title.
    void showNewsBadge(int count);

    // ===== screens/: the dialogs every scene shares, and the loading indicator =====
    // The length counter beside a capped input field ("countMC"), kept up as the player types.
    void wireCharCount(View* field);
    void menuErrorSystemInit(const std::string& message);
    // No browser showed a page the app opened: the player hears of it on the scene on show.
    void dispBrowserError();
    // The system error dialog's message, in the middle of its box when shorter than the box.
    void setErrorSystemText(const std::string& message);
    // The title's day-start connection error: OK hides it and the cover, then retries.
    void menuErrorConnectionInit(const std::string& message, std::function<void()> retry);
    void menuErrorIDInit(int scNo, const std::string& message);
    void menuErrorInit(int scNo);
    void menuEntryInit(int scNo);
    void menuEntry2Init();
    void menuDispIDInit(const std::string& id, const std::string& pass);
    void menuDispID2Init(const std::string& pass);
    void menuEntryIDInit(int scNo);
    void menuEntryID2Init(int scNo, const std::string& name);
    void menuEntryIDEInit(int scNo);
    void menuEntryIDE_OKInit(int scNo, const std::string& name);
    void menuEntryIDE_ERInit(int scNo);
    // The scene operations behind a scene number: close, decide, re-entry, and the extra step
    // after a registration or take-over. Unknown numbers do nothing.
    void accountClose(int scNo);
    void accountDecide(int scNo, const std::string& name);
    void accountReentry(int scNo);
    void accountPresent(int scNo);
    static int dialogScNo(const View* dialog);
    // What the name dialogs of every scene number share: close them all (tap sound, cover too),
    // or send the typed name (tap sound, the entry dialog hidden, the cover kept).
    void closeNameDialogs();
    void sendName(const std::string& name);
    void dispLoaderMC();
    void deleteLoaderMC(int keepCover = 0);
    void loaderMCTimeOver();
    // ===== screens/: the name change =====
    // The name change notices, after their two seconds; the rename's answer closes them.
    void delMenu();
    // ===== net/: scores and rankings =====
    // The replay is the game's own: by the time a late registration sends it, the next game may
    // have been played.
    void sendScore(const std::string& secret, int level, int points, int64_t timeMs, const std::string& os,
                   const std::string& replay);
    // A watch path the server gave for a replay id, kept for this run (a bounded number of them).
    void keepWatchLink(const std::string& replayId, const std::string& path);
    // The address of the public page of the player's own row of a list on a level, when the
    // server named one (the row's replay answer, or the score answer of that very game); "" else.
    std::string watchLinkFor(const RankingRow& row, int level) const;
    void onCompleteSendScore(const ServerReply& r);
    void onErrorSendScore();
};

} // namespace tf
