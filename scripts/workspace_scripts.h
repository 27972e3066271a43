// Workspace scripts as the image model needs them: the remembered paths and title, choosing
// and saving a workspace, snippets and File Open command lines.
#pragma once

#include "image/tree_hooks.h"
#include "scripts/batch/file_list.h"

struct image;
struct text_lines;

extern char16_t script_pathname[261];
extern char16_t original_script_pathname[261];

void set_workspace_title(const char16_t *path);
workspace_choice choose_workspace_script(int action);
bool save_workspace_script(const char16_t *path);
// The lines of the workspace as save_workspace_script writes them.
void format_workspace_script(text_lines *writer);
bool save_snippet(image *img);
