// Auto Range's black and white points in a level histogram and the tables that stretch the
// levels between them onto an output range; apart from the window so they can be checked
// on made-up counts.
#pragma once

#include <cstdint>

#include "controls/curve_record.h"

struct autorange_points
{
    int32_t black; // 0..255
    int32_t white; // 0..255; at or below black on a flat histogram
};

struct autorange_tables
{
    uint8_t table8[256];
    uint16_t table16[65536];
    autorange_points points;
};

// The black point is the lowest level where the count from 0 upwards exceeds the black
// threshold's share of all samples, the white point likewise from 255 down.  A point that is
// not searched for, or not found (no samples), stays at 0 or 255.
autorange_points find_autorange_points(const int32_t counts[256], bool autoblack, bool autowhite,
                                       double black_threshold, double white_threshold);
// The stretch of black..white onto max_black..max_white (fractions of full scale, clamped to it).
void fill_autorange_tables(autorange_points points, double max_black, double max_white, autorange_tables *tables);
// The stretch as a linear curve for display, its x strictly increasing even when the points meet.
void build_autorange_curve(autorange_points points, double max_black, double max_white, curve_record *curve);
