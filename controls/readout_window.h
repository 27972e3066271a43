// The Readout tool window (class "readout"): the probed image point's coordinates and its
// averaged values in the input, the output or both, in one of five colour spaces and four
// number formats, with swatches, clipping indicators and an optional colour wheel.
#pragma once

#include <cstdint>

#include "platform/win/win.h"

struct pixel_buffer;

constexpr int readout_units_list_id = 101;
constexpr int readout_space_list_id = 102;
constexpr int readout_probe_list_id = 103;
constexpr int readout_settings_id = 104;
constexpr int readout_help_id = 105;
constexpr int readout_wheel_id = 106;
// Settings menu commands.
constexpr int readout_percent_command = 200;
constexpr int readout_decimal_command = 201;
constexpr int readout_byte_command = 202;
constexpr int readout_hex_command = 203;
constexpr int readout_top_left_command = 204;
constexpr int readout_bottom_left_command = 205;
constexpr int readout_reset_command = 206;
constexpr int readout_tracks_command = 207;
constexpr int readout_wheel_command = 208;

// The session's readout values, by index.
enum readout_setting
{
    readout_origin = 0, // 1 top left, 0 bottom left
    readout_units = 1,  // 0 pixels, 1 in, 2 cm, 3 mm, 4 %
    readout_space = 2,  // 0 RGB, 1 HSV, 2 HSL, 3 Lab, 4 density
    readout_format = 3, // 0 decimal, 1 percentages, 2 hexadecimal, 3 0..255
    readout_probe = 4,  // 0..4: a square of 2 n + 1
    readout_tracks = 5,
    readout_wheel = 6,
};

// The two coordinate texts of a point (x, y from the bottom; -1 none).
void format_readout_coordinates(double x, double y, int width, int height, double resolution, int origin, int units,
                                char16_t *x_text, char16_t *y_text, int size);
// The three value texts of a row of 16-bit values.
void format_readout_values(const int32_t *values16, bool is16, int space, int format, const uint8_t *profile,
                           int32_t profile_size, double gamma, char16_t texts[3][32]);
// The density of one channel: "∞" for a zero value.
void format_readout_density(int value8, int value16, bool is16, double gamma, char16_t *text, int size);
// The rectangle in the frame's grey with a black or white box and a coloured centre for every
// channel at 0 or 255; h the box size, m the inset.
void draw_clipping_indicators(HDC dc, const RECT *rect, int r, int g, int b, int h, int m);

struct readout_state
{
    HWND window;
    double probe_x, probe_y; // -1, -1 none
    bool in_input;
    int32_t input[3], output[3]; // 16-bit values
    int rows;                    // 0 none, 1 output, 2 input, 3 both
    const pixel_buffer *input_pixels, *output_pixels;
    int width, height;
    double resolution;
    HWND wheel;
    bool closing;
    WINDOWPLACEMENT press_placement;
    HWND space_list, probe_list, settings_bar, help_bar, units_list;
    HWND coords_label, input_label, output_label;
    HWND coords[2], inputs[3], outputs[3];
    RECT input_swatch, output_swatch, input_clips, output_clips;
};
// The open window's state; null while closed.
readout_state *get_readout_state();

void open_readout();
LRESULT readout_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
