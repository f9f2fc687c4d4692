// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a piece of --join (a BMP, PNG or TIFF result, or
// its CSV), joined to a copy of itself as the scanner joins two pieces, its
// header read, its sizes checked, its pixels read and the joined file written.
// Must never crash, hang, leak or take what a header claims.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "output/join/join_pieces.h"
#include "output/join/piece_file.h"
#include "output/join/piece_timecodes.h"

namespace {

std::string scratch(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/lumirack-fuzz-join-" + std::to_string(getpid()) +
           "-" + name;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumirack;
    static const std::string a = scratch("a.piece");
    static const std::string b = scratch("b.piece");
    static const std::string out = scratch("out");
    if (!writeFile(a, data, size) || !writeFile(b, data, size)) {
        return 0;
    }
    // As a CSV: read, checked for a moving slit and joined to itself.
    try {
        const scan::PieceTimecodes t = scan::readPieceTimecodes(a);
        scan::slitBreak({t, t});
        scan::joinedTimecodes({t, t}, t.step > 0 ? t.step : 1);
    } catch (const Exception&) {
    }
    // As an image: the two copies joined into a file of their own format.
    try {
        const scan::PieceFile piece(a);
        scan::JoinRequest r;
        r.output = out;
        r.format = piece.format();
        r.pieces = {{a, {}}, {b, {}}};
        scan::joinPieces(r);
    } catch (const Exception&) {
    }
    ::unlink(out.c_str());
    return 0;
}
