// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running a program as a process of its own, as a shell would, to see how it ends:
// by a signal, by its exit status, with what on its standard error.
//
// The child starts with every signal at its default action (but those the setup
// names ignored) and none blocked, whatever this process set (the fixtures ignore
// SIGPIPE, for one): what the program does about a signal must be its own doing.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

// Holds children back, once forked, until open(): so that several start together.
class StartGate {
public:
    StartGate();
    ~StartGate();
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;
    void open();

private:
    friend class Child;
    int read_ = -1;
    int write_ = -1;
};

struct ChildSetup {
    // Descriptors for the child's standard input, output and error; -1 gives
    // /dev/null for input and a capture (read with out() and err()) for the others.
    int in = -1;
    int out = -1;
    int err = -1;
    // RLIMIT_FSIZE in the child, where set.
    std::optional<rlim_t> fileSizeLimit;
    // RLIMIT_AS in the child, where set: an allocation past it fails at once, so that
    // a run that would take all the machine's memory fails quickly instead.
    std::optional<rlim_t> addressSpaceLimit;
    // No core file from a signal whose default action dumps one (SIGQUIT, SIGXCPU).
    bool noCoreDumps = false;
    // Ignored in the child from its start, as nohup (SIGHUP) or a shell running a
    // job in the background (SIGINT, SIGQUIT) leave them; every other signal is at
    // its default action.
    std::vector<int> ignoredSignals;
    StartGate* gate = nullptr;
};

class Child {
public:
    // Starts argv[0] (a path, or a name looked up on PATH) with the arguments that
    // follow. Throws
    // std::runtime_error when it cannot fork.
    explicit Child(const std::vector<std::string>& argv, const ChildSetup& setup = {});
    // Kills and reaps a child still running, so that no test leaves one behind.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Whether the process has ended (reaping it if so).
    bool ended();
    void signal(int sig) const;
    // Stops the process with SIGSTOP; false when it had ended first.
    bool stop();
    // The processor time its threads have used so far, in seconds (0 once reaped):
    // how far a run has come, whatever else the machine is doing.
    double cpuSeconds() const;
    // Waits for the end, at most `timeout`; a child still running then is killed and
    // nullopt returned. The wait status otherwise (WIFEXITED ...).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // What the child wrote to a captured standard output or error so far.
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    int outCapture_ = -1;
    int errCapture_ = -1;
};

// "exit status 1", "killed by signal 2 (Interrupt)", "stopped", "did not end in time".
std::string describe(const std::optional<int>& status);

// Checks `condition` every millisecond or so until it holds or `timeout` passes;
// whether it held.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace fixtures
