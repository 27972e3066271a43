/*
 * Paints the small picture of a print layout, bends the print rectangle to the custom size's
 * aspect, and runs the details dialog. Painting gets its boxes in pixels from the metrics and
 * settings, then takes the chosen part of the image through scaling, turning, mirroring and the
 * printer curve. The aspect functions change the state's corners in place: they find a size with
 * the same diagonal, set the corners and pin them inside the image. Margins, sizes and metrics
 * must already be up to date, because nothing here refreshes them.
 */
#include "print/print_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "controls/dialog_placement.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/window_drawing.h"
#include "image/buffer_drawing.h"
#include "image/orientation.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_convert.h"
#include "platform/win/win.h"
#include "print/printer_curves.h"

namespace
{

constexpr int print_details_template = 3352;

// The centred pinning of the aspect fit: a side that left the image comes back to its edge and
// the other side follows at the ratio d about the centre (cx, cy).
void pin_print_rect(print_state *st, double d, int64_t cx, int64_t cy, int32_t w, int32_t h)
{
    // The checks run once each in a fixed order, and a later one can move a side that an earlier
    // one set, so only the clamp at the end guarantees corners inside the image.
    int64_t x0 = st->x0, y0 = st->y0, x1 = st->x1, y1 = st->y1;
    // s is the distance between the x corners, so the side holds s + 1 pixels. With d = 1.5, x0 =
    // -10 and x1 = 299, x0 becomes 0, k = 300 / 1.5 = 200, and y runs from cy - 100 to cy + 101.
    const auto height_from = [&](int64_t s) {
        const int64_t k = round_to_int(double(std::llabs(s) + 1) / d);
        y0 = cy - k / 2;
        y1 = cy + k / 2 + 1;
    };
    const auto width_from = [&](int64_t s) {
        const int64_t k = round_to_int(double(std::llabs(s) + 1) * d);
        x0 = cx - k / 2;
        x1 = cx + k / 2 + 1;
    };
    if (x0 < 0)
        x0 = 0, height_from(x1);
    if (y0 < 0)
        y0 = 0, width_from(y1);
    if (x0 > w - 1)
        x0 = w - 1, height_from(x1 - (w - 1));
    if (y0 > h - 1)
        y0 = h - 1, width_from(y1 - (h - 1));
    if (x1 < 0)
        x1 = 0, height_from(x0);
    if (y1 < 0)
        y1 = 0, width_from(y0);
    if (x1 > w - 1)
        x1 = w - 1, height_from((w - 1) - x0);
    if (y1 > h - 1)
        y1 = h - 1, width_from((h - 1) - y0);
    // std::clamp needs low <= high, so w and h must be at least 1; both callers return early when
    // the input has no pixels.
    st->x0 = int32_t(std::clamp<int64_t>(x0, 0, w - 1));
    st->x1 = int32_t(std::clamp<int64_t>(x1, 0, w - 1));
    st->y0 = int32_t(std::clamp<int64_t>(y0, 0, h - 1));
    st->y1 = int32_t(std::clamp<int64_t>(y1, 0, h - 1));
}

// The ratio of the custom size along the image's axes; 0 when there is none.
double print_aspect(const print_state *st)
{
    const double ww = st->settings.ww, hh = st->settings.hh;
    // The negated test also treats NaN as no size. A size of 6 x 4 gives 1.5 upright and 0.667
    // when rotated, because ww and hh lie along the paper.
    if (!(ww > 0) || !(hh > 0))
        return 0;
    return st->rotated ? hh / ww : ww / hh;
}

// Finds the sides with ratio d whose diagonal equals that of the present rectangle. A 300 x 400
// rectangle has the diagonal 500, so d = 4/3 gives 500 * 1.333 / 1.667 = 400 by 300. Neither side
// drops below 1.
void print_aspect_size(const print_state *st, double d, int64_t *nw, int64_t *nh)
{
    const double diag = std::hypot(double(std::llabs(int64_t(st->x1) - st->x0) + 1),
                                   double(std::llabs(int64_t(st->y1) - st->y0) + 1));
    *nw = round_to_int(diag * d / std::sqrt(d * d + 1));
    *nh = round_to_int(double(*nw) / d);
    *nw = std::max<int64_t>(*nw, 1);
    *nh = std::max<int64_t>(*nh, 1);
}

const char16_t *const print_unit_names[3] = {u"in", u"cm", u"mm"};
const double print_unit_factors[3] = {1.0, 2.54, 25.4};

// The dialog keeps the address of this in DWLP_USER, so it must outlive the dialog.
struct page_details_context
{
    const print_state *state;
    ui_font font{};
    HWND lines[4] = {};
};

void make_page_details_lines(HWND dialog, page_details_context *c)
{
    std::u16string texts[4];
    format_page_layout_details(c->state, texts);
    const int s = c->font.spacing;
    // The border lines run longer than the wide field: each line gets the room its text needs.
    int width = c->font.wide_field_width;
    for (const std::u16string &text : texts)
        width = std::max(width, get_text_width(text.c_str(), dialog, &c->font));
    for (int i = 0; i < 4; i++)
    {
        c->lines[i] = CreateWindowExW(0, u"static", texts[i].c_str(), WS_CHILD | WS_VISIBLE, s,
                                      s + i * c->font.line_height, width, c->font.text_height, dialog, nullptr,
                                      nullptr, nullptr);
        SendMessageW(c->lines[i], WM_SETFONT, (WPARAM)c->font.font, 0);
    }
    // The client area is four lines with a margin of s all round; the frame is added because
    // SetWindowPos takes the outer size.
    RECT r{0, 0, width + 2 * s, 2 * s + 4 * c->font.line_height};
    AdjustWindowRectExForDpi(&r, 0x80C80000u, FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR page_layout_details_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG has stored the pointer. Some messages arrive before that, so the
    // cases for a DPI change and for destruction test it.
    auto *c = reinterpret_cast<page_details_context *>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message)
    {
    case WM_INITDIALOG:
        c = reinterpret_cast<page_details_context *>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)c);
        init_ui_font(dialog, &c->font);
        make_page_details_lines(dialog, c);
        center_window_on_frame(dialog);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDCANCEL || LOWORD(wparam) == IDOK)
            EndDialog(dialog, 0);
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
    // The brush must match the background filled in WM_PAINT, and a stock brush needs no deleting.
    // This is one of the messages whose result a dialog procedure returns directly.
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, RGB(128, 128, 128));
        return (INT_PTR)GetStockObject(GRAY_BRUSH);
    case WM_DPICHANGED:
        // One callback destroys the old lines and nulls their handles, the other builds them again
        // and resizes the dialog.
        if (c)
            rebuild_for_dpi(
                dialog, lparam, &c->font,
                [c]
                {
                    for (HWND &line : c->lines)
                        DestroyWindow(line), line = nullptr;
                },
                [dialog, c] { make_page_details_lines(dialog, c); });
        return TRUE;
    case WM_DESTROY:
        if (c)
            delete_gdi_object((HGDIOBJ *)&c->font.font);
        return TRUE;
    default: return FALSE;
    }
}

} // namespace

// The longer paper side fills the square and the other side is centred. With a square of 400 and
// paper of 8.5 x 11 inches the page is 309 wide, starts 45 from the left, and scale is 36.4 pixels
// per inch, which the margins and the image then share.
bool compute_print_preview_boxes(const RECT *square, const print_state *state, print_preview_boxes *b)
{
    const print_metrics &m = state->metrics;
    const print_settings &s = state->settings;
    const int side = int(square->right - square->left);
    const double pw = m.total_paper_width, ph = m.total_paper_height;
    if (side <= 0 || !(pw > 0) || !(ph > 0))
        return true;
    b->page = *square;
    double scale = 0;
    if (ph > pw)
    {
        const int w = round_to_int(side * pw / ph);
        b->page.left = square->left + (side - w) / 2;
        b->page.right = b->page.left + w;
        scale = side / ph;
    }
    else
    {
        const int h = round_to_int(side * ph / pw);
        b->page.top = square->top + (side - h) / 2;
        b->page.bottom = b->page.top + h;
        scale = side / pw;
    }
    // Margins that together exceed the page give a reversed rectangle, which paint_print_preview
    // tests for before it fills.
    b->margins = RECT{b->page.left + round_to_int(scale * s.lmargin), b->page.top + round_to_int(scale * s.tmargin),
                      b->page.right - round_to_int(scale * s.rmargin),
                      b->page.bottom - round_to_int(scale * s.bmargin)};
    const int iw = round_to_int(scale * s.ww) + 1, ih = round_to_int(scale * s.hh) + 1;
    const RECT &a = b->margins;
    // 0 aligns to the low edge, 2 to the high edge, and other values centre. With margins from 50
    // to 350 and iw = 219, the centred x is 50 + 81 / 2 = 90.
    const int x = s.halign == 0 ? int(a.left) : s.halign == 2 ? int(a.right) - iw : int(a.left + (a.right - iw - a.left) / 2);
    const int y = s.valign == 0 ? int(a.top) : s.valign == 2 ? int(a.bottom) - ih : int(a.top + (a.bottom - ih - a.top) / 2);
    b->image = RECT{x, y, x + iw, y + ih};
    return false;
}

void paint_print_preview(HDC dc, const RECT *square, const print_state *state)
{
    draw_frame_rect(dc, square, 0x808080, 0, 1);
    print_preview_boxes b;
    if (compute_print_preview_boxes(square, state, &b))
        return;
    draw_frame_rect(dc, &b.page, 0xD7D7D7, 0, 1);
    if (b.margins.right > b.margins.left && b.margins.bottom > b.margins.top)
    {
        HBRUSH margin = CreateSolidBrush(0xEBEBEB);
        FillRect(dc, &b.margins, margin);
        DeleteObject(margin);
    }
    const pixel_buffer *in = state->input;
    const int iw = int(b.image.right - b.image.left), ih = int(b.image.bottom - b.image.top);
    if (in && has_pixels(in) && iw >= 2 && ih >= 2)
    {
        pixel_buffer_holder scaled, work;
        // During a drag x1 can lie below x0, so the corners are ordered for the scaler without
        // changing the state.
        const int x0 = std::min(state->x0, state->x1), x1 = std::max(state->x0, state->x1);
        const int y0 = std::min(state->y0, state->y1), y1 = std::max(state->y0, state->y1);
        bool failed = scale_pixel_buffer_to_fit(in, x0, y0, x1, y1, &scaled.b, iw, ih, state->rotated == 1);
        // The scaler turns clockwise; the print turns counter-clockwise.
        const auto step = [&](bool (*op)(const pixel_buffer *, pixel_buffer *)) {
            if (failed)
                return;
            // After the swap, work holds the previous picture; freeing it each time gives the next
            // step an empty target.
            failed = op(&scaled.b, &work.b);
            if (!failed)
                std::swap(scaled.b, work.b);
            free_pixel_buffer(&work.b);
        };
        if (state->rotated == 1)
            step(rotate_pixel_buffer_180);
        if (scaled.b.type == pixel_type_gray8)
            step(convert_gray8_to_rgb24);
        if (state->settings.mirror == 1)
            step(mirror_pixel_buffer);
        const print_settings &s = state->settings;
        // Curve 0 means none, and the size test keeps a stale index from reading past the list.
        if (!failed && s.trc > 0 && size_t(s.trc) < state->curves.size())
        {
            std::u16string folder;
            get_printer_curves_folder(&folder);
            char16_t path[path_buffer_size];
            join_path(path, folder.c_str(), state->curves[size_t(s.trc)].c_str());
            // The call returns true on failure, and the picture is then drawn without the curve.
            if (!apply_printer_curves(path, &scaled.b, &work.b))
                std::swap(scaled.b, work.b);
            free_pixel_buffer(&work.b);
        }
        if (!failed)
        {
            scaled.b.resolution = 100;
            draw_rgb24_buffer(dc, &scaled.b, int(b.image.left), int(b.image.top));
        }
    }
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HGDIOBJ old = SelectObject(dc, pen);
    const print_settings &s = state->settings;
    const RECT &p = b.page;
    // A single sheet gets no line. The page is divided evenly, without showing the overlap: 3
    // sheets across a page 300 wide give lines at 100 and 200.
    for (int i = 1; i < s.htile; i++)
    {
        const int x = int(p.left + (p.right - p.left) * i / s.htile);
        MoveToEx(dc, x, int(p.top), nullptr);
        LineTo(dc, x, int(p.bottom));
    }
    for (int i = 1; i < s.vtile; i++)
    {
        const int y = int(p.top + (p.bottom - p.top) * i / s.vtile);
        MoveToEx(dc, int(p.left), y, nullptr);
        LineTo(dc, int(p.right), y);
    }
    // A pen must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void fit_print_rect_to_aspect(print_state *st)
{
    const double d = print_aspect(st);
    if (d <= 0 || !st->input || !has_pixels(st->input))
        return;
    const int64_t cx = (int64_t(st->x0) + st->x1) / 2, cy = (int64_t(st->y0) + st->y1) / 2;
    int64_t nw = 0, nh = 0;
    print_aspect_size(st, d, &nw, &nh);
    // Built outwards from the centre, so swapped corners come out in order.
    const int64_t x0 = cx - nw / 2, x1 = cx + nw / 2 + 1, y0 = cy - nh / 2, y1 = cy + nh / 2 + 1;
    // The pinning below brings every corner back into the image before it is stored.
    st->x0 = int32_t(std::clamp<int64_t>(x0, INT32_MIN / 2, INT32_MAX / 2));
    st->x1 = int32_t(std::clamp<int64_t>(x1, INT32_MIN / 2, INT32_MAX / 2));
    st->y0 = int32_t(std::clamp<int64_t>(y0, INT32_MIN / 2, INT32_MAX / 2));
    st->y1 = int32_t(std::clamp<int64_t>(y1, INT32_MIN / 2, INT32_MAX / 2));
    pin_print_rect(st, d, cx, cy, st->input->width, st->input->height);
}

void fit_crop_to_aspect(int handle, print_state *st)
{
    const double d = print_aspect(st);
    if (d <= 0 || handle < 0 || handle > 7 || !st->input || !has_pixels(st->input))
        return;
    // Taken before a corner moves: if a side has to be pinned, the other axis is laid out about
    // this old centre.
    const int64_t cx = (int64_t(st->x0) + st->x1) / 2, cy = (int64_t(st->y0) + st->y1) / 2;
    int64_t nw = 0, nh = 0;
    print_aspect_size(st, d, &nw, &nh);
    // Which corner stays: the one opposite the handle.
    const bool anchor_x1 = handle == 0 || handle == 3 || handle == 4 || handle == 7;
    const bool anchor_y1 = handle == 0 || handle == 1 || handle == 4 || handle == 7;
    // ax and ay point at the corner that stays, mx and my at the one that moves, which keeps to
    // its side of the anchor even after a drag past it. Handle 0 with x1 = 500 and nw = 200 sets
    // x0 to 301, which is 200 pixels counting both ends.
    int32_t *ax = anchor_x1 ? &st->x1 : &st->x0, *mx = anchor_x1 ? &st->x0 : &st->x1;
    int32_t *ay = anchor_y1 ? &st->y1 : &st->y0, *my = anchor_y1 ? &st->y0 : &st->y1;
    *mx = int32_t(*mx < *ax ? *ax - (nw - 1) : *ax + (nw - 1));
    *my = int32_t(*my < *ay ? *ay - (nh - 1) : *ay + (nh - 1));
    pin_print_rect(st, d, cx, cy, st->input->width, st->input->height);
}

void keep_print_rect_inside(print_state *st, int32_t width, int32_t height)
{
    // With size 1000, corners 900 and 1099 become 800 and 999. A rectangle wider than the image
    // that leaves it ends up as 0 to size - 1.
    const auto keep = [](int32_t *a, int32_t *b, int32_t size) {
        // a is the lower corner, b the upper one; a move keeps their distance.
        if (*b < *a)
        {
            const int32_t d = *a - *b;
            if (*b < 0)
                *b = 0, *a = d;
            if (*a > size - 1)
                *a = size - 1, *b = std::max(0, size - 1 - d);
        }
        else
        {
            const int32_t d = *b - *a;
            if (*a < 0)
                *a = 0, *b = d;
            if (*b > size - 1)
                *b = size - 1, *a = std::max(0, size - 1 - d);
        }
    };
    keep(&st->x0, &st->x1, width);
    keep(&st->y0, &st->y1, height);
}

void order_print_rect(print_state *st)
{
    if (st->x1 < st->x0)
        std::swap(st->x0, st->x1);
    if (st->y1 < st->y0)
        std::swap(st->y0, st->y1);
}

// The borders shown are the margins plus the free paper, which goes to the side away from the
// alignment or is halved when centred. Paper 8.5 wide with margins of 0.5 and an image of 6 leaves
// 1.5: aligned left, the right border is 2.0; centred, both are 1.25.
void format_page_layout_details(const print_state *state, std::u16string lines[4])
{
    const print_settings &s = state->settings;
    const print_metrics &m = state->metrics;
    // An unknown unit falls back to inches, so the table lookups stay in range.
    const int unit = s.units >= 0 && s.units <= 2 ? s.units : 0;
    const double f = print_unit_factors[unit];
    double left = s.lmargin, right = s.rmargin, top = s.tmargin, bottom = s.bmargin;
    const double across = m.paper_width - (s.lmargin + s.ww + s.rmargin);
    const double down = m.paper_height - (s.tmargin + s.hh + s.bmargin);
    if (s.halign == 0)
        right += across;
    else if (s.halign == 2)
        left += across;
    else
        left += across / 2, right += across / 2;
    if (s.valign == 0)
        bottom += down;
    else if (s.valign == 2)
        top += down;
    else
        top += down / 2, bottom += down / 2;
    static const char16_t *const paper[3] = {u"Paper Size: %3f x %3f in", u"Paper Size: %2f x %2f cm",
                                             u"Paper Size: %1f x %1f mm"};
    static const char16_t *const size[3] = {u"Image Size: %3f x %3f in", u"Image Size: %2f x %2f cm",
                                            u"Image Size: %1f x %1f mm"};
    char16_t text[200];
    format_text(text, paper[unit], m.paper_width * f, m.paper_height * f);
    lines[0] = text;
    format_text(text, size[unit], s.ww * f, s.hh * f);
    lines[1] = text;
    std::u16string unit_name = print_unit_names[unit];
    format_text(text, u"Left Border: %3f  Right Border: %3f ", left * f, right * f);
    lines[2] = text + unit_name;
    format_text(text, u"Top Border: %3f  Bottom Border: %3f ", top * f, bottom * f);
    lines[3] = text + unit_name;
}

void show_page_layout_details(HWND owner, const print_state *state)
{
    page_details_context context{state};
    disable_popup_windows();
    // Returns only after EndDialog, so context can live on the stack and the popup windows stay
    // disabled for just that time.
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(print_details_template), owner, page_layout_details_proc,
                    (LPARAM)&context);
    enable_popup_windows();
}
