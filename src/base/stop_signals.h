// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program stopped by Ctrl-C, a kill, a closed terminal or a limit leaves nothing of
// its unfinished files behind: a hidden temporary can be as large as the whole result.

namespace lumirack {

// Names a temporary that a stop must remove: a file of this program's that no
// user asked for. Returns a slot for forgetTemporary(), or -1 when every slot is
// taken (the name is then left to the next save's clean-up, as after kill -9).
int rememberTemporary(const char* path) noexcept;
// The temporary has gone or has become the user's file.
void forgetTemporary(int slot) noexcept;

// From now on every signal that ends a process by default and is sent to end it
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, the user's, the timers', SIGXCPU, the real-time
// ones, ...) removes every remembered temporary and then ends the process by that
// same signal, so that the shell sees 128 + the signal. One ignored when this is
// called (nohup, a job in a script's background) stays ignored.
void stopOnSignals();

// While one lives, a stop waits for it to end: the files put in place together go
// all or none, never half of them.
class StopsWait {
public:
    StopsWait() noexcept;
    ~StopsWait();
    StopsWait(const StopsWait&) = delete;
    StopsWait& operator=(const StopsWait&) = delete;
};

}  // namespace lumirack
