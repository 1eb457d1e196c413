#include "log/log.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "base/clock.hpp"
#include "base/text.hpp"

namespace tfs {

namespace {

class LogQueue {
  public:
    void push(std::string line) {
        bool wasEmpty;
        {
            std::lock_guard lock(mutex_);
            if (finished_ || bytes_ + line.size() > kMaxBytes) {
                ++dropped_;
                totalDropped_.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            if (!thread_.joinable()) thread_ = std::thread([this] { drain(); });
            bytes_ += line.size();
            wasEmpty = lines_.empty();
            lines_.push_back(std::move(line));
        }
        // The writer sleeps only on an empty queue: every request waking it again cost more than
        // writing the line.
        if (wasEmpty) wake_.notify_one();
    }

    void stop(std::chrono::milliseconds grace) {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        giveUpAt_ = std::chrono::steady_clock::now() + grace;
        wake_.notify_one();
        // The writer polls with a timeout and sees the deadline; the wait here is only a backstop
        // against a write that blocks anyway (a terminal held by flow control).
        bool done =
            done_.wait_for(lock, grace + std::chrono::milliseconds(500), [this] { return finished_; });
        lock.unlock();
        if (done)
            thread_.join();
        else
            thread_.detach();
    }

    std::uint64_t totalDropped() const { return totalDropped_.load(std::memory_order_relaxed); }

  private:
    static constexpr std::size_t kMaxBytes = 256 * 1024;
    static constexpr std::size_t kChunk = 4096; // a pipe takes this much whole once poll says it can

    void drain() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !lines_.empty() || dropped_ > 0 || stopping_; });
            if (lines_.empty() && dropped_ == 0) break;
            // Everything queued at once, so that requests meet the lock for as short as can be.
            std::deque<std::string> taken;
            taken.swap(lines_);
            bytes_ = 0;
            std::uint64_t dropped = std::exchange(dropped_, 0);
            lock.unlock();
            std::string text;
            for (const std::string& line : taken)
                text += line;
            if (dropped > 0) text += "tenfall-server: " + std::to_string(dropped) + " log lines dropped\n";
            bool written = writeOut(text);
            lock.lock();
            if (!written) break;
        }
        finished_ = true;
        lines_.clear();
        done_.notify_all();
    }

    bool pastDeadline() {
        std::lock_guard lock(mutex_);
        return stopping_ && std::chrono::steady_clock::now() >= giveUpAt_;
    }

    // Never blocks for long: waits for room in slices, and gives up once stopping has run out of
    // time or the reader is gone.
    bool writeOut(const std::string& text) {
        std::size_t at = 0;
        while (at < text.size()) {
            pollfd p{2, POLLOUT, 0};
            int r = ::poll(&p, 1, 100);
            if (r < 0 && errno != EINTR) return false;
            if (r <= 0) {
                if (pastDeadline()) return false;
                continue;
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return true; // nobody to write to
            ssize_t n = ::write(2, text.data() + at, std::min(kChunk, text.size() - at));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return true;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;
    std::uint64_t dropped_ = 0;
    std::atomic<std::uint64_t> totalDropped_{0};
    bool stopping_ = false;
    bool finished_ = false;
    std::chrono::steady_clock::time_point giveUpAt_;
    std::thread thread_;
};

// Never destroyed: a writer thread left stuck at exit must not find it gone.
LogQueue& logQueue() {
    static LogQueue* queue = new LogQueue;
    return *queue;
}

std::string& logFilePath() {
    static std::string path;
    return path;
}

// The file in place of standard error: the writer keeps writing to descriptor 2 throughout.
bool openOnStderr(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool moved = ::dup2(fd, 2) == 2;
    if (!moved) error = std::strerror(errno);
    ::close(fd);
    return moved;
}

} // namespace

void logToFile(const std::string& path) {
    std::string error;
    if (!openOnStderr(path, error)) throw std::runtime_error("--log-file " + path + ": " + error);
    logFilePath() = path;
}

void reopenLogFile() {
    const std::string& path = logFilePath();
    if (path.empty()) return;
    std::string error;
    if (!openOnStderr(path, error))
        logLine(utcNow() + " log file " + logSafe(path, 200) + " not reopened: " + error + "\n");
}

std::string utcNow() {
    using namespace std::chrono;
    return formatUtcIso(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void logLine(std::string line) {
    logQueue().push(std::move(line));
}

void stopLog(std::chrono::milliseconds grace) {
    logQueue().stop(grace);
}

std::uint64_t logLinesDropped() {
    return logQueue().totalDropped();
}

namespace {
std::atomic<std::uint64_t> faults{0};
}

std::uint64_t faultsReported() {
    return faults.load(std::memory_order_relaxed);
}

void logFault(std::string_view cause) {
    faults.fetch_add(1, std::memory_order_relaxed);
    static std::mutex mutex;
    static std::chrono::steady_clock::time_point last;
    static bool any = false;
    static std::uint64_t leftOut = 0;
    auto now = std::chrono::steady_clock::now();
    std::uint64_t skipped;
    {
        std::lock_guard lock(mutex);
        if (any && now - last < std::chrono::seconds(1)) {
            ++leftOut;
            return;
        }
        any = true;
        last = now;
        skipped = std::exchange(leftOut, 0);
    }
    std::string line = utcNow() + " fault: " + logSafe(cause, 200, true);
    if (skipped > 0) line += " (and " + std::to_string(skipped) + " more since the last line)";
    line += '\n';
    logLine(std::move(line));
}

} // namespace tfs
