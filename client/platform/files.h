// Small file services for the stores: capped whole-file reads, atomic replacement, setting aside
// files that cannot be read. Nothing here throws; failures come back as empty results or false.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tf {

// Files that hold account keys are for the user alone.
inline constexpr unsigned privateFileMode = 0600;
inline constexpr unsigned sharedFileMode = 0644;
inline constexpr unsigned privateDirMode = 0700;

// How reading a whole file went. A file that is there but cannot be opened or read (no
// permission, an I/O error) is told from one that was read and is not ours, so that a caller
// never takes the first for damage.
struct FileRead {
    enum class Status { Ok, Missing, NotRegular, TooLarge, CannotOpen };
    Status status = Status::Missing;
    std::string data; // the content when Ok
    int error = 0;    // errno when CannotOpen
};
FileRead readWholeFile(const std::string& path, std::size_t maxBytes);

// The whole content of a regular file, or nothing when it is missing, not a regular file,
// unreadable or larger than maxBytes.
std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes);

// True when something (file, folder, ...) exists at path.
bool pathExists(const std::string& path);

// Creates the folder and any missing parents with the given mode. True when path is a folder
// afterwards.
bool ensureDirectory(const std::string& path, unsigned mode = privateDirMode);

// Replaces path with data so that a reader sees either the old content or the new one, whole,
// even when the process dies at any point: a temporary file in the same folder is written and
// flushed, renamed over the target, and the folder is flushed. The file gets exactly the given
// mode. False on any failure; the temporary file is then removed and the target left alone. After
// a success the temporaries of earlier writes that died are removed too.
bool writeFileAtomically(const std::string& path, std::string_view data, unsigned mode);

// Removes temporary files that writes of path left behind when the process died mid-way. A
// successful writeFileAtomically does this itself.
void removeAtomicWriteLeftovers(const std::string& path);

// Renames an unreadable file to PATH.broken-YYYYMMDD-HHMMSS (with -2, -3, ... behind it when that
// name is taken), never replacing an earlier one. The new path, or nothing when it could not move.
std::optional<std::string> moveAside(const std::string& path);

// Test hook for crash tests: onStage is called at each stage of writeFileAtomically, with
// "before-write", "mid-write", "before-fsync", "after-rename" and "before-dir-fsync", so that a test
// can kill the process there. "mid-write" comes after midWriteAt bytes (half the data by default).
struct AtomicWriteHook {
    std::function<void(std::string_view stage)> onStage;
    std::optional<std::size_t> midWriteAt;
};
void setAtomicWriteHook(AtomicWriteHook hook);
void clearAtomicWriteHook();

// Test hook for faults that root cannot be made to meet (tests run as root): when it returns an
// errno for a path, readWholeFile fails to open that path with it.
void setOpenFaultHook(std::function<int(const std::string& path)> hook);
void clearOpenFaultHook();

// Holds an exclusive lock on a file for as long as it lives, so that two copies of the app never
// write one data folder. The lock goes with the process, however it ends.
class FolderLock {
  public:
    FolderLock() = default;
    // Takes the lock on path (created 0600 when missing) without waiting.
    explicit FolderLock(const std::string& path);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Another process (or another lock in this one) holds it; false for any other failure.
    bool heldElsewhere() const { return elsewhere_; }

  private:
    int fd_ = -1;
    bool elsewhere_ = false;
};

} // namespace tf
