// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the window's tests of FIFOs: a command that waits on a FIFO would hang the
// test for ever. While a FifoWatchdog lives, it gives the command a generous time;
// should the command still be running then, the watchdog comes in as the missing
// other end of the FIFO, so that the command returns and the test fails instead of
// hanging.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace windowtest {

class FifoWatchdog {
public:
    // What the watchdog does as the missing end: for a command that reads, it
    // opens as a writer and goes at once (the reader then sees the end of the
    // file); for one that writes, it stays and reads everything until the command
    // has returned.
    enum class Missing { Writer, Reader };

    FifoWatchdog(std::string fifo, Missing missing)
        : fifo_(std::move(fifo)), missing_(missing), thread_([this] { watch(); }) {}
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;
    ~FifoWatchdog() {
        returned();
        thread_.join();
    }

    // The command has returned.
    void returned() {
        const std::lock_guard lock(mutex_);
        returned_ = true;
        changed_.notify_all();
    }

    // Whether the command had to be freed.
    bool cameIn() {
        const std::lock_guard lock(mutex_);
        return cameIn_;
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        // No sane command takes a fraction of this over a name it refuses.
        if (changed_.wait_for(lock, std::chrono::seconds(20), [this] { return returned_; })) {
            return;
        }
        cameIn_ = true;
        lock.unlock();
        // Read and write at once: on Linux such an open never waits, and it is the
        // other end for whoever waits in theirs.
        const int fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (missing_ == Missing::Reader) {
            char buf[65536];
            lock.lock();
            while (!changed_.wait_for(lock, std::chrono::milliseconds(10),
                                      [this] { return returned_; })) {
                lock.unlock();
                while (::read(fd, buf, sizeof buf) > 0) {
                }
                lock.lock();
            }
        }
        ::close(fd);
    }

    const std::string fifo_;
    const Missing missing_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool returned_ = false;
    bool cameIn_ = false;
    std::thread thread_;
};

}  // namespace windowtest
