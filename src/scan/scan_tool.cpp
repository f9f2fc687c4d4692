// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/scan_tool.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "capture/bmp_writer.h"
#include "capture/int_conversion.h"
#include "capture/slit_scan.h"
#include "common/errors.h"
#include "common/message_text.h"
#include "common/panel_size.h"
#include "scan/png_writer.h"
#include "video/display_surface.h"
#include "video/player.h"

namespace lumirack::scan {

namespace {

struct UsageError {
    std::string message;
};

Options parse(const std::vector<std::string>& args, bool& help, bool& version) {
    Options o;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a == "--width" || a == "-w") {
            if (i + 1 >= args.size()) {
                throw UsageError{"option " + a + " needs a value"};
            }
            o.widthText = args[++i];
        } else if (a.rfind("--width=", 0) == 0) {
            o.widthText = a.substr(8);
        } else {
            throw UsageError{"unknown option " + a};
        }
    }
    if (help || version) {
        return o;
    }
    if (positional.size() != 2) {
        throw UsageError{positional.size() < 2 ? "missing arguments: INPUT and OUTPUT are needed"
                                               : "too many arguments"};
    }
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

bool endsWithPng(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".png";
}

class Progress {
public:
    Progress(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

    void update(int32_t done, int32_t total) {
        if (!enabled_ || total <= 0) {
            return;
        }
        const auto now = Clock::now();
        if (done != total && now - last_ < std::chrono::milliseconds(100)) {
            return;
        }
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double fps = elapsed > 0 ? done / elapsed : 0;
        const int left = fps > 0 ? int((total - done) / fps + 0.5) : 0;
        constexpr int kBar = 30;
        const int filled = int(int64_t(kBar) * done / total);
        char line[160];
        std::snprintf(line, sizeof line, "\r[%s%s] %d/%d frames  %.1f fps  %d:%02d left ",
                      std::string(std::size_t(filled), '#').c_str(),
                      std::string(std::size_t(kBar - filled), '.').c_str(), done, total, fps,
                      left / 60, left % 60);
        err_ << line << std::flush;
        drawn_ = true;
    }

    void finish() {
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
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

std::unique_ptr<ResultImage> capture(const Options& o, Progress& progress) {
    const int32_t w = strToInt(o.widthText);
    // The window's panel and strip height, so that the result is the window's.
    DisplaySurface panel(kPanelWidth, kPanelHeight);
    Player player;
    if (!o.native) {
        player.device().setDisplay(&panel);
    }
    player.fileName = o.input;
    player.open();

    CaptureOptions c;
    c.width = w;
    c.progress = [&progress](int32_t done, int32_t total) { progress.update(done, total); };
    if (!o.native) {
        c.stripHeight = kStripHeight;
        return captureFromPanel(player, panel, c);
    }
    VideoDevice& device = player.device();
    c.sourceWidth = device.videoWidth();
    c.stripHeight = device.videoHeight();
    c.picture = [&device] { return device.currentPicture(); };
    return runCapture(player, c);
}

}  // namespace

std::string usage() {
    return "Usage: lumirack-scan [options] INPUT OUTPUT\n"
           "Makes a slit-scan image of the video INPUT, as Lumirack's \"Go!\" does, and\n"
           "writes it to OUTPUT as a BMP file (or PNG when OUTPUT ends in .png).\n"
           "\n"
           "Options:\n"
           "  -w, --width N   the slit width in pixels (default 10)\n"
           "      --native    take the strips from the decoded frames at their full\n"
           "                  size instead of from the " +
           std::to_string(kPanelWidth) + " x " + std::to_string(kPanelHeight) +
           " panel\n"
           "  -q, --quiet     no progress bar\n"
           "  -h, --help      show this help\n"
           "      --version   show the version\n";
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progressToTerminal) {
    bool help = false;
    bool version = false;
    Options o;
    try {
        o = parse(args, help, version);
    } catch (const UsageError& e) {
        err << "lumirack-scan: " << e.message << "\n" << usage();
        return 2;
    }
    if (help) {
        out << usage();
        return 0;
    }
    if (version) {
        out << "lumirack-scan " << LUMIRACK_VERSION << "\n";
        return 0;
    }
    Progress progress(err, progressToTerminal && !o.quiet);
    try {
        auto result = capture(o, progress);
        progress.finish();
        if (endsWithPng(o.output)) {
            savePng(*result, o.output);
        } else {
            saveBmp(*result, o.output);
        }
    } catch (const EAbort&) {
        progress.finish();
        return 1;
    } catch (const std::exception& e) {
        progress.finish();
        err << "lumirack-scan: " << withFullStop(e.what()) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace lumirack::scan
