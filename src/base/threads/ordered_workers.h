// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work spread over a few threads and handed back in the order it was given: each
// thread claims the oldest job nobody has claimed, and the caller takes the jobs
// back oldest first, waiting for the oldest to be done. A job is touched by one
// worker while it works and by the caller before and after, never by both, so
// that the same jobs always come back the same, however the threads ran.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumirack::scan {

template <typename Job>
class OrderedWorkers {
public:
    // Each worker's own function, with whatever it keeps between jobs.
    using Worker = std::function<void(Job&)>;

    // A thread for each worker; each function goes with its thread.
    explicit OrderedWorkers(std::vector<Worker> workers) {
        for (Worker& w : workers) {
            threads_.emplace_back([this, w = std::move(w)] { work(w); });
        }
    }
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;
    ~OrderedWorkers() { stop(); }

    // A job to fill before submit(): one handed back before, or a new one.
    std::unique_ptr<Job> job() {
        if (spare_.empty()) {
            return std::make_unique<Job>();
        }
        std::unique_ptr<Job> j = std::move(spare_.back());
        spare_.pop_back();
        return j;
    }

    void submit(std::unique_ptr<Job> j) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(Slot{std::move(j)});
        }
        work_.notify_one();
    }

    // Hands the oldest job, once done, to `take`; nothing when none waits. The job
    // is kept for job() to hand out again.
    template <typename Take>
    void takeOldest(Take&& take) {
        std::unique_ptr<Job> j;
        {
            std::unique_lock lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            done_.wait(lock, [this] { return queue_.front().done; });
            j = std::move(queue_.front().job);
            queue_.pop_front();
        }
        take(*j);
        spare_.push_back(std::move(j));
    }

    // Jobs submitted and not yet taken back.
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    struct Slot {
        std::unique_ptr<Job> job;
        bool claimed = false;
        bool done = false;
    };

    void work(const Worker& w) {
        for (;;) {
            Slot* s = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [this, &s] {
                    for (Slot& q : queue_) {
                        if (!q.claimed) {
                            s = &q;
                            return true;
                        }
                    }
                    return stopping_;
                });
                if (s == nullptr) {
                    return;
                }
                s->claimed = true;
            }
            // A deque keeps its elements' places while others are added behind
            // them, and a slot leaves only once done: `s` holds.
            w(*s->job);
            {
                std::lock_guard lock(mutex_);
                s->done = true;
            }
            done_.notify_all();
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
        threads_.clear();
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Slot> queue_;  // in the order submitted
    std::vector<std::unique_ptr<Job>> spare_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace lumirack::scan
