#include "log/log.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "base/clock.hpp"
#include "base/text.hpp"

namespace tfs {

namespace {

// Each thread appends its lines to a buffer of its own, under a lock only the writer ever shares
// with it; the writer gathers them all every few milliseconds, or sooner once one has filled up.
// A request then neither meets another thread's lock nor wakes anybody: waking the writer for
// every line cost more than the line.
class LogQueue {
  public:
    void push(std::string_view line) {
        Buffer& b = own();
        bool wake = false;
        {
            std::lock_guard lock(b.mutex);
            if (finished_ || b.text.size() + line.size() > kMaxPerThread) {
                ++b.dropped;
                totalDropped_.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            b.text.append(line);
            if (b.text.size() >= kWakeAt && !b.nudged) wake = b.nudged = true;
        }
        if (wake) nudge(false);
    }

    void stop(std::chrono::milliseconds grace) {
        {
            std::lock_guard lock(registryMutex_);
            if (!thread_.joinable()) return;
        }
        {
            std::lock_guard lock(wakeMutex_);
            giveUpAt_ = std::chrono::steady_clock::now() + grace;
        }
        nudge(true);
        // The writer polls with a timeout and sees the deadline; the wait here is only a backstop
        // against a write that blocks anyway (a terminal held by flow control).
        std::unique_lock lock(wakeMutex_);
        bool done =
            done_.wait_for(lock, grace + std::chrono::milliseconds(500), [this] { return finished_.load(); });
        lock.unlock();
        if (done)
            thread_.join();
        else
            thread_.detach();
    }

    std::uint64_t totalDropped() const { return totalDropped_.load(std::memory_order_relaxed); }

  private:
    static constexpr std::size_t kMaxPerThread = 64 * 1024;
    static constexpr std::size_t kWakeAt = 8 * 1024;
    static constexpr auto kTick = std::chrono::milliseconds(20);
    static constexpr std::size_t kChunk = 4096; // a pipe takes this much whole once poll says it can

    struct Buffer {
        std::mutex mutex;
        std::string text;
        std::uint64_t dropped = 0;
        bool nudged = false;
        bool orphaned = false; // its thread has ended: dropped once emptied
    };

    // Marks the thread's buffer for the writer to drop when the thread ends.
    struct Owner {
        Buffer* buffer = nullptr;
        ~Owner() {
            if (!buffer) return;
            std::lock_guard lock(buffer->mutex);
            buffer->orphaned = true;
        }
    };

    Buffer& own() {
        thread_local Owner owner;
        if (owner.buffer) return *owner.buffer;
        std::lock_guard lock(registryMutex_);
        buffers_.push_back(std::make_unique<Buffer>());
        owner.buffer = buffers_.back().get();
        if (!thread_.joinable()) thread_ = std::thread([this] { drain(); });
        return *owner.buffer;
    }

    void nudge(bool stopping) {
        {
            std::lock_guard lock(wakeMutex_);
            nudged_ = true;
            stopping_ = stopping_ || stopping;
        }
        wake_.notify_one();
    }

    // Everything the threads hold, and the count of lines they dropped.
    std::string gather(std::uint64_t& dropped) {
        std::string text;
        std::lock_guard lock(registryMutex_);
        for (auto it = buffers_.begin(); it != buffers_.end();) {
            Buffer& b = **it;
            bool gone;
            {
                std::lock_guard bufferLock(b.mutex);
                text += b.text;
                b.text.clear();
                dropped += std::exchange(b.dropped, 0);
                b.nudged = false;
                gone = b.orphaned;
            }
            it = gone ? buffers_.erase(it) : it + 1;
        }
        return text;
    }

    void drain() {
        for (;;) {
            bool stopping;
            {
                std::unique_lock lock(wakeMutex_);
                wake_.wait_for(lock, kTick, [this] { return nudged_ || stopping_; });
                nudged_ = false;
                stopping = stopping_;
            }
            std::uint64_t dropped = 0;
            std::string text = gather(dropped);
            if (dropped > 0) text += "tenfall-server: " + std::to_string(dropped) + " log lines dropped\n";
            if (text.empty() && stopping) break;
            if (!text.empty() && !writeOut(text)) break;
        }
        std::lock_guard lock(wakeMutex_);
        finished_ = true;
        done_.notify_all();
    }

    bool pastDeadline() {
        std::lock_guard lock(wakeMutex_);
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

    std::mutex registryMutex_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::thread thread_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool nudged_ = false;
    std::atomic<std::uint64_t> totalDropped_{0};
    bool stopping_ = false;
    std::atomic<bool> finished_{false};
    std::chrono::steady_clock::time_point giveUpAt_;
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

void appendUtcNow(std::string& out) {
    using namespace std::chrono;
    // The text changes once a second: each thread keeps the last one it made.
    thread_local std::int64_t second = std::numeric_limits<std::int64_t>::min();
    thread_local std::string text;
    std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::int64_t s = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    if (s != second) {
        text = formatUtcIso(s * 1000);
        second = s;
    }
    out += text;
}

std::string utcNow() {
    std::string out;
    appendUtcNow(out);
    return out;
}

void logLine(std::string_view line) {
    logQueue().push(line);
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
    logLine(line);
}

} // namespace tfs
