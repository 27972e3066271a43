// A printer device context whose pages become the pages of a PDF file: the program's printing
// reaches paper through the PDF that the user prints or keeps, or that goes to a print queue.
#pragma once

#include "platform/print/print_dialog.h"
#include "platform/win/win_types.h"

// A Letter-sized page (8.5 x 11 in, quarter-inch margins) at the resolution; the file is
// written by EndDoc.  Null when the path cannot be used.  Free it with DeleteDC.
HDC create_pdf_printer_dc(const char16_t *path, int dpi);

// The same with each page written copies times in a row; with a queue named, the finished
// file (one copy) goes to that print queue as a job of the copies and is then removed.  EndDoc
// fails when the file cannot be finished or the print system refuses the job.
HDC create_pdf_printer_dc_for(const char16_t *path, int dpi, int copies, const char16_t *queue);

// The same on the paper (null: Letter with quarter-inch borders).
HDC create_pdf_printer_dc_on(const char16_t *path, int dpi, int copies, const char16_t *queue,
                             const print_paper *paper);
