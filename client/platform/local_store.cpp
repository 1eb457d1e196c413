#include "platform/local_store.h"

#include "platform/files.h"

#include <utility>

namespace tf {

namespace {

// Entry names are the app's own constants; anything that could reach outside the folder is refused.
bool validEntryName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name.front() == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

} // namespace

LocalStore::LocalStore(std::string dataDir) : dataDir_(std::move(dataDir)) {
    ensureDirectory(dataDir_, privateDirMode);
}

std::string LocalStore::entryPath(const std::string& entryName) const {
    if (dataDir_.empty() || !validEntryName(entryName)) return {};
    return dataDir_ + (dataDir_.back() == '/' ? "" : "/") + entryName + ".json";
}

std::optional<nlohmann::json> LocalStore::read(const std::string& entryName) {
    try {
        const std::string path = entryPath(entryName);
        if (path.empty() || !pathExists(path)) return std::nullopt;
        if (const auto text = readFile(path, maxEntryBytes)) {
            auto entry = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
            if (entry.is_object()) return entry;
        }
        moveAside(path);
    } catch (...) {
    }
    return std::nullopt;
}

StoreResult LocalStore::write(const std::string& entryName, const nlohmann::json& entry) {
    try {
        const std::string path = entryPath(entryName);
        if (path.empty() || !entry.is_object()) return StoreResult::Error;
        if (!ensureDirectory(dataDir_, privateDirMode)) return StoreResult::Error;
        // Texts that are not valid UTF-8 (a name from the server, say) must not stop the save.
        const std::string text = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (text.size() > maxEntryBytes) return StoreResult::Error;
        if (!writeFileAtomically(path, text, privateFileMode)) return StoreResult::Error;
        // Saves cut short by a crash leave their temporary files; ours has just been renamed.
        removeAtomicWriteLeftovers(path);
        return StoreResult::Ok;
    } catch (...) {
        return StoreResult::Error;
    }
}

} // namespace tf
