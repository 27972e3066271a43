// Per-transformation settings files: "Default", "Previous" and files of the user's naming, each
// holding one settings command line, in <settings folder>/<title>/<name><extension>, where the
// extension is a point and the window class name (".gamma adjust").
#pragma once

#include <cstddef>

#include "foundation/args.h"
#include "foundation/outcome.h"
#include "foundation/versioned_file.h"

struct image;

bool has_default_settings_file(const char16_t *title, const char16_t *extension);
bool has_previous_settings_file(const char16_t *title, const char16_t *extension);
void clear_default_settings(const char16_t *title, const char16_t *extension);

// Reads and splits a settings file into args (no name: the Open dialog titled dialog_title);
// args is empty unless the result is ok.  A file whose first token is not command is refused
// with a message.
// The dialog's file type is "%s Settings Files" of type_title, or of the title when it is null.
outcome load_settings_file(arg_list *args, const char16_t *command, const char16_t *name, const char16_t *title,
                           const char16_t *extension, const char16_t *dialog_title,
                           const char16_t *type_title = nullptr);
// Writes text as a settings file: UTF-8 with a byte-order mark, no line end.  No name: the
// Save dialog.  False on success.
bool save_settings_file(const char16_t *text, const char16_t *name, const char16_t *title, const char16_t *extension,
                        const char16_t *dialog_title, const char16_t *type_title = nullptr);
bool save_image_settings_file(const image *img, const char16_t *name, const char16_t *title, const char16_t *extension,
                              const char16_t *dialog_title, const char16_t *type_title = nullptr);

// Settings files that an earlier version kept in the folder earlier_title (null: title's own)
// with earlier_extension (null: extension) move into title's folder with extension, so that
// they are found again; a file whose new name is taken stays where it was, and the earlier
// folder goes once it is empty.  Another folder or extension of today's names is left alone.
void move_earlier_settings_files(const char16_t *title, const char16_t *extension, const char16_t *earlier_title,
                                 const char16_t *earlier_extension);


// The path of a named settings file (the folder is created); true when it is too long.
bool build_settings_path(char16_t *path, const char16_t *title, const char16_t *name, const char16_t *extension);

// The file dialogs of "Load" and "Save As", from the files subsystem above; the shell fills
// the members at start-up.  Both answer true when cancelled; a null member cancels.
struct settings_file_hooks
{
    bool (*open_file_dialog)(char16_t *buffer, size_t size, const char16_t *type_name, const char16_t *pattern,
                             const char16_t *subfolder, const char16_t *title);
    bool (*save_file_dialog)(char16_t *buffer, const char16_t *type_name, const char16_t *pattern,
                             const char16_t *subfolder, const char16_t *title, bool overwrite_prompt);
};

extern settings_file_hooks settings_dialogs;
