// The colour picker's rules for taking a colour, the hue wheel's point-to-colour map and the
// colour-temperature slider scale.
#pragma once

// What the picker reports (current), the hue and saturation at full brightness (full, largest
// channel 255, white for black) and the brightness 0..255.
struct picker_color
{
    int current[3];
    int full[3];
    int brightness;
};

// Colour modes: 0 hue and saturation, 1 colour with brightness, 2 grey level, 3 pure hue.
void set_picker_color(picker_color *color, int mode, int r, int g, int b);
// Recomputes current after full or brightness changed.
void apply_picker_brightness(picker_color *color, int mode);

// The full-brightness colour of a point of the hue wheel (x scaled by sqrt(3)/2, red at the
// top); returns how far the point lies outside the hexagon (0 inside).
int color_wheel_point_to_rgb(int x, int y, int *r, int *g, int *b);

// Temperature slider (0..10008) to kelvin, rounded down to a multiple of 50, and back.
double color_temperature_from_slider(int u);
int color_temperature_to_slider(double kelvin);

// Wheel coordinates of the picker (zoom 1..4, the wheel point shown at the centre sx, sy).
// A pixel of an n x n wheel bitmap (row i from the bottom):
void picker_pixel_to_wheel(int i, int j, int n, int zoom, int sx, int sy, int *x, int *y);
// A mouse position in the wheel rectangle:
void picker_mouse_to_wheel(int mx, int my, int left, int top, int right, int bottom, int zoom, int sx, int sy, int *x,
                           int *y);
// Where the marker of a full-brightness colour stands:
void picker_marker_position(int r, int g, int b, int left, int top, int right, int zoom, int sx, int sy, int *px,
                            int *py);

// The three readout fields of a colour: readout mode 0 RGB, 1 HSV, 2 HSL; format 0 percent,
// 1 decimal, 2 hex (RGB only).  Each field holds 16 characters.
void format_picker_fields(int r, int g, int b, int mode, int format, char16_t fields[3][16]);
// Typed fields back to a colour; true when a field is not a number of its range.
bool parse_picker_fields(const char16_t *const fields[3], int mode, int format, int *r, int *g, int *b);
