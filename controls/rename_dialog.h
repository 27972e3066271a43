// The File Rename dialog of the File Open window: a new name for the file the current
// top-level image was opened from.
#pragma once

struct image;

// The proposed new name (path_buffer_size characters) for the file at path: the next free version name.
void propose_rename_name(const char16_t *path, char16_t *name);
// Moves the image's file to name in its folder; false with the new path in path_out.  A name
// that would leave the folder ('/', ".", ".."), an open or existing target and a failed move
// are reported and refused.
bool rename_image_file(image *img, const char16_t *name, char16_t *path_out);
// False when the file was renamed and path_out (path_buffer_size characters) holds its new path; true
// when refused or cancelled (path_out empty).
bool open_rename_dialog(image *img, int list_entry, char16_t *path_out);
