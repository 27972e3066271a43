/*
 * Runs a popup window listing the images related to one shown image, each as a button with icons
 * beside it. The shown image, its rows and the Back history live in `dependencies`, while
 * `dependency_view` holds the font, icons, button handles and measures the window was built with.
 * Opening, a refresh message, a row click and Back each set the shown image and then call
 * build_dependency_list, which collects and sorts the rows, labels the buttons and fits the window
 * height. Both states hold plain pointers and handles, so forget_dependency_image has to run
 * before an image is freed, and font, controls, list and icons have to be built in the order
 * WM_CREATE uses.
 */
#include "shell/show_dependencies.h"

#include <algorithm>
#include <utility>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/interface_bitmaps.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/tool_windows.h"
#include "foundation/format_text.h"
#include "image/buffer_drawing.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "shell/tool_window_parts.h"
#include "shell/window_position.h"

dependency_window_state dependencies{};

namespace
{

// WS_THICKFRAME lets the user drag the borders, but WM_GETMINMAXINFO pins the height, so in effect
// just the width changes.
constexpr DWORD dependency_style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;

// Everything here depends on the monitor's DPI and is rebuilt when that changes.
struct dependency_layout
{
    ui_font font;
    pixel_buffer icons[4]; // Up, Down, Input, Mask
    int height;            // the fixed outer height, -1 before the first layout
    int first_row_top;
    HWND rows[dependency_row_limit];
};

dependency_layout dependency_view{};

// A duplicate is a row equal in kind, image and mask, so one image may still appear under several
// kinds or once per mask. When the table is full further rows are ignored. Sorting comes later, so
// the order of collecting decides which rows get a place.
void add_dependency_row(int kind, image *img, int mask)
{
    for (int i = 0; i < dependencies.row_count; i++)
    {
        const dependency_row &r = dependencies.rows[i];
        if (r.kind == kind && r.img == img && r.mask == mask)
            return;
    }
    if (dependencies.row_count >= dependency_row_limit)
        return;
    dependencies.rows[dependencies.row_count++] = dependency_row{kind, img, mask};
}

bool fills_input_of(const image *user, const image *input)
{
    // The count can be nonzero while the array is null, hence the test inside the loop.
    for (int i = 0; i < user->input_count; i++)
        if (user->inputs && user->inputs[i] == input)
            return true;
    return false;
}

// Called once per image of the walk, it tests x against the shown image in both directions, so one
// walk finds what the shown image uses and what uses it. If x is an input of the shown image and
// also has a mask made from it, x gets two rows, kinds 6 and 13. The shown image must not be null.
bool collect_dependency_relations(image *x, void *)
{
    image *s = dependencies.shown;
    if (fills_input_of(s, x))
        add_dependency_row(dependency_input, x, -1);
    if (x != s)
    {
        for (int n = 0; n < s->mask_count; n++)
        {
            const mask_slot *slot = get_mask_slot(s, n);
            if (slot && slot->source_image && slot->source_image != s && slot->source_image == x)
                add_dependency_row(dependency_mask_source, x, n);
        }
    }
    if (fills_input_of(x, s))
        add_dependency_row(dependency_input_user, x, -1);
    if (x != s)
    {
        for (int n = 0; n < x->mask_count; n++)
        {
            const mask_slot *slot = get_mask_slot(x, n);
            if (slot && slot->source_image == s)
                add_dependency_row(dependency_mask_user, x, n);
        }
    }
    return false;
}

// Gives the caption alone for a row without a mask, otherwise "caption - mask name", followed by "
// from: " and the source description when there is one.
void format_dependency_row(const dependency_row &row, char16_t *text, size_t size)
{
    char16_t caption[image_caption_size + 20];
    format_image_caption(row.img, caption);
    if (row.mask < 0)
    {
        format_text(text, size, u"%s", caption);
        return;
    }
    // The mask number counts in the masks of whichever image uses the other. For kind 5 with mask
    // 2 that is slot 2 of the shown image, for kind 13 with mask 2 it is slot 2 of the row's own
    // image.
    const image *owner = row.kind == dependency_mask_source ? dependencies.shown : row.img;
    const mask_slot *slot = get_mask_slot(owner, row.mask);
    char16_t mask_text[600];
    if (!slot)
        mask_text[0] = 0;
    else if (slot->source_description[0])
        format_text(mask_text, u"%s from: %s", slot->name, slot->source_description);
    else
        format_text(mask_text, u"%s", slot->name);
    format_text(text, size, u"%s - %s", caption, mask_text);
}

int get_dependency_client_width(HWND window)
{
    const ui_font &f = dependency_view.font;
    const int s = f.spacing, b = f.button_size;
    (void)window;
    // The wider of the top button line and a full row. With b = 24, s = 4 and a field width of 200
    // the first is 64 and the second 72 + 20 + 200 = 292, so 292 is returned.
    return std::max(2 * s + b + s + b + s, 3 * b + 5 * s + f.wide_field_width);
}

// Keeps the width the user has chosen and changes just the height. With b = 24, s = 4 and
// first_row_top = 36, three rows need 3 * 28 + 36 = 120 client pixels, to which the frame and
// caption are added.
void size_dependency_window(HWND window)
{
    const ui_font &f = dependency_view.font;
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right > 0 ? client.right : get_dependency_client_width(window);
    RECT r{0, 0, width, (f.button_size + f.spacing) * dependencies.row_count + dependency_view.first_row_top};
    adjust_window_rect_dpi(&r, (DWORD)GetWindowLongW(window, GWL_STYLE), window);
    // Stored before the resize because WM_GETMINMAXINFO limits the window to this value; the old
    // height there could hold the window at its former size.
    dependency_view.height = r.bottom - r.top;
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, dependency_view.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void create_show_dependencies_controls(HWND window)
{
    const ui_font &f = dependency_view.font;
    const int s = f.spacing, b = f.button_size, w = f.wide_field_width;
    static const char16_t *const back_names[] = {u"left.bmp"};
    static const char16_t *const back_tips[] = {u"Go back to previous transformation"};
    HWND back = create_image_bar(s, s, image_bar_plain, b, 1, 1, back_names, back_tips, window, dependency_back_id);
    // The history can be non-empty here, since a DPI change rebuilds the controls without clearing
    // it.
    set_image_bar_button_disabled(back, 0, dependencies.back_count == 0);
    make_help_bar(window, 2 * s + b, s, dependency_help_id, &f);
    dependency_view.first_row_top = s + b + 2 * s;
    // All row buttons are made once and start hidden; build_dependency_list later shows as many as
    // it has rows. Their left edge, 3 * b + 4 * s, lies just past the three icon columns.
    for (int i = 0; i < dependency_row_limit; i++)
    {
        HWND row = CreateWindowExW(0, u"Button", u"", WS_CHILD | BS_PUSHBUTTON | BS_LEFT, 3 * b + 4 * s,
                                   dependency_view.first_row_top + i * (b + s), w, b, window,
                                   (HMENU)(intptr_t)(dependency_first_row_id + i), nullptr, nullptr);
        SendMessageW(row, WM_SETFONT, (WPARAM)f.font, FALSE);
        dependency_view.rows[i] = row;
    }
    RECT client;
    GetClientRect(window, &client);
    // Sets the width and leaves the client height as it is, because the height depends on rows not
    // yet collected.
    RECT r{0, 0, get_dependency_client_width(window), client.bottom};
    adjust_window_rect_dpi(&r, (DWORD)GetWindowLongW(window, GWL_STYLE), window);
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Needs the font measures, so it runs after build_dependency_window. The order of names fixes the
// icon indexes that paint_dependencies uses.
void load_dependency_icons()
{
    const int b = dependency_view.font.button_size;
    const char16_t *names[] = {u"Up.bmp", u"Down.bmp", u"Input.bmp", u"Mask.bmp"};
    for (int i = 0; i < 4; i++)
        load_ui_bitmap(&dependency_view.icons[i], names[i], b, b);
}

void free_dependency_icons()
{
    for (pixel_buffer &icon : dependency_view.icons)
        free_pixel_buffer(&icon);
}

void paint_dependencies(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // The whole background is filled here, as WM_ERASEBKGND reports the erasing as done without
    // drawing.
    fill_with_mid_grey(window, dc);
    const ui_font &f = dependency_view.font;
    const int s = f.spacing, b = f.button_size;
    for (int i = 0; i < dependencies.row_count; i++)
    {
        // The bits of the kind pick the icons: 13 (8 + 4 + 1) draws Down and Mask, 6 (4 + 2) draws
        // Up and Input, and 0 draws Up alone.
        const int kind = dependencies.rows[i].kind;
        // Must stay the same formula as in create_show_dependencies_controls, or the icons no
        // longer line up with their buttons.
        const int y = dependency_view.first_row_top + i * (b + s);
        draw_pixel_buffer_centered(dc, &dependency_view.icons[kind & 8 ? 1 : 0], s, y, b, b);
        if (kind & 2)
            draw_pixel_buffer_centered(dc, &dependency_view.icons[2], s + (b + s), y, b, b);
        if (kind & 1)
            draw_pixel_buffer_centered(dc, &dependency_view.icons[3], s + 2 * (b + s), y, b, b);
    }
    EndPaint(window, &ps);
}

void set_back_enabled(HWND window)
{
    set_image_bar_button_disabled(GetDlgItem(window, dependency_back_id), 0, dependencies.back_count == 0);
}

void show_dependency_image(HWND window, image *img)
{
    // While this is set, a refresh arriving from within select_image counts as this window's own
    // step and keeps the Back history.
    dependencies.navigating = true;
    dependencies.shown = img;
    select_image(img);
    // Selecting may have refreshed the window already; the list follows the shown image.
    dependencies.navigating = false;
    build_dependency_list();
    InvalidateRect(window, nullptr, TRUE);
}

void on_dependency_row(HWND window, int i)
{
    if (i < 0 || i >= dependencies.row_count)
        return;
    // Copied out first, because showing the image rebuilds the rows.
    image *target = dependencies.rows[i].img;
    // With a full history the click still goes to the image, but the step is not recorded, so Back
    // later skips it.
    if (dependencies.back_count >= dependency_back_limit)
        report_error(u"Too many levels for back button");
    else
    {
        dependencies.back_stack[dependencies.back_count++] = dependencies.shown;
        set_back_enabled(window);
    }
    show_dependency_image(window, target);
}

// The image being left is not remembered. With A, B in the history and C shown, Back shows B and
// leaves A.
void on_dependency_back(HWND window)
{
    if (dependencies.back_count == 0)
        return;
    image *previous = dependencies.back_stack[--dependencies.back_count];
    set_back_enabled(window);
    show_dependency_image(window, previous);
}

// A refresh that did not come from a row click or Back means the current image was changed
// elsewhere, so the old trail is dropped.
void on_dependency_refresh(HWND window)
{
    if (dependencies.navigating)
        dependencies.navigating = false;
    else
    {
        dependencies.back_count = 0;
        set_back_enabled(window);
    }
    dependencies.shown = current_image;
    build_dependency_list();
    InvalidateRect(window, nullptr, TRUE);
}

void build_dependency_window(HWND window)
{
    init_ui_font(window, &dependency_view.font);
    // A negative height lifts the limit in WM_GETMINMAXINFO until the list has been laid out
    // again.
    dependency_view.height = -1;
    create_show_dependencies_controls(window);
}

} // namespace

void build_dependency_list()
{
    dependencies.row_count = 0;
    image *s = dependencies.shown;
    if (s)
    {
        if (!is_top_level_image(s) && s->parent)
            add_dependency_row(dependency_parent, s->parent, -1);
        for (int i = 0; i < s->child_count; i++)
            if (s->children[i])
                add_dependency_row(dependency_child, s->children[i], -1);
        // Rows arrive in the order found and are then grouped by kind: parent, mask sources,
        // inputs, children, mask users, input users. Equal kinds may change places: 8a, 8b, 5
        // becomes 5, 8b, 8a.
        for_each_image(collect_dependency_relations, nullptr);
        // Smallest kind first, as an exchange sort.
        for (int i = 0; i < dependencies.row_count; i++)
            for (int j = i + 1; j < dependencies.row_count; j++)
                if (dependencies.rows[j].kind < dependencies.rows[i].kind)
                    std::swap(dependencies.rows[i], dependencies.rows[j]);
    }
    // The rows are valid without a window; just the buttons and the sizing need one.
    HWND window = dependencies.window;
    if (!window)
        return;
    for (int i = 0; i < dependency_row_limit; i++)
    {
        HWND row = dependency_view.rows[i];
        if (i >= dependencies.row_count)
        {
            ShowWindow(row, SW_HIDE);
            continue;
        }
        char16_t text[1200];
        format_dependency_row(dependencies.rows[i], text, 1200);
        SetWindowTextW(row, text);
        ShowWindow(row, SW_SHOW);
    }
    size_dependency_window(window);
}

void forget_dependency_image(image *img)
{
    if (!img)
        return;
    // Compacts the history in place and keeps its order: A, B, A, C without A becomes B, C.
    int kept = 0;
    for (int i = 0; i < dependencies.back_count; i++)
        if (dependencies.back_stack[i] != img)
            dependencies.back_stack[kept++] = dependencies.back_stack[i];
    dependencies.back_count = kept;
    // Worked out before the shown image is cleared below, since that comparison would fail
    // afterwards.
    bool listed = dependencies.shown == img;
    for (int i = 0; i < dependencies.row_count; i++)
        listed |= dependencies.rows[i].img == img;
    if (dependencies.shown == img)
        dependencies.shown = nullptr;
    if (dependencies.window && listed)
    {
        // The rows must not name the image once it is gone.
        dependencies.row_count = 0;
        build_dependency_list();
        set_back_enabled(dependencies.window);
        InvalidateRect(dependencies.window, nullptr, TRUE);
    }
    else if (dependencies.window)
        set_back_enabled(dependencies.window);
}

LRESULT handle_show_dependencies(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE:
        // Set first, because build_dependency_list leaves the buttons alone while this is null.
        dependencies.window = window;
        build_dependency_window(window);
        center_window_on_frame(window);
        build_dependency_list();
        load_dependency_icons();
        return 0;
    case WM_DESTROY:
        free_dependency_icons();
        delete_gdi_object((HGDIOBJ *)&dependency_view.font.font);
        remove_popup_window(window);
        dependencies.window = nullptr;
        show_dependencies_window = nullptr;
        return 0;
    case WM_SIZE:
    {
        const ui_font &f = dependency_view.font;
        const int b = f.button_size, s = f.spacing;
        // The reverse of the sum in get_dependency_client_width: with b = 24 and s = 4, a client
        // width of 292 gives buttons of 200. A very narrow window still gives 1.
        const int width = std::max(1, LOWORD(lparam) - (3 * b + 5 * s));
        for (int i = 0; i < dependency_row_limit; i++)
            if (HWND row = dependency_view.rows[i])
                SetWindowPos(row, nullptr, 0, 0, width, b, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint_dependencies(window); return 0;
    case WM_GETMINMAXINFO:
        // The height is zero before the first window is built and -1 during a rebuild; the
        // system's own limits then stand.
        if (dependency_view.height > 0)
        {
            MINMAXINFO *info = (MINMAXINFO *)lparam;
            info->ptMinTrackSize.x = dependency_view.font.wide_field_width;
            info->ptMinTrackSize.y = dependency_view.height;
            info->ptMaxTrackSize.y = dependency_view.height;
        }
        return 0;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        // A nonzero lparam means a control sent this, not a menu or accelerator. Hidden rows fall
        // within the id range too, so on_dependency_row checks the index against the row count.
        if (lparam && HIWORD(wparam) == BN_CLICKED && id >= dependency_first_row_id &&
            id < dependency_first_row_id + dependency_row_limit)
            on_dependency_row(window, id - dependency_first_row_id);
        return 0;
    }
    case image_bar_click_message:
        if ((int)wparam == dependency_help_id)
            show_help_topic(1990);
        else if ((int)wparam == dependency_back_id)
            on_dependency_back(window);
        return 0;
    case tool_refresh_message: on_dependency_refresh(window); return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: return answer_tool_control_color(message, wparam, true);
    case WM_DPICHANGED:
    {
        if (const RECT *r = (const RECT *)lparam)
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        // Each pass fetches the first remaining child, so the loop ends when none is left.
        while (HWND child = GetWindow(window, GW_CHILD))
            DestroyWindow(child);
        // Icons and font were made for the old scale and are released before the rebuild
        // overwrites their handles.
        free_dependency_icons();
        delete_gdi_object((HGDIOBJ *)&dependency_view.font.font);
        build_dependency_window(window);
        load_dependency_icons();
        // The new buttons start hidden and without text, so the list has to be filled in again.
        build_dependency_list();
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void open_show_dependencies()
{
    // Set before the window is created, because WM_CREATE already builds the list from it.
    dependencies.shown = current_image;
    if (dependencies.window)
    {
        SetWindowPos(dependencies.window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    else
    {
        HWND window = create_frame_popup({.name = u"show dependencies",
                                          .proc = handle_show_dependencies,
                                          .style = CS_DBLCLKS,
                                          .extra_bytes = 8,
                                          .gray = false},
                                         {.title = u"Show Dependencies", .style = dependency_style});
        if (!window)
            return;
        show_dependencies_window = window;
    }
    // WM_CREATE has run inside create_frame_popup, so the handle is set by now. For a window that
    // was already open, this message is what brings its list up to date.
    PostMessageW(dependencies.window, tool_refresh_message, 0, 0);
}
