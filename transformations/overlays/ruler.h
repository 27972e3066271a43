// The Ruler's settings and its rendering: what the window, the replay and the tests share.
#pragma once

#include <cstdint>

#include "framework/amount_settings.h"

struct pixel_buffer;

struct ruler_settings
{
    amount_settings amount; // unused: the Ruler has no amount
    double cx0, cy0;        // start as fractions of (width - 1) and (height - 1), y from the bottom
    double length, width;   // in units
    double angle;           // degrees, counter-clockwise as displayed
    double left_margin, right_margin, top_margin, bottom_margin;
    int32_t units;  // 0 pixels, 1 inches, 2 centimetres, 3 millimetres
    int32_t labels; // 1: a number at every major unit
    int32_t bottom; // marks along 0 the top, 1 the bottom, 2 the center of the band
    double transparency; // 0 opaque .. 1 invisible
    double major_unit;
    int32_t div1, div2, div3;
    double line_width;
    int32_t line_color[3];
    int32_t ruler_color[3];
    double v0, dv;
    int32_t input_width; // of the working input, for the default length
    double input_resolution;
};

// Pixels per unit (0..3) at a resolution in dots per inch; 0 for an unknown unit.
double get_ruler_unit_pixels(int units, double resolution);
// Multiplies the eight lengths so that the ruler keeps its size in a new unit.
void convert_ruler_units(ruler_settings *s, int units);

// The output: the ruler drawn unturned at the input's scale and laid over the working input at
// its angle.  error_text (when given) receives the reason of a failure.  True on failure.
bool render_ruler(const ruler_settings *s, const pixel_buffer *input, pixel_buffer *output, char16_t *error_text);

// The ten typed fields, in the window's order: the setting each stores, checked by its range.
struct ruler_field_check
{
    double ruler_settings::*field;
    double min;       // accepted above min, or from min with min_included
    bool min_included;
    double max;
    const char16_t *message; // "%s" takes the typed text
};
extern const ruler_field_check ruler_field_checks[10];
// Evaluates a typed field (numbers and arithmetic) against its check; true when rejected, the
// message then shown.
bool apply_ruler_field(ruler_settings *s, const ruler_field_check &check, const char16_t *text);

// The compass's position (10008 a turn) of a ruler angle in degrees, and back (0..360).
int32_t ruler_angle_to_compass(double angle);
double compass_to_ruler_angle(int32_t position);
