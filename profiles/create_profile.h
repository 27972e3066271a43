// Create Profile: fits an input ICC profile to a photographed colour target and its reference
// data; the output is the target seen through the new profile.
#pragma once

#include <cstdint>
#include <string>

#include "profiles/create_profile_state.h"

// Defaults for a working input of width x height (the corners on the image's corners).
void set_create_profile_defaults(create_profile_settings *settings, int32_t width, int32_t height);
// Reads the keys present (corners as fractions of the size); never fails.
void parse_create_profile_settings(int count, const char16_t *const *tokens, create_profile_settings *settings,
                                   int32_t width, int32_t height);
// The command line of the settings.
std::u16string make_create_profile_line(const create_profile_settings *settings, int32_t width, int32_t height);
// Sets the patch counts of the target type and clears the bad-patch marks.
void apply_target_type(create_profile_state *state);

// The target as the built profile shows it, in the working RGB (16 bits through a precalculated
// table, about one 8-bit step from exact at worst); true on failure.
bool convert_through_profile(const pixel_buffer *in, pixel_buffer *out, const uint8_t *profile, int32_t size);

// The linearising curve of each channel through the gray ramp; true on failure.
bool build_gray_curves(create_profile_state *state);
// Reference file, measurement, curves, fit, grid, profile and the converted output; true on
// failure (message shown).
bool build_profile(create_profile_state *state);
// The process routine of window and replay: "Illegal input image type" for other than RGB 8
// and 16, a copy for a bypassed image, else the build; the failure byte.
uint8_t process_create_profile(create_profile_state *state);
// Frees what a build left in the state.
void free_create_profile_state(create_profile_state *state);
