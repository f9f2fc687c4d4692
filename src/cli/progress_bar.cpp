// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_bar.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace lumirack::scan {

void ProgressBar::update(int32_t done, int32_t total) {
    // A total of zero would divide by zero in the fill below.
    if (!enabled_ || total <= 0) {
        return;
    }
    const auto now = Clock::now();
    // The bar is redrawn at most every 100 ms, but the final count always shows. last_ starts at
    // the clock's epoch, so the first call draws.
    if (done != total && now - last_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fps = elapsed > 0 ? done / elapsed : 0;
    // The frames left at the average speed so far, rounded to the nearest second: 400 left at 40
    // fps gives 10, shown as 0:10.
    const int left = fps > 0 ? int((total - done) / fps + 0.5) : 0;
    constexpr int kBar = 30;
    // Widened to 64 bits so that 30 * done cannot overflow; 150 of 300 fills 15 of the 30 marks.
    const int filled = int(int64_t(kBar) * done / total);
    char line[160];
    // The leading \r returns to the start of the line, so each draw overwrites the one before.
    std::snprintf(line, sizeof line, "\r[%s%s] %d/%d frames  %.1f fps  %d:%02d left ",
                  std::string(std::size_t(filled), '#').c_str(),
                  std::string(std::size_t(kBar - filled), '.').c_str(), done, total, fps, left / 60,
                  left % 60);
    err_ << line << std::flush;
    drawn_ = true;
}

void ProgressBar::finish() {
    if (drawn_) {
        err_ << "\n" << std::flush;
        drawn_ = false;
    }
}

}  // namespace lumirack::scan
