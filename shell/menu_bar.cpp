/*
 * Paints a menu bar on the frame window, tracks which title the mouse is over and opens popup
 * menus on a click. The bar rectangle has to be set first, since painting and hit testing both
 * derive from it and the frame font. A click is first checked against running work, then matched
 * to a title, whose menu is built anew so that its grayed items reflect the current state. Chosen
 * items reach the frame as WM_COMMAND with the ids given here. The rectangle and the highlighted
 * index are the state kept between calls.
 */
#include "shell/menu_bar.h"

#include "controls/progress_windows.h"
#include "foundation/batch_state.h"
#include "foundation/message_box.h"
#include "foundation/frame_window.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/theme.h"
#include "image/busy_indicator.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_move.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "shell/command_availability.h"
#include "shell/frame_state.h"
#include "shell/recent_files.h"
#include "shell/transformation_menu.h"

namespace
{

// In client coordinates of the frame, like the mouse points tested against it. It stays all zero
// until set_menu_bar_rect runs.
RECT bar_rect = {};
// Index into menu_titles, -1 for none. It has to match what was last drawn on the frame, because
// hover handling skips the title it names.
int highlighted_title = -1;

// The order is tied to the switch in handle_menu_bar_click: index 3 opens the Script menu, and
// index 4 is handled by the default case.
const char16_t *const menu_titles[menu_title_count] = {u"File", u"Edit", u"Transformation", u"Script", u"Help"};

// One row of a menu table. The id is what the frame receives when the item is chosen; a
// separator's id is ignored.
struct menu_item
{
    const char16_t *text; // null: a separator
    int id;
};

struct plugin_group
{
    const char16_t *title;
    const menu_item *items;
    int count;
};

// These ids serve twice: as the menu command and as the key build_plugin_menu hands to
// is_plugin_editor_found to decide whether the item is grayed.
constexpr menu_item nik_items[] = {
    {u"Analog Efex Pro 2...", 1701},
    {u"Analog Efex Pro 3...", 1702},
    {u"Color Efex Pro 4...", 1703},
    {u"Color Efex Pro 5...", 1704},
    {u"Dfine 2...", 1705},
    {u"Dfine 3...", 1706},
    {u"HDR Efex Pro 2...", 1707},
    {u"Perspective Efex...", 1708},
    {u"Sharpener Pro 3 (Output)...", 1709},
    {u"Sharpener Pro 3 (Raw)...", 1710},
    {u"Silver Efex Pro 2...", 1711},
    {u"Silver Efex Pro 3...", 1712},
    {u"Viveza 2...", 1713},
    {u"Viveza 3...", 1714},
    {u"Nik 6 Analog Efex...", 1715},
    {u"Nik 6 Color Efex...", 1716},
    {u"Nik 6 Dfine...", 1717},
    {u"Nik 6 Perspective Efex...", 1718},
    {u"Nik 6 Pre-sharpener...", 1719},
    {u"Nik 6 Silver Efex...", 1720},
    {u"Nik 6 Viveza...", 1721},
    {u"Nik 7 Analog Efex...", 1722},
    {u"Nik 7 Color Efex...", 1723},
    {u"Nik 7 Dfine...", 1724},
    {u"Nik 7 HDR Efex...", 1725},
    {u"Nik 7 Pre-sharpener...", 1726},
    {u"Nik 7 Output Sharpener...", 1727},
    {u"Nik 7 Silver Efex...", 1728},
    {u"Nik 7 Viveza...", 1729},
};
constexpr menu_item topaz_items[] = {
    {u"DeNoise 6...", 1750},  {u"DeNoise AI...", 1752}, {u"ReMask 5...", 1751},
    {u"Sharpen AI...", 1753}, {u"Photo AI...", 1754},   {u"Gigapixel AI...", 1755},
};
constexpr menu_item dxo_items[] = {
    {u"FilmPack 5...", 1770},
    {u"FilmPack 6...", 1771},
    {u"FilmPack 7...", 1772},
};
// Each group becomes one submenu, in this order. The counts are computed from the arrays, so
// adding a row to a table needs no change here.
const plugin_group plugin_groups[] = {
    {u"Nik", nik_items, static_cast<int>(sizeof(nik_items) / sizeof(nik_items[0]))},
    {u"Topaz", topaz_items, static_cast<int>(sizeof(topaz_items) / sizeof(topaz_items[0]))},
    {u"DxO", dxo_items, static_cast<int>(sizeof(dxo_items) / sizeof(dxo_items[0]))},
};

// Ids 1403 to 1405 and 1408 to 1410 are enabled or grayed as ranges by build_script_menu, so a new
// item with an id inside a range would follow that range's rule.
constexpr menu_item script_items[] = {
    {u"Open Script...", 1401},
    {u"Insert Snippet...", 1402},
    {nullptr, 0},
    {u"Save Script with Image Names...", 1403},
    {u"Save Script without Image Names...", 1404},
    {u"Save Script with Image Copies...", 1405},
    {nullptr, 0},
    {u"Open Workspace Script...", 1406},
    {u"Recover Workspace...", 1407},
    {nullptr, 0},
    {u"Save Workspace Script with Image Names...", 1408},
    {u"Save Workspace Script without Image Names...", 1409},
    {u"Save Workspace Script with Image Copies...", 1410},
    {nullptr, 0},
    {u"Edit Search List...", 1412},
};

constexpr menu_item help_items[] = {
    {u"Index", 1601},
    {u"Glossary", 1602},
    {u"Getting Started", 1603},
    {u"Keyboard Shortcuts", 1604},
    {nullptr, 0},
    {u"Check for Update...", 1605},
    {nullptr, 0},
    {u"Create Portable Installation...", 1606},
    {nullptr, 0},
    {u"About Lumora...", 1600},
};

void add_item(HMENU menu, const char16_t *text, int id, bool unavailable)
{
    // The text may carry a shortcut after a tab, which the menu shows in a column of its own; the
    // tab part is display only and binds no key.
    AppendMenuW(menu, MF_STRING | (unavailable ? MF_GRAYED : 0u), static_cast<UINT_PTR>(id), text);
}

void add_separator(HMENU menu)
{
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
}

// Once attached, the submenu belongs to its parent and is destroyed with it. A null submenu, from
// a failed creation, just leaves the entry out.
void add_submenu(HMENU menu, HMENU submenu, const char16_t *title)
{
    if (submenu)
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), title);
}

// Saving, printing and the other commands that need an image of pixels of its own.
bool needs_ordinary_image()
{
    // True means the command is to be grayed: there is no current image, or the current one is of
    // another kind, such as a splitter.
    return !current_image || current_image->kind != image_kind_image;
}

int shown_recent_file_count()
{
    int limit = preferences.recent_files_count;
    // A preference outside 1 to recent_file_slots counts as the full number of slots, so 0 does
    // not hide the list. With a limit of 10 and 4 files stored, the result is 4.
    if (limit < 1 || limit > recent_file_slots)
        limit = recent_file_slots;
    int n = count_recent_files();
    return n < limit ? n : limit;
}

void add_recent_entries(HMENU menu, bool in_submenu)
{
    // The clear command comes first even when the history is empty. Only the submenu form adds a
    // separator after it.
    add_item(menu, u"Clear History", 1029, false);
    if (in_submenu)
        add_separator(menu);
    const int n = shown_recent_file_count();
    // The command id carries the list index: the third entry is sent as 1052. Files must therefore
    // keep their order between building the menu and handling the command.
    for (int i = 0; i < n; i++)
        add_item(menu, get_recent_file(i), 1050 + i, false);
}

HMENU build_plugin_menu()
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    add_item(menu, u"Setup", 1700, false);
    add_separator(menu);
    const bool no_image = needs_ordinary_image();
    for (const plugin_group &group : plugin_groups)
    {
        HMENU submenu = CreatePopupMenu();
        // A submenu that can't be created is skipped, and the remaining groups are still added.
        if (!submenu)
            continue;
        for (int i = 0; i < group.count; i++)
        {
            const menu_item &item = group.items[i];
            // Without an ordinary image the search for the editor isn't made at all, because the
            // first condition already grays the item.
            add_item(submenu, item.text, item.id, no_image || !is_plugin_editor_found(item.id));
        }
        add_submenu(menu, submenu, group.title);
    }
    return menu;
}

// Adds each item enabled; a menu with conditions changes the states afterwards, as
// build_script_menu does.
HMENU build_item_menu(const menu_item *items, int count)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    for (int i = 0; i < count; i++)
    {
        if (items[i].text)
            add_item(menu, items[i].text, items[i].id, false);
        else
            add_separator(menu);
    }
    return menu;
}

// Takes ownership of the menu, and accepts null from a failed build. The choice isn't returned
// here: without TPM_RETURNCMD it is sent to frame_window as a command. Destroying the menu also
// frees the submenus attached to it.
void track_and_destroy(HMENU menu, int x, int y)
{
    if (!menu)
        return;
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, x, y, 0, frame_window, nullptr);
    DestroyMenu(menu);
}

// Fills the title's rectangle before drawing the text, so the same call can switch a title between
// normal and highlighted colours without a repaint of the bar.
void draw_title(HDC dc, int title, const theme_color &background, const theme_color &text)
{
    RECT r = get_menu_title_rect(title);
    HBRUSH brush = CreateSolidBrush(RGB(background.r, background.g, background.b));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    HGDIOBJ old_font = SelectObject(dc, frame_font.font);
    SetTextColor(dc, RGB(text.r, text.g, text.b));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, menu_titles[title], -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The shared frame font must not stay selected in the caller's device context, so the earlier
    // font goes back in.
    SelectObject(dc, old_font);
}

// Draws at once, outside WM_PAINT, for hover changes. The device context is obtained and released
// within the call.
void draw_title_on_frame(int title, const theme_color &background, const theme_color &text)
{
    if (!frame_window)
        return;
    HDC dc = GetDC(frame_window);
    if (!dc)
        return;
    draw_title(dc, title, background, text);
    ReleaseDC(frame_window, dc);
}

bool contains(const RECT &r, int x, int y)
{
    // The right and bottom edges count as inside, unlike PtInRect. Neighbouring titles share an
    // edge, and a click exactly on it goes to the left one, which is tested first.
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// While one of these runs, a menu would start commands under its feet.
bool is_program_busy_modally()
{
    // A replaying script or an open transformation progress makes handle_menu_bar_click give up
    // silently, before it even looks at the position.
    return transformation_progress_count > 0 || script_replaying != 0;
}

} // namespace

void set_menu_bar_rect(int left, int top, int right, int bottom)
{
    bar_rect = RECT{left, top, right, bottom};
}

// Sums the widths of the titles before this one, each padded by the spacing on both sides. With
// spacing 8, the bar at left 0 and "File" 30 wide, title 0 spans 0 to 46 and title 1 starts at 46.
// The index isn't checked, so it must be 0 to 4.
RECT get_menu_title_rect(int title)
{
    const int s = frame_font.spacing;
    int x = s;
    for (int i = 0; i < title; i++)
        x += get_text_width(menu_titles[i], frame_window, &frame_font) + 2 * s;
    const int w = get_text_width(menu_titles[title], frame_window, &frame_font);
    return RECT{bar_rect.left + x - s, bar_rect.top, bar_rect.left + x + w + s, bar_rect.bottom};
}

int get_highlighted_menu_title()
{
    return highlighted_title;
}

void paint_menu_bar(HDC dc)
{
    HBRUSH brush = CreateSolidBrush(RGB(theme.menu_background.r, theme.menu_background.g, theme.menu_background.b));
    FillRect(dc, &bar_rect, brush);
    DeleteObject(brush);
    // Every title is drawn in normal colours, whatever highlighted_title says.
    for (int i = 0; i < menu_title_count; i++)
        draw_title(dc, i, theme.menu_background, theme.menu_text);
}

void unhighlight_menu_title(int title)
{
    // The test is on the stored highlight, not on the argument, so a call with nothing lit draws
    // nothing.
    if (highlighted_title < 0)
        return;
    // The argument only selects what is redrawn; the stored highlight is cleared even if the
    // argument is out of range.
    if (title >= 0 && title < menu_title_count)
        draw_title_on_frame(title, theme.menu_background, theme.menu_text);
    highlighted_title = -1;
}

bool track_menu_bar_hover(int x, int y)
{
    if (!contains(bar_rect, x, y))
    {
        // Leaving the bar drops the highlight, and the false result lets the frame handle the move
        // itself.
        unhighlight_menu_title(highlighted_title);
        return false;
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    for (int i = 0; i < menu_title_count; i++)
    {
        // Skipping the lit title keeps small moves within it from redrawing it each time.
        if (i == highlighted_title || !contains(get_menu_title_rect(i), x, y))
            continue;
        // The old title has to be restored first: this call resets highlighted_title to -1, which
        // would wipe the new index if it ran after the assignment below.
        unhighlight_menu_title(highlighted_title);
        draw_title_on_frame(i, theme.highlighted_menu_background, theme.highlighted_menu_text);
        highlighted_title = i;
        break;
    }
    // Also true on the empty part of the bar beyond the titles, where an earlier highlight stays
    // as it is.
    return true;
}

bool handle_menu_bar_click(int x, int y)
{
    // This check comes before the batch check, so during a replay or a transformation with
    // progress no warning box appears.
    if (is_program_busy_modally())
        return false;
    // Clicks outside the bar leave before the batch check; otherwise any click in the frame would
    // raise the warning.
    if (!contains(bar_rect, x, y))
        return false;
    if (batch_running || menu_lock)
    {
        // The program's boxes stay silent during a batch, but this one answers the user's own click.
        begin_modal_box();
        MessageBoxW(frame_window, u"Menu is disabled while batch process is running", u"Warning", MB_OK);
        end_modal_box();
        return false;
    }
    int title = -1;
    for (int i = 0; i < menu_title_count && title < 0; i++)
    {
        if (contains(get_menu_title_rect(i), x, y))
            title = i;
    }
    if (title < 0)
        return false;
    RECT r = get_menu_title_rect(title);
    // The popup hangs from the bottom left corner of the title. Tracking wants screen coordinates,
    // hence the conversion from the frame's client area.
    POINT corner{r.left, bar_rect.bottom};
    if (frame_window)
        ClientToScreen(frame_window, &corner);
    switch (title)
    {
    case 0: show_file_menu(corner.x, corner.y); break;
    case 1: show_edit_menu(corner.x, corner.y); break;
    case 2: show_transformation_menu(corner.x, corner.y); break;
    case 3: show_script_menu(corner.x, corner.y); break;
    default: track_and_destroy(build_help_menu(), corner.x, corner.y); break;
    }
    // Tracking a popup returns only after it closes, so the title keeps its highlight while its
    // menu is open.
    unhighlight_menu_title(highlighted_title);
    return true;
}

HMENU build_file_menu()
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    const bool no_image = !current_image;
    const bool not_ordinary = needs_ordinary_image();
    // Placement 0 puts the history in a submenu below the open commands; any other value lists it
    // at the end of this menu, after Quit.
    const bool recent_in_submenu = preferences.recent_files_placement == 0;

    add_item(menu, u"New...\tCtrl-N", 1000, false);
    add_separator(menu);
    add_item(menu, u"Open...\tCtrl-O", 1001, false);
    add_item(menu, u"Open from Default...", 1004, false);
    add_item(menu, u"Open List...", 1010, false);
    if (recent_in_submenu)
    {
        HMENU recent = CreatePopupMenu();
        // If the submenu can't be created, the history is left out and the rest of the menu is
        // still built.
        if (recent)
        {
            add_recent_entries(recent, true);
            add_submenu(menu, recent, u"Open Recent...");
        }
    }
    add_separator(menu);
    add_item(menu, u"Save Back...", 1002, not_ordinary);
    // Having no image is tested first, so is_current_file_unchanged isn't called with a null
    // image. Unlike the save items around it, this one doesn't test the image's kind.
    add_item(menu, u"Re-Save...", 1030, no_image || !is_current_file_unchanged(current_image));
    add_item(menu, u"Save As...\tCtrl-S", 1003, not_ordinary);
    add_item(menu, u"Save - Copy Metadata...", 1013, not_ordinary);
    add_item(menu, u"Save to Default...", 1005, not_ordinary);
    add_item(menu, u"Collapse", 1006, not_ordinary);
    add_item(menu, u"Export...", 1007, not_ordinary);
    add_separator(menu);
    add_item(menu, u"Close", 1011, not_ordinary);
    // Needs just a current image of whatever kind, so with a splitter selected Close is grayed and
    // this item is not.
    add_item(menu, u"Close All Images", 1012, no_image);
    add_separator(menu);
    add_item(menu, u"Save Profile As...", 1009, not_ordinary);
    add_separator(menu);
    add_item(menu, u"Print...\tCtrl-P", 1020, not_ordinary);
    add_separator(menu);
    add_item(menu, u"Geotag Folder...", 1021, false);
    add_separator(menu);
    add_submenu(menu, build_plugin_menu(), u"Plug-ins");
    add_separator(menu);
    add_item(menu, u"Preferences...", 1022, false);
    add_item(menu, u"Set Default Folder...", 1008, false);
    add_item(menu, u"Color Management...", 1023, false);
    add_item(menu, u"Monitor/Printer Curves...", 1024, false);
    add_item(menu, u"21-Step Gray Calibration...", 1025, false);
    add_separator(menu);
    add_item(menu, u"Card to Folder...", 1026, false);
    add_separator(menu);
    add_item(menu, u"White Screen", 1027, false);
    add_separator(menu);
    add_item(menu, u"Quit\tCtrl-Q", 1028, false);
    if (!recent_in_submenu)
    {
        add_separator(menu);
        add_recent_entries(menu, false);
    }
    return menu;
}

HMENU build_edit_menu()
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    // May be null. Each condition below that reads p tests no_image first and relies on the short
    // circuit, so that order must be kept.
    image *p = current_image;
    const bool no_image = !p;
    const bool not_ordinary = needs_ordinary_image();
    const bool is_top = p && is_top_level_image(p);
    image *parent = p ? get_parent_image(p) : nullptr;

    add_item(menu, u"Image Info...", 1109, not_ordinary);
    add_item(menu, u"Edit Transformation...", 1108, not_ordinary);
    add_item(menu, u"Full Screen\tCtrl-F", 1120, no_image);
    add_separator(menu);
    add_item(menu, u"Copy Image to Clipboard", 1100, not_ordinary);
    add_item(menu, u"Paste Image from Clipboard", 1101, !clipboard_has_image_or_files());
    add_item(menu, u"Drop Files from Clipboard", 1121, !IsClipboardFormatAvailable(CF_HDROP));
    add_separator(menu);
    add_item(menu, u"Select Previous", 1102, no_image || is_top);
    add_item(menu, u"Select Next", 1103, no_image || p->child_count == 0);
    add_separator(menu);
    add_item(menu, u"Show Dependencies...", 1140, not_ordinary);
    add_separator(menu);
    // The parent has to exist and must not be a top-level image itself, so the direct child of a
    // top-level image can't move up.
    add_item(menu, u"Move Up", 1104, no_image || is_top || !parent || is_top_level_image(parent));
    // Having children isn't enough: one of them must also be the current child that
    // peek_current_child returns.
    add_item(menu, u"Move Down", 1105, no_image || is_top || p->child_count == 0 || !peek_current_child(p));
    add_item(menu, u"Move Left", 1106, no_image || !can_move_image_left(p));
    add_item(menu, u"Move Right", 1107, no_image || !can_move_image_right(p));
    add_separator(menu);
    add_item(menu, u"Add Splitter After\tIns", 1112, no_image || p->kind == image_kind_splitter);
    // A splitter can't be followed directly by another splitter.
    add_item(menu, u"Add Branch to Splitter", 1113,
             no_image || (p->kind != image_kind_splitter && p->kind != image_kind_side_branch));
    add_item(menu, u"Clone Branch", 1116, no_image || p->kind == image_kind_splitter);
    add_separator(menu);
    add_item(menu, u"Convert to Copy", 1135, no_image);
    add_separator(menu);
    add_item(menu, u"Count Colors...", 1110, not_ordinary);
    add_separator(menu);
    add_item(menu, u"Toggle Breakpoint", 1117, not_ordinary);
    add_item(menu, u"Delete All Breakpoints", 1118, false);
    // Appended directly because add_item knows only the grayed flag, and this item shows a check
    // mark instead.
    AppendMenuW(menu, MF_STRING | (breakpoints_disabled ? MF_CHECKED : 0u), 1119, u"Disable Breakpoints");
    add_separator(menu);
    add_item(menu, u"Create Color Line from Image...", 1141, false);
    return menu;
}

HMENU build_script_menu()
{
    HMENU menu = build_item_menu(script_items, static_cast<int>(sizeof(script_items) / sizeof(script_items[0])));
    if (!menu)
        return nullptr;
    // The plain script items need an ordinary image, while the workspace items are enabled with a
    // current image of any kind.
    const UINT script_state = needs_ordinary_image() ? MF_GRAYED : MF_ENABLED;
    const UINT workspace_state = current_image ? MF_ENABLED : MF_GRAYED;
    // The items are looked up by id, not position, so separators and reordering in script_items
    // don't matter, but the three ids must stay consecutive.
    for (UINT id = 1403; id <= 1405; id++)
        EnableMenuItem(menu, id, MF_BYCOMMAND | script_state);
    for (UINT id = 1408; id <= 1410; id++)
        EnableMenuItem(menu, id, MF_BYCOMMAND | workspace_state);
    return menu;
}

HMENU build_help_menu()
{
    return build_item_menu(help_items, static_cast<int>(sizeof(help_items) / sizeof(help_items[0])));
}

void show_file_menu(int x, int y)
{
    track_and_destroy(build_file_menu(), x, y);
}

void show_edit_menu(int x, int y)
{
    track_and_destroy(build_edit_menu(), x, y);
}

void show_script_menu(int x, int y)
{
    track_and_destroy(build_script_menu(), x, y);
}
