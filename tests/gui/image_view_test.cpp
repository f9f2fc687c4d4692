// SPDX-License-Identifier: GPL-3.0-or-later
// The result view while a run writes into its picture: it shows only the columns
// handed over to it, and white beyond them whatever the picture holds there (the
// run's thread may be writing those); a new picture is the view's whole.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <memory>
#include <ostream>

#include "gui/capture/image_view.h"
#include "slitscan/result_image.h"

using lumirack::ResultImage;

namespace {

constexpr int32_t kWidth = 30;
constexpr int32_t kHeight = 20;

// No pixel white, each telling its place, so that a column shown from the picture
// differs from one painted white.
uint32_t pixelAt(int32_t x, int32_t y) {
    return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x40u;
}

std::unique_ptr<ResultImage> picture() {
    auto image = std::make_unique<ResultImage>(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            image->row(y)[x] = pixelAt(x, y);
        }
    }
    return image;
}

// The columns of the view's screen image that show the picture, from the left;
// -1 when any other column is not white.
int32_t columnsShown(TImage& view) {
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int32_t shown = 0;
    while (shown < kWidth && shot.pixel(shown, 0) == pixelAt(shown, 0)) {
        ++shown;
    }
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t want = x < shown ? pixelAt(x, y) : ResultImage::kWhite;
            if (shot.pixel(x, y) != want) {
                return -1;
            }
        }
    }
    return shown;
}

struct HandOverCase {
    const char* name;
    int64_t handedOver;
    int32_t shown;
};

void PrintTo(const HandOverCase& c, std::ostream* os) {
    *os << c.name;
}

class HandOverTest : public testing::TestWithParam<HandOverCase> {};

TEST_P(HandOverTest, ShowsOnlyTheColumnsHandedOver) {
    TImage view;
    view.resize(kWidth, kHeight);
    view.setPicture(picture());
    view.handOverColumns(GetParam().handedOver);
    EXPECT_EQ(view.columnsHandedOver(), GetParam().shown);
    EXPECT_EQ(columnsShown(view), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, HandOverTest,
    testing::Values(HandOverCase{"None", 0, 0}, HandOverCase{"PartOfAStrip", 13, 13},
                    HandOverCase{"AllButOne", kWidth - 1, kWidth - 1},
                    HandOverCase{"All", kWidth, kWidth},
                    HandOverCase{"BeyondThePicture", int64_t(kWidth) << 33, kWidth},
                    HandOverCase{"BelowNone", -5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Columns come to the view as strips are done; a new picture is wholly the view's,
// whatever was handed over of the one before.
TEST(HandOver, GrowsAndANewPictureIsWhole) {
    TImage view;
    view.resize(kWidth, kHeight);
    view.setPicture(picture());
    EXPECT_EQ(columnsShown(view), kWidth);
    view.handOverColumns(0);
    for (const int32_t columns : {7, 14, 21}) {
        view.handOverColumns(columns);
        EXPECT_EQ(columnsShown(view), columns);
    }
    view.setPicture(picture());
    EXPECT_EQ(view.columnsHandedOver(), kWidth);
    EXPECT_EQ(columnsShown(view), kWidth);
}

}  // namespace
