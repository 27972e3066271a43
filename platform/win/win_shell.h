// Process services: errors, the named mutex, program and known folders, starting programs and
// documents, dropped files, locale texts and dates, memory status, run-time entry points.
#pragma once

#include "platform/win/win_window.h"

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_TIMEOUT 1460u

DWORD GetLastError();
void SetLastError(DWORD error);

// The named mutex: one lock file per name in the user's runtime folder, held with an
// exclusive lock for the life of the handle.  When another handle (in this or another process
// of the user) holds the name, the call still returns a valid handle and GetLastError() is
// ERROR_ALREADY_EXISTS, as the single-instance check expects.
HANDLE CreateMutexW(void *attributes, BOOL initial_owner, LPCWSTR name);
BOOL CloseHandle(HANDLE handle);

// The program file (the executable's own path); a null module means the program.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// Known folders.  LocalAppData is $XDG_CONFIG_HOME (default ~/.config); Documents and
// Pictures are the XDG user folders (default ~/Documents, ~/Pictures).  The path is
// allocated; free it with CoTaskMemFree.
struct KNOWNFOLDERID
{
    int id;
};
extern const KNOWNFOLDERID FOLDERID_LocalAppData;
extern const KNOWNFOLDERID FOLDERID_RoamingAppData;
extern const KNOWNFOLDERID FOLDERID_Documents;
extern const KNOWNFOLDERID FOLDERID_Pictures;
extern const KNOWNFOLDERID FOLDERID_Desktop;
HRESULT SHGetKnownFolderPath(const KNOWNFOLDERID &folder, DWORD flags, HANDLE token, LPWSTR *path);
void CoTaskMemFree(void *block);

// Opens a document, folder or URL with xdg-open, one argument and no shell; a file is never
// run, whatever its mode, and the parameters are not used.  Returns a value above 32 on
// success.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);

// Dropped files (WM_DROPFILES carries the HDROP in wparam).  An HDROP holds a DROPFILES block
// (win_clipboard.h), the same block that CF_HDROP carries on the clipboard.
void DragAcceptFiles(HWND hwnd, BOOL accept);
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
BOOL DragQueryPoint(HDROP drop, POINT *point);
void DragFinish(HDROP drop);

// Locale texts from the C library's locale data (the user's LANG/LC_* settings).
typedef DWORD LCID;
typedef DWORD LCTYPE;
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_SLIST 0x0000000Cu
#define LOCALE_IMEASURE 0x0000000Du
#define LOCALE_SDECIMAL 0x0000000Eu
#define LOCALE_STHOUSAND 0x0000000Fu
#define LOCALE_SSHORTDATE 0x0000001Fu
#define LOCALE_SLONGDATE 0x00000020u
#define LOCALE_SDAYNAME1 0x0000002Au
#define LOCALE_SDAYNAME2 0x0000002Bu
#define LOCALE_SDAYNAME3 0x0000002Cu
#define LOCALE_SDAYNAME4 0x0000002Du
#define LOCALE_SDAYNAME5 0x0000002Eu
#define LOCALE_SDAYNAME6 0x0000002Fu
#define LOCALE_SDAYNAME7 0x00000030u
#define LOCALE_SABBREVDAYNAME1 0x00000031u
#define LOCALE_SABBREVDAYNAME7 0x00000037u
#define LOCALE_SMONTHNAME1 0x00000038u
#define LOCALE_SMONTHNAME12 0x00000043u
#define LOCALE_SABBREVMONTHNAME1 0x00000044u
#define LOCALE_SABBREVMONTHNAME12 0x0000004Fu
#define LOCALE_SISO639LANGNAME 0x00000059u
#define LOCALE_SISO3166CTRYNAME 0x0000005Au
#define LOCALE_SNAME 0x0000005Cu
#define DATE_SHORTDATE 0x00000001u
#define DATE_LONGDATE 0x00000002u

struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Returns the characters written including the NUL, or the size needed when size is 0; 0 on
// failure.  LOCALE_SDAYNAME1 is Monday and LOCALE_SDAYNAME7 Sunday.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR buffer, int size);
// Formats a date by a picture (d dd ddd dddd M MM MMM MMMM y yy yyyy, 'quoted text') or,
// with a null picture, the locale's short or long date.  Same results as GetLocaleInfoW.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME *date, LPCWSTR format, LPWSTR buffer, int size);
void GetLocalTime(SYSTEMTIME *time);
void GetSystemTime(SYSTEMTIME *time);

struct MEMORYSTATUSEX
{
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX *status);

// Optional entry points looked up by name at run time ("user32" holds the DPI functions).
typedef void (*FARPROC)();
HMODULE LoadLibraryW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, const char *name);
BOOL FreeLibrary(HMODULE module);

// Messages another process may send to this process's windows (MSGFLT_ALLOW adds one,
// MSGFLT_DISALLOW removes it).  Only messages whose parameters are plain numbers belong here:
// a pointer from another process means nothing in this one.  A program message (WM_APP up to
// 0xBFFF) with both parameters 0 is always accepted; everything else is refused.
#define MSGFLT_ALLOW 1
#define MSGFLT_DISALLOW 2
BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, void *reserved);
// A message another process sends that this process answers at once on the thread that
// listens for such calls, whatever its user-interface thread is doing (a long run, a modal
// loop): answer gets the window and the parameters, touches no window but to post to it, and
// its result goes back.  The message must also be allowed above.  Null gives the message back
// to the window's own thread.
typedef LRESULT (*remote_answer)(HWND window, WPARAM wparam, LPARAM lparam);
void answer_remote_message_at_once(UINT message, remote_answer answer);
// How long a call on another process's window waits for its answer (30 s by default).
void set_remote_call_timeout(DWORD ms);
// The folder, private to the user, where copies of the program find each other's windows;
// false when there is none (or it does not fit in size characters with its end).
bool get_instance_folder(char16_t *path, int size);
