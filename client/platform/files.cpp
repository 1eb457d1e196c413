/*
 * Reads files whole under a size limit, replaces them through a temporary file and a rename, moves
 * a file aside under a stamped name, and holds an exclusive lock on a file. Failures come back as
 * a status, a bool or an empty optional. Two process-wide hooks let a caller inject open errors
 * into readWholeFile and follow the stages of writeFileAtomically; they have no locking, so set or
 * clear them only while no other thread is using these functions.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tf {

namespace {

// A static inside the function is built on first use, so the hook exists even for a call made
// during static initialization.
AtomicWriteHook& atomicWriteHook() {
    static AtomicWriteHook hook;
    return hook;
}

std::function<int(const std::string&)>& openFaultHook() {
    static std::function<int(const std::string&)> hook;
    return hook;
}

// write may take fewer bytes than it was given, so the loop moves on by what was taken until
// nothing is left. An interrupted call is simply repeated.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The folder that holds path ("." for a bare name).
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

void setAtomicWriteHook(AtomicWriteHook hook) {
    atomicWriteHook() = std::move(hook);
}

void clearAtomicWriteHook() {
    atomicWriteHook() = {};
}

// The hook returns an errno value that readWholeFile reports as if open had failed; 0 lets the
// real open go ahead.
void setOpenFaultHook(std::function<int(const std::string& path)> hook) {
    openFaultHook() = std::move(hook);
}

void clearOpenFaultHook() {
    openFaultHook() = {};
}

// data is filled only when the status is Ok, so a read that fails halfway never hands out a
// partial file. A file of exactly maxBytes is accepted, one byte more is TooLarge.
FileRead readWholeFile(const std::string& path, std::size_t maxBytes) {
    FileRead result;
    if (const auto& hook = openFaultHook()) {
        if (const int error = hook(path); error != 0) {
            result.status = error == ENOENT ? FileRead::Status::Missing : FileRead::Status::CannotOpen;
            result.error = error;
            return result;
        }
    }
    // Non-blocking so that a FIFO put in place of the file cannot hang the app.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.error = errno;
        // ENOTDIR means that a parent in the path is no folder, so the file cannot exist either.
        result.status = result.error == ENOENT || result.error == ENOTDIR ? FileRead::Status::Missing
                                                                          : FileRead::Status::CannotOpen;
        return result;
    }
    // The allocations below can throw; catching here makes sure the descriptor is still closed.
    try {
        struct stat st {};
        // Type and size are asked of the open descriptor, not the path, so they describe the very
        // file that is read even if the name is replaced meanwhile.
        if (::fstat(fd, &st) != 0) {
            result.status = FileRead::Status::CannotOpen;
            result.error = errno;
        } else if (!S_ISREG(st.st_mode)) {
            result.status = FileRead::Status::NotRegular;
        } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
            result.status = FileRead::Status::TooLarge;
        } else {
            std::string data;
            data.reserve(static_cast<std::size_t>(st.st_size));
            std::vector<char> buffer(16384);
            result.status = FileRead::Status::Ok;
            for (;;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    result.status = FileRead::Status::CannotOpen;
                    result.error = errno;
                    break;
                }
                if (n == 0) break;
                // The file may have grown since fstat.
                if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
                    result.status = FileRead::Status::TooLarge;
                    break;
                }
                data.append(buffer.data(), static_cast<std::size_t>(n));
            }
            if (result.status == FileRead::Status::Ok) result.data = std::move(data);
        }
    } catch (...) {
        result.status = FileRead::Status::CannotOpen;
        result.error = ENOMEM;
        result.data.clear();
    }
    ::close(fd);
    return result;
}

// Folds every failure into nullopt; a caller that must tell a missing file from an unreadable one
// needs readWholeFile.
std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) {
    FileRead r = readWholeFile(path, maxBytes);
    if (r.status != FileRead::Status::Ok) return std::nullopt;
    return std::move(r.data);
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Creates each level in turn: "/a/b" makes "/a" at pos 2 and "/a/b" at pos 4. The umask still
// applies to mode, and folders that already exist keep theirs.
bool ensureDirectory(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    try {
        for (std::size_t pos = 1; pos <= path.size(); ++pos) {
            if (pos != path.size() && path[pos] != '/') continue;
            // A parent we may not create (such as /home) may still exist; the final check decides.
            ::mkdir(path.substr(0, pos).c_str(), static_cast<mode_t>(mode));
        }
    } catch (...) {
        return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Anyone opening path finds either the old contents or the complete new ones. False does not prove
// that the old contents remain: the steps after the rename can fail too, with the new file already
// in place.
bool writeFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
    if (path.empty() || path.back() == '/') return false;
    std::string tempPath;
    std::string folder;
    AtomicWriteHook hook; // a copy, so that a hook may replace itself
    try {
        // The temporary file sits beside the target because rename cannot cross file systems.
        tempPath = path + ".tmp-XXXXXX";
        folder = parentOf(path);
        hook = atomicWriteHook();
    } catch (...) {
        return false;
    }
    auto reachStage = [&hook](std::string_view stage) {
        if (hook.onStage) hook.onStage(stage);
    };
    // mkstemp writes the name it chose into tempPath, which the rename and the cleanup then use.
    const int fd = ::mkstemp(tempPath.data());
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);

    // Pass false once close has been called, even if it failed: on Linux the number is already
    // released and could belong to another thread's file by then.
    auto fail = [&](bool open) {
        if (open) ::close(fd);
        ::unlink(tempPath.c_str());
        return false;
    };

    // mkstemp makes 0600; set the wanted mode exactly, whatever the umask.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(true);

    // Written in two parts so that a hook can act between them: 5 bytes split into 2 and 3 unless
    // midWriteAt says otherwise, and that is capped at the data's size.
    std::size_t split = data.size() / 2;
    if (hook.midWriteAt) split = std::min(*hook.midWriteAt, data.size());

    reachStage("before-write");
    if (!writeAll(fd, data.data(), split)) return fail(true);
    reachStage("mid-write");
    if (!writeAll(fd, data.data() + split, data.size() - split)) return fail(true);
    reachStage("before-fsync");
    // The contents must reach the disk before the rename does, or a power loss could leave the
    // final name on an incomplete file.
    if (::fsync(fd) != 0) return fail(true);
    if (::close(fd) != 0) return fail(false);

    if (::rename(tempPath.c_str(), path.c_str()) != 0) return fail(false);
    reachStage("after-rename");

    // Without the folder flush the rename itself may not survive a power loss.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    reachStage("before-dir-fsync");
    const int rc = ::fsync(dirFd);
    // Some file systems cannot flush a folder; the rename has happened all the same.
    const bool ok = rc == 0 || errno == EINVAL || errno == ENOTSUP;
    ::close(dirFd);
    // Writes cut short by a crash leave their temporary files; ours has just been renamed.
    if (ok) removeAtomicWriteLeftovers(path);
    return ok;
}

// For "save.dat" this removes "save.dat.tmp-a1B2c3" but not "save.dat.tmp-old", which has three
// characters instead of six. It cannot tell a leftover from a temporary file still being written,
// so writers of the same path must not overlap.
void removeAtomicWriteLeftovers(const std::string& path) {
    try {
        const auto slash = path.find_last_of('/');
        const std::string folder = parentOf(path);
        const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return;
        // Names are collected first and removed after the scan, so that our own unlinking does not
        // change the folder under readdir.
        std::vector<std::string> leftovers;
        while (const dirent* item = ::readdir(dir)) {
            const std::string_view name = item->d_name;
            // mkstemp's six characters follow the prefix.
            if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix)
                leftovers.emplace_back(name);
        }
        ::closedir(dir);
        for (const auto& name : leftovers) {
            const std::string full = folder + "/" + name;
            struct stat st {};
            // lstat does not follow links, so a symbolic link with a matching name is left alone.
            if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
        }
    } catch (...) {
    }
}

// Returns the new name, or nullopt if nothing was moved, which includes a file that does not
// exist.
std::optional<std::string> moveAside(const std::string& path) {
    try {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // This stamp stays in use when the local time cannot be worked out.
        char stamp[32] = "00000000-000000";
        if (::localtime_r(&now, &local) != nullptr)
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        const std::string base = path + ".broken-" + stamp;

        // The first try has no number; when that name is taken the next ones end in "-2", "-3" and
        // so on.
        for (int attempt = 1; attempt <= 1000; ++attempt) {
            const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
            // link() refuses an existing name, so an earlier copy is never replaced.
            if (::link(path.c_str(), target.c_str()) == 0) {
                // For a moment the file has both names. If the old one cannot be removed, the new
                // one is withdrawn and the file stays where it was.
                if (::unlink(path.c_str()) == 0) return target;
                ::unlink(target.c_str());
                return std::nullopt;
            }
            if (errno == EEXIST) continue;
            if (errno == ENOENT) return std::nullopt;
            // File systems without hard links: check, then rename.
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0) continue;
            if (::rename(path.c_str(), target.c_str()) == 0) return target;
            return std::nullopt;
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace tf

namespace tf {

// Never waits: LOCK_NB makes flock return at once when the lock is taken. fd_ is set only after
// the lock is held, and O_NOFOLLOW refuses a symbolic link as the lock file.
FolderLock::FolderLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Set only when the lock has another holder, not for other errors. errno is read before
        // close, which may overwrite it.
        elsewhere_ = errno == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

// Closing the descriptor gives up the lock; the lock file itself stays on disk.
FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor, or its destructor would close it and end the lock held here.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_), elsewhere_(other.elsewhere_) {
    other.fd_ = -1;
}

// A lock already held here is released before the other is taken over; the self-check keeps an
// object from closing its own.
FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        elsewhere_ = other.elsewhere_;
        other.fd_ = -1;
    }
    return *this;
}

} // namespace tf
