// The frame's "Geotag Folder..." command.
#pragma once

// Runs the modal dialog from the default settings; false.
bool open_geotag_dialog();
