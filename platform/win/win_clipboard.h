// Memory blocks handed between the program and the clipboard, and the clipboard itself.
// The clipboard lives in the process; a desktop backend may connect it to the desktop's
// clipboard through the hooks at the end.
#pragma once

#include <vector>

#include "platform/win/win_window.h"

typedef HANDLE HGLOBAL;

// GlobalAlloc flags.  Every block is movable here: GlobalLock gives its bytes, the handle
// itself is never a pointer to them.
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// A null handle on failure.  Blocks of 0 bytes are valid; locking them gives null.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's bytes, and one more lock; null for a handle that is no block.
void *GlobalLock(HGLOBAL block);
// One lock less; FALSE once the block is no longer locked.
BOOL GlobalUnlock(HGLOBAL block);
// The size asked for at allocation; 0 for a handle that is no block.
size_t GlobalSize(HGLOBAL block);
// Null on success; the handle itself when it is no block or when the clipboard owns it.
HGLOBAL GlobalFree(HGLOBAL block);

// Standard clipboard formats.
#define CF_TEXT 1u
#define CF_BITMAP 2u
#define CF_DIB 8u
#define CF_UNICODETEXT 13u
#define CF_HDROP 15u
#define CF_DIBV5 17u
// Formats registered by name start here.
#define CF_REGISTERED_FIRST 0xC000u

// The head of a CF_HDROP block: the file list starts pFiles bytes from the start of the
// record; names are NUL-ended, the list ends with a second NUL; UTF-16 when fWide.
struct DROPFILES
{
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    BOOL fWide;
};
static_assert(sizeof(DROPFILES) == 20, "DROPFILES is exchanged with other programs");
static_assert(offsetof(DROPFILES, fWide) == 16, "DROPFILES is exchanged with other programs");

// The clipboard is opened by one thread at a time.  EmptyClipboard makes the opening window
// the owner and frees the old contents.  SetClipboardData takes over the block (the caller
// must not free it) and replaces an earlier block of the same format; a null block is refused.
// GetClipboardData gives a block that stays the clipboard's.  Closing after a change posts
// WM_CLIPBOARDUPDATE to every listener.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The format after the given one (0 starts), in the order they were set; 0 at the end.
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats();
// The same number for the same name (compared without regard to ASCII case); 0 on failure.
UINT RegisterClipboardFormatW(LPCWSTR name);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
BOOL AddClipboardFormatListener(HWND hwnd);
BOOL RemoveClipboardFormatListener(HWND hwnd);
// Counts every change of the contents.
DWORD GetClipboardSequenceNumber();

// Where the clipboard meets the desktop.  A desktop backend fills this table; without one the
// clipboard stays in the process.  The hooks run on the user-interface thread.
struct clipboard_backend
{
    // This process put new contents on the clipboard (formats in the order they were set;
    // count 0 after emptying).  The backend takes the desktop's clipboard and serves requests
    // from other programs with clipboard_copy_own_data.
    void (*contents_changed)(const UINT *formats, int count);
    // While another program owns the desktop's clipboard: the formats it offers (at most max
    // written), and the count.
    int (*external_formats)(UINT *formats, int max);
    // While another program owns the desktop's clipboard: its data of one format as a new
    // block (which the clipboard then owns), or null.
    HGLOBAL (*external_read)(UINT format);
};
void set_clipboard_backend(const clipboard_backend *backend);

// For backends: the bytes of this process's own block of a format; false when there is none
// (or another program owns the clipboard).
bool clipboard_copy_own_data(UINT format, std::vector<uint8_t> *out);
// For backends: another program took the desktop's clipboard.  This process's contents are
// freed, later reads go to external_read, and the listeners get WM_CLIPBOARDUPDATE.
void clipboard_external_change();
// Empties the clipboard, forgets listeners, registered formats and the backend (tests).
void reset_clipboard();
