// Writing scripts (one image and what it depends on), workspaces (the whole tree) and
// snippets (selected images of one branch), all in the one line format that the reader takes.
#pragma once

#include <unordered_set>

#include "foundation/paths.h"
#include "foundation/text_file.h"

struct image;

// The frame title without a workspace, "Lumora 8.0.582"; the shell fills it at start-up.
extern char16_t script_program_title[64];

// How File Open command lines are written: 0 as stored, 1 without file names, 2 naming
// copies saved in a folder beside the file.
constexpr int image_mode_as_stored = 0;
constexpr int image_mode_without_names = 1;
constexpr int image_mode_with_copies = 2;

struct script_writer
{
    text_lines *lines;
    int image_mode;
    char16_t copy_folder[path_buffer_size];
    std::unordered_set<const image *> written;
};

// One record (nothing for null or the root); true on failure.
bool write_script_image(image *img, script_writer *writer);
// The image's dependencies (inputs, mask sources, parent), then the image, each once.
bool write_script_branch(image *img, script_writer *writer);

// The lines of whole files; true on failure (reported).
bool format_script(image *img, text_lines *lines, const char16_t *path, int image_mode, const char16_t *copy_folder,
                   const char16_t *associated_image, const char16_t *associated_original, int associated_type);
bool format_workspace_script(text_lines *lines, const char16_t *path = u"", int image_mode = 0,
                             const char16_t *copy_folder = u"", const char16_t *associated_image = nullptr,
                             const char16_t *associated_original = nullptr, int associated_type = -1);
bool format_snippet(image *first, text_lines *lines, const char16_t *path);

// "5-March-2024 09:04:00" in local time; dest holds 64 characters.
void format_saved_date(char16_t *dest);

// True when the image's command line is a File Open one; fills the outputs given (0 first):
// from_default, n_files and the number of selected files.
bool read_file_open_args(const image *img, int *from_default, int *n_files, int *selected);
