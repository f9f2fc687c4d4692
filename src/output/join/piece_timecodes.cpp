// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/join/piece_timecodes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/errors.h"
#include "base/fs/file_descriptor.h"

namespace lumirack::scan {

namespace {

constexpr const char* kHeader = "strip,position,frame,time,repeat";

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
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec != std::errc() || end == line.data() + line.size() || *end != ',') {
        return false;
    }
    line.remove_prefix(std::size_t(end - line.data()) + 1);
    return true;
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
    rest.remove_prefix(headerEnd + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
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
        if (!readField(frame, row.frame)) {
            refuse("line " + std::to_string(t.rows.size() + 2) + " names no frame");
        }
        if (row.strip != int64_t(t.rows.size())) {
            refuse("its strips are not numbered from 0, one a row");
        }
        if (t.rows.size() == 1) {
            t.step = row.position;
        }
        if (row.position != row.strip * t.step || (t.rows.size() == 1 && t.step <= 0)) {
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
