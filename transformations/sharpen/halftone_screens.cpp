/*
 * Builds the square rank matrices of the built-in screens, turns them into black levels, and steps
 * a small random generator. get_halftone_screen picks a shape and a cell size from the style
 * number, then copies a table or computes the ranks in place. compute_dot_levels paints the dots
 * of such a matrix in rank order, so it depends on the ranks being a permutation of 1..n * n. The
 * generator shares nothing with the matrices; its state lives in the caller's struct.
 */
#include "transformations/sharpen/halftone_screens.h"

#include <cmath>
#include <cstring>

#include "foundation/pixel_math.h"

namespace
{

// Clustered dots growing from two centres per cell.
constexpr uint8_t classical6[36] = {13, 7,  15, 21, 29, 23, 5,  1,  9,  27, 35, 31, 11, 3,  17, 19, 33, 25,
                                    22, 30, 24, 14, 8,  16, 28, 36, 32, 6,  2,  10, 20, 34, 26, 12, 4,  18};
constexpr uint8_t classical8[64] = {27, 23, 25, 31, 38, 42, 40, 34, 9,  7,  5,  19, 56, 58, 60, 46,
                                    11, 1,  3,  21, 54, 64, 62, 44, 17, 13, 15, 29, 48, 52, 50, 36,
                                    37, 41, 39, 33, 28, 24, 26, 32, 55, 57, 59, 45, 10, 8,  6,  20,
                                    53, 63, 61, 43, 12, 2,  4,  22, 47, 51, 49, 35, 18, 14, 16, 30};
constexpr uint8_t classical10[100] = {45, 39, 23, 31, 47, 53, 61, 79, 69, 55, 29, 13, 7,   15, 41, 67, 85, 95, 87, 63,
                                      21, 5,  1,  9,  25, 77, 93, 99, 97, 81, 37, 11, 3,   17, 33, 59, 83, 91, 89, 71,
                                      43, 27, 19, 35, 49, 51, 73, 75, 65, 57, 54, 62, 80,  70, 56, 46, 40, 24, 32, 48,
                                      68, 86, 96, 88, 64, 30, 14, 8,  16, 42, 78, 94, 100, 98, 82, 22, 6,  2,  10, 26,
                                      60, 84, 92, 90, 72, 38, 12, 4,  18, 34, 52, 74, 76,  66, 58, 44, 28, 20, 36, 50};
// One dot growing outwards in a spiral.
constexpr uint8_t spiral6[36] = {33, 25, 17, 18, 26, 34, 32, 13, 5,  6, 14, 27, 24, 12, 1,  2,  7,  19,
                                 23, 11, 4,  3,  8,  20, 31, 16, 10, 9, 15, 28, 36, 30, 22, 21, 29, 35};
constexpr uint8_t spiral8[64] = {61, 53, 45, 33, 34, 46, 54, 62, 60, 41, 25, 17, 18, 26, 42, 55, 52, 32, 13, 5,  6,  14,
                                 27, 47, 40, 24, 12, 1,  2,  7,  19, 35, 39, 23, 11, 4,  3,  8,  20, 36, 51, 31, 16, 10,
                                 9,  15, 28, 48, 59, 44, 30, 22, 21, 29, 43, 56, 64, 58, 50, 38, 37, 49, 57, 63};
constexpr uint8_t spiral10[100] = {97, 89, 81, 69, 61, 62, 70, 82, 90, 98, 96,  77, 53, 45, 33, 34, 46, 54, 78, 91,
                                   88, 60, 41, 25, 17, 18, 26, 42, 55, 83, 76,  52, 32, 13, 5,  6,  14, 27, 47, 71,
                                   68, 40, 24, 12, 1,  2,  7,  19, 35, 63, 67,  39, 23, 11, 4,  3,  8,  20, 36, 64,
                                   75, 51, 31, 16, 10, 9,  15, 28, 48, 72, 87,  59, 44, 30, 22, 21, 29, 43, 56, 84,
                                   95, 80, 58, 50, 38, 37, 49, 57, 79, 92, 100, 94, 86, 74, 66, 65, 73, 85, 93, 99};

// The even positions below n / 2, then the odd ones, each followed by itself plus n / 2.
void make_position_order(int32_t n, int32_t *order)
{
    // n must be even, or the last entry of order stays unset. For n = 6 the order is 0, 3, 2, 5,
    // 1, 4.
    int32_t k = 0;
    for (int32_t parity = 0; parity < 2; parity++)
        for (int32_t i = parity; i < n / 2; i += 2)
            order[k++] = i, order[k++] = i + n / 2;
}

// Lines along the rows: row 0 first, then the pairs of rows n - k and k, then row n / 2.
void make_horizontal_screen(halftone_screen *s)
{
    const int32_t n = s->n;
    int32_t order[halftone_max_cell];
    make_position_order(n, order);
    // rank runs on through the three loops: n ranks for row 0, 2n for each pair of rows and n for
    // row n / 2, n * n together. At n = 10 that is 100, which still fits a uint8_t.
    int32_t rank = 1;
    for (int32_t i = 0; i < n; i++)
        s->ranks[order[i]] = uint8_t(rank++);
    for (int32_t k = 1; k < n / 2; k++)
        for (int32_t i = 0; i < n; i++)
        {
            // The two rows of a pair take turns, so the line thickens on both sides at once. With
            // n = 6, column 0 gets rank 7 in row 5 and rank 8 in row 1; row 5 borders row 0
            // because the cell repeats.
            s->ranks[(n - k) * n + order[i]] = uint8_t(rank++);
            s->ranks[k * n + order[i]] = uint8_t(rank++);
        }
    for (int32_t i = 0; i < n; i++)
        s->ranks[(n / 2) * n + order[i]] = uint8_t(rank++);
}

// Lines along the diagonals: diagonal d holds the cells (r, (r + d) mod n).
void make_diagonal_screen(halftone_screen *s)
{
    const int32_t n = s->n;
    int32_t order[halftone_max_cell];
    make_position_order(n, order);
    int32_t rank = 1;
    // A cell (r, c) lies on exactly one diagonal, d = (c - r) mod n, so no cell is ranked twice or
    // left out.
    for (int32_t d = 0; d < n; d++)
        for (int32_t i = 0; i < n; i++)
            s->ranks[order[i] * n + (order[i] + d) % n] = uint8_t(rank++);
}

void transpose_screen(halftone_screen *s)
{
    // c starts past the main diagonal; visiting both halves would swap each pair back again.
    for (int32_t r = 0; r < s->n; r++)
        for (int32_t c = r + 1; c < s->n; c++)
        {
            const uint8_t t = s->ranks[r * s->n + c];
            s->ranks[r * s->n + c] = s->ranks[c * s->n + r];
            s->ranks[c * s->n + r] = t;
        }
}

// Reverses each row, so the lines of make_diagonal_screen lean the other way. Stopping at n / 2
// keeps a pair from being swapped twice.
void mirror_screen(halftone_screen *s)
{
    for (int32_t r = 0; r < s->n; r++)
        for (int32_t c = 0; c < s->n / 2; c++)
        {
            uint8_t *row = s->ranks + r * s->n;
            const uint8_t t = row[c];
            row[c] = row[s->n - 1 - c];
            row[s->n - 1 - c] = t;
        }
}

} // namespace

halftone_screen get_halftone_screen(int32_t style)
{
    halftone_screen s{};
    if (style < 1 || style > 19)
        return s;
    if (style == halftone_style_ordered)
    {
        // Bayer: each doubling replaces M by [[4M, 4M + 2], [4M + 3, 4M + 1]].
        s.n = 8;
        for (int32_t r = 0; r < 8; r++)
            for (int32_t c = 0; c < 8; c++)
            {
                // The lowest bits of the position choose the coarsest step.
                int32_t v = 0;
                // For r = 1, c = 0 the first bit gives 3 and the two zero bits multiply it to 12
                // and 48, so the rank is 49. v covers 0..63, hence the 1 added below.
                for (int32_t bit = 0; bit < 3; bit++)
                {
                    const int32_t rb = (r >> bit) & 1, cb = (c >> bit) & 1;
                    v = 4 * v + (rb ? (cb ? 1 : 3) : (cb ? 2 : 0));
                }
                s.ranks[r * 8 + c] = uint8_t(v + 1);
            }
        return s;
    }
    // Styles 2..19 are six families of three sizes. Style 12 gives family 10 / 3 = 3 and size 6 +
    // 2 * 1 = 8, the 8 x 8 diagonal screen.
    const int32_t family = (style - 2) / 3; // classical, horizontal, vertical, left, right, spiral
    s.n = 6 + 2 * ((style - 2) % 3);
    const uint8_t *const classical[3] = {classical6, classical8, classical10};
    const uint8_t *const spiral[3] = {spiral6, spiral8, spiral10};
    switch (family)
    {
    // Ranks are packed with stride n, not halftone_max_cell, so one copy of n * n bytes moves the
    // whole table.
    case 0: std::memcpy(s.ranks, classical[(s.n - 6) / 2], size_t(s.n * s.n)); break;
    case 1: make_horizontal_screen(&s); break;
    case 2: make_horizontal_screen(&s), transpose_screen(&s); break;
    case 3: make_diagonal_screen(&s); break;
    case 4: make_diagonal_screen(&s), mirror_screen(&s); break;
    default: std::memcpy(s.ranks, spiral[(s.n - 6) / 2], size_t(s.n * s.n)); break;
    }
    return s;
}

void compute_dot_levels(const halftone_screen &screen, double gamma, double radius, uint8_t *levels)
{
    const int32_t n = screen.n;
    if (n < 2)
        return;
    // A 32 x 32 grid over the cell, 0 .. 2(n - 1) in half-cell units; no wrapping at the edges.
    bool covered[32][32] = {};
    int32_t count = 0;
    const double step = (n - 1) / 15.5;
    // The cell of each rank.
    int32_t cell_of[halftone_max_cell * halftone_max_cell + 1] = {};
    for (int32_t i = 0; i < n * n; i++)
        cell_of[screen.ranks[i]] = i;
    // Coverage builds up from rank to rank, and a grid point that dots share is counted once. The
    // level of a rank therefore describes the darkness with its own dot and those of the lower
    // ranks in place.
    for (int32_t rank = 1; rank <= n * n; rank++)
    {
        const int32_t j = cell_of[rank] / n, k = cell_of[rank] % n;
        for (int32_t a = 0; a < 32; a++)
            for (int32_t b = 0; b < 32; b++)
            {
                const double dj = std::fabs(2 * j - a * step), dk = std::fabs(2 * k - b * step);
                if (covered[a][b] || dj > radius || dk > radius || std::hypot(dk, dj) > radius)
                    continue;
                covered[a][b] = true;
                count++;
            }
        // Full coverage, 1024 of 1024 points, gives level 255 whatever the gamma.
        levels[rank - 1] = uint8_t(clamp_u8(round_to_int(std::pow(count / 1024.0, gamma) * 255)));
    }
}

int32_t next_halftone_random(halftone_random *random)
{
    // Schrage's method: 41358 * state mod (2^31 - 1) without overflow.
    constexpr int32_t modulus = 2147483647, multiplier = 41358;
    // Here q = 51924 and r = 10855. Because r is less than q, both products below stay under 2^31
    // and their difference fits an int32_t. The state must start in 1..modulus - 1: a state of 0
    // would stay 0.
    constexpr int32_t q = modulus / multiplier, r = modulus % multiplier;
    int32_t s = random->state;
    int32_t t = multiplier * (s % q) - r * (s / q);
    if (t < 0)
        t += modulus;
    random->state = t;
    return t;
}

double next_halftone_unit(halftone_random *random)
{
    return next_halftone_random(random) * (1.0 / 2147483648.0);
}
