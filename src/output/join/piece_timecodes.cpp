// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/join/piece_timecodes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "base/errors.h"
#include "base/fs/file_descriptor.h"
#include "slitscan/strip_cut.h"

namespace lumirack::scan {

namespace {

// The first line must equal this or begin with it followed by a comma.
constexpr const char* kHeader = "strip,position,frame,time,repeat";

// The whole file is read into memory in 64 KiB blocks, EINTR retried.
std::string readText(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        throw EConvertError("Cannot open file " + path + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EConvertError("Cannot read file " + path + ": " + std::strerror(errno));
        }
        if (n == 0) {
            return text;
        }
        text.append(buffer, std::size_t(n));
    }
}

// The number at the start of `field`, up to the comma that ends it.
bool readField(std::string_view& line, int64_t& value) {
    // Succeeds only when a comma follows the number, so a line's last field cannot be read this
    // way; on success the number and its comma are dropped from `line`.
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec != std::errc() || end == line.data() + line.size() || *end != ',') {
        return false;
    }
    line.remove_prefix(std::size_t(end - line.data()) + 1);
    return true;
}

// Which field of a row the header names `name`, or -1.
int columnOf(std::string_view header, std::string_view name) {
    // Zero-based: in "strip,position,frame,time,repeat,slit" the slit is field 5.
    for (int k = 0;; ++k) {
        const std::size_t comma = header.find(',');
        if (header.substr(0, comma) == name) {
            return k;
        }
        if (comma == std::string_view::npos) {
            return -1;
        }
        header.remove_prefix(comma + 1);
    }
}

// The number in field `k` of `fields`, which it must fill.
bool numberAt(std::string_view fields, int k, int64_t& value) {
    // Skips `k` commas; the whole field must then be a number, with nothing after it.
    for (; k > 0; --k) {
        const std::size_t comma = fields.find(',');
        if (comma == std::string_view::npos) {
            return false;
        }
        fields.remove_prefix(comma + 1);
    }
    const std::string_view field = fields.substr(0, fields.find(','));
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size();
}

}  // namespace

PieceTimecodes readPieceTimecodes(const std::string& path) {
    const std::string text = readText(path);
    const auto refuse = [&](const std::string& why) {
        throw EConvertError(path + " is not a CSV of --timecodes: " + why);
    };
    PieceTimecodes t;
    t.path = path;
    std::string_view rest(text);
    const std::size_t headerEnd = rest.find('\n');
    const std::string_view header = rest.substr(0, headerEnd);
    const std::string_view columns(kHeader);
    if (headerEnd == std::string_view::npos || header.substr(0, columns.size()) != columns ||
        (header.size() > columns.size() && header[columns.size()] != ',')) {
        refuse(std::string("its first line does not begin with ") + kHeader);
    }
    t.header = std::string(header);
    // The row's fields from its frame on are kept as `rest`.
    const int slitField = columnOf(header, "slit") - 2;
    rest.remove_prefix(headerEnd + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // Every line, the last included, must end in a newline.
        if (end == std::string_view::npos) {
            refuse("its last line is cut short");
        }
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        PieceTimecodes::Row row;
        if (!readField(line, row.strip) || !readField(line, row.position)) {
            refuse("line " + std::to_string(t.rows.size() + 2) + " is not a strip's row");
        }
        row.rest = std::string(line);
        std::string_view frame = line;
        // Parsed from a copy, so row.rest keeps the frame.
        if (!readField(frame, row.frame)) {
            refuse("line " + std::to_string(t.rows.size() + 2) + " names no frame");
        }
        if (slitField > 0) {
            int64_t slit = 0;
            if (!numberAt(row.rest, slitField, slit)) {
                refuse("line " + std::to_string(t.rows.size() + 2) + " names no slit");
            }
            row.slit = slit;
        }
        if (row.strip != int64_t(t.rows.size())) {
            refuse("its strips are not numbered from 0, one a row");
        }
        // The second row's position sets the step; with positions 0, 4, 8 the step is 4 and strip
        // 2 must sit at 8.
        if (t.rows.size() == 1) {
            t.step = row.position;
        }
        int64_t position = 0;
        // Row 0 is checked against 0 * step = 0; a product that overflows int64 is refused.
        if (__builtin_mul_overflow(row.strip, t.step, &position) || row.position != position ||
            (t.rows.size() == 1 && t.step <= 0)) {
            refuse("its positions are not evenly spaced from 0");
        }
        t.rows.push_back(std::move(row));
    }
    if (t.rows.empty()) {
        refuse("it holds no strip");
    }
    if (t.rows[0].position != 0) {
        refuse("its positions are not evenly spaced from 0");
    }
    return t;
}

std::optional<std::string> slitBreak(const std::vector<PieceTimecodes>& pieces) {
    // Nothing to check when the first piece's first row has no slit.
    if (pieces.empty() || pieces.front().rows.empty() || !pieces.front().rows.front().slit) {
        return std::nullopt;
    }
    int64_t strips = 0;
    for (const PieceTimecodes& p : pieces) {
        strips += int64_t(p.rows.size());
    }
    const int64_t from = *pieces.front().rows.front().slit;
    const int64_t to = *pieces.back().rows.back().slit;
    const std::string run = "a single run moving it from " + std::to_string(from) + " to " +
                            std::to_string(to) + " over their " + std::to_string(strips) +
                            " strips";
    // Tested before the narrowing to int32 below.
    if (from < INT32_MIN || from > INT32_MAX || to < INT32_MIN || to > INT32_MAX) {
        return "the slit of " + pieces.front().path + " lies outside any picture";
    }
    // The run's own rule, rounding included.
    StripCut cut;
    cut.position = int32_t(from);
    cut.endPosition = int32_t(to);
    int64_t index = 0;
    for (const PieceTimecodes& p : pieces) {
        for (const PieceTimecodes::Row& r : p.rows) {
            // `index` counts strips across all pieces, so each slit is compared with the value a
            // single run over the combined count would give.
            const int64_t want = cut.positionAt(index, strips);
            if (!r.slit || *r.slit != want) {
                return "the moving slit does not go on from piece to piece: strip " +
                       std::to_string(r.strip) + " of " + p.path + " has it at " +
                       (r.slit ? std::to_string(*r.slit) : std::string("none")) + ", where " + run +
                       " has it at " + std::to_string(want);
            }
            ++index;
        }
    }
    return std::nullopt;
}

// `pieces` must not be empty; strips are renumbered consecutively and placed at strip * step: with
// step 4 the third strip overall starts "2,8,", its remaining fields copied unchanged.
std::string joinedTimecodes(const std::vector<PieceTimecodes>& pieces, int64_t step) {
    std::string text = pieces.front().header + "\n";
    int64_t strip = 0;
    for (const PieceTimecodes& p : pieces) {
        for (const PieceTimecodes::Row& r : p.rows) {
            text +=
                std::to_string(strip) + "," + std::to_string(strip * step) + "," + r.rest + "\n";
            ++strip;
        }
    }
    return text;
}

}  // namespace lumirack::scan
