// Writing an exported image: the folder, the name, what happens when the file exists, the
// format's options, the writer, the metadata and the companion script.
#pragma once

#include <cstdint>

#include "foundation/paths.h"
#include "foundation/save_options.h"

struct image;
struct pixel_buffer;

// Files exported in the current batch run, and the folder "Ask" chose for it.
extern int32_t export_file_counter;
extern char16_t batch_export_folder[path_buffer_size];
void reset_export_counter();

// Where and how an export is written; text fields point into the export's settings.
struct export_file_request
{
    image *img;
    int32_t which_folder; // 0 Original, 1 Custom, 2 Original Subfolder, 3 Ask
    const char16_t *folder;
    int32_t file_name; // 0 Original, 1 Ask, 2 Sequence, 3 Template
    const char16_t *first_file_name;
    int32_t if_exists; // 0 Overwrite, 1 Ask, 2 Add Version Number, 3 Skip
    int32_t type;      // 1 TIFF .. 5 GIF
    const tiff_save_options *tiff;
    const jpeg_save_options *jpeg;
    const bmp_save_options *bmp;
    const png_save_options *png;
    const gif_save_options *gif;
};

// The folder an export writes to (path_buffer_size characters): 0, 1 after a reported error, 2 cancelled.
int choose_export_folder(const export_file_request &request, char16_t *folder);
// The file name without extension (path_buffer_size characters) by the name mode; it never leaves the
// folder: separators become '_', and "." or ".." give an empty name.
void make_export_name(const export_file_request &request, char16_t *name);
// The path gets the extension; 0 write to it, 1 do not write, 2 ask for another name.  With
// "Overwrite" (or Yes to "Ask") *replace is set: the old file and its companions go only
// once the new file is complete.
int check_export_target(char16_t *path, const char16_t *extension, int32_t if_exists, bool *replace);
// Writes the prepared buffer by the request: 0 written or skipped, 1 error, 2 cancelled.
int write_export_file(const export_file_request &request, const char16_t *folder, const pixel_buffer *buffer);
// The type code (1..5) of an export of file_type (0 Original) with that default.
int32_t get_export_type_code(image *img, int32_t file_type, int32_t default_file_type);
