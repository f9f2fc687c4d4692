// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fixtures {

namespace {

// An in-memory file; MFD_CLOEXEC leaves only the child's dup2 copy open across exec.
int captureFile(const char* name) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot make a capture for a child's output");
    }
    return fd;
}

// pread reads from offset 0, whatever offset the child's writes left in the shared file
// description. The size is taken from fstat at call time, a short read trims the result, and a
// negative fd gives empty.
std::string readCapture(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return {};
    }
    std::string bytes(std::size_t(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n <= 0) {
            break;
        }
        done += std::size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

// The program a name without a slash stands for, found on PATH as a shell finds it.
std::string programPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = ::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon - from);
        // An empty PATH entry means the current directory, as in a shell.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) {
            return name;  // execve() fails, and the child exits with 127
        }
        from = colon + 1;
    }
}

// In the child between fork() and exec: only calls that are safe there.
void becomeStandard(int from, int to) {
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
    // cleared instead.
    if (from == to) {
        ::fcntl(to, F_SETFD, 0);
    } else {
        ::dup2(from, to);
    }
}

}  // namespace

// A child given this gate blocks reading until open() closes the write end and its read sees
// end-of-file.
StartGate::StartGate() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    read_ = fds[0];
    write_ = fds[1];
}

// Opening first releases any child still waiting at the gate.
StartGate::~StartGate() {
    open();
    ::close(read_);
}

void StartGate::open() {
    if (write_ >= 0) {
        ::close(write_);
        write_ = -1;
    }
}

// The path, argument array, limits, signal list and gate descriptors are all made before fork, so
// the child only makes system calls.
Child::Child(const std::vector<std::string>& argv, const ChildSetup& setup) {
    const std::string program = argv.empty() ? std::string() : programPath(argv[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));  // execve() does not change them
    }
    args.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (setup.out < 0) {
        outCapture_ = captureFile("child-stdout");
    }
    if (setup.err < 0) {
        errCapture_ = captureFile("child-stderr");
    }
    const int in = setup.in >= 0 ? setup.in : devNull;
    const int out = setup.out >= 0 ? setup.out : outCapture_;
    const int err = setup.err >= 0 ? setup.err : errCapture_;
    // getrlimit keeps the hard limit; only the soft limit is changed.
    rlimit limit{};
    if (setup.fileSizeLimit) {
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = *setup.fileSizeLimit;
    }
    rlimit space{};
    if (setup.addressSpaceLimit) {
        ::getrlimit(RLIMIT_AS, &space);
        space.rlim_cur = *setup.addressSpaceLimit;
    }
    const std::vector<int> ignored = setup.ignoredSignals;
    const bool noCoreDumps = setup.noCoreDumps;
    const int gateRead = setup.gate ? setup.gate->read_ : -1;
    const int gateWrite = setup.gate ? setup.gate->write_ : -1;

    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(devNull);
        throw std::runtime_error("cannot fork");
    }
    if (pid_ == 0) {
        // Ignored dispositions and the signal mask survive exec, so every handler is reset and the
        // mask cleared; then only the listed signals are ignored.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) {
            ::sigaction(sig, &dfl, nullptr);  // refused for those that cannot be changed
        }
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        for (const int sig : ignored) {
            ::sigaction(sig, &ign, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        becomeStandard(in, STDIN_FILENO);
        becomeStandard(out, STDOUT_FILENO);
        becomeStandard(err, STDERR_FILENO);
        // Status 126 marks a failed limit, apart from 127 for a failed execve.
        if (setup.fileSizeLimit && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(126);
        }
        if (setup.addressSpaceLimit && ::setrlimit(RLIMIT_AS, &space) != 0) {
            ::_exit(126);
        }
        if (noCoreDumps) {
            const rlimit none{0, 0};
            if (::setrlimit(RLIMIT_CORE, &none) != 0) {
                ::_exit(126);
            }
        }
        // The child closes its own copy of the write end, or its read could never see end-of-file;
        // the read is retried on EINTR.
        if (gateRead >= 0) {
            ::close(gateWrite);
            char c;
            while (::read(gateRead, &c, 1) < 0 && errno == EINTR) {
            }
        }
        // No descriptor of this process (another child's pipe) goes with it.
        ::close_range(3, ~0u, 0);
        ::execve(program.c_str(), args.data(), environ);
        ::_exit(127);
    }
    ::close(devNull);
}

// A child still running is killed and reaped, so none is left behind.
Child::~Child() {
    if (!ended()) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    if (outCapture_ >= 0) {
        ::close(outCapture_);
    }
    if (errCapture_ >= 0) {
        ::close(errCapture_);
    }
}

// A process can be reaped only once, so the first status is kept and returned from then on.
bool Child::ended() {
    if (status_) {
        return true;
    }
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        return true;
    }
    return false;
}

// After reaping, the pid may belong to another process, so no signal is sent.
void Child::signal(int sig) const {
    if (!status_) {
        ::kill(pid_, sig);
    }
}

// If the child ended rather than stopped, its status is recorded and false returned.
bool Child::stop() {
    if (ended()) {
        return false;
    }
    ::kill(pid_, SIGSTOP);
    int st = 0;
    while (::waitpid(pid_, &st, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(st)) {
        return true;
    }
    status_ = st;
    return false;
}

// Returns 0 once reaped or if stat cannot be parsed. The search for ')' starts from the end
// because the command name may hold spaces or parentheses. The 11 skipped fields leave utime and
// stime next.
double Child::cpuSeconds() const {
    if (status_) {
        return 0;
    }
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the command's name in parentheses: the state, then ten fields, then the
    // user and system times in clock ticks.
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(paren + 1));
    std::string field;
    for (int i = 0; i < 11; ++i) {
        fields >> field;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    fields >> user >> system;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// On timeout the child is killed and reaped, and nullopt is returned.
std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    if (pollUntil([this] { return ended(); }, timeout)) {
        return status_;
    }
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    status_ = st;
    return std::nullopt;
}

std::string Child::out() const {
    return readCapture(outCapture_);
}

std::string Child::err() const {
    return readCapture(errCapture_);
}

std::string describe(const std::optional<int>& status) {
    if (!status) {
        return "did not end in time (killed)";
    }
    if (WIFEXITED(*status)) {
        return "exit status " + std::to_string(WEXITSTATUS(*status));
    }
    if (WIFSIGNALED(*status)) {
        return "killed by signal " + std::to_string(WTERMSIG(*status)) + " (" +
               ::strsignal(WTERMSIG(*status)) + ")";
    }
    return "wait status " + std::to_string(*status);
}

// The condition is checked before the deadline, so a condition already true passes even with a
// zero timeout; between checks it sleeps 1 ms.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace fixtures
