// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/threads/write_behind.h"

#include <utility>

namespace lumirack::scan {

// The thread starts in the initializer list, and `thread_` is declared last, so every member that
// work() touches is built before the thread can run.
WriteBehind::WriteBehind() : thread_([this] { work(); }) {}

WriteBehind::~WriteBehind() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so the worker cannot miss it between testing its wait condition and
        // going to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    // The worker runs a job already posted before it sees the stop, so join() can wait for that
    // job to end.
    thread_.join();
}

void WriteBehind::waitIdle(std::unique_lock<std::mutex>& lock) {
    // Counted while blocked, so that awaited() lets the running job know a caller is waiting on
    // it.
    ++waiting_;
    changed_.wait(lock, [this] { return !job_; });
    --waiting_;
    // `failure_` is never cleared, so after one failed job every later post() and drain() rethrows
    // that same failure.
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void WriteBehind::post(std::function<void()> job) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitIdle(lock);
        job_ = std::move(job);
    }
    // All waiters are woken: the worker and any other caller blocked in waitIdle() wait on the
    // same condition variable.
    changed_.notify_all();
}

void WriteBehind::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    waitIdle(lock);
}

bool WriteBehind::awaited() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ > 0;
}

void WriteBehind::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A job posted before the stop is still done: its caller may be waiting.
        changed_.wait(lock, [this] { return job_ || stopping_; });
        if (!job_) {
            return;
        }
        // The lock is released while the job runs, so that post(), drain() and awaited() can get
        // in; post() cannot replace `job_` meanwhile, because it waits for `job_` to be empty.
        lock.unlock();
        std::exception_ptr failed;
        try {
            job_();
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && !failure_) {
            failure_ = failed;
        }
        // `job_` is emptied only after the failure is stored, so a waiter that wakes on the empty
        // job already sees that failure.
        job_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace lumirack::scan
