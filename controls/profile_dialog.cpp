/*
 * Runs a modal dialog whose controls are built at run time. show_profile_conversion_dialog keeps a
 * dialog_state on its stack and hands it to the dialog procedure, which stores it in the window's
 * user data at WM_INITDIALOG for later messages. The radio buttons choose between the embedded and
 * the custom profile, and a list choice loads the custom bytes into the state. Convert, Don't
 * Convert and the timeout all go through profile_dialog_finish, which passes the choice on and
 * returns the outcome through EndDialog. The custom bytes are freed once the modal loop is over.
 */
#include "controls/profile_dialog.h"

#include <cstdlib>
#include <vector>

#include "color/color_management.h"
#include "color/color_settings.h"
#include "color/profile_reader.h"
#include "color/profile_store.h"
#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_windows.h"
#include "controls/profile_choice.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"

HWND profile_conversion_dialog = nullptr;

namespace
{
namespace profile_dialog_parts
{

constexpr int profile_help_topic = 1640;

// Lives on the stack of show_profile_conversion_dialog, so the pointer in the window's user data
// is valid only while the modal call runs. The state owns custom_bytes, which free_custom releases
// with std::free; image is borrowed from the caller.
struct dialog_state
{
    profile_check_image *image;
    bool timed;
    bool timer_armed;
    bool custom;
    uint8_t *custom_bytes;
    int32_t custom_size;
    ui_font font;
    // Holds the controls made by the build step, so that a DPI change can destroy them before
    // building new ones. A control left out of this list would stay in the dialog beside its
    // replacement.
    std::vector<HWND> children;
};

// Selects both the working space that is described and the input list that is offered, so the two
// agree about gray images.
bool is_gray(const profile_check_image *image)
{
    const uint32_t t = image->pixels->type;
    return t == pixel_type_gray8 || t == pixel_type_gray16;
}

// A nonzero return from get_profile_description counts as failure, so an absent, empty or
// unreadable profile is shown as "None".
void describe(const uint8_t *bytes, int32_t size, char16_t *text, int n)
{
    if (!bytes || size <= 0 || get_profile_description(bytes, size, text, n))
        copy_text(u"None", text, size_t(n));
}

// The flag lets several messages ask for the stop in any order; only the first call after arming
// reaches KillTimer, and WM_DESTROY may ask once more.
void stop_timer(HWND dialog, dialog_state *d)
{
    if (d->timer_armed)
        KillTimer(dialog, profile_dialog_timer_id);
    d->timer_armed = false;
}

HWND profile_dialog_add_child(HWND dialog, dialog_state *d, const char16_t *cls, const char16_t *text, DWORD style,
                              int x, int y, int w, int h, int id)
{
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog, (HMENU)(intptr_t)id,
                             nullptr, nullptr);
    if (c)
    {
        SendMessageW(c, WM_SETFONT, (WPARAM)d->font.font, 0);
        d->children.push_back(c);
    }
    return c;
}

// Lays the rows out from top to bottom: y is the next free position and width the widest row so
// far, and the dialog is sized around both at the end. It runs at WM_INITDIALOG and again after a
// DPI change.
void profile_dialog_build_controls(HWND dialog, dialog_state *d)
{
    const int s = d->font.spacing, b = d->font.button_size, h = d->font.text_height;
    int x = s, y = s, width = 0;
    for (auto [text, id] : {std::pair<const char16_t *, int>{u"Convert", profile_dialog_convert},
                            {u"Don't Convert", profile_dialog_dont_convert},
                            {u"Cancel", profile_dialog_cancel}})
    {
        // The caption gets one spacing on either side: text 60 pixels wide with a spacing of 5
        // makes a button of 70, and the next button starts 75 pixels further on.
        const int w = get_text_width(text, dialog, &d->font) + 2 * s;
        profile_dialog_add_child(dialog, d, u"Button", text, BS_PUSHBUTTON, x, y, w, b, id);
        x += w + s;
    }
    const char16_t *help_bitmap[] = {u"Help.bmp"}, *help_tip[] = {u"Help"};
    if (HWND help =
            create_image_bar(x, y, image_bar_plain, b, 1, 1, help_bitmap, help_tip, dialog, profile_dialog_help_id))
        d->children.push_back(help);
    width = x + b + 7 + s;
    y += b + 7 + s;
    // Places a row at the current y, which the caller must advance afterwards. A positive id makes
    // a button, otherwise static text; extra adds the room a radio button needs beside its text.
    // The returned width lets the profile list start right after its label.
    auto label = [&](const char16_t *text, int id, DWORD style, int extra)
    {
        const int w = get_text_width(text, dialog, &d->font) + extra;
        profile_dialog_add_child(dialog, d, id > 0 ? u"Button" : u"STATIC", text, style, s, y, w, std::max(h, b), id);
        width = std::max(width, s + w + s);
        return w;
    };
    char16_t text[600], path[100], description[501];
    shorten_text_middle(d->image->path ? d->image->path : u"", path, 81);
    format_text(text, 600, u"Pathname: %s", path);
    label(text, -1, 0, 0);
    y += std::max(h, b) + s;
    const profile_slot &working = is_gray(d->image) ? color_settings.gray_wcsprofile : color_settings.wcsprofile;
    describe(working.bytes, working.size, description, 500);
    format_text(text, 600, u"Working color space: %s", description);
    label(text, -1, 0, 0);
    y += std::max(h, b) + s;
    describe(d->image->pixels->profile, d->image->pixels->profile_size, description, 500);
    format_text(text, 600, u"Convert from embedded profile: %s", description);
    label(text, profile_dialog_embedded_id, BS_RADIOBUTTON, b + s);
    y += std::max(h, b) + s;
    const int w = label(u"Convert from custom profile:", profile_dialog_custom_id, BS_RADIOBUTTON, b + s);
    HWND list = create_profile_popup_list(s + w + s, y, dialog,
                                          is_gray(d->image) ? gray_input_profile_list : rgb_input_profile_list, nullptr,
                                          0, profile_dialog_list_id);
    if (list)
    {
        d->children.push_back(list);
        RECT r{};
        // The list's final size is read back from the window itself, because the row height and
        // the dialog width both have to make room for it.
        GetWindowRect(list, &r);
        width = std::max<int>(width, s + w + s + (r.right - r.left) + s);
        y += std::max<int>(b, r.bottom - r.top) + s;
    }
    else
        y += b + s;
    d->custom = false;
    CheckRadioButton(dialog, profile_dialog_embedded_id, profile_dialog_custom_id, profile_dialog_embedded_id);
    RECT r{0, 0, width, y};
    // width and y describe the client area. The caption and borders at the dialog's DPI must be
    // added, or the last row and the right edge would be cut off.
    AdjustWindowRectExForDpi(&r, DWORD(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void free_custom(dialog_state *d)
{
    std::free(d->custom_bytes);
    d->custom_bytes = nullptr;
    d->custom_size = 0;
}

// The previous bytes are released first, so an empty choice or "None" leaves a null pointer and
// size 0, and the earlier profile cannot be used by mistake.
void choose_custom(HWND dialog, dialog_state *d)
{
    free_custom(d);
    char16_t description[1001] = {};
    get_profile_choice(GetDlgItem(dialog, profile_dialog_list_id), description, 1000);
    if (!description[0] || is_same_text(description, u"None"))
        return;
    char16_t path[path_buffer_size];
    // A profile that cannot be found or read leaves no custom profile: Convert then behaves
    // as for "None".
    if (load_profile_by_description(description, path) || read_profile_file(path, &d->custom_bytes, &d->custom_size))
        free_custom(d);
}

void profile_dialog_finish(HWND dialog, dialog_state *d, int button)
{
    // Stopped before the conversion so that a late tick cannot ask for a second finish while this
    // one is still under way.
    stop_timer(dialog, d);
    const outcome result =
        finish_profile_conversion_dialog(d->image, button, d->custom, d->custom_bytes, d->custom_size);
    EndDialog(dialog, INT_PTR(result));
}

INT_PTR profile_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages can arrive before WM_INITDIALOG has stored the state, so the other cases test d
    // before they use it.
    dialog_state *d = (dialog_state *)GetWindowLongPtrW(dialog, GWLP_USERDATA);
    switch (message)
    {
    case WM_INITDIALOG:
        d = (dialog_state *)lparam;
        SetWindowLongPtrW(dialog, GWLP_USERDATA, (LONG_PTR)d);
        profile_conversion_dialog = dialog;
        init_ui_font(dialog, &d->font);
        profile_dialog_build_controls(dialog, d);
        center_window_on_frame(dialog);
        if (d->timed)
        {
            SetTimer(dialog, profile_dialog_timer_id, profile_dialog_timeout_ms, nullptr);
            d->timer_armed = true;
        }
        return TRUE;
    case WM_TIMER:
        if (d && wparam == profile_dialog_timer_id)
            profile_dialog_finish(dialog, d, profile_dialog_convert);
        return TRUE;
    case WM_COMMAND:
        if (!d)
            return FALSE;
        // Any command ends the countdown for good, since only WM_INITDIALOG arms the timer. The
        // list and the help button do the same below.
        stop_timer(dialog, d);
        switch (LOWORD(wparam))
        {
        case profile_dialog_convert:
        case profile_dialog_dont_convert: profile_dialog_finish(dialog, d, LOWORD(wparam)); return TRUE;
        case profile_dialog_cancel: EndDialog(dialog, INT_PTR(outcome::cancelled)); return TRUE;
        case profile_dialog_embedded_id:
        case profile_dialog_custom_id:
            d->custom = LOWORD(wparam) == profile_dialog_custom_id;
            CheckRadioButton(dialog, profile_dialog_embedded_id, profile_dialog_custom_id, LOWORD(wparam));
            return TRUE;
        default: return FALSE;
        }
    case popup_list_changed_message:
        if (d && wparam == profile_dialog_list_id)
        {
            stop_timer(dialog, d);
            choose_custom(dialog, d);
        }
        return TRUE;
    case image_bar_click_message:
        if (d && wparam == profile_dialog_help_id)
        {
            stop_timer(dialog, d);
            show_help_topic(profile_help_topic);
        }
        return TRUE;
    case WM_CLOSE:
        if (d)
            stop_timer(dialog, d);
        EndDialog(dialog, INT_PTR(outcome::cancelled));
        return TRUE;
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
    // The text background has to match the returned brush, 128 per channel like GRAY_BRUSH, or
    // each label would stand in a box of another shade.
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, RGB(128, 128, 128));
        return (INT_PTR)GetStockObject(GRAY_BRUSH);
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, RGB(192, 192, 192));
        return (INT_PTR)GetStockObject(LTGRAY_BRUSH);
    case WM_DPICHANGED:
        if (d)
        {
            rebuild_for_dpi(
                dialog, lparam, &d->font,
                [&]
                {
                    for (HWND child : d->children)
                        DestroyWindow(child);
                    d->children.clear();
                },
                [&] { profile_dialog_build_controls(dialog, d); });
        }
        return TRUE;
    case WM_DESTROY:
        if (d)
        {
            stop_timer(dialog, d);
            delete_gdi_object((HGDIOBJ *)&d->font.font);
            // Windows destroys the child windows together with their parent, so only the stored
            // handles are dropped here.
            d->children.clear();
        }
        profile_conversion_dialog = nullptr;
        return TRUE;
    default: return FALSE;
    }
}

} // namespace profile_dialog_parts
} // namespace

using namespace profile_dialog_parts;

outcome show_profile_conversion_dialog(profile_check_image *image, bool timed)
{
    static const dialog_template profile_template{
        2501, u"Confirm Profile Conversion", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 240, 80, nullptr, 0};
    dialog_state d{};
    d.image = image;
    d.timed = timed;
    const INT_PTR result =
        DialogBoxIndirectParamW(nullptr, &profile_template, frame_window, profile_dialog_proc, (LPARAM)&d);
    free_custom(&d);
    // DialogBoxIndirectParamW returns -1 when the dialog cannot be created. Only the three known
    // outcomes pass through; any other value is reported as failed.
    if (result == INT_PTR(outcome::ok) || result == INT_PTR(outcome::cancelled) || result == INT_PTR(outcome::failed))
        return outcome(result);
    return outcome::failed;
}
