// Device contexts on the 32-bit BGRA surfaces of top-level windows.  Every window paints into
// its top-level window's surface, clipped to itself (and to the update region inside
// BeginPaint).  This part holds the device contexts, brushes and FillRect; the rest of the
// drawing calls build on the same records.
#pragma once

#include <cstddef>

#include "platform/win/win_window.h"

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

#define CLR_INVALID 0xFFFFFFFFu

struct PAINTSTRUCT
{
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// Painting.  BeginPaint validates the window, sends WM_ERASEBKGND when an erase is pending and
// hands out a device context clipped to the update region.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT *paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *paint);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HWND WindowFromDC(HDC hdc);

// Brushes and objects.
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);

// Fills a rectangle (logical client coordinates of the DC) within the DC's clip.  A brush of
// COLOR_x + 1 stands for the system colour x.
int FillRect(HDC hdc, const RECT *rect, HBRUSH brush);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);

// ---------------------------------------------------------------------------------------------
// Pens, raster operations and shapes

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5
#define PS_INSIDEFRAME 6

#define R2_BLACK 1
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_COPYPEN 13
#define R2_WHITE 16

#define ALTERNATE 1
#define WINDING 2

HPEN CreatePen(int style, int width, COLORREF color);
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
COLORREF SetDCPenColor(HDC hdc, COLORREF color);

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_FONT 6
#define OBJ_BITMAP 7

// Lines leave out their last point, so a line drawn twice with R2_XORPEN erases itself.
BOOL MoveToEx(HDC hdc, int x, int y, POINT *old);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT *points, int count);
// Shapes take the pen for the outline and the brush for the inside; right and bottom are
// exclusive.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT *points, int count);
int FrameRect(HDC hdc, const RECT *rect, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT *rect);

// ---------------------------------------------------------------------------------------------
// Regions and clipping (rectangle regions and unions of them)

#define RGN_ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT *rect);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
BOOL PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, RECT *rect);
// A null region removes the clip.  The region is copied (logical coordinates of the DC).
int SelectClipRgn(HDC hdc, HRGN region);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int GetClipBox(HDC hdc, RECT *rect);

// ---------------------------------------------------------------------------------------------
// Bitmaps and memory device contexts

// A memory DC draws on its selected bitmap; a fresh one holds a 1 x 1 monochrome bitmap.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// Only 1 and 32 bits per pixel; 1-bit rows are word aligned, most significant bit first, and
// a set bit is white.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void *bits);

struct BITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void *bmBits;
};

#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define NOTSRCCOPY 0x00330008u
#define DSTINVERT 0x00550009u
#define PATCOPY 0x00F00021u
#define PATINVERT 0x005A0049u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Between colour and monochrome: a monochrome source paints 0 bits in the destination's text
// colour and 1 bits in its background colour (SetTextColor, SetBkColor: see win_text.h); a
// colour source turns white where it equals its DC's background colour and black elsewhere.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                int src_height, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
int SetStretchBltMode(HDC hdc, int mode);

// ---------------------------------------------------------------------------------------------
// Device-independent bitmaps.  These layouts reach files and the clipboard.

#define BI_RGB 0u
#define BI_RLE8 1u
#define BI_RLE4 2u
#define BI_BITFIELDS 3u

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#define CBM_INIT 4

#define LCS_sRGB 0x73524742u
#define LCS_WINDOWS_COLOR_SPACE 0x57696E20u
#define PROFILE_LINKED 0x4C494E4Bu
#define PROFILE_EMBEDDED 0x4D424544u
#define LCS_GM_IMAGES 4

struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: bottom-up rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

typedef LONG FXPT2DOT30;
struct CIEXYZ
{
    FXPT2DOT30 ciexyzX;
    FXPT2DOT30 ciexyzY;
    FXPT2DOT30 ciexyzZ;
};
struct CIEXYZTRIPLE
{
    CIEXYZ ciexyzRed;
    CIEXYZ ciexyzGreen;
    CIEXYZ ciexyzBlue;
};

struct BITMAPV5HEADER
{
    DWORD bV5Size;
    LONG bV5Width;
    LONG bV5Height;
    WORD bV5Planes;
    WORD bV5BitCount;
    DWORD bV5Compression;
    DWORD bV5SizeImage;
    LONG bV5XPelsPerMeter;
    LONG bV5YPelsPerMeter;
    DWORD bV5ClrUsed;
    DWORD bV5ClrImportant;
    DWORD bV5RedMask;
    DWORD bV5GreenMask;
    DWORD bV5BlueMask;
    DWORD bV5AlphaMask;
    DWORD bV5CSType;
    CIEXYZTRIPLE bV5Endpoints;
    DWORD bV5GammaRed;
    DWORD bV5GammaGreen;
    DWORD bV5GammaBlue;
    DWORD bV5Intent;
    DWORD bV5ProfileData; // offset from the start of this header
    DWORD bV5ProfileSize;
    DWORD bV5Reserved;
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER
{
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)

static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is stored in files");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is stored in files");
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14 && offsetof(BITMAPINFOHEADER, biClrImportant) == 36,
              "BITMAPINFOHEADER is stored in files");
static_assert(offsetof(BITMAPINFO, bmiColors) == 40, "colour table follows the header");
static_assert(sizeof(CIEXYZTRIPLE) == 36, "BITMAPV5HEADER end points");
static_assert(sizeof(BITMAPV5HEADER) == 124, "BITMAPV5HEADER is stored in files");
static_assert(offsetof(BITMAPV5HEADER, bV5RedMask) == 40 && offsetof(BITMAPV5HEADER, bV5CSType) == 56 &&
                  offsetof(BITMAPV5HEADER, bV5Endpoints) == 60 && offsetof(BITMAPV5HEADER, bV5GammaRed) == 96 &&
                  offsetof(BITMAPV5HEADER, bV5Intent) == 108 && offsetof(BITMAPV5HEADER, bV5ProfileData) == 112,
              "BITMAPV5HEADER is stored in files");
static_assert(sizeof(BITMAPFILEHEADER) == 14 && offsetof(BITMAPFILEHEADER, bfOffBits) == 10,
              "BITMAPFILEHEADER is stored in files");

// Bytes in one row of a DIB: rows are padded to 4 bytes.
inline size_t dib_row_bytes(LONG width, WORD bit_count)
{
    return (((size_t)(width < 0 ? -(int64_t)width : width) * bit_count + 31) / 32) * 4;
}

// Rows are read bottom-up for a positive biHeight, and then src_y and start_scan count from the
// bottom row; for a top-down DIB (negative biHeight) they count from the top.  1, 4 and 8 bits take the colour table,
// 16 and 32 bits BI_RGB or BI_BITFIELDS, and 24 bits BI_RGB.  Returns the number of lines drawn, 0 on failure.
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int src_x, int src_y, UINT start_scan,
                      UINT lines, const void *bits, const BITMAPINFO *info, UINT usage);
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int src_x, int src_y, int src_width, int src_height,
                  const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *header, DWORD init, const void *bits, const BITMAPINFO *info,
                       UINT usage);
// Reads a bitmap as a bottom-up (or top-down for a negative height) DIB of 1, 24 or 32 bits;
// a 1-bit DIB gets a black and white colour table.  With bits null only the header is filled.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start_scan, UINT lines, void *bits, BITMAPINFO *info, UINT usage);
