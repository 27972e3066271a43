// Message boxes and dialogs.
#pragma once

#include <string>

#include "platform/win/win_input.h"

// Buttons and answers; the same words the program's message-box wrapper declares.
#define MB_OK 0x0000u
#define MB_OKCANCEL 0x0001u
#define MB_ABORTRETRYIGNORE 0x0002u
#define MB_YESNOCANCEL 0x0003u
#define MB_YESNO 0x0004u
#define MB_RETRYCANCEL 0x0005u
#define MB_TYPEMASK 0x000Fu
#define MB_DEFBUTTON2 0x0100u
#define MB_DEFBUTTON3 0x0200u
#define MB_APPLMODAL 0x0000u
#define MB_SYSTEMMODAL 0x1000u
#define MB_TASKMODAL 0x2000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Shows a modal message box owned by owner (disabled while the box is up) and returns the
// button chosen.  The backend answers first (the headless one through a hook set by a test,
// else with the box's default button); where it does not, the layer shows its own box.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Runs with nobody to answer (no desktop, a run told to end when done): every message box
// takes its safe answer at once and every modal dialog is cancelled before it shows, their
// text going to the standard error stream instead.  Nested settings stack: set_unattended
// returns the earlier state for the caller to put back.
bool set_unattended(bool on);
bool is_unattended();
// The box's safe answer, with its text on the standard error stream: OK for a lone OK, else
// Cancel where there is one, No for Yes/No, Abort for Abort/Retry/Ignore.  An error box or a
// question so answered counts as a failure of the run.
int answer_unattended_box(const char16_t *text, const char16_t *caption, UINT type);
// Counts a dialog that would wait for an answer as a failure and names it on the standard
// error stream; the caller then acts as if it was cancelled.
void refuse_unattended_dialog(const char16_t *caption);
// A failure that no box told (a step of the run that failed): "caption: text" on the standard
// error stream, counted as a failure of the run.
void report_unattended_failure(const char16_t *caption, const char16_t *text);
// How many failures the unattended answers have counted (boxes, refused dialogs and failures
// told).
int get_unattended_failures();
// What the last failure counted said: a box's text, or a failure told with its caption.
std::u16string get_last_unattended_failure();
// While kept, the lines written for a run with nobody to answer are also gathered (UTF-8, one
// line each), for a run that reports to another process; switching either way empties it.
void keep_unattended_transcript(bool on);
std::string take_unattended_transcript();

// Dialogs.  A dialog is a top-level window of the layer's dialog class, made from a template
// that the program names by number (MAKEINTRESOURCEW(id)): caption, style and size come from
// the table of templates; controls are made by the dialog procedure at WM_INITDIALOG (or
// listed with the template).  The dialog procedure returns TRUE for a message it handled (its
// result then comes from DWLP_MSGRESULT, except for WM_INITDIALOG and the WM_CTLCOLOR*
// messages, whose return value is the result itself) and FALSE to leave it to the default.
typedef intptr_t INT_PTR;
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Extra window bytes of a dialog: the message result, the procedure, and a word for the user.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 24

// Dialog styles.
#define DS_3DLOOK 0x0004u
#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_SETFOREGROUND 0x0200u
#define DS_CENTER 0x0800u

// Default push button and focus moves.
#define WM_NEXTDLGCTL 0x0028
#ifndef DM_GETDEFID
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#endif
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE answers.
#ifndef DLGC_WANTARROWS
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#endif

// Check states for CheckDlgButton and IsDlgButtonChecked.
#ifndef BST_UNCHECKED
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#endif

// A control listed with a template: made before WM_INITDIALOG.  x, y, cx, cy in dialog units.
struct dialog_control_template
{
    LPCWSTR class_name;
    LPCWSTR text;
    int id;
    DWORD style; // WS_CHILD | WS_VISIBLE are added
    short x, y, cx, cy;
};

// A dialog template of the program: caption, styles, client size in dialog units, controls.
struct dialog_template
{
    int id;
    LPCWSTR caption;
    DWORD style;
    DWORD ex_style;
    short cx, cy;
    const dialog_control_template *controls;
    int control_count;
};

// The template with this id (MAKEINTRESOURCEW(id)); null when the program has none.
const dialog_template *find_dialog_template(LPCWSTR name);
const dialog_template *get_dialog_templates(int *count);

// Modal: disables the owner's top-level window, runs its own loop until EndDialog and returns
// EndDialog's value; -1 when the dialog cannot be made (no template, no class) or ends without
// EndDialog (destroyed, or WM_QUIT, which is posted again for the outer loop).
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC proc, LPARAM param);
inline INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC proc)
{
    return DialogBoxParamW(instance, template_name, owner, proc, 0);
}
// Same, with a template made in code.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const dialog_template *tmpl, HWND owner, DLGPROC proc,
                                LPARAM param);
// Modeless: returns the dialog (shown when its style has WS_VISIBLE); the program pumps it
// with IsDialogMessageW and ends it with DestroyWindow.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Takes the dialog keys of a message for dialog (Tab, Shift+Tab, Enter, Esc, arrows among a
// group) and dispatches the rest; false when the message is not for the dialog or its controls.
BOOL IsDialogMessageW(HWND dialog, MSG *msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
BOOL MapDialogRect(HWND dialog, RECT *rect);
LONG GetDialogBaseUnits();

// Controls of a dialog by id.  GetDlgItemInt reads an optional sign and digits after leading
// blanks; *translated is FALSE when that is not all there is or the value does not fit.
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int max_count);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
UINT GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL is_signed);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
