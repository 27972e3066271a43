// The Text transformation's settings and its rendering: a styled text block placed at an anchor
// on a copy of the input, with an optional custom box behind it.  Line labels and ruler numbers
// draw their text_settings through the same routine.
#pragma once

#include <cstdint>

#include "controls/drop_shadow.h"
#include "framework/amount_settings.h"

struct image;
struct pixel_buffer;
struct text_settings;

constexpr int text_max_characters = 32000;
constexpr int text_max_font_name = 255;

struct text_transformation_settings
{
    amount_settings amount; // unused: Text has no amount
    char16_t text[text_max_characters + 1];
    int32_t bold;
    int32_t italic;
    int32_t isdropshadow;
    drop_shadow_settings dropshadow;
    int32_t text_color[3];
    int32_t text_opacity;
    char16_t font_name[text_max_font_name + 1];
    int32_t font_size;
    int32_t leading;        // 0..12: line spacing 0.5 + 0.125 x leading
    int32_t location;       // 0 Custom (ax, ay), 1 Bottom Center, 2 Top Center
    int32_t border_width;   // the band Bottom and Top Center centre the text in
    int32_t alignment;      // the block's point on the anchor: 0 Center, 1 Left, 2 Right, 3 Top, 4 Bottom,
                            // 5 Lower Left, 6 Upper Left, 7 Lower Right, 8 Upper Right
    int32_t text_alignment; // lines among themselves: 0 left, 1 right, 2 centred
    int32_t offset;
    double ax, ay; // anchor as fractions of (width - 1) and (height - 1), y from the bottom row
    double angle;
    int32_t bg_color[3];
    int32_t bg_opacity;
    int32_t bg_margins; // -1: the custom box cx0..cy1
    double cx0, cy0, cx1, cy1;
    int32_t outline_color[3];
    int32_t outline_width;
    int32_t enlarge_text;
};

// What one rendering reads and writes.
struct text_render_target
{
    const image *macro_image;          // fills the text macros, or null
    const pixel_buffer *working_input; // bilevel already promoted to gray; null: draw on output as it is
    pixel_buffer *output;
    char16_t *error_text; // receives the reason of a failure, when given
};

// The output from the input with the custom box and the text block; true on failure.
bool render_text_image(const text_transformation_settings *settings, const text_render_target *target);

// Draws a text_settings record at its anchor with no custom box; the size of its text block.
bool render_text_settings(const image *macro_image, const pixel_buffer *input, pixel_buffer *output,
                          const text_settings *settings, int *width, int *height);
// The width and height of the text of a text_settings record, the shadow's offset included.
void measure_text_settings(const image *macro_image, const text_settings *settings, int *width, int *height);

// The text_settings record a rendering draws, with the macro image.
void fill_text_record(const text_transformation_settings *settings, const image *macro_image, text_settings *record);
