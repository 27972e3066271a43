// The base-mask select control: a caption and a swatch that opens the mask menu of the solid
// gray and the candidate buffers, with a colour picker for the gray.
#include "masks/base_mask_select.h"

#include <cstdlib>

#include "controls/color_select.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/mask_menu.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/strings.h"
#include "foundation/window_drawing.h"
#include "image/buffer_drawing.h"
#include "image/image_tree.h"
#include "image/orientation.h"
#include "image/tree_walk.h"
#include "masks/mask_window.h"
#include "platform/win/win_window.h"

namespace
{

// The first timer waits one second over the swatch before the help appears; the second takes the
// help away five seconds later.
constexpr UINT_PTR hover_timer = 2000;
constexpr UINT_PTR hover_end_timer = 2001;
constexpr int menu_id = 1002;
constexpr int picker_id = 1001;
constexpr int solid_gray_key = 100;
// Candidate i has the menu key first_candidate_key + i, so the keys match the candidate list as it
// stood when the menu was built.
constexpr int first_candidate_key = 101;

// One per control, allocated in WM_CREATE, reached through the window's extra bytes and freed in
// WM_DESTROY. It starts zeroed, which means solid gray at level 0.
struct base_mask_select_state
{
    image *owner;
    char16_t caption[81];
    char16_t title[81];
    int32_t gray; // 0x00LLLLLL, -1 while an image is chosen
    int32_t id;
    HWND parent;
    int32_t caption_width;
    RECT swatch;
    int32_t choice; // 0 the solid gray, i the candidate i
    image *candidates[max_input_candidates];
    // Runs parallel to candidates: -1 is the image's output, -99 its transparency, and 0 or more
    // the number of a mask.
    int32_t whats[max_input_candidates];
    int32_t count;
    int32_t required_width, required_height;
    uint8_t hover;
    HWND picker;
    pixel_buffer thumbnail;
    ui_font font;
};

// Lives on the stack of create_base_mask_select and is valid only while the window is being
// created, so WM_CREATE copies the texts out of it.
struct create_params
{
    image *owner;
    const char16_t *caption;
    const char16_t *title;
    int id;
    int width, height;
};

// Null for messages that arrive before WM_CREATE has stored the state and after WM_DESTROY has
// cleared it, which is why callers test the result.
base_mask_select_state *state_of(HWND control)
{
    return reinterpret_cast<base_mask_select_state *>(GetWindowLongPtrW(control, 0));
}

void collect_candidates(base_mask_select_state *s)
{
    s->count = 0;
    // The owner is passed both as the edited and as the excluded image, which keeps out its own
    // masks as well as everything below it.
    collect_input_and_mask_candidates(s->owner, (1 << pixel_type_gray8) | (1 << pixel_type_gray16), s->required_width,
                                      s->required_height, s->owner, s->candidates, s->whats, &s->count);
    // The collector takes float outputs of any kind; a mask starts only from gray 8 or 16 bits.
    int kept = 0;
    for (int i = 0; i < s->count; i++)
    {
        const pixel_buffer *b = nullptr;
        if (s->whats[i] == -1)
        {
            image *effective = get_effective_image(s->candidates[i]);
            b = effective ? &effective->output : nullptr;
        }
        else if (s->whats[i] == -99)
            b = &s->candidates[i]->transparency;
        else
            b = get_mask_pixel_buffer(s->candidates[i], s->whats[i]);
        // The size is compared without the collector's -1 exception, so the required width and
        // height must be real sizes; with -1 no candidate would be kept.
        if (!b || (b->type != pixel_type_gray8 && b->type != pixel_type_gray16) || b->width != s->required_width ||
            b->height != s->required_height)
            continue;
        // Compacts in place. kept never exceeds i, so no entry is overwritten before it has been
        // read.
        s->candidates[kept] = s->candidates[i];
        s->whats[kept] = s->whats[i];
        kept++;
    }
    s->count = kept;
}

// The result points into the image and must not be freed by the caller. A mask number past the end
// is reported and falls back to the effective image's output.
const pixel_buffer *candidate_buffer(image *img, int32_t what)
{
    image *effective = get_effective_image(img);
    if (what == -99)
        return &img->transparency;
    if (what >= 0)
    {
        if (what < img->mask_count)
            return get_mask_pixel_buffer(img, what);
        report_error(u"Internal Error: mask index out of range");
    }
    return effective ? &effective->output : nullptr;
}

void paint(HWND control, base_mask_select_state *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(control, &ps);
    const int h = s->font.text_height;
    if (s->caption_width > 0)
    {
        HGDIOBJ old = SelectObject(dc, s->font.font);
        SetTextColor(dc, 0);
        SetBkColor(dc, RGB(128, 128, 128));
        RECT r{0, 1, s->caption_width, 2 * h - 1};
        DrawTextW(dc, s->caption, -1, &r, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
        SelectObject(dc, old);
    }
    const RECT &w = s->swatch;
    // With a text height of 16 and no caption the swatch is 32 wide: x = 3, side = 32 - 2 - 3 - 1
    // = 26, and the filled box runs from 3 to 30, leaving room for the border.
    const int x = w.left + 3, y = w.top + 3;
    const int side = w.right - 2 - x - 1;
    // choice counts from 1, because 0 stands for the solid gray. The upper bound guards against a
    // list that has become shorter since the choice was made.
    const bool image_shown = s->choice > 0 && s->choice <= s->count;
    if (image_shown)
    {
        const pixel_buffer *b = candidate_buffer(s->candidates[s->choice - 1], s->whats[s->choice - 1]);
        // The thumbnail is made anew at each paint, so the previous one is freed first. If
        // make_thumbnail fails it returns true and the swatch stays plain gray.
        free_pixel_buffer(&s->thumbnail);
        RECT box{x, y, x + side + 1, y + side + 1};
        fill_rect_color(dc, &box, RGB(128, 128, 128));
        if (b && !make_thumbnail(b, &s->thumbnail, side, side))
            draw_pixel_buffer_centered(dc, &s->thumbnail, x, y, side, side);
    }
    else
    {
        RECT box{x, y, x + side + 1, y + side + 1};
        // gray is -1 after an image was chosen and stays so until a level arrives, so a negative
        // value is drawn as black.
        const int level = s->gray < 0 ? 0 : s->gray & 0xFF;
        fill_rect_color(dc, &box, RGB(level, level, level));
    }
    draw_3d_border(dc, x, y, side + 1, side + 1, 3, 128, image_shown);
    EndPaint(control, &ps);
}

// Can be called when no hover is running. Capture is released only if this control holds it, so
// another window's capture is left alone.
void end_hover(HWND control, base_mask_select_state *s)
{
    if (s->hover && GetCapture() == control)
        ReleaseCapture();
    s->hover = 0;
    KillTimer(control, hover_timer);
    KillTimer(control, hover_end_timer);
    hide_popup_help();
}

bool on_swatch(const base_mask_select_state *s, int x, int y)
{
    return x >= s->swatch.left && x < s->swatch.right && y >= s->swatch.top && y < s->swatch.bottom;
}

void open_menu(HWND control, base_mask_select_state *s, int x, int y)
{
    // Gathered again at each opening, since the tree may have changed since the last time. The
    // list must then stay as it is until the choice comes back, because choose turns the key into
    // an index of it.
    collect_candidates(s);
    POINT p{x, y};
    ClientToScreen(control, &p);
    HWND menu = open_mask_menu(p.x, p.y, control, menu_id);
    if (!menu)
        return;
    add_mask_menu_item(menu, solid_gray_key, nullptr, u"Solid Gray...");
    for (int i = 0; i < s->count; i++)
    {
        image *img = s->candidates[i];
        char16_t caption[image_caption_size];
        format_image_caption(img, caption);
        // The 20 extra characters cover " - Transparency", which takes 15, and the terminator.
        char16_t text[image_caption_size + image_text_size + 20];
        const int32_t what = s->whats[i];
        if (what == -1)
            format_text(text, u"%s", caption);
        else if (what == -99)
            format_text(text, u"%s - Transparency", caption);
        else
        {
            const mask_slot *slot = get_mask_slot(img, what);
            format_text(text, u"%s - %s", caption, slot ? slot->name : u"");
        }
        add_mask_menu_item(menu, first_candidate_key + i, candidate_buffer(img, what), text);
    }
    show_mask_menu(menu);
}

void choose(HWND control, base_mask_select_state *s, int key)
{
    if (key == solid_gray_key)
    {
        s->choice = 0;
        // An open picker is brought to the front instead of opening a second one. The parent is
        // not told yet; it hears of the solid gray when the picker sends a colour.
        if (s->picker && IsWindow(s->picker))
            SetWindowPos(s->picker, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        else
        {
            const int level = s->gray < 0 ? 0 : s->gray & 0xFF;
            s->picker = open_color_select(s->title, control, picker_id, level, level, level, 2, 0);
        }
        InvalidateRect(control, nullptr, TRUE);
        return;
    }
    const int i = key - first_candidate_key;
    if (i < 0 || i >= s->count)
        return;
    // Key 103 gives i = 2 and so choice 3. The parent receives the key, not a buffer, and can call
    // get_base_mask_selection for the image and mask number.
    s->choice = i + 1;
    s->gray = -1;
    SendMessageW(s->parent, base_mask_changed_message, s->id, key);
    InvalidateRect(control, nullptr, TRUE);
}

LRESULT base_mask_select_proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam)
{
    base_mask_select_state *s = state_of(control);
    switch (message)
    {
    case WM_CREATE:
    {
        const auto *cs = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        const auto *p = static_cast<const create_params *>(cs->lpCreateParams);
        s = static_cast<base_mask_select_state *>(std::calloc(1, sizeof(base_mask_select_state)));
        // Returning -1 makes CreateWindowExW fail and return null. The WM_DESTROY that follows
        // finds no state and does nothing.
        if (!s)
            return -1;
        SetWindowLongPtrW(control, 0, (LONG_PTR)s);
        s->owner = p->owner;
        copy_text_limited(s->caption, p->caption ? p->caption : u"", 81);
        copy_text_limited(s->title, p->title ? p->title : u"", 81);
        s->id = p->id;
        s->parent = cs->hwndParent;
        s->required_width = p->width;
        s->required_height = p->height;
        init_ui_font(control, &s->font);
        const int h = s->font.text_height;
        s->caption_width = s->caption[0] ? get_text_width(s->caption, control, &s->font) + s->font.spacing : 0;
        // A square of two text heights to the right of the caption; caption_width already includes
        // the gap between them.
        s->swatch = RECT{s->caption_width, 0, s->caption_width + 2 * h, 2 * h};
        // Filled at creation so that set_base_mask_selection can find an image before the menu has
        // ever been opened.
        collect_candidates(s);
        return 0;
    }
    case WM_DESTROY:
        if (!s)
            return 0;
        end_hover(control, s);
        delete_gdi_object(reinterpret_cast<HGDIOBJ *>(&s->font.font));
        free_pixel_buffer(&s->thumbnail);
        // The picker goes before the state is freed: a message it sends to this control while
        // closing still finds valid memory.
        if (s->picker && IsWindow(s->picker))
            DestroyWindow(s->picker);
        std::free(s);
        SetWindowLongPtrW(control, 0, 0);
        return 0;
    case WM_PAINT:
        if (s)
            paint(control, s);
        return 0;
    case WM_MOUSEMOVE:
        if (!s)
            return 0;
        // Under capture the mouse can be left of or above the control, so the coordinates are read
        // as signed: 0xFFFF must mean -1, not 65535.
        if (on_swatch(s, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam)))
        {
            if (!s->hover)
            {
                s->hover = 1;
                // With capture the control keeps getting mouse moves outside its window and so
                // notices when the pointer leaves the swatch. The hover flag keeps further moves
                // from restarting the timer.
                SetCapture(control);
                SetTimer(control, hover_timer, 1000, nullptr);
            }
        }
        else if (s->hover)
            end_hover(control, s);
        return 0;
    case WM_TIMER:
        if (!s)
            return 0;
        if (wparam == hover_timer)
        {
            // Windows timers repeat until killed; without this the help would be shown again every
            // second.
            KillTimer(control, hover_timer);
            show_popup_help(u"Select Base Mask", control, &s->font);
            SetTimer(control, hover_end_timer, 5000, nullptr);
        }
        else if (wparam == hover_end_timer)
            end_hover(control, s);
        return 0;
    case WM_LBUTTONDOWN:
        if (!s)
            return 0;
        // Capture and help are dropped before the menu opens, so that neither gets in the menu's
        // way.
        end_hover(control, s);
        if (on_swatch(s, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam)))
            open_menu(control, s, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        return 0;
    case mask_menu_choice_message:
        if (s && wparam == menu_id)
            choose(control, s, (int)lparam);
        return 0;
    case color_changed_message:
        if (!s)
            return 0;
        s->gray = (int32_t)(lparam & 0xFFFFFF);
        // While an image is chosen, a colour from a picker that is still open is stored but not
        // reported to the parent.
        if (s->choice == 0)
            SendMessageW(s->parent, base_mask_changed_message, s->id, s->gray);
        InvalidateRect(control, nullptr, TRUE);
        return 0;
    case color_picker_closed_message:
        // Forgets the closed window, so that the next choice of solid gray opens a new picker.
        if (s)
            s->picker = nullptr;
        return 0;
    default: return DefWindowProcW(control, message, wparam, lparam);
    }
}

} // namespace

// Registers the window class on first use and sizes the control from its font. Returns null if
// registration or creation fails.
HWND create_base_mask_select(int x, int y, HWND parent, image *owner, const char16_t *caption, const char16_t *title,
                             int id, int required_width, int required_height)
{
    WNDCLASSEXW existing{};
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), u"mask image select", &existing))
    {
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = base_mask_select_proc;
        // Room for one 64-bit pointer at offset 0, where state_of reads it.
        wc.cbWndExtra = 8;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
        wc.lpszClassName = u"mask image select";
        wc.hInstance = GetModuleHandleW(nullptr);
        if (!RegisterClassW(&wc))
            return nullptr;
    }
    ui_font font{};
    // This font only serves to measure the text, since the control does not exist yet; WM_CREATE
    // sets up the control's own.
    init_ui_font(parent, &font);
    const int h = font.text_height;
    const int caption_width = caption && caption[0] ? get_text_width(caption, parent, &font) + font.spacing : 0;
    // With a text height of 16, a spacing of 8 and a caption 50 wide, caption_width is 58 and the
    // window 98: the swatch covers 58 to 90 and 8 remain as a margin.
    const int width = font.spacing + 2 * h + caption_width;
    delete_gdi_object(reinterpret_cast<HGDIOBJ *>(&font.font));
    create_params params{owner, caption, title, id, required_width, required_height};
    return CreateWindowExW(0, u"mask image select", u"", WS_CHILD | WS_VISIBLE, x, y, width, 2 * h, parent,
                           (HMENU)(intptr_t)id, nullptr, &params);
}

// Sets the selection without notifying the parent. An image missing from the current candidate
// list leaves choice at 0 with gray at -1, which is drawn as black.
void set_base_mask_selection(HWND control, int32_t level, image *img, int32_t what)
{
    base_mask_select_state *s = control ? state_of(control) : nullptr;
    if (!s)
        return;
    s->choice = 0;
    if (img)
    {
        s->gray = -1;
        for (int i = 0; i < s->count; i++)
            if (s->candidates[i] == img && s->whats[i] == what)
                s->choice = i + 1;
    }
    else
        s->gray = (level & 0xFF) * 0x010101;
    InvalidateRect(control, nullptr, TRUE);
}

// The outputs get defaults first, so a null control yields level 0, no image and -1. A level of -1
// tells the caller that an image is chosen; otherwise the level is 0 to 255 and the image is null.
void get_base_mask_selection(HWND control, int32_t *level, image **img, int32_t *what)
{
    base_mask_select_state *s = control ? state_of(control) : nullptr;
    *level = 0, *img = nullptr, *what = -1;
    if (!s)
        return;
    if (s->choice > 0 && s->choice <= s->count)
    {
        *img = s->candidates[s->choice - 1];
        *what = s->whats[s->choice - 1];
        *level = -1;
        return;
    }
    *level = s->gray < 0 ? 0 : s->gray & 0xFF;
}
