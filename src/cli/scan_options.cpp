// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/scan_options.h"

#include <exception>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "cli/join_options.h"
#include "output/output_format.h"
#include "slitscan/int_conversion.h"

namespace lumirack::scan {

namespace {

// Thrown by the parsing helpers below and caught only in parseArguments(), which turns its message
// into a UsageError; nothing else in this file catches it.
struct Refused {
    std::string message;
};

// The value of an option that takes one: the next argument, or what follows "=".
// Empty when `args[i]` is not one of `names`.
std::optional<std::string> valueOption(const std::vector<std::string>& args, std::size_t& i,
                                       std::initializer_list<const char*> names) {
    const std::string& a = args[i];
    for (const char* name : names) {
        const std::string n = name;
        // An exact match takes the next argument as the value and advances `i` past it, so the
        // caller's loop never sees the value as an option of its own.
        if (a == n) {
            if (i + 1 >= args.size()) {
                throw Refused{"option " + a + " needs a value"};
            }
            return args[++i];
        }
        // The "=" form is taken only for names starting with "--": "--width=40" gives "40" and
        // "--width=" gives an empty value, but "-w=40" matches nothing here and is later refused
        // as an unknown option.
        if (n.rfind("--", 0) == 0 && a.rfind(n + "=", 0) == 0) {
            return a.substr(n.size() + 1);
        }
    }
    return std::nullopt;
}

// A list of positions must name each once, and no more of them than one run
// takes; an entry that is not a number is kept for the scan to fail with, once
// every option has been read.
PositionList readList(const std::string& option, const std::string& list) {
    const std::vector<std::string> entries = listEntries(list);
    // The count is checked on the raw entries, empty ones included, before any entry is looked at.
    if (entries.size() > kMaxSlits) {
        throw Refused{"option " + option + " names " + std::to_string(entries.size()) +
                      " positions, at most " + std::to_string(kMaxSlits) + " are taken"};
    }
    PositionList read;
    // Maps each start position to the entry text it came from, so a duplicate's message can quote
    // both spellings.
    std::map<int32_t, std::string> seen;
    for (const std::string& e : entries) {
        if (e.empty()) {
            throw Refused{"option " + option + " has an empty entry in '" + list + "'"};
        }
        const std::size_t colon = e.find(':');
        // A moving slit must be the only entry: "5:20,30" is refused, while "5:20" alone passes.
        if (colon != std::string::npos && entries.size() > 1) {
            // The time axis has room for one slit's path.
            throw Refused{"option " + option + " moves one slit (A:B), alone: '" + e +
                          "' is one of " + std::to_string(entries.size())};
        }
        // A colon at either end leaves one side empty, as in ":5" or "5:", and is refused here
        // rather than read as a number.
        if (colon != std::string::npos && (colon == 0 || colon + 1 == e.size())) {
            throw Refused{"option " + option + " moves a slit from A to B with A:B, not '" + e +
                          "'"};
        }
        // With no colon, substr(0, npos) takes the whole entry. A failed read leaves its failure
        // in `read.notANumber` and the entry is skipped, so the list simply comes out shorter.
        const std::optional<int32_t> n = readNumber(e.substr(0, colon), read.notANumber);
        std::optional<int32_t> end;
        if (colon != std::string::npos) {
            end = readNumber(e.substr(colon + 1), read.notANumber);
            if (!end) {
                continue;
            }
        }
        if (!n) {
            continue;
        }
        // Duplicates are judged by start position only. For example, "10,20,10" throws on the
        // third entry, quoting '10' and '10'.
        const auto [where, added] = seen.emplace(*n, e);
        if (!added) {
            throw Refused{"option " + option + " names position " + std::to_string(*n) +
                          " twice ('" + where->second + "' and '" + e + "')"};
        }
        // `positions` and `ends` grow together, so index i of each describes the same slit; a
        // fixed slit's end is empty.
        read.positions.push_back(*n);
        read.ends.push_back(end);
    }
    return read;
}

// A format written as the strips arrive gets each strip once, left of the next:
// rows stacked down the image, and a scale drawn over the finished image, are not
// to be had from it.
void checkStreamable(const Options& o, ImageFormat format) {
    const char* tiff = "a TIFF file (--tiff, or an OUTPUT ending in .tif or .tiff)";
    // The axis is Rows only when --slit-y was given, and a band is asked for when either
    // --time-scale or --audio is.
    switch (cannotStream(format, o.slitYText ? SlitAxis::Rows : SlitAxis::Columns,
                         o.timeScale || o.audio)) {
        case StreamRefusal::Rows:
            throw Refused{std::string("--slit-y cannot be written to ") + tiff +
                          ", which is written column by column as the strips arrive"};
        case StreamRefusal::TimeScale:
            // When both are asked for, the message names --time-scale.
            throw Refused{std::string(o.timeScale ? "--time-scale" : "--audio") +
                          " cannot be written to " + tiff +
                          ", which is written as the strips arrive, before the band beside them "
                          "is drawn"};
        case StreamRefusal::None:
            return;
    }
}

StripFold readFold(const std::optional<std::string>& text) {
    if (!text) {
        return StripFold::None;
    }
    // Only these exact lowercase words are taken; "Mean" is refused.
    if (*text == "mean") {
        return StripFold::Mean;
    }
    if (*text == "max") {
        return StripFold::Max;
    }
    if (*text == "min") {
        return StripFold::Min;
    }
    throw Refused{"option --reduce takes mean, max or min, not '" + *text + "'"};
}

// A line's coordinates: pairs of X, Y, two points at least.
std::vector<std::string> lineCoordinates(const std::string& text) {
    const std::vector<std::string> entries = listEntries(text);
    for (const std::string& e : entries) {
        if (e.empty()) {
            throw Refused{"option --line has an empty entry in '" + text + "'"};
        }
    }
    // An odd count or fewer than two points is refused: "1,2,3" fails, and "1,2,3,4,5,6" is three
    // points. The entries stay text for readLineCut() to read as numbers.
    if (entries.size() < 4 || entries.size() % 2 != 0) {
        throw Refused{
            "option --line takes points X0,Y0,X1,Y1[,X2,Y2 ...], pairs of numbers, "
            "not '" +
            text + "'"};
    }
    if (entries.size() / 2 > kMaxLinePoints) {
        throw Refused{"option --line names " + std::to_string(entries.size() / 2) +
                      " points, at most " + std::to_string(kMaxLinePoints) + " are taken"};
    }
    return entries;
}

// What only the full-size picture has: a line's samples and a moving slit's path
// are worked out in its pixels, which the panel has scaled.
void checkNeedsNative(const Options& o, const std::optional<PositionList>& slits) {
    if (o.native) {
        return;
    }
    if (o.lineText) {
        throw Refused{"--line needs --native: its points are pixels of the full-size picture"};
    }
    // Only the first entry's end needs checking, since readList() allows A:B only as the sole
    // entry. `ends` is empty when that entry's numbers failed to read, and so is checked first.
    if (slits && !slits->ends.empty() && slits->ends.front()) {
        throw Refused{std::string(o.slitYText ? "--slit-y" : "--slit-x") +
                      " A:B needs --native: a moving slit is cut from the full-size picture"};
    }
}

// The cuts' numbers: the slits', the width's and the stretch's.
void readCutNumbers(Options& o, const std::optional<PositionList>& slits, bool widthSet) {
    // A bad --reduce word is refused before the --native check and before any conflict between
    // --line, --barcode and the slits.
    const StripFold fold = readFold(o.reduceText);
    checkNeedsNative(o, slits);
    if (o.lineText) {
        // When several conflict, the first in this order is named.
        const char* other = o.slitXText   ? "--slit-x"
                            : o.slitYText ? "--slit-y"
                            : o.barcode   ? "--barcode"
                                          : nullptr;
        if (other) {
            throw Refused{std::string("--line cannot be used with ") + other +
                          ": the line is the strip"};
        }
        // A line is one sample thick unless -w says otherwise.
        o.cuts = readLineCut(widthSet ? o.widthText : "1", lineCoordinates(*o.lineText), o.fromText,
                             o.toText, fold);
        return;
    }
    if (o.barcode) {
        // A barcode's strip is the whole picture: a choice of slit would contradict it.
        const char* other = o.slitXText    ? "--slit-x"
                            : o.slitYText  ? "--slit-y"
                            : widthSet     ? "--width"
                            : o.reduceText ? "--reduce"
                                           : nullptr;
        if (other) {
            throw Refused{std::string("--barcode cannot be used with ") + other +
                          ": it folds each picture's whole width by its mean"};
        }
        // A barcode takes only the stretch's bounds; its width and fold come from
        // readBarcodeCuts(), not from the options.
        o.cuts = readBarcodeCuts(o.fromText, o.toText);
        return;
    }
    // Without --slit-y the cuts run as columns, even when no slit was given at all.
    o.cuts = readCuts(o.widthText, o.fromText, o.toText,
                      o.slitYText ? SlitAxis::Rows : SlitAxis::Columns, slits, fold);
}

// At most this many readers side by side: each holds a decoder and its pictures.
constexpr int kMaxJobs = 64;

// Read as the width box reads a number ("$40" and "x40" are 64), as the help says of
// every number the scanner takes.
int readJobs(const std::string& text) {
    const std::optional<int32_t> n = tryStrToInt(text);
    if (!n || *n < 1 || *n > kMaxJobs) {
        throw Refused{"option --jobs takes a whole number from 1 to " + std::to_string(kMaxJobs) +
                      ", not '" + text + "'"};
    }
    return *n;
}

// --depth D: a number, read as the window's width box reads one.
int32_t readDepth(const std::string& text) {
    // Unlike the cut numbers, a failed depth is not kept for the scan; the local failure is
    // dropped and refused here at once.
    std::exception_ptr notANumber;
    const std::optional<int32_t> n = readNumber(text, notANumber);
    if (!n) {
        throw Refused{"option --depth takes a number, not '" + text + "'"};
    }
    return *n;
}

// The bits a channel of the images: 8, or 16 cut from the full-size picture into a
// format that holds them.
void checkBits(const Options& o, ImageFormat format) {
    if (!o.depth) {
        return;
    }
    // Any value other than 8 or 16 is refused here; the message also covers a user who meant the
    // video delay but left out --video.
    if (*o.depth != 8 && *o.depth != 16) {
        throw Refused{"option --depth takes 8 or 16 bits a channel, not " +
                      std::to_string(*o.depth) +
                      " (with --video, it is the delay of a time-displaced video)"};
    }
    // A depth that asks for no deep bits needs nothing more; the checks below apply to deep images
    // only, in this order: native, then format, then scale.
    if (!o.deepBits()) {
        return;
    }
    if (!o.native) {
        throw Refused{"--depth 16 needs --native: the panel's pictures have 8 bits a channel"};
    }
    if (format == ImageFormat::Bmp) {
        throw Refused{
            "--depth 16 cannot be written to a BMP file, which holds 8 bits a channel: write "
            "PNG or TIFF (--png, --tiff, or an OUTPUT ending in .png or .tif)"};
    }
    if (o.timeScale) {
        throw Refused{"--time-scale cannot be drawn on an image of 16 bits a channel"};
    }
}

// The options' numbers, read once every option has been.
void readNumbers(Options& o, const std::optional<PositionList>& slits, bool widthSet) {
    // Checked before the cuts are read, so this refusal comes ahead of any slit or line error.
    if (o.keyframes && !o.stripsText) {
        throw Refused{
            "--keyframes needs --strips N: it picks the keyframe nearest each strip's "
            "frame"};
    }
    readCutNumbers(o, slits, widthSet);
    // Set only after readCutNumbers(), which replaces `o.cuts` as a whole and would otherwise drop
    // `deep`, `strips` and `keyframes`.
    o.cuts.deep = o.deepBits();
    if (o.stripsText) {
        // A strips count that is not a number joins the cuts' other failures in `notANumber`, to
        // fail once the scan starts.
        o.cuts.strips = readNumber(*o.stripsText, o.cuts.notANumber);
        o.cuts.keyframes = o.keyframes;
    }
}

// A video has one output, a frame for every frame of the stretch, every line of its
// pictures: no choice of strips, slits or image format belongs with it.
Options readVideo(Options& o, const std::vector<std::string>& positional, bool widthSet) {
    // The first conflicting option in this order is the one named.
    const char* other = !o.outputDir.empty()   ? "--output-dir"
                        : o.stripsText         ? "--strips"
                        : o.keyframes          ? "--keyframes"
                        : o.slitXText          ? "--slit-x"
                        : o.slitYText          ? "--slit-y"
                        : widthSet             ? "--width"
                        : o.reduceText         ? "--reduce"
                        : o.barcode            ? "--barcode"
                        : o.timeScale          ? "--time-scale"
                        : !o.timecodes.empty() ? "--timecodes"
                        : o.png                ? "--png"
                        : o.tiff               ? "--tiff"
                                               : nullptr;
    if (other) {
        throw Refused{std::string("--video cannot be used with ") + other +
                      ": every line of every frame of the stretch goes into one video"};
    }
    if (positional.size() != 2) {
        throw Refused{positional.size() < 2 ? "missing arguments: INPUT and OUTPUT are needed"
                                            : "too many arguments"};
    }
    o.inputs = {positional[0]};
    o.output = positional[1];
    // No slits and no width are passed, since both were refused above; the stretch bounds are
    // still read for the video.
    readNumbers(o, std::nullopt, false);
    // Returns a message when a video choice is wrong; number failures go into the same
    // `notANumber` as the cuts.
    if (const auto wrong =
            readVideoChoices(o.videoTexts, o.output, o.videoChoices, o.cuts.notANumber)) {
        throw Refused{*wrong};
    }
    if (o.depthText) {
        // Under --video the depth is stored as the delay of the displaced video, not as bits per
        // channel.
        o.videoChoices.depth = readNumber(*o.depthText, o.cuts.notANumber);
    }
    return o;
}

Request parse(const std::vector<std::string>& args) {
    Options o;
    bool help = false;
    bool version = false;
    std::vector<std::string> positional;
    std::optional<PositionList> slits;
    bool widthSet = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::string> value;
        // An empty argument, a lone "-", anything not starting with '-', and every argument after
        // "--" are positional.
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
        } else if (a == "--tiff") {
            o.tiff = true;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a == "--panel") {
            o.panel = true;
        } else if (a == "--video") {
            o.video = true;
        } else if ((value = valueOption(args, i, {"--depth"}))) {
            o.depthText = *value;
        } else if ((value = valueOption(args, i, {"--displace"}))) {
            o.videoTexts.displace = *value;
        } else if (a == "--reverse") {
            o.videoTexts.reverse = true;
        } else if ((value = valueOption(args, i, {"--crf"}))) {
            o.videoTexts.crf = *value;
        } else if ((value = valueOption(args, i, {"--width", "-w"}))) {
            o.widthText = *value;
            widthSet = true;
        } else if ((value = valueOption(args, i, {"--reduce"}))) {
            o.reduceText = *value;
        } else if ((value = valueOption(args, i, {"--line"}))) {
            o.lineText = *value;
        } else if (a == "--barcode") {
            o.barcode = true;
        } else if ((value = valueOption(args, i, {"--strips"}))) {
            o.stripsText = *value;
        } else if (a == "--keyframes") {
            o.keyframes = true;
        } else if ((value = valueOption(args, i, {"--jobs", "-j"}))) {
            // Jobs, time zero and slit lists are read as they are met, so their refusals come
            // before any check made after the loop, and before --help.
            o.jobs = readJobs(*value);
        } else if ((value = valueOption(args, i, {"--from"}))) {
            o.fromText = *value;
        } else if ((value = valueOption(args, i, {"--to"}))) {
            o.toText = *value;
        } else if (a == "--time-scale") {
            o.timeScale = true;
        } else if ((value = valueOption(args, i, {"--time-zero"}))) {
            o.timeZero = readTimeZero(*value);
            if (!o.timeZero) {
                throw Refused{
                    "option --time-zero takes a time in seconds (1.5), a frame (f120) "
                    "or sound, not '" +
                    *value + "'"};
            }
        } else if (a == "--audio") {
            o.audio = true;
        } else if ((value = valueOption(args, i, {"--slit-x"}))) {
            slits = readList("--slit-x", *value);
            o.slitXText = *value;
        } else if ((value = valueOption(args, i, {"--slit-y"}))) {
            slits = readList("--slit-y", *value);
            o.slitYText = *value;
        } else if ((value = valueOption(args, i, {"--timecodes"}))) {
            if (value->empty()) {
                throw Refused{"option --timecodes needs a file name"};
            }
            o.timecodes = *value;
        } else if ((value = valueOption(args, i, {"--output-dir"}))) {
            if (value->empty()) {
                throw Refused{"option --output-dir needs a folder name"};
            }
            o.outputDir = *value;
        } else {
            throw Refused{"unknown option " + a};
        }
    }
    // Help wins over version and over every check below, but not over a refusal thrown inside the
    // loop. For example, "--bogus --help" is a usage error.
    if (help) {
        return ShowHelp{};
    }
    if (version) {
        return ShowVersion{};
    }
    if (o.png && o.tiff) {
        throw Refused{"--png and --tiff ask for different formats: give one"};
    }
    if (o.timeZero && !o.timeScale && o.timecodes.empty()) {
        throw Refused{"--time-zero needs --time-scale or --timecodes: they count from it"};
    }
    if (o.slitXText && o.slitYText) {
        throw Refused{"--slit-x and --slit-y cannot be used together: a slit runs one way"};
    }
    if (o.native && o.panel) {
        throw Refused{"--native and --panel ask for different pictures: give one"};
    }
    // Returned before --depth is read as bits, so under --video it is read only as the delay.
    if (o.video) {
        return readVideo(o, positional, widthSet);
    }
    // Without --video, --depth is the images' bits a channel.
    if (o.depthText) {
        o.depth = readDepth(*o.depthText);
    }
    // Refuses the video-only options, such as --displace, --reverse and --crf, when --video is
    // absent.
    if (const auto wrong = videoOnlyOption(o.videoTexts)) {
        throw Refused{*wrong};
    }
    // With an output folder every positional argument is an input and no OUTPUT is taken; the
    // format comes from --png and --tiff alone.
    if (!o.outputDir.empty()) {
        if (positional.empty()) {
            throw Refused{"missing arguments: at least one INPUT is needed"};
        }
        if (!o.timecodes.empty() && positional.size() > 1) {
            throw Refused{"--timecodes names one file: give one INPUT with it"};
        }
        o.inputs = positional;
        // Format refusals come before the numbers are read, so a TIFF conflict is reported even
        // when a slit is not a number.
        checkStreamable(o, batchFormat(o.png, o.tiff));
        checkBits(o, batchFormat(o.png, o.tiff));
        readNumbers(o, slits, widthSet);
        return o;
    }
    if (positional.size() != 2) {
        throw Refused{positional.size() < 2 ? "missing arguments: INPUT and OUTPUT are needed"
                                            : "too many arguments"};
    }
    o.inputs = {positional[0]};
    o.output = positional[1];
    // Here the format also follows the OUTPUT name, so "out.tif" with --slit-y is refused as a
    // TIFF.
    checkStreamable(o, formatFor(o.output, o.png, o.tiff));
    checkBits(o, formatFor(o.output, o.png, o.tiff));
    readNumbers(o, slits, widthSet);
    return o;
}

}  // namespace

std::vector<std::string> listEntries(const std::string& list) {
    // Empty entries are kept, so that callers can refuse them: "" gives one empty entry, "1,,2"
    // gives "1", "" and "2", and "1," ends with "". The result is never empty.
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // On the last entry `comma` is npos, and substr takes the rest of the string.
        entries.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) {
            return entries;
        }
        start = comma + 1;
    }
}

Request parseArguments(const std::vector<std::string>& args) {
    // A join request is parsed entirely by parseJoin(); only the scan's own Refused becomes a
    // UsageError, and any other exception passes out of here.
    if (asksToJoin(args)) {
        return parseJoin(args);
    }
    try {
        return parse(args);
    } catch (const Refused& r) {
        return UsageError{r.message};
    }
}

}  // namespace lumirack::scan
