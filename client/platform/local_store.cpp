/*
 * Keeps named records as JSON files in one data folder, one object per file. Every operation first
 * turns the entry name into a path, and an empty path means the name or the folder was refused.
 * Loading separates a file that cannot be opened from one whose content is unusable, because only
 * the latter may be moved aside. Exceptions inside load, setAside and write become result values.
 */
#include "platform/local_store.h"

#include "platform/files.h"
#include "platform/json_text.h"

#include <cerrno>
#include <utility>

namespace tf {

namespace {

// Entry names are the app's own constants; anything that could reach outside the folder is refused.
bool validEntryName(const std::string& name) {
    // A dot may appear inside a name but not first, which rules out "." and ".."; with no '/'
    // among the allowed characters the name stays a single path component.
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
    // The outcome is not checked here, since write ensures the folder again and reports a failure.
    ensureDirectory(dataDir_, privateDirMode);
}

std::string LocalStore::entryPath(const std::string& entryName) const {
    if (dataDir_.empty() || !validEntryName(entryName)) return {};
    return dataDir_ + (dataDir_.back() == '/' ? "" : "/") + entryName + ".json";
}

std::optional<nlohmann::json> LocalStore::read(const std::string& entryName) {
    Loaded loaded = load(entryName);
    // Missing, unopenable and broken records all look alike to this caller; use load where the
    // difference matters.
    if (loaded.status != Loaded::Status::Ok) return std::nullopt;
    return std::move(loaded.entry);
}

LocalStore::Loaded LocalStore::load(const std::string& entryName, bool setAsideBroken) {
    Loaded result;
    try {
        const std::string path = entryPath(entryName);
        if (path.empty()) return result;
        FileRead file = readWholeFile(path, maxEntryBytes);
        if (file.status == FileRead::Status::Missing) return result;
        if (file.status == FileRead::Status::CannotOpen) {
            // No permission is no damage: the record may be whole, so nothing may replace it.
            result.status = Loaded::Status::CannotOpen;
            result.error = file.error;
            return result;
        }
        if (file.status == FileRead::Status::Ok) {
            auto entry = parseJsonText(file.data);
            if (entry.is_object()) {
                result.status = Loaded::Status::Ok;
                result.entry = std::move(entry);
                return result;
            }
        }
        // Reached when the text is no JSON object or the read ended in a status not handled above.
        // The status is the same whether or not the file was moved; a failed move gives an empty
        // keptAs.
        result.status = Loaded::Status::SetAside;
        if (setAsideBroken) result.keptAs = moveAside(path).value_or("");
    } catch (...) {
        // An exception says nothing about the file's content, so it is reported as CannotOpen, not
        // as damage. Starting from a fresh result drops anything filled in halfway.
        result = Loaded{};
        result.status = Loaded::Status::CannotOpen;
        result.error = ENOMEM;
    }
    return result;
}

std::string LocalStore::setAside(const std::string& entryName) {
    try {
        const std::string path = entryPath(entryName);
        if (path.empty()) return {};
        return moveAside(path).value_or("");
    } catch (...) {
        return {};
    }
}

StoreResult LocalStore::write(const std::string& entryName, const nlohmann::json& entry) {
    try {
        const std::string path = entryPath(entryName);
        if (path.empty() || !entry.is_object()) return StoreResult::Error;
        if (!ensureDirectory(dataDir_, privateDirMode)) return StoreResult::Error;
        // Texts that are not valid UTF-8 (a name from the server, say) must not stop the save.
        const std::string text = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        // The same limit that load reads with, newline included, so a record too large to be read
        // back is never written.
        if (text.size() > maxEntryBytes) return StoreResult::Error;
        if (!writeFileAtomically(path, text, privateFileMode)) return StoreResult::Error;
        return StoreResult::Ok;
    } catch (...) {
        return StoreResult::Error;
    }
}

} // namespace tf
