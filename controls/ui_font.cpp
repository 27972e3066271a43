/*
 * Builds the interface font from the window's DPI and the face and scale held in the session, then
 * derives the control sizes from the height the font really has. The record owns the font handle,
 * so whoever fills one must later pass that handle to delete_gdi_object.
 */
#include "controls/ui_font.h"

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/session.h"
#include "foundation/strings.h"
#include "platform/win/win.h"

// All divisions are whole-number ones. A height of 16 gives button size 24, spacing 6, control
// height 28 and a double row of max(60, 31) = 60.
void set_ui_font_metrics(ui_font *f, int h)
{
    f->text_height = h;
    f->button_size = 3 * h / 2;
    f->line_height = h;
    f->wide_field_width = 12 * f->button_size;
    f->spacing = 3 * h / 8;
    f->control_height = h + 2 * f->spacing;
    f->button_height = f->button_size;
    f->large_button_size = 3 * f->button_size / 2;
    f->tall_button_height = f->button_size + 7;
    const int rows = 2 * (f->spacing + f->button_size);
    f->double_row_height = rows > f->tall_button_height ? rows : f->tall_button_height;
    f->half_button_size = 3 * h / 4;
    f->line_width = 3 * h / 48 < 0 ? 1 : 3 * h / 48 + 1;
    const int small = 2 * f->spacing / 3;
    f->small_spacing = small > 2 ? small : 2;
    f->vertical_scroll_width = h;
    f->horizontal_scroll_height = h;
}

int get_ui_font_height(HWND window)
{
    if (window)
        return GetSystemMetricsForDpi(SM_CYSIZE, GetDpiForWindow(window)) * 7 / 10;
    LOGFONTW system{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof system, &system);
    return system.lfHeight;
}

void create_ui_font(HWND window, ui_font *f)
{
    const int base = get_ui_font_height(window);
    // Before the session is read the scale is still 0: use the plain size.
    const double scale = session.font_scale > 0.0 ? session.font_scale : 1.0;
    LOGFONTW logfont{};
    // A positive lfHeight asks GDI for a cell height, which is the measure tmHeight reports below.
    logfont.lfHeight = (LONG)std::lround(base * scale);
    logfont.lfWeight = FW_NORMAL;
    logfont.lfCharSet = DEFAULT_CHARSET;
    copy_text(session.font_face_name[0] ? session.font_face_name : get_ui_font_face_name(session.font_face_index),
              logfont.lfFaceName, LF_FACESIZE - 1);
    f->font = CreateFontIndirectW(&logfont);

    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, f->font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    // The metrics come from the measured height, because GDI may choose a font that differs from
    // the one requested.
    set_ui_font_metrics(f, metrics.tmHeight);
}

void init_ui_font(HWND window, ui_font *f)
{
    // This overwrites the handle without deleting it, so a font already in the record must be
    // deleted first.
    std::memset(f, 0, sizeof *f);
    create_ui_font(window, f);
}

int get_text_width(const char16_t *text, HWND window, const ui_font *f)
{
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, f->font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, (int)std::char_traits<char16_t>::length(text), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size.cx;
}

void delete_gdi_object(HGDIOBJ *object)
{
    if (*object)
    {
        // Clearing the handle after the delete makes a second call do nothing.
        DeleteObject(*object);
        *object = nullptr;
    }
}
