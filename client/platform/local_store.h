// The app's own key-value store: one JSON file per entry in the data folder, each written whole
// and atomically, readable by the user alone.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tf {

// Pending is what a store reports while it waits for the user to grant space; this file store
// never does, but the app handles it the same as Error.
enum class StoreResult { Ok, Error, Pending };

class LocalStore {
  public:
    // Entries are small records; a larger file is not ours and is set aside like any unreadable one.
    static constexpr std::size_t maxEntryBytes = 64 * 1024;

    // Creates the folder (0700) when it is missing; a failure shows up as Error on write.
    explicit LocalStore(std::string dataDir);

    // The stored entry (a JSON object), or nothing when there is none. An entry file that cannot
    // be read or parsed counts as none and is moved aside, so that nothing is destroyed silently.
    std::optional<nlohmann::json> read(const std::string& entryName);

    // Writes the entry (a JSON object) whole, replacing the stored one.
    StoreResult write(const std::string& entryName, const nlohmann::json& entry);

    // The file of an entry, or "" when the name could leave the folder.
    std::string entryPath(const std::string& entryName) const;

    const std::string& folder() const { return dataDir_; }

  private:
    std::string dataDir_;
};

} // namespace tf
