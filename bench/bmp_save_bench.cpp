// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a long result as BMP against copying a file of the same size with cp, in
// the same run and on the same disk: the save should take at most 1.5 times as long.
//
//   lumirack_bmp_bench FOLDER [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/panel_size.h"
#include "output/bmp/bmp_writer.h"
#include "slitscan/result_image.h"

namespace {

constexpr int32_t kWidth = 200000;
constexpr int32_t kHeight = lumirack::kStripHeight;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string saved = dir + "/saved.bmp";
    const std::string source = dir + "/source.bin";
    const std::string copied = dir + "/copied.bin";

    lumirack::ResultImage image(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        uint32_t* row = image.row(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            row[x] = 0xFF000000u | ((uint32_t(x) * 2654435761u ^ uint32_t(y)) & 0xFFFFFFu);
        }
    }
    // cp's source: a file of exactly the saved size, warm in the page cache as the
    // image is in memory.
    lumirack::saveBmp(image, source);
    const auto size = std::filesystem::file_size(source);
    shell("cat " + quote(source) + " > /dev/null && sync");

    std::vector<double> save, cp, cpSync;
    for (int r = 0; r < rounds; ++r) {
        std::filesystem::remove(saved);
        std::filesystem::remove(copied);
        shell("sync");
        // Alternate the order so that neither always runs on a quieter disk.
        for (int part = 0; part < 2; ++part) {
            if ((part + r) % 2 == 0) {
                const auto t = Clock::now();
                lumirack::saveBmp(image, saved);
                save.push_back(seconds(t));
            } else {
                auto t = Clock::now();
                shell("cp " + quote(source) + " " + quote(copied));
                cp.push_back(seconds(t));
                // saveBmp() ends with fsync: the same for the copy, timed apart.
                shell("sync " + quote(copied));
                cpSync.push_back(seconds(t));
            }
            shell("sync");  // no write-back left over for the next one
        }
        std::printf("round %d: save %.3f s, cp %.3f s, cp + sync %.3f s\n", r + 1, save.back(),
                    cp.back(), cpSync.back());
    }
    if (std::filesystem::file_size(saved) != size) {
        std::fprintf(stderr, "saved file has the wrong size\n");
        return 1;
    }
    const double s = median(save), c = median(cp), cs = median(cpSync);
    std::printf("file %.1f MB, %d rounds, medians:\n", double(size) / 1e6, rounds);
    std::printf("  save BMP     %.3f s\n", s);
    std::printf("  cp           %.3f s   ratio save/cp        %.2f (target <= 1.5)\n", c, s / c);
    std::printf("  cp + sync    %.3f s   ratio save/(cp+sync) %.2f\n", cs, s / cs);
    return 0;
}
