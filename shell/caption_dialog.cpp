/*
 * Edits the caption and comment of the current image in a modal dialog, and turns a top-level
 * image into a plain copy of its output. The dialog template brings only the OK and Cancel
 * buttons; labels and edit fields are created in code from the font's measures, so that a DPI
 * change can destroy them and build them anew. The font has to be set up before the layout, which
 * measures with it. Nothing reaches the image until OK is pressed.
 */
#include "shell/caption_dialog.h"

#include <vector>

#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/image_browser.h"
#include "display/tree_view.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "shell/frame.h"
#include "shell/frame_state.h"
#include "shell/window_position.h"

namespace
{

constexpr int caption_dialog_id = 2511;
constexpr int caption_field_id = 201;
constexpr int comment_field_id = 202;
constexpr int max_caption_chars = 254;

// The dialog is modal, so one instance is enough. The children are the windows made by
// caption_add_child, without OK and Cancel, which have to survive when a DPI change destroys the
// list.
struct caption_dialog_state
{
    ui_font font;
    std::vector<HWND> children;
};

caption_dialog_state caption_dialog{};

HWND caption_add_child(HWND dialog, const char16_t *cls, const char16_t *text, DWORD style, int x, int y, int w, int h,
                       int id)
{
    HWND child = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog, (HMENU)(intptr_t)id,
                                 nullptr, nullptr);
    // A control that could not be created is left out of the list, so that each handle in it can
    // later be passed to DestroyWindow.
    if (child)
    {
        SendMessageW(child, WM_SETFONT, (WPARAM)caption_dialog.font.font, 0);
        caption_dialog.children.push_back(child);
    }
    return child;
}

// Places the controls from top to bottom and derives the window size from where y ends. With
// spacing 4, text height 16 and button size 24, the captions and fields start at y 32, 52, 80 and
// 100, and the client area becomes 584 by 184.
void caption_layout_caption_dialog(HWND dialog, image *img)
{
    const ui_font &f = caption_dialog.font;
    const int s = f.spacing, h = f.text_height, b = f.button_size;
    SetWindowTextW(dialog, img->kind == image_kind_splitter      ? u"Change Splitter Caption or Comment"
                           : img->kind == image_kind_side_branch ? u"Change Branch Caption or Comment"
                                                                 : u"Change Transformation Caption or Comment");
    int x = s;
    // The buttons exist already and are only moved and given the font, which makes this loop fit
    // for a second layout after a DPI change.
    for (int id : {IDOK, IDCANCEL})
    {
        HWND button = GetDlgItem(dialog, id);
        const char16_t *text = id == IDOK ? u"OK" : u"Cancel";
        const int w = get_text_width(text, dialog, &f) + 2 * s;
        if (button)
        {
            MoveWindow(button, x, s, w, b, TRUE);
            SendMessageW(button, WM_SETFONT, (WPARAM)f.font, 0);
        }
        x += w + s;
    }
    const int field_width = 24 * b;
    int y = 2 * s + b;
    caption_add_child(dialog, u"static", u"Caption:", SS_LEFT, s, y, get_text_width(u"Caption:", dialog, &f) + 2 * s, h,
                      -1);
    y += h + s;
    caption_add_child(dialog, u"edit", img->caption, ES_AUTOHSCROLL, s, y, field_width, b, caption_field_id);
    y += b + s;
    caption_add_child(dialog, u"static", u"Comment:", SS_LEFT, s, y, get_text_width(u"Comment:", dialog, &f) + 2 * s, h,
                      -1);
    y += h + s;
    caption_add_child(dialog, u"edit", img->comment ? img->comment : u"",
                      WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, s, y, field_width, 5 * h,
                      comment_field_id);
    y += 5 * h + s;
    // The rectangle starts as the wanted client area and is grown by the frame and title bar,
    // because SetWindowPos takes the outer size.
    RECT r{0, 0, field_width + 2 * s, y};
    adjust_window_rect_dpi(&r, WS_POPUP | WS_CAPTION | WS_SYSMENU, dialog);
    int left = 0, top = 0;
    fit_popup_on_monitor(dialog, r.right - r.left, r.bottom - r.top, &left, &top);
    SetWindowPos(dialog, nullptr, left, top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Beside the image's cell in the browser, or centred on the frame when the browser stands apart.
void caption_place_caption_dialog(HWND dialog)
{
    // Frame layout 3 keeps the browser in a popup of its own, so there is no cell inside the frame
    // to stand beside. A cell that cannot be found ends in the same centring.
    RECT cell{};
    if (frame_layout == 3 || !image_browser_window || !frame_window ||
        !get_browser_thumbnail_rect(current_image, shown_input, &cell))
    {
        center_window_on_frame(dialog);
        return;
    }
    // The cell is in client coordinates of the browser, while a popup is placed in screen
    // coordinates. The dialog goes one spacing to the right of the cell, which may cross the
    // monitor's edge, so it is pulled back afterwards.
    POINT p{cell.right + caption_dialog.font.spacing, cell.top};
    ClientToScreen(image_browser_window, &p);
    SetWindowPos(dialog, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    keep_window_on_monitor(dialog);
}

// The caption is cut to 254 characters plus the terminator, while the comment may have any length
// and is read into a buffer measured for it.
void caption_accept_caption_dialog(HWND dialog, image *img)
{
    char16_t caption[max_caption_chars + 1];
    GetDlgItemTextW(dialog, caption_field_id, caption, max_caption_chars + 1);
    copy_text_limited(img->caption, caption, max_caption_chars);
    HWND comment = GetDlgItem(dialog, comment_field_id);
    const int length = comment ? GetWindowTextLengthW(comment) : 0;
    // One element more than the text, since GetWindowTextW counts the terminator in its limit: a
    // comment of 3 characters needs 4. Without a comment field the buffer is a single zero.
    std::vector<char16_t> text(size_t(length) + 1, 0);
    if (comment)
        GetWindowTextW(comment, text.data(), length + 1);
    // An empty comment is stored as null, not as an empty string; the layout turns null back into
    // empty text for the field.
    replace_text(&img->comment, length > 0 ? text.data() : nullptr);
    relayout_browser();
}

INT_PTR caption_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    image *img = current_image;
    switch (message)
    {
    case WM_INITDIALOG:
        caption_dialog.children.clear();
        init_ui_font(dialog, &caption_dialog.font);
        // Ending the dialog while it is still being initialised closes it before it is ever shown.
        if (!img)
        {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        caption_layout_caption_dialog(dialog, img);
        caption_place_caption_dialog(dialog);
        SetFocus(GetDlgItem(dialog, caption_field_id));
        // Selects the whole caption, so that typing replaces it at once.
        SendDlgItemMessageW(dialog, caption_field_id, EM_SETSEL, 0, -1);
        // FALSE tells the dialog manager that the focus has been set here; with TRUE it would move
        // the focus to its own first choice.
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK && img)
        {
            caption_accept_caption_dialog(dialog, img);
            EndDialog(dialog, IDOK);
        }
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    // The background colour behind the text has to match the returned brush, or the letters would
    // stand in boxes of another shade. Both brushes are stock objects, which nobody has to delete.
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, RGB(192, 192, 192));
        return (INT_PTR)GetStockObject(LTGRAY_BRUSH);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, RGB(128, 128, 128));
        return (INT_PTR)GetStockObject(GRAY_BRUSH);
    case WM_DPICHANGED:
    {
        const RECT *r = (const RECT *)lparam;
        if (r)
            SetWindowPos(dialog, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        // The order matters: the children go before the font they draw with is deleted, and the
        // new font has to exist before the layout measures text with it. The layout also gives the
        // new font to the two lasting buttons.
        for (HWND child : caption_dialog.children)
            DestroyWindow(child);
        caption_dialog.children.clear();
        delete_gdi_object((HGDIOBJ *)&caption_dialog.font.font);
        init_ui_font(dialog, &caption_dialog.font);
        if (img)
            caption_layout_caption_dialog(dialog, img);
        return TRUE;
    }
    case WM_DESTROY:
        // Windows destroys the child windows along with the dialog, so only the handles are
        // forgotten; the font belongs to this code and has to be deleted.
        caption_dialog.children.clear();
        delete_gdi_object((HGDIOBJ *)&caption_dialog.font.font);
        return TRUE;
    default: break;
    }
    return FALSE;
}

} // namespace

void show_caption_dialog()
{
    if (!current_image)
        return;
    // DialogBoxParamW disables only its owner, the frame, and returns when the dialog has ended.
    // The popup windows are therefore disabled around the call.
    disable_popup_windows();
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(caption_dialog_id), frame_window, caption_dialog_proc, 0);
    enable_popup_windows();
}

bool convert_to_copy()
{
    if (!current_image)
    {
        report_error(u"No image to convert");
        return true;
    }
    // Climbs until the parent is the root: with root, A, B and C in a chain and C current, A is
    // converted.
    image *top = current_image;
    while (top->parent && top->parent != image_root)
        top = top->parent;
    // The commit takes no image argument and works on the current one, so the top image has to be
    // selected first.
    select_image(top);
    if (top->window && IsWindow(top->window))
        commit_current_transformation();
    // The links are saved before the record is freed and initialised again, and are put back
    // afterwards.
    image *parent = top->parent;
    image *child = top->child_count > 0 ? top->children[0] : nullptr;
    // The first child stays below the copy; the output is what the copy keeps of the image.
    pixel_buffer output = top->output;
    // Emptying the buffer in the record hands its pixels to the local variable; otherwise
    // free_image_members would release them together with the rest.
    top->output = pixel_buffer{};
    free_image_members(top);
    init_image(top, 0, 0, 0, 4, bypass_top_level, u"Copy");
    top->output = output;
    top->parent = parent;
    // The link is restored in both directions. The copy has just this one branch, hence index 0 as
    // the current one.
    if (child)
    {
        top->children[0] = child;
        top->child_count = 1;
        top->current_branch = 0;
        child->parent = top;
    }
    replace_text(&top->command_line, u"copy 0 display 1 sync_scroll 1");
    call_rerun_or_recompute(nullptr, top);
    return false;
}
