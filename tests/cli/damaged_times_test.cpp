// SPDX-License-Identifier: GPL-3.0-or-later
// Times as files really have them, made by FFmpeg and damaged by byte edits: a
// picture a day or an hour after the others, a transport stream whose times jump,
// the pauses, drops and jitter FFmpeg's own filters make, an MP4 whose declared
// duration is damaged. The timeline stays bounded by the pictures, every picture
// gets a frame of its own, and the scanner says where it closed gaps up.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/bmp_fields.h"
#include "support/command.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "support/time_damage.h"
#include "video/display_surface.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

using scantest::Outcome;
using scantest::scan;

// H.264 by libx264 with this many B-frames, its times as the filters set them.
std::vector<std::string> h264(const char* bframes, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"-c:v",  "libx264", "-preset", "veryfast",  "-bf",
                                     bframes, "-g",      "25",      "-fps_mode", "passthrough"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A fixture made by FFmpeg, then (where `damage` is given) edited byte by byte.
struct Source {
    fixtures::VideoRecipe recipe;
    std::string (*damage)(const std::string&) = nullptr;
};

std::string pathOf(const Source& s, const std::string& name) {
    const std::string base = fixtures::makeVideo(s.recipe);
    if (!s.damage) {
        return base;
    }
    const std::string ext = base.substr(base.rfind('.'));
    return fixtures::writeFile("damaged-times-" + name + ext, s.damage(fixtures::readFile(base)));
}

// The width and height ImageMagick reads in an image file.
std::pair<int, int> magickSize(const std::string& path) {
    const fixtures::Ran id =
        fixtures::runCapturing("identify -format '%w %h' " + fixtures::quote(path));
    EXPECT_EQ(id.status, 0) << id.err;
    std::istringstream in(id.out);
    int w = -1;
    int h = -1;
    in >> w >> h;
    return {w, h};
}

// The picture each 1-pixel strip of a panel-mode BMP shows, from column `x` of the
// strip (-1 where it shows none).
std::vector<int> stripPictures(const std::string& bmp) {
    const int strips = int(fixtures::le32(bmp, 18));
    std::vector<int> shown;
    for (int k = 0; k < strips; ++k) {
        shown.push_back(fixtures::identifyBands([&](int band) {
            return fixtures::bmpPixel(bmp, k, (2 * band + 1) * 240 / (2 * fixtures::kBands));
        }));
    }
    return shown;
}

// Pictures 0 .. count - 1.
std::vector<int> firstPictures(int count) {
    std::vector<int> all(static_cast<std::size_t>(count));
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// Every picture is the new picture of exactly one strip, in order; a strip that is
// not a new picture's shows the one before again.
testing::AssertionResult everyPictureOnce(const std::vector<int>& shown,
                                          const std::vector<int>& pictures) {
    std::vector<int> news;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (shown[k] < 0) {
            return testing::AssertionFailure() << "strip " << k << " shows no picture";
        }
        if (k == 0 || shown[k] != shown[k - 1]) {
            news.push_back(shown[k]);
        }
    }
    const std::size_t both = std::min(news.size(), pictures.size());
    for (std::size_t j = 0; j < both; ++j) {
        if (news[j] != pictures[j]) {
            return testing::AssertionFailure() << "new picture " << j << " is " << news[j]
                                               << " where picture " << pictures[j] << " belongs";
        }
    }
    if (news.size() != pictures.size()) {
        return testing::AssertionFailure()
               << news.size() << " pictures come new in the strips, of " << pictures.size();
    }
    return testing::AssertionSuccess();
}

// The CSV's repeat column: 1 exactly where the strip shows the picture before.
testing::AssertionResult repeatsMatch(const std::string& csv, const std::vector<int>& shown) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    std::size_t k = 0;
    for (; std::getline(in, line); ++k) {
        if (k >= shown.size()) {
            return testing::AssertionFailure() << "more rows than strips";
        }
        const bool repeat = fixtures::csvField(line, 4) == "1";
        if (repeat != (k > 0 && shown[k] == shown[k - 1])) {
            return testing::AssertionFailure() << "row " << k << ": " << line;
        }
    }
    if (k != shown.size()) {
        return testing::AssertionFailure() << k << " rows for " << shown.size() << " strips";
    }
    return testing::AssertionSuccess();
}

std::string gapsWarning(const std::string& input) {
    return "lumirack-scan: warning: the times of " + input +
           " jump far beyond any pause between some pictures, as damaged times do, so the "
           "timeline closes those gaps up.\n";
}

// Damaged times: each file's pictures, each a strip of its own, and no more strips.
struct DamagedCase {
    std::string name;
    Source source;
    int pictures;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<DamagedCase> damagedCases() {
    const fixtures::VideoRecipe ts = {"times-base.ts", 320, 240, 75, "25", h264("2"), ""};
    const fixtures::VideoRecipe tsIntra = {"times-base-p.ts", 320, 240, 75, "25", h264("0"), ""};
    return {
        // Five pictures, the last a day after the others.
        {"day_later_mp4",
         {{"times-day.mp4", 320, 240, 5, "25", h264("0"), "setpts='PTS+gte(N\\,4)*86400/TB'"}},
         5},
        // The second half an hour after the first, B-frames across the gap.
        {"hour_later_mkv",
         {{"times-hour.mkv", 320, 240, 50, "25", h264("2"), "setpts='PTS+gte(N\\,25)*3600/TB'"}},
         50},
        // A transport stream whose times jump 6.6 hours for good at its 40th
        // picture, as one flipped bit of the times of every PES after it leaves them.
        {"ts_jumps_for_good",
         {ts, [](const std::string& b) { return fixtures::flipPesTimes(b, 40, -1, 31); }},
         75},
        // And only an hour and a half, from the 60th on.
        {"ts_jumps_late",
         {ts, [](const std::string& b) { return fixtures::flipPesTimes(b, 60, -1, 29); }},
         75},
        // One picture's time 6.6 hours out, the next ones back.
        {"ts_one_time_out",
         {tsIntra, [](const std::string& b) { return fixtures::flipPesTimes(b, 30, 1, 31); }},
         75},
    };
}

class DamagedTimes : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedTimes, EveryPictureOnceAndNoMoreStripsWithAWarning) {
    const DamagedCase& c = GetParam();
    const std::string input = pathOf(c.source, c.name);
    fixtures::TempFolder dir("damaged-times");
    const std::string out = dir.path("out.bmp");
    const Outcome r =
        scan({"-w", "1", "--from", "0", "--timecodes", dir.path("out.csv"), input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, gapsWarning(input));
    // The result is as wide as the pictures, on the disk and to ImageMagick.
    EXPECT_EQ(magickSize(out), std::make_pair(c.pictures, 237));
    EXPECT_EQ(std::filesystem::file_size(out), 54 + std::uintmax_t(c.pictures) * 237 * 4);
    const std::string bmp = fixtures::readFile(out);
    const std::vector<int> shown = stripPictures(bmp);
    EXPECT_TRUE(everyPictureOnce(shown, firstPictures(c.pictures)));
    EXPECT_TRUE(repeatsMatch(fixtures::readFile(dir.path("out.csv")), shown));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedTimes, testing::ValuesIn(damagedCases()),
                         [](const auto& info) { return info.param.name; });

// Eight slits over the file with an hour's gap: eight images from one pass, each
// as wide as the pictures, and the warning once.
TEST(DamagedTimesSlits, EightImagesAsWideAsThePictures) {
    const DamagedCase c = damagedCases()[1];
    ASSERT_EQ(c.name, "hour_later_mkv");
    const std::string input = pathOf(c.source, c.name);
    fixtures::TempFolder dir("damaged-times-slits");
    const std::vector<int> columns = {0, 40, 80, 120, 160, 200, 240, 280};
    std::string list;
    for (int x : columns) {
        if (!list.empty()) {
            list += ',';
        }
        list += std::to_string(x);
    }
    const Outcome r =
        scan({"-w", "1", "--from", "0", "--slit-x", list, input, dir.path("hour.bmp")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, gapsWarning(input));
    std::uintmax_t total = 0;
    for (int x : columns) {
        const std::string out = dir.path("hour-" + std::to_string(x) + ".bmp");
        ASSERT_TRUE(std::filesystem::exists(out)) << out;
        EXPECT_EQ(magickSize(out), std::make_pair(c.pictures, 237)) << out;
        total += std::filesystem::file_size(out);
        EXPECT_TRUE(
            everyPictureOnce(stripPictures(fixtures::readFile(out)), firstPictures(c.pictures)))
            << out;
    }
    EXPECT_EQ(total, columns.size() * (54 + std::uintmax_t(c.pictures) * 237 * 4));
}

// Variable rate as FFmpeg's filters make it, written with every picture's own time
// (-fps_mode passthrough): a pause, dropped frames with jitter; with B-frames and
// without. Every picture is the new picture of a strip, the pauses stay, nothing
// is said.
struct VariableCase {
    std::string name;
    fixtures::VideoRecipe recipe;
    std::vector<int> pictures;  // the fixture frames the file holds
    int length;                 // of the timeline
};

void PrintTo(const VariableCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<VariableCase> variableCases() {
    std::vector<VariableCase> all;
    std::vector<int> kept;  // one frame in seven dropped
    for (int n = 0; n < 350; ++n) {
        if (n % 7 != 6) {
            kept.push_back(n);
        }
    }
    for (const char* bf : {"0", "2"}) {
        const std::string b = std::string("_bf") + bf;
        // 25 a second, a pause of two seconds after picture 99, the times counted
        // as N/FRAME_RATE/TB, whose rounding puts some on the frame before theirs:
        // 4 + 2 + 4 seconds.
        all.push_back({"pause" + b,
                       {"vfr-ff-pause" + b + ".mp4", 320, 240, 200, "25", h264(bf),
                        "setpts='N/FRAME_RATE/TB+gte(N\\,100)*2/TB'"},
                       firstPictures(200),
                       250});
        // 30 a second, one in seven dropped, each time off by up to 2 ms, written
        // in a fine time base: 300 pictures over 348 / 30 seconds.
        all.push_back({"drops_jitter" + b,
                       {"vfr-ff-drops" + b + ".mp4", 320, 240, 350, "30",
                        h264(bf, {"-enc_time_base", "1:90000"}),
                        "select='not(eq(mod(n\\,7)\\,6))',setpts='PTS+(mod(N*7\\,5)-2)*0.001/TB'"},
                       kept,
                       349});
    }
    // The same drops, the times as setpts counts them with a little jitter, which
    // its truncation puts on the frame before theirs, the last picture too: 30 a
    // second in a time base of 1/90000, its average rate 25.8.
    std::vector<int> everySeventhDropped;
    for (int n = 0; n < 350; ++n) {
        if (n % 7 != 0) {
            everySeventhDropped.push_back(n);
        }
    }
    all.push_back({"drops_rounded_down",
                   {"vfr-ff-drops-rounded.mp4",
                    320,
                    240,
                    350,
                    "30",
                    {"-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "veryfast",
                     "-video_track_timescale", "90000"},
                    "select='mod(n\\,7)',setpts='(N + floor(N/6))/30/TB + 0.002*sin(N)/TB'"},
                   everySeventhDropped,
                   349});
    // Two pictures a second apart in an ASF, whose millisecond tick FFmpeg takes
    // for the stream's rate: two strips, not a thousand.
    all.push_back({"asf_two_pictures",
                   {"vfr-two.asf", 320, 240, 2, "1", {"-c:v", "wmv2", "-f", "asf"}, ""},
                   firstPictures(2),
                   2});
    return all;
}

class VariableRateFromFfmpeg : public testing::TestWithParam<VariableCase> {};

TEST_P(VariableRateFromFfmpeg, EveryPictureInAStripOfItsOwn) {
    const VariableCase& c = GetParam();
    const std::string input = fixtures::makeVideo(c.recipe);
    fixtures::TempFolder dir("vfr-ffmpeg");
    const std::string out = dir.path("out.bmp");
    const Outcome r =
        scan({"-w", "1", "--from", "0", "--timecodes", dir.path("out.csv"), input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(magickSize(out), std::make_pair(c.length, 237));
    const std::vector<int> shown = stripPictures(fixtures::readFile(out));
    EXPECT_TRUE(everyPictureOnce(shown, c.pictures));
    EXPECT_TRUE(repeatsMatch(fixtures::readFile(dir.path("out.csv")), shown));
}

INSTANTIATE_TEST_SUITE_P(Filters, VariableRateFromFfmpeg, testing::ValuesIn(variableCases()),
                         [](const auto& info) { return info.param.name; });

// H.264 with B-frames in an MP4 that gives each picture its decode time as its
// time (no composition offsets, as a damaged header leaves it): the decoder shows
// the pictures in their own order, and the times run backward against it. That
// order wins, the times laid along it, and the scanner says so: every picture
// once in a full run, and each of 20 strips the picture its CSV names.
TEST(TimesAgainstOrder, TheDecodersOrderWinsWithAWarning) {
    constexpr int kPictures = 60;
    const std::string input =
        fixtures::makeVideo({"times-against-order.mp4", 320, 240, kPictures, "25",
                             h264("2", {"-bsf:v", "setts=pts=DTS-STARTDTS:dts=DTS-STARTDTS"}), ""});
    const std::string warning = "lumirack-scan: warning: the times of " + input +
                                " run backward against the order its pictures are shown in, as "
                                "damaged times do, so the timeline lays them out in that order.\n";
    fixtures::TempFolder dir("times-against-order");
    const Outcome full = scan({"-w", "1", "--from", "0", "--timecodes", dir.path("full.csv"), input,
                               dir.path("full.bmp")});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.err, warning);
    const std::vector<int> shown = stripPictures(fixtures::readFile(dir.path("full.bmp")));
    EXPECT_EQ(shown.size(), std::size_t(kPictures));
    EXPECT_TRUE(everyPictureOnce(shown, firstPictures(kPictures)));
    EXPECT_TRUE(repeatsMatch(fixtures::readFile(dir.path("full.csv")), shown));

    const Outcome some = scan({"-w", "1", "--strips", "20", "--timecodes", dir.path("some.csv"),
                               input, dir.path("some.bmp")});
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.err, warning);
    const std::vector<int> strips = stripPictures(fixtures::readFile(dir.path("some.bmp")));
    std::istringstream csv(fixtures::readFile(dir.path("some.csv")));
    std::string line;
    std::getline(csv, line);
    for (std::size_t k = 0; std::getline(csv, line); ++k) {
        ASSERT_LT(k, strips.size());
        EXPECT_EQ(std::to_string(strips[k]), fixtures::csvField(line, 2)) << "strip " << k;
    }

    // A video keeps the laid times: every picture, its times running forward.
    const std::string bent = dir.path("bent.mkv");
    const Outcome video = scan({"--video", "--depth", "2", input, bent});
    ASSERT_EQ(video.status, 0) << video.err;
    const fixtures::Ran probe = fixtures::runCapturing(
        "ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 " +
        fixtures::quote(bent));
    ASSERT_EQ(probe.status, 0) << probe.err;
    std::istringstream times(probe.out);
    std::vector<long> pts;
    for (long t = 0; times >> t;) {
        pts.push_back(t);
    }
    EXPECT_EQ(pts.size(), std::size_t(kPictures));
    EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end()) &&
                std::adjacent_find(pts.begin(), pts.end()) == pts.end())
        << probe.out;
}

// An MP4 of 455 pictures whose declared durations are damaged: the edit list's, the
// media header's, the track header's, the movie header's, shortened or lengthened.
// Every position of the timeline shows its own picture.
struct DurationCase {
    const char* name;
    const char* box;
    double factor;
};

void PrintTo(const DurationCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr DurationCase kDurationCases[] = {
    {"edit_list_short", "elst", 0.54}, {"edit_list_long", "elst", 2}, {"media_short", "mdhd", 0.5},
    {"media_long", "mdhd", 2},         {"track_short", "tkhd", 0.5},  {"movie_short", "mvhd", 0.5},
};

class DamagedDuration : public testing::TestWithParam<DurationCase> {};

TEST_P(DamagedDuration, EveryPictureShown) {
    const DurationCase& c = GetParam();
    constexpr int kPictures = 455;
    const std::string base =
        fixtures::makeVideo({"times-455.mp4",
                             320,
                             240,
                             kPictures,
                             "25",
                             {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "50"},
                             ""});
    const std::string path =
        fixtures::writeFile(std::string("damaged-duration-") + c.name + ".mp4",
                            fixtures::scaleMp4Duration(fixtures::readFile(base), c.box, c.factor));
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    device.open(path);
    ASSERT_EQ(device.length(), kPictures);
    EXPECT_FALSE(device.picturesShareSlots());
    int wrong = 0;
    for (int32_t p = 0; p < kPictures; ++p) {
        EXPECT_EQ(device.seek(p), kDeviceOk);
        const int shown = fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240);
        if (shown != p && wrong++ < 5) {
            ADD_FAILURE() << "position " << p << " shows picture " << shown;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Boxes, DamagedDuration, testing::ValuesIn(kDurationCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
