// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing behind a run: a thread of its own takes one job at a time (a band of a
// file, say), so that the run fills the next band while the last one goes to the
// disk. A job owns what it writes until it ends: post() returns only once the job
// before has ended, so its buffer is the caller's again.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace lumirack::scan {

class WriteBehind {
public:
    WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    // Waits for the job in flight, if any, and forgets what it threw.
    ~WriteBehind();

    // Waits for the job before to end, rethrows what it threw (then and at every
    // call after: a write that failed fails the rest), and hands `job` over.
    void post(std::function<void()> job);
    // Waits for the job in flight to end; rethrows what any job threw.
    void drain();
    // For a job: whether a caller waits for it to end, so that it should not do more
    // than it must.
    bool awaited();

private:
    void work();
    // With the lock held: waits until no job is in flight, then rethrows a failure.
    void waitIdle(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;  // the job in flight, empty when none
    std::exception_ptr failure_;
    int waiting_ = 0;  // callers in post() or drain()
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is in place
};

}  // namespace lumirack::scan
