// Basic types of the window layer.  Our own declarations, shaped after the calls the program
// makes: LONG and DWORD are 32-bit, WPARAM/LPARAM/LRESULT are pointer-sized, WCHAR is char16_t.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixes the integer widths, handle types and packing macros that the window layer's calls share.
// Each handle points to a record struct that is only declared here, so callers can pass one on but
// cannot look inside it. Message parameters are pointer-sized, so one can carry either a pointer
// or two 16-bit halves, which the macros below join and split.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int32_t INT;
typedef char16_t WCHAR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint32_t COLORREF;
typedef uint16_t ATOM;
typedef int16_t SHORT;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;
typedef uint64_t DWORDLONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef void *LPVOID;
typedef void *HANDLE;
typedef const char16_t *LPCWSTR;
typedef char16_t *LPWSTR;
typedef int32_t HRESULT;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Handles are opaque pointers to the layer's own records.
struct window_record;
struct dc_record;
struct gdi_object_record;
struct menu_record;
struct cursor_record;
struct monitor_record;
struct instance_record;

typedef window_record *HWND;
typedef dc_record *HDC;
typedef gdi_object_record *HGDIOBJ;
// The GDI handles are one and the same type, so the compiler accepts a pen where a font is
// expected, and overloads cannot tell them apart.
typedef gdi_object_record *HBITMAP;
typedef gdi_object_record *HBRUSH;
typedef gdi_object_record *HPEN;
typedef gdi_object_record *HFONT;
typedef gdi_object_record *HRGN;
typedef menu_record *HMENU;
typedef cursor_record *HCURSOR;
typedef cursor_record *HICON;
typedef monitor_record *HMONITOR;
typedef instance_record *HINSTANCE;
typedef instance_record *HMODULE;
struct accel_table_record;
typedef accel_table_record *HACCEL;
struct drop_record;
typedef drop_record *HDROP;

// Pseudo handles for the system's own cursors and icons (IDC_*, IDI_*): small integers.
#define MAKEINTRESOURCEW(i) ((LPCWSTR)(uintptr_t)(WORD)(i))
// True for any value below 65536, null included, so test for null first where it matters.
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// The cast to a signed 32-bit type makes the value negative, which is what FAILED tests; S_FALSE
// is 1 and so counts as success.
#define E_FAIL ((HRESULT)0x80004005)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

struct POINT
{
    LONG x;
    LONG y;
};

struct SIZE
{
    LONG cx;
    LONG cy;
};

struct RECT
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINTS
{
    SHORT x;
    SHORT y;
};

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Red sits in the low byte: RGB(0x12, 0x34, 0x56) is 0x563412. Each component is cut to 8 bits, so
// 256 becomes 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
#define MAKELONG(a, b)                                                                                                 \
    ((LONG)(((WORD)(((uintptr_t)(a)) & 0xffff)) | ((DWORD)((WORD)(((uintptr_t)(b)) & 0xffff))) << 16))
// Going through DWORD stops the signed result of MAKELONG from filling the upper half of a 64-bit
// parameter: (5, -1) gives 0xFFFF0005.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
// The cast to short restores the sign: a low word of 0xFFFB is -5, where LOWORD alone would give
// 65531.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

#define MAKEWORD(a, b) ((WORD)(((BYTE)(((uintptr_t)(a)) & 0xff)) | ((WORD)((BYTE)(((uintptr_t)(b)) & 0xff))) << 8))
#define LOBYTE(w) ((BYTE)(((uintptr_t)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((uintptr_t)(w)) >> 8) & 0xff))
#define GET_WHEEL_DELTA_WPARAM(wp) ((short)HIWORD(wp))
#define GET_KEYSTATE_WPARAM(wp) (LOWORD(wp))
#define WHEEL_DELTA 120
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
// All bits set, not null, so a plain null check does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// The program's own messages start here.
#define WM_APP 0x8000
