// Conversions of whole pixel buffers between colour spaces: between two profiles, into the
// working space, and into monitor colours.
#pragma once

#include <cstdint>
#include <memory>

#include "color/lcms_support.h"
#include "color/pixel_transform.h"
#include "lcms2.h"

struct pixel_buffer;

// Converts the pixels (types 2..5) in place from one profile to the other with the intent
// (a rendering_intent code); the buffer's own profile is not changed.  Byte-identical
// profiles leave the pixels alone.  True on failure (no profile, a transform that cannot be
// made, memory), the pixels then unchanged.
bool convert_pixel_buffer_profile(pixel_buffer *buffer, const uint8_t *source, int32_t source_size,
                                  const uint8_t *target, int32_t target_size, int32_t intent);

// A new buffer of the same type in the working space of its kind, tagged with the working
// profile (or the built-in default).  The source profile defaults to the built-in of its
// kind.  True on failure.
bool convert_to_working_space(const pixel_buffer *source, pixel_buffer *destination, const uint8_t *profile,
                              int32_t size);
// As convert_to_working_space, always to RGB: gray8/RGB24 give RGB24, gray16/RGB48 RGB48.
bool convert_image_to_working_rgb(const pixel_buffer *source, pixel_buffer *destination, const uint8_t *profile,
                                  int32_t size);

// A new RGB24 buffer in monitor colours.  The handles are the caller's: when the transform
// is null they are opened and made here, and the caller closes them when done, so that many
// buffers of one kind share a transform.  With clipping, each converted colour takes the
// clipping display's warning colour where it applies, before the monitor curves.
bool convert_to_monitor_rgb_cached(const pixel_buffer *source, pixel_buffer *destination, cmsHPROFILE *input,
                                   cmsHPROFILE *monitor, cmsHTRANSFORM *transform, bool clipping = false);
bool convert_to_monitor_rgb(const pixel_buffer *source, pixel_buffer *destination);
// Replaces the buffer by its monitor-colour RGB24 copy, without profile or tags.
bool convert_to_monitor_space(pixel_buffer *buffer);
// RGB24 from the working space to the monitor, perceptual.
bool convert_working_to_monitor(const pixel_buffer *source, pixel_buffer *destination);
// RGB24 from its own profile to the monitor, soft proofing when it is on.
bool convert_to_monitor_colors(const pixel_buffer *source, pixel_buffer *destination);

// Applies one transform to every row of source into destination on the worker threads; the
// two buffers may be the same when the formats are.  progress_title null: no progress window.
// True when the run was cancelled.
bool transform_pixel_rows(const pixel_transform *transform, const pixel_buffer *source, pixel_buffer *destination,
                          const char16_t *progress_title);

// The transform between two profiles (their bytes, or the default of the kind when there are
// none), from a cache of the last few made; null when it cannot be made.  Hold it only for
// one conversion.
std::shared_ptr<pixel_transform> get_conversion_transform(const uint8_t *from, int32_t from_size,
                                                          default_profile_kind from_default, cmsUInt32Number in_format,
                                                          const uint8_t *to, int32_t to_size,
                                                          default_profile_kind to_default, cmsUInt32Number out_format,
                                                          cmsUInt32Number intent, cmsUInt32Number flags);
