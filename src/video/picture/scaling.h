// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scaling by fixed filters: the taps of a triangle filter for one axis, and the
// kernels that weigh rows and columns of 32-bit pixels by them. Each output sample
// comes from a few neighbouring source samples only, so any stretch of the output
// can be scaled on its own with exactly the samples the whole would give it. No
// FFmpeg here: the kernels see converted pixels only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumirack::engine {

// The filters' weights are fixed point: kWeightOne is a weight of 1. Eight bits, so
// that a channel times a weight, and any sum of those with weights that add up to
// kWeightOne, fits in 16 bits: the four channels of a pixel are weighed at once, each
// in its own 16 bits of one 64-bit word.
constexpr int kWeightShift = 8;
constexpr int kWeightOne = 1 << kWeightShift;

// Fixed filter taps for one axis, from `from` samples to `to`.
struct Taps {
    int from = 0;
    int to = 0;
    int size = 0;                 // taps per output sample
    std::vector<int> first;       // the first source sample of each output sample
    std::vector<int> weight;      // `size` per output sample, summing to kWeightOne
    std::vector<uint64_t> lanes;  // the same, each in four 16-bit lanes
};

// A triangle filter as wide as the scale (one sample either side at least, and
// two at most: shrinking by more than that, most samples weigh in and the painting
// stays quick); at the edges the samples beyond repeat the edge's.
Taps makeTaps(int from, int to);

// 0xAARRGGBB spread to 0x00AA00RR00GG00BB, and back.
inline uint64_t spread(uint32_t v) {
    uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & 0x00FF00FF00FF00FFull;
}
inline uint32_t packed(uint64_t x) {
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return uint32_t(x | x >> 16);
}

// n pixels spread, from `in` on.
void spreadRow(const uint32_t* in, int n, uint64_t* out);

// Output samples x0 .. x1 - 1 of a row scaled across by `t`, from spread source
// samples (the first of them sample `from`). Into `out` (sample x0 first) spread, for
// the scaling down to weigh; or, as 32-bit pixels, straight into the panel's row
// where the rows need no scaling down, which spares a store and a load of every
// sample and their packing one by one.
void scaleRowAcross(const Taps& t, const uint64_t* in, int from, int x0, int x1, uint64_t* out);
void scaleRowAcross(const Taps& t, const uint64_t* in, int from, int x0, int x1, uint32_t* out);

// A row of n samples scaled down from spread rows `step` apart, by `taps` taps
// weighing `w`.
void scaleRowDown(int taps, const uint64_t* in, std::ptrdiff_t step, const int* w, int n,
                  uint32_t* out);

// A column of the panel, every `stride` pixels from `out`, scaled down by `t` from the
// spread samples `in` (the first of them sample `from`).
void scaleColumnDown(const Taps& t, const uint64_t* in, int from, uint32_t* out, int stride);

}  // namespace lumirack::engine
