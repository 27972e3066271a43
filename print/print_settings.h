// The Print transformation's settings and the geometry of a print: how the chosen part of an
// image is sized and placed on one sheet or on a grid of overlapping sheets.  Lengths are
// inches; printer positions are device pixels of the printable area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

constexpr int print_text_size = 1000;

struct print_settings
{
    int32_t scaletofit = 1; // 0 to image dimensions, 1 to fit page, 2 one to one, 3..5 custom
    int32_t htile = 1;
    int32_t vtile = 1;
    int32_t orientation1 = 2; // 0 Normal, 1 Rotated, 2 Auto
    int32_t units = 0;        // display unit: 0 in, 1 cm, 2 mm
    int32_t halign = 1;       // 0 Left, 1 Center, 2 Right
    int32_t valign = 1;       // 0 Top, 1 Center, 2 Bottom
    int32_t mirror = 0;
    double cx0 = 0, cy0 = 0, cx1 = 1, cy1 = 1; // print rectangle as fractions, rows from the bottom
    double lmargin = 0, rmargin = 0, tmargin = 0, bmargin = 0;
    double overlap = 0.125;
    double ww = 8.0;
    double hh = 10.0;
    char16_t caption[print_text_size + 1] = {};
    char16_t profilename[print_text_size + 1] = {};
    int32_t intent = 0;
    int32_t trc = 0; // 0 None, k the k-th printer curve file
    int32_t display = 1, sync_scroll = 1, auto_preview = 1;
};

// What the printer device context reports, in inches and dots per inch.
struct print_metrics
{
    double dpi_x = 0, dpi_y = 0;
    double paper_width = 0, paper_height = 0;
    double total_paper_width = 0, total_paper_height = 0;
    double printable_width = 0, printable_height = 0;
    double total_printable_width = 0, total_printable_height = 0;
    double left_unprintable = 0, right_unprintable = 0, top_unprintable = 0, bottom_unprintable = 0;
    int32_t horzres = 0, vertres = 0; // printable area in device pixels
};

struct print_state
{
    print_settings settings;
    const pixel_buffer *input = nullptr; // the effective input's pixels
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // print rectangle, inclusive, row 0 the bottom row
    int32_t rotated = 0;
    bool too_big = false;
    int32_t first_page = 1, last_page = 1;
    print_metrics metrics;
    std::vector<std::u16string> curves; // "None" first (printer curve list)
};

// Settings text.
void set_print_defaults(print_state *state);
std::u16string format_print_settings(print_state *state);
void parse_print_settings(int count, const char16_t *const *tokens, print_state *state);
// Defaults, then the arguments, else the "Default" file when there is one.
void load_print_settings(print_state *state, int count, const char16_t *const *tokens);

// Geometry.
void get_printer_metrics(print_state *state, HDC printer);
void update_print_totals(print_state *state);
void update_print_rotation(print_state *state);
// Raises each margin to its unprintable border and keeps it on the sheet; overlap 0..1.
void clamp_print_margins(print_state *state);
// The layout pass without a window: totals, margins, printed size (ww, hh), the too-big flag.
void update_print_layout_values(print_state *state);

// The printed size in printer pixels of a cw x ch pixel image (resolution in dpi) in an area
// of aw x ah, by the scale mode; sets *too_big and *one_to_one (drawn pixel for pixel).
void compute_printed_size(const print_state *state, int64_t cw, int64_t ch, double resolution, int64_t aw,
                          int64_t ah, int64_t *pw, int64_t *ph, bool *too_big, bool *one_to_one);

// Where an image goes on the canvas of all sheets (printable-area pixels).
struct print_placement
{
    int64_t ml, mr, mt, mb, ox, oy; // margin offsets beyond the borders, overlap
    int64_t aw, ah;                 // available area
    int64_t pw, ph;                 // printed size
    int64_t px, py;                 // position
    bool one_to_one;
};
// False with the placement; true when the area is below 20 pixels either way.
bool place_print_image(const print_state *state, int32_t image_width, int32_t image_height, double resolution,
                       print_placement *placement);

// The part of the image on sheet (column, row): true when the sheet shows some of it, with
// the source rectangle (rows from the bottom) and the destination on the sheet.
struct print_sheet_part
{
    int32_t left, right, bottom, top;   // source columns and rows, inclusive
    int64_t x, y, width, height;        // on the sheet
};
bool find_print_sheet_part(const print_state *state, const print_placement *placement, int32_t image_width,
                           int32_t image_height, int32_t column, int32_t row, print_sheet_part *part);
