// Caps on how fast one client may create accounts, send friend requests and look players up.
#pragma once

namespace tfs {

// Zero lifts a rate; the defaults suit people, not scripts.
struct RequestCaps {
    int maxPendingRequests = 50; // open requests a player may have sent, and may have received
};

} // namespace tfs
