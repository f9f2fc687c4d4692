// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output_names.h"

#include <filesystem>

#include "base/errors.h"
#include "base/fs/same_file.h"

namespace lumirack::scan {

std::string outputIn(const std::string& dir, const std::string& input, ImageFormat format) {
    const std::string stem = std::filesystem::path(input).stem().string();
    if (stem.empty()) {
        throw EFCreateError("The input name " + input + " names no file to name the output after.");
    }
    return (std::filesystem::path(dir) / (stem + extensionOf(format))).string();
}

std::vector<std::string> imageNames(const std::string& output,
                                    const std::vector<int32_t>& positions) {
    if (positions.size() <= 1) {
        return {output};
    }
    const std::filesystem::path path(output);
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    std::vector<std::string> names;
    for (const int32_t p : positions) {
        names.push_back(std::filesystem::path(path)
                            .replace_filename(stem + "-" + std::to_string(p) + extension)
                            .string());
    }
    return names;
}

void refuseOutputsOverInputs(const std::vector<std::string>& outputs,
                             const std::vector<std::string>& inputs) {
    for (const std::string& output : outputs) {
        for (const std::string& input : inputs) {
            if (sameFile(output, input)) {
                throw EFCreateError("Cannot create file " + output, "it is the input " + input);
            }
        }
    }
}

}  // namespace lumirack::scan
