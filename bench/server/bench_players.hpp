// The benchmarks' players: IDs spread over the nine-digit range, a fresh secret each, named
// player0, player1, ...
#pragma once

#include <string>
#include <vector>

#include "service/service.hpp"

namespace tfs::bench {

// `bulk` is SqliteStore::Bulk or PgBulk.
template <class Bulk>
void addPlayers(Bulk& bulk, int players, TimeMs now, std::vector<UserId>& ids,
                std::vector<std::string>& secrets) {
    ids.reserve(ids.size() + static_cast<std::size_t>(players));
    for (int i = 0; i < players; ++i) {
        UserId id = 100000000 + static_cast<UserId>(i) * 8999 % 900000000;
        std::string secret = newSecretId();
        bulk.addAccount(id, secretDigest(secret), "player" + std::to_string(i), now);
        ids.push_back(id);
        secrets.push_back(std::move(secret));
    }
}

} // namespace tfs::bench
