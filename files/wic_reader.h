// The imaging-codec reader: JPEG, TIFF, HEIF/HEIC/AVIF and WebP files into a pixel buffer with
// an optional alpha buffer, their EXIF, GPS and TIFF items as metadata tags, the embedded
// profile, and the picture turned upright by its orientation.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

struct codec_metadata;
struct codec_value;

// True on failure, with no message of its own except "Unsupported image format"; the reason
// is the reader error (files/image_reading.h).  The alpha buffer (may be null) is emptied first
// and receives the file's transparency as 8-bit gray, turned with the picture.
bool read_wic_image(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer);

// The same with the colour rows delivered R, G, B (where the codec can), which must give the
// same buffer.
bool read_wic_image_rgb_order(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer);

// The three blocks of a frame's metadata ("ifd", "ifd/exif", "ifd/gps", under "/app1" for
// JPEG) into the buffer's tags; orientation receives the value of tag 274 when present.
void read_wic_metadata(const codec_metadata *metadata, pixel_buffer *buffer, bool jpeg, uint16_t *orientation);

// One item named "/{ushort=N}": a tag by the value's type, the profile for 34675, tag 274
// stored as 1 with the file's value as tag 42649.  Other names and value types are skipped.
void store_wic_metadata_item(const char16_t *name, const codec_value *value, pixel_buffer *buffer,
                             uint16_t *orientation);
