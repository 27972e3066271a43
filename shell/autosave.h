// Workspace autosave: five rotating generations in "Workspace Scripts" and a crash-recovery
// copy whose presence at the next start means the session ended abnormally.
#pragma once

// Writes the open images as "Crash Recovery.workspace" in the data folder, then the same bytes
// as a new "Autosave.workspace", rotating the older generations up to "Autosave4.workspace" only
// once the new one is complete.  Every file is replaced in one step, so whenever the program
// dies each file present is whole and the recovery file is the newest.  True when nothing is
// open (nothing done) or a write failed; a failed write loses no earlier file.  A recovery file
// kept for a person (recovery_file_kept) is left as it is.
bool autosave_workspace();
