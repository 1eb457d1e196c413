// Score records that arrive together share one commit (group commit): a caller that finds fewer
// than `leaders` commits under way takes every record waiting, its own among them, writes them in
// one transaction and wakes the callers of that batch; the others wait for theirs to be written.
// Records handed over with addLater do not wait at all: threads of the batches' own lead theirs
// and call each one back with its outcome.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/store.hpp"

namespace tfs {

class ScoreBatches {
  public:
    struct Pending {
        const ScoreRecord* record = nullptr;
        const PeriodStarts* periods = nullptr;
        bool done = false;
        bool failed = false; // set by the writer: this record was not stored
        std::string why;     // and the cause, for the log
        std::condition_variable wake;
        // A record added by addLater: its own copy, and who hears how it went.
        ScoreRecord ownRecord;
        PeriodStarts ownPeriods;
        std::function<void(const std::string* why)> then;
    };
    using Write = std::function<void(const std::vector<Pending*>&)>;

    explicit ScoreBatches(int leaders) : leaders_(leaders < 1 ? 1 : leaders) {}
    ~ScoreBatches() { stopLeaders(); }
    ScoreBatches(const ScoreBatches&) = delete;
    ScoreBatches& operator=(const ScoreBatches&) = delete;

    // `write(batch)` stores the batch and marks what it could not store; it must not throw.
    // Throws the cause when this caller's record was not stored.
    template <class W> void add(const ScoreRecord& record, const PeriodStarts& periods, W&& write) {
        Pending mine;
        mine.record = &record;
        mine.periods = &periods;
        std::unique_lock lock(mutex_);
        queue_.push_back(&mine);
        while (!mine.done) {
            // Taken by a batch under way, or every commit slot busy: wait to be woken.
            if (queue_.empty() || active_ >= leaders_) {
                mine.wake.wait(lock);
                continue;
            }
            std::vector<Pending*> batch = take();
            lock.unlock();
            write(batch);
            lock.lock();
            finish(batch, &mine, lock);
        }
        if (mine.failed) throw std::runtime_error(mine.why.empty() ? "score record not stored" : mine.why);
    }

    // Starts the threads that lead batches holding records of addLater, each written by `write`
    // as in add(). Called once, before the first addLater.
    void startLeaders(Write write) {
        std::lock_guard lock(mutex_);
        write_ = std::move(write);
        for (int i = 0; i < leaders_; ++i)
            threads_.emplace_back([this] { lead(); });
    }

    // Queues the record and returns at once; `then` is called on a leader's thread once it is
    // stored (with nullptr) or not (with the cause). Needs startLeaders().
    void addLater(ScoreRecord record, const PeriodStarts& periods,
                  std::function<void(const std::string*)> then) {
        auto p = std::make_unique<Pending>();
        p->ownRecord = std::move(record);
        p->ownPeriods = periods;
        p->record = &p->ownRecord;
        p->periods = &p->ownPeriods;
        p->then = std::move(then);
        std::lock_guard lock(mutex_);
        queue_.push_back(p.release());
        // A leader that is writing or syncing takes it up when it is done; only a sleeping one
        // needs the wake.
        if (sleeping_ > 0 && active_ < leaders_) work_.notify_one();
    }

    // Writes what is queued and ends the leaders; records added later wait for a caller of add().
    void stopLeaders() {
        {
            std::lock_guard lock(mutex_);
            if (threads_.empty()) return;
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

  private:
    std::vector<Pending*> take() {
        ++active_;
        std::vector<Pending*> batch;
        batch.swap(queue_);
        return batch;
    }

    // Wakes exactly the callers of this batch, and the first one waiting to lead the next: a wake
    // for every waiter after every commit swamped the cores that answer reads. The records of
    // addLater hear their outcome outside the lock.
    void finish(std::vector<Pending*>& batch, Pending* mine, std::unique_lock<std::mutex>& lock) {
        std::vector<Pending*> later;
        for (Pending* p : batch) {
            p->done = true;
            if (p->then)
                later.push_back(p);
            else if (p != mine)
                p->wake.notify_one();
        }
        --active_;
        if (!queue_.empty()) {
            if (!queue_.front()->then) queue_.front()->wake.notify_one();
            if (sleeping_ > 0) work_.notify_one();
        }
        // A leader that went to sleep behind this batch while stopping ends once nothing is queued.
        if (stop_ && sleeping_ > 0) work_.notify_all();
        if (later.empty()) return;
        lock.unlock();
        for (Pending* p : later) {
            std::unique_ptr<Pending> owned(p);
            if (owned->failed && owned->why.empty()) owned->why = "score record not stored";
            try {
                owned->then(owned->failed ? &owned->why : nullptr);
            } catch (...) {
                // Nothing to tell it to: the caller has long returned.
            }
        }
        lock.lock();
    }

    void lead() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!queue_.empty() && active_ < leaders_) {
                std::vector<Pending*> batch = take();
                lock.unlock();
                write_(batch);
                lock.lock();
                finish(batch, nullptr, lock);
                continue;
            }
            if (stop_ && queue_.empty()) return;
            ++sleeping_;
            work_.wait(lock);
            --sleeping_;
        }
    }

    const int leaders_;
    std::mutex mutex_;
    std::vector<Pending*> queue_;
    int active_ = 0;
    Write write_;
    std::vector<std::thread> threads_;
    std::condition_variable work_;
    int sleeping_ = 0;
    bool stop_ = false;
};

} // namespace tfs
