// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace lumirack::engine {

namespace {

// The widest filter, in source samples either side: at most 4 taps.
constexpr double kMaxRadius = 2.0;
constexpr int kMaxTaps = 4;

// The weighted sum of N spread pixels `step` apart, rounded to 8 bits a channel.
template <int N>
inline uint64_t weigh(const uint64_t* p, std::ptrdiff_t step, const int* w) {
    uint64_t sum = 0x0080008000800080ull;  // a half of each channel's last bit
    for (int k = 0; k < N; ++k) {
        sum += p[k * step] * uint64_t(w[k]);
    }
    return (sum >> kWeightShift) & 0x00FF00FF00FF00FFull;
}

// Two spread pixels side by side, eight 16-bit lanes: what one vector instruction
// weighs at once. The same sums as weigh()'s, which never carry from lane to lane.
typedef uint16_t Lanes __attribute__((vector_size(16)));

inline Lanes lanesOf(uint64_t a, uint64_t b) {
    const uint64_t v[2] = {a, b};
    Lanes l;
    std::memcpy(&l, v, sizeof l);
    return l;
}
inline void store(const Lanes& l, uint64_t* a, uint64_t* b) {
    uint64_t v[2];
    std::memcpy(v, &l, sizeof v);
    *a = v[0];
    *b = v[1];
}
constexpr Lanes kHalf = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
// The bytes of two 0xAARRGGBB pixels as they lie in memory, B first: widened to
// lanes, they are the two pixels spread.
typedef uint8_t Bytes __attribute__((vector_size(8)));

// Two spread pixels of 8 bits a channel packed again: packed() of each.
inline void pack(const Lanes& l, uint32_t* out) {
    const Bytes b = __builtin_convertvector(l, Bytes);
    std::memcpy(out, &b, sizeof b);
}

// scaleRowAcross() with N taps each: two at a time.
template <int N, typename Out>
void across(const Taps& t, const uint64_t* in, int from, int x0, int x1, Out* out) {
    static_assert(std::is_same_v<Out, uint64_t> || std::is_same_v<Out, uint32_t>);
    constexpr bool kPacked = std::is_same_v<Out, uint32_t>;
    int x = x0;
    for (; x + 1 < x1; x += 2) {
        const uint64_t* a = in + (t.first[std::size_t(x)] - from);
        const uint64_t* b = in + (t.first[std::size_t(x) + 1] - from);
        const uint64_t* wa = &t.lanes[std::size_t(x) * std::size_t(N)];
        const uint64_t* wb = wa + N;
        Lanes sum = kHalf;
        for (int k = 0; k < N; ++k) {
            sum += lanesOf(a[k], b[k]) * lanesOf(wa[k], wb[k]);
        }
        if constexpr (kPacked) {
            pack(sum >> kWeightShift, &out[x - x0]);
        } else {
            store(sum >> kWeightShift, &out[x - x0], &out[x - x0 + 1]);
        }
    }
    if (x < x1) {
        const uint64_t v = weigh<N>(in + (t.first[std::size_t(x)] - from), 1,
                                    &t.weight[std::size_t(x) * std::size_t(N)]);
        if constexpr (kPacked) {
            out[x - x0] = packed(v);
        } else {
            out[x - x0] = v;
        }
    }
}

// scaleRowDown() with N taps each: two at a time.
template <int N>
void down(const uint64_t* in, std::ptrdiff_t step, const int* w, int n, uint32_t* out) {
    Lanes weights[N];
    for (int k = 0; k < N; ++k) {
        const uint64_t lane = uint64_t(w[k]) * 0x0001000100010001ull;
        weights[k] = lanesOf(lane, lane);
    }
    int x = 0;
    for (; x + 1 < n; x += 2) {
        Lanes sum = kHalf;
        for (int k = 0; k < N; ++k) {
            const uint64_t* p = in + x + k * step;
            sum += lanesOf(p[0], p[1]) * weights[k];
        }
        pack(sum >> kWeightShift, out + x);
    }
    if (x < n) {
        out[x] = packed(weigh<N>(in + x, step, w));
    }
}

// The same for the taps a filter has.
template <int N = kMaxTaps, typename Out>
void acrossBy(int taps, const Taps& t, const uint64_t* in, int from, int x0, int x1, Out* out) {
    if constexpr (N > 1) {
        if (taps < N) {
            acrossBy<N - 1>(taps, t, in, from, x0, x1, out);
            return;
        }
    }
    across<N>(t, in, from, x0, x1, out);
}
template <int N = kMaxTaps>
void downBy(int taps, const uint64_t* in, std::ptrdiff_t step, const int* w, int n, uint32_t* out) {
    if constexpr (N > 1) {
        if (taps < N) {
            downBy<N - 1>(taps, in, step, w, n, out);
            return;
        }
    }
    down<N>(in, step, w, n, out);
}

// scaleColumnDown() with N taps each.
template <int N>
void columnDown(const Taps& t, const uint64_t* in, int from, uint32_t* out, int stride) {
    for (int y = 0; y < t.to; ++y) {
        out[std::size_t(y) * std::size_t(stride)] = packed(
            weigh<N>(in + (t.first[std::size_t(y)] - from), 1, &t.weight[std::size_t(y) * N]));
    }
}
template <int N = kMaxTaps>
void columnDownBy(int taps, const Taps& t, const uint64_t* in, int from, uint32_t* out,
                  int stride) {
    if constexpr (N > 1) {
        if (taps < N) {
            columnDownBy<N - 1>(taps, t, in, from, out, stride);
            return;
        }
    }
    columnDown<N>(t, in, from, out, stride);
}

}  // namespace

Taps makeTaps(int from, int to) {
    Taps t;
    t.from = from;
    t.to = to;
    if (from == to) {
        t.size = 1;
        t.first.resize(std::size_t(to));
        for (int i = 0; i < to; ++i) {
            t.first[std::size_t(i)] = i;
        }
        t.weight.assign(std::size_t(to), kWeightOne);
        t.lanes.assign(std::size_t(to), uint64_t(kWeightOne) * 0x0001000100010001ull);
        return t;
    }
    const double ratio = double(from) / double(to);
    const double radius = std::clamp(ratio, 1.0, kMaxRadius);
    // The samples nearer the centre than the radius, the only ones that weigh in:
    // the first lies past centre - radius, so this many reach to centre + radius.
    const int reach = int(std::ceil(2 * radius));
    t.size = std::min(reach, from);
    t.first.resize(std::size_t(to));
    t.weight.assign(std::size_t(to) * std::size_t(t.size), 0);
    std::vector<double> w(std::size_t(t.size));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * ratio - 0.5;
        const int lo = int(std::floor(centre - radius)) + 1;
        const int start = std::clamp(lo, 0, from - t.size);
        std::fill(w.begin(), w.end(), 0.0);
        double sum = 0;
        for (int k = 0; k < reach; ++k) {
            const double v = std::max(0.0, 1.0 - std::abs(lo + k - centre) / radius);
            w[std::size_t(std::clamp(lo + k, 0, from - 1) - start)] += v;
            sum += v;
        }
        int* out = &t.weight[std::size_t(i) * std::size_t(t.size)];
        int total = 0;
        int heaviest = 0;
        for (int k = 0; k < t.size; ++k) {
            out[k] = int(std::lround(w[std::size_t(k)] / sum * kWeightOne));
            total += out[k];
            heaviest = out[k] > out[heaviest] ? k : heaviest;
        }
        out[heaviest] += kWeightOne - total;
        t.first[std::size_t(i)] = start;
    }
    t.lanes.resize(t.weight.size());
    for (std::size_t k = 0; k < t.weight.size(); ++k) {
        t.lanes[k] = uint64_t(t.weight[k]) * 0x0001000100010001ull;
    }
    return t;
}

// Two at a time, by the widening of a pixel's bytes.
void spreadRow(const uint32_t* in, int n, uint64_t* out) {
    int x = 0;
    for (; x + 1 < n; x += 2) {
        Bytes b;
        std::memcpy(&b, in + x, sizeof b);
        const Lanes l = __builtin_convertvector(b, Lanes);
        std::memcpy(out + x, &l, sizeof l);
    }
    if (x < n) {
        out[x] = spread(in[x]);
    }
}

void scaleRowAcross(const Taps& t, const uint64_t* in, int from, int x0, int x1, uint64_t* out) {
    acrossBy(t.size, t, in, from, x0, x1, out);
}

void scaleRowAcross(const Taps& t, const uint64_t* in, int from, int x0, int x1, uint32_t* out) {
    acrossBy(t.size, t, in, from, x0, x1, out);
}

void scaleRowDown(int taps, const uint64_t* in, std::ptrdiff_t step, const int* w, int n,
                  uint32_t* out) {
    downBy(taps, in, step, w, n, out);
}

void scaleColumnDown(const Taps& t, const uint64_t* in, int from, uint32_t* out, int stride) {
    columnDownBy(t.size, t, in, from, out, stride);
}

}  // namespace lumirack::engine
