// Workspace autosave.
#pragma once

// Saves the workspace into the autosave rotation; nothing while no workspace writer exists.
void autosave_workspace();
