// A printer device context whose pages become the pages of a PDF file: the program's printing
// reaches paper through the PDF that the user prints or keeps.
#pragma once

#include "platform/win/win_types.h"

// A Letter-sized page (8.5 x 11 in, quarter-inch margins) at the resolution; the file is
// written by EndDoc.  Null when the path cannot be used.  Free it with DeleteDC.
HDC create_pdf_printer_dc(const char16_t *path, int dpi);
