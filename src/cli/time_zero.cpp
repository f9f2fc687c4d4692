// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/time_zero.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/errors.h"
#include "cli/start_signal.h"

namespace lumirack::scan {

namespace {

// True only for a non-empty run of ASCII digits, so an empty string never passes as a number,
// whether a bare "f" or the sides of a lone ".".
bool digitsOnly(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// The forms are tried in turn: the word "sound", then "f" and digits, then a plain decimal.
// Anything else gives nullopt. For example "f120" gives Frame 120, "-2.5" gives Seconds -2.5, and
// "f-3" and "1e3" give nullopt.
std::optional<TimeZero> readTimeZero(const std::string& text) {
    TimeZero zero;
    if (text == "sound") {
        zero.kind = TimeZero::Kind::Sound;
        return zero;
    }
    // The size test sends a bare "f" on to the decimal check, which refuses it.
    if (text.size() > 1 && text[0] == 'f') {
        const std::string digits = text.substr(1);
        int32_t frame = 0;
        const auto [end, err] =
            std::from_chars(digits.data(), digits.data() + digits.size(), frame);
        // from_chars on its own would take a leading minus, and digitsOnly refuses it, so a frame
        // is never negative. from_chars refuses a frame beyond int32_t, e.g. "f3000000000".
        if (!digitsOnly(digits) || err != std::errc() || end != digits.data() + digits.size()) {
            return std::nullopt;
        }
        zero.kind = TimeZero::Kind::Frame;
        zero.frame = frame;
        return zero;
    }
    // Plain decimals only, the sign included: no exponents, no "inf" or "nan".
    std::string number = text;
    // The sign is dropped only for the shape check; the parse below reads the text itself.
    if (!number.empty() && (number[0] == '-' || number[0] == '+')) {
        number.erase(0, 1);
    }
    const std::size_t point = number.find('.');
    const std::string whole = number.substr(0, point);
    // One side of the point may be empty but not both: ".5" and "5." pass, "." and "" do not. An
    // empty text is refused here, before text[0] is read below, and a second point stays in `part`
    // and fails it.
    const std::string part = point == std::string::npos ? "" : number.substr(point + 1);
    if ((whole.empty() && part.empty()) || (!whole.empty() && !digitsOnly(whole)) ||
        (!part.empty() && !digitsOnly(part))) {
        return std::nullopt;
    }
    // from_chars reads a leading '-' but not a '+', so a '+' is stepped over.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    double seconds = 0;
    const auto [end, err] = std::from_chars(first, text.data() + text.size(), seconds);
    // As far either way as a frame number reaches, seconds for frames: beyond, the
    // times since it are all one number.
    if (err != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
        std::fabs(seconds) > double(std::numeric_limits<int32_t>::max())) {
        return std::nullopt;
    }
    // kind stays Seconds, its default.
    zero.seconds = seconds;
    return zero;
}

// A Frame's seconds are its number over the rate, e.g. f120 at 25 frames a second is 4.8 s; with
// no positive rate it is 0.
double zeroSeconds(const TimeZero& zero, double frameRate, int32_t length, const SoundTrack* sound,
                   const std::string& input) {
    switch (zero.kind) {
        case TimeZero::Kind::Seconds:
            return zero.seconds;
        case TimeZero::Kind::Frame:
            if (zero.frame >= length) {
                throw EConvertError("The time zero f" + std::to_string(zero.frame) +
                                    " is past the timeline of " + input + ", whose last frame is " +
                                    std::to_string(length - 1) + ".");
            }
            return frameRate > 0 ? zero.frame / frameRate : 0.0;
        case TimeZero::Kind::Sound:
            break;
    }
    // Sound is the one kind that reaches here, and `sound` must then be non-null, as the header
    // requires.
    const std::optional<double> start = startSignal(sound->levels(kLevelBlock));
    if (!start) {
        throw EConvertError("The sound of " + input +
                            " holds no start signal: its level never rises well above its "
                            "noise floor, so no time zero can be taken from it.");
    }
    return *start;
}

}  // namespace lumirack::scan
