// The installed font families and the font select control: a grey label beside a drop-down
// list of every family.  The list is an item list, "Font:" first, then the scalable families
// once each (letter case ignored), in the order of their names with a..z taken as A..Z.  It is
// built once (build_font_list, or on first use) and shared by every control and by the text
// features that check a stored font name.  A pick in the list sends
// font_select_changed_message (wparam the control id, lparam 0).
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "platform/win/win_text.h"
#include "platform/win/win_types.h"

constexpr int font_select_combo_id = 100;

struct font_select
{
    char16_t label[81];
    int32_t control_id;
    int32_t label_width; // also the x of the drop-down list
    HWND parent;
    HWND combo;
    ui_font font;
};

// The shared list; null until built.
extern char16_t *installed_font_list;

// Enumerates the installed families into a fresh list.
void build_font_list();
// The enumeration callback: adds one family unless it is a raster font or already listed.
// Returns 1 to go on, 0 when the grown list could not be had.
int add_font_family(const LOGFONTW *logfont, const TEXTMETRICW *metrics, DWORD font_type, LPARAM lparam);
void free_font_list();
// The position of the family (0 = the first family) by exact, case-sensitive name; -1 when none.
int find_font_index(const char16_t *name);
bool is_font_installed(const char16_t *name);

HWND create_font_select(int x, int y, HWND parent, const char16_t *label, const char16_t *initial_name, int control_id);
// The selected family, at most n - 1 characters; empty when none is selected.
void get_font_select_name(HWND control, char16_t *buffer, int n);
// Selects the family without notification; one not installed is reported and changes nothing.
void set_font_select_name(HWND control, const char16_t *name);
font_select *get_font_select_state(HWND control);
