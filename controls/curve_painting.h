// Drawing histograms and curves inside a rectangle of a window: the bar bitmaps of the
// histogram display shown on a device context, and the antialiased lines, handles, markers and
// ramps drawn through a graphics record.
#pragma once

#include <cstdint>

#include "controls/histogram_display.h"
#include "platform/win/win.h"
#include "platform/win/win_graphics.h"

// A graphics object on a DC (pixel units, antialiased) and the last failing status it met.
struct gdip_graphics
{
    GpGraphics *graphics;
    HDC dc;
    int32_t status;
};

// Null when the graphics object cannot be made.
gdip_graphics *create_gdip_graphics(HDC dc);
void delete_gdip_graphics(gdip_graphics *g);

inline ARGB make_argb(int a, int r, int g, int b)
{
    return (ARGB)((uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b);
}

// The bar bitmaps at the rectangle's top-left corner; an empty rectangle draws nothing.
void paint_histogram(HDC dc, const RECT *rect, const histogram_bins *bins, double gamma, int smoothing, bool flip,
                     int bar_kind, int grid_divisions);
void paint_rgb_histograms(HDC dc, const RECT *rect, const histogram_bins *red, const histogram_bins *green,
                          const histogram_bins *blue, double gamma, int smoothing, bool flip, int grid_divisions);
void paint_hue_histogram(HDC dc, const RECT *rect, const color_histogram_row *rows, double gamma, int smoothing,
                         bool flip, int grid_divisions);
void paint_brightness_histogram_by_hue(HDC dc, const RECT *rect, const color_histogram_row *rows, double gamma,
                                       int smoothing, bool flip, int grid_divisions);
void paint_saturation_histogram_by_hue(HDC dc, const RECT *rect, const color_histogram_row *rows, double gamma,
                                       int smoothing, bool flip, int grid_divisions);
void draw_empty_grid(HDC dc, const RECT *rect, int grid_divisions);
void draw_gradient_bar(gdip_graphics *g, const RECT *rect, int kind, bool horizontal);

void fill_gdip_rect(gdip_graphics *g, const RECT *rect, int a, int r, int gr, int b);
// An upward triangle with its tip at x, y, 2 size / 3 wide and long.
void fill_gdip_triangle(gdip_graphics *g, double x, double y, double size, int a, int r, int gr, int b);
// The 256-point polyline of a LUT across the rectangle (level 0 at the bottom).
void draw_lut_curve(gdip_graphics *g, const RECT *rect, const uint8_t *lut, int a, int r, int gr, int b,
                    double pen_width);
// Circles at the points, a square at the current one.
void draw_curve_points(gdip_graphics *g, const RECT *rect, int count, const int32_t *x, const int32_t *y, int current,
                       double radius, ARGB fill, ARGB pen, double pen_width);
// Per point a right-pointing triangle with its tip at (left_x, the point's y) and an upward
// one with its tip at (the point's x, bottom_y).
void draw_point_markers(gdip_graphics *g, const RECT *rect, double left_x, double bottom_y, double size, int count,
                        const int32_t *x, const int32_t *y, ARGB color);
// Per point an upward triangle at the input on input_y, a downward one at the output on
// output_y, joined by a line.
void draw_mapping_markers(gdip_graphics *g, const RECT *rect, double input_y, double output_y, double size, int count,
                          const int32_t *x, const int32_t *y, ARGB color, double pen_width);
// Vertical probe lines as high as the relative counts (display gamma applied): one at level,
// or with rgb three at the red, green and blue levels.
void draw_probe_levels(gdip_graphics *g, const RECT *rect, bool rgb, double gamma, int level, int red, int green,
                       int blue, int alpha, const double *relative);

// The modal dialog that edits the program-wide curve display options; true when cancelled
// (the options then stay as they were).
bool open_histogram_options_dialog();
