// Brightness curves as lookup tables: one table per level 0..255 (0 all black, 127 the
// identity, 255 all white) in one of four curve shapes, on the 8-bit or the 16-bit scale.
// Saturation and the tone transformations map a channel or a saturation through them.
#pragma once

#include <cstdint>

enum brightness_curve : int32_t
{
    curve_power_arc = 0,      // both ends fixed
    curve_slope = 1,          // 0 fixed
    curve_inverted_slope = 2, // the top fixed
    curve_offset = 3,         // neither end fixed
};

constexpr int brightness_level_count = 256;

// The tables a caller keeps between runs; every pointer is null until its table is built.
struct brightness_luts
{
    uint8_t *table8;
    uint16_t *table16;
    uint8_t **tables8;   // brightness_level_count tables, when built
    uint16_t **tables16; // brightness_level_count tables, when built
};

void init_brightness_luts(brightness_luts *luts);
// level 0..255 fills the single table of the width; -1 fills the tables of every level, on
// the worker threads.  Tables already held are reused.  A curve outside 0..3 is taken as 0.
// True when memory runs out.
bool build_brightness_luts(brightness_luts *luts, int level, bool sixteen_bit, int curve);
void free_brightness_luts(brightness_luts *luts);

void make_brightness_lut8(int level, uint8_t *table, int curve);
void make_brightness_lut16(int level, uint16_t *table, int curve);
