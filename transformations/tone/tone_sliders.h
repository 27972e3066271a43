// The slider scales (0..10008) of the tone windows' own sliders, shared by the windows and
// their tests.
#pragma once

#include <cstdint>

// Gamma: e^(v / 5004 - 1), from 1/e through 1 at the middle to e.
double gamma_slider_to_factor(int value);
int gamma_factor_to_slider(double factor);

// Brightness Curve's saturation change, -1..1 about the middle.
double curve_saturation_from_slider(int value);
int curve_saturation_to_slider(double saturation);

// Brightness Curve's base-and-detail sliders: radius 0..40, threshold 0..255, detail 0..4
// (quadratic, so 1.0 sits at the middle).
int curve_radius_from_slider(int value);
int curve_radius_to_slider(int radius);
int curve_threshold_from_slider(int value);
int curve_threshold_to_slider(int threshold);
double curve_detail_from_slider(int value);
int curve_detail_to_slider(double detail);
