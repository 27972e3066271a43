/*
 * Runs a popup that edits the global theme record in place, so the rest of the program sees a
 * change at its next repaint. Creation copies the record to a backup and builds the controls from
 * two tables, one tying control ids to colours and one giving the layout. A swatch reports a new
 * colour by message; its id leads back to the colour, which is stored and the surfaces repainted.
 * Cancelling copies the backup back. The font, backup and separators live in one static object, so
 * there can be just one such window at a time.
 */
#include "shell/theme_window.h"

#include <algorithm>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/image_browser.h"
#include "files/file_dialogs.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/window_helpers.h"
#include "platform/win/win.h"
#include "shell/theme.h"
#include "shell/tool_window_parts.h"
#include "shell/window_position.h"

// Null while no window is open. It is set after creation has returned, so it is still null while
// WM_CREATE runs.
HWND theme_window = nullptr;
bool theme_modified = false;

namespace
{

constexpr DWORD theme_style = WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_VISIBLE;
// One line under the button row and one for each of the four -1 rows of theme_lines. A further
// group needs a larger count, or its separator is left undrawn.
constexpr int theme_separator_count = 5;

struct theme_window_state
{
    ui_font font;
    // The colours as they were when the window was created; a rebuild for a new DPI leaves them
    // alone.
    theme_record backup;
    // Client y positions, set anew by each layout and read when painting.
    int separators[theme_separator_count];
};

theme_window_state theme_state;

// The id serves as the child control's id, as the sender in color_changed_message and as the entry
// in theme_lines, so it must be unique and the same in all three.
struct theme_swatch
{
    int id;
    theme_color *color;
    const char16_t *label;
    // Names the colour in full, since several labels are no more than "Text:".
    const char16_t *title;
};

// The addresses stay good when a theme is loaded or restored, because the record is overwritten in
// place. Each positive id in theme_lines must have a row here: the layout uses the found row
// without a null test.
const theme_swatch *get_theme_swatches(int *n)
{
    theme_record &t = theme;
    static const theme_swatch swatches[] = {
        {204, &t.workspace_background, u"Workspace Background:", u"Workspace Background"},
        {205, &t.image_browser_background, u"Image Browser Background:", u"Image Browser Background"},
        {207, &t.thumbnail_border, u"Thumbnail Border:", u"Thumbnail Border"},
        {208, &t.thumbnail_caption_background, u"Thumbnail Caption Background:", u"Thumbnail Caption Background"},
        {209, &t.thumbnail_caption_text, u"Text", u"Thumbnail Caption Text"},
        {210, &t.thumbnail_current_caption_background, u"Thumbnail Current Caption Background:",
         u"Thumbnail CurrentCaption Background"},
        {211, &t.thumbnail_current_caption_text, u"Text:", u"Thumbnail Current Caption Text"},
        {212, &t.thumbnail_upstream_caption_background, u"Thumbnail Upstream Caption Background:",
         u"Thumbnail Upstream Caption Background"},
        {213, &t.thumbnail_upstream_caption_text, u"Text:", u"Thumbnail Upstream Caption Text"},
        {214, &t.thumbnail_downstream_caption_background, u"Thumbnail Downstream Caption Background:",
         u"Thumbnail Downstream Caption Background"},
        {215, &t.thumbnail_downstream_caption_text, u"Text:", u"Thumbnail Downstream Caption Text"},
        {216, &t.thumbnail_outline, u"Thumbnail Outline:", u"Thumbnail Outline"},
        {217, &t.thumbnail_connector, u"Thumbnail Connector:", u"Thumbnail Connector"},
        {250, &t.menu_background, u"Menu Background:", u"Menu Background"},
        {251, &t.menu_text, u"Text:", u"Menu Text"},
        {252, &t.highlighted_menu_background, u"Highlighted Menu Background:", u"Highlighted Menu Background"},
        {253, &t.highlighted_menu_text, u"Text:", u"Highlighted Menu Text"},
        {300, &t.quick_pick_background, u"Quick Pick Background:", u"Quick Pick Background"},
        {301, &t.quick_pick_button_background, u"Quick Pick Button Background:", u"Quick Pick Button Background"},
        {302, &t.quick_pick_button_text, u"Text:", u"Quick Pick Button Text"},
        {303, &t.quick_pick_grayed_button_background, u"Quick Pick Grayed Button Background:",
         u"Quick Pick Grayed Button Background"},
        {304, &t.quick_pick_grayed_button_text, u"Text:", u"Quick Pick Grayed Button Text"},
        {305, &t.quick_pick_unused_button_background, u"Quick Pick Unused Button Background:",
         u"Quick Pick Unused Button Background"},
        {306, &t.quick_pick_unused_button_text, u"Text:", u"Quick Pick Unused Button Text"},
        {307, &t.depressed_button, u"Depressed Button Edge:", u"Depressed Button Edge"},
    };
    *n = int(sizeof swatches / sizeof swatches[0]);
    return swatches;
}

const theme_swatch *find_theme_swatch(int id)
{
    int n;
    const theme_swatch *swatches = get_theme_swatches(&n);
    for (int i = 0; i < n; i++)
        if (swatches[i].id == id)
            return &swatches[i];
    return nullptr;
}

// The lines of the window, group by group: a swatch, or a background and its text side by
// side; 0 in the first place stands for the check box, -1 ends a group.
constexpr int theme_lines[][2] = {
    {204, 0},   {-1, 0},    {205, 0},   {0, 0},     {207, 0},   {208, 209}, {210, 211},
    {212, 213}, {214, 215}, {216, 0},   {217, 0},   {-1, 0},    {250, 251}, {252, 253},
    {-1, 0},    {300, 0},   {301, 302}, {303, 304}, {305, 306}, {-1, 0},    {307, 0},
};

// Also undoes a theme file loaded meanwhile, since loading fills the same record. A file written
// with Save As... stays as it is.
void close_theme_window_cancelled(HWND window)
{
    theme = theme_state.backup;
    apply_theme();
    DestroyWindow(window);
}

void press_theme_ok(HWND window)
{
    if (theme_modified)
    {
        const int answer = show_message_box(frame_window, u"Save Changes?", u"Confirm", MB_YESNOCANCEL);
        // The window stays open with the edits and the backup untouched, so the user can go on or
        // still cancel.
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES)
            save_theme_dialog();
    }
    apply_theme();
    DestroyWindow(window);
}

void press_theme_load()
{
    char16_t path[path_buffer_size];
    path[0] = 0;
    // open_file_dialog gives false once a name was picked, and the && keeps load_theme from
    // running without one.
    if (!open_file_dialog(path, path_buffer_size, u"Theme Files", u"*.theme", u"Themes", u"Load Theme") &&
        !load_theme(path))
        refresh_theme_swatches();
    theme_modified = false;
}

void on_theme_command(HWND window, int id)
{
    switch (id)
    {
    case theme_cancel_id: close_theme_window_cancelled(window); return;
    case theme_ok_id: press_theme_ok(window); return;
    case theme_load_id: press_theme_load(); return;
    case theme_save_as_id:
        save_theme_dialog();
        theme_modified = false;
        return;
    case theme_border_follows_id:
        // A BS_CHECKBOX button does not change its own mark when clicked, so the record is flipped
        // first and the mark then set from it.
        theme.thumbnail_border_same_as_image = theme.thumbnail_border_same_as_image ? 0 : 1;
        CheckDlgButton(window, theme_border_follows_id, theme.thumbnail_border_same_as_image ? BST_CHECKED : 0);
        apply_theme();
        theme_modified = true;
        return;
    default: return;
    }
}

void on_theme_color(int id, COLORREF color)
{
    const theme_swatch *swatch = find_theme_swatch(id);
    if (!swatch)
        return;
    // A COLORREF holds red in its lowest byte: 0x00FF8040 gives red 64, green 128 and blue 255.
    swatch->color->r = int(color & 0xFF);
    swatch->color->g = int((color >> 8) & 0xFF);
    swatch->color->b = int((color >> 16) & 0xFF);
    apply_theme();
    theme_modified = true;
}

void paint_theme_separators(HWND window)
{
    PAINTSTRUCT ps;
    // BeginPaint also marks the area as painted; without it Windows would go on sending WM_PAINT.
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    for (int y : theme_state.separators)
    {
        // FillRect leaves out the bottom edge, so each band is one pixel high: for y = 40 the dark
        // one is row 39 and the light one row 40.
        RECT dark{0, y - 1, client.right, y};
        RECT light{0, y, client.right, y + 1};
        HBRUSH shadow = CreateSolidBrush(0x404040);
        HBRUSH lit = CreateSolidBrush(0xC0C0C0);
        FillRect(dc, &dark, shadow);
        FillRect(dc, &light, lit);
        DeleteObject(shadow);
        DeleteObject(lit);
    }
    EndPaint(window, &ps);
}

// Serves both creation and a DPI change. The font must come first, as the controls take their
// spacing and button size from it, and the window is sized last, from what the controls turned out
// to need.
void build_theme_window(HWND window)
{
    init_ui_font(window, &theme_state.font);
    int width = 0, height = 0;
    create_theme_controls(window, &width, &height);
    size_window_to_client(window, width, height);
}

} // namespace

void apply_theme()
{
    // The test matters: InvalidateRect with a null window would repaint every window on the
    // screen.
    if (frame_window)
        InvalidateRect(frame_window, nullptr, TRUE);
    if (image_browser_window)
        InvalidateRect(image_browser_window, nullptr, TRUE);
}

// Works in two passes over theme_lines: the first measures the labels, the second places the
// controls from top to bottom and tracks the rightmost edge. theme_state.font must be ready before
// the call.
void create_theme_controls(HWND window, int *width, int *height)
{
    const ui_font &f = theme_state.font;
    const int s = f.spacing, b = f.button_size;
    int x = s;
    for (auto [text, id] : {std::pair{u"Load...", theme_load_id},
                            {u"Save As...", theme_save_as_id},
                            {u"Cancel", theme_cancel_id},
                            {u"OK", theme_ok_id}})
        x = get_child_rect(make_text_wide_button(window, text, id, x, s, &f)).right + s;
    make_help_bar(window, x, s, theme_help_id, &f);
    // The button row sets the least width; wider lines below push it out.
    int right = x + b;

    // The first swatches of the lines share one label width, the text swatches another.
    int first_label = 0, text_label = 0;
    for (const auto &line : theme_lines)
    {
        if (line[0] > 0)
            first_label = std::max(first_label, get_text_width(find_theme_swatch(line[0])->label, window, &f));
        if (line[1] > 0)
            text_label = std::max(text_label, get_text_width(find_theme_swatch(line[1])->label, window, &f));
    }
    first_label += s;
    text_label += s;

    // The buttons reach from s to s + b, and another s of space follows. With s = 8 and b = 24 the
    // separator is at 40 and the first line of swatches at 48.
    int y = 2 * s + b;
    int separator = 0;
    theme_state.separators[separator++] = y;
    y += s;
    int first_right = 0;
    for (const auto &line : theme_lines)
    {
        if (line[0] < 0)
        {
            if (separator < theme_separator_count)
                theme_state.separators[separator++] = y;
            y += s;
            continue;
        }
        // A line is at least one button high, and taller swatches move its bottom down.
        int line_bottom = y + b;
        if (line[0] == 0)
        {
            const char16_t *text = u"Thumbnail border follows image border";
            HWND box = CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | BS_CHECKBOX, s, y,
                                       get_text_width(text, window, &f) + 2 * b, b, window,
                                       (HMENU)(intptr_t)theme_border_follows_id, nullptr, nullptr);
            SendMessageW(box, WM_SETFONT, (WPARAM)f.font, FALSE);
            CheckDlgButton(window, theme_border_follows_id, theme.thumbnail_border_same_as_image ? BST_CHECKED : 0);
            right = std::max<int>(right, get_child_rect(box).right);
        }
        // The check box line holds two zeros, so both rounds skip it.
        for (int k = 0; k < 2; k++)
        {
            if (line[k] <= 0)
                continue;
            const theme_swatch *sw = find_theme_swatch(line[k]);
            // The first swatch of the line has already updated first_right, so the text swatch
            // starts clear of it and of the widest one above.
            const int sx = k == 0 ? s : first_right + 2 * s;
            HWND swatch = create_color_swatch(sx, y, window, sw->label, sw->title, sw->color->r, sw->color->g,
                                              sw->color->b, sw->id, 1, 0);
            set_color_swatch_label(swatch, sw->label, k == 0 ? first_label : text_label, sw->title);
            const RECT r = get_child_rect(swatch);
            if (k == 0)
                first_right = std::max<int>(first_right, r.right);
            line_bottom = std::max<int>(line_bottom, r.bottom);
            right = std::max<int>(right, r.right);
        }
        // After the last line this gap is the bottom margin, so y is then the height needed.
        y = line_bottom + s;
    }
    *width = right + s;
    *height = y;
}

void refresh_theme_swatches()
{
    // Without the window there are no controls to update; a new one reads the record as it is
    // built.
    if (!theme_window)
        return;
    int n;
    const theme_swatch *swatches = get_theme_swatches(&n);
    for (int i = 0; i < n; i++)
        set_color_swatch_rgb(GetDlgItem(theme_window, swatches[i].id), swatches[i].color->r, swatches[i].color->g,
                             swatches[i].color->b);
    CheckDlgButton(theme_window, theme_border_follows_id, theme.thumbnail_border_same_as_image ? BST_CHECKED : 0);
}

LRESULT theme_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE:
        // The copy must be taken before any control can change the record, as Cancel returns to
        // it.
        theme_state.backup = theme;
        theme_modified = false;
        build_theme_window(window);
        center_window_on_frame(window);
        keep_popup_inside_parent(window);
        return 0;
    case WM_DESTROY:
        delete_gdi_object((HGDIOBJ *)&theme_state.font.font);
        remove_popup_window(window);
        // Lets open_theme make a new window next time instead of raising one that is gone.
        theme_window = nullptr;
        return 0;
    case WM_PAINT: paint_theme_separators(window); return 0;
    case WM_COMMAND:
        // lparam is the control's window and is zero for menus and accelerators; a high word of 0
        // is a button click.
        if (lparam && HIWORD(wparam) == 0)
            on_theme_command(window, LOWORD(wparam));
        return 0;
    case WM_CLOSE: close_theme_window_cancelled(window); return 0;
    case color_changed_message: on_theme_color((int)wparam, (COLORREF)lparam); return 0;
    case image_bar_click_message:
        if ((int)wparam == theme_help_id)
            show_help_topic(140);
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: return answer_tool_control_color(message, wparam);
    case WM_DPICHANGED:
    {
        // For this message lparam points to the window rectangle Windows suggests for the new DPI.
        if (const RECT *r = (const RECT *)lparam)
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        // Each pass destroys the first child and so makes the next one first, until none is left.
        while (HWND child = GetWindow(window, GW_CHILD))
            DestroyWindow(child);
        // The old font goes after the controls that were using it. The rebuild reads the current
        // record, so edits made so far are kept, and theme_modified and the backup still hold for
        // Cancel and OK.
        delete_gdi_object((HGDIOBJ *)&theme_state.font.font);
        build_theme_window(window);
        keep_window_on_monitor(window);
        // The separators have moved with the new spacing, so the whole client area is painted
        // again.
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void open_theme()
{
    if (theme_window)
    {
        // Size and position are left as they are, and so are the edits in progress.
        SetWindowPos(theme_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    HWND window =
        create_frame_popup({.name = u"theme", .proc = theme_window_proc, .style = CS_DBLCLKS, .extra_bytes = 0},
                           {.title = u"Theme", .style = theme_style});
    if (!window)
        return;
    theme_window = window;
    keep_window_on_monitor(window);
}
