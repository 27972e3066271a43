// The 21-step gray calibration: densities measured on a printed wedge of 21 patches (100 % ink
// down to paper in steps of 5 %) and a target gamma give the printer's response curve and the
// correction curve that inverts it, which is saved as a printer curve.
#pragma once

#include <string>

#include "controls/curve_record.h"

constexpr int gray_calibration_patches = 21;

struct gray_calibration_settings
{
    double gamma = 2.2222222222222223;
    double density[gray_calibration_patches]; // -1: not measured
};

void set_gray_calibration_defaults(gray_calibration_settings *settings);
// "gray_calibration 0 gamma ... density0 ... density20 ...".
std::u16string format_gray_calibration_settings(const gray_calibration_settings *settings);
// Missing keys keep their values; never fails.
void parse_gray_calibration_settings(int count, const char16_t *const *tokens, gray_calibration_settings *settings);

// Reads the typed gamma and densities (an empty density is not measured) into the settings
// and computes both curves (spline points).  A refused value or unusable densities report
// their message, leave the curves untouched and return true.
bool compute_gray_calibration_curves(const char16_t *gamma_text, const char16_t *const density_texts[],
                                     gray_calibration_settings *settings, curve_record *response,
                                     curve_record *correction);

// The modal "21-Step Gray Calibration" dialog of the frame's menu.
void open_gray_calibration_dialog();
