#pragma once
// Pixel buffers: the pixels of every image, mask, thumbnail and working copy, with their
// ICC profile bytes and metadata tags.  Rows are bottom-up (row 0 is the bottom line) and
// are reached only through the row-pointer array; they live in chunks of at most 8 MiB.

#include <cstddef>
#include <cstdint>

// Pixel type codes.  Colour samples are stored B, G, R.
constexpr uint32_t pixel_type_none = 0;
constexpr uint32_t pixel_type_bilevel = 1; // 1 bit, MSB first, set bit = white
constexpr uint32_t pixel_type_gray8 = 2;
constexpr uint32_t pixel_type_rgb24 = 3;
constexpr uint32_t pixel_type_gray16 = 4;
constexpr uint32_t pixel_type_rgb48 = 5;
constexpr uint32_t pixel_type_float_gray = 6; // f32, 1.0 = white
constexpr uint32_t pixel_type_float_rgb = 7;  // three f32

constexpr int32_t pixel_chunk_bytes = 8388608; // 8 MiB

// TIFF field types of metadata tags.
constexpr uint32_t tag_type_byte = 1;
constexpr uint32_t tag_type_ascii = 2;
constexpr uint32_t tag_type_short = 3;
constexpr uint32_t tag_type_long = 4;
constexpr uint32_t tag_type_rational = 5;
constexpr uint32_t tag_type_sbyte = 6;
constexpr uint32_t tag_type_undefined = 7;
constexpr uint32_t tag_type_sshort = 8;
constexpr uint32_t tag_type_slong = 9;
constexpr uint32_t tag_type_srational = 10;

// The program's own tag ids: the external metadata reader's whole listing and its
// location listing, both ASCII.
constexpr int32_t tag_id_metadata_listing = -1;
constexpr int32_t tag_id_location_listing = -2;

struct metadata_tag
{
    metadata_tag *next;
    int32_t tag_id;
    uint32_t field_type;
    int32_t count; // elements (bytes for ASCII)
    uint8_t *data; // count x element size bytes plus one uncounted zero byte
};

struct pixel_buffer
{
    uint32_t type;
    int32_t width;
    int32_t height;
    int32_t row_bytes;
    double resolution; // dots per inch
    uint8_t **rows;    // height pointers, row 0 = bottom line
    int32_t chunk_count;
    int32_t rows_per_chunk;
    uint8_t **chunks;
    uint8_t *profile; // raw ICC profile bytes or null
    int32_t profile_size;
    metadata_tag *tags;
};

// Row bytes of a type and width (4-byte rounded for the integer types), or -1 for an
// unknown type, a negative width or a row too long for an i32.
int64_t get_pixel_row_bytes(uint32_t type, int64_t width);
// Bytes per pixel for types 2..7 (0 for bilevel and unknown types).
int get_pixel_size(uint32_t type);

int32_t round_up_to_4(int32_t byte_count);

// True when the buffer exists and holds at least one pixel.
inline bool has_pixels(const pixel_buffer *b)
{
    return b && b->type != pixel_type_none && b->rows && b->width > 0 && b->height > 0;
}

// All allocations free what the buffer held first.  They return true on failure (zero or
// negative sizes, unknown type, a size that does not fit, no memory) with the record
// zeroed; every byte of a new buffer, spare row bytes included, is 0.
bool alloc_pixel_buffer(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height, double resolution);
// As alloc_pixel_buffer, but the rows may hold old bytes (they may come from blocks freed
// lately, which saves the cost of fresh pages): only for callers that write every byte of
// every row, spare row bytes included.
bool alloc_pixel_buffer_for_overwrite(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height,
                                      double resolution);
// Tests: a byte that the pixels of every buffer allocated for overwriting are set to first, so
// that a caller leaving samples unwritten shows in its output; -1 (the default) sets nothing.
void set_overwrite_fill(int byte);
// As alloc_pixel_buffer, then copies of the profile (when both pointer and size are
// non-zero) and of every tag of the list in order.  On a profile or tag failure the rows
// stay in the buffer.
bool alloc_pixel_buffer_with_profile(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height,
                                     double resolution, const uint8_t *profile, int32_t profile_size,
                                     const metadata_tag *tags);
// One block for all rows (no 8 MiB limit); with reverse set, row 0 is the last row in memory.
bool alloc_pixel_buffer_contiguous(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height,
                                   double resolution, bool reverse);
void free_pixel_buffer(pixel_buffer *buffer);
void clear_pixel_buffer(pixel_buffer *buffer);

// Replaces the buffer's profile by a copy of the given bytes (none when null or size 0).
bool set_pixel_buffer_profile(pixel_buffer *buffer, const uint8_t *profile, int32_t profile_size);
// Appends copies of every tag of the list, in order.
bool copy_metadata_tags(pixel_buffer *destination, const metadata_tag *tags);

bool add_metadata_tag(pixel_buffer *buffer, int32_t tag_id, uint32_t field_type, int32_t count, const void *data);
metadata_tag *find_metadata_tag(const pixel_buffer *buffer, int32_t tag_id);
void remove_metadata_tag(pixel_buffer *buffer, int32_t tag_id);
int get_tag_element_size(uint32_t field_type);
int32_t get_tag_element_count(uint32_t field_type, int32_t byte_size);
int64_t get_tag_byte_size(uint32_t field_type, int32_t count);
bool is_exif_tag_id(int32_t tag_id);
bool is_gps_tag_id(int32_t tag_id);
bool is_tag_id_34679(int32_t tag_id);

// Copies type, size, resolution, profile, tags and every row into a new destination.
bool copy_pixel_buffer(const pixel_buffer *source, pixel_buffer *destination);

// Large zeroed blocks for pixel data: fresh pages from the system, 2 MiB-aligned and advised
// for huge pages when large.  Free with free_pixel_memory only.
void *alloc_pixel_memory(size_t bytes);
void free_pixel_memory(void *block);
