// The cropping rectangle as the Crop window shows and edits it: readouts, typed values, presets,
// margin steps, fits, drags, and the Custom Proportions dialog.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "controls/ui_font.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"
#include "transformations/geometry/crop_window.h"

namespace
{

// Divisor that turns a pixel position into a fraction of the side. 101 pixels give 100, so column
// 100 becomes 1.0. A side of one pixel or less gives 1.0 instead of 0, which keeps the divisions
// finite.
double span_along(int32_t size)
{
    return size > 1 ? double(size - 1) : 1.0;
}

// The proportion presets in portrait form (width not above height); 0..2 have none.
constexpr double crop_presets[crop_proportion_count][2] = {
    {0, 0},    {0, 0}, {0, 0}, {1, 1}, {1, 2},    {1, 3},  {2, 3},   {2, 5},   {5, 7},   {3, 4},     {3, 5},  {7, 10},
    {3.5, 10}, {4, 5}, {5, 6}, {6, 7}, {8.5, 11}, {9, 13}, {11, 14}, {11, 17}, {13, 18}, {210, 297}, {9, 16},
};

// The pixel rectangle before clamping: left, right, bottom, top.
void get_unclamped_rect(const crop_state *state, int32_t *x0, int32_t *x1, int32_t *y0, int32_t *y1)
{
    get_crop_pixel_bounds(&state->settings, state->width, state->height, x0, x1, y0, y1);
}

// Writes pixel edges back as centre and size, the inverse of the bounds above. With a width of
// 101, edges 10 and 30 give cx 0.2 and w 0.2. The edges may come in either order, because the size
// is an absolute value. The angle is left alone and nothing is clamped, so callers do that
// themselves.
void set_rect_from_pixels(crop_state *state, double x0, double x1, double y0, double y1)
{
    crop_settings *s = &state->settings;
    const double wm = span_along(state->width), hm = span_along(state->height);
    s->cx = (x0 + x1) / 2 / wm;
    s->w = std::fabs(x1 - x0) / wm;
    s->cy = (y0 + y1) / 2 / hm;
    s->h = std::fabs(y1 - y0) / hm;
}

} // namespace

// The second number of each entry indexes crop_presets and does not run in step with the first:
// 308 goes with 9 but 309 with 13. Presets such as 7 or 10 have no entry here. Reordering
// crop_presets would silently change what these entries select.
const crop_menu_proportion crop_menu_proportions[16] = {
    {300, 0, u"Proportions: arbitrary"}, {301, 1, u"Proportions: preserve original"},
    {302, 2, u"Proportions: custom"},    {303, 3, u"Proportions: 1:1"},
    {304, 4, u"Proportions: 1:2"},       {305, 5, u"Proportions: 1:3"},
    {306, 6, u"Proportions: 2:3"},       {308, 9, u"Proportions: 3:4"},
    {309, 13, u"Proportions: 4:5"},      {310, 8, u"Proportions: 5:7"},
    {312, 15, u"Proportions: 6:7"},      {313, 16, u"Proportions: 8\u00BD:11"},
    {314, 18, u"Proportions: 11:14"},    {315, 19, u"Proportions: 11:17"},
    {316, 22, u"Proportions: 16:9"},     {317, 21, u"Proportions: A"},
};

// ---- readouts --------------------------------------------------------------------------------

void get_crop_rect_corner_points(const crop_state *state, double x[4], double y[4])
{
    const crop_settings *s = &state->settings;
    // Plain width - 1 is enough here because it only multiplies; on a one-pixel side the corners
    // simply collapse to position 0.
    const double wm = state->width - 1, hm = state->height - 1;
    get_turned_corners(s->angle, s->cx * wm, s->cy * hm, s->w * wm / 2, s->h * hm / 2, x, y);
}

void get_crop_rect_extent(const crop_state *state, int32_t *left, int32_t *bottom, int32_t *right, int32_t *top)
{
    // The extent is that of the turned corners, not of the rectangle's own edges, and it may lie
    // outside the image.
    double x[4], y[4];
    get_crop_rect_corner_points(state, x, y);
    *left = round_to_int(*std::min_element(x, x + 4));
    *right = round_to_int(*std::max_element(x, x + 4));
    *bottom = round_to_int(*std::min_element(y, y + 4));
    *top = round_to_int(*std::max_element(y, y + 4));
}

void get_crop_readout(const crop_state *state, const pixel_buffer *input, crop_readout *r)
{
    const crop_settings *s = &state->settings;
    const int32_t W = state->width, H = state->height;
    // Both bounds are inclusive, hence the + 1: with W 101 and w 0.2 the crop is 20 + 1 = 21
    // pixels wide. This is the size along the rectangle's own sides, whatever its angle.
    r->width = std::abs(round_to_int((W - 1) * s->w)) + 1;
    r->height = std::abs(round_to_int((H - 1) * s->h)) + 1;
    int32_t left, bottom, right, top;
    get_crop_rect_extent(state, &left, &bottom, &right, &top);
    r->left = left;
    r->bottom = bottom;
    // Right and top margins count from the far side, so an extent that reaches the last column
    // gives 0 and one beyond it gives a negative margin.
    r->right = W - 1 - right;
    r->top = H - 1 - top;
    // The longer side is scaled to 1: 200 by 100 pixels reads 1 : 0.5. The + 1 above keeps both
    // divisors at least 1.
    if (r->width >= r->height)
    {
        r->propwidth = 1;
        r->propheight = double(r->height) / r->width;
    }
    else
    {
        r->propwidth = double(r->width) / r->height;
        r->propheight = 1;
    }
    // Bytes in one row, in 64 bits so that wide rows of 48-bit pixels cannot overflow. Without an
    // input, or with another pixel type, it stays 0 and so does the size.
    int64_t row = 0;
    switch (input ? input->type : pixel_type_none)
    {
    case pixel_type_bilevel: row = (int64_t(r->width) + 7) / 8; break;
    case pixel_type_gray8: row = r->width; break;
    case pixel_type_rgb24: row = 3 * int64_t(r->width); break;
    case pixel_type_gray16: row = 2 * int64_t(r->width); break;
    case pixel_type_rgb48: row = 6 * int64_t(r->width); break;
    default: break;
    }
    // Rows are rounded up to a multiple of 4 bytes: 101 pixels of rgb24 take 303 bytes, counted as
    // 304. A megabyte is one million bytes here.
    r->megabytes = double((row + 3) / 4 * 4) * r->height / 1000000.0;
}

void get_crop_corner_point(const crop_state *state, int key, double *x, double *y)
{
    // Keys run left-bottom, right-bottom, right-top, left-top, which is not the order of
    // get_turned_corners. The angle is ignored, so these are the corners before turning.
    const crop_settings *s = &state->settings;
    const double wm = state->width - 1, hm = state->height - 1;
    const double left = (s->cx - s->w / 2) * wm, right = (s->cx + s->w / 2) * wm;
    const double bottom = (s->cy - s->h / 2) * hm, top = (s->cy + s->h / 2) * hm;
    *x = key == 1 || key == 2 ? right : left;
    *y = key == 2 || key == 3 ? top : bottom;
}

// ---- proportions -----------------------------------------------------------------------------

void choose_crop_proportion(crop_state *state, int32_t proportion)
{
    crop_settings *s = &state->settings;
    // An unknown proportion leaves the settings untouched; the test also keeps the index into
    // crop_presets within the table.
    if (proportion < 0 || proportion >= crop_proportion_count)
        return;
    const int32_t W = state->width, H = state->height;
    s->proportions = proportion;
    // The longer side becomes 1, so a 400 by 300 image gives 1 : 0.75. Without a known size the
    // old propwidth and propheight stay.
    if (proportion == 1 && W > 0 && H > 0)
    {
        s->propwidth = W > H ? 1 : double(W) / H;
        s->propheight = W > H ? double(H) / W : 1;
    }
    else if (proportion == 2)
        s->orientation = 1;
    else if (proportion > 2)
    {
        // The table holds portrait forms, so a landscape image needs the swap below: 4:5 becomes
        // 5:4 on a 4000 by 3000 image. A square image counts as portrait.
        s->propwidth = crop_presets[proportion][0];
        s->propheight = crop_presets[proportion][1];
        s->orientation = W > H ? 1 : 0;
        if (s->orientation == 1)
            std::swap(s->propwidth, s->propheight);
    }
    if (proportion != 0)
    {
        // Starting from the whole image makes the result independent of the rectangle that was
        // there before. The angle is kept, unlike in reset_crop_rect_to_proportions.
        s->cx = s->cy = 0.5;
        s->w = s->h = 1;
        fit_crop_rect_to_proportions(state, crop_fit_general);
    }
}

void reset_crop_rect_to_proportions(crop_state *state)
{
    // The angle goes first because clamp_crop_rect works on an unrotated rectangle.
    state->settings.angle = 0;
    set_crop_rect_to_proportions(state);
    clamp_crop_rect(state);
}

// ---- typed values ----------------------------------------------------------------------------

bool apply_typed_crop_values(crop_state *state, const crop_typed_values *typed, double resolution)
{
    // Each field is judged by itself: a bad one is reported and keeps its old value while the
    // others still apply. The result tells whether any value changed, not whether all were valid.
    crop_settings *s = &state->settings;
    const int32_t W = state->width, H = state->height;
    int32_t x0, x1, y0, y1;
    // Edges whose margins are not changed go back as they were read here, so this must come before
    // any field is written.
    get_unclamped_rect(state, &x0, &x1, &y0, &y1);
    bool changed = false, custom_changed = false;
    // The fields show rounded values: what reads back the same is no change.
    auto differs = [](double a, double b, double shown) { return std::fabs(a - b) > shown / 2; };

    // Custom proportions must be above zero. The tolerance is half of the last shown digit: a
    // stored 1.33333 that reads back as 1.333 is off by 0.00033, less than 0.0005, and counts as
    // unchanged.
    if (s->proportions == 2)
    {
        const char16_t *texts[2] = {typed->prop_width, typed->prop_height};
        double *fields[2] = {&s->propwidth, &s->propheight};
        const char16_t *messages[2] = {u"Illegal custom width: %s", u"Illegal custom height: %s"};
        for (int i = 0; i < 2; i++)
        {
            double v = 0;
            if (eval_expression(texts[i], &v) || !(v > 0) || !std::isfinite(v))
                report_error(messages[i], texts[i]);
            else if (differs(v, *fields[i], 0.001))
            {
                *fields[i] = v;
                changed = custom_changed = true;
            }
        }
    }
    // Margins are taken only without an angle. On a turned rectangle the readout's margins measure
    // the extent of its corners, which cannot be written back to x0, x1, y0 and y1.
    if (s->angle == 0)
    {
        static const char16_t *const messages[4] = {u"Illegal left margin: %s", u"Illegal right margin: %s",
                                                    u"Illegal top margin: %s", u"Illegal bottom margin: %s"};
        // Pixels per unit, with the resolution taken per inch: at 300, a margin of 2 cm is 2 * 300
        // / 2.54, rounded to 236 pixels.
        double scale = 1;
        switch (s->units)
        {
        case 1: scale = resolution; break;
        case 2: scale = resolution / 2.54; break;
        case 3: scale = resolution / 25.4; break;
        default: break;
        }
        // The order must match the messages and typed->margins: left, right, top, bottom. Rows
        // count from the bottom, so the top edge is y1.
        int32_t *edges[4] = {&x0, &x1, &y1, &y0};
        for (int i = 0; i < 4; i++)
        {
            double v = 0;
            if (eval_expression(typed->margins[i], &v) || !(v >= 0) || !std::isfinite(v))
            {
                report_error(messages[i], typed->margins[i]);
                continue;
            }
            const int32_t m = round_to_int(v * scale);
            const int32_t size = i < 2 ? W : H;
            // Left and bottom count from column or row 0, right and top from the far side.
            const int64_t edge = i == 0 || i == 3 ? int64_t(m) : int64_t(size) - m - 1;
            // A margin that would put the edge outside the image is skipped without a message.
            // With W 100, a right margin of 10 gives edge 89, while 100 gives -1 and is dropped.
            if (edge < 0 || edge > size - 1 || edge == *edges[i])
                continue;
            *edges[i] = int32_t(edge);
            changed = true;
        }
    }
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    double angle = 0;
    if (eval_expression(typed->angle, &angle) || !(angle >= -360 && angle <= 360))
        report_error(u"Illegal angle: %s", typed->angle);
    else if (differs(angle, s->angle, 0.0001))
    {
        s->angle = angle;
        changed = true;
    }
    // New custom proportions start over from the whole image, so margins typed in the same call
    // have no effect on the rectangle.
    if (custom_changed)
    {
        s->cx = s->cy = 0.5;
        s->w = s->h = 1;
        fit_crop_rect_to_proportions(state, crop_fit_general);
    }
    else
        set_rect_from_pixels(state, x0, x1, y0, y1);
    // Margins may have broken the chosen proportions, so they are restored here before the final
    // clamp.
    if (changed && s->proportions != 0)
        fit_crop_rect_to_proportions(state, crop_fit_general);
    clamp_crop_rect(state);
    return changed;
}

// ---- rectangle tools -------------------------------------------------------------------------

void step_crop_margin(crop_state *state, int edge, bool plus)
{
    int32_t x0, x1, y0, y1;
    get_unclamped_rect(state, &x0, &x1, &y0, &y1);
    // Plus enlarges the margin and therefore shrinks the crop: the left edge moves right, the
    // right edge moves left.
    const int step = plus ? 1 : -1;
    // Indexed by edge in the order left, right, top, bottom, which differs from the order of the
    // crop_fit constants, so the edge number cannot be turned into a mode by adding 4.
    static const int modes[4] = {crop_fit_left, crop_fit_right, crop_fit_top, crop_fit_bottom};
    switch (edge)
    {
    case 0: x0 += step; break;
    case 1: x1 -= step; break;
    case 2: y1 -= step; break;
    case 3: y0 += step; break;
    default: return;
    }
    // The stepped edge's mode lets its own dimension lead, so with fixed proportions the other
    // dimension follows the step instead of undoing it.
    set_rect_from_pixels(state, x0, x1, y0, y1);
    fit_crop_rect_to_proportions(state, modes[edge]);
    clamp_crop_rect(state);
}

void fit_crop_rect_within_image(crop_state *state)
{
    crop_settings *s = &state->settings;
    const int32_t W = state->width, H = state->height;
    double x[4], y[4];
    get_crop_rect_corner_points(state, x, y);
    // The size of the upright box around the turned corners; this box has to fit, not the
    // rectangle's own width and height.
    const double ex = *std::max_element(x, x + 4) - *std::min_element(x, x + 4);
    const double ey = *std::max_element(y, y + 4) - *std::min_element(y, y + 4);
    // An empty box, or one that is not a number, would make the scale below meaningless, so the
    // rectangle stays as it is.
    if (!(ex > 0) || !(ey > 0))
        return;
    // The tighter direction decides. In a 100 by 100 image, a box of 200 by 50 gives min(0.5, 2) =
    // 0.5. The factor may exceed 1, so a small rectangle grows. One factor for both sides keeps
    // the proportions in pixels.
    const double k = std::min(W / ex, H / ey);
    s->w *= k;
    s->h *= k;
    // The shifts below need the corners after scaling, so they are computed again.
    get_crop_rect_corner_points(state, x, y);
    const double wm = span_along(W), hm = span_along(H);
    double cx = s->cx * wm, cy = s->cy * hm;
    const double min_x = *std::min_element(x, x + 4), max_x = *std::max_element(x, x + 4);
    const double min_y = *std::min_element(y, y + 4), max_y = *std::max_element(y, y + 4);
    if (min_x < 0)
        cx -= min_x;
    if (max_x > W - 1)
        cx -= max_x - (W - 1);
    if (min_y < 0)
        cy -= min_y;
    if (max_y > H - 1)
        cy -= max_y - (H - 1);
    s->cx = cx / wm;
    s->cy = cy / hm;
}

void set_crop_rect_to_view(crop_state *state, double left, double right, double bottom, double top)
{
    // The lower limit of 0 keeps the bounds of std::clamp in order when the image has no size;
    // reversed bounds are undefined behaviour.
    const double wm = std::max(state->width - 1, 0), hm = std::max(state->height - 1, 0);
    left = std::clamp(left, 0.0, wm);
    right = std::clamp(right, 0.0, wm);
    bottom = std::clamp(bottom, 0.0, hm);
    top = std::clamp(top, 0.0, hm);
    // The view is an upright area, so an old angle would turn the rectangle away from it.
    state->settings.angle = 0;
    set_rect_from_pixels(state, left, right, bottom, top);
    if (state->settings.proportions != 0)
        fit_crop_rect_to_proportions(state, crop_fit_general);
}

bool fill_crop_shading_mask(const crop_state *state, pixel_buffer *mask)
{
    // The mask is 255 outside the crop and 0 inside. True means failure: no image size, or no
    // memory for the mask.
    const int32_t W = state->width, H = state->height;
    if (W < 1 || H < 1)
        return true;
    // A mask of the right type and size is reused, since every row is rewritten below anyway.
    if (!mask->rows || mask->type != pixel_type_gray8 || mask->width != W || mask->height != H)
    {
        free_pixel_buffer(mask);
        if (alloc_pixel_buffer(mask, pixel_type_gray8, W, H, 100))
            return true;
    }
    int32_t x0, x1, y0, y1;
    get_unclamped_rect(state, &x0, &x1, &y0, &y1);
    const double angle = state->settings.angle;
    if (angle == 0)
    {
        // Inclusive bounds; columns and rows beyond the image are simply not there.
        const int32_t left = std::clamp(x0, 0, W), right = std::clamp(x1, -1, W - 1);
        for (int32_t y = 0; y < H; y++)
        {
            uint8_t *row = mask->rows[y];
            std::memset(row, 255, size_t(W));
            // The clamps let left reach W and right reach -1, so a rectangle wholly beside the
            // image gives left > right and clears nothing: with W 100, edges 120 and 150 become
            // 100 and 99. Without this test the length would be wrong and row + left could point
            // past the row.
            if (y >= y0 && y <= y1 && left <= right)
                std::memset(row + left, 0, size_t(right - left + 1));
        }
        return false;
    }
    // The corners turned about the pixel rectangle's centre, on whole pixels.
    double qx[4], qy[4];
    get_turned_corners(angle, (x0 + x1) / 2.0, (y0 + y1) / 2.0, (x1 - x0) / 2.0, (y1 - y0) / 2.0, qx, qy);
    for (int i = 0; i < 4; i++)
    {
        // Limiting to 1e9 first keeps far-off corners within the range of a 32-bit integer.
        qx[i] = round_to_int(std::clamp(qx[i], -1e9, 1e9));
        qy[i] = round_to_int(std::clamp(qy[i], -1e9, 1e9));
    }
    const double low_x = *std::min_element(qx, qx + 4), high_x = *std::max_element(qx, qx + 4);
    const double low_y = *std::min_element(qy, qy + 4), high_y = *std::max_element(qy, qy + 4);
    for (int32_t y = 0; y < H; y++)
    {
        uint8_t *row = mask->rows[y];
        std::memset(row, 255, size_t(W));
        if (y < low_y || y > high_y)
            continue;
        // Only columns inside both the corners' box and the image are tested. If the two do not
        // overlap, from exceeds to and the row stays 255.
        const int32_t from = int32_t(std::max(low_x, 0.0)), to = int32_t(std::min(high_x, double(W - 1)));
        for (int32_t x = from; x <= to; x++)
            if (is_point_in_quad(x, y, qx[0], qy[0], qx[1], qy[1], qx[2], qy[2], qx[3], qy[3]))
                row[x] = 0;
    }
    return false;
}

// ---- drags -----------------------------------------------------------------------------------

double wrap_crop_angle(double angle)
{
    // Brings an angle into -180 to 180: 270 becomes -90 and -190 becomes 170. The remainder from
    // fmod keeps its sign and lies within 360 of zero, so one correction is enough. Infinity and
    // NaN become 0.
    if (!std::isfinite(angle))
        return 0;
    angle = std::fmod(angle, 360.0);
    if (angle > 180)
        angle -= 360;
    else if (angle < -180)
        angle += 360;
    return angle;
}

void drag_crop_rect(crop_state *state, const crop_drag_start *start, int handle, double x, double y)
{
    // The rectangle is worked out from the state at the start of the drag, not from the previous
    // mouse position, so rounding and clamping do not add up over a drag. Positions and sizes are
    // in pixels until the end.
    crop_settings *s = &state->settings;
    const double dx = x - start->x, dy = y - start->y;
    double cx = start->cx, cy = start->cy, gw = start->gw, gh = start->gh;
    if (handle >= 0 && handle <= 3)
    {
        // Uniform scale about the centre: the proportions never change.
        const double d0 = std::hypot(start->x - start->cx, start->y - start->cy);
        // The scale is the ratio of the pointer's distances from the centre: from 50 to 75 pixels
        // gives 1.5. A drag that starts exactly on the centre has no ratio and leaves the size
        // alone.
        if (d0 > 0)
        {
            const double k = std::hypot(x - start->cx, y - start->cy) / d0;
            gw *= k;
            gh *= k;
        }
    }
    else if (handle >= crop_fit_left && handle <= crop_fit_bottom && s->angle == 0)
    {
        // Only the dragged edge moves. Pulled past the opposite edge, the two change places, and
        // the absolute values below keep the size positive.
        double left = cx - gw / 2, right = cx + gw / 2, bottom = cy - gh / 2, top = cy + gh / 2;
        switch (handle)
        {
        case crop_fit_left: left += dx; break;
        case crop_fit_right: right += dx; break;
        case crop_fit_top: top += dy; break;
        default: bottom += dy; break;
        }
        cx = (left + right) / 2;
        gw = std::fabs(right - left);
        cy = (bottom + top) / 2;
        gh = std::fabs(top - bottom);
    }
    else if (handle >= crop_fit_left && handle <= crop_fit_bottom)
    {
        // The movement in the rectangle's own frame.
        double ddx, ddy;
        // Turning the movement back by the angle makes ddx run along the width and ddy along the
        // height, so the part parallel to the dragged edge has no effect.
        turn_crop_point(-s->angle, 0, 0, dx, dy, &ddx, &ddy);
        // The midpoint of the opposite edge stays; the centre slides along the line through it.
        double ox = 0, oy = 0, k = 1;
        // (ox, oy) is the midpoint of the opposite edge relative to the centre, before turning. k
        // is the new size over the old one and goes negative when the edge is pulled through the
        // opposite one. A zero starting size uses 1 to avoid dividing by it.
        switch (handle)
        {
        case crop_fit_left:
            ox = gw / 2;
            gw -= ddx;
            k = start->gw != 0 ? gw / start->gw : 1;
            break;
        case crop_fit_right:
            ox = -gw / 2;
            gw += ddx;
            k = start->gw != 0 ? gw / start->gw : 1;
            break;
        case crop_fit_top:
            oy = -gh / 2;
            gh += ddy;
            k = start->gh != 0 ? gh / start->gh : 1;
            break;
        default:
            oy = gh / 2;
            gh -= ddy;
            k = start->gh != 0 ? gh / start->gh : 1;
            break;
        }
        double mx, my;
        turn_crop_point(s->angle, start->cx, start->cy, ox, oy, &mx, &my);
        // The centre's distance from the fixed midpoint scales with the size: a width growing from
        // 100 to 120 gives k 1.2 and moves the centre from 50 to 60 pixels away.
        cx = mx + (start->cx - mx) * k;
        cy = my + (start->cy - my) * k;
        // The sign is dropped only now, since a negative k has to carry the centre to the other
        // side of the fixed edge.
        gw = std::fabs(gw);
        gh = std::fabs(gh);
    }
    else if (handle == crop_fit_general)
    {
        cx += dx;
        cy += dy;
    }
    else
        return;
    const double wm = span_along(state->width), hm = span_along(state->height);
    s->cx = cx / wm;
    s->cy = cy / hm;
    s->w = gw / wm;
    s->h = gh / hm;
    // The clamp must stand first: with the operands swapped, an edge or corner drag would skip it.
    // A plain move that stayed inside keeps its size and needs no fit. The handle doubles as the
    // fit mode.
    if (clamp_crop_rect(state) || handle != crop_fit_general)
        fit_crop_rect_to_proportions(state, handle);
}

void pan_crop_rect(crop_state *state, int32_t bx, int32_t by)
{
    crop_settings *s = &state->settings;
    const double wm = span_along(state->width), hm = span_along(state->height);
    const double left = (s->cx - s->w / 2) * wm, right = (s->cx + s->w / 2) * wm;
    const double bottom = (s->cy - s->h / 2) * hm, top = (s->cy + s->h / 2) * hm;
    // The crop moves against the pointer, so the output follows it; it stays on the image.
    const double shift_x = std::clamp(-double(bx), std::min(0.0, -left), std::max(0.0, wm - right));
    // Zero is always an allowed shift. With hm 99, bottom 10 and top 59, the shift may run from
    // -10 to 40. A rectangle already past an edge is not pulled back, but it cannot go further
    // out. The edges used are those before turning.
    const double shift_y = std::clamp(-double(by), std::min(0.0, -bottom), std::max(0.0, hm - top));
    s->cx += shift_x / wm;
    s->cy += shift_y / hm;
}

// ---- Custom Proportions dialog ---------------------------------------------------------------

bool read_crop_custom_proportions(const char16_t *const texts[8], double widths[4], double heights[4])
{
    // The texts alternate width and height, four pairs in all. The first bad one is reported and
    // ends the reading with true. Zero is accepted here.
    double values[8];
    for (int i = 0; i < 8; i++)
    {
        const bool width = i % 2 == 0;
        if (parse_double(texts[i], &values[i]) || !std::isfinite(values[i]))
        {
            report_error(width ? u"Illegal width value: %s" : u"Illegal height value: %s", texts[i]);
            return true;
        }
        if (values[i] < 0 || values[i] > 10000)
        {
            report_error(width ? u"Width value out of range: %s" : u"Height value out of range: %s", texts[i]);
            return true;
        }
    }
    // Written only after all eight values have passed, so a failure leaves the caller's arrays
    // unchanged.
    for (int i = 0; i < 4; i++)
    {
        widths[i] = values[2 * i];
        heights[i] = values[2 * i + 1];
    }
    return false;
}

namespace
{

// Shared by the dialog procedure and edit_crop_custom_proportions, on whose stack it lives while
// the modal dialog runs. The pointers lead to working copies there, and the dialog owns the font.
struct custom_dialog
{
    double *widths, *heights;
    ui_font font;
    bool accepted;
};

constexpr int custom_width_id = 100;  // 100, 104, 108, 112
constexpr int custom_height_id = 200; // 200, 204, 208, 212

void layout_custom_dialog(HWND dialog, custom_dialog *d)
{
    const ui_font &f = d->font;
    // Widths are measured from sample text in the dialog's font, so the layout follows the font
    // size.
    const int sp = f.spacing, field = get_text_width(u"99999.999", dialog, &f) + sp;
    const int row = f.text_height + 4 + sp;
    auto child = [&](const char16_t *cls, const char16_t *text, DWORD style, int x, int y, int w, int h, int id)
    {
        HWND h_ = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog, (HMENU)(intptr_t)id,
                                  nullptr, nullptr);
        SendMessageW(h_, WM_SETFONT, (WPARAM)f.font, 0);
        return h_;
    };
    const int button = get_text_width(u"Cancel", dialog, &f) + 2 * sp;
    child(u"button", u"OK", BS_DEFPUSHBUTTON, sp, sp, button, f.button_size, IDOK);
    child(u"button", u"Cancel", BS_PUSHBUTTON, 2 * sp + button, sp, button, f.button_size, IDCANCEL);
    const int label = get_text_width(u"4 ", dialog, &f);
    int y = 2 * sp + f.button_size;
    child(u"static", u"Width", SS_LEFT, sp + label, y, field, f.text_height, 0);
    child(u"static", u"Height", SS_LEFT, 2 * sp + label + field, y, field, f.text_height, 0);
    y += f.text_height + sp;
    for (int i = 0; i < 4; i++)
    {
        char16_t text[32];
        format_text(text, 32, u"%d ", i + 1);
        child(u"static", text, SS_LEFT, sp, y + 2, label, f.text_height, 0);
        format_text(text, 32, u"%3zf", d->widths[i]);
        child(u"edit", text, WS_BORDER | ES_AUTOHSCROLL, sp + label, y, field, f.text_height + 4,
              custom_width_id + 4 * i);
        format_text(text, 32, u"%3zf", d->heights[i]);
        child(u"edit", text, WS_BORDER | ES_AUTOHSCROLL, 2 * sp + label + field, y, field, f.text_height + 4,
              custom_height_id + 4 * i);
        y += row;
    }
    // y has run down past the last row and now gives the client height. The width is that of the
    // wider of the button row and the value rows.
    RECT client{0, 0, std::max(3 * sp + label + 2 * field, 3 * sp + 2 * button), y};
    // Adds the frame and caption around the client area, which makes left and top negative; the
    // window's size is therefore taken from differences.
    AdjustWindowRectExForDpi(&client, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool accept_custom_dialog(HWND dialog, custom_dialog *d)
{
    char16_t texts[8][64];
    const char16_t *pointers[8];
    for (int i = 0; i < 4; i++)
    {
        GetWindowTextW(GetDlgItem(dialog, custom_width_id + 4 * i), texts[2 * i], 64);
        GetWindowTextW(GetDlgItem(dialog, custom_height_id + 4 * i), texts[2 * i + 1], 64);
    }
    for (int i = 0; i < 8; i++)
        pointers[i] = texts[i];
    // The reader returns true on failure, hence the negation. Texts longer than 63 characters
    // arrive cut.
    return !read_crop_custom_proportions(pointers, d->widths, d->heights);
}

INT_PTR custom_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG has stored the pointer; messages can arrive before that, so
    // WM_DESTROY tests it.
    auto *d = reinterpret_cast<custom_dialog *>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message)
    {
    case WM_INITDIALOG:
        d = reinterpret_cast<custom_dialog *>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)d);
        init_ui_font(dialog, &d->font);
        layout_custom_dialog(dialog, d);
        return TRUE;
    case WM_COMMAND:
        // With an illegal value the dialog stays open and keeps the typed texts, so they can be
        // corrected.
        if (LOWORD(wparam) == IDOK && accept_custom_dialog(dialog, d))
        {
            d->accepted = true;
            EndDialog(dialog, IDOK);
        }
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    case WM_DESTROY:
        // The font made in WM_INITDIALOG is released here, whichever way the dialog was closed.
        if (d)
            delete_gdi_object((HGDIOBJ *)&d->font.font);
        return TRUE;
    default: return FALSE;
    }
}

} // namespace

// Returns true when nothing was accepted. Editing runs on copies, so Cancel leaves the caller's
// values alone. The passed font is not used; the dialog makes its own.
bool edit_crop_custom_proportions(HWND owner, const ui_font *, double widths[4], double heights[4])
{
    custom_dialog d{};
    double w[4], h[4];
    std::copy(widths, widths + 4, w);
    std::copy(heights, heights + 4, h);
    d.widths = w;
    d.heights = h;
    static const dialog_template custom_template{
        3351, u"Custom Proportions", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 120, 80, nullptr, 0};
    DialogBoxIndirectParamW(nullptr, &custom_template, owner, custom_dialog_proc, (LPARAM)&d);
    // Also covers a dialog that could not be created, since accepted is set only by OK with legal
    // values.
    if (!d.accepted)
        return true;
    std::copy(w, w + 4, widths);
    std::copy(h, h + 4, heights);
    return false;
}
