// The "Copy Card to Folder" dialog: the settings, the checks before a copy, the copy with its
// status lines, geotagging, and erasing what was copied from the card.
#include "controls/card_to_folder_dialog.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/dialog_settings_menu.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "files/card_to_folder.h"
#include "files/default_folder.h"
#include "files/exiftool.h"
#include "files/missing_file.h"
#include "files/file_dialogs.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "framework/progress_popup.h"
#include "platform/unicode.h"
#include "platform/win/win.h"

namespace fs = std::filesystem;

namespace
{

// Runs a modal dialog that copies the files of a card to a folder and can then geotag the copies
// and erase the card's files. The choices live in the global card_settings: boxes and lists write
// to it at once, edit fields only when they are read. The controls and measurements live in a
// state object on the opening function's stack, reached through card_dialog. The layout builds the
// controls from both and is repeated after a DPI change or when settings are replaced. A copy
// reads the fields, runs the checks, copies with progress callbacks, geotags, reports and erases,
// in that order.
constexpr int card_dialog_id = 2750;
constexpr int card_format_id = 101, card_help_id = 104, card_list_id = 105, card_explore_id = 106;
constexpr int card_extension_id = 107, card_target_id = 108, card_target_button = 109, card_exists_id = 110;
constexpr int card_not_empty_id = 111, card_gpx_id = 120, card_gpx_button = 121, card_hour_id = 123;
constexpr int card_minute_id = 124, card_status1_id = 130, card_status2_id = 131, card_progress_id = 132;
constexpr int card_settings_id = 103, card_first_date_format = 114;

// Ties a check box to its setting through a member pointer, so that drawing the checks and
// toggling them share one table.
struct card_box
{
    int id;
    int32_t card_to_folder_settings::*field;
};
// The ids must match those that layout_card_dialog gives its boxes. A box without an entry here
// would neither show its setting nor react to a click.
const card_box card_boxes[] = {{127, &card_to_folder_settings::verify_copy},
                               {102, &card_to_folder_settings::delete_files},
                               {128, &card_to_folder_settings::subfolders},
                               {112, &card_to_folder_settings::by_date},
                               {113, &card_to_folder_settings::by_extension},
                               {119, &card_to_folder_settings::geotag},
                               {122, &card_to_folder_settings::custom_time_zone},
                               {125, &card_to_folder_settings::dst},
                               {126, &card_to_folder_settings::save_originals}};

// gnome-disks, when installed, from the directories of PATH.
std::string find_disks_program()
{
    const char *path = std::getenv("PATH");
    // getenv returns null when PATH is not set, and a string stream cannot be built from null.
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
    {
        std::error_code e;
        const fs::path p = fs::path(dir) / "gnome-disks";
        // An empty PATH entry is skipped, as it would look in the current directory. The form with
        // an error code keeps an unreadable directory from throwing.
        if (!dir.empty() && fs::is_regular_file(p, e))
            return p.string();
    }
    return "";
}

// A popup list text: a leading null, a null after each entry and U+0001 at the end. time_zone_hour
// stores the index, so 0 is −12, 12 is +00 and 17 is +05; inserting an entry would change the
// meaning of stored settings. The sign after each null also keeps the digits from being read as
// part of an octal escape.
const char16_t card_hours[] = u"\0\u221212\0\u221211\0\u221210\0\u221209\0\u221208\0\u221207\0\u221206\0\u221205\0"
                              u"\u221204\0\u221203\0\u221202\0\u221201\0+00\0+01\0+02\0+03\0+04\0+05\0+06\0+07\0"
                              u"+08\0+09\0+10\0+11\0+12\0+13\0+14\0\u0001";

// Lives for one showing of the dialog. A height of 0 means that no layout has been finished, and
// the sizing code tests for that.
struct card_dialog_state
{
    ui_font font{};
    std::vector<HWND> children;
    std::vector<HWND> geotag_rows; // rows 12 to 14
    // Listed once when the dialog opens. The position of a volume here is its index in the card
    // list.
    std::vector<mounted_volume> volumes;
    // The status lines and the window's client height with the geotag rows shown; without
    // them both move up by the rows' height.
    int status_y = 0, width = 0, height = 0, geotag_height = 0;
    // The file being copied and the count; -1 while idle.
    int progress = -1, progress_count = 0;
};
// Set just before the dialog opens and null again after it closes. Apart from the progress bar,
// the code uses it without a test, so it must not run outside that time.
card_dialog_state *card_dialog = nullptr;

// Needs the font to be ready. Each window made here is also entered in children, otherwise a
// rebuild would leave it behind.
HWND card_child(HWND dialog, const char16_t *cls, const char16_t *text, DWORD style, int x, int y, int w, int h, int id)
{
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog, (HMENU)(intptr_t)id,
                             nullptr, nullptr);
    SendMessageW(c, WM_SETFONT, (WPARAM)card_dialog->font.font, 0);
    card_dialog->children.push_back(c);
    return c;
}

// Black over the share of the files done, white for the rest; nothing while idle.
LRESULT card_progress_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r{};
    GetClientRect(window, &r);
    const card_dialog_state *d = card_dialog;
    if (d && d->progress >= 0)
    {
        // The last file has to fill the bar, hence count - 1: at a width of 300 with 5 files,
        // index 2 gives 150 and index 4 gives 300. A single file would divide by zero and leaves
        // filled at 0. The 64-bit product cannot overflow.
        const int filled = d->progress_count > 1 ? int(int64_t(r.right) * d->progress / (d->progress_count - 1)) : 0;
        RECT black = {0, 0, filled, r.bottom}, white = {filled, 0, r.right, r.bottom};
        FillRect(dc, &black, (HBRUSH)GetStockObject(BLACK_BRUSH));
        FillRect(dc, &white, (HBRUSH)GetStockObject(WHITE_BRUSH));
    }
    else
        FillRect(dc, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
    EndPaint(window, &ps);
    return 0;
}

void show_card_progress(HWND dialog, int position, int count)
{
    card_dialog->progress = position;
    card_dialog->progress_count = count;
    HWND bar = GetDlgItem(dialog, card_progress_id);
    InvalidateRect(bar, nullptr, TRUE);
    // Paints at once. The copy runs inside a command handler, so an ordinary paint message could
    // wait until the copy is over.
    UpdateWindow(bar);
}

// The window size for a client area of the given width and the rows' height.
SIZE card_window_size(HWND dialog, int client_width)
{
    const card_dialog_state &d = *card_dialog;
    // d.height includes the geotag rows. With a height of 600 and rows of 90, the client area is
    // 510 high while geotagging is off.
    RECT rc{0, 0, client_width, d.height - (card_settings.geotag ? 0 : d.geotag_height)};
    AdjustWindowRectExForDpi(&rc, DWORD(GetWindowLongW(dialog, GWL_STYLE)), FALSE, 0, GetDpiForWindow(dialog));
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

void show_geotag_controls(HWND dialog)
{
    const card_to_folder_settings &s = card_settings;
    for (HWND c : card_dialog->geotag_rows)
        ShowWindow(c, s.geotag ? SW_SHOW : SW_HIDE);
    // These three are not in geotag_rows, because they need the custom time zone box as well as
    // the geotag box.
    for (int id : {card_hour_id, card_minute_id, 125})
        ShowWindow(GetDlgItem(dialog, id), s.geotag && s.custom_time_zone ? SW_SHOW : SW_HIDE);
    const card_dialog_state &d = *card_dialog;
    if (d.height == 0)
        return;
    // line must equal the h + sp that layout_card_dialog steps by, since both place the same three
    // status controls.
    const int up = s.geotag ? 0 : d.geotag_height, line = d.font.text_height + d.font.spacing;
    const int ids[] = {card_status1_id, card_progress_id, card_status2_id};
    for (int i = 0; i < 3; i++)
        SetWindowPos(GetDlgItem(dialog, ids[i]), nullptr, d.font.spacing, d.status_y - up + i * line, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The width a person gave the dialog stays; the height is the rows'.
    RECT client{};
    GetClientRect(dialog, &client);
    const SIZE size = card_window_size(dialog, std::max(d.width, int(client.right)));
    SetWindowPos(dialog, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
}

// Widening stretches the two long fields, keeps their buttons at the right edge and widens the
// status lines and the progress bar.
void stretch_card_dialog(HWND dialog, int client_width)
{
    const card_dialog_state &d = *card_dialog;
    const int sp = d.font.spacing, v = d.font.button_size + 7;
    const int field_buttons[][2] = {{card_target_id, card_target_button}, {card_gpx_id, card_gpx_button}};
    for (const auto &pair : field_buttons)
    {
        HWND field = GetDlgItem(dialog, pair[0]);
        RECT r{};
        GetWindowRect(field, &r);
        // From screen to dialog coordinates; the rectangle is converted as its two corner points.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
        // The field's right edge, leaving room for the button and a spacing on both sides of it.
        // With a width of 700, sp 6 and v 31 it is 657, and the button takes 663 to 694. At the
        // width the dialog was built with, this gives the field its original size.
        const int right = client_width - 2 * sp - v;
        SetWindowPos(field, nullptr, 0, 0, std::max(0, right - int(r.left)), r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(GetDlgItem(dialog, pair[1]), nullptr, right + sp, r.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    stretch_fields(dialog, {card_status1_id, card_progress_id, card_status2_id}, client_width, sp);
}

void update_card_boxes(HWND dialog)
{
    // The boxes are plain BS_CHECKBOX and do not check themselves, so this has to run after every
    // change of a setting.
    for (const card_box &b : card_boxes)
        SendMessageW(GetDlgItem(dialog, b.id), BM_SETCHECK, card_settings.*b.field ? BST_CHECKED : BST_UNCHECKED, 0);
    show_geotag_controls(dialog);
}

void read_card_to_folder_controls(HWND dialog)
{
    // Typed text reaches the settings only through this function. It must be called before the
    // settings are used or saved, and before the edit fields are destroyed, or the typing is lost.
    // The sizes include the closing null.
    GetDlgItemTextW(dialog, card_extension_id, card_settings.extension, 261);
    GetDlgItemTextW(dialog, card_target_id, card_settings.target_folder, path_buffer_size);
    GetDlgItemTextW(dialog, card_gpx_id, card_settings.GPX_file, path_buffer_size);
}

void layout_card_dialog(HWND dialog)
{
    card_dialog_state &d = *card_dialog;
    card_to_folder_settings &s = card_settings;
    // drop_card_controls empties only children, so the handles of destroyed rows are still listed
    // here when the layout runs again.
    d.geotag_rows.clear();
    const int sp = d.font.spacing, b = d.font.button_size, h = d.font.text_height, v = b + 7;
    int x = sp;
    // Without a program to hand the card to, the Format button is made but grayed.
    const bool can_format = !find_disks_program().empty();
    for (auto button :
         {std::pair{u"Copy Files...", IDOK}, std::pair{u"Format Card...", card_format_id}, std::pair{u"Cancel", IDCANCEL}})
    {
        const int w = get_text_width(button.first, dialog, &d.font) + 2 * sp;
        // "Copy Files..." is the default button: Enter copies.
        HWND c = card_child(dialog, u"button", button.first, button.second == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                            x, sp, w, b, button.second);
        if (button.second == card_format_id)
            EnableWindow(c, can_format);
        x += w + sp;
    }
    const char16_t *settings_name[] = {u"Settings.bmp"}, *settings_tip[] = {u"Settings Menu"};
    if (HWND bar = create_image_bar(x, sp, image_bar_plain, b, 1, 1, settings_name, settings_tip, dialog,
                                    card_settings_id))
    {
        d.children.push_back(bar);
        RECT r{};
        // The bar's real width is measured, as it need not equal the button size.
        GetWindowRect(bar, &r);
        x += (r.right - r.left) + sp;
    }
    const char16_t *help_name[] = {u"Help.bmp"}, *help_tip[] = {u"Help"};
    if (HWND bar = create_image_bar(x, sp, image_bar_plain, b, 1, 1, help_name, help_tip, dialog, card_help_id))
        d.children.push_back(bar);
    // The index is the row number in the loop below. Moving a label means moving its case, its
    // entry in ids and perhaps the limit of the geotag rows.
    const char16_t *labels[] = {u"Card in:",       u"Extension:",         u"Target folder:",
                                u"If folder not empty:", u"Verify:",      u"Erase files when done:",
                                u"Merge subfolders:",    u"File by date:", u"File by extension:",
                                u"If already exists:",   u"Geotag:",       u"Time Zone:",
                                u"GPX or Other Log File:", u"Save Originals:"};
    int lw = 0;
    // The widest label sets the column width, so that all controls start at the same cx and the
    // right-aligned labels end just before it.
    for (const char16_t *l : labels)
        lw = std::max(lw, get_text_width(l, dialog, &d.font));
    const int xw = get_text_width(u"X", dialog, &d.font);
    const int cx = 2 * sp + lw, long_field = 60 * xw + 2 * sp;
    int y = 2 * sp + v;
    const char16_t *folder_name[] = {u"Folder.bmp"};
    std::u16string volumes;
    // Builds the same list format as card_hours. The pieces are appended one by one, because a
    // literal holding nulls would be cut at the first.
    volumes.push_back(0);
    int selected = 0;
    for (size_t i = 0; i < d.volumes.size(); i++)
    {
        volumes += d.volumes[i].root;
        volumes.push_back(0);
        // Without a match the first entry stays selected.
        if (d.volumes[i].root == s.card_root)
            selected = int(i);
    }
    // With nothing mounted the list still gets one entry, "/", the same root that
    // open_card_to_folder_dialog falls back to.
    if (d.volumes.empty())
        volumes += std::u16string(u"/") + u'\0';
    volumes += u"\u0001";
    for (int row = 0; row < 14; row++, y += b + sp)
    {
        // Centers the text line on the row: with b = 24 and h = 16 the label sits 4 lower than the
        // controls beside it.
        HWND label = card_child(dialog, u"static", labels[row], SS_RIGHT, sp, y + (b - h) / 2, lw, h, -1);
        // Collects the windows that are hidden together with a geotag row; for the other rows it
        // is dropped unused.
        std::vector<HWND> made = {label};
        switch (row)
        {
        case 0:
        {
            HWND list = create_popup_list(cx, y, dialog, selected, volumes.c_str(), card_list_id);
            d.children.push_back(list);
            RECT r{};
            GetWindowRect(list, &r);
            card_child(dialog, u"button", u"Explore...", BS_PUSHBUTTON, cx + (r.right - r.left) + sp, y,
                       get_text_width(u"Explore...", dialog, &d.font) + 2 * sp, b, card_explore_id);
            break;
        }
        case 1:
            card_child(dialog, u"edit", s.extension, WS_BORDER | ES_AUTOHSCROLL, cx, y, 8 * xw + 2 * sp, b,
                       card_extension_id);
            break;
        case 2:
        case 12:
        {
            // The target folder and the log file share one form: a long edit field with a folder
            // button, differing in text, tip and ids.
            made.push_back(card_child(dialog, u"edit", row == 2 ? s.target_folder : s.GPX_file,
                                      WS_BORDER | ES_AUTOHSCROLL, cx, y, long_field, b,
                                      row == 2 ? card_target_id : card_gpx_id));
            const char16_t *tip[] = {row == 2 ? u"Set Target Folder" : u"Select GPX file"};
            if (HWND bar = create_image_bar(cx + long_field + sp, y, image_bar_plain, b, 1, 1, folder_name, tip,
                                            dialog, row == 2 ? card_target_button : card_gpx_button))
            {
                d.children.push_back(bar);
                made.push_back(bar);
            }
            break;
        }
        case 3:
            // The index is stored as empty_folder, and check_card_to_folder asks only when it is
            // 0, "Issue a warning".
            d.children.push_back(create_popup_list(cx, y, dialog, s.empty_folder,
                                                   u"\0Issue a warning\0Copy files anyway\0\u0001", card_not_empty_id));
            break;
        case 9:
            d.children.push_back(
                create_popup_list(cx, y, dialog, s.warn_if_exists, u"\0Overwrite\0Ask\0Skip\0\u0001", card_exists_id));
            break;
        case 11:
        {
            made.push_back(card_child(dialog, u"button", u"", BS_CHECKBOX, cx, y, b, b, 122));
            HWND hours = create_popup_list(cx + b + sp, y, dialog, s.time_zone_hour, card_hours, card_hour_id);
            d.children.push_back(hours);
            RECT r{};
            GetWindowRect(hours, &r);
            const int mx = cx + b + 2 * sp + (r.right - r.left);
            // The index times 15 is what run_card_copy passes on as minutes: entry 3, ":45", gives
            // 45.
            HWND minutes = create_popup_list(mx, y, dialog, s.time_zone_min, u"\0:00\0:15\0:30\0:45\0\u0001",
                                             card_minute_id);
            d.children.push_back(minutes);
            GetWindowRect(minutes, &r);
            card_child(dialog, u"button", u"DST", BS_CHECKBOX, mx + (r.right - r.left) + sp, y,
                       get_text_width(u"DST", dialog, &d.font) + b + sp, b, 125);
            break;
        }
        default:
        {
            // Box ids by row; a 0 marks a row that a case above handles. Row 4, "Verify:", gets
            // 127, which card_boxes ties to verify_copy.
            const int ids[] = {0, 0, 0, 0, 127, 102, 128, 112, 113, 0, 119, 0, 0, 126};
            made.push_back(card_child(dialog, u"button", u"", BS_CHECKBOX, cx, y, b, b, ids[row]));
            break;
        }
        }
        // Row 11, "Time Zone:", is the first of the three rows that the geotag box shows and
        // hides; geotag_height below counts the same three.
        if (row >= 11)
            d.geotag_rows.insert(d.geotag_rows.end(), made.begin(), made.end());
    }
    const int width = cx + long_field + 2 * sp + v;
    // The position with the geotag rows shown; show_geotag_controls moves the lines up from here
    // when they are hidden.
    d.status_y = y;
    card_child(dialog, u"static", u"", SS_CENTER, sp, y, width - 2 * sp, h, card_status1_id);
    y += h + sp;
    WNDCLASSW bar{};
    bar.lpfnWndProc = card_progress_proc;
    bar.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    bar.lpszClassName = u"card progress";
    RegisterClassW(&bar); // a second registration fails harmlessly
    card_child(dialog, u"card progress", u"", 0, sp, y, width - 2 * sp, h, card_progress_id);
    y += h + sp;
    card_child(dialog, u"static", u"", SS_CENTER, sp, y, width - 2 * sp, h, card_status2_id);
    y += h + sp;
    // Must be read before the next line sets the height, which is what tells a first layout from a
    // rebuild.
    const bool first = d.height == 0;
    d.width = width, d.height = y, d.geotag_height = 3 * (b + sp);
    // The dialog opens as wide as its rows; built again, it keeps the width it was given.
    if (first)
    {
        const SIZE size = card_window_size(dialog, width);
        SetWindowPos(dialog, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Comes last, because it places the status lines and sizes the window from the values stored
    // just above.
    update_card_boxes(dialog);
}

int ask_card_overwrite(const char16_t *path)
{
    char16_t text[600];
    format_text_c(text, 600, u"File already exists in target folder: %s\n\nClick Yes to overwrite, No to skip, Cancel to stop",
                  path);
    // The button's id goes back to copy_card_files as it is: IDYES, IDNO or IDCANCEL.
    return show_message_box(frame_window, text, u"Warning", MB_YESNOCANCEL);
}

bool confirm_card(const char16_t *text, const char16_t *caption)
{
    return show_message_box(frame_window, text, caption, MB_OKCANCEL) == IDOK;
}

bool refuse_card_geotag()
{
    // Reports only the first problem found. True means that geotagging, and with it the copy, is
    // refused.
    const card_to_folder_settings &s = card_settings;
    if (!s.GPX_file[0])
        report_error(u"No GPX or other log file specified");
    else if (!does_file_exist(s.GPX_file))
        report_error(u"GPX or other log file does not exist: %s", s.GPX_file);
    else if (s.by_date || s.by_extension)
        report_error(u"Geotagging cannot be used in combination with File by date or File by extension");
    else
        return false;
    return true;
}

// The checks before a copy; true when one failed or the user stopped.
bool check_card_to_folder(std::vector<card_file> *files, std::vector<std::u16string> *folders)
{
    const card_to_folder_settings &s = card_settings;
    std::error_code e;
    // Only a card with a DCIM folder at its root is accepted; the scan below starts from the same
    // root.
    const fs::path dcim = fs::path(utf16_to_utf8(s.card_root)) / "DCIM";
    if (!fs::is_directory(dcim, e))
    {
        report_error(u"DCIM folder does not exist: %s", utf8_to_utf16(dcim.string()).c_str());
        return true;
    }
    if (scan_card_dcim(s.card_root, s.extension, files, folders))
    {
        report_error(u"Error reading card");
        return true;
    }
    if (files->empty())
    {
        report_error(u"Nothing to copy");
        return true;
    }
    if (!s.target_folder[0])
    {
        report_error(u"No target folder specified");
        return true;
    }
    const std::string target = utf16_to_utf8(s.target_folder);
    // Creates the folder only when it is not there. This happens before the last question, so a
    // copy that the user then declines can leave a new empty folder.
    if (!fs::is_directory(target, e) && create_directory_path(s.target_folder))
    {
        report_error(u"Cannot create target folder: %s", s.target_folder);
        return true;
    }
    bool holds_files = false;
    // Stops at the first regular file. Subfolders alone do not make the target count as holding
    // files, and a read error ends the search.
    for (fs::directory_iterator it(target, e), end; !e && it != end && !holds_files; it.increment(e))
        holds_files = it->is_regular_file(e);
    // With "Copy files anyway" chosen the question is skipped.
    if (holds_files && !s.empty_folder && !confirm_card(u"Target Folder is not empty.\nCopy files anyway?", u"Warning"))
        return true;
    if (s.geotag && refuse_card_geotag())
        return true;
    int existing = 0;
    // Looks for each file by its bare name directly in the target: a card file 100/A.JPG is
    // checked as A.JPG. Each hit adds 1.
    for (const card_file &f : *files)
        existing += fs::exists(fs::path(target) / fs::path(utf16_to_utf8(f.path)).filename(), e);
    char16_t text[800];
    const int n = int(files->size()), m = int(folders->size());
    if (existing)
    {
        if (existing == 1)
            format_text_c(text, 800, u"1 file of %d already exists in target folder", n);
        else
            format_text_c(text, 800, u"%d files of %d already exist in target folder", existing, n);
        if (!confirm_card(text, u"Warning"))
            return true;
    }
    if (n == 1 && m == 1)
        format_text_c(text, 800, u"Copy 1 file in 1 folder from %s to %s?", s.card_root, s.target_folder);
    else if (n == 1)
        format_text_c(text, 800, u"Copy 1 file in %d folders from %s to %s?", m, s.card_root, s.target_folder);
    else if (m == 1)
        format_text_c(text, 800, u"Copy %d files in 1 folder from %s to %s?", n, s.card_root, s.target_folder);
    else
        format_text_c(text, 800, u"Copy %d files in %d folders from %s to %s?", n, m, s.card_root, s.target_folder);
    // Turned round to fit the function's result: OK gives false, and the copy goes ahead.
    return !confirm_card(text, u"Confirm");
}

void set_card_defaults()
{
    set_card_to_folder_defaults(&card_settings);
}

// Hands the shared settings code what it needs to save, load and reset this dialog. The functions
// capture nothing and work on the global card_settings.
const dialog_settings_files card_files = {
    u"card_to_folder",
    u"Card To Folder",
    u".card to folder",
    u"Save Card To Folder Settings",
    u"Load Card To Folder Settings",
    [] { return format_card_to_folder_settings(card_settings); },
    [](int count, const char16_t *const *tokens) { parse_card_to_folder_settings(&card_settings, count, tokens); },
    set_card_defaults,
};

void add_card_date_formats(HMENU menu)
{
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const char16_t *const formats[] = {u"dd-Mon-yyyy", u"yyyy-mm-dd", u"yyyy-mm", u"yyyy/mm/dd", u"yyyy/mm"};
    // Five ids, 114 to 118, and the position is the stored date_format. A sixth would collide with
    // 119, the geotag box, which WM_COMMAND tests first.
    for (int i = 0; i < 5; i++)
        AppendMenuW(menu, MF_STRING | (card_settings.date_format == i ? MF_CHECKED : 0), card_first_date_format + i,
                    formats[i]);
}

void card_copy_starting(void *context, int index, int count, const char16_t *source)
{
    HWND dialog = static_cast<HWND>(context);
    char16_t text[600];
    // index counts from 0, the text from 1: index 0 of 12 reads "file 1 of 12".
    format_text_c(text, 600, u"Copying file %d of %d - Press and hold Ctrl + Alt to cancel", index + 1, count);
    SetDlgItemTextW(dialog, card_status1_id, text);
    format_text_c(text, 600, u"Copying %s", source);
    SetDlgItemTextW(dialog, card_status2_id, text);
}

// After each file: the bar at once, then Ctrl and Alt held together cancel the rest.
bool card_copy_finished(void *context, int index, int count)
{
    HWND dialog = static_cast<HWND>(context);
    SetDlgItemTextW(dialog, card_status2_id, u"");
    show_card_progress(dialog, index, count);
    // The high bit tells that a key is down at this very moment. The keys are looked at once per
    // file, so a short press during a long copy goes unnoticed; hence the advice to hold them.
    if (!((GetAsyncKeyState(VK_CONTROL) & 0x8000) && (GetAsyncKeyState(VK_MENU) & 0x8000)))
        return false;
    show_message_box(dialog, u"Canceled", u"Confirm", MB_OK);
    return true;
}

void run_card_copy(HWND dialog)
{
    // Comes first, since the checks and the copy work on card_settings and not on the fields.
    read_card_to_folder_controls(dialog);
    std::vector<card_file> files;
    std::vector<std::u16string> folders;
    if (check_card_to_folder(&files, &folders))
        return;
    // A reference, not a copy: the steps below read the settings as they are at that moment.
    const card_to_folder_settings &s = card_settings;
    card_copy_watch watch;
    watch.context = dialog;
    watch.starting = card_copy_starting;
    watch.finished = card_copy_finished;
    const card_copy_result r = copy_card_files(s, files, folders.size(), ask_card_overwrite, &watch);
    // The status lines and the bar go back to idle for every outcome, before the returns below.
    SetDlgItemTextW(dialog, card_status1_id, u"");
    SetDlgItemTextW(dialog, card_status2_id, u"");
    show_card_progress(dialog, -1, 0);
    if (r.stopped)
        return;
    // A stopped run does not get this far and leaves the previous settings alone, while a
    // cancelled one still records its own. Neither goes on to geotagging or erasing.
    save_previous_dialog_settings(card_files);
    if (r.cancelled)
        return;
    if (s.geotag)
    {
        // Every folder copied to, not only the target itself.
        popup_show_status(u"Geotagging Files...");
        for (const std::u16string &folder : r.folders)
        {
            // A fresh, zeroed buffer for each folder, so that no log text carries over from the
            // one before.
            char16_t log[2000] = {};
            const geotag_result g = geotag_folder(s.GPX_file, s.custom_time_zone != 0,
                                                  card_time_zone_hours(s.time_zone_hour, s.dst), s.time_zone_min * 15,
                                                  folder.c_str(), log, 2000);
            // A failure is reported and the loop goes on with the next folder.
            if (g == geotag_result::failed)
                report_error(u"Error geotagging files");
            else if (g == geotag_result::log)
                show_message_box(dialog, log, u"Geotagging Status", MB_OK);
        }
        popup_hide_status();
        // Runs only after all folders are done, and only when the user did not ask to keep the
        // originals.
        if (!s.save_originals)
            remove_geotag_originals(r.made_files);
    }
    char16_t text[200];
    format_text_c(text, 200, u"Done\n\n  %d files copied\n\n  %d files skipped", r.copied, r.skipped);
    show_message_box(dialog, text, u"Confirm", MB_OK);
    // Erasing is the last step, after the copies have been geotagged and the counts shown. With
    // nothing copied there is nothing to erase. Skipped files bring a question first; even after
    // Yes, only the list of copied files is passed on.
    if (s.delete_files && !r.copied_files.empty())
    {
        // Only files that were copied (and verified when asked) leave the card.
        if (r.skipped == 0 ||
            show_message_box(dialog, u"Some files not copied -- erase card anyway?", u"Warning", MB_YESNO) == IDYES)
        {
            SetDlgItemTextW(dialog, card_status2_id, u"Erasing Card");
            erase_copied_card_files(r.copied_files);
            SetDlgItemTextW(dialog, card_status2_id, u"");
        }
    }
}

void drop_card_controls()
{
    for (HWND c : card_dialog->children)
        DestroyWindow(c);
    // Emptied at once, so that the handles of destroyed windows are not destroyed a second time.
    card_dialog->children.clear();
}

// Settings replaced as a whole: the controls are made again from them.
void rebuild_card_controls(HWND dialog)
{
    // The old controls have to go first: the new ones use the same ids, and GetDlgItem could find
    // an old one.
    drop_card_controls();
    layout_card_dialog(dialog);
    InvalidateRect(dialog, nullptr, TRUE);
}

void format_card(const mounted_volume &volume)
{
    const std::string program = find_disks_program();
    if (program.empty())
        return;
    const std::u16string p = utf8_to_utf16(program);
    // The argument list ends with null, and p must outlive the call because argv only points into
    // it.
    const char16_t *argv[] = {p.c_str(), u"--format-device", volume.device.c_str(), nullptr};
    int code = 0;
    run_program(argv, &code);
}

INT_PTR card_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The state is used from the first message on, which is why card_dialog is set before the
    // dialog is created.
    card_dialog_state &d = *card_dialog;
    card_to_folder_settings &s = card_settings;
    // When the shared handler takes a message, its answer is returned and the switch below never
    // sees that message.
    if (INT_PTR gray = 0; gray_dialog_message(dialog, message, wparam, &gray))
        return gray;
    switch (message)
    {
    case WM_INITDIALOG:
        // The font has to exist before the layout measures text, and centering needs the size that
        // the layout sets.
        init_ui_font(dialog, &d.font);
        layout_card_dialog(dialog);
        center_window_on_frame(dialog);
        return TRUE;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        for (const card_box &b : card_boxes)
            if (id == b.id)
            {
                // The negation leaves exactly 0 or 1, whatever nonzero value a loaded setting
                // held.
                s.*b.field = !(s.*b.field);
                update_card_boxes(dialog);
                return TRUE;
            }
        if (id >= card_first_date_format && id < card_first_date_format + 5)
            s.date_format = id - card_first_date_format;
        else if (id >= menu_reset && id <= menu_clear_default)
        {
            // Takes in the typed text first, so that a save includes it. The controls are rebuilt
            // only when the command returns true.
            read_card_to_folder_controls(dialog);
            if (take_dialog_settings_command(card_files, id))
                rebuild_card_controls(dialog);
        }
        else if (id == IDOK)
            run_card_copy(dialog);
        else if (id == IDCANCEL)
            EndDialog(dialog, 1);
        else if (id == card_explore_id)
        {
            char16_t dcim[path_buffer_size];
            // join_path returns 0 on success, so a path that could not be joined is not opened.
            if (!join_path(dcim, s.card_root, u"DCIM"))
                show_in_folder(dcim);
        }
        else if (id == card_format_id)
        {
            // Only a root found among the mounted volumes is formatted. The "/" shown when nothing
            // is mounted matches no volume, so the button then does nothing.
            for (const mounted_volume &v : d.volumes)
                if (v.root == s.card_root)
                    format_card(v);
        }
        return TRUE;
    }
    case popup_list_changed_message:
        // The comparison as size_t turns away the "/" entry of an empty volume list, and a
        // negative index as well, since it becomes very large.
        if (wparam == card_list_id && size_t(lparam) < d.volumes.size())
            copy_text(d.volumes[size_t(lparam)].root.c_str(), s.card_root, max_path_length);
        else if (wparam == card_exists_id)
            s.warn_if_exists = int32_t(lparam);
        else if (wparam == card_not_empty_id)
            s.empty_folder = int32_t(lparam);
        else if (wparam == card_hour_id)
            s.time_zone_hour = int32_t(lparam);
        else if (wparam == card_minute_id)
            s.time_zone_min = int32_t(lparam);
        return TRUE;
    case image_bar_click_message:
        if (wparam == card_help_id)
            show_help_topic(1740);
        else if (wparam == card_settings_id)
            show_dialog_settings_menu(dialog, GetDlgItem(dialog, card_settings_id), card_files, add_card_date_formats);
        else if (wparam == card_target_button)
        {
            // The folder dialog should start from what the field shows now, not from the text read
            // last.
            read_card_to_folder_controls(dialog);
            char16_t start[path_buffer_size], chosen[path_buffer_size] = {};
            if (s.target_folder[0])
                copy_text(s.target_folder, start, max_path_length);
            else
                get_default_folder(start, path_buffer_size, false);
            // A result of 0 together with a path counts as a choice. Only the field changes here;
            // card_settings follows at the next read.
            if (!select_folder_dialog(u"Select Target Folder", start, chosen) && chosen[0])
                SetDlgItemTextW(dialog, card_target_id, chosen);
        }
        else if (wparam == card_gpx_button)
        {
            char16_t path[path_buffer_size] = {};
            open_file_dialog(path, path_buffer_size, u"GPX or Other Log Files", u"*.*", nullptr,
                             u"Load GPX or Other Log File");
            SetDlgItemTextW(dialog, card_gpx_id, path);
        }
        return TRUE;
    case WM_SIZE:
        // A minimized window reports no useful width, and before the first layout there are no
        // fields to stretch.
        if (d.height && wparam != SIZE_MINIMIZED)
            stretch_card_dialog(dialog, LOWORD(lparam));
        return TRUE;
    case WM_GETMINMAXINFO:
        // Only wider than it was built: the rows keep their height.
        if (d.height)
            keep_first_height(lparam, card_window_size(dialog, d.width));
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    case WM_DPICHANGED:
        // The rebuild fills the new edit fields from card_settings, so unread typing would vanish
        // with the old ones.
        read_card_to_folder_controls(dialog);
        rebuild_for_dpi(dialog, lparam, &d.font, drop_card_controls, [&] { layout_card_dialog(dialog); });
        return TRUE;
    case WM_DESTROY:
        delete_gdi_object((HGDIOBJ *)&d.font.font);
        // The windows themselves go with the dialog; only the list is emptied.
        d.children.clear();
        return TRUE;
    }
    return FALSE;
}

} // namespace

bool open_card_to_folder_dialog()
{
    // May live on the stack because DialogBoxParamW returns only after the dialog has closed.
    card_dialog_state state;
    state.volumes = list_mounted_volumes();
    reset_dialog_settings(card_files);
    // A remembered card that is not there now gives way to the first one mounted.
    std::error_code e;
    // Covers both a first use without a stored card and a stored folder that no longer exists.
    // With nothing mounted, "/" is taken.
    if (!card_settings.card_root[0] || !fs::is_directory(utf16_to_utf8(card_settings.card_root), e))
        copy_text(state.volumes.empty() ? u"/" : state.volumes[0].root.c_str(), card_settings.card_root,
                  max_path_length);
    card_dialog = &state;
    disable_popup_windows();
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(card_dialog_id), frame_window, card_dialog_proc, 0);
    enable_popup_windows();
    // Cleared before state goes out of scope. The progress bar tests for null and then paints
    // plain gray.
    card_dialog = nullptr;
    // Returns false however the dialog ended, so a caller cannot tell from it whether files were
    // copied.
    return false;
}
