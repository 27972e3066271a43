// Paste: a new top-level image from the clipboard's bitmap or first copied file, the dialog
// that replaces or clones a Paste image opened again, and Drop Files from Clipboard.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "color/image_color.h"
#include "controls/canceled_dialog.h"
#include "controls/dialog_placement.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "files/clipboard_images.h"
#include "files/open_image.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/utilities.h"
#include "framework/recompute.h"
#include "framework/transformation_menu_ids.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "platform/win/win.h"
#include "transformations/geometry/geometry.h"
#include "transformations/generated/paste.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// Puts a picture into an image from the clipboard and fits it into the image tree. New images,
// replays and replacements all go through paste_clipboard_image, which picks a format, fills the
// output and then applies the profile policy. open_paste decides between a new image, a
// replacement and a clone, using a modal dialog whose procedure, layout and file-level font and
// button list belong together. During a load, begin_paste_gathering and end_paste_gathering
// bracket the replayed pastes, so that a shared list collects captions in place of separate
// messages. Whoever opens the clipboard must have it closed again on each path; paste_first_file
// does this for its caller.
constexpr int paste_dialog_id = 2518;
// The ids only mark the buttons. The dialog ends with other codes, which open_paste tests: -1 to
// replace, -2 to clone, -3 to cancel.
constexpr int paste_replace_id = 100;
constexpr int paste_clone_id = 101;
// Same gray as the stock GRAY_BRUSH, so text backgrounds blend into the painted dialog.
constexpr COLORREF paste_dialog_gray = 0x808080;

// Only the first names are looked at.
constexpr int paste_list_look = 5000;

// Only a failed conversion returns 1. A canceled one gives a warning and returns 0, because the
// pasted pixels stay usable with their own profile.
uint8_t finish_paste_profile(image *img)
{
    switch (check_embedded_profile(img, false))
    {
    case outcome::cancelled:
        report_warning(u"Profile conversion canceled - original file profile is unchanged");
        return 0;
    case outcome::failed: report_error(u"Error converting to working color space"); return 1;
    default: return 0;
    }
}

// Expects the clipboard open and closes it itself. The block belongs to the clipboard, so the
// names are copied out first and the handle is not used after the close.
void paste_first_file(image *img, HGLOBAL block)
{
    std::vector<char16_t> list(drop_list_size + 1, 0);
    read_hdrop_list(block, list.data(), paste_list_look);
    // Closed before the warning and the file read, which may take long; other programs cannot open
    // the clipboard while it is held.
    CloseClipboard();
    if (count_drop_list(list.data()) > 1)
        report_warning(u"Only one file can be pasted at a time -- all others will be ignored.\nTo copy multiple "
                       u"files, use drag and drop instead of copy and paste.");
    const char16_t *name = list.data();
    // A non-zero result means the read failed; the remembered open folder changes only after a
    // successful read.
    if (read_image_file(img, name))
        report_error(u"Cannot open file: %s", name);
    else
        get_folder_of(name, session.last_file_open_folder);
}

// Filled by init_ui_font when the dialog starts, read by the layout, and its font deleted in
// WM_DESTROY. One copy is enough because the dialog is modal.
ui_font paste_dialog_font{};
// The current buttons, kept so that a DPI change can destroy them before the layout creates new
// ones.
std::vector<HWND> paste_dialog_children;

// Places the buttons from left to right and then sizes the dialog around them. With spacing 10 and
// text widths 50, 100 and 150, the buttons are 70, 120 and 170 wide and x goes 10, 90, 220, 400;
// the final x already includes the right margin and is the client width.
void layout_paste_dialog(HWND dialog)
{
    const int s = paste_dialog_font.spacing, h = paste_dialog_font.button_size;
    int x = s;
    const struct
    {
        const char16_t *text;
        int id;
    } buttons[] = {{u"Cancel", IDCANCEL}, {u"Replace Image...", paste_replace_id}, {u"Clone Current Branch...", paste_clone_id}};
    for (auto &b : buttons)
    {
        const int width = get_text_width(b.text, dialog, &paste_dialog_font) + 2 * s;
        HWND button = CreateWindowExW(0, u"button", b.text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, s, width, h,
                                      dialog, (HMENU)(intptr_t)b.id, nullptr, nullptr);
        SendMessageW(button, WM_SETFONT, (WPARAM)paste_dialog_font.font, 0);
        paste_dialog_children.push_back(button);
        x += width + s;
    }
    RECT r{0, 0, x, 2 * s + h};
    // SetWindowPos takes the outer size, so the client rectangle is first grown by the frame at
    // the dialog's own DPI.
    AdjustWindowRectExForDpi(&r, 0x80C80000u, FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR paste_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_INITDIALOG:
        paste_dialog_children.clear();
        // The order matters: the layout measures text with this font, and centering needs the size
        // that the layout sets.
        init_ui_font(dialog, &paste_dialog_font);
        layout_paste_dialog(dialog);
        center_window_on_frame(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, -3);
        else if (LOWORD(wparam) == paste_replace_id)
            EndDialog(dialog, -1);
        else if (LOWORD(wparam) == paste_clone_id)
            EndDialog(dialog, -2);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, -3); return TRUE;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dialog, &ps);
        RECT r;
        GetClientRect(dialog, &r);
        FillRect(dc, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
        EndPaint(dialog, &ps);
        return TRUE;
    }
    // For the color messages a dialog procedure returns the brush itself, not TRUE. A stock brush
    // needs no deleting.
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, paste_dialog_gray);
        return (INT_PTR)GetStockObject(GRAY_BRUSH);
    case WM_DPICHANGED:
        // The first callback removes the old buttons and the second lays them out with the rebuilt
        // font. Without the removal, each DPI change would add another three buttons on top.
        rebuild_for_dpi(
            dialog, lparam, &paste_dialog_font,
            []
            {
                for (HWND child : paste_dialog_children)
                    DestroyWindow(child);
                paste_dialog_children.clear();
            },
            [&] { layout_paste_dialog(dialog); });
        return TRUE;
    case WM_DESTROY:
        // Windows destroys the child buttons along with the dialog but not a font set through
        // WM_SETFONT, so the font is deleted here and the button list merely emptied.
        delete_gdi_object((HGDIOBJ *)&paste_dialog_font.font);
        paste_dialog_children.clear();
        return TRUE;
    }
    return FALSE;
}

// While a load replays its Paste images, the captions of those that found no image on the
// clipboard: one message names them all when the load ends.
bool paste_gathering = false;
std::vector<std::u16string> paste_missing_names;

// A new top-level Paste image filled from the clipboard; null when it cannot be made.
image *make_paste_image()
{
    image *made = nullptr;
    if (create_top_level_image(&made, 1, 0, 0, 0, -1, u"Paste"))
        return nullptr;
    // A failed paste is recorded on the image, which is still announced, selected and returned.
    // Null therefore means only that the image could not be created.
    made->failed = paste_clipboard_image(made);
    notify_image_changed(made, true);
    replace_text(&made->command_line, u"paste");
    select_image(made);
    return made;
}

} // namespace

// Tries the formats in a fixed order, V5 bitmap, plain bitmap, file list, and the first one
// available decides; a later format is not tried when reading the chosen one fails.
uint8_t paste_clipboard_image(image *img)
{
    if (!OpenClipboard(frame_window))
    {
        report_error(u"Cannot open clipboard");
        return 1;
    }
    if (IsClipboardFormatAvailable(CF_DIBV5))
    {
        // The handle stays the clipboard's property, so it must be read before CloseClipboard and
        // not freed here. The message waits until the clipboard is closed.
        const bool failed = read_clipboard_dibv5(GetClipboardData(CF_DIBV5), &img->output);
        CloseClipboard();
        if (failed)
            report_error(u"Error pasting V5 bitmap from clipboard");
    }
    else if (IsClipboardFormatAvailable(CF_DIB))
    {
        const bool failed = read_clipboard_dib(GetClipboardData(CF_DIB), &img->output);
        CloseClipboard();
        if (failed)
            report_error(u"Error pasting bitmap from clipboard");
    }
    else if (IsClipboardFormatAvailable(CF_HDROP))
        paste_first_file(img, GetClipboardData(CF_HDROP));
    else
    {
        CloseClipboard();
        if (paste_gathering)
            paste_missing_names.push_back(img->caption);
        else
            report_error(u"Error pasting image from clipboard");
        // Returns before the profile step, which is meant for pasted pixels. A placeholder that
        // could be made counts as success, so the image is not marked failed.
        return make_placeholder_image(&img->output) ? 1 : 0;
    }
    return finish_paste_profile(img);
}

bool paste_file_list(image *img)
{
    if (!OpenClipboard(frame_window))
    {
        report_error(u"Cannot open clipboard");
        return true;
    }
    if (!IsClipboardFormatAvailable(CF_HDROP))
    {
        // A clipboard without files is reported but still returns false; true is kept for a
        // clipboard that could not be opened.
        report_error(u"Error dropping files from clipboard");
        CloseClipboard();
        return false;
    }
    std::vector<char16_t> list(drop_list_size + 1, 0);
    read_hdrop_list(GetClipboardData(CF_HDROP), list.data(), drop_list_size);
    CloseClipboard();
    // A File Open image's window takes the names into its own list.
    const std::u16string_view line = img && img->command_line ? img->command_line : u"";
    // The ten characters compared include the space after the command name, so a longer name with
    // the same beginning does not match. Without an image or an open window the frame gets the
    // list.
    HWND target = img && img->window && line.substr(0, 10) == u"file_open " ? img->window : frame_window;
    // Must be sent, not posted: the list is a local buffer that is gone once this function
    // returns, so the receiver has to copy what it keeps.
    SendMessageW(target, drop_file_list_message, 0, (LPARAM)list.data());
    return false;
}

void begin_paste_gathering()
{
    // From here a missing picture adds a caption to the list. Clearing the list drops names left
    // by a load that did not reach its end.
    paste_gathering = true;
    paste_missing_names.clear();
}

void end_paste_gathering()
{
    // Reset before the early return, so later pastes report their own errors even when this load
    // missed nothing.
    paste_gathering = false;
    if (paste_missing_names.empty())
        return;
    std::u16string names;
    // The line break goes before each name but the first: captions A and B become A, break, B.
    for (const std::u16string &name : paste_missing_names)
        names += (names.empty() ? u"" : u"\n") + name;
    paste_missing_names.clear();
    report_error(u"Error pasting image from clipboard into:\n\n%s", names.c_str());
}

void paste_new_image()
{
    make_paste_image();
}

namespace
{

// Paste has no window of its own: its steps only name it for the table.
const transformation_steps paste_steps = {.command = u"paste", .title = u"Paste"};
const transformation_window_steps paste_window = {.steps = &paste_steps};

// Takes neither pixels from a source image nor arguments; the clipboard is read only while the
// output is still empty.
uint8_t run_paste(image *, image *output, int, char16_t **)
{
    // A recomputation keeps what was pasted: the clipboard may hold something else by now.
    if (has_pixels(&output->output))
        return output->failed = 0;
    return output->failed = paste_clipboard_image(output);
}

uint8_t open_paste(image *img, int count, char16_t **)
{
    if (!img || count <= 0)
    {
        make_paste_image();
        return 0;
    }
    // A non-zero answer leaves here before anything has been changed.
    if (confirm_size_dependents(img))
        return 0;
    img->failed = 0;
    // The modal dialog disables only its owner, the frame. The other popup windows are disabled
    // separately, so they cannot change the tree while the choice is open.
    disable_popup_windows();
    const INT_PTR choice = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(paste_dialog_id), frame_window, paste_dialog_proc, 0);
    enable_popup_windows();
    if (choice == -1)
    {
        // Replace: the same image is filled again in place, and then everything computed from it
        // is brought up to date.
        img->failed = paste_clipboard_image(img);
        notify_image_changed(img, true);
        replace_text(&img->command_line, u"paste");
        select_image(img);
        mark_dependents_unsaved();
        return recompute_downstream(img) ? 1 : 0;
    }
    if (choice == -2)
    {
        // Clone: the clipboard goes into a new top-level image, the chain of img is copied onto
        // it, and only the new branch is recomputed.
        image *made = make_paste_image();
        if (!made)
            return 1;
        copy_image_chain(img, made);
        return recompute_downstream(made) ? 1 : 0;
    }
    return 0;
}

} // namespace

TRANSFORMATION_DESCRIPTOR(paste) = {&paste_window, menu_paste, nullptr, run_paste, open_paste};
