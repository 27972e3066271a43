// Workspace scripts as the image model and the shell need them: the remembered paths and
// title, choosing and saving a workspace, scripts and snippets.
#pragma once

#include "foundation/paths.h"
#include "image/tree_hooks.h"
#include "scripts/batch/file_list.h"
#include "scripts/script_writer.h"

struct image;

extern char16_t script_pathname[path_buffer_size];
extern char16_t original_script_pathname[path_buffer_size];

// current_workspace_path and the frame title ("%s  --  %s" with the file name).
void set_workspace_title(const char16_t *path);
// last_workspace_path follows an explicitly chosen path, never Previous.workspace.
void remember_workspace_script(const char16_t *path);
// 0 Recover Workspace dialog, 3 Open dialog, other Save dialog.
workspace_choice choose_workspace_script(int action);
// 1 Open dialog, 0 Save dialog; true when a path was chosen (in current_snippet_path).
bool choose_snippet_file(int action);

// All true on failure.  A null path asks for one.  The file is written whole beside its
// target and renamed over it, so a failed write leaves the earlier file readable.
bool save_script(image *img, const char16_t *path, int image_mode, bool add_recent, const char16_t *associated_image,
                 const char16_t *associated_original, int associated_type);
bool save_workspace_script(const char16_t *path, int image_mode, bool title, bool add_recent,
                           const char16_t *associated_image, const char16_t *associated_original, int associated_type);
// Mode 0 without title, recent entry or associations (autosave, close all).
bool save_workspace_script(const char16_t *path);
bool save_snippet(image *img);
// Writes "Workspace Scripts/Previous.workspace", keeping the title and remembered path.
void save_previous_workspace();
