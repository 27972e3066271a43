// Conversions between the clipboard's blocks and what other programs exchange: DIBs (with or
// without a version 5 header) to PNG and BMP files and back, and file lists to URI lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A DIB block (header, colour table or masks, rows, and for a version 5 header with an
// embedded profile the profile) as a PNG file; the profile goes into an iCCP chunk.  True
// when the DIB is malformed or of a kind that is not read (1-, 4- and 16-bit rows, compression).
bool dib_to_png(const uint8_t *dib, size_t size, std::vector<uint8_t> *png);
// The DIB block behind a BMP file header.
bool dib_to_bmp_file(const uint8_t *dib, size_t size, std::vector<uint8_t> *bmp);
// A PNG file as a 32-bit bottom-up DIB; with version5 a BITMAPV5HEADER that carries the
// file's ICC profile (when it has one) after the rows.
bool png_to_dib(const uint8_t *png, size_t size, bool version5, std::vector<uint8_t> *dib);
// The same decoded straight into the block that allocate(size, context) gives (null when it
// cannot): one block, no copy.  After a failure the caller frees what allocate gave.
typedef void *(*dib_allocator)(size_t size, void *context);
bool png_to_dib_block(const uint8_t *png, size_t size, bool version5, dib_allocator allocate, void *context);
// The DIB inside a BMP file.
bool bmp_file_to_dib(const uint8_t *bmp, size_t size, std::vector<uint8_t> *dib);

// "file://" URIs, one a line ended by CR LF, with bytes outside the unreserved set
// percent-encoded; and back (lines that are no local file URI are skipped).
std::string paths_to_uri_list(const std::vector<std::u16string> &paths);
std::vector<std::u16string> uri_list_to_paths(const std::string &list);
