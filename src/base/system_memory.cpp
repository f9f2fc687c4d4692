// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/system_memory.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace lumirack {

bool memoryAvailableFor(std::size_t bytes) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::size_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") {
            return bytes / 1024 <= kib;
        }
    }
    // Without MemAvailable (an old kernel, or no /proc), no more than the machine has.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages <= 0 || size <= 0 || bytes / std::size_t(size) <= std::size_t(pages);
}

}  // namespace lumirack
