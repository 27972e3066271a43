// The desktop's shared services: the clipboard with other programs, files dropped from them,
// and the native file chooser.
#pragma once

#include "platform/backend/file_chooser.h"

// Connects the layer's clipboard to the desktop's and makes every top-level window a drop
// target for files; called once when the desktop backend starts.
void start_desktop_sharing();
void start_desktop_clipboard();
void start_desktop_drops();
// Hands our clipboard contents to a clipboard manager, where one runs, before the program ends.
void store_desktop_clipboard();

// The native file chooser, modal to the request's owner, in our own modal loop.
file_chooser_result run_desktop_file_chooser(file_chooser_dialog *dialog);
