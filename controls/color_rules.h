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
void set_picker_color(picker_color* color, int mode, int r, int g, int b);
// Recomputes current after full or brightness changed.
void apply_picker_brightness(picker_color* color, int mode);

// The full-brightness colour of a point of the hue wheel (x scaled by sqrt(3)/2, red at the
// top); returns how far the point lies outside the hexagon (0 inside).
int color_wheel_point_to_rgb(int x, int y, int* r, int* g, int* b);

// Temperature slider (0..10008) to kelvin, rounded down to a multiple of 50, and back.
double color_temperature_from_slider(int u);
int color_temperature_to_slider(double kelvin);
