// The settings, typed fields and pixels of Crop Marks, apart from its window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_buffer.h"

// Lengths in inches, whatever the display unit.
struct crop_marks_settings
{
    int32_t units = 1; // 0 pixels, 1 in, 2 cm, 3 mm
    int32_t border[3] = {255, 255, 255};
    int32_t line[3] = {0, 0, 0};
    double linelength = 0.5;
    double linewidth = 0.01;
    double setback = 0.25;
    double margin = 0.0;
};

// The keys of a line; nothing is clamped, so it never fails.
void parse_crop_marks_settings(int count, const char16_t *const *tokens, crop_marks_settings *settings);
int format_crop_marks_settings(const crop_marks_settings *settings, int32_t display, int32_t auto_preview,
                               char16_t *out, size_t size);
// A length as its field shows it in the unit (resolution r for pixels); after a change of the
// unit the fields are written with more decimals.
void format_crop_marks_length(double inches, int32_t units, double resolution, bool after_units_change,
                              char16_t *out, size_t size);
// The four typed texts (length, thickness, setback, margin) in the display unit.  True after the
// message of the first refused value; nothing is then stored.
bool check_crop_marks_fields(const char16_t *const texts[4], double resolution, crop_marks_settings *settings);

// The bordered and marked copy of a gray or RGB input (types 2 to 5).  Returns the failed byte,
// with the reason in problem (image_text_size characters) when it is the input or the settings.
uint8_t make_crop_marks(const crop_marks_settings *settings, const pixel_buffer *input, pixel_buffer *output,
                        char16_t *problem);
