// Hue/saturation control points: their record and text form, and the weight table built from
// them by inverse-distance weighting over the opponent colour plane.
#pragma once

#include <cstddef>
#include <cstdint>

struct huesat_points
{
    int32_t mode;          // 0 brightness levels 0..1, else brightness changes -1..1
    int32_t selected;      // -1 none
    int32_t count;         // 0..256
    int32_t color[256][3]; // full-brightness R, G, B
    double weight[256];
    double brightness[256];
    int32_t range[4]; // Range Slider limits; range[0] == -1: no range slider
};

// Room for the longest compact text and its terminator.
constexpr int huesat_text_size = 7 * 12 + 256 * 48 + 1;

// The weight table: 511 rows (x + 255, x = G - B) of 511 values (y + 255, y = R - (G + B) / 2);
// a value v stands for v / 30000.
struct huesat_evaluator
{
    huesat_points points;
    int16_t *table[511];
};

void init_default_huesat_points(huesat_points *points, int mode);

// Compact text; the buffer must hold huesat_text_size characters.
int format_huesat_points(char16_t *text, size_t size, const huesat_points *points);
// The record changes only on success.  The range values are read for settings versions above
// 0.  Counts outside 0..256, a selection that is not a point, and weights or brightness values
// that are not usable numbers fail.
bool parse_huesat_points_arg(int count, const char16_t *const *tokens, const char16_t *key, huesat_points *points,
                             int version);

// Allocates an evaluator with a copy of the points and builds its table; null when memory runs
// out.  *table receives the evaluator's table.
huesat_evaluator *create_huesat_evaluator(int16_t *const **table, const huesat_points *points);
void free_huesat_evaluator(huesat_evaluator *evaluator);
bool alloc_huesat_table(huesat_evaluator *evaluator);
void free_huesat_table(huesat_evaluator *evaluator);
// Fills the 511 rows of a table from the points.
void build_huesat_table(int16_t *const *table, const huesat_points *points);

// The weight of a colour's hue and saturation applied to a value.  v = -1 returns the weight
// scaled to 0..255 (0..65535); otherwise v moves toward white (positive weights) or black.
// With a per-level table the result is further scaled by the table entry of the colour's largest
// channel.
int apply_huesat_table8(int16_t *const *table, int r, int g, int b, int v, const uint8_t *levels);
int apply_huesat_table16(int16_t *const *table, int r, int g, int b, int v, const uint16_t *levels);
