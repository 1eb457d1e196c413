// Caps on how fast one client may create accounts, send friend requests, look players up, send
// scores and watch replays. The store counts them (Store::takeRate), so that every server process
// on one database shares them.
#pragma once

namespace tfs {

// Zero lifts a rate; the defaults suit people, not scripts.
struct RequestCaps {
    int maxPendingRequests = 50;     // open requests a player may have sent, and may have received
    int registrationsPerMinute = 10; // per client address
    // Player look-ups by ID; an address gets more, as players may share one behind a NAT.
    int lookupsPerMinute = 30;
    int addressLookupsPerMinute = 120;
    // Scores: a game takes minutes, so more than this is a script; an address gets more for a NAT.
    int scoresPerMinute = 4;
    int addressScoresPerMinute = 60;
    // Replays: a player watches a few a minute; each costs several list reads.
    int replaysPerMinute = 30;
    int addressReplaysPerMinute = 240;
    // Public game pages have no account: per address only, with room for a link shared in a group.
    int watchPagesPerMinute = 60;
};

} // namespace tfs
