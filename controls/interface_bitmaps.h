// The small bitmaps of buttons and arrows, read by name from the "Bitmaps" folder of the
// settings folder, where a user may put art of their own; the program draws its own set for
// every name without a file.
#pragma once

#include "image/pixel_buffer.h"

// Reads "Bitmaps/<name>" of the settings folder and resamples it (bilinear, 100 dpi) into
// destination at width x height.  When no file has exactly that name, a file whose name
// differs only in letter case is taken; when there is none, the program's own drawing of that
// name.  A file that cannot be read is reported ("Error loading bitmap file: %s" with the
// path) and the destination is left as it was.
void load_ui_bitmap(pixel_buffer *destination, const char16_t *name, int width, int height);

// The path of the named bitmap in folder, exact name first, then a name equal but for case.
// True when neither exists (path then holds the exact name).
bool find_ui_bitmap_path(const char16_t *folder, const char16_t *name, char16_t *path);

// Every bitmap name the program uses: index 0 .. count - 1 (null past the end).
int get_interface_bitmap_count();
const char16_t *get_interface_bitmap_name(int index);
// The side of the square in which the generator draws; loading scales to the size in use.
constexpr int interface_bitmap_side = 48;

// Draws the named bitmap into buffer (RGB 8-bit, side x side pixels).  True for an unknown
// name or when memory runs out; under a limit on the address space that leaves too little room
// to draw safely, throws std::bad_alloc.
bool draw_interface_bitmap(const char16_t *name, int side, pixel_buffer *buffer);
// Writes every bitmap that is missing (by either case) into "Bitmaps" of the settings folder,
// creating the folder.  Existing files, the user's own art among them, are kept.  Returns the
// number of files that could not be written.
int write_missing_interface_bitmaps();
