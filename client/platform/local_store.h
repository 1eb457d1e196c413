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

    // The stored entry (a JSON object), or nothing when there is none. An entry file that was
    // read and is not ours counts as none and is moved aside, so that nothing is destroyed
    // silently; one that cannot be opened at all stays where it is.
    std::optional<nlohmann::json> read(const std::string& entryName);

    struct Loaded {
        enum class Status {
            Missing,   // no entry yet
            Ok,        // entry holds the stored object
            SetAside,  // the file was not ours (bad JSON, too large, nested too deep, no file)
            CannotOpen // the file is there but could not be opened or read; it was left alone
        };
        Status status = Status::Missing;
        nlohmann::json entry;
        std::string keptAs; // SetAside: where the file went ("" when it could not be moved)
        int error = 0;      // CannotOpen: errno
    };
    // read() with the reason when there is no entry. With setAsideBroken false a file that is
    // not ours stays where it is (SetAside is still reported, keptAs empty).
    Loaded load(const std::string& entryName, bool setAsideBroken = true);

    // Moves the entry's file aside, for an entry that parsed but holds nothing usable. Where it
    // went, or "" when it could not be moved.
    std::string setAside(const std::string& entryName);

    // Writes the entry (a JSON object) whole, replacing the stored one.
    StoreResult write(const std::string& entryName, const nlohmann::json& entry);

    // The file of an entry, or "" when the name could leave the folder.
    std::string entryPath(const std::string& entryName) const;

    const std::string& folder() const { return dataDir_; }

  private:
    std::string dataDir_;
};

} // namespace tf
