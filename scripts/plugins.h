// Outside editors as plug-ins: an image is saved, handed to an installed editor program, and
// the edited file is opened again as a new image.
#pragma once

#include <cstdint>

struct image;

struct plugin_entry
{
    int32_t id; // the menu command
    const char16_t *subfolder;
    const char16_t *executable;
};

// Sets every installed flag from the three folders of the session state.
void detect_plugins();
// False for any id outside the three tables.
bool is_plugin_installed(int id);
// The editor's program path for a menu id (path_buffer_size characters); true for an unknown id.
bool get_plugin_program_path(int id, char16_t *path);

// Saves the image (Save As), runs the id's editor on the saved file, waits for it and opens the
// file again.  True for an unknown id ("Unrecognized plug-in") or an editor that did not start.
bool run_plugin(image *img, int id);
// Start the row's editor on the file and wait for it: its exit code's low byte, or true
// (after "Error executing command:\n%s") when it did not start.
int run_nik_plugin(const char16_t *path, int row);
int run_topaz_plugin(const char16_t *path, int row);
int run_dxo_plugin(const char16_t *path, int row);

// The modal dialog that sets the three installation folders.
void show_plugin_folders_dialog();

// Control ids of the folders dialog: the folder buttons' bars, their fields ten above.
constexpr int plugin_folder_bar_id = 100;
constexpr int plugin_folder_field_id = 110;
