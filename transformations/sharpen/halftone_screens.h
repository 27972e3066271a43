// The screens of Halftone: the built-in threshold matrices, the dot levels derived from them,
// and a generator of random numbers that belongs to one run.
#pragma once

#include <cstdint>

constexpr int32_t halftone_style_custom = 0;
constexpr int32_t halftone_style_ordered = 1;
constexpr int32_t halftone_style_error_diffusion = 20;
constexpr int32_t halftone_style_random = 21;
constexpr int32_t halftone_style_last = 21;
constexpr int32_t halftone_max_cell = 10;

// The matrix of a built-in screen, ranks 1..n * n row after row (row r applies to the image rows
// y with y mod n = r, counted from the bottom); n 0 for Custom, Error Diffusion and Random.
struct halftone_screen
{
    int32_t n;
    uint8_t ranks[halftone_max_cell * halftone_max_cell];
};
halftone_screen get_halftone_screen(int32_t style);

// levels[k - 1]: the darkness 0..255 from which the position of rank k turns black, for a
// screen's dots of the radius (in half cells) seen through the gamma.
void compute_dot_levels(const halftone_screen &screen, double gamma, double radius, uint8_t *levels);

// The program's Lehmer generator with a state of its own, so that a run repeats exactly.
struct halftone_random
{
    int32_t state = 1234567;
};
int32_t next_halftone_random(halftone_random *random);
// The next state times 2^-31, in (0, 1).
double next_halftone_unit(halftone_random *random);
