// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The hidden files a save writes beside its target before they take its place:
// their names, their making, and the clearing of those a killed save left.

#include <unistd.h>

#include <cstddef>
#include <string>
#include <utility>

#include "base/stop_signals.h"

namespace lumirack::saving {

// Marks a temporary as this program's: ".NAME" + kTag + six letters or digits.
inline constexpr char kTag[] = ".lumirack-";
inline constexpr std::size_t kTagLength = sizeof kTag - 1;
inline constexpr std::size_t kSuffixLength = 6;
// Room for the decoration within the usual 255-byte name limit.
inline constexpr std::size_t kMaxStem = 255 - 1 - kTagLength - kSuffixLength;

// A temporary of ours by name: removed when it goes unless it has reached its
// place, and by a stop (stop_signals.h) while it lives.
class Temporary {
public:
    Temporary() = default;
    explicit Temporary(std::string path)
        : path_(std::move(path)), slot_(rememberTemporary(path_.c_str())) {}
    Temporary(Temporary&& other) noexcept
        : path_(std::move(other.path_)), slot_(std::exchange(other.slot_, -1)) {
        other.path_.clear();
    }
    Temporary& operator=(Temporary&& other) noexcept {
        if (this != &other) {
            remove();
            path_ = std::move(other.path_);
            other.path_.clear();
            slot_ = std::exchange(other.slot_, -1);
        }
        return *this;
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { remove(); }

    const std::string& path() const { return path_; }
    bool empty() const { return path_.empty(); }
    // It has become another file (renamed into place): nothing to remove.
    void kept() {
        forgetTemporary(slot_);
        slot_ = -1;
        path_.clear();
    }
    void remove() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
        kept();
    }

private:
    std::string path_;
    int slot_ = -1;
};

// A save holds a lock on its temporary until it ends, and the kernel lets go of it
// when the process dies: a temporary whose lock can be had is a killed save's. Removes
// those of `folder` whose names start with `prefix`. File systems without locks keep
// every temporary.
void removeStaleTemporaries(const std::string& folder, const std::string& prefix);

// A new file in `folder`, open for writing and locked, hidden by its leading full
// stop; its name in `tempPath`. Its mode is 0666 less the umask, as for any file this
// program creates. -1 (errno set) when none can be made.
int createTemporary(const std::string& folder, const std::string& stem, std::string& tempPath,
                    int access);

// A second name for the file a rename is about to replace, so that the rename can
// be undone; empty where the file system has no hard links.
Temporary keepAside(const std::string& path);

}  // namespace lumirack::saving
