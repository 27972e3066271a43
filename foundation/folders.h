// The program-wide folders, set once at start-up.
#pragma once

#include "foundation/paths.h"

// The folder of the program file.
extern char16_t program_folder[path_buffer_size];
// "Settings" beside the program when that folder exists (portable use), else "Lumora" in the
// user's configuration folder.
extern char16_t settings_folder[path_buffer_size];
// The same path, kept apart for the crash-recovery file and the session state.
extern char16_t data_folder[path_buffer_size];

// Determines the program folder and chooses and creates the settings and data folders.  True
// when no usable folder could be made.
bool init_program_folders();
// Points the settings and data folders at folder (created when missing); used by tests and
// the portable installation.
bool set_settings_folder(const char16_t *folder);

// Settings that earlier versions kept in old_folder move into target: its contents are copied
// beside target's own, moved in, and what target then holds alike removed from the old folder
// (with the folder once empty); what stays there is named on the standard error stream.  A
// target that already holds an entry of old_folder's name, a target inside old_folder or the
// other way round, and an old_folder that is only a link to a folder are left alone, and said
// so.  When the copy fails target is left as it was, the old folder stays, to be moved on a
// later start, and old_in_use is set: the settings are still those of the old folder.  True
// when the copy or the removal failed or something stayed.
bool move_old_settings_folder(const char16_t *old_folder, const char16_t *target, bool *old_in_use = nullptr);
// The same for "Lumora" in the user's Documents folder into the settings folder; when it
// cannot be moved, the settings and data folders become that folder for this session.
// The same for "Lumora" in the user's Documents folder into the settings folder.
bool move_documents_settings();
