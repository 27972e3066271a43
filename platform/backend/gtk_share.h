// The desktop's shared services: the clipboard with other programs, files dropped from them,
// and the native file chooser and print dialog.
#pragma once

#include "platform/backend/file_chooser.h"
#include "platform/print/print_dialog.h"

typedef struct _GtkWidget GtkWidget;

// Connects the layer's clipboard to the desktop's and makes every top-level window a drop
// target for files; called once when the desktop backend starts.
void start_desktop_sharing();
void start_desktop_clipboard();
void start_desktop_drops();
// Hands our clipboard contents to a clipboard manager, where one runs, before the program ends.
void store_desktop_clipboard();

// Our own modal loop under a native dialog: window procedures, timers and posted messages go on
// until the dialog's response (a GTK response code) is no longer GTK_RESPONSE_NONE. The loop
// waits for a person (person_wait).
void run_desktop_dialog_loop(GtkWidget *dialog, const int *response);
// Whether a native dialog shown by that loop has not been mapped by the screen yet.
bool desktop_dialog_unmapped();
// The owner of a native dialog while it runs: disabled when it was enabled, and where its
// keyboard focus was, since disabling it takes the focus away.
struct desktop_dialog_owner
{
    HWND window = nullptr;
    bool disabled = false;
    HWND focus = nullptr;
};
desktop_dialog_owner disable_desktop_dialog_owner(HWND owner);
// Ends a native dialog: the owner enabled again, the dialog's signals to signal_data
// disconnected, the dialog destroyed, and the owner active with its keyboard focus back.
void close_desktop_dialog(GtkWidget *widget, void *signal_data, const desktop_dialog_owner &owner);

// The native file chooser, modal to the request's owner, in our own modal loop.
file_chooser_result run_desktop_file_chooser(file_chooser_dialog *dialog);

// The native print dialog, modal to the request's owner, in our own modal loop: a file (PDF) or
// a print queue, and the copies.
print_dialog_result run_desktop_print_dialog(print_dialog *dialog);
