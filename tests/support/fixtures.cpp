// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fixtures {

namespace fs = std::filesystem;

std::string dir() {
    return LUMIRACK_FIXTURE_DIR;
}

std::string tempPath(const std::string& stem) {
    // The process id and this counter keep names apart between test processes and between calls
    // within one process.
    static std::atomic<int> counter{0};
    std::string path = dir();
    path.append("/tmp-").append(std::to_string(getpid())).append("-");
    path.append(std::to_string(counter++)).append("-").append(stem);
    return path;
}

// Wraps the argument in single quotes and writes each quote as '\'' so the shell reads it
// literally: it's becomes 'it'\''s'.
std::string quote(const std::string& arg) {
    std::string out(1, '\'');
    for (char c : arg) {
        if (c == '\'') {
            out.append("'\\''");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    // Any end that is not a normal exit gives -1, a process killed by a signal among them.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static uint8_t clamp8(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

uint32_t framePixel(int k, int x, int y, int w, int h) {
    // The row picks one of kBands horizontal bands, and that band's bit of k picks bright 225 or
    // dark 30.
    const int band = std::min(kBands - 1, y * kBands / h);
    const int grey = ((k >> band) & 1) ? 225 : 30;
    // Red rises from about grey - 20 to grey + 19 across the width and blue down the height; green
    // stays exactly grey, and identifyBands reads green for this reason.
    const int r = clamp8(grey + x * 40 / w - 20);
    const int g = grey;
    const int b = clamp8(grey + y * 40 / h - 20);
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

uint32_t frameColour(int k) {
    static constexpr int kLevels[4] = {40, 100, 160, 220};
    // Two bits of k go to each channel, so 64 colours and k repeats every 64 frames; k = 5 gives
    // red 100, green 100, blue 40.
    const uint32_t r = uint32_t(kLevels[k & 3]);
    const uint32_t g = uint32_t(kLevels[(k >> 2) & 3]);
    const uint32_t b = uint32_t(kLevels[(k >> 4) & 3]);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

int identifyColour(uint32_t pixel, int tolerance) {
    // The first colour within `tolerance` on all three channels wins; the levels lie 60 apart, so
    // a tolerance under 30 can match at most one.
    for (int k = 0; k < 64; ++k) {
        const uint32_t c = frameColour(k);
        bool near = true;
        for (int shift : {0, 8, 16}) {
            const int d = int((pixel >> shift) & 0xFF) - int((c >> shift) & 0xFF);
            near = near && std::abs(d) <= tolerance;
        }
        if (near) {
            return k;
        }
    }
    return -1;
}

int identifyBands(const std::function<uint32_t(int band)>& bandMiddle) {
    // Thirds of the green channel, so that a lossy coding's drift is not misread.
    int k = 0;
    for (int band = 0; band < kBands; ++band) {
        // The thresholds split 0..255 into thirds; the drawn 30 and 225 fall in the outer thirds,
        // and a middle value means no fixture frame.
        const int g = (bandMiddle(band) >> 8) & 0xFF;
        if (g > 170) {
            k |= 1 << band;
        } else if (g > 85) {
            return -1;  // neither dark nor bright: not a fixture frame
        }
    }
    return k;
}

int identifyColumn(const uint32_t* pixels, int stride, int x, int top, int height) {
    return identifyBands([&](int band) {
        // Samples the middle row of each band: with top 0 and height 240, band b is read at row
        // (2b + 1) * 120 / kBands.
        const int y = top + (2 * band + 1) * height / (2 * kBands);
        return pixels[std::size_t(y) * stride + x];
    });
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir() + "/" + name;
    // The temporary name is in the same folder, so the rename swaps the whole file in and a reader
    // never sees half of it.
    const std::string tmp = tempPath(name);
    {
        std::ofstream out(tmp, std::ios::binary);
        out << bytes;
    }
    fs::rename(tmp, path);
    return path;
}

static uint64_t fnv1a(uint64_t h, const std::string& bytes) {
    for (unsigned char c : bytes) {
        // The multiplier is applied after each byte's xor, so the order of the bytes changes the
        // result.
        h = (h ^ c) * 0x100000001b3ull;
    }
    // A separator, so that ("ab", "c") and ("a", "bc") differ.
    return (h ^ 0xFF) * 0x100000001b3ull;
}

static std::string keyOf(const std::vector<std::string>& parts) {
    // The parts are folded in order, so the same parts in another order give another key.
    uint64_t h = 0xcbf29ce484222325ull;
    for (const std::string& part : parts) {
        h = fnv1a(h, part);
    }
    char hex[17];
    // Sixteen hex digits and the terminating NUL fill exactly 17 chars.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

std::string cachedPath(const std::string& name, const std::vector<std::string>& key) {
    const fs::path p(name);
    // For example "damage-xvid.avi" becomes dir()/damage-xvid-<16 hex digits>.avi.
    return dir() + "/" + p.stem().string() + "-" + keyOf(key) + p.extension().string();
}

std::string makeVideo(const VideoRecipe& recipe) {
    // Cached by everything that makes the file, the drawing of the frames included
    // (a few of its pixels stand for it), so that a changed recipe makes a new video.
    std::vector<std::string> key = {recipe.name,
                                    std::to_string(recipe.width),
                                    std::to_string(recipe.height),
                                    std::to_string(recipe.frames),
                                    recipe.rate,
                                    recipe.filter};
    if (recipe.flat) {
        key.push_back("flat");
    }
    key.insert(key.end(), recipe.outputArgs.begin(), recipe.outputArgs.end());
    // These pixels are sampled on a 64 x 48 frame, so a change to framePixel changes the key;
    // frame 1000 also reaches the higher bands.
    for (int k : {0, 1, 5, 1000}) {
        key.push_back(std::to_string(framePixel(k, 0, 0, 64, 48)) + "," +
                      std::to_string(framePixel(k, 63, 47, 64, 48)) + "," +
                      std::to_string(framePixel(k, 17, 29, 64, 48)));
    }
    const std::string path = cachedPath(recipe.name, key);
    // A file already made under this key is reused and not checked again.
    if (fs::exists(path)) {
        return path;
    }
    // Written under a private name and renamed, so that test processes running at
    // the same time never see half a video.
    const std::string ext = fs::path(recipe.name).extension().string();
    const std::string tmp = tempPath(std::string("partial").append(ext));
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgra";
    cmd.append(" -s ").append(std::to_string(recipe.width)).append("x");
    cmd.append(std::to_string(recipe.height)).append(" -r ").append(recipe.rate).append(" -i -");
    if (!recipe.filter.empty()) {
        cmd.append(" -vf ").append(quote(recipe.filter));
    }
    for (const auto& a : recipe.outputArgs) {
        cmd.append(" ").append(quote(a));
    }
    cmd.append(" ").append(quote(tmp));
    // An encoder that gives up must fail the test, not kill it with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    FILE* pipe = popen(cmd.c_str(), "w");
    if (!pipe) {
        throw std::runtime_error("cannot run ffmpeg");
    }
    std::vector<uint32_t> frame(std::size_t(recipe.width) * recipe.height);
    for (int k = 0; k < recipe.frames; ++k) {
        for (int y = 0; y < recipe.height; ++y) {
            for (int x = 0; x < recipe.width; ++x) {
                frame[std::size_t(y) * recipe.width + x] =
                    recipe.flat ? frameColour(k) : framePixel(k, x, y, recipe.width, recipe.height);
            }
        }
        // Writes 4 bytes a pixel in machine order, the BGRA that -pix_fmt bgra expects on a
        // little-endian machine.
        std::fwrite(frame.data(), 4, frame.size(), pipe);
    }
    const int status = pclose(pipe);
    // On failure the partial file is removed, so the cached name only ever holds a finished video.
    if (status != 0) {
        fs::remove(tmp);
        throw std::runtime_error("ffmpeg failed to make " + recipe.name);
    }
    fs::rename(tmp, path);
    return path;
}

}  // namespace fixtures
