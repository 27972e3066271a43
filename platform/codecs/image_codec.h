// Image codecs over Debian's libraries: a decoder that names the file's container, its pixel
// format, size, resolution and palette, delivers rows top to bottom straight into the caller's
// memory and gives the file's EXIF, GPS and TIFF items; JPEG and TIFF encoders that take rows
// top to bottom.  Paths are UTF-16 and become UTF-8 here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/image_size_limit.h"

// Containers, numbered as the program's file types.
constexpr int32_t codec_container_tiff = 0;
constexpr int32_t codec_container_jpeg = 1;
constexpr int32_t codec_container_heif = 5;
constexpr int32_t codec_container_webp = 7;

// Pixel formats a decoder delivers; samples in the order of the name, 16-bit samples in
// host order, alpha straight unless the name says premultiplied.
enum class codec_format
{
    unsupported,
    indexed8,    // one byte per pixel into the palette
    black_white, // 1 bit per pixel, most significant first, set bit = white
    gray8,
    gray16,
    bgr24,
    rgb24,
    bgr32, // fourth byte unused
    rgb32,
    bgra32,
    pbgra32,
    rgba32,
    prgba32,
    rgb48,
    bgr48,
    bgra64,
    pbgra64,
    rgba64,
    prgba64,
};
// Bytes of one delivered row of width pixels (0 for unsupported).
int64_t get_codec_row_bytes(codec_format format, int64_t width);

// Metadata values, typed as the imaging component types its property values.
constexpr uint16_t VT_EMPTY = 0;
constexpr uint16_t VT_I2 = 2;
constexpr uint16_t VT_I4 = 3;
constexpr uint16_t VT_R4 = 4;
constexpr uint16_t VT_R8 = 5;
constexpr uint16_t VT_UNKNOWN = 13;
constexpr uint16_t VT_I1 = 16;
constexpr uint16_t VT_UI1 = 17;
constexpr uint16_t VT_UI2 = 18;
constexpr uint16_t VT_UI4 = 19;
constexpr uint16_t VT_I8 = 20;
constexpr uint16_t VT_UI8 = 21;
constexpr uint16_t VT_LPSTR = 30;
constexpr uint16_t VT_LPWSTR = 31;
constexpr uint16_t VT_BLOB = 65;
constexpr uint16_t VT_VECTOR = 0x1000;

// One value: count elements (bytes for VT_LPSTR without its NUL, for VT_BLOB the size) in host
// order.  A rational is one 64-bit element: numerator in the low 32 bits, denominator high.
struct codec_value
{
    uint16_t vt;
    uint32_t count;
    const uint8_t *data;
};

struct codec_metadata_item
{
    char16_t name[24]; // "/{ushort=N}"
    codec_value value;
};

// The items of one block, in file order.
struct codec_metadata_block
{
    codec_metadata_item *items;
    int32_t count;
};

// The three blocks of a frame: the first image directory, its EXIF and its GPS directory.
struct codec_metadata
{
    codec_metadata_block ifd;
    codec_metadata_block exif;
    codec_metadata_block gps;
    uint8_t *storage; // the values' bytes
};

// Reads the directories of a TIFF-structured block ("II" or "MM", 42, first directory offset)
// held in memory, such as a JPEG's APP1 Exif payload.  Bounded: offsets are checked against the
// block, and no more than a fixed number of entries and value bytes are taken.  True when the
// header is not a TIFF header; damaged directories are cut short, not failed.
bool read_codec_metadata(const uint8_t *data, size_t size, codec_metadata *metadata);
// The same from a TIFF file, read through its descriptor.
bool read_codec_metadata_file(int fd, codec_metadata *metadata);
void free_codec_metadata(codec_metadata *metadata);
// Finds a block by its query path ("/ifd", "/ifd/exif", "/ifd/gps", and these under "/app1");
// null when there is none.
const codec_metadata_block *find_codec_metadata_block(const codec_metadata *metadata, const char16_t *path);

struct codec_decoder;

struct codec_frame_info
{
    int32_t container;
    codec_format format;
    int32_t width;
    int32_t height;
    double resolution_x; // dots per inch; 0 when the file gives none
    double resolution_y;
    uint32_t palette[256]; // 0xAARRGGBB, for indexed8
    int32_t palette_count;
    const uint8_t *profile; // the embedded ICC profile (TIFF, HEIF, WebP), null when none
    int32_t profile_size;
    const codec_metadata *metadata; // null when the frame has no metadata reader
};

// Delivery choices.
constexpr uint32_t codec_deliver_rgb = 1; // R, G, B rows where the codec can deliver either

// Opens the file's first frame.  True on failure with a reason (a static text) in *why.
bool open_codec_decoder(const char16_t *path, uint32_t flags, codec_decoder **decoder, const char16_t **why);
void close_codec_decoder(codec_decoder *decoder);
const codec_frame_info *get_codec_frame_info(const codec_decoder *decoder);

// Rows arrive top to bottom: row_target gives where file row y goes (at least
// get_codec_row_bytes bytes), row_done is told once it is there.
struct codec_row_sink
{
    void *context;
    uint8_t *(*row_target)(void *context, int32_t y);
    void (*row_done)(void *context, int32_t y);
};
// True on failure (the rows delivered so far stay where they went).
bool read_codec_rows(codec_decoder *decoder, const codec_row_sink *sink, const char16_t **why);
// The reasons a decoder gives for damage it read through, and for data it cannot read.
// One address each, so that a reason can be told by its pointer.
inline constexpr char16_t codec_cut_short_text[] = u"The file is cut short: part of the picture is missing";
inline constexpr char16_t codec_damaged_text[] = u"The image data is damaged: part of the picture may be wrong";
inline constexpr char16_t codec_unreadable_data_text[] = u"The image data is damaged";
// After rows that were read: null, or why some of them are not the file's own picture (a static
// text: its data damaged, or cut short and the rest filled in).
const char16_t *get_codec_damage(const codec_decoder *decoder);
// Up to count bytes of the decoder's file from offset into dest, through the descriptor it
// holds open; the bytes read, fewer only at the end of the file or on a read error.
size_t read_codec_file_bytes(const codec_decoder *decoder, int64_t offset, size_t count, void *dest);

// Encoders.  Rows are given top to bottom; the encoder writes to an open descriptor.
struct jpeg_encode_options
{
    int quality;            // 0..100
    int h_sampling;         // of the luma component: 2 2 1 1 for 4:2:0, 4:2:2, 4:4:4, 4:4:0
    int v_sampling;         // 2 1 1 2
    double resolution;      // dots per inch
    const uint8_t *profile; // written as APP2 segments right after the APP0 segment
    int32_t profile_size;
    // Runs bands first..last of count on worker threads; null encodes the bands in turn.  A
    // picture of more than one band is coded in bands of a fixed height joined by restart
    // markers, so its bytes do not depend on how many threads ran; a non-zero result fails.
    uint8_t (*run_bands)(int32_t count, uint8_t (*band)(int32_t first, int32_t last, void *data), void *data);
};
// format gray8 or bgr24.  row_source gives file row y and may be called from several threads
// at once.
bool encode_jpeg(int fd, int32_t width, int32_t height, codec_format format, const jpeg_encode_options *options,
                 const uint8_t *(*row_source)(void *context, int32_t y), void *context, const char16_t **why);

// Bytes of one value of a TIFF field type (BYTE 1 .. DOUBLE 8, IFD 4); 0 for an unknown type.
int get_tiff_type_size(uint32_t type);

struct tiff_encode_options
{
    int compression; // TIFF compression code: 1 none, 5 LZW, 8 Deflate
    double resolution;
    const uint8_t *profile; // tag 34675
    int32_t profile_size;
};
// format black_white, gray8, gray16, bgr24 or bgr48 (16-bit samples in host order); the file
// holds R, G, B.
bool encode_tiff(int fd, int32_t width, int32_t height, codec_format format, const tiff_encode_options *options,
                 const uint8_t *(*row_source)(void *context, int32_t y), void *context, const char16_t **why);
// Appends a reduced-resolution image (a thumbnail: gray8 or bgr24 rows from the top, stored
// uncompressed) as the second directory of the TIFF file open for reading and writing at fd.
// A file that has a second directory already is left as it is; one whose first directory is
// not whole is refused.
bool append_tiff_reduced_image(int fd, int32_t width, int32_t height, codec_format format,
                               const uint8_t *(*row_source)(void *context, int32_t y), void *context,
                               const char16_t **why);
