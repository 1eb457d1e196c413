/*
 * Turns a refusal from the server into the key of one of the app's screen texts. The message is
 * compared whole with a table of known sentences, then with one prefix whose tail varies. Whatever
 * matches neither gives nullptr, and AppRoot::serverText then shows the server's own words.
 * Several sentences can share a key, and the lookup keeps no state between calls.
 */
#include "net/server_messages.h"

namespace tf {

namespace {

// Both members only point at text, so an entry must refer to storage that outlives the table, as
// string literals and the header's inline constants do.
struct KnownMessage {
    std::string_view text;
    const char* key;
};

// Word for word as the server writes them.
constexpr KnownMessage kExact[] = {
    {kUnknownAccountMessage, "server.unknownAccount"},
    {"The request could not be read.", "server.malformed"},
    {"Not found.", "server.malformed"},
    {"Method not allowed.", "server.malformed"},
    {"Request too large.", "server.malformed"},
    {"Request header too large.", "server.malformed"},
    {"Please send the request with a Content-Length.", "server.malformed"},
    {"Please use a name of 1 to 16 characters.", "server.badName"},
    {"The ID or the pass is wrong or has expired.", "server.wrongPass"},
    {"Too many wrong tries. Please try again later.", "server.tooManyTries"},
    {"No player has this ID.", "server.noPlayer"},
    {kSelfMessage, "server.self"},
    {"A request or friendship with this player already exists.", "server.exists"},
    {"There is no request from this player.", "server.notPending"},
    {"This player is not on your list.", "server.noRelation"},
    {"The list of friends is full.", "server.friendLimit"},
    {"Too many friend requests are waiting for an answer.", "server.pendingLimit"},
    {"Unknown level.", "server.badLevel"},
    {"The score is out of range.", "server.badScore"},
    {"The play time is out of range.", "server.badTime"},
    {"The system name is not acceptable.", "server.badOs"},
    {"Too many requests. Please try again in a minute.", "server.tooFast"},
    {"The server could not complete the request.", "server.serverError"},
    {"The server is busy. Please try again.", "server.serverError"},
    {"This server only ranks scores sent with the replay of their game.", "server.replayMissing"},
    {"Too many wrong tries at this pass. Please get a new pass on your other device.", "server.passWornOut"},
    {"The server is too busy to check this game. Please try again later.", "server.busy"},
    {"This game was not started on a seed from this server for your account (it was played offline), so its "
     "score is not ranked.",
     "server.seedUnknown"},
    {"The score of this game has already been sent.", "server.alreadySent"},
    {"A game started after this one has been sent already, so this one is not ranked.",
     "server.seedSuperseded"},
    {"This game was started on a seed that has expired, so its score is not ranked.", "server.seedExpired"},
    {"Replay not found", "server.replayNotFound"},
    {"This server keeps no replays", "server.noReplays"},
};

// A refused replay names its reason after this; the reason is for developers, not players.
constexpr std::string_view kScoreRefusedPrefix = "The score was not accepted: ";

} // namespace

// The match is exact, down to case and the final full stop: "Replay not found" has a key, "Replay
// not found." gives nullptr. When the server rewords a sentence, its entry must change too, or
// players get the untranslated text.
const char* serverMessageKey(std::string_view errorMsg) {
    for (const KnownMessage& m : kExact)
        if (m.text == errorMsg) return m.key;
    // Only the start is compared, because the reason after it varies; the caller gets the key
    // without that reason.
    if (errorMsg.starts_with(kScoreRefusedPrefix)) return "server.scoreRefused";
    // An empty message ends here too, as no entry in the table is empty.
    return nullptr;
}

} // namespace tf
