// The common file dialogs: Open (one file or several), Save, Save Image with its proposed
// names, the default save path, profiles and folders; and the version-numbered names
// ("photo v2.jpg" after "photo v1.jpg") that save, export and rename propose.
//
// Every dialog is modal to the frame, disables the popup windows while it is up, and returns
// true when the user cancelled (or the dialog could not be shown); false with the result in
// the buffer.  Paths are at most max_path_length characters.
#pragma once

#include <cstddef>

constexpr int max_dialog_file_types = 100;

// The Open dialog for image files ("All", "TIFF", ... "WEBP", and with with_scripts "Scripts"
// and "Workspace Scripts").  The buffer is cleared first.  With several it receives a path
// list (each path ended by a NUL, the list ended by an empty string; a path that does not fit
// is reported as "Too many pathnames" and left out), otherwise one path.  start_folder may be
// null (the last open folder); with start_in_settings it names a subfolder of the settings
// folder.
bool open_image_files_dialog(char16_t *buffer, size_t size, const char16_t *start_folder, const char16_t *title,
                             bool with_scripts, bool several, bool start_in_settings);

// One file of the given types, starting in subfolder of the settings folder (created when
// missing) or, without one, the last open folder.  More than 100 types: "Too many file types".
bool show_open_dialog(char16_t *buffer, size_t size, int count, const char16_t *const *names,
                      const char16_t *const *patterns, const char16_t *subfolder, const char16_t *title);
bool open_file_dialog(char16_t *buffer, size_t size, const char16_t *type_name, const char16_t *pattern,
                      const char16_t *subfolder, const char16_t *title);

// The Save dialog; buffer holds path_buffer_size characters and may carry a proposed name (else the name
// box shows the first type's pattern).  With overwrite_prompt an existing file is confirmed
// in the dialog.
bool show_save_dialog(char16_t *buffer, int count, const char16_t *const *names, const char16_t *const *patterns,
                      const char16_t *subfolder, const char16_t *title, bool overwrite_prompt);
bool save_file_dialog(char16_t *buffer, const char16_t *type_name, const char16_t *pattern, const char16_t *subfolder,
                      const char16_t *title, bool overwrite_prompt);

// Save type codes of the Save Image dialog's rows.
enum save_image_type
{
    save_type_none = -1,
    save_type_tiff = 0,
    save_type_jpeg = 1,
    save_type_bmp = 2,
    save_type_png = 3,
    save_type_gif = 4,
};

// The Save Image dialog.  type is in and out: the save type to preselect (-1 none) and the
// type chosen.  proposed is a path to derive the proposed name from, or a pattern ("*.*",
// "*.png": any text holding '*').  folder may be null (the last save folder).  With
// single_type and a type 0..4 only that type is offered; with single_type and another code
// every proposed name ends in ".tif".  When the user picks another type or folder the name
// box receives the next free version name of the proposed file.
bool save_image_as_dialog(char16_t *buffer, int *type, const char16_t *proposed, const char16_t *folder,
                          const char16_t *title, bool single_type);
// The Save Image dialog without version naming.
bool default_save_path_dialog(char16_t *buffer, int *type, const char16_t *proposed, const char16_t *folder,
                              const char16_t *title);
// One ".icc" file; name may be null ("*.icc").
bool save_profile_dialog(char16_t *buffer, const char16_t *name, const char16_t *folder, const char16_t *title);
// A folder; an empty or null start_folder starts in the default image folder.  The buffer (path_buffer_size
// characters) is emptied first and stays empty on cancel.
bool select_folder_dialog(const char16_t *title, const char16_t *start_folder, char16_t *buffer);

// Version suffix: a name (without extension) ending in ' ' or '_', 'v' and 1 to 3 digits.
// The preference version_separator chooses the form written: 0 " v%d", 1 "_v%d"; both are read.
//
// photo.jpg becomes photo v1.jpg, photo v9.jpg photo v10.jpg (in place; path_buffer_size characters).
void add_version_number(char16_t *path);
// name (path_buffer_size characters) = the base name of path without image extension and version suffix,
// the separator form and one more than the largest version of that base with path's
// extension in path's folder (1 when there is none).  True when the folder could not be
// searched; name then holds the base.
bool make_next_version_name(const char16_t *path, char16_t *name);
// Cuts a version suffix off a name of more than 2 characters.
void strip_version_suffix(char16_t *name);

// Answers every dialog without a screen (scripts and tests that need no more): it gets the
// title and the buffer (holding the proposed path, when there is one) and fills the path,
// returning true to cancel.  When null the platform's chooser is shown.
typedef bool (*file_dialog_answer)(const char16_t *title, char16_t *path, size_t size);
extern file_dialog_answer file_dialog_answer_hook;
