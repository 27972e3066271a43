// The Open commands: image files, file lists, and scripts chosen in the Open dialog.
#pragma once

#include <cstddef>

#include "foundation/outcome.h"

// Characters of the buffer the open dialogs fill with a list of chosen files.
constexpr size_t file_chooser_size = 260000;

struct image;

// Opens one image file as a new File Open image.  The file road by default; tests put their
// own in.
typedef outcome (*image_file_opener)(const char16_t *path);
extern image_file_opener open_image_file_hook;
// Opens a list of paths (each ended by a NUL, the list by an empty one) as one File Open
// image with the prompt as its dialogs' title.
typedef outcome (*file_list_opener)(const char16_t *paths, const char16_t *prompt);
extern file_list_opener open_file_list_hook;

// 0 success or nothing to do, 1 cancelled or refused.
int open_image_files(image *img, int argc, char16_t **argv, bool from_default, bool as_list);
// Opens what the dialog gave (paths each ended by a NUL, the list by an empty one); cancelled
// also when refused, failed when the dialog is to be shown again.
outcome open_chosen_files(const char16_t *chosen, bool as_list, const char16_t *prompt = u"Open Image Files");
int open_file_open(image *img, int argc, char16_t **argv);
int open_file_open_from_default(image *img, int argc, char16_t **argv);
int open_file_open_list(image *img, int argc, char16_t **argv);
