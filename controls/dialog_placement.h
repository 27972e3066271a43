// Placing the program's dialogs: centred on the frame, stretchable sideways only, and moved to
// the rectangle the system suggests when the DPI changes; and the creation the tool and shell
// windows share.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/win/win_dialog.h"
#include "platform/win/win_types.h"

struct ui_font;

// The class of a tool or shell window: gray unless told otherwise, with a pointer's worth of
// window bytes for its state.
struct frame_popup_class
{
    const char16_t *name;
    WNDPROC proc;
    UINT style = 0;
    int extra_bytes = sizeof(void *);
    bool gray = true;
};

// Where and how the window starts: its top-left corner at the frame's centre moved by dx, dy
// (the window sizes and places itself once built).
struct frame_popup_start
{
    const char16_t *title;
    DWORD style;
    DWORD ex_style = 0;
    int dx = 0;
    int dy = 0;
    int width = 100;
    int height = 100;
};

// Registers the class (a second registration fails harmlessly), creates the window owned by the
// frame and adds it to the popup windows. Null when the window could not be created.
HWND create_frame_popup(const frame_popup_class &window_class, const frame_popup_start &start);

// Centres the window on the frame (on the screen before the frame exists), shifted by dx, dy.
void center_window_on_frame_offset(HWND window, int dx, int dy);
void center_window_on_frame(HWND window);
// WM_GETMINMAXINFO of a dialog that stretches sideways only: never narrower than first built,
// and always as tall.
void keep_first_height(LPARAM minmax_info, SIZE first_size);
// WM_SIZE of such a dialog: the fields span the client width less a margin on each side.
void stretch_fields(HWND dialog, std::initializer_list<int> ids, int client_width, int margin);
// WM_DPICHANGED: moves the window to the suggested rectangle, and sizes it too when asked.
void move_to_suggested_rect(HWND window, LPARAM suggested, bool resize);
// WM_DPICHANGED of a window built from its interface font: moves and sizes it to the suggested
// rectangle, drops its controls, makes the font for the new DPI, builds the controls again and
// repaints it.
void rebuild_for_dpi(HWND window, LPARAM suggested, ui_font *font, const std::function<void()> &drop_controls,
                     const std::function<void()> &build_controls);
// The gray face of the program's dialogs: WM_PAINT fills the client area, edit fields are light
// gray, labels, check boxes and buttons gray, their text black.  True when the message was one
// of these; *result is what the dialog procedure returns.
bool gray_dialog_message(HWND dialog, UINT message, WPARAM wparam, INT_PTR *result);
// The same for the controls only, for a dialog that paints itself.
bool gray_dialog_colors(UINT message, WPARAM wparam, INT_PTR *result);
// Destroys the controls a dialog made and its font, before it builds them again at a new DPI
// or when it closes.
void drop_dialog_controls(std::vector<HWND> *controls, ui_font *font);

// A control of a dialog built in code, in the dialog's font, noted for drop_dialog_controls.
HWND add_code_dialog_control(HWND dialog, std::vector<HWND> *controls, const ui_font *font, const char16_t *cls,
                             const char16_t *text, DWORD style, int id, int x, int y, int w, int h);
// OK (the default button) and Cancel side by side at the top left of such a dialog.
void add_ok_cancel_buttons(HWND dialog, std::vector<HWND> *controls, const ui_font *font);
// A dialog built in code on a template that holds only its caption, run modally over the frame
// with the popup windows disabled; the controls and font it built go when it ends.
INT_PTR run_code_dialog(const dialog_template &tmpl, DLGPROC proc, LPARAM param, std::vector<HWND> *controls,
                        ui_font *font);
// WM_DPICHANGED of such a dialog: moved to the suggested place, its controls built again.
void rebuild_code_dialog(HWND dialog, LPARAM suggested, std::vector<HWND> *controls, ui_font *font,
                         const std::function<void()> &build_controls);
