// Workspace autosave: five rotating generations in "Workspace Scripts" and a crash-recovery
// copy whose presence at the next start means the session ended abnormally.
#pragma once

// Rotates "Autosave.workspace" .. "Autosave4.workspace", saves the open images as
// "Autosave.workspace" and copies it to "Crash Recovery.workspace" in the data folder.  True
// when nothing is open (nothing done) or the copy failed.
bool autosave_workspace();
