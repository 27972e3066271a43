// Saving images: the File menu's save commands, the clash with an open or an existing file, the
// extension that must match the type, and the write road.  The pixels go to a temporary file
// with a unique name beside the target, ExifTool copies the source file's metadata into it (or
// adds a thumbnail), one rename replaces the target, and a companion script or workspace is
// written beside it when the save options ask for one.
#pragma once

#include "foundation/outcome.h"
#include "image/pixel_buffer.h"

struct image;

enum save_mode
{
    save_mode_back = 0,          // "Save Back...": starts in the source file's folder
    save_mode_as = 1,            // "Save As...": starts in the last save folder
    save_mode_to_default = 2,    // "Save to Default...": starts in the default folder
    save_mode_re_save = 3,       // "Re-Save...": the file of the last script save, no dialog
    save_mode_copy_metadata = 4, // "Save - Copy Metadata...": the user picks the metadata source
};

// ok when saved; cancelled when the user stopped it (nothing said); failed after one message
// with the reason.
outcome save_image_file(image *img, int mode);
// Writes the image to path as the save type (0 TIFF .. 4 GIF).  False when everything was done;
// true when nothing or not all was (the messages are shown here).
bool write_image_file(const char16_t *path, image *img, int type, bool no_script, bool choose_metadata_source);
// A buffer in the format of the type with the working save options (the stored ones first
// copied over them; the format's dialog shown when they ask).
outcome write_image_by_type(const char16_t *path, const pixel_buffer *buffer, int type);
// The same with the working record of the type as it stands (no dialog).
outcome write_image_by_working_options(const char16_t *path, const pixel_buffer *buffer, int type);
// The companion script or workspace of the option (0 none .. 4) beside path; an old one goes
// first.  True when it could not be written.
bool write_companion(image *img, const char16_t *path, int option);
// False when path (path_buffer_size characters) now carries an extension of the type, after a warning
// when one had to be put on; true on an error (reported).
bool check_save_extension(char16_t *path, int type);
// The Transparent PNG transformation's file: no metadata, no companion.  False when written.
bool save_transparent_png(image *img, const pixel_buffer *buffer, const pixel_buffer *alpha_buffer);
// True when the image or an image below it carries dependency mark 2.
bool has_marked_dependent(const image *img);

// A new empty file beside path with a unique name ending in path's extension, into temporary
// (path_buffer_size characters), after the temporaries that gone writers left in that folder are removed.
// True when none could be made.  Through a link, the file beside the link's destination.
bool make_temporary_beside(const char16_t *path, char16_t *temporary, bool through_link = true);
// Renames temporary over path in one step; the old file stays when that fails.  Through a
// link, over the link's destination, else over the link itself.
bool replace_with_temporary(const char16_t *temporary, const char16_t *path, bool through_link = true);
