// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/scan_tool.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>

#include "capture/bmp_writer.h"
#include "capture/int_conversion.h"
#include "capture/slit_scan.h"
#include "common/errors.h"
#include "common/message_text.h"
#include "common/panel_size.h"
#include "scan/png_writer.h"
#include "scan/timecodes.h"
#include "video/display_surface.h"
#include "video/player.h"

namespace lumirack::scan {

namespace {

// Thrown by parse and valueOption only; run answers it with the message, the usage text and status
// 2.
struct UsageError {
    std::string message;
};

// The value of an option that takes one: the next argument, or what follows "=".
// True when `a` is that option.
bool valueOption(const std::vector<std::string>& args, std::size_t& i,
                 std::initializer_list<const char*> names, std::string& value) {
    const std::string& a = args[i];
    for (const char* name : names) {
        const std::string n = name;
        // The separate form: the next argument is the value, even when it is empty or starts with
        // '-'.
        if (a == n) {
            if (i + 1 >= args.size()) {
                throw UsageError{"option " + a + " needs a value"};
            }
            // Advancing `i` here makes the caller's loop skip the value.
            value = args[++i];
            return true;
        }
        // Only long names take "=": "--width=5" gives "5" and "--width=" an empty value, while
        // "-w=5" is no match and ends as an unknown option.
        if (n.rfind("--", 0) == 0 && a.rfind(n + "=", 0) == 0) {
            value = a.substr(n.size() + 1);
            return true;
        }
    }
    return false;
}

Options parse(const std::vector<std::string>& args, bool& help, bool& version) {
    Options o;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    std::string value;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Empty arguments, "-" alone and anything after "--" are positional, so "--" lets an INPUT
        // start with '-'.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--native") {
            o.native = true;
        } else if (a == "--png") {
            o.png = true;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (valueOption(args, i, {"--width", "-w"}, value)) {
            o.widthText = value;
        } else if (valueOption(args, i, {"--from"}, value)) {
            o.fromText = value;
        } else if (valueOption(args, i, {"--to"}, value)) {
            o.toText = value;
        } else if (valueOption(args, i, {"--slit-x"}, value)) {
            o.slitText = value;
        } else if (valueOption(args, i, {"--timecodes"}, value)) {
            // Catches both "--timecodes=" and an empty next argument.
            if (value.empty()) {
                throw UsageError{"option --timecodes needs a file name"};
            }
            o.timecodes = value;
        } else if (valueOption(args, i, {"--output-dir"}, value)) {
            if (value.empty()) {
                throw UsageError{"option --output-dir needs a folder name"};
            }
            o.outputDir = value;
        } else {
            throw UsageError{"unknown option " + a};
        }
    }
    // With --help or --version the argument counts are not checked, so "lumirack-scan --help"
    // alone works.
    if (help || version) {
        return o;
    }
    // Batch mode: every positional is an INPUT and o.output stays empty.
    if (!o.outputDir.empty()) {
        if (positional.empty()) {
            throw UsageError{"missing arguments: at least one INPUT is needed"};
        }
        // One --timecodes file would be written again for each input, so it is refused with more
        // than one.
        if (!o.timecodes.empty() && positional.size() > 1) {
            throw UsageError{"--timecodes names one file: give one INPUT with it"};
        }
        o.inputs = positional;
        return o;
    }
    // Single mode needs exactly INPUT and OUTPUT.
    if (positional.size() != 2) {
        throw UsageError{positional.size() < 2 ? "missing arguments: INPUT and OUTPUT are needed"
                                               : "too many arguments"};
    }
    o.inputs = {positional[0]};
    o.output = positional[1];
    return o;
}

// Same rule as the extension test of formatFor: ".PNG" counts, "clip.png.bmp" does not.
bool endsWithPng(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".png";
}

// A one-line text progress bar on `err`, drawn over itself with '\r'. It is drawn only when
// enabled; finish() ends the line.
class Progress {
public:
    Progress(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

    void update(int32_t done, int32_t total) {
        // Nothing is drawn when disabled or while the total is unknown, which also keeps the
        // division below from dividing by zero.
        if (!enabled_ || total <= 0) {
            return;
        }
        const auto now = Clock::now();
        // At most one drawing every 100 ms, but the last one (done == total) always shows. Because
        // last_ starts at the clock's zero, the first call draws.
        if (done != total && now - last_ < std::chrono::milliseconds(100)) {
            return;
        }
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        // Speed is averaged since construction: 120 frames in 4 s give 30.0 fps, and 480 frames
        // left give 16 s, shown as "0:16".
        const double fps = elapsed > 0 ? done / elapsed : 0;
        const int left = fps > 0 ? int((total - done) / fps + 0.5) : 0;
        constexpr int kBar = 30;
        // Widened to 64 bits so that 30 * done cannot overflow. E.g. 50 of 200 frames give 7 of 30
        // '#' (7.5 truncated).
        const int filled = int(int64_t(kBar) * done / total);
        char line[160];
        // The trailing space covers a character left over by a longer earlier line.
        std::snprintf(line, sizeof line, "\r[%s%s] %d/%d frames  %.1f fps  %d:%02d left ",
                      std::string(std::size_t(filled), '#').c_str(),
                      std::string(std::size_t(kBar - filled), '.').c_str(), done, total, fps,
                      left / 60, left % 60);
        err_ << line << std::flush;
        drawn_ = true;
    }

    void finish() {
        // A newline only after a drawing, so a quiet run prints nothing. drawn_ is cleared so that
        // a second call, as in scanOne's error path, adds no second newline.
        if (drawn_) {
            err_ << "\n" << std::flush;
            drawn_ = false;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    bool enabled_;
    bool drawn_ = false;
    // Start of the fps and time-left count, taken when the bar is made.
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

// The numbers of the command line, read once for every input.
struct Numbers {
    // readNumbers always overwrites this from widthText, whose own default is "10".
    int32_t width = 10;
    // Empty when the option was not given; capture then keeps the whole timeline unless the other
    // bound is set.
    std::optional<int32_t> from;
    std::optional<int32_t> to;
    std::optional<int32_t> slit;
};

// Throws what strToInt throws; run reports that as a failed run with status 1 before any input is
// opened.
Numbers readNumbers(const Options& o) {
    Numbers n;
    n.width = strToInt(o.widthText);
    if (o.fromText) {
        n.from = strToInt(*o.fromText);
    }
    if (o.toText) {
        n.to = strToInt(*o.toText);
    }
    if (o.slitText) {
        n.slit = strToInt(*o.slitText);
    }
    return n;
}

std::unique_ptr<ResultImage> capture(const Options& o, const Numbers& numbers,
                                     const std::string& input, Progress& progress) {
    // The window's panel and strip height, so that the result is the window's.
    DisplaySurface panel(kPanelWidth, kPanelHeight);
    Player player;
    if (!o.native) {
        player.device().setDisplay(&panel);
    }
    player.fileName = input;
    // length() is only read after open(), as the frame range needs it.
    player.open();

    CaptureOptions c;
    c.width = numbers.width;
    c.slitColumn = numbers.slit;
    if (numbers.from || numbers.to) {
        const int32_t length = player.length();
        // A missing bound is filled in. With 1000 frames, --from 250 alone gives 250..999 and --to
        // 99 alone gives 0..99. An empty timeline gives an end of 0, not -1.
        c.frames = CaptureOptions::Frames{numbers.from.value_or(0),
                                          numbers.to.value_or(std::max(length - 1, 0))};
    }
    // The lambda holds `progress` by reference; it outlives the run, which ends before capture
    // returns.
    c.progress = [&progress](int32_t done, int32_t total) { progress.update(done, total); };
    if (!o.native) {
        c.stripHeight = kStripHeight;
        // The run reads the strip's columns of the panel only: only those are drawn.
        c.sourceWidth = panel.width();
        player.device().drawOnlyColumns(c.column(), c.width);
        return captureFromPanel(player, panel, c);
    }
    VideoDevice& device = player.device();
    // In native mode the picture is the decoded frame's own size, so the strip height is the
    // video's height.
    c.sourceWidth = device.videoWidth();
    c.stripHeight = device.videoHeight();
    // Only the strip's columns are converted, once per picture shown.
    const int32_t sx = c.column();
    const int32_t w = c.width;
    // The device is held by reference; it lives in `player`, which outlives runCapture.
    c.picture = [&device, sx, w] { return device.currentColumns(sx, w); };
    return runCapture(player, c);
}

void scanOne(const Options& o, const Numbers& numbers, const std::string& input,
             const std::string& output, bool png, std::ostream& err, bool terminal) {
    Progress progress(err, terminal && !o.quiet);
    try {
        const auto result = capture(o, numbers, input, progress);
        // Ending the bar's line first keeps a save error off the bar's line.
        progress.finish();
        // The image is saved before the CSV, and the CSV always goes to o.timecodes, whatever the
        // input.
        if (png) {
            savePng(*result, output);
        } else {
            saveBmp(*result, output);
        }
        if (!o.timecodes.empty()) {
            saveTimecodes(result->record(), o.timecodes);
        }
    } catch (...) {
        progress.finish();
        throw;
    }
}

// DIR/<input's name without its extension>.bmp (or .png). Only the input's last
// component is used, so that no input name can lead out of DIR.
std::string outputIn(const std::string& dir, const std::string& input, bool png) {
    // stem() of the last component only: "videos/clip.avi" in "strips" gives "strips/clip.bmp". A
    // name ending in a separator, such as "clips/", has an empty stem and throws.
    const std::string stem = std::filesystem::path(input).stem().string();
    if (stem.empty()) {
        throw EFCreateError("The input name " + input + " names no file to name the output after.");
    }
    return (std::filesystem::path(dir) / (stem + (png ? ".png" : ".bmp"))).string();
}

}  // namespace

std::string usage() {
    // The help gives the panel size from the same constants that capture uses.
    const std::string panel = std::to_string(kPanelWidth) + " x " + std::to_string(kPanelHeight);
    return "Usage: lumirack-scan [options] INPUT OUTPUT\n"
           "       lumirack-scan [options] INPUT... --output-dir DIR\n"
           "Makes a slit-scan image of the video INPUT, as Lumirack's \"Go!\" does, and\n"
           "writes it to OUTPUT as a BMP file (or PNG when OUTPUT ends in .png); or of\n"
           "every INPUT in turn, to DIR/<input name>.bmp.\n"
           "\n"
           "Options:\n"
           "  -w, --width N         the slit width in pixels (default 10); e.g. -w 2\n"
           "      --native          take the strips from the decoded frames at their\n"
           "                        full size instead of from the " +
           panel +
           " panel\n"
           "      --slit-x X        the strip's first column in that picture (default:\n"
           "                        around the centre); e.g. --slit-x 0\n"
           "      --from F          start with frame F of the timeline, counting from 0;\n"
           "                        e.g. --from 250\n"
           "      --to F            end with frame F (default: the last one); with\n"
           "                        --from or --to, one strip of each frame from F to F;\n"
           "                        e.g. --from 250 --to 499\n"
           "      --timecodes FILE  also write one CSV row per strip: strip,x,frame,\n"
           "                        time,repeat; e.g. --timecodes clip.csv\n"
           "      --output-dir DIR  scan every INPUT into DIR; e.g. --output-dir strips\n"
           "      --png             write PNG whatever the output's name\n"
           "  -q, --quiet           no progress bar\n"
           "  -h, --help            show this help\n"
           "      --version         show the version\n"
           "Numbers are read as the window's width box reads them: 10, +10, $0A, x0A.\n"
           "\n"
           "Examples:\n"
           "  lumirack-scan clip.avi clip.bmp\n"
           "  lumirack-scan --quiet --native -w 2 --timecodes clip.csv clip.avi clip.png\n"
           "  lumirack-scan --native --png *.avi --output-dir strips\n";
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progressToTerminal) {
    bool help = false;
    bool version = false;
    Options o;
    try {
        // Usage errors alone give status 2; every later failure gives 1.
        o = parse(args, help, version);
    } catch (const UsageError& e) {
        err << "lumirack-scan: " << e.message << "\n" << usage();
        return 2;
    }
    // Help is checked first, so --help --version prints only the usage.
    if (help) {
        out << usage();
        return 0;
    }
    if (version) {
        out << "lumirack-scan " << LUMIRACK_VERSION << "\n";
        return 0;
    }
    Numbers numbers;
    try {
        numbers = readNumbers(o);
    } catch (const std::exception& e) {
        err << "lumirack-scan: " << withFullStop(e.what()) << "\n";
        return 1;
    }
    if (o.outputDir.empty()) {
        try {
            // PNG when --png is given or OUTPUT ends in .png in any case.
            scanOne(o, numbers, o.inputs[0], o.output, o.png || endsWithPng(o.output), err,
                    progressToTerminal);
        } catch (const EAbort&) {
            return 1;
        } catch (const std::exception& e) {
            err << "lumirack-scan: " << withFullStop(e.what()) << "\n";
            return 1;
        }
        return 0;
    }
    // One after another; a failed input is named and the rest still run.
    int failed = 0;
    std::set<std::string> written;
    for (const std::string& input : o.inputs) {
        try {
            const std::string output = outputIn(o.outputDir, input, o.png);
            // Inputs with the same stem, such as a/clip.avi and b/clip.mp4, would share
            // DIR/clip.bmp. The later one fails before it is scanned. A name stays reserved even
            // when its own scan failed.
            if (!written.insert(output).second) {
                throw EFCreateError("Its output " + output +
                                    " is that of an earlier input, which it would replace.");
            }
            scanOne(o, numbers, input, output, o.png, err, progressToTerminal);
        } catch (const EAbort&) {
            ++failed;
        } catch (const std::exception& e) {
            err << "lumirack-scan: " << input << ": " << withFullStop(e.what()) << "\n";
            ++failed;
        }
    }
    // The count is printed only for several inputs; a single failure is already named above.
    if (failed > 0 && o.inputs.size() > 1) {
        err << "lumirack-scan: " << failed << " of " << o.inputs.size() << " inputs failed.\n";
    }
    return failed > 0 ? 1 : 0;
}

}  // namespace lumirack::scan
