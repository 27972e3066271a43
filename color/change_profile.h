// Change Profile: gives an image a new ICC profile, converting its pixels, re-tagging them,
// or converting while keeping the source tag.
#pragma once

#include <cstdint>

struct pixel_buffer;

struct change_profile_settings
{
    int32_t use_original;         // 0 the input's own profile, 1 input_profile
    char16_t input_profile[1001]; // description, or "None"
    char16_t output_profile[1001];
    int32_t action;        // 0 image data and profile, 1 image data only, 2 profile only
    int32_t render_intent; // rendering_intent
    int32_t gamut_alarm;   // kept and written back only
};

// Defaults for an input (the profile names are the input's description, "None" for none).
void reset_change_profile_settings(change_profile_settings *settings, const pixel_buffer *input);

// Makes output from input by the settings; true on failure with the image's error text in
// error_text (256 characters; may be left empty when a message was shown instead).
bool process_change_profile(const change_profile_settings *settings, const pixel_buffer *input, pixel_buffer *output,
                            char16_t *error_text);

