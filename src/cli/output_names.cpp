// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output_names.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/errors.h"

namespace lumirack::scan {

std::string outputIn(const std::string& dir, const std::string& input, ImageFormat format) {
    // Only the last component's stem is used: dir/clip.mp4 gives clip. A name ending in a slash
    // has an empty stem and is refused.
    const std::string stem = std::filesystem::path(input).stem().string();
    if (stem.empty()) {
        throw EFCreateError("The input name " + input + " names no file to name the output after.");
    }
    return (std::filesystem::path(dir) / (stem + extensionOf(format))).string();
}

std::vector<std::string> imageNames(const std::string& output,
                                    const std::vector<int32_t>& positions) {
    // With one position or none, the name asked for is kept unchanged.
    if (positions.size() <= 1) {
        return {output};
    }
    const std::filesystem::path path(output);
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    std::vector<std::string> names;
    for (const int32_t p : positions) {
        // replace_filename keeps the folder: out/race.png at position 10 gives out/race-10.png.
        names.push_back(std::filesystem::path(path)
                            .replace_filename(stem + "-" + std::to_string(p) + extension)
                            .string());
    }
    return names;
}

InputFiles::InputFiles(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        struct stat st {};
        // Names that cannot be stat'ed are left out. emplace does not replace an existing entry,
        // so a file given twice keeps the first name met.
        if (::stat(name.c_str(), &st) == 0) {
            files_.emplace(std::make_pair(st.st_dev, st.st_ino), name);
        }
    }
}

void InputFiles::refuseAsOutputs(const std::vector<std::string>& outputs) const {
    for (const std::string& output : outputs) {
        struct stat st {};
        if (::stat(output.c_str(), &st) != 0) {
            continue;  // not there yet, so no input
        }
        // stat follows links, so another path to an input, a hard link or a symbolic link finds
        // that input's entry.
        const auto found = files_.find(std::make_pair(st.st_dev, st.st_ino));
        if (found != files_.end()) {
            throw EFCreateError("Cannot create file " + output, "it is the input " + found->second);
        }
    }
}

}  // namespace lumirack::scan
