// Small utilities: the program's random generator, keyboard state, the beep, local date and time,
// and two bits of 2-D geometry. The per-pixel helpers are in foundation/pixel_math.h.
#pragma once

#include <cstdint>

// Code that includes only this header still finds the per-pixel helpers.
#include "foundation/pixel_math.h"

// Lehmer generator, multiplier 41358, modulus 2^31 - 1; 1234567 after reset.
int get_random_int();
// The next state times 2^-31, in (0, 1).
double get_random_unit();
void reset_random_seed();
// The generator's state, to draw a sequence again from a stored seed (0 stays 0).
int32_t get_random_state();
void set_random_state(int32_t state);
void reseed_random_from_time();
// Where the runs that scatter or grain take their seed (Repeat, Add Texture): null stirs the
// generator with the time of day, so that every run differs; tests fix it.
extern int32_t (*random_seed_hook)();
// The generator stirred for such a run, or set to the hook's seed.
void reseed_random_for_run();
// One step of the same generator from a given value, leaving the program's state alone
// (0 stays 0).
int32_t next_random_seed(int32_t seed);

bool is_alt_down();
bool is_ctrl_down();
bool is_shift_down();
bool is_alt_up();
bool is_ctrl_up();
bool is_shift_up();
// The system's default beep, unless the user silenced the program.
void beep();

// Local date and time: year * 10000 + month * 100 + day, hour * 10000 + minute * 100 + second.
int get_today_yyyymmdd();
int get_now_hhmmss();

// Both ends included, whatever the order of the corners.
bool is_point_in_rect(double x, double y, double x1, double y1, double x2, double y2);
// False when the segment lies wholly outside the rectangle; else true with the clipped ends.
bool clip_segment_to_rect(double x1, double y1, double x2, double y2, double xmin, double ymin, double xmax,
                          double ymax, double *out_x1, double *out_y1, double *out_x2, double *out_y2);
