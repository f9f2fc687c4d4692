// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's pure rules: the application title, the full stop on error messages,
// access keys, and the layout's scaling for other screen densities.

#include <gtest/gtest.h>

#include <QRect>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "base/errors.h"
#include "gui/access_keys.h"
#include "gui/app_title.h"
#include "gui/failure_handler.h"
#include "gui/layout.h"
#include "support/full_stop_cases.h"

namespace {

using lumirack::ControlPlace;
using lumirack::Layout;

TEST(ApplicationTitle, FollowsTheProgramFileName) {
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"VIEWER.EXE", "Viewer"},
        {"lumirack", "lumirack"},  // the first character is kept as it is
        {"Lumirack", "Lumirack"},
        {"/usr/local/bin/lumirack", "lumirack"},
        {"/usr/local/bin/lumi.rack.exe", "lumi"},
        {"C:\\Program Files\\LUMI\\SLIT.SCAN.EXE", "Slit"},
        {"/opt/my.tools/bin/scanner", "scanner"},  // a full stop in a folder does not cut
        {"./build/release/LUMIRACK", "Lumirack"},
        {"mIxEd", "mixed"},
        {"9lives.bin", "9lives"},
        {"/usr/bin/", ""},
        {".hidden", ""},
        {"", ""},
        {"\\\\server\\share\\Écran.EXE", "Écran"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumirack::titleFromProgramPath(QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.title))
            << c.path;
    }
}

TEST(FailureText, FullStopOnlyAfterACharacterAboveTheFullStop) {
    for (const auto& c : fixtures::kFullStopCases) {
        const QString message = QString::fromUtf8(c.message);
        const QString expected = c.getsStop ? message + u'.' : message;
        // The rule applied to a failure carrying the message.
        EXPECT_EQ(lumirack::failureText(std::make_exception_ptr(lumirack::EWriteError(c.message))),
                  expected)
            << c.message;
    }
}

TEST(FailureText, EveryKindOfFailureHasAText) {
    EXPECT_FALSE(lumirack::failureText(std::make_exception_ptr(lumirack::EAbort())).has_value());
    EXPECT_EQ(lumirack::failureText(
                  std::make_exception_ptr(lumirack::EMCIDeviceError("No MCI device open"))),
              QString("No MCI device open."));
    EXPECT_EQ(lumirack::failureText(std::make_exception_ptr(std::runtime_error("plain"))),
              QString("plain."));
    EXPECT_EQ(lumirack::failureText(std::make_exception_ptr(42)), QString("Unknown error."));
    EXPECT_EQ(lumirack::failureText(std::make_exception_ptr(
                  lumirack::EFCreateError("Cannot create file /tmp/\xC3\xA9t\xC3\xA9"))),
              QString::fromUtf8("Cannot create file /tmp/été."));
}

TEST(AccessKeys, TheMenuGetsItsDesignedKeys) {
    EXPECT_EQ(lumirack::assignAccessKeys({"Open AVI", "Save BMP", "-", "E&xit"}),
              QStringList({"&Open AVI", "&Save BMP", "-", "E&xit"}));
    EXPECT_EQ(lumirack::assignAccessKeys({"File"}), QStringList({"&File"}));
}

TEST(AccessKeys, ExistingKeysAreReservedAndTheRestTakeTheirFirstFreeCharacter) {
    const struct {
        QStringList captions;
        QStringList expected;
    } cases[] = {
        // A key claimed further down the menu is reserved before anyone else chooses.
        {{"Open", "&Other", "Options"}, {"O&pen", "&Other", "Op&tions"}},
        // A second claim on a taken key is dropped; that caption gets a free key.
        {{"&Save", "&Send", "Sort"}, {"&Save", "S&end", "S&ort"}},
        // Case does not matter: "e" and "E" are the same key.
        {{"Edit", "&exit", "Erase"}, {"E&dit", "&exit", "E&rase"}},
        // Digits come from the alphabet too; blanks and punctuation never are keys.
        {{"1 Clip", "1 Copy", "-", "...", "  "}, {"&1 Clip", "1 &Copy", "-", "...", "  "}},
        // No free character: the caption goes without a key.
        {{"Ab", "Ba", "AB"}, {"&Ab", "&Ba", "AB"}},
        // "&&" is a literal ampersand, not a key; a mark before a non-key character
        // is not valid and is replaced.
        {{"Save && Quit", "&-dash", "Q&&A"}, {"&Save && Quit", "-&dash", "&Q&&A"}},
        // Characters outside the alphabet are passed over.
        {{"Über", "éclair"}, {"Ü&ber", "é&clair"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumirack::assignAccessKeys(c.captions), c.expected)
            << c.captions.join(" | ").toStdString();
    }
}

TEST(AccessKeys, KeyOfACaption) {
    EXPECT_EQ(lumirack::accessKeyOf("E&xit"), QChar('X'));
    EXPECT_EQ(lumirack::accessKeyOf("&1st"), QChar('1'));
    EXPECT_TRUE(lumirack::accessKeyOf("Exit").isNull());
    EXPECT_TRUE(lumirack::accessKeyOf("A&&B").isNull());
    EXPECT_TRUE(lumirack::accessKeyOf("trailing&").isNull());
    EXPECT_TRUE(lumirack::accessKeyOf("&!").isNull());
}

QRect rectOf(const ControlPlace& c) {
    return {c.left, c.top, c.width, c.height};
}

TEST(DensityRule, FontHeightFollowsTheDensity) {
    const struct {
        int dpi, pixels;
    } cases[] = {{96, 11}, {120, 14}, {144, 17}, {192, 22}, {72, 8}, {48, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(lumirack::fontPixelsForDpi(c.dpi), c.pixels) << c.dpi;
    }
}

TEST(DensityRule, EdgesScaleByTheTextHeight) {
    const Layout& design = lumirack::designedLayout();
    const struct {
        int dpi, textHeight;
        const char* name;
        QRect expected;
    } cases[] = {
        // The worked example: 120 dpi, text 16 pixels high.
        {120, 16, "pnlAVI", {10, 10, 394, 295}},
        {120, 16, "MediaPlayer1", {10, 315, 173, 37}},
        {120, 16, "ScrollBox1", {407, 10, 404, 322}},
        {120, 16, "Image1", {0, 0, 398, 292}},  // relative to ScrollBox1, scaled likewise
        // 144 dpi with a 20-pixel text: right edge 328 x 20 / 13 = 504.6, so 505 - 12.
        {144, 20, "pnlAVI", {12, 12, 493, 370}},
        {144, 20, "Button1", {246, 394, 116, 38}},
        // A smaller screen: 72 dpi, text 10 pixels.
        {72, 10, "pnlAVI", {6, 6, 246, 185}},
        {72, 10, "Edit1", {191, 197, 44, 16}},
        // Another density whose font still has a 13-pixel text: nothing moves.
        {120, 13, "pnlAVI", {8, 8, 320, 240}},
        // At 96 dpi the design stands, whatever the font measures.
        {96, 15, "pnlAVI", {8, 8, 320, 240}},
        {96, 15, "ScrollBox1", {331, 8, 328, 262}},
    };
    for (const auto& c : cases) {
        const Layout layout = lumirack::layoutForDensity(design, c.dpi, c.textHeight);
        EXPECT_EQ(rectOf(layout.at(c.name)), c.expected) << c.dpi << " dpi, " << c.name;
    }
}

TEST(DensityRule, NeighboursStayNeighboursAndMarginsScale) {
    // Scaling edges (not sizes) keeps controls that touch touching.
    Layout touching{100, 100, {{"A", "", 0, 0, 7, 7}, {"B", "", 7, 0, 7, 7}}};
    for (int h : {10, 14, 16, 17, 20, 26}) {
        const Layout s = lumirack::scaleLayout(touching, h);
        EXPECT_EQ(s.at("A").right(), s.at("B").left) << h;
    }
    const Layout scaled = lumirack::layoutForDensity(lumirack::designedLayout(), 120, 16);
    const lumirack::Margins m = lumirack::anchorMargins(scaled, scaled.at("ScrollBox1"));
    EXPECT_EQ(m.right, 6);    // 817 - 811
    EXPECT_EQ(m.bottom, 42);  // 374 - 332
    const lumirack::Extent e = lumirack::fixedExtent(scaled);
    EXPECT_EQ(e.width, 404);
    EXPECT_EQ(e.height, 352);
}

TEST(Layout, DesignedExtentAndMargins) {
    const Layout& design = lumirack::designedLayout();
    const lumirack::Extent e = lumirack::fixedExtent(design);
    EXPECT_EQ(e.width, 328);
    EXPECT_EQ(e.height, 286);
    const lumirack::Margins m = lumirack::anchorMargins(design, design.at("ScrollBox1"));
    EXPECT_EQ(m.right, 5);
    EXPECT_EQ(m.bottom, 34);
}

TEST(Layout, MulDivRoundsHalvesAwayFromZero) {
    EXPECT_EQ(lumirack::mulDiv(3, 1, 2), 2);
    EXPECT_EQ(lumirack::mulDiv(-3, 1, 2), -2);
    EXPECT_EQ(lumirack::mulDiv(5, 2, 4), 3);
    EXPECT_EQ(lumirack::mulDiv(4, 1, 3), 1);
    EXPECT_EQ(lumirack::mulDiv(-11, 144, 96), -17);
}

}  // namespace
