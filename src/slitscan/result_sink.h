// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result in memory that "Go!" and the BMP and PNG outputs keep: band i of w
// columns holds strip i, white until it is taken.

#include <cstdint>
#include <memory>

#include "slitscan/result_image.h"
#include "slitscan/strip_sink.h"

namespace lumirack {

struct CaptureOptions;

class ResultSink : public StripSink {
public:
    // Strips of options.width columns from column sx of each picture, options.stripHeight
    // rows high. The options must outlive the sink.
    ResultSink(const CaptureOptions& options, int32_t sx);

    // Throws EOutOfResources when w x strips does not fit in 32 bits or in memory;
    // the options' resultWidthChanged is told the width before the memory is asked for.
    void begin(int64_t strips) override;
    void take(int64_t index, const PictureView& picture) override;

    // The result, the sink's no more.
    std::unique_ptr<ResultImage> result() { return std::move(result_); }

private:
    const CaptureOptions& o_;
    const int32_t sx_;
    std::unique_ptr<ResultImage> result_;
};

}  // namespace lumirack
