// Workspace autosave: five rotating generations in "Workspace Scripts" and a crash-recovery
// copy whose presence at the next start means the session ended abnormally.
#pragma once

// Writes the open images as a new "Autosave.workspace", rotating the older generations up to
// "Autosave4.workspace" only once the new one is complete, then the same bytes as "Crash
// Recovery.workspace" in the data folder.  True when nothing is open (nothing done) or a write
// failed; a failed write leaves every existing file as it was.
bool autosave_workspace();
