// Mobius: moves every colour on the hue/saturation disc by a Moebius map of the disc onto
// itself, z -> (z + z0) / (1 + conj(z0) z), whose parameter z0 is a control point picked on a
// colour wheel.  Value is kept.  With an amount mask there are two control points, one for the
// white areas of the mask and one for the black, blended by the mask.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "controls/amount_control.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/marker_drawing.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "image/buffer_drawing.h"
#include "image/pixel_primitives.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct mobius_settings
{
    amount_settings amount; // mode 2: the amount for black mask areas, the second for white
    double z0rw, z0iw;      // control point of the white areas (the whole image without a mask)
    double z0rb, z0ib;      // control point of the black areas
    int32_t which_mask;     // the point the window shows: 0 white, 1 black
};

// ---- settings text ---------------------------------------------------------------------------

constexpr double mobius_limit = std::numeric_limits<double>::max();

constexpr setting_key point_key(const char16_t *name, size_t offset)
{
    return {.name = name, .kind = key_kind::real, .offset = offset, .min = -mobius_limit, .max = mobius_limit,
            .format = u"%6zf"};
}

// This one table drives the defaults, the parsing and the writing of the settings text, so a new
// setting needs an entry here to be saved and read back.
constexpr setting_key mobius_keys[] = {
    point_key(u"z0rw", offsetof(mobius_settings, z0rw)),
    point_key(u"z0iw", offsetof(mobius_settings, z0iw)),
    point_key(u"z0rb", offsetof(mobius_settings, z0rb)),
    point_key(u"z0ib", offsetof(mobius_settings, z0ib)),
    {.name = u"which_mask", .kind = key_kind::choice, .offset = offsetof(mobius_settings, which_mask), .max = 1},
};

// ---- preparation -----------------------------------------------------------------------------

struct mobius_point
{
    // Real and imaginary part of z0.
    double p, q;
};

// Compares exactly with zero. At z0 = 0 the map is z -> z, and skipping it spares pixels the
// rounding of a trip through HSV.
bool is_identity_point(const mobius_point &z0)
{
    return z0.p == 0 && z0.q == 0;
}

// cos and sin of every hue of a scale: 4097 hues for 8-bit pixels, 65536 for 16-bit.
struct hue_turns
{
    std::vector<double> cos_sin; // cos, sin of hue h at 2h, 2h + 1
};

const hue_turns &get_hue_turns(int n)
{
    static const auto make = [](int scale)
    {
        hue_turns t;
        // One entry more than the scale, because a hue rounded up from just below a full turn can
        // equal the scale itself.
        t.cos_sin.resize(2 * size_t(scale + 1));
        for (int h = 0; h <= scale; h++)
        {
            const double theta = 2 * M_PI * h / scale;
            t.cos_sin[2 * size_t(h)] = std::cos(theta);
            t.cos_sin[2 * size_t(h) + 1] = std::sin(theta);
        }
        return t;
    };
    // Both tables are built on the first call and shared afterwards; initialisation of function
    // statics is thread safe. Hue 1024 of 4096 is a quarter turn, so entries 2048 and 2049 hold 0
    // and 1.
    static const hue_turns eight = make(4096), sixteen = make(65535);
    return n == 4096 ? eight : sixteen;
}

// The map on hue and saturation of scale n (4096 for 8-bit pixels, 65535 for 16-bit), the hue's
// cos and sin from the table.  One map for both depths, so that an image and its 16-bit copy
// agree.  False where it is undefined (the identity point, a zero denominator): the pixel stays.
inline bool map_hue_saturation(int *h, int *s, double n, const double *cos_sin, const mobius_point &z0)
{
    if (is_identity_point(z0))
        return false;
    // The pixel becomes z = a + ib, saturation as the radius and hue as the angle. A gray pixel
    // has z = 0 and lands on z0 itself, so grays take on the tint of the control point.
    const double radius = *s / n;
    const double a = radius * cos_sin[2 * *h], b = radius * cos_sin[2 * *h + 1];
    const double u = z0.p + a, v = z0.q + b;
    // pp + i qq is the denominator 1 + conj(z0) z, and u + iv the numerator. The quotient is taken
    // by multiplying with the conjugate and dividing by d.
    const double pp = 1 + z0.p * a + z0.q * b, qq = z0.p * b - z0.q * a;
    const double d = pp * pp + qq * qq;
    // Occurs, for instance, with z0 on the rim and the pixel exactly opposite, z = -z0.
    if (d == 0)
        return false;
    // With z0 = 0.5 and a pixel at hue 0, saturation 2048 of 4096: a = 0.5, u = 1, pp = 1.25, so x
    // = 0.8 and the new saturation is 3277.
    const double x = (pp * u + qq * v) / d, y = (pp * v - qq * u) / d;
    // The settings text may hold a z0 outside the disc, which can throw the result beyond radius
    // 1; the limit keeps the saturation within its scale.
    const double r = std::fmin(1.0, std::sqrt(x * x + y * y));
    double turn = std::atan2(y, x) / (2 * M_PI);
    // atan2 covers minus half a turn to plus half a turn; negative angles move up so that the hue
    // runs from 0 to a full turn.
    if (turn < 0)
        turn += 1;
    *h = round_to_int(turn * n);
    *s = round_to_int(r * n);
    return true;
}

// The unnamed last parameter only selects the overload by sample type. When the map is undefined
// the pixel is left exactly as it came, without a conversion back from HSV; v is passed through
// unchanged.
inline void map_pixel(int *r, int *g, int *b, const mobius_point &z0, const double *cos_sin, uint8_t)
{
    int h, s, v;
    convert_rgb8_to_hsv12(*r, *g, *b, &h, &s, &v);
    if (map_hue_saturation(&h, &s, 4096.0, cos_sin, z0))
        convert_hsv12_to_rgb8(h, s, v, r, g, b);
}

inline void map_pixel(int *r, int *g, int *b, const mobius_point &z0, const double *cos_sin, uint16_t)
{
    int h, s, v;
    convert_rgb16_to_hsv16(*r, *g, *b, &h, &s, &v);
    if (map_hue_saturation(&h, &s, 65535.0, cos_sin, z0))
        convert_hsv16_to_rgb16(h, s, v, r, g, b);
}

// Weights stay 0..255 at both depths; the tag type chooses the mixing routine for the sample size.
inline int mobius_mix(int a, int b, int w, uint8_t)
{
    return mix8_table(a, b, w);
}
inline int mobius_mix(int a, int b, int w, uint16_t)
{
    return mix8(a, b, w);
}

// ---- row kernel ------------------------------------------------------------------------------

struct mobius_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    mobius_point white, black;
    int white_weight, black_weight; // 0..255: the second amount and the amount
    const pixel_buffer *mask;       // null: the white point alone
    const double *cos_sin8, *cos_sin16;

    template<typename T, int, int>
    void row(const T *in, T *out, int32_t width, int32_t y) const
    {
        // At most one of mask8 and mask16 is set. The mask is read at the same x and y as the
        // image, so it has to cover the whole row.
        const uint8_t *mask8 = mask && mask->type == pixel_type_gray8 ? mask->rows[y] : nullptr;
        const double *cos_sin = sizeof(T) == 1 ? cos_sin8 : cos_sin16;
        const uint16_t *mask16 =
            mask && mask->type == pixel_type_gray16 ? reinterpret_cast<const uint16_t *>(mask->rows[y]) : nullptr;
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            // The pixel is copied before anything is written, so the row gives the same result if
            // in and out point to the same memory.
            const int pixel[3] = {in[0], in[1], in[2]};
            int w[3] = {pixel[0], pixel[1], pixel[2]};
            // Samples are stored blue, green, red, while map_pixel takes red first, hence the
            // reversed indices.
            map_pixel(&w[2], &w[1], &w[0], white, cos_sin, T());
            if (!mask)
            {
                for (int c = 0; c < 3; c++)
                    out[c] = T(mobius_mix(pixel[c], w[c], white_weight, T()));
                continue;
            }
            int k[3] = {pixel[0], pixel[1], pixel[2]};
            map_pixel(&k[2], &k[1], &k[0], black, cos_sin, T());
            // A 16-bit mask value is rounded to 8 bits: 65535 gives 255 and 32768 gives 128. The
            // product stays within int.
            const int m = mask8 ? mask8[x] : (mask16[x] * 255 + 32767) / 65535;
            for (int c = 0; c < 3; c++)
            {
                // Each map is first weighted against the original pixel by its own amount, and
                // only then does the mask choose between the two results. Black mask areas show
                // on_black and white ones on_white.
                const int on_black = mobius_mix(pixel[c], k[c], black_weight, T());
                const int on_white = mobius_mix(pixel[c], w[c], white_weight, T());
                out[c] = T(mobius_mix(on_black, on_white, m, T()));
            }
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_mobius(transformation_run *run)
{
    if (refuse_input_type(run, mobius_kernel::types))
        return 1;
    const auto *s = static_cast<const mobius_settings *>(run->settings);
    const amount_settings *amount = run_amount(run);
    bool refused = false;
    const pixel_buffer *mask = get_run_mask(run, &refused);
    if (refused)
        return 1;
    // Both hue tables are fetched here, before any row runs, so the kernel carries plain pointers
    // and row need not look them up.
    mobius_kernel kernel{{s->z0rw, s->z0iw}, {s->z0rb, s->z0ib}, 0, 0, mask, get_hue_turns(4096).cos_sin.data(),
                         get_hue_turns(65535).cos_sin.data()};
    // Without a mask the amount itself weighs the white point's map.
    kernel.black_weight = amount->amount * 255 / amount_full;
    // The division truncates: the full amount gives 255, so the mapped pixel is used completely.
    kernel.white_weight = mask ? amount->second_amount * 255 / amount_full : kernel.black_weight;
    // The black point counts only with a mask; otherwise a leftover black point would keep an
    // unchanged image from being recognised as such.
    const bool neutral = is_identity_point(kernel.white) && (!mask || is_identity_point(kernel.black));
    return process_rows(run, kernel, {.neutral = neutral, .kernel_blends = true, .writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps mobius_steps = {
    .command = u"mobius",
    .title = u"Mobius",
    .amount_mode = amount_mode_range,
    .amount_enabled = 1,
    .settings_size = sizeof(mobius_settings),
    .convert_input = promote_to_color,
    .set_defaults = set_schema_defaults<mobius_keys>,
    .parse_keys = parse_schema_keys<mobius_keys>,
    .process = process_mobius,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int which_mask_bar_id = 101;
// Ties the menu entry added by extend_mobius_settings_menu to the WM_COMMAND branch in
// mobius_control_message.
constexpr int reset_point_id = 200;

// Held in w->own from create_mobius_controls until WM_DESTROY. It is allocated with calloc and
// released with free, so its members must be valid when all bytes are zero and need no destructor.
struct mobius_window_state
{
    HWND which_bar;       // White / Black, shown only with a mask
    pixel_buffer disc;    // the colour wheel as the selected point maps it
    RECT square;          // where the disc is drawn, client coordinates
    uint8_t dragging;
};

mobius_window_state *mobius_state_of(transformation_window *w)
{
    return static_cast<mobius_window_state *>(w->own);
}

mobius_settings *mobius_settings_of(transformation_window *w)
{
    return static_cast<mobius_settings *>(w->run.settings);
}

// The selected point, (z0rw, z0iw) or (z0rb, z0ib).
double *selected_point(transformation_window *w)
{
    // Callers read and write the result as point[0] and point[1], so the real and imaginary fields
    // of each point must stay next to each other, in that order, in mobius_settings.
    mobius_settings *s = mobius_settings_of(w);
    return s->which_mask == 1 ? &s->z0rb : &s->z0rw;
}

bool has_mask_in_use(transformation_window *w)
{
    amount_settings record{};
    // The control is asked first because, while an amount change is being reported, the settings
    // record has not yet received the new amount.
    if (w->amount)
        get_amount_control_settings(w->amount, &record);
    else
        record = mobius_settings_of(w)->amount;
    return is_amount_mask_in_use(&record);
}

// The wheel, hue 0 at the top growing clockwise, row 0 at the bottom, mapped by the selected
// point whatever the image's depth; gray outside the circle.
void draw_mobius_disc(transformation_window *w)
{
    mobius_window_state *ms = mobius_state_of(w);
    // The square gives the size, so it has to be set before drawing. A side below 2 would divide
    // by zero in side - 1.
    const int side = ms->square.right - ms->square.left;
    if (side < 2 || alloc_pixel_buffer(&ms->disc, pixel_type_rgb24, side, side, 100.0))
        return;
    const double *point = selected_point(w);
    const mobius_point z0{point[0], point[1]};
    const double *turns = get_hue_turns(4096).cos_sin.data();
    for (int32_t i = 0; i < side; i++)
    {
        uint8_t *row = ms->disc.rows[i];
        const double y = 2.0 * i / (side - 1) - 1;
        for (int32_t j = 0; j < side; j++, row += 3)
        {
            const double x = 2.0 * j / (side - 1) - 1, radius = std::hypot(x, y);
            if (radius > 1)
            {
                row[0] = row[1] = row[2] = 128;
                continue;
            }
            // Turns the mathematical angle into a hue: the top gives 0, the right edge -(-1024) =
            // 1024, and the left edge -1024, which the next line lifts to 3072.
            int hue = -round_to_int(4096 * (std::atan2(y, x) - M_PI / 2) / (2 * M_PI)) % 4096;
            hue = hue < 0 ? hue + 4096 : hue;
            int r = 0, g = 0, b = 0;
            convert_hsv12_to_rgb8(hue, round_to_int(4096 * radius), 4096, &r, &g, &b);
            // The wheel passes through the same map as 8-bit image pixels, so the disc shows what
            // happens to each colour.
            map_pixel(&r, &g, &b, z0, turns, uint8_t());
            row[0] = uint8_t(b), row[1] = uint8_t(g), row[2] = uint8_t(r);
        }
    }
}

// The square below the amount control, as large as the client area allows, centred in it.
void place_mobius_square(transformation_window *w, int client_width, int client_height)
{
    mobius_window_state *ms = mobius_state_of(w);
    const int sp = w->font.spacing;
    RECT amount{};
    GetWindowRect(w->amount, &amount);
    POINT corner{amount.left, amount.bottom};
    ScreenToClient(w->window, &corner);
    const int top = corner.y + sp;
    // The side is the smaller of the free width and height. With spacing 10 and top 100, a 600 by
    // 400 client area gives min(580, 290) = 290, placed at left = 155.
    int side = client_width - 2 * sp;
    if (client_height - top - sp < side)
        side = client_height - top - sp;
    side = side < 2 ? 2 : side;
    const int left = (client_width - side) / 2 > sp ? (client_width - side) / 2 : sp;
    ms->square = {left, top, left + side, top + side};
    // The disc buffer is made to the size of the square, so it is redrawn after each new
    // placement. The FALSE below repaints without erasing the background.
    draw_mobius_disc(w);
    InvalidateRect(w->window, nullptr, FALSE);
}

// Brings bar, slider and disc in line with the settings. It can be reached before the window state
// exists, hence the null check.
void refresh_mobius_controls(transformation_window *w)
{
    mobius_window_state *ms = mobius_state_of(w);
    mobius_settings *s = mobius_settings_of(w);
    if (!ms)
        return;
    const bool masked = has_mask_in_use(w);
    // Without a mask the kernel uses the white point alone, so the selection returns to white;
    // otherwise the user would be moving a point with no effect.
    if (!masked)
        s->which_mask = 0;
    ShowWindow(ms->which_bar, masked ? SW_SHOW : SW_HIDE);
    select_image_bar_button(ms->which_bar, s->which_mask == 1 ? 1 : 0);
    if (w->amount)
        disable_amount_slider(w->amount, s->z0rb == 0 && s->z0ib == 0);
    draw_mobius_disc(w);
    InvalidateRect(w->window, nullptr, FALSE);
}

int create_mobius_controls(transformation_window *w, int x, int y, int *width)
{
    // A repeated call keeps the existing state. The cleared disc buffer lets paint and destroy
    // handle a disc that was never drawn.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(mobius_window_state));
        if (!w->own)
            return 0;
        clear_pixel_buffer(&mobius_state_of(w)->disc);
    }
    mobius_window_state *ms = mobius_state_of(w);
    const int sp = w->font.spacing;
    // The White/Black bar right of the button row.
    int row_right = 0;
    // Finds the right edge of the rightmost existing control, in client coordinates, so the bar
    // does not cover any of them. Controls this window does not have are null and skipped.
    for (HWND control : {w->cancel, w->ok, w->apply, w->help, w->settings_button, w->auto_preview_bar,
                         w->preview_bar, w->display_bar, w->sync_bar})
    {
        RECT r{};
        if (!control || !GetWindowRect(control, &r))
            continue;
        POINT corner{r.right, r.top};
        ScreenToClient(w->window, &corner);
        row_right = corner.x > row_right ? corner.x : row_right;
    }
    static const char16_t *const names[] = {u"White.bmp", u"Black.bmp"};
    static const char16_t *const tips[] = {u"Change areas where mask is white", u"Change areas where mask is black"};
    ms->which_bar = create_image_bar(row_right + sp, sp, image_bar_radio, w->font.button_size, 2, 1, names, tips,
                                     w->window, which_mask_bar_id);
    RECT bar{};
    GetWindowRect(ms->which_bar, &bar);
    const int bar_right = row_right + sp + (bar.right - bar.left);
    const int side = w->font.wide_field_width;
    // Square and bar must both exist before the refresh below, which draws into the one and shows
    // or hides the other. The function returns the height used, or 0 if allocation failed.
    ms->square = {x, y, x + side, y + side};
    *width = side > bar_right - sp ? side : bar_right - sp;
    refresh_mobius_controls(w);
    return side;
}

// A point of the client area on the disc: true inside the unit circle, with the point it picks.
bool point_on_disc(transformation_window *w, LPARAM lparam, double *p, double *q)
{
    const RECT &sq = mobius_state_of(w)->square;
    const int side = sq.right - sq.left;
    if (side < 2)
        return false;
    // The int16_t casts keep the sign: while the mouse is captured, coordinates left of or above
    // the client area are negative.
    const double u = 2.0 * (int16_t(LOWORD(lparam)) - sq.left) / side - 1;
    const double v = 2.0 * (int16_t(HIWORD(lparam)) - sq.top) / side - 1;
    // A click on the upper half of the vertical axis, u = 0 and v = -0.5, yields p = -0.5 and q =
    // 0. The colour there is z = 0.5, so z + z0 = 0: the colour under the cursor is the one that
    // turns gray.
    if (std::hypot(u, v) > 1)
        return false;
    *p = v, *q = -u;
    return true;
}

// Updates the settings and the disc only. The image preview waits for the button to be released,
// so dragging does not run the transformation at every mouse move.
void move_selected_point(transformation_window *w, double p, double q)
{
    double *point = selected_point(w);
    point[0] = p, point[1] = q;
    draw_mobius_disc(w);
    InvalidateRect(w->window, nullptr, FALSE);
}

void paint_mobius_disc(transformation_window *w)
{
    mobius_window_state *ms = mobius_state_of(w);
    PAINTSTRUCT paint;
    // BeginPaint also validates the dirty region; without the BeginPaint and EndPaint pair Windows
    // would keep sending WM_PAINT.
    HDC dc = BeginPaint(w->window, &paint);
    const RECT &sq = ms->square;
    // rows is null while no disc has been drawn; the marker is painted regardless.
    if (ms->disc.rows)
        draw_rgb24_buffer(dc, &ms->disc, sq.left, sq.top);
    const double *point = selected_point(w);
    const int side = sq.right - sq.left;
    // Inverse of point_on_disc: x follows -q and y follows p. With a side of 200, p = -0.5 puts
    // the marker 50 pixels above the centre.
    draw_marker(dc, (sq.left + sq.right) / 2 - round_to_int(point[1] * side / 2),
                (sq.top + sq.bottom) / 2 + round_to_int(point[0] * side / 2), 0, &w->font);
    EndPaint(w->window, &paint);
}

bool mobius_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    mobius_window_state *ms = mobius_state_of(w);
    if (!ms)
        return false;
    *result = 0;
    switch (message)
    {
    case WM_DESTROY:
        // The buffer goes before the state that holds it. Clearing own makes later messages leave
        // at the null check above, and returning false passes the message on.
        free_pixel_buffer(&ms->disc);
        std::free(ms);
        w->own = nullptr;
        return false;
    case WM_SIZE:
        // A minimised window reports a size of zero, which would shrink the disc to its 2-pixel
        // minimum. The amount control is needed because the square is placed below it.
        if (wparam != SIZE_MINIMIZED && w->amount)
            place_mobius_square(w, int(LOWORD(lparam)), int(HIWORD(lparam)));
        return false;
    case WM_PAINT: paint_mobius_disc(w); return true;
    case WM_LBUTTONDOWN:
    {
        double p = 0, q = 0;
        if (point_on_disc(w, lparam, &p, &q))
        {
            // A drag begins only inside the circle. Capturing the mouse ensures that the button
            // release arrives even when it happens outside the window.
            move_selected_point(w, p, q);
            ms->dragging = 1;
            SetCapture(w->window);
        }
        return false; // the common click handling follows
    }
    case WM_MOUSEMOVE:
    {
        const RECT &sq = ms->square;
        const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
        // The cross cursor covers the whole square, corners included, although only the circle
        // accepts a point.
        const bool over = x >= sq.left && x < sq.right && y >= sq.top && y < sq.bottom;
        SetCursor(LoadCursorW(nullptr, over ? IDC_CROSS : IDC_ARROW));
        double p = 0, q = 0;
        // Outside the circle the point stays at its last valid position, and the drag resumes when
        // the mouse returns.
        if (ms->dragging && point_on_disc(w, lparam, &p, &q))
            move_selected_point(w, p, q);
        return true;
    }
    case WM_LBUTTONUP:
        // A release without a drag belongs to other handling. After a drag, this is the single
        // place where the moved point reaches the preview.
        if (!ms->dragging)
            return false;
        ms->dragging = 0;
        ReleaseCapture();
        draw_mobius_disc(w);
        InvalidateRect(w->window, nullptr, FALSE);
        preview_transformation(w);
        return true;
    case amount_changed_message:
    case mask_changed_message:
        // The common window copies the amount and previews after this.
        if (message == amount_changed_message && wparam != WPARAM(amount_control_id))
            return false;
        // An amount or mask change can bring the mask into or out of use, which decides whether
        // the bar shows and which point is selected.
        refresh_mobius_controls(w);
        return false;
    default: return false;
    }
}

bool mobius_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    mobius_settings *s = mobius_settings_of(w);
    if (message == image_bar_click_message && wparam == WPARAM(which_mask_bar_id))
    {
        // which_mask is a stored setting, so the text is written again. No preview is asked for
        // here, because process_mobius does not read it.
        s->which_mask = lparam == 1 ? 1 : 0;
        refresh_mobius_controls(w);
        serialize_transformation(w);
        return false;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == reset_point_id)
    {
        double *point = selected_point(w);
        // Zero is the identity point, so only the selected area returns to its original colours;
        // the other point is kept.
        point[0] = point[1] = 0;
        refresh_mobius_controls(w);
        return true;
    }
    return false;
}

void extend_mobius_settings_menu(transformation_window *, HMENU menu)
{
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, reset_point_id, u"Reset control point");
}

// write_keys uses the same mobius_keys table as parse_keys in mobius_steps, so settings text
// written by the window can be read back.
const transformation_window_steps mobius_window = {
    .steps = &mobius_steps,
    .class_name = u"mobius",
    .help_topic = 1880,
    .mask_count = 1,
    .write_keys = write_schema_keys<mobius_keys>,
    .create_controls = create_mobius_controls,
    .refresh_controls = refresh_mobius_controls,
    .extend_settings_menu = extend_mobius_settings_menu,
    .control_message = mobius_control_message,
    .window_message = mobius_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(mobius) = describe<mobius_window>(menu_mobius);
