/*
 * Shows the modal dialogs around saving a file: the options per format or in tabs, the JPEG size
 * summary, and the two questions about a pathname already in use. The option controls are driven
 * by tables that tie a control id to a field of working_save_options, and each edit is written
 * there at once, before OK. Every show function builds its record on the stack and passes it
 * through run_dialog to a dialog procedure, which keeps it in DWLP_USER, creates the controls in
 * code and ends with a result code. The show function turns that code into its caller's answer,
 * and install_save_dialogs connects these functions to the file hooks.
 */
#include "controls/save_dialogs.h"

#include <cstdint>
#include <iterator>
#include <vector>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/slider.h"
#include "controls/ui_font.h"
#include "files/file_dialogs.h"
#include "files/file_road_hooks.h"
#include "files/save_options.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"

// The file's own names sit in a named namespace of their own, apart from its neighbours' in a
// unity build.
namespace
{
namespace save_dialog_parts
{

constexpr int jpeg_options_template = 2506;
constexpr int jpeg_summary_template = 2507;
constexpr int tiff_options_template = 2508;
constexpr int pathname_conflict_template = 2513;
constexpr int overwrite_warning_template = 2514;
constexpr int default_options_template = 2525;
constexpr int bmp_options_template = 2526;
constexpr int png_options_template = 2527;
constexpr int gif_options_template = 2528;
constexpr int export_options_template = 2529;
// Sizes the format table, the tab names and the control groups, which share one index; a new
// format needs an entry in each.
constexpr int tab_count = 5;
constexpr int path_label_id = 90;
constexpr COLORREF save_dialogs_dialog_gray = 0x808080;

// Item lists begin with the label; the literals are split where an item starts with a digit.
const char16_t metadata_items[] = u"Metadata:\0All\0All but GPS\0ICC Profile Only\0None\0\u0001";
const char16_t script_items[] = u"\0Don't Include Script\0Include Script with Image Names\0Include Script with Image "
                                u"Copies\0Include Workspace Script with Image Names\0Include Workspace Script with "
                                u"Image Copies\0\u0001";
const char16_t compression_items[] = u"Compression:\0None\0LZW\0ZIP\0\u0001";
// Unsplit, the \0 before a 4 would be read together with it as the octal escape \04, and the digit
// would be lost.
const char16_t chroma_items[] = u"Chroma Subsampling:\0"
                                u"4:2:0\0"
                                u"4:2:2\0"
                                u"4:4:4\0"
                                u"4:4:0\0\u0001";
const char16_t version_items[] = u"Version:\0BMP V5 (includes profile)\0BMP V1 (no profile)\0\u0001";
const char16_t conflict_items[] =
    u"\0Save file under a different name:\0Rename the open file to:\0Browse for a new pathname\0\u0001";

// Decides which control a row becomes and how its field is read and written.
enum class row_kind
{
    // A check box stored the other way round: 0 in the field shows as checked.
    ask,
    popup,
    summary,
    // A text line and a slider together. It has no field function, because the slider's position
    // must be converted to a quality.
    quality,
};

// One row of an options dialog; the order in a table is the order from top to bottom on screen.
struct option_row
{
    int id;
    row_kind kind;
    const char16_t *items;
    // Looks up the address of the option at each use. Null for the quality row, so the message
    // handlers test it before calling.
    int32_t *(*field)();
};

// Returns a reference, so whatever is written through it changes the shared options themselves.
save_option_set &w()
{
    return working_save_options;
}

const option_row tiff_rows[] = {
    {tiff_ask_id, row_kind::ask, nullptr, [] { return &w().tiff.ask; }},
    {tiff_metadata_id, row_kind::popup, metadata_items, [] { return &w().tiff.metadata; }},
    {tiff_script_id, row_kind::popup, script_items, [] { return &w().tiff.script; }},
    {tiff_compression_id, row_kind::popup, compression_items, [] { return &w().tiff.compression; }},
};
const option_row jpeg_rows[] = {
    {jpeg_ask_id, row_kind::ask, nullptr, [] { return &w().jpeg.ask; }},
    {jpeg_metadata_id, row_kind::popup, metadata_items, [] { return &w().jpeg.metadata; }},
    {jpeg_script_id, row_kind::popup, script_items, [] { return &w().jpeg.script; }},
    {jpeg_summary_check_id, row_kind::summary, nullptr, [] { return &w().jpeg.show_summary; }},
    {jpeg_quality_slider_id, row_kind::quality, nullptr, nullptr},
    {jpeg_chroma_id, row_kind::popup, chroma_items, [] { return &w().jpeg.chroma; }},
};
const option_row bmp_rows[] = {
    {bmp_ask_id, row_kind::ask, nullptr, [] { return &w().bmp.ask; }},
    {bmp_version_id, row_kind::popup, version_items, [] { return &w().bmp.bmp_version; }},
    {bmp_script_id, row_kind::popup, script_items, [] { return &w().bmp.script; }},
};
const option_row png_rows[] = {
    {png_ask_id, row_kind::ask, nullptr, [] { return &w().png.ask; }},
    {png_metadata_id, row_kind::popup, metadata_items, [] { return &w().png.metadata; }},
    {png_script_id, row_kind::popup, script_items, [] { return &w().png.script; }},
};
const option_row gif_rows[] = {
    {gif_ask_id, row_kind::ask, nullptr, [] { return &w().gif.ask; }},
    {gif_script_id, row_kind::popup, script_items, [] { return &w().gif.script; }},
};

struct format_rows
{
    const option_row *rows;
    int count;
    // Used by the dialog for a single format; the two tabbed dialogs have templates of their own.
    int template_id;
};

// In save-type order: TIFF, JPEG, BMP, PNG, GIF.
const format_rows formats[tab_count] = {
    {tiff_rows, (int)std::size(tiff_rows), tiff_options_template},
    {jpeg_rows, (int)std::size(jpeg_rows), jpeg_options_template},
    {bmp_rows, (int)std::size(bmp_rows), bmp_options_template},
    {png_rows, (int)std::size(png_rows), png_options_template},
    {gif_rows, (int)std::size(gif_rows), gif_options_template},
};
const char16_t *const tab_names[tab_count] = {u"TIFF", u"JPEG", u"BMP", u"PNG", u"GIF"};

// Searches the rows of all formats, because the tabbed dialogs hold all their controls at once.
// Ids must therefore be unique across the tables: the first match wins. Null for a control that is
// no option, such as the quality text.
const option_row *find_row(int id)
{
    for (const format_rows &f : formats)
        for (int i = 0; i < f.count; i++)
            if (f.rows[i].id == id)
                return &f.rows[i];
    return nullptr;
}

// What every dialog here shares: its font and the controls it made.
struct dialog_base
{
    ui_font font{};
    std::vector<HWND> children;
    // Stays 0 until the clash layout has run; WM_GETMINMAXINFO sets no limits before then.
    int min_width = 0;
    int height = 0;
};

// Makes a visible child in the dialog's font and records it for the rebuild after a DPI change.
// Null when Windows could not create it, and then nothing is recorded.
HWND add_child(dialog_base *d, HWND dialog, const char16_t *type, const char16_t *text, DWORD style, int x, int y,
               int width, int height, int id)
{
    // For a child window the menu argument carries the control id; the step through intptr_t
    // widens it to pointer size.
    HWND child = CreateWindowExW(0, type, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, dialog,
                                 (HMENU)(intptr_t)id, nullptr, nullptr);
    if (child)
    {
        SendMessageW(child, WM_SETFONT, (WPARAM)d->font.font, 0);
        d->children.push_back(child);
    }
    return child;
}

// A push button sized to its text at x; returns its right edge.
int add_button(dialog_base *d, HWND dialog, const char16_t *text, int id, int x, int y)
{
    const int width = get_text_width(text, dialog, &d->font) + 2 * d->font.spacing;
    add_child(d, dialog, u"button", text, BS_PUSHBUTTON | WS_TABSTOP, x, y, width, d->font.button_size, id);
    return x + width;
}

// Popup lists and sliders are created without a height being passed in, so the layouts measure
// them afterwards to place the next row.
int save_dialogs_window_height(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return r.bottom - r.top;
}

int save_dialogs_window_width(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return r.right - r.left;
}

// A new DPI wants a new font, and every child is made again at its new size.
template<typename dialog_record>
void relayout_for_dpi(HWND dialog, dialog_record *d, void (*layout)(HWND, dialog_record *))
{
    // The message can come before WM_INITDIALOG has stored the record.
    if (!d)
        return;
    // The old controls and font go before the new font is made, since the layout measures with the
    // new one and adds every control again.
    drop_dialog_controls(&d->children, &d->font);
    init_ui_font(dialog, &d->font);
    layout(dialog, d);
    InvalidateRect(dialog, nullptr, TRUE);
}

// The child windows are destroyed along with the dialog, so only their list is emptied; the font
// is a GDI object and has to be deleted here.
void release_dialog_font(dialog_base *d)
{
    if (!d)
        return;
    delete_gdi_object((HGDIOBJ *)&d->font.font);
    d->children.clear();
}

// Sizes the dialog to a client area and centres it on the frame.
void size_and_center(HWND dialog, int width, int height)
{
    RECT r{0, 0, width, height};
    // Grows the client area by the caption and borders of the dialog's current style, at its own
    // DPI.
    AdjustWindowRectExForDpi(&r, (DWORD)GetWindowLongPtrW(dialog, GWL_STYLE), FALSE, 0, GetDpiForWindow(dialog));
    const int ww = r.right - r.left, wh = r.bottom - r.top;
    int x = 0, y = 0;
    if (frame_window)
    {
        RECT f{};
        GetWindowRect(frame_window, &f);
        // Half the spare room goes on each side: in a frame from 100 to 1100, a dialog 400 wide
        // starts at 100 + (1000 - 400) / 2 = 400.
        x = f.left + ((f.right - f.left) - ww) / 2;
        y = f.top + ((f.bottom - f.top) - wh) / 2;
    }
    SetWindowPos(dialog, nullptr, x, y, ww, wh, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The colours every dialog here paints; true when the message was one of them.
bool paint_dialog_message(HWND dialog, UINT message, WPARAM wparam, INT_PTR *result)
{
    switch (message)
    {
    // For the colour messages a dialog procedure returns the brush itself. Stock brushes are used,
    // so nothing has to be freed.
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, save_dialogs_dialog_gray);
        *result = (INT_PTR)GetStockObject(GRAY_BRUSH);
        return true;
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, 0xC0C0C0);
        *result = (INT_PTR)GetStockObject(LTGRAY_BRUSH);
        return true;
    case WM_ERASEBKGND:
    {
        RECT r{};
        GetClientRect(dialog, &r);
        FillRect((HDC)wparam, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
        *result = TRUE;
        return true;
    }
    default: return false;
    }
}

INT_PTR run_dialog(int template_id, DLGPROC proc, LPARAM param)
{
    // The popup windows stay disabled for the whole modal loop and are enabled again before an
    // error is reported.
    disable_popup_windows();
    const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(template_id), frame_window, proc, param);
    enable_popup_windows();
    // The callers take this as a cancel: the user must know nothing was asked.
    if (result == -1)
        report_error(u"The dialog could not be shown");
    // A -1 travels on to the callers: it is not IDOK for the options, not 1 for the summary, and
    // out of range for the two pathname dialogs.
    return result;
}

// ----- The options dialogs -----

struct save_dialogs_options_dialog : dialog_base
{
    int type = 0;      // the format of a per-format dialog; -1 for the tabbed one
    int tab = 0;       // the tab in front
    int strip_top = 0; // the tab strip's top; 0 without tabs
    // Client width so far; each row that needs more raises it.
    int width = 0;
    // The slider's top, kept so that the layout can stretch the slider after all rows are
    // measured.
    int quality_y = 0;
    // The controls of each format, so that a tab can be shown or hidden as one. The same handles
    // are also in children; a single-format dialog fills one group only.
    std::vector<HWND> groups[tab_count];
};

save_dialogs_options_dialog *options_of(HWND dialog)
{
    return (save_dialogs_options_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
}

void show_quality(HWND dialog)
{
    char16_t text[64];
    format_text(text, u"JPEG Quality: %1zf%%", w().jpeg.quality);
    SetDlgItemTextW(dialog, jpeg_quality_text_id, text);
}

// Makes one format's rows from y down; returns the bottom.  Hidden unless visible.
int add_format_rows(save_dialogs_options_dialog *d, HWND dialog, int format, int y, bool with_ask, bool visible)
{
    const int s = d->font.spacing;
    std::vector<HWND> &group = d->groups[format];
    // Puts a control in its format's group and hides it if that tab is not in front. A control
    // that could not be made is skipped.
    auto keep = [&](HWND child)
    {
        if (!child)
            return;
        if (!visible)
            ShowWindow(child, SW_HIDE);
        group.push_back(child);
    };
    for (int i = 0; i < formats[format].count; i++)
    {
        const option_row &row = formats[format].rows[i];
        switch (row.kind)
        {
        case row_kind::ask:
        case row_kind::summary:
        {
            // y is left alone here, so a skipped row leaves no gap.
            if (row.kind == row_kind::ask && !with_ask)
                break;
            const char16_t *text =
                row.kind == row_kind::ask ? u"Ask for options on save" : u"Show summary info after save";
            // Room for the text, the box itself and a spacing on either side.
            const int width = get_text_width(text, dialog, &d->font) + d->font.button_size + 2 * s;
            // BS_CHECKBOX does not toggle by itself; on_option_command changes the option and sets
            // the mark.
            HWND box = add_child(d, dialog, u"button", text, BS_CHECKBOX | WS_TABSTOP, s, y, width, d->font.button_size,
                                 row.id);
            // The two kinds read their fields in opposite senses: 0 checks the ask box, while any
            // other value checks the summary box.
            const bool checked = row.kind == row_kind::ask ? *row.field() == 0 : *row.field() != 0;
            CheckDlgButton(dialog, row.id, checked ? BST_CHECKED : BST_UNCHECKED);
            keep(box);
            if (width + 2 * s > d->width)
                d->width = width + 2 * s;
            y += d->font.button_size + s;
            break;
        }
        case row_kind::popup:
        {
            HWND list = create_popup_list(s, y, dialog, *row.field(), row.items, row.id);
            // If the list could not be made, y stays and the next row takes its place.
            if (list)
            {
                d->children.push_back(list);
                keep(list);
                if (save_dialogs_window_width(list) + 2 * s > d->width)
                    d->width = save_dialogs_window_width(list) + 2 * s;
                y += save_dialogs_window_height(list) + s;
            }
            break;
        }
        case row_kind::quality:
        {
            // Created empty; show_quality fills it once all rows exist.
            HWND text = add_child(d, dialog, u"static", u"", 0, s, y, 14 * d->font.button_size, d->font.text_height,
                                  jpeg_quality_text_id);
            keep(text);
            y += d->font.text_height + s;
            // Widened to the dialog once its width is known.
            d->quality_y = y;
            HWND bar = create_slider(s, y, 10 * d->font.button_size, dialog, jpeg_quality_slider_id);
            if (bar)
            {
                d->children.push_back(bar);
                keep(bar);
                // Position and quality are on different scales; slider_to_jpeg_quality converts
                // back when the slider moves.
                set_slider_values(bar, jpeg_quality_to_slider(w().jpeg.quality), -1);
                y += save_dialogs_window_height(bar) + s;
            }
            break;
        }
        }
    }
    if (format == save_type_jpeg)
        show_quality(dialog);
    return y;
}

// Builds the whole dialog from its record, both at the start and after a DPI change. The buttons
// set a first width, the rows widen it, and only then are the slider and the window sized.
void layout_options_dialog(HWND dialog, save_dialogs_options_dialog *d)
{
    const int s = d->font.spacing, b = d->font.button_size;
    int x = add_button(d, dialog, u"OK", IDOK, s, s) + s;
    x = add_button(d, dialog, u"Cancel", IDCANCEL, x, s);
    // At least 16 button heights wide, or more if the two buttons need it: with b = 24 the minimum
    // is 384.
    d->width = 16 * b > x + s ? 16 * b : x + s;
    const int top = 2 * s + b;
    int bottom = top;
    // After a DPI change the groups still hold handles of destroyed controls, which show_tab would
    // otherwise try to show or hide.
    for (std::vector<HWND> &g : d->groups)
        g.clear();
    if (d->type >= 0)
        bottom = add_format_rows(d, dialog, d->type, top, false, true);
    else
    {
        // All formats start at the same top and overlap, with one of them visible. The tallest
        // sets the bottom, so switching tabs never resizes the window: bottoms of 150, 210 and 180
        // give 210.
        for (int f = 0; f < tab_count; f++)
        {
            const int y = add_format_rows(d, dialog, f, top, true, f == d->tab);
            if (y > bottom)
                bottom = y;
        }
    }
    // Found only where the JPEG rows were made; in the other single-format dialogs there is
    // nothing to stretch.
    if (HWND bar = GetDlgItem(dialog, jpeg_quality_slider_id))
        MoveWindow(bar, s, d->quality_y, d->width - 2 * s, save_dialogs_window_height(bar), FALSE);
    // 0 marks a dialog without tabs; painting and mouse clicks both test for it.
    d->strip_top = d->type >= 0 ? 0 : bottom;
    // The strip takes one button height below the tallest tab.
    d->height = d->type >= 0 ? bottom : bottom + b;
    size_and_center(dialog, d->width, d->height);
}

// Swaps the visible group. A tab out of range or already in front changes nothing, so callers may
// pass a computed index unchecked.
void show_tab(HWND dialog, save_dialogs_options_dialog *d, int tab)
{
    if (tab < 0 || tab >= tab_count || tab == d->tab)
        return;
    for (HWND child : d->groups[d->tab])
        ShowWindow(child, SW_HIDE);
    d->tab = tab;
    for (HWND child : d->groups[d->tab])
        ShowWindow(child, SW_SHOW);
    // The strip has to be drawn again as well, because the open edge moves to the new tab.
    InvalidateRect(dialog, nullptr, TRUE);
}

// The strip of five trapezoid tabs along the bottom; the current one is open at the top.
void paint_tab_strip(HWND dialog, HDC dc, const save_dialogs_options_dialog *d)
{
    RECT client{};
    GetClientRect(dialog, &client);
    const int top = d->strip_top, bottom = client.bottom - 1, width = client.right - client.left;
    const int slant = d->font.spacing;
    HGDIOBJ old_font = SelectObject(dc, d->font.font);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    for (int t = 0; t < tab_count; t++)
    {
        // Multiplying before dividing spreads the rounding: a width of 502 gives left edges 0,
        // 100, 200, 301 and 401, and the last tab ends at 501 with no gap left over.
        const int left = client.left + t * width / tab_count;
        const int right = client.left + (t + 1) * width / tab_count - 1;
        // The outline runs down the left slant, along the bottom and up the right slant; the top
        // line is added only to tabs that are not in front.
        MoveToEx(dc, left, top, nullptr);
        LineTo(dc, left + slant, bottom);
        LineTo(dc, right - slant, bottom);
        LineTo(dc, right, top);
        if (t != d->tab)
            LineTo(dc, left, top);
        RECT text{left, top, right, bottom};
        DrawTextW(dc, tab_names[t], -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The device context gets its former pen and font back, so the dialog's font is no longer
    // selected when it is deleted later.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_font);
}

// Handles the check boxes only. Popup lists and the slider report through messages of their own,
// and ids without a row or field are ignored.
void on_option_command(HWND dialog, int id)
{
    const option_row *row = find_row(id);
    if (!row || !row->field)
        return;
    int32_t *field = row->field();
    // Keeps the inverted sense used by the layout: a click on a checked box turns 0 into 1 and
    // clears the mark.
    if (row->kind == row_kind::ask)
    {
        *field = *field == 0 ? 1 : 0;
        CheckDlgButton(dialog, id, *field == 0 ? BST_CHECKED : BST_UNCHECKED);
    }
    else if (row->kind == row_kind::summary)
    {
        *field = *field != 0 ? 0 : 1;
        CheckDlgButton(dialog, id, *field ? BST_CHECKED : BST_UNCHECKED);
    }
}

INT_PTR save_dialogs_options_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    save_dialogs_options_dialog *d = options_of(dialog);
    INT_PTR painted = 0;
    // Painting comes first, but only once the record is stored; earlier messages fall through to
    // the default handling.
    if (d && paint_dialog_message(dialog, message, wparam, &painted))
        return painted;
    switch (message)
    {
    case WM_INITDIALOG:
        d = (save_dialogs_options_dialog *)lparam;
        // Stored before any control is made, because creating children can already send messages
        // to this procedure.
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)d);
        init_ui_font(dialog, &d->font);
        layout_options_dialog(dialog, d);
        return TRUE;
    case WM_COMMAND:
        // The button's id becomes the dialog's result, which the show functions compare with IDOK.
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, LOWORD(wparam));
        else
            on_option_command(dialog, LOWORD(wparam));
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    case popup_list_changed_message:
        // wparam names the list and lparam its new choice. The choice is stored as it comes, so
        // the items must stay in the order of the option's values.
        if (const option_row *row = find_row((int)wparam); row && row->field)
            *row->field() = (int32_t)lparam;
        return TRUE;
    case slider_moved_message:
        if (wparam == (WPARAM)jpeg_quality_slider_id)
        {
            // The position is the low 16 bits read as signed, so 0xFFFF means -1 and not 65535.
            w().jpeg.quality = slider_to_jpeg_quality((int16_t)(lparam & 0xFFFF));
            show_quality(dialog);
        }
        return TRUE;
    case WM_LBUTTONDOWN:
        if (d && d->strip_top > 0 && GET_Y_LPARAM(lparam) >= d->strip_top)
        {
            RECT client{};
            GetClientRect(dialog, &client);
            const int width = client.right - client.left;
            // The inverse of the strip's drawing: in a client 500 wide, x = 250 gives 250 * 5 /
            // 500 = 2, the BMP tab.
            if (width > 0)
                show_tab(dialog, d, (GET_X_LPARAM(lparam) - client.left) * tab_count / width);
        }
        return TRUE;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dialog, &ps);
        RECT r{};
        GetClientRect(dialog, &r);
        FillRect(dc, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
        // The strip is painted by the dialog itself, over the gray fill; the option rows are child
        // windows and paint themselves.
        if (d && d->strip_top > 0)
            paint_tab_strip(dialog, dc, d);
        EndPaint(dialog, &ps);
        return TRUE;
    }
    case WM_DPICHANGED: relayout_for_dpi(dialog, d, layout_options_dialog); return TRUE;
    case WM_DESTROY: release_dialog_font(d); return TRUE;
    }
    return FALSE;
}

// ----- JPEG Summary -----

struct summary_dialog : dialog_base
{
    // Both must be in the same unit, as the ratio is simply one divided by the other.
    double image_megabytes = 0, file_megabytes = 0;
};

// Two buttons in a row, then three lines of text; the window becomes as wide as the widest of
// them.
void layout_summary(HWND dialog, summary_dialog *d)
{
    const int s = d->font.spacing, b = d->font.button_size;
    int x = add_button(d, dialog, u"OK", IDOK, s, s) + s;
    x = add_button(d, dialog, u"Save Again...", save_again_id, x, s);
    int width = x + s;
    int y = 2 * s + b;
    char16_t lines[3][100];
    format_text(lines[0], u"Image Size: %3zf MB", d->image_megabytes);
    format_text(lines[1], u"File Size: %3zf MB", d->file_megabytes);
    // An image of 12 MB in a file of 1.5 MB gives 8 : 1. A file size of 0 shows a ratio of 0 and
    // avoids the division.
    format_text(lines[2], u"Compression Ratio: %3zf : 1",
                d->file_megabytes > 0 ? d->image_megabytes / d->file_megabytes : 0.0);
    for (const char16_t *line : {lines[0], lines[1], lines[2]})
    {
        const int tw = get_text_width(line, dialog, &d->font) + s;
        add_child(d, dialog, u"static", line, 0, s, y, tw, d->font.text_height, -1);
        if (tw + 2 * s > width)
            width = tw + 2 * s;
        y += d->font.text_height + s;
    }
    size_and_center(dialog, width, y);
}

// Ends with 1 for another save and with 0 for OK, Cancel or closing the window.
INT_PTR summary_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *d = (summary_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
    INT_PTR painted = 0;
    if (d && paint_dialog_message(dialog, message, wparam, &painted))
        return painted;
    switch (message)
    {
    case WM_INITDIALOG:
        d = (summary_dialog *)lparam;
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)d);
        init_ui_font(dialog, &d->font);
        layout_summary(dialog, d);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, 0);
        else if (LOWORD(wparam) == save_again_id)
            EndDialog(dialog, 1);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    case WM_DESTROY:
        if (d)
            delete_gdi_object((HGDIOBJ *)&d->font.font);
        return TRUE;
    }
    return FALSE;
}

// ----- Pathname Conflict and Overwrite Warning -----

struct clash_dialog : dialog_base
{
    char16_t *path = nullptr; // the caller's buffer
    image *open = nullptr;    // the image open from the path (Pathname Conflict)
    // Chooses between the two dialogs that share this record, its layout and its procedure: true
    // for Pathname Conflict, false for Overwrite Warning.
    bool conflict = false;
    // The popup list's index: 0 saves under the name in the field, 1 renames the open file to it,
    // 2 browses.
    int choice = 0;
    // The name field has a different id in each dialog, so the shared code goes through this
    // member.
    int name_id = 0;
};

// The path's next version name that names no file.
void propose_unused_name(const char16_t *path, char16_t *proposed)
{
    copy_text(path, proposed, max_path_length);
    // Steps at least once before testing, so the path that is already taken is not proposed
    // itself.
    do
        add_version_number(proposed);
    while (does_file_exist(proposed));
}

// An edit field gets one spacing more than its text, as room for its frame.
int text_box_height(const dialog_base *d)
{
    return d->font.text_height + d->font.spacing;
}

// Lays out either dialog from the top down, with y carrying the next free row. The name field
// comes last in both and starts with a proposed unused path.
void layout_clash_dialog(HWND dialog, clash_dialog *d)
{
    const int s = d->font.spacing, b = d->font.button_size;
    // Room for 80 capital X in the dialog's font; this also becomes the smallest width the user
    // can drag to.
    const int path_width = 80 * get_text_width(u"X", dialog, &d->font);
    int y = s;
    // The conflict is settled by the list and OK. The overwrite warning has no OK: each of its
    // answers is a button that ends the dialog.
    if (d->conflict)
    {
        const int x = add_button(d, dialog, u"OK", IDOK, s, y) + s;
        add_button(d, dialog, u"Cancel", IDCANCEL, x, y);
    }
    else
        add_button(d, dialog, u"Cancel", IDCANCEL, s, y);
    y += b + s;
    const char16_t *heading =
        d->conflict ? u"A file with this pathname is currently open:" : u"A file with this pathname already exists:";
    add_child(d, dialog, u"static", heading, 0, s, y, get_text_width(heading, dialog, &d->font) + s,
              d->font.text_height, -1);
    y += d->font.text_height + s;
    if (d->conflict)
    {
        // A static text here and a read-only edit below, but with the same id, so that
        // stretch_clash_fields finds either.
        add_child(d, dialog, u"static", d->path, 0, s, y, path_width, d->font.text_height, path_label_id);
        y += d->font.text_height + s;
        HWND list = create_popup_list(s, y, dialog, d->choice, conflict_items, conflict_choice_id);
        if (list)
        {
            d->children.push_back(list);
            y += save_dialogs_window_height(list) + s;
        }
    }
    else
    {
        add_child(d, dialog, u"edit", d->path, ES_READONLY | ES_AUTOHSCROLL, s, y, path_width, text_box_height(d),
                  path_label_id);
        y += text_box_height(d) + s;
        add_button(d, dialog, u"Overwrite the existing file", overwrite_id, s, y);
        y += b + s;
        add_button(d, dialog, u"Save with a different pathname:", save_elsewhere_id, s, y);
        y += b + s;
    }
    char16_t proposed[path_buffer_size];
    propose_unused_name(d->path, proposed);
    HWND name = add_child(d, dialog, u"edit", proposed, ES_AUTOHSCROLL | WS_TABSTOP, s, y, path_width,
                          text_box_height(d), d->name_id);
    // Browsing needs no typed name. The test matters after a DPI change, when the field is made
    // anew while choice still holds 2.
    if (name && d->conflict)
        EnableWindow(name, d->choice != 2);
    y += text_box_height(d) + s;
    // Set before the window is sized, since sizing can bring WM_GETMINMAXINFO, whose limits are
    // built from these two values.
    d->min_width = path_width + 2 * s;
    d->height = y;
    size_and_center(dialog, d->min_width, d->height);
}

// The open image's file moves to the name in the field; false when it did (the dialog ends).
bool rename_open_file(HWND dialog, clash_dialog *d)
{
    char16_t name[path_buffer_size];
    GetDlgItemTextW(dialog, d->name_id, name, path_buffer_size);
    // The field holds a whole path here, so it is used as typed. Open images are tested first,
    // then the disk, and the file is moved only if both are clear; a missing open image counts as
    // a failed move.
    if (find_top_level_image_by_path(name))
        report_error(u"Cannot rename - a file of that name is currently open");
    else if (does_file_exist(name))
        report_error(u"Cannot rename - a file of that name already exists");
    else if (!d->open || move_file(d->open->default_save_as_pathname, name))
        report_error(u"Error renaming file");
    else
    {
        // A copy of the old path, so the text passed on stays valid even if the call changes the
        // image's own path.
        char16_t old_path[path_buffer_size];
        copy_text(d->open->default_save_as_pathname, old_path, max_path_length);
        call_rename_file_in_file_open(d->open, old_path, name);
        return false;
    }
    return true;
}

// The edit fields and the path text follow the window's width.
void stretch_clash_fields(HWND dialog, clash_dialog *d)
{
    RECT client{};
    GetClientRect(dialog, &client);
    // One spacing stays free on either side: a client 700 wide with a spacing of 8 gives fields of
    // 684.
    const int width = client.right - 2 * d->font.spacing;
    // WM_SIZE can arrive before the controls exist; an id that is not found is skipped.
    for (int id : {path_label_id, d->name_id})
        if (HWND field = GetDlgItem(dialog, id))
        {
            RECT r{};
            GetWindowRect(field, &r);
            // GetWindowRect answers in screen coordinates, but MoveWindow expects a child's
            // position in its parent's client area.
            POINT p{r.left, r.top};
            ScreenToClient(dialog, &p);
            MoveWindow(field, p.x, p.y, width, r.bottom - r.top, TRUE);
        }
}

INT_PTR clash_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *d = (clash_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
    INT_PTR painted = 0;
    if (d && paint_dialog_message(dialog, message, wparam, &painted))
        return painted;
    // Cancel takes the first number after the real answers: the conflict dialog uses 0 to 2, the
    // overwrite warning 0 and 1.
    const int cancel = d && d->conflict ? 3 : 2;
    switch (message)
    {
    case WM_INITDIALOG:
        d = (clash_dialog *)lparam;
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)d);
        // Wider is allowed, for long paths; the height stays.
        SetWindowLongPtrW(dialog, GWL_STYLE, GetWindowLongPtrW(dialog, GWL_STYLE) | WS_THICKFRAME);
        // The font is made after the style is set and before the layout, which needs both: the
        // style for the window's size and the font for the texts.
        init_ui_font(dialog, &d->font);
        layout_clash_dialog(dialog, d);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam))
        {
        case IDCANCEL: EndDialog(dialog, cancel); return TRUE;
        case IDOK:
            // Enter can send IDOK even in a dialog without such a button; in the overwrite warning
            // it must decide nothing.
            if (!d->conflict)
                return TRUE;
            // Browsing leaves the caller's path unchanged; the result alone says that a new one is
            // to be chosen.
            if (d->choice == 2)
                EndDialog(dialog, 2);
            else if (d->choice == 1)
            {
                // A successful rename ends with 0, with the path buffer unchanged: the open file
                // has moved away from it. After a failure the dialog stays open for another name.
                if (!rename_open_file(dialog, d))
                    EndDialog(dialog, 0);
            }
            else
            {
                // Writes straight into the caller's buffer, which must hold max_path_length + 1
                // characters.
                GetDlgItemTextW(dialog, d->name_id, d->path, max_path_length + 1);
                EndDialog(dialog, 1);
            }
            return TRUE;
        case overwrite_id:
            // This button and the next belong to the overwrite warning only, so their ids are
            // ignored in the conflict dialog, where 0 and 1 mean something else.
            if (!d->conflict)
                EndDialog(dialog, 0);
            return TRUE;
        case save_elsewhere_id:
            if (!d->conflict)
            {
                // The new path is in the caller's buffer before the result 1 tells the caller to
                // use it.
                GetDlgItemTextW(dialog, d->name_id, d->path, max_path_length + 1);
                EndDialog(dialog, 1);
            }
            return TRUE;
        default: return TRUE;
        }
    case WM_CLOSE: EndDialog(dialog, cancel); return TRUE;
    case popup_list_changed_message:
        if (d && wparam == (WPARAM)conflict_choice_id)
        {
            // Kept in the record because OK acts on it and a new layout selects it again.
            d->choice = (int)lparam;
            EnableWindow(GetDlgItem(dialog, d->name_id), d->choice != 2);
        }
        return TRUE;
    case WM_GETMINMAXINFO:
        if (d && d->min_width > 0)
        {
            // The limits apply to the whole window, so the client size from the layout is
            // converted first. Equal minimum and maximum heights leave only the width free to
            // change.
            RECT r{0, 0, d->min_width, d->height};
            AdjustWindowRectExForDpi(&r, (DWORD)GetWindowLongPtrW(dialog, GWL_STYLE), FALSE, 0,
                                     GetDpiForWindow(dialog));
            auto *info = (MINMAXINFO *)lparam;
            info->ptMinTrackSize.x = r.right - r.left;
            info->ptMinTrackSize.y = r.bottom - r.top;
            info->ptMaxTrackSize.y = r.bottom - r.top;
        }
        return TRUE;
    case WM_SIZE:
        // Sizing can happen before the record is stored, and the fields' margin comes from its
        // font.
        if (d)
            stretch_clash_fields(dialog, d);
        return TRUE;
    case WM_DPICHANGED: relayout_for_dpi(dialog, d, layout_clash_dialog); return TRUE;
    case WM_DESTROY: release_dialog_font(d); return TRUE;
    }
    return FALSE;
}

} // namespace save_dialog_parts
} // namespace

// True means that the options were not confirmed: cancelled, closed, not shown, or a type outside
// the table, for which no dialog opens.
bool show_save_options_dialog(int type)
{
    if (type < 0 || type >= save_dialog_parts::tab_count)
        return true;
    save_dialog_parts::save_dialogs_options_dialog d;
    d.type = type;
    return save_dialog_parts::run_dialog(save_dialog_parts::formats[type].template_id,
                                         save_dialog_parts::save_dialogs_options_dialog_proc, (LPARAM)&d) != IDOK;
}

bool show_save_options_tabs(bool export_dialog, int first_tab)
{
    save_dialog_parts::save_dialogs_options_dialog d;
    // -1 makes the layout build all formats with a tab strip, including the ask boxes that a
    // single-format dialog leaves out.
    d.type = -1;
    // A tab out of range falls back to 0, TIFF.
    d.tab = first_tab >= 0 && first_tab < save_dialog_parts::tab_count ? first_tab : 0;
    // The flag changes the template alone; rows, layout and procedure are the same for both
    // dialogs.
    return save_dialog_parts::run_dialog(export_dialog ? save_dialog_parts::export_options_template
                                                       : save_dialog_parts::default_options_template,
                                         save_dialog_parts::save_dialogs_options_dialog_proc, (LPARAM)&d) != IDOK;
}

int show_jpeg_summary(double image_megabytes, double file_megabytes)
{
    save_dialog_parts::summary_dialog d;
    d.image_megabytes = image_megabytes;
    d.file_megabytes = file_megabytes;
    // Only an explicit request to save again gives 1; a dialog that failed with -1 gives 0, as OK
    // does.
    return save_dialog_parts::run_dialog(save_dialog_parts::jpeg_summary_template,
                                         save_dialog_parts::summary_dialog_proc, (LPARAM)&d) == 1
               ? 1
               : 0;
}

// Returns 0 when the open file was renamed, 1 when path holds a new name, 2 to browse and 3 when
// cancelled. The second parameter is not used.
int show_pathname_conflict(char16_t *path, image *, image *open)
{
    save_dialog_parts::clash_dialog d;
    d.path = path;
    d.open = open;
    d.conflict = true;
    d.name_id = conflict_name_id;
    const INT_PTR result = save_dialog_parts::run_dialog(save_dialog_parts::pathname_conflict_template,
                                                         save_dialog_parts::clash_dialog_proc, (LPARAM)&d);
    // A dialog that could not be shown stops the save rather than guessing an answer.
    return result >= 0 && result <= 3 ? (int)result : 3;
}

// Returns 0 to overwrite, 1 when path holds a different name and 2 when cancelled. The conflict
// flag keeps its default of false, which selects the warning's layout and answers.
int show_overwrite_warning(char16_t *path)
{
    save_dialog_parts::clash_dialog d;
    d.path = path;
    d.name_id = overwrite_name_id;
    const INT_PTR result = save_dialog_parts::run_dialog(save_dialog_parts::overwrite_warning_template,
                                                         save_dialog_parts::clash_dialog_proc, (LPARAM)&d);
    // Any result outside 0 to 2, such as the -1 of a dialog that was not shown, becomes a cancel,
    // so no file is overwritten without an answer.
    return result >= 0 && result <= 2 ? (int)result : 2;
}

// Must run before the file code asks through these hooks. Each function's result codes are part of
// the agreement with its hook, so a change here needs one there.
void install_save_dialogs()
{
    file_hooks.ask_save_options = show_save_options_dialog;
    file_hooks.edit_save_options = show_save_options_tabs;
    file_hooks.jpeg_summary_dialog = show_jpeg_summary;
    file_hooks.pathname_conflict_dialog = show_pathname_conflict;
    file_hooks.overwrite_warning_dialog = show_overwrite_warning;
}
