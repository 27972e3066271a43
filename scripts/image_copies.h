// Image copies of scripts and workspaces written "with Image Copies": the folder beside the
// file, the copies' names and formats, and the Save Images As dialog that picks the format.
#pragma once

#include <string>

struct image;

// Copy formats: 1 TIFF uncompressed, 2 TIFF LZW, 3 TIFF ZIP, 4..8 JPEG 95, 90, 85, 80, 75.
constexpr int copy_format_count = 8;

// "<folder of path>/<file name without extension>.images", made empty: an existing folder is
// replaced after the user agrees to question (which may hold %s for the folder).  True on
// failure (reported) or when the user declined (silent).
bool make_image_copy_folder(const char16_t *path, const char16_t *question, char16_t *folder);

// The copy's file name in folder: the source file's name with the format's extension, " (1)",
// " (2)"... before it while that name is taken; "untitled <index>" without a source file.
void name_image_copy(const image *img, const char16_t *folder, int format, char16_t *path);

// Saves the image's pixels as a copy in folder (the format from the preference, the choice
// already made for the whole save, or the dialog) and copies its source file's metadata into
// it.  The command naming the copy goes to command.  True on failure (reported).
bool save_image_copy(image *img, const char16_t *folder, std::u16string *command);

// Modal; the image's caption as title.  The format chosen, 1..8; the check box sets
// script_state.same_choice_for_all.
int show_save_images_as_dialog(const char16_t *caption);
