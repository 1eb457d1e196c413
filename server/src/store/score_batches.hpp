// Score records that arrive together share one commit (group commit): a caller that finds fewer
// than `leaders` commits under way takes every record waiting, its own among them, writes them in
// one transaction and wakes the callers of that batch; the others wait for theirs to be written.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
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
    };

    explicit ScoreBatches(int leaders) : leaders_(leaders < 1 ? 1 : leaders) {}

    // `write(batch)` stores the batch and marks what it could not store; it must not throw.
    // Throws the cause when this caller's record was not stored.
    template <class Write> void add(const ScoreRecord& record, const PeriodStarts& periods, Write&& write) {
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
            ++active_;
            std::vector<Pending*> batch;
            batch.swap(queue_);
            lock.unlock();
            write(batch);
            lock.lock();
            // Wake exactly the callers of this batch, and the first one waiting to lead the next:
            // a wake for every waiter after every commit swamped the cores that answer reads.
            for (Pending* p : batch) {
                p->done = true;
                if (p != &mine) p->wake.notify_one();
            }
            --active_;
            if (!queue_.empty()) queue_.front()->wake.notify_one();
        }
        if (mine.failed) throw std::runtime_error(mine.why.empty() ? "score record not stored" : mine.why);
    }

  private:
    const int leaders_;
    std::mutex mutex_;
    std::vector<Pending*> queue_;
    int active_ = 0;
};

} // namespace tfs
