// Fonts and text on the device contexts: LOGFONTW resolved through fontconfig and drawn with
// FreeType, greyscale antialiased (or 1-bit for NONANTIALIASED_QUALITY) into the BGRA surfaces.
#pragma once

#include <cstddef>

#include "platform/win/win_types.h"

#define LF_FACESIZE 32

// Reaches files and the clipboard: the exact little-endian layout of 92 bytes.
struct LOGFONTW
{
    LONG lfHeight; // > 0 cell height, < 0 character height, 0 default
    LONG lfWidth;
    LONG lfEscapement; // tenths of a degree, anticlockwise
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);
static_assert(offsetof(LOGFONTW, lfEscapement) == 8);
static_assert(offsetof(LOGFONTW, lfWeight) == 16);
static_assert(offsetof(LOGFONTW, lfItalic) == 20);
static_assert(offsetof(LOGFONTW, lfQuality) == 26);
static_assert(offsetof(LOGFONTW, lfFaceName) == 28);

struct TEXTMETRICW
{
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

// Stock fonts (GetStockObject); DEFAULT_GUI_FONT is in win_gdi.h.
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16

#define TRANSPARENT 1
#define OPAQUE 2

#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_NOCLIP 0x0100
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

typedef int (*FONTENUMPROCW)(const LOGFONTW *logfont, const TEXTMETRICW *metrics, DWORD font_type, LPARAM lparam);

HFONT CreateFontIndirectW(const LOGFONTW *logfont);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD char_set, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCWSTR face_name);
// The LOGFONTW of a font (stock ones included); other objects are left to the drawing layer.
int GetObjectW(HGDIOBJ object, int size, void *buffer);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW *metrics);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE *size);
// The family the selected font resolved to on this system (e.g. "Liberation Sans" for "Arial").
int GetTextFaceW(HDC hdc, int count, LPWSTR name);
// (x, y) is the top left of the text cell; with an escapement the cell turns about it.
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
// Returns the height of the text drawn (0 on failure).
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT *rect, UINT format);

// Scalable families installed, once each, sorted; family restricts to that family.
int EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lparam);

// A face the program names that this system draws with an installed stand-in family ("Arial"
// drawn as "Liberation Sans").
bool is_substituted_face(LPCWSTR face);
// Calls proc, as EnumFontFamiliesW does, for each document face ("Arial", "Times New Roman", ...)
// drawn here with an installed stand-in.
int enum_substituted_faces(FONTENUMPROCW proc, LPARAM lparam);
