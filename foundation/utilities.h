// Small utilities: rounding and clamping, the program's random generator, packed bit rows,
// keyboard state, the beep, local date and time, and two bits of 2-D geometry.
#pragma once

#include <cstdint>

// Halves away from zero.
int round_to_int(double x);
int abs_int(int n);
int clamp_u8(int n);
int clamp_u16(int n);
// sin(x) / x, 1 at 0.
double sinc(double x);
// (1 - cos(pi x)) / 2.
double raised_cosine(double x);

// Lehmer generator, multiplier 41358, modulus 2^31 - 1; 1234567 after reset.
int get_random_int();
// The next state times 2^-31, in (0, 1).
double get_random_unit();
void reset_random_seed();
void reseed_random_from_time();

// Packed bits, most significant first: bit i is in byte i / 8 under 0x80 >> (i % 8).
int test_bit(const uint8_t *row, int i); // 255 when set, else 0
void set_bit(uint8_t *row, int i);
void clear_bit(uint8_t *row, int i);
void toggle_bit(uint8_t *row, int i);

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
