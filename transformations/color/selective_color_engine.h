// Selective colour correction: control points move colours in the opponent plane (a colour
// scaled to full brightness, x = G - B, y = R - (G + B) / 2), each point weighted by its weight
// over the squared distance to its source colour; brightness changes apart.  The moves are
// tabled once per change of the points, so a pixel costs two look-ups.  Adjust's
// selective-colour stage and the Selective Color transformation run on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"

constexpr int selective_color_max_points = 256;
constexpr int opponent_span = 511; // -255..255 on either axis

struct selective_color_point
{
    int32_t target[3]; // R, G, B
    int32_t source[3];
    double brightness; // -1..1
    double weight;     // 0.1..10 from the controls, any positive value from text
};

struct selective_color_settings
{
    int32_t npts;
    int32_t current; // -1 none
    int32_t showaffected;
    int32_t nonlinear;  // 1 keeps black and white, 0 a power of ten keeps black
    int32_t colorspace; // 0 HSV value, 1 HSL lightness
    double r;           // -1: own weights; else the radius of older settings
    selective_color_point points[selective_color_max_points];
};

// The 7 points white, red, yellow, green, cyan, blue, magenta, each its own target.
void init_selective_color_settings(selective_color_settings *s);
// The settings text; returns its length (as format_text does when it does not fit).
int format_selective_color_settings(char16_t *out, size_t size, const selective_color_settings *s);
// True when the text is not a settings text; the record is then unchanged.
bool parse_selective_color_settings(const char16_t *text, selective_color_settings *s);
// True when the record changes nothing: every target is its source with no brightness change,
// and no chosen point shows its affected area.
bool is_selective_color_neutral(const selective_color_settings *s);
// Colour channels of r | g << 8 | b << 16.
void selective_unpack(uint32_t v, int32_t *rgb);
// Whether any point moves a colour or its brightness.
bool selective_points_change_colors(const selective_color_settings *s);

// Row m scales a channel of a pixel whose largest channel is m to full brightness: j * 255 / m.
extern const std::array<std::array<uint8_t, 256>, 256> full_brightness_rows;

// Where a cell of the opponent plane moves: the moved point's colour at full brightness
// (R, G, B), and the brightness index -255..255, side by side so that a pixel reads one place.
struct selective_cell_move
{
    uint8_t full[3];
    int16_t brightness;
};

// The tables of one set of points, and what a run of them needs.
struct selective_correction_state
{
    const selective_color_settings *settings = nullptr;
    int32_t saveasmask = 0;
    const amount_settings *amount = nullptr; // null: full amount
    uint8_t final = 1;
    uint8_t tables_stale = 1;
    uint8_t affected_stale = 1;
    double brightness_factors[opponent_span];
    double target_x[selective_color_max_points], target_y[selective_color_max_points];
    double source_x[selective_color_max_points], source_y[selective_color_max_points];
    // [x + 255][y + 255]: the moved point's colour and the brightness index, and how much of
    // the move the selected point makes (0..255).
    std::unique_ptr<selective_cell_move[]> move_table;
    std::unique_ptr<uint8_t[]> affected_table;
};

void compute_point_coordinates(selective_correction_state *state);
// True when memory runs out (nothing stays allocated).
bool alloc_selective_tables(selective_correction_state *state);
void free_selective_tables(selective_correction_state *state);
void init_brightness_factors(selective_correction_state *state);
void build_correction_tables(selective_correction_state *state);
void build_affected_table(selective_correction_state *state);
void correct_pixel8(const selective_correction_state *state, int r, int g, int b, int *ro, int *go, int *bo,
                    int nonlinear, int colorspace);
void correct_pixel16(const selective_correction_state *state, int r, int g, int b, int *ro, int *go, int *bo,
                     int nonlinear, int colorspace);

// The correction of an RGB 8 or RGB 16 input into output (allocated here), blended by the
// state's amount.  With a selected point and saveasmask the output is the point's affected
// region as a gray 8 mask.  error_text (may be null) receives the refusal of other types.
// Nonzero on failure.
uint8_t process_selective_correction(selective_correction_state *state, const pixel_buffer *input, pixel_buffer *output,
                                     char16_t *error_text, size_t error_size);

// The correction at full amount from an RGB input; true on failure.
bool apply_selective_color(const pixel_buffer *input, pixel_buffer *output, const selective_color_settings *s,
                           bool final_run);
