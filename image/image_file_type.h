// The type code of image files, shared by the file subsystem's readers, writers and dialogs and
// by the colour checks that treat camera raw files apart.
#pragma once

#include <cstdint>

// The type code shared by every reader, writer and dialog of the file subsystem.
using image_file_type = int32_t;
constexpr image_file_type image_file_type_unknown = -1;
constexpr image_file_type image_file_type_tiff = 0;
constexpr image_file_type image_file_type_jpeg = 1;
constexpr image_file_type image_file_type_bmp = 2;
constexpr image_file_type image_file_type_png = 3;
constexpr image_file_type image_file_type_gif = 4;
constexpr image_file_type image_file_type_heif = 5; // HEIF, HEIC and AVIF
constexpr image_file_type image_file_type_raw = 6;  // camera raw
constexpr image_file_type image_file_type_webp = 7;
