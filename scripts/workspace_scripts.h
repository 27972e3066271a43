// Workspace scripts as the image model needs them: the remembered paths and title, choosing
// and saving a workspace, snippets and File Open command lines.
#pragma once

#include "image/tree_hooks.h"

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
// True when the image's command line is a File Open one; it then writes the same command
// without its file lists into text.
bool format_file_open_without_files(const image *img, char16_t *text);
