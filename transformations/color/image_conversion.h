// Conversions of pixel buffers between the five integer pixel types (bilevel, gray and RGB at
// 8 and 16 bits), optionally into a target ICC profile, and the choice of one common type and
// profile for two images that are to be combined.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

// destination becomes source in the target type; with with_profile set also in the given
// profile (none given: the working profile of the target's colour model).  The destination's
// old content is freed.  An empty source empties the destination.  True on failure, reported.
bool convert_image(const pixel_buffer *source, pixel_buffer *destination, uint32_t target_type, bool with_profile,
                   const uint8_t *profile, int32_t profile_size);
bool convert_image_type(const pixel_buffer *source, pixel_buffer *destination, uint32_t target_type);
// Any source as RGB 8-bit in the working RGB profile.  True when the source's profile was not
// the working one (the pixels were converted); a failed conversion is not part of the result.
bool convert_to_working_rgb8(const pixel_buffer *source, pixel_buffer *destination);

// The common type and profile of base and overlay; false when nothing needs converting (the
// base's type and profile given back), true when both are to be converted to what is
// returned.  The profile points into one of the buffers or the colour settings.
bool choose_common_profile(const pixel_buffer *base, const pixel_buffer *overlay, uint32_t *type,
                           const uint8_t **profile, int32_t *profile_size);

// Brings base and overlay (or, without one, an overlay colour c1, c2, c3) to a common type and
// profile.  The temporaries are freed first and receive the conversions; the working pointers
// are the buffers to use.  True when base and overlay had different profiles (the caller warns).
bool match_input_profiles(const pixel_buffer *base, const pixel_buffer *overlay, int c1, int c2, int c3,
                          pixel_buffer *temporary_base, pixel_buffer *temporary_overlay,
                          const pixel_buffer **working_base, const pixel_buffer **working_overlay, uint32_t *type,
                          const uint8_t **profile, int32_t *profile_size);
