// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

namespace lumirack {

namespace {

// A signal handler may not allocate or lock, so the names live in fixed slots. A
// run writes one temporary per output and a second name per replaced file while
// the group goes in place: 64 slits and a time axis stay well within this.
constexpr int kSlots = 512;

enum SlotState : int { kFree, kFilling, kHeld };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

std::array<Slot, kSlots> slots;

std::atomic<int> waiting{0};  // live StopsWait objects
std::atomic<int> pending{0};  // a signal that came while they lived

static_assert(std::atomic<int>::is_always_lock_free, "a handler may use only lock-free atomics");

void removeTemporaries() noexcept {
    for (Slot& s : slots) {
        if (s.state.load() == kHeld) {
            ::unlink(s.path);
        }
    }
}

[[noreturn]] void endBy(int sig) noexcept {
    removeTemporaries();
    ::signal(sig, SIG_DFL);
    // Unblocked here whether or not it is being handled: the default action ends the
    // process before raise() returns.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // not reached but for a signal someone made ignorable
}

void onStop(int sig) {
    pending.store(sig);
    // Whichever of this and ~StopsWait() takes the signal ends the process.
    if (waiting.load() == 0) {
        if (const int s = pending.exchange(0)) {
            endBy(s);
        }
    }
}

}  // namespace

int rememberTemporary(const char* path) noexcept {
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(slots[i].path, path, length + 1);
            slots[i].state.store(kHeld);
            return i;
        }
    }
    return -1;
}

void forgetTemporary(int slot) noexcept {
    if (slot >= 0 && slot < kSlots) {
        slots[slot].state.store(kFree);
    }
}

void stopOnSignals() {
    // Every signal sent to end a process whose default is to end it: those of the
    // user, the terminal, the shell, a timer or a limit (`ulimit -t`). The faults a
    // program makes (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) are left to their
    // defaults, which are what a debugger wants to see. SIGPIPE and SIGXFSZ are the
    // caller's to choose: the scanner reports what they stand for as write errors.
    std::vector<int> stops{SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                           SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        stops.push_back(sig);
    }
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    // Each of them waits while another is handled, so that one ends the process.
    for (const int sig : stops) {
        sigaddset(&sa.sa_mask, sig);
    }
    sa.sa_flags = SA_RESTART;
    for (const int sig : stops) {
        // One ignored when the program started stays so: nohup's SIGHUP, and SIGINT
        // and SIGQUIT of a job a script runs in the background, must not end the run.
        struct sigaction was {};
        if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(sig, &sa, nullptr);
    }
}

StopsWait::StopsWait() noexcept {
    waiting.fetch_add(1);
}

StopsWait::~StopsWait() {
    if (waiting.fetch_sub(1) == 1) {
        if (const int s = pending.exchange(0)) {
            endBy(s);
        }
    }
}

}  // namespace lumirack
