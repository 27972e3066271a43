// Whether a menu command can be used at this moment, for the favorites window and quick pick.
// The popup menus of the menu bar grey their items by rules of their own.
#pragma once

#include "image/image_record.h"

// True when the command cannot be used now: always while a batch runs; otherwise by the
// command's row of the availability table (pixel types accepted, splitter and side branch
// refused, always available, or a test of its own).  A command without a row is available.
bool is_command_disabled(int command_id);
// The test of its own of a command whose row asks for one; true when it fails.
bool is_special_command_disabled(int command_id);

// True when the image's top-level image was saved, that file still exists and the image's source
// file (path and type) is still the one recorded at that save.  False for null.
bool is_current_file_unchanged(image *img);
// The clipboard offers an image (CF_DIB or CF_DIBV5) or a file list.
bool clipboard_has_image_or_files();
// Whether the plug-in editor of a menu command was found at start-up or after the plug-in
// folders were set.
bool is_plugin_editor_found(int command_id);
