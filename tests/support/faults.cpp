// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/faults.h"

#include "common/errors.h"

namespace fixtures {

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const lumirack::Exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_;
    l.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &l) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
}

}  // namespace fixtures
