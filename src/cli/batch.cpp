// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/batch.h"

#include <filesystem>
#include <ostream>
#include <set>
#include <system_error>

#include "base/errors.h"
#include "base/message_text.h"

namespace lumirack::scan {

int runBatch(const Options& o, std::ostream& err, bool terminal) {
    const ImageFormat format = batchFormat(o.png, o.tiff);
    // As `mkdir -p` would make it: a script names the folder it wants filled.
    std::error_code made;
    // The error_code overload reports failure in `made` rather than throwing, so the message can
    // name the folder; a folder that already exists is not an error.
    std::filesystem::create_directories(o.outputDir, made);
    if (made) {
        err << "lumirack-scan: Cannot create folder " << o.outputDir << ": " << made.message()
            << ".\n";
        return 1;
    }
    int failed = 0;
    // Every image name claimed so far in the batch: a/clip.mp4 and b/clip.mkv share the stem clip,
    // so both would name out/clip.png.
    std::set<std::string> written;
    // Built once and passed to every scan, so no scan has to stat each input again.
    const InputFiles inputs(o.inputs);
    for (const std::string& input : o.inputs) {
        try {
            const std::string output = outputIn(o.outputDir, input, format);
            const std::vector<std::string> images = imageNames(output, o.cuts.positions());
            for (const std::string& name : images) {
                // insert() gives false for a name already taken, so the later input fails and the
                // earlier input's file is kept.
                if (!written.insert(name).second) {
                    throw EFCreateError("Its output " + name +
                                        " is that of an earlier input, which it would replace.");
                }
            }
            scanOne(o, inputs, input, Outputs{images, format, o.timecodes}, err, terminal);
        } catch (const std::exception& e) {
            err << "lumirack-scan: " << input << ": " << withFullStop(withReason(e)) << "\n";
            ++failed;
        }
    }
    // The tally is printed only for several inputs; with one input, its own line already says that
    // it failed.
    if (failed > 0 && o.inputs.size() > 1) {
        err << "lumirack-scan: " << failed << " of " << o.inputs.size() << " inputs failed.\n";
    }
    return failed > 0 ? 1 : 0;
}

}  // namespace lumirack::scan
