// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An input that can be read only once (a FIFO, a pipe such as `<(cat clip.mkv)` or
// /dev/stdin) copied whole to a hidden file of ours, so that everything that opens
// the input again (readers side by side, the sound, a second look without an edit
// list, seeks back) reads the same bytes. A file that can be read again is its own.

#include <memory>
#include <string>

#include "base/fs/file_descriptor.h"
#include "base/fs/temporaries.h"

namespace lumirack {

class InputCopy {
public:
    // What to open for the input `path`: for a FIFO, the copy every holder of it
    // shares, made by the first (reading the FIFO until its writer closes it);
    // else `path` itself. The copy goes once its last holder lets go, so that a
    // later open of the FIFO reads what is written into it then. Throws
    // EMCIDeviceError, naming `path`, when the copy cannot be made whole.
    static std::shared_ptr<const InputCopy> of(const std::string& path);

    // The name to open: the copy's, or the input's own.
    const std::string& path() const { return copy_.empty() ? own_ : copy_.path(); }
    // Whether the input was copied (it could be read only once).
    bool copied() const { return !copy_.empty(); }

    InputCopy(std::string own, saving::Temporary copy, FileDescriptor lock)
        : own_(std::move(own)), copy_(std::move(copy)), lock_(std::move(lock)) {}
    InputCopy(const InputCopy&) = delete;
    InputCopy& operator=(const InputCopy&) = delete;

private:
    std::string own_;
    saving::Temporary copy_;
    // Held open, and with it the copy's lock, so that no other run's clean-up takes
    // it for a killed one's.
    FileDescriptor lock_;
};

}  // namespace lumirack
