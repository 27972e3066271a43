// Printer device contexts and device capabilities.  A printer DC draws each page on a white
// 32-bit surface of the printable area; EndPage hands the finished page to the DC's output
// (the print dialog's code sends it on to a printer or a PDF file).
#pragma once

#include <cstddef>

#include "platform/win/win_gdi.h"

// GetDeviceCaps indexes.
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113

#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2

// Display DCs: HORZRES/VERTRES are the primary monitor's (a memory DC's: its bitmap's),
// LOGPIXELSX/Y the window's DPI, the PHYSICAL* values 0.  Printer DCs: their device's
// figures.  Unknown indexes give 0.
int GetDeviceCaps(HDC hdc, int index);

struct DOCINFOW
{
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
};
static_assert(sizeof(DOCINFOW) == 40, "the program passes a DOCINFOW of 40 bytes");

#define SP_ERROR (-1)

// Return a positive number on success (StartDocW: the job number) and SP_ERROR on failure:
// a DC that is no printer, a document already open (StartDocW), no document (StartPage,
// EndDoc, AbortDoc), no page open (EndPage), or an output that refused.  EndDoc ends an
// open page first; AbortDoc drops it.  DeleteDC of a printer DC aborts an open document.
int StartDocW(HDC hdc, const DOCINFOW *info);
int StartPage(HDC hdc);
int EndPage(HDC hdc);
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);

#define ICM_OFF 1
#define ICM_ON 2
#define ICM_QUERY 3
#define ICM_DONE_OUTSIDEDC 4

// Colour management of DIBs drawn on the DC.  With ICM_DONE_OUTSIDEDC a printer DC turns a
// DIB that embeds an ICC profile (BITMAPV5HEADER, PROFILE_EMBEDDED) into the page's sRGB
// itself, as a printer driver would.  Returns the previous mode (ICM_QUERY: the current one),
// 0 on failure.
int SetICMMode(HDC hdc, int mode);

#define LCS_GM_BUSINESS 1
#define LCS_GM_GRAPHICS 2
#define LCS_GM_ABS_COLORIMETRIC 8

// ---------------------------------------------------------------------------------------------
// Making printer DCs

// A printer's geometry in device pixels: the whole sheet, where its printable area starts
// and how large that is.
struct printer_device
{
    int dpi_x;
    int dpi_y;
    int paper_width;
    int paper_height;
    int offset_x;
    int offset_y;
    int printable_width;
    int printable_height;
};

// Where a printer DC's document goes; each entry may be null.
struct printer_output
{
    void *context;
    // StartDocW; nonzero refuses the document.
    int (*start_document)(void *context, const char16_t *name);
    // EndPage: the finished page, printable area only, BGRA rows from the top with a stride of
    // width pixels.  Nonzero fails EndPage (the document stays open for AbortDoc).
    int (*take_page)(void *context, const uint32_t *pixels, int width, int height);
    // EndDoc (finished true), or AbortDoc and deletion with the document open (false).  Nonzero:
    // the finished document could not be delivered, and EndDoc fails.
    int (*end_document)(void *context, bool finished);
};

// A printer DC for the device (copied) and output (copied; its context must live as long as
// the DC); null when the geometry makes no sense.  Free it with DeleteDC.
HDC create_printer_dc(const printer_device *device, const printer_output *output);
