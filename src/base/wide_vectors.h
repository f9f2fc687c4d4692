// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A loop that gains most from wider vectors than the build may assume: the function
// is built twice and the processor's own version picked when the program starts.
// Not under a sanitizer, whose checks cannot run that early (they crash the program
// before main()), nor where the compiler cannot do it.

#if defined(__x86_64__) && !defined(__clang__) && !defined(LUMIRACK_SANITIZED)
#define LUMIRACK_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define LUMIRACK_WIDE_VECTORS
#endif
