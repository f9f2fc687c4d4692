// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running lumirack-scan in the test's own process, and the lossless videos its
// tests scan.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_tool.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace scantest {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline Outcome scan(const std::vector<std::string>& args, bool terminal = false) {
    std::ostringstream out, err;
    const int status = lumirack::scan::run(args, out, err, terminal);
    return {status, out.str(), err.str()};
}

// A w x h fixture of `frames` frames, coded without loss as 32-bit RGB.
inline std::string lossless(int w, int h, int frames) {
    return fixtures::makeVideo({"scan-ffv1-" + std::to_string(w) + "x" + std::to_string(h) + ".avi",
                                w,
                                h,
                                frames,
                                "25",
                                {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
                                ""});
}

// Every fifth of 30 frames at 25 per second, the gaps kept as empty chunks that show
// the picture before again: 26 frames long, the last picture being frame 25.
inline std::string gaps() {
    return fixtures::makeVideo({"scan-gaps.avi",
                                320,
                                240,
                                30,
                                "25",
                                {"-c:v", "ffv1", "-pix_fmt", "bgr0", "-fps_mode", "passthrough"},
                                "select='not(mod(n\\,5))'"});
}

// A sound-only file of 0.4 s: a timeline of 10 frames at 25 a second, no pictures.
inline std::string tone() {
    const std::string wav = fixtures::dir() + "/scan-tone.wav";
    if (!std::filesystem::exists(wav)) {
        fixtures::run(
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
            "sine=frequency=440:duration=0.4 " +
            fixtures::quote(wav + ".tmp.wav") + " && mv " + fixtures::quote(wav + ".tmp.wav") +
            " " + fixtures::quote(wav));
    }
    return wav;
}

// A scan the options make wrong before any step: its status and a part of its
// message, for a table of such cases.
struct RefusalCase {
    const char* name;
    std::vector<std::string> options;
    int status;
    std::string message;
};

inline void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// The case scanned from `video` into a fresh folder: refused before any step, the
// message on standard error, no progress drawn and nothing written.
inline void expectRefusedBeforeAnyStep(const RefusalCase& c, const std::string& video,
                                       const std::string& folder) {
    fixtures::TempFolder dir(folder);
    std::vector<std::string> args = c.options;
    args.push_back(video);
    args.push_back(dir.path("r.bmp"));
    const Outcome r = scan(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('%'), std::string::npos) << "no progress: " << r.err;
    EXPECT_TRUE(dir.entries().empty());
}

}  // namespace scantest
