// The Insert Symbol dialog: a scrolling grid of 16 characters a row over the whole 16-bit range
// in the chosen font; a click puts the character into the owner's edit box.
#include <algorithm>
#include <string>

#include "controls/text_control.h"
#include "foundation/strings.h"
#include "foundation/window_helpers.h"
#include "platform/win/win.h"

namespace
{

// Rows count in sixteens: row 4080 starts at 4080 * 16 = 65280 (U+FF00), and the 256 cells from
// there run to 65535.
constexpr int last_first_row = 4080; // the last page ends at U+FFFF

// Lives on the stack of open_insert_symbol_chart for the length of the modal call; the window
// holds just a pointer to it. The edit handle and font name are borrowed, while the two fonts are
// released in WM_DESTROY.
struct symbol_dialog
{
    HWND edit;
    const char16_t *font_name;
    int32_t first_row;
    int32_t m_width;
    ui_font font;
    HFONT char_font;
};

// Runs at start and again on a DPI change, so it first releases the fonts of the previous run; the
// zeroed structure makes the first run skip char_font. The window becomes a square of 24 line
// heights, which gives the 17 grid rows about 1.4 lines each.
void make_symbol_fonts(HWND dialog, symbol_dialog *d)
{
    delete_gdi_object(&d->font.font);
    if (d->char_font)
        DeleteObject(d->char_font);
    init_ui_font(dialog, &d->font);
    LOGFONTW lf{};
    lf.lfHeight = d->font.text_height;
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    const std::u16string face(d->font_name ? d->font_name : u"");
    // At most 31 units are copied into the 32-unit face name, and the zeroed structure supplies
    // the terminator.
    face.copy(lf.lfFaceName, std::min<size_t>(face.size(), 31));
    d->char_font = CreateFontIndirectW(&lf);
    // Measured in the interface font, since the row labels use it. Painting and hit testing both
    // derive the label column from this width, so they must keep using the same value.
    d->m_width = get_text_width(u"M", dialog, &d->font);
    const int side = 24 * d->font.line_height;
    size_window_to_client(dialog, side, side);
}

// Callers may pass a row beyond either end: a page up from row 5 asks for -11 and gets 0. The
// clamp also keeps the codes within four hex digits, which the label buffer in paint_symbols
// relies on.
void set_first_row(HWND dialog, symbol_dialog *d, int row)
{
    d->first_row = std::clamp(row, 0, last_first_row);
    SetScrollPos(dialog, SB_VERT, d->first_row, TRUE);
    InvalidateRect(dialog, nullptr, TRUE);
}

// Divides the client area into 17 rows, one of column digits and 16 of characters, to the right of
// a label column five M widths wide. insert_symbol_code_at repeats this geometry, so a change here
// has to be made there too.
void paint_symbols(HWND dialog, symbol_dialog *d)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    RECT client;
    GetClientRect(dialog, &client);
    HBRUSH light = CreateSolidBrush(0xE0E0E0);
    FillRect(dc, &client, light);
    DeleteObject(light);
    const int head = 5 * d->m_width, w = client.right - head, h = client.bottom;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    HGDIOBJ old = SelectObject(dc, d->font.font);
    static const char16_t digits[] = u"0123456789ABCDEF";
    for (int column = 0; column < 16; ++column)
    {
        // Both edges are computed from the full width, so rounding does not add up: with w = 330
        // the first cells are 0 to 20 and 20 to 41, and the last ends at exactly 330.
        RECT cell{head + column * w / 16, 0, head + (column + 1) * w / 16, h / 17};
        DrawTextW(dc, &digits[column], 1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    for (int row = 1; row <= 16; ++row)
    {
        // Row 0 is the heading, hence the - 1: with first_row 4, row 1 starts at code 64 and is
        // labelled 0040.
        const int code = (d->first_row + row - 1) * 16;
        char16_t label[5];
        format_hex4(unsigned(code), label);
        RECT cell{0, row * h / 17, head, (row + 1) * h / 17};
        SelectObject(dc, d->font.font);
        DrawTextW(dc, label, -1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, d->char_font);
        for (int column = 0; column < 16; ++column)
        {
            const char16_t c = (char16_t)(code + column);
            RECT box{head + column * w / 16, row * h / 17, head + (column + 1) * w / 16, (row + 1) * h / 17};
            // Without DT_NOPREFIX the ampersand cell would be taken as a shortcut mark and stay
            // blank.
            DrawTextW(dc, &c, 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    SelectObject(dc, old);
    EndPaint(dialog, &ps);
}

// Messages can arrive before WM_INITDIALOG has stored the state, so the other cases that use it
// test d first.
INT_PTR symbol_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    symbol_dialog *d = (symbol_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message)
    {
    case WM_INITDIALOG:
        d = (symbol_dialog *)lparam;
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)d);
        make_symbol_fonts(dialog, d);
        // The range comes before the first position because SetScrollPos limits the position to
        // the range in force.
        SetScrollRange(dialog, SB_VERT, 0, last_first_row, FALSE);
        set_first_row(dialog, d, 0);
        return TRUE;
    case WM_PAINT:
        if (d)
            paint_symbols(dialog, d);
        return TRUE;
    case WM_LBUTTONDOWN:
        if (d)
        {
            RECT client;
            GetClientRect(dialog, &client);
            const int code = insert_symbol_code_at((int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam), client.right,
                                                   client.bottom, d->first_row, d->m_width);
            // Half a surrogate pair is no character: it would leave broken text behind.
            if (code >= 0 && (code < 0xD800 || code > 0xDFFF))
            {
                // EM_REPLACESEL needs a terminated string; its TRUE makes the insertion undoable.
                // The dialog stays open, so several characters can be put in one after another.
                const char16_t text[2] = {(char16_t)code, 0};
                SendMessageW(d->edit, EM_REPLACESEL, TRUE, (LPARAM)text);
            }
        }
        return TRUE;
    case WM_VSCROLL:
        if (d)
            switch (LOWORD(wparam))
            {
            case SB_LINEUP: set_first_row(dialog, d, d->first_row - 1); break;
            case SB_LINEDOWN: set_first_row(dialog, d, d->first_row + 1); break;
            case SB_PAGEUP: set_first_row(dialog, d, d->first_row - 16); break;
            case SB_PAGEDOWN: set_first_row(dialog, d, d->first_row + 16); break;
            case SB_THUMBTRACK:
            // The message carries the thumb position in 16 bits, which is enough for the largest
            // row, 4080.
            case SB_THUMBPOSITION: set_first_row(dialog, d, (int16_t)HIWORD(wparam)); break;
            case SB_TOP: set_first_row(dialog, d, 0); break;
            case SB_BOTTOM: set_first_row(dialog, d, last_first_row); break;
            default: break;
            }
        return TRUE;
    case WM_MOUSEWHEEL:
        if (d)
            set_first_row(dialog, d, d->first_row - (int16_t)HIWORD(wparam) / 30);
        return TRUE;
    case WM_DPICHANGED:
        if (d)
        {
            make_symbol_fonts(dialog, d);
            InvalidateRect(dialog, nullptr, TRUE);
        }
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    case WM_DESTROY:
        if (d)
        {
            delete_gdi_object(&d->font.font);
            if (d->char_font)
                DeleteObject(d->char_font);
            d->char_font = nullptr;
        }
        return TRUE;
    }
    return FALSE;
}

} // namespace

// Returns the code under a client point, or -1 outside the character cells. With w = 10, width
// 370, height 340 and first_row 4, the point (95, 65) gives column 45 * 16 / 320 = 2 and row 65 *
// 17 / 340 - 1 = 2, so the code is (4 + 2) * 16 + 2 = 98, the letter b.
int insert_symbol_code_at(int x, int y, int width, int height, int first_row, int w)
{
    const int head = 5 * w;
    // Tested before dividing: it rules out a zero divisor, and a point just left of the grid would
    // otherwise truncate to column 0.
    if (x < head || width <= head || height <= 0 || y < 0)
        return -1;
    const int column = (x - head) * 16 / (width - head), row = y * 17 / height - 1;
    if (column < 0 || column > 15 || row < 0 || row > 15)
        return -1;
    return (first_row + row) * 16 + column;
}

void open_insert_symbol_chart(HWND owner, HWND edit, const char16_t *font_name)
{
    // A local is enough, as DialogBoxIndirectParamW returns after the dialog has ended.
    symbol_dialog d{};
    d.edit = edit;
    d.font_name = font_name;
    static const dialog_template symbol_template{
        2504, u"Insert Symbol", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VSCROLL, 0, 200, 200, nullptr, 0};
    DialogBoxIndirectParamW(nullptr, &symbol_template, owner, symbol_dialog_proc, (LPARAM)&d);
}

void open_insert_symbol_dialog(text_control_state *state)
{
    if (state)
        open_insert_symbol_chart(state->window, state->edit, state->settings.font);
}
