// SPDX-License-Identifier: GPL-3.0-or-later
// Writing behind: one job at a time, in order, each owning its buffer until it
// ends; a failure reaches the caller at its next call, and every call after.

#include "base/threads/write_behind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "base/errors.h"

using lumirack::scan::WriteBehind;

namespace {

TEST(WriteBehind, EachJobEndsBeforeTheNextIsHandedOver) {
    std::vector<int> done;  // touched by the jobs only, read after drain()
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> lastEnded{-1};
    WriteBehind behind;
    for (int i = 0; i < 50; ++i) {
        behind.post([&, i] {
            overlapped = overlapped || running.fetch_add(1) != 0;
            done.push_back(i);
            running.fetch_sub(1);
            lastEnded = i;
        });
        // The job before has ended: its buffer is the caller's again.
        EXPECT_GE(lastEnded.load(), i - 1);
    }
    behind.drain();
    EXPECT_EQ(lastEnded.load(), 49);
    ASSERT_EQ(done.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(done[std::size_t(i)], i);
    }
    EXPECT_FALSE(overlapped);
}

TEST(WriteBehind, AFailedJobFailsEveryCallAfterIt) {
    WriteBehind behind;
    bool laterRan = false;
    behind.post([] { throw lumirack::EWriteError("Stream write error"); });
    EXPECT_THROW(behind.post([&] { laterRan = true; }), lumirack::EWriteError);
    EXPECT_THROW(behind.drain(), lumirack::EWriteError);
    EXPECT_THROW(behind.post([&] { laterRan = true; }), lumirack::EWriteError);
    EXPECT_FALSE(laterRan);
}

TEST(WriteBehind, GoingAwayWaitsForTheJobInFlight) {
    std::atomic<bool> ended{false};
    {
        WriteBehind behind;
        behind.post([&] {
            // Long enough that the owner is gone first unless it waits.
            volatile long spin = 0;
            for (long i = 0; i < 20'000'000; ++i) {
                spin = spin + 1;
            }
            ended = true;
        });
    }
    EXPECT_TRUE(ended);
}

}  // namespace
