// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program stopped by Ctrl-C, a kill or a closed terminal leaves nothing of its
// unfinished files behind: a hidden temporary can be as large as the whole result.

namespace lumirack {

// Names a temporary that a stop must remove: a file of this program's that no
// user asked for. Returns a slot for forgetTemporary(), or -1 when every slot is
// taken (the name is then left to the next save's clean-up, as after kill -9).
int rememberTemporary(const char* path) noexcept;
// The temporary has gone or has become the user's file.
void forgetTemporary(int slot) noexcept;

// From now on SIGINT, SIGTERM and SIGHUP remove every remembered temporary and then
// end the process by that same signal, so that the shell sees 128 + the signal.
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
