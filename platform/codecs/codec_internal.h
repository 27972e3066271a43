// What the decoders of the codec layer share: the decoder record and its table of entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codecs/image_codec.h"

struct codec_decoder;

// One container's decoder: open fills the frame information, read_rows delivers the rows,
// close frees what open made.  Each returns true on failure with a static reason in *why.
struct codec_entries
{
    bool (*open)(codec_decoder *decoder, const char16_t **why);
    bool (*read_rows)(codec_decoder *decoder, const codec_row_sink *sink, const char16_t **why);
    void (*close)(codec_decoder *decoder);
};

struct codec_decoder
{
    const codec_entries *entries;
    codec_frame_info info;
    uint32_t flags;
    int fd; // the open file, or -1
    int64_t file_size;
    std::string path; // UTF-8
    codec_metadata metadata;
    std::vector<uint8_t> profile;
    void *state; // the container's own record
    // Why rows were delivered that are not the file's own; null while they all are.
    const char16_t *damage;
};

extern const codec_entries jpeg_codec_entries;
extern const codec_entries tiff_codec_entries;
extern const codec_entries heif_codec_entries;
extern const codec_entries webp_codec_entries;

// Checks the size before anything is allocated for it; true (with the reason) when refused.
bool check_codec_size(int64_t width, int64_t height, const char16_t **why);
// Fills the decoder's metadata from an EXIF payload (a TIFF header onwards); an empty reader
// when there is none or it cannot be read.
void set_codec_metadata(codec_decoder *decoder, const uint8_t *data, size_t size);
// Reads exactly count bytes at the offset; true on failure.
bool read_codec_file(int fd, int64_t offset, size_t count, void *dest);
