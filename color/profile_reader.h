// The program's own readers of the ICC header and tag table.  Every offset and size taken
// from the bytes is checked against the profile's size before it is used.
#pragma once

#include <cstdint>

// Description of the profile into a buffer of n characters; false on success.  Failures
// write "None" (no bytes), "Invalid Profile" (too short, or a tag table or tag running past
// the end) or "Unknown" (no description tag).
bool get_profile_description(const uint8_t *bytes, int32_t size, char16_t *buffer, int n);
// Class signature as text (at most 4 characters); "none" or "****" with true on failure.
bool get_profile_class(const uint8_t *bytes, int32_t size, char16_t *buffer, int n);
// Colour space signature as text, trailing blanks removed ("RGB", "GRAY").
bool get_profile_color_space(const uint8_t *bytes, int32_t size, char16_t *buffer, int n);
// Gamma of the tone curves; 1/0.45 when unknown.  True when the profile is too short or a
// tone curve tag runs past the end.
bool get_profile_gamma(const uint8_t *bytes, int32_t size, double *gamma);

struct profile_primaries
{
    double white[3]; // X, Y, Z
    double red[3];
    double green[3];
    double blue[3];
};
// White point and colorants; defaults where the profile has none.  False on success.
bool get_profile_primaries(const uint8_t *bytes, int32_t size, profile_primaries *primaries);
// True when both are absent, or both have readable and equal descriptions.
bool is_same_profile(const uint8_t *a, int32_t size_a, const uint8_t *b, int32_t size_b);

// Default gamma where a profile tells none.
constexpr double default_profile_gamma = 2.2222222222222223;
