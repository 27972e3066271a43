// The record of one piece of styled text placed on an image, its defaults and its text form.
#pragma once

#include <cstdint>

#include "controls/drop_shadow.h"

struct image;

constexpr int text_settings_max_text = 32000;
constexpr int text_settings_max_font = 255;

struct text_settings
{
    image *macro_image;                        // fills text macros when rendered; not part of the text form
    char16_t text[text_settings_max_text + 1]; // lines separated by CR LF
    int32_t bold;
    int32_t italic;
    int32_t shadow_on;
    drop_shadow_settings shadow;
    int32_t text_color[3];
    int32_t text_opacity; // 0..255
    char16_t font[text_settings_max_font + 1];
    int32_t size;                // pixels
    int32_t line_spacing;        // index 0..12: factor 0.5 + 0.125 x index
    int32_t placement;           // 0 Center, 1 Left, 2 Right, 3 Top, 4 Bottom, 5 Lower Left, 6 Upper Left,
                                 // 7 Lower Right, 8 Upper Right
    int32_t multiline_alignment; // 0 left, 1 right, 2 centre
    double x, y;                 // anchor as fractions of (width - 1) and (height - 1)
    int32_t offset;              // pixels between anchor and box
    double angle;                // degrees
    int32_t background_color[3];
    int32_t background_opacity; // 0 = no box
    int32_t margins;
    double reserved;
    int32_t outline_color[3];
    int32_t outline_width;
};

// Room for the longest text form and its terminator.
// Quote characters doubled inside a quoted text can double its length.
constexpr int text_settings_text_size = 2 * (text_settings_max_text + text_settings_max_font) + 24 * 24 + 16;

void init_default_text_settings(text_settings *settings);

// Writes " 3 "text" "font" " and the 24 numbers.  Text and font are quoted with the first of
// U+2033, U+0022 and U+2034 that they do not contain; a text holding all three is quoted with
// U+2033, doubled inside (quote_token), so every text reads back whole.
void format_text_settings(char16_t *text, size_t size, const text_settings *settings, int *length = nullptr);
// Reads the form after key (versions 0 to 3); the settings change only on success.
bool parse_text_settings_arg(int count, const char16_t *const *tokens, const char16_t *key, text_settings *settings);
