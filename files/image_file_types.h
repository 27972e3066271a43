// Image file types, the path list of a multi-select Open dialog, script and workspace paths,
// and the file an image ultimately comes from.
#pragma once

#include <cstdint>

#include "image/image_file_type.h"

struct image;

// The camera raw extensions (with their dots), compared without regard to case.
constexpr int raw_extension_count = 42;
extern const char16_t *const raw_extension_table[raw_extension_count];

// The first two bytes are read before anything else: a file that cannot be opened or holds
// fewer than two bytes is unknown whatever its name.  Then the extension decides HEIF, WebP
// and camera raw files; the bytes decide the rest.
image_file_type detect_image_file_type(const char16_t *path);
bool is_raw_extension(const char16_t *extension);

// True when the extension is ".script" or ".workspace" (any case).
bool is_script_or_workspace_path(const char16_t *path);

// A path list: paths one after another, each ended by a NUL, the list ended by an empty
// path.  Item n from 0 (an index past the end gives the empty text); a list always counts at
// least one path.
const char16_t *get_path_list_item(const char16_t *list, int n);
int count_path_list(const char16_t *list);

// The file an image comes from: up to its top-level image, its opened file when it has one,
// else through a Copy's selected input or the one image all its inputs share.  False with the
// path (path_out holds path_buffer_size characters) and the file's type; true with an empty path and -1
// when there is none.
bool get_source_file_path(const image *img, char16_t *path_out, image_file_type *type_out);

// The selected input of a Copy image: true with the index when the image's settings line is a
// copy line with a selection key.
bool get_copy_selection(const image *img, int32_t *selection);
