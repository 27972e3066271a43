// Exact medians of 3 x 3 and 5 x 5 windows by fixed compare-and-exchange networks, shared by
// Median Blur's small windows and the rank filter's.
#pragma once

#include <algorithm>
#include <cstdint>

// The networks run on whole vectors of samples at once, min and max lane by lane, so that each
// exchange is two vector instructions; the same code on single samples finishes short rows.
// Vectors travel by reference only, and exchanges whose other half is never read cost one
// instruction once inlined.
typedef uint8_t median_u8_lanes __attribute__((vector_size(32)));
typedef uint16_t median_u16_lanes __attribute__((vector_size(32)));

template<typename V>
inline void median_sort2(V &a, V &b)
{
    const V lo = a < b ? a : b;
    b = a < b ? b : a;
    a = lo;
}

// The median of 9 into p[4]: each column of three sorted, then the median of the largest
// minimum, the middle median and the smallest maximum.
template<typename V>
inline void median9(V *p)
{
    for (int c = 0; c < 3; c++)
    {
        median_sort2(p[c], p[c + 3]);
        median_sort2(p[c + 3], p[c + 6]);
        median_sort2(p[c], p[c + 3]);
    }
    median_sort2(p[0], p[1]), median_sort2(p[1], p[2]);                    // p[2] the largest minimum
    median_sort2(p[7], p[8]), median_sort2(p[6], p[7]);                    // p[6] the smallest maximum
    median_sort2(p[3], p[4]), median_sort2(p[4], p[5]), median_sort2(p[3], p[4]); // p[4] the middle median
    median_sort2(p[2], p[4]), median_sort2(p[4], p[6]), median_sort2(p[2], p[4]);
}

// The 13th smallest of 25 into p[12] by a fixed network of 99 exchanges.
template<typename V>
inline void median25(V *p)
{
    static constexpr uint8_t pairs[99][2] = {
        {0, 1},   {3, 4},   {2, 4},   {2, 3},   {6, 7},   {5, 7},   {5, 6},   {9, 10},  {8, 10},  {8, 9},   {12, 13},
        {11, 13}, {11, 12}, {15, 16}, {14, 16}, {14, 15}, {18, 19}, {17, 19}, {17, 18}, {21, 22}, {20, 22}, {20, 21},
        {23, 24}, {2, 5},   {3, 6},   {0, 6},   {0, 3},   {4, 7},   {1, 7},   {1, 4},   {11, 14}, {8, 14},  {8, 11},
        {12, 15}, {9, 15},  {9, 12},  {13, 16}, {10, 16}, {10, 13}, {20, 23}, {17, 23}, {17, 20}, {21, 24}, {18, 24},
        {18, 21}, {19, 22}, {8, 17},  {9, 18},  {0, 18},  {0, 9},   {10, 19}, {1, 19},  {1, 10},  {11, 20}, {2, 20},
        {2, 11},  {12, 21}, {3, 21},  {3, 12},  {13, 22}, {4, 22},  {4, 13},  {14, 23}, {5, 23},  {5, 14},  {15, 24},
        {6, 24},  {6, 15},  {7, 16},  {7, 19},  {13, 21}, {15, 23}, {7, 13},  {7, 15},  {1, 9},   {3, 11},  {5, 17},
        {11, 17}, {9, 17},  {4, 10},  {6, 12},  {7, 14},  {4, 6},   {4, 7},   {12, 14}, {10, 14}, {6, 7},   {10, 12},
        {6, 10},  {6, 17},  {12, 17}, {7, 17},  {7, 10},  {12, 18}, {7, 12},  {10, 18}, {12, 20}, {10, 20}, {10, 12}};
#pragma GCC unroll 99
    for (const auto &e : pairs)
        median_sort2(p[e[0]], p[e[1]]);
}

// The median of each sample's side x side window along an output row of width pixels of step
// samples; rows are the window's input rows, edge rows already repeated.  Inside the row vectors
// of adjacent samples are taken, the last overlapping the one before it rather than leaving a
// tail; the pixels within the margin of either end repeat the edge column sample by sample.
template<typename T, typename V, int side>
inline __attribute__((always_inline)) void median_row_of(const T *const *rows, T *__restrict out, int32_t width,
                                                         int32_t step)
{
    constexpr int32_t lanes = int32_t(sizeof(V) / sizeof(T)), margin = side / 2, middle = side * side / 2;
    // Loaded straight into registers: a copy through memory in halves stalls the whole load.
    typedef V U __attribute__((aligned(1), may_alias));
    const int32_t n = width * step, lo = margin * step, hi = n - margin * step;
    const auto at_edge = [&](int32_t i)
    {
        const int32_t x = i / step, c = i % step;
        T p[side * side];
        for (int dx = 0; dx < side; dx++)
        {
            const int32_t column = std::clamp(x + dx - margin, 0, width - 1) * step + c;
            for (int dy = 0; dy < side; dy++)
                p[dy * side + dx] = rows[dy][column];
        }
        side == 3 ? median9(p) : median25(p);
        out[i] = p[middle];
    };
    if (hi - lo < lanes)
    {
        for (int32_t i = 0; i < n; i++)
            at_edge(i);
        return;
    }
    for (int32_t i = 0; i < lo; i++)
        at_edge(i);
    for (int32_t i = lo;; i = std::min(i + lanes, hi - lanes))
    {
        V p[side * side];
        for (int dy = 0; dy < side; dy++)
            for (int dx = 0; dx < side; dx++)
                p[dy * side + dx] = *reinterpret_cast<const U *>(rows[dy] + i + (dx - margin) * step);
        side == 3 ? median9(p) : median25(p);
        *reinterpret_cast<U *>(out + i) = p[middle];
        if (i == hi - lanes)
            break;
    }
    for (int32_t i = hi; i < n; i++)
        at_edge(i);
}
