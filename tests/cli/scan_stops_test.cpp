// SPDX-License-Identifier: GPL-3.0-or-later
// The scanner's own process, run as a shell runs it: how a run that is stopped
// ends (by a signal, by a full disk or file-size limit), what it leaves in the
// folder, and how runs that save under one name at the same time, or write into a
// pipe, fare.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "cli/scan_run.h"
#include "support/bmp_fields.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "support/tiff_pages.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kScanner = LUMIRACK_SCAN_BINARY;
// Watchdogs only, well within CTest's limit on a test: a run that takes longer has
// hung.
constexpr auto kAppears = 60s;
constexpr auto kEnds = 60s;

// Panel-sized, so that a panel strip shows the frame's own columns, and long enough
// (some seconds of scanning) to be stopped in the middle.
constexpr int kLongFrames = 3000;
std::string longVideo() {
    return scantest::lossless(320, 240, kLongFrames);
}

// Whether `entry` is one of the hidden temporaries a save of `name` writes through:
// ".NAME.lumirack-" and six letters or digits.
bool isTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".lumirack-";
    return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(entry.begin() + long(prefix.size()), entry.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool hasTemporaryOf(const fixtures::TempFolder& dir, const std::string& name) {
    const std::vector<std::string> names = dir.entries();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& e) { return isTemporaryOf(e, name); });
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) {
        s.append(s.empty() ? "" : " ").append(n);
    }
    return "[" + s + "]";
}

// What the run said, for a failure's message.
std::string said(const fixtures::Child& child) {
    const std::string err = child.err();
    return err.empty() ? " (nothing on standard error)" : ", standard error:\n" + err;
}

testing::AssertionResult endedBySignal(const std::optional<int>& status, int sig) {
    if (status && WIFSIGNALED(*status) && WTERMSIG(*status) == sig) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "expected the run killed by signal " << sig << " ("
                                       << strsignal(sig) << "), got " << fixtures::describe(status);
}

testing::AssertionResult exitedWith(const std::optional<int>& status, int code) {
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == code) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "expected exit status " << code << ", got " << fixtures::describe(status);
}

// How a program run as a child ended and what it wrote: the scanner's reference
// runs, and the independent readers (identify, tiffinfo).
struct Command {
    std::optional<int> status;
    std::string out;
    std::string err;
};
Command command(const std::vector<std::string>& argv) {
    fixtures::Child child(argv);
    Command c;
    c.status = child.wait(kEnds);
    c.out = child.out();
    c.err = child.err();
    return c;
}

// Earlier files of the output's names, which a stopped run must leave as they are.
struct Earlier {
    std::string path;
    std::string bytes;
};
std::vector<Earlier> writeEarlier(const fixtures::TempFolder& dir,
                                  const std::vector<std::string>& names) {
    std::vector<Earlier> files;
    for (const std::string& name : names) {
        const std::string path = dir.path(name);
        const std::string bytes = "the earlier " + name + ", which must survive\n";
        std::ofstream(path, std::ios::binary) << bytes;
        files.push_back({path, bytes});
    }
    return files;
}

void expectKept(const std::vector<Earlier>& files) {
    for (const Earlier& f : files) {
        EXPECT_TRUE(fs::exists(f.path)) << f.path << " is gone";
        if (fs::exists(f.path)) {
            EXPECT_TRUE(fixtures::readFile(f.path) == f.bytes)
                << f.path << " is no longer the earlier file (" << fs::file_size(f.path)
                << " bytes)";
        }
    }
}

// One run's outputs: an image, and its timecodes where `csv` is set.
struct Output {
    const char* name;
    std::vector<std::string> options;
    std::string image;
    std::string csv;  // empty: none
    bool earlier;     // whether files of these names are there before the run

    std::vector<std::string> names() const {
        std::vector<std::string> n{image};
        if (!csv.empty()) {
            n.push_back(csv);
        }
        return n;
    }
    std::vector<std::string> argv(const fixtures::TempFolder& dir, const std::string& video,
                                  const std::vector<std::string>& more = {}) const {
        std::vector<std::string> a{kScanner};
        a.insert(a.end(), options.begin(), options.end());
        a.insert(a.end(), more.begin(), more.end());
        if (!csv.empty()) {
            a.push_back("--timecodes");
            a.push_back(dir.path(csv));
        }
        a.push_back(video);
        a.push_back(dir.path(image));
        return a;
    }
};

void PrintTo(const Output& o, std::ostream* os) {
    *os << o.name;
}

// ---------------------------------------------------------------------------
// A signal during the run.

struct Signal {
    const char* name;
    int number;
};
void PrintTo(const Signal& s, std::ostream* os) {
    *os << s.name;
}
// Every signal sent to end a process whose default is to end it; SIGQUIT and SIGXCPU
// (`ulimit -t`) dump a core by default, and still do.
const Signal kSignals[] = {{"Sigint", SIGINT},   {"Sigterm", SIGTERM},  {"Sighup", SIGHUP},
                           {"Sigquit", SIGQUIT}, {"Sigxcpu", SIGXCPU},  {"Sigusr1", SIGUSR1},
                           {"Sigusr2", SIGUSR2}, {"Sigalrm", SIGALRM},  {"Sigvtalrm", SIGVTALRM},
                           {"Sigprof", SIGPROF}, {"Sigrtmin", SIGRTMIN}};

// The image's temporary is there from the run's start in each: BMP from the panel,
// TIFF and a video are written as the strips (the frames) are taken.
const Output kStoppedOutputs[] = {
    {"StreamedBmp", {}, "out.bmp", "", true},
    {"Tiff", {"--native"}, "out.tif", "", true},
    {"BmpAndTimecodes", {}, "out.bmp", "out.csv", true},
    {"NewBmpAndTimecodes", {}, "out.bmp", "out.csv", false},
    {"Ffv1Video", {"--video", "--depth", "5"}, "out.mkv", "", true},
    {"NewH264Video", {"--video"}, "out.mp4", "", false},
};

class ScanStopsOnSignal : public testing::TestWithParam<std::tuple<Signal, Output>> {};

TEST_P(ScanStopsOnSignal, LeavesTheFolderAsItWasAndEndsByThatSignal) {
    const auto& [sig, output] = GetParam();
    const std::string video = longVideo();
    const fixtures::TempFolder dir("stops");
    const std::vector<Earlier> earlier =
        output.earlier ? writeEarlier(dir, output.names()) : std::vector<Earlier>{};
    const std::vector<std::string> before = dir.entries();

    fixtures::ChildSetup setup;
    setup.noCoreDumps = true;
    fixtures::Child scanner(output.argv(dir, video), setup);
    ASSERT_TRUE(fixtures::pollUntil(
        [&] { return hasTemporaryOf(dir, output.image) || scanner.ended(); }, kAppears))
        << "no temporary of " << output.image << " appeared";
    // Into its strips (the whole run takes several times this): the signal comes
    // while strips are being taken and written, not while the files are being made.
    const double started = scanner.cpuSeconds();
    fixtures::pollUntil([&] { return scanner.cpuSeconds() >= started + 0.3 || scanner.ended(); },
                        kAppears);
    // Held still while the test looks: the run must be in its middle when it is hit.
    ASSERT_TRUE(scanner.stop()) << "the run ended before the signal: "
                                << fixtures::describe(scanner.wait(kEnds)) << said(scanner)
                                << "\nfolder: " << joined(dir.entries());
    ASSERT_TRUE(hasTemporaryOf(dir, output.image)) << joined(dir.entries());
    scanner.signal(sig.number);
    scanner.signal(SIGCONT);
    const std::optional<int> status = scanner.wait(kEnds);

    EXPECT_TRUE(endedBySignal(status, sig.number)) << said(scanner);
    EXPECT_EQ(joined(dir.entries()), joined(before)) << "the folder is not as it was";
    expectKept(earlier);
}

INSTANTIATE_TEST_SUITE_P(SignalsAndOutputs, ScanStopsOnSignal,
                         testing::Combine(testing::ValuesIn(kSignals),
                                          testing::ValuesIn(kStoppedOutputs)),
                         [](const testing::TestParamInfo<ScanStopsOnSignal::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A signal ignored when the run starts stays ignored: `nohup lumirack-scan ... &`
// outlives its terminal, and a job a script runs in the background (its SIGINT and
// SIGQUIT ignored by the shell) outlives a Ctrl-C meant for the script's
// foreground.
struct IgnoredAtStart {
    const char* name;
    std::vector<int> ignored;
    int sent;
};
void PrintTo(const IgnoredAtStart& c, std::ostream* os) {
    *os << c.name;
}
const IgnoredAtStart kIgnoredAtStart[] = {
    {"NohupSighup", {SIGHUP}, SIGHUP},
    {"BackgroundJobSigint", {SIGINT, SIGQUIT}, SIGINT},
    {"BackgroundJobSigquit", {SIGINT, SIGQUIT}, SIGQUIT},
};

class ScanKeepsAnIgnoredSignal : public testing::TestWithParam<IgnoredAtStart> {};

TEST_P(ScanKeepsAnIgnoredSignal, AndRunsToItsEnd) {
    const IgnoredAtStart& c = GetParam();
    const std::string video = longVideo();
    const fixtures::TempFolder dir("ignored");
    const Output output{"StreamedBmp", {"-q"}, "out.bmp", "", false};
    fixtures::ChildSetup setup;
    setup.ignoredSignals = c.ignored;
    setup.noCoreDumps = true;
    fixtures::Child scanner(output.argv(dir, video), setup);
    ASSERT_TRUE(fixtures::pollUntil(
        [&] { return hasTemporaryOf(dir, output.image) || scanner.ended(); }, kAppears))
        << "no temporary of " << output.image << " appeared";
    ASSERT_TRUE(scanner.stop()) << "the run ended before the signal: "
                                << fixtures::describe(scanner.wait(kEnds)) << said(scanner);
    scanner.signal(c.sent);
    scanner.signal(SIGCONT);
    const std::optional<int> status = scanner.wait(kEnds);

    EXPECT_TRUE(exitedWith(status, 0)) << said(scanner);
    EXPECT_EQ(joined(dir.entries()), "[out.bmp]");
    const Command reference = command({kScanner, "-q", video, dir.path("reference.bmp")});
    ASSERT_TRUE(exitedWith(reference.status, 0)) << reference.err;
    EXPECT_TRUE(fixtures::readFile(dir.path("out.bmp")) ==
                fixtures::readFile(dir.path("reference.bmp")))
        << "the image is not the whole run's";
}

INSTANTIATE_TEST_SUITE_P(Signals, ScanKeepsAnIgnoredSignal, testing::ValuesIn(kIgnoredAtStart),
                         [](const testing::TestParamInfo<IgnoredAtStart>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// A file-size limit: the write fails as on a full disk, and is reported.

constexpr int kLimitFrames = 300;

const Output kLimitedOutputs[] = {
    {"StreamedBmp", {"-w", "2"}, "out.bmp", "", true},
    {"NewStreamedBmp", {"-w", "2"}, "out.bmp", "", false},
    {"Tiff", {"--native", "-w", "4"}, "out.tif", "", true},
    {"Png", {"--native"}, "out.png", "", true},
    {"BmpWithTimeScale", {"--time-scale"}, "out.bmp", "", true},
    {"BmpAndTimecodes", {"-w", "2"}, "out.bmp", "out.csv", true},
    {"Ffv1Video", {"--video"}, "out.mkv", "", true},
    {"H264Video", {"--video"}, "out.mp4", "", false},
};

class ScanOverFileSizeLimit : public testing::TestWithParam<Output> {};

TEST_P(ScanOverFileSizeLimit, IsAWriteErrorNotAKill) {
    const Output& output = GetParam();
    const std::string video = scantest::lossless(320, 240, kLimitFrames);
    rlim_t limit = 0;
    {
        // Half what the same run writes without the limit: it fails in the middle.
        const fixtures::TempFolder free("limit-free");
        const Command r = command(output.argv(free, video, {"-q"}));
        ASSERT_TRUE(exitedWith(r.status, 0)) << r.err;
        limit = rlim_t(fs::file_size(free.path(output.image)) / 2);
        ASSERT_GT(limit, 0u);
    }
    rlimit now{};
    if (::getrlimit(RLIMIT_FSIZE, &now) != 0 ||
        (now.rlim_max != RLIM_INFINITY && now.rlim_max < limit)) {
        GTEST_SKIP() << "no file-size limit of " << limit << " bytes can be set here";
    }
    const fixtures::TempFolder dir("limit");
    const std::vector<Earlier> earlier =
        output.earlier ? writeEarlier(dir, output.names()) : std::vector<Earlier>{};
    const std::vector<std::string> before = dir.entries();

    fixtures::ChildSetup setup;
    setup.fileSizeLimit = limit;
    fixtures::Child scanner(output.argv(dir, video, {"-q"}), setup);
    const std::optional<int> status = scanner.wait(kEnds);
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 126) {
        GTEST_SKIP() << "the child could not set RLIMIT_FSIZE";
    }

    EXPECT_TRUE(exitedWith(status, 1)) << said(scanner);
    EXPECT_NE(scanner.err().find("Stream write error"), std::string::npos) << said(scanner);
    EXPECT_EQ(joined(dir.entries()), joined(before)) << "the folder is not as it was";
    expectKept(earlier);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ScanOverFileSizeLimit, testing::ValuesIn(kLimitedOutputs),
                         [](const testing::TestParamInfo<Output>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Runs saving under one name at the same time.

constexpr int kConcurrentRuns = 16;

// The last frame of run i: each run's image has a width of its own.
int lastFrameOf(int run) {
    return 150 + 17 * run;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        rows.push_back(line);
    }
    return rows;
}

// Strip k, for every k below `strips`, shows fixture frame k (a run from frame 0):
// `frameShownBy(k)` reads the frame number from the strip's pixels.
testing::AssertionResult stripsShowFrames(int strips,
                                          const std::function<int(int strip)>& frameShownBy) {
    for (int k = 0; k < strips; ++k) {
        const int frame = frameShownBy(k);
        if (frame != k) {
            return testing::AssertionFailure() << "strip " << k << " shows frame " << frame;
        }
    }
    return testing::AssertionSuccess();
}

// The BMP (read by ImageMagick, and its pixels by the test's own reading of the
// fields) and the CSV are one complete run's: `strips` strips of 2 columns showing
// frames 0, 1, ..., and one CSV row per strip.
void expectOneRunsBmpAndTimecodes(const fixtures::TempFolder& dir, const std::set<int>& widths) {
    const std::string bmpPath = dir.path("out.bmp");
    const Command id = command({"identify", "-format", "%m %w %h", bmpPath});
    ASSERT_TRUE(exitedWith(id.status, 0)) << id.err;
    std::istringstream fields(id.out);
    std::string magick;
    int w = 0;
    int h = 0;
    fields >> magick >> w >> h;
    EXPECT_EQ(magick.compare(0, 3, "BMP"), 0) << magick;  // BMP3 for this header
    EXPECT_EQ(h, 237);
    ASSERT_TRUE(widths.count(w)) << "an image " << w << " wide is no run's";
    const std::string bmp = fixtures::readFile(bmpPath);
    ASSERT_EQ(bmp.size(), 54 + std::size_t(w) * std::size_t(h) * 4);
    const int strips = w / 2;
    EXPECT_TRUE(stripsShowFrames(strips, [&](int k) {
        return fixtures::identifyBands([&](int band) {
            return fixtures::bmpPixel(bmp, 2 * k, (2 * band + 1) * 240 / (2 * fixtures::kBands));
        });
    }));

    const std::vector<std::string> rows = lines(fixtures::readFile(dir.path("out.csv")));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "strip,position,frame,time,repeat,since_zero");
    EXPECT_EQ(int(rows.size()) - 1, strips) << "the timecodes are not the image's run's";
    for (int k = 0; k + 1 < int(rows.size()); ++k) {
        const std::string start =
            std::to_string(k) + "," + std::to_string(2 * k) + "," + std::to_string(k) + ",";
        if (rows[std::size_t(k) + 1].compare(0, start.size(), start) != 0) {
            ADD_FAILURE() << "row " << k << " is " << rows[std::size_t(k) + 1];
            break;
        }
    }
}

// The TIFF passes tiffinfo's reading of every page's data, and its first page is
// one run's: a column per frame, frames 0, 1, ...
void expectOneRunsTiff(const fixtures::TempFolder& dir, const std::set<int>& widths) {
    const std::string path = dir.path("out.tif");
    const Command info = command({"tiffinfo", "-D", path});
    ASSERT_TRUE(exitedWith(info.status, 0)) << info.err;
    EXPECT_EQ(info.err, "");
    const std::string key = "Image Width: ";
    const auto at = info.out.find(key);
    ASSERT_NE(at, std::string::npos) << info.out;
    const int w = std::stoi(info.out.substr(at + key.size()));
    ASSERT_TRUE(widths.count(w)) << "an image " << w << " wide is no run's";
    const tifftest::File f = tifftest::readTiff(path);
    ASSERT_EQ(f.error, "");
    ASSERT_FALSE(f.pages.empty());
    const tifftest::Page& top = f.pages[0];
    ASSERT_EQ(top.width, uint32_t(w));
    ASSERT_EQ(top.height, 240u);
    EXPECT_TRUE(stripsShowFrames(w, [&](int k) {
        return fixtures::identifyBands([&](int band) {
            return top.pixel(uint32_t(k), uint32_t((2 * band + 1) * 240 / (2 * fixtures::kBands)));
        });
    }));
}

struct SharedName {
    const char* name;
    Output output;
    int stripWidth;
    std::vector<std::string> finals;  // what the folder holds afterwards
    void (*check)(const fixtures::TempFolder&, const std::set<int>& widths);
};

void PrintTo(const SharedName& s, std::ostream* os) {
    *os << s.name;
}

const SharedName kSharedNames[] = {
    {"BmpAndTimecodes",
     {"BmpAndTimecodes", {"-w", "2"}, "out.bmp", "out.csv", false},
     2,
     {"out.bmp", "out.csv"},
     expectOneRunsBmpAndTimecodes},
    {"Tiff",
     {"Tiff", {"--native", "-w", "1"}, "out.tif", "", false},
     1,
     {"out.tif"},
     expectOneRunsTiff},
};

class ScanRunsSharingAName : public testing::TestWithParam<SharedName> {};

TEST_P(ScanRunsSharingAName, AllSucceedAndOneRunsFilesAreLeft) {
    const SharedName& shared = GetParam();
    const std::string video = longVideo();
    const fixtures::TempFolder dir("shared");
    fixtures::StartGate gate;
    fixtures::ChildSetup setup;
    setup.gate = &gate;
    std::vector<std::unique_ptr<fixtures::Child>> runs;
    std::set<int> widths;
    for (int i = 0; i < kConcurrentRuns; ++i) {
        const int last = lastFrameOf(i);
        widths.insert((last + 1) * shared.stripWidth);
        runs.push_back(std::make_unique<fixtures::Child>(
            shared.output.argv(dir, video, {"--to", std::to_string(last)}), setup));
    }
    gate.open();
    // One watchdog for all of them.
    const auto deadline = std::chrono::steady_clock::now() + kEnds;
    for (int i = 0; i < kConcurrentRuns; ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const std::optional<int> status =
            runs[std::size_t(i)]->wait(std::max(left, std::chrono::milliseconds(0)));
        EXPECT_TRUE(exitedWith(status, 0)) << "run " << i << said(*runs[std::size_t(i)]);
        EXPECT_EQ(runs[std::size_t(i)]->err(), "") << "run " << i;
    }
    ASSERT_EQ(joined(dir.entries()), joined(shared.finals));
    shared.check(dir, widths);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ScanRunsSharingAName, testing::ValuesIn(kSharedNames),
                         [](const testing::TestParamInfo<SharedName>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Pipes.

struct PipeFormat {
    const char* name;
    std::vector<std::string> options;
};
void PrintTo(const PipeFormat& f, std::ostream* os) {
    *os << f.name;
}
const PipeFormat kPipeFormats[] = {{"Bmp", {}}, {"Png", {"--png"}}, {"Tiff", {"--tiff"}}};

struct StdoutName {
    const char* name;
    const char* path;
};
void PrintTo(const StdoutName& n, std::ostream* os) {
    *os << n.path;
}
const StdoutName kStdoutNames[] = {{"DevStdout", "/dev/stdout"}, {"DevFd1", "/dev/fd/1"}};

class ScanIntoAPipe : public testing::TestWithParam<std::tuple<PipeFormat, StdoutName>> {};

TEST_P(ScanIntoAPipe, GivesTheBytesOfTheSameScanIntoAFile) {
    const auto& [format, name] = GetParam();
    const std::string video = scantest::lossless(320, 240, 40);
    std::vector<std::string> argv{kScanner, "-w", "3"};
    argv.insert(argv.end(), format.options.begin(), format.options.end());
    argv.push_back(video);

    const fixtures::TempFolder dir("pipe");
    std::vector<std::string> toFile = argv;
    toFile.push_back(dir.path("out"));
    const Command reference = command(toFile);
    ASSERT_TRUE(exitedWith(reference.status, 0)) << reference.err;
    const std::string expected = fixtures::readFile(dir.path("out"));

    // As `lumirack-scan clip.avi /dev/stdout | cat > f` does.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::string> toPipe = argv;
    toPipe.push_back(name.path);
    fixtures::ChildSetup setup;
    setup.out = fds[1];
    fixtures::Child scanner(toPipe, setup);
    ::close(fds[1]);  // the scanner's own copy is the pipe's only writer
    std::string piped;
    std::thread reader([&piped, fd = fds[0]] {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            piped.append(buf, std::size_t(n));
        }
    });
    // A scanner that hangs is killed, which ends the reading too.
    const std::optional<int> status = scanner.wait(kEnds);
    const std::string err = scanner.err();
    reader.join();
    ::close(fds[0]);

    EXPECT_TRUE(exitedWith(status, 0)) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(piped.size(), expected.size());
    EXPECT_TRUE(piped == expected) << "the piped bytes differ from the file's";
    EXPECT_EQ(joined(dir.entries()), "[out]");
}

INSTANTIATE_TEST_SUITE_P(FormatsAndNames, ScanIntoAPipe,
                         testing::Combine(testing::ValuesIn(kPipeFormats),
                                          testing::ValuesIn(kStdoutNames)),
                         [](const testing::TestParamInfo<ScanIntoAPipe::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(ScanWarningWithNoReader, DoesNotEndTheRun) {
    const std::string tone = scantest::tone();
    const fixtures::TempFolder dir("no-reader");
    {
        // The scanner does warn about this file.
        const Command heard = command({kScanner, tone, dir.path("heard.bmp")});
        ASSERT_TRUE(exitedWith(heard.status, 0)) << heard.err;
        ASSERT_NE(heard.err.find("warning:"), std::string::npos) << heard.err;
    }
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);  // nobody will read the warning
    fixtures::ChildSetup setup;
    setup.err = fds[1];
    std::optional<int> status;
    {
        fixtures::Child scanner({kScanner, tone, dir.path("unheard.bmp")}, setup);
        ::close(fds[1]);
        status = scanner.wait(kEnds);
    }
    EXPECT_TRUE(exitedWith(status, 0));
    ASSERT_TRUE(fs::exists(dir.path("unheard.bmp")));
    EXPECT_TRUE(fixtures::readFile(dir.path("unheard.bmp")) ==
                fixtures::readFile(dir.path("heard.bmp")))
        << "the file written is not the run's whole image";
    EXPECT_EQ(joined(dir.entries()), "[heard.bmp unheard.bmp]");
}

}  // namespace
