// The Recover Workspace dialog: the last session, the workspace last loaded or saved, and the
// autosaves, each offered only while its file exists.
#pragma once

#include "image/tree_hooks.h"

// Modal.  Choosing an entry remembers it in workspace_to_recover (Ctrl+W loads it again); OK
// puts its file in current_workspace_path.
workspace_choice show_recover_workspace_dialog();
