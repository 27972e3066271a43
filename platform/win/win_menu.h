// Popup menus drawn by the layer: building them, and tracking one in its own modal loop.
#pragma once

#include "platform/win/win_window.h"

// Item flags.  MF_BYCOMMAND / MF_BYPOSITION say how an item is found.
#define MF_STRING 0x0000u
#define MF_ENABLED 0x0000u
#define MF_UNCHECKED 0x0000u
#define MF_BYCOMMAND 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_CHECKED 0x0008u
#define MF_POPUP 0x0010u
#define MF_MENUBARBREAK 0x0020u
#define MF_MENUBREAK 0x0040u
#define MF_HILITE 0x0080u
#define MF_OWNERDRAW 0x0100u
#define MF_BYPOSITION 0x0400u
#define MF_SEPARATOR 0x0800u
#define MF_DEFAULT 0x1000u

// TrackPopupMenu flags.
#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_CENTERALIGN 0x0004u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_TOPALIGN 0x0000u
#define TPM_VCENTERALIGN 0x0010u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_HORIZONTAL 0x0000u
#define TPM_VERTICAL 0x0040u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u
#define TPM_NOANIMATION 0x4000u

struct TPMPARAMS
{
    UINT cbSize;
    RECT rcExclude; // screen rectangle the menu keeps clear of
};

// Building.  Ids are 16-bit command numbers; an MF_POPUP item takes the submenu's handle in
// place of the id.  A submenu belongs to the menu it is in: DestroyMenu and DeleteMenu free it
// too, RemoveMenu gives it back to the caller.
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id_or_submenu, LPCWSTR text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_submenu, LPCWSTR text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_submenu, LPCWSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// Both return the item's previous MF_CHECKED / MF_GRAYED|MF_DISABLED bits, or (DWORD)-1 when
// there is no such item.  By command they search the submenus as well.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position); // (UINT)-1 for a submenu or no item
HMENU GetSubMenu(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int max_count, UINT flags);

// Tracking.  Shows the menu at the screen point (kept inside the work area of its monitor),
// takes the mouse and keys until an item is chosen or the menu is dismissed (Esc, a click
// outside, EndMenu, lost capture).  A chosen item is posted to the owner as WM_COMMAND (low
// word the id, high word 0, lparam 0) and the call returns nonzero; with TPM_RETURNCMD nothing
// is posted and the id is returned; with TPM_NONOTIFY alone nothing is posted or sent to the
// owner (no WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_EXITMENULOOP either).  Dismissed: 0.  The
// rectangle argument is ignored.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT *rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS *params);
BOOL EndMenu();
// The screen rectangle of an item of a menu that is showing.
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, RECT *rect);
