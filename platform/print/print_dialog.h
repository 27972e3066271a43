// The print dialog: where a document goes and how many copies are made.  The desktop shows its
// native dialog; without a screen a test answers it.  A document goes to a PDF file, or as a
// PDF to a print queue.
#pragma once

#include <string>

#include "platform/win/win_types.h"

struct print_dialog_request
{
    HWND owner = nullptr; // the dialog is modal to it
    const char16_t *title = u"Print";
    const char16_t *document = u"Document"; // the job's name; "<document>.pdf" is the proposed file
    int copies = 1;
};

// A sheet and the part of it a printer reaches, in inches from its top-left corner.
struct print_paper
{
    double width = 8.5;
    double height = 11.0;
    double printable_left = 0.25;
    double printable_top = 0.25;
    double printable_width = 8.0;
    double printable_height = 10.5;
};

// The dialog while it is up, and then what the user chose.
struct print_dialog
{
    const print_dialog_request *request;
    std::u16string queue; // a print queue; empty for a PDF file
    std::u16string path;  // the PDF file
    int copies;
    print_paper paper; // Letter with quarter-inch borders until the user chooses another
};

enum print_dialog_result
{
    print_dialog_accepted = 0,
    print_dialog_cancelled = 1,
    print_dialog_failed = 2,
};

// Shows the dialog modally and waits for the user.  An acceptance without a file or queue, or
// with fewer than one copy, is a cancel.
print_dialog_result run_print_dialog(const print_dialog_request *request, print_dialog *dialog);

// A printer DC for an accepted dialog: pages of the chosen paper and printable area at the
// resolution (GetDeviceCaps reports both), delivered by EndDoc to the chosen file or queue.
// Null when the choice cannot be used (a printable area outside the sheet, say).  Free it with
// DeleteDC.
HDC create_print_dialog_dc(const print_dialog *dialog, int dpi);
