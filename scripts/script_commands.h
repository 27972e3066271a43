// Loading scripts, workspaces and snippets: the commands of the Script menu and the files of
// those kinds that are opened, dropped or named on the command line.
#pragma once

constexpr int recover_entry_count = 8;

// All true on failure or cancel.  A null path asks for one.
bool load_script(const char16_t *path, bool add_recent);
bool load_workspace_script(const char16_t *path, bool add_recent);
bool recover_workspace();
// Loads the file of the last Recover Workspace choice, the autosave by default (Ctrl+W).
bool restore_workspace();
bool insert_snippet();

// The file of a Recover Workspace entry (0 Last Session, 1 Last Loaded or Saved, 2.. the
// autosaves); true when the entry names none.
bool get_recover_workspace_path(int entry, char16_t *path);
// An entry can be chosen only when its file exists.
bool is_recover_entry_available(int entry);

bool is_script_file(const char16_t *path);
bool is_workspace_file(const char16_t *path);
