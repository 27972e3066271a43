// Displace: every pixel moved by offsets that three amounts set, each of which may vary over the
// image through its mask, so that the masks act as displacement maps.  Rectangular shifts
// along a direction and across it; Circular magnifies and turns about a centre.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>

#include "controls/amount_control.h"
#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/geometry/point_map.h"
#include "transformations/geometry/point_overlay.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct displace_settings
{
    amount_settings amount; // strength, mask slot 0
    amount_settings amt1;   // shift or magnification, mask slot 1, centred at 5004
    amount_settings amt2;   // perpendicular shift or rotation, mask slot 2, centred at 5004
    int32_t method;         // 0 rectangular, 1 circular
    int32_t tile;           // wrap the source around the input
    double xc, yc;          // circular centre as fractions of (width - 1), (height - 1)
    double angle;           // rectangular direction, degrees
    int32_t bgcolor[3];     // R, G, B
};

// ---- settings text ---------------------------------------------------------------------------

constexpr double displace_any = 1e300;

// The angle row is hidden for Circular, whose map does not read the angle. xc and yc have no
// control in this table: they are reached through the point overlay, and both fall back to 0.5,
// the middle of the image. The choice keys take any integer, and the map treats every method but 1
// as rectangular.
constexpr setting_key displace_keys[] = {
    {.name = u"method", .kind = key_kind::choice, .offset = offsetof(displace_settings, method), .min = INT32_MIN,
     .max = INT32_MAX, .control = key_control::popup, .control_id = 110,
     .label = u"Method:\0Rectangular\0" u"Circular\0\u0001"},
    {.name = u"tile", .kind = key_kind::choice, .offset = offsetof(displace_settings, tile), .min = INT32_MIN,
     .max = INT32_MAX, .control = key_control::popup, .control_id = 105, .label = u"Tile:\0No\0Yes\0\u0001"},
    {.name = u"angle", .kind = key_kind::real, .offset = offsetof(displace_settings, angle), .min = -displace_any,
     .max = displace_any, .control = key_control::compass, .control_id = 106,
     .to_slider = [](double v) { return round_to_int((v + 90) * compass_full_turn / 360) % compass_full_turn; },
     .from_slider = [](int units) { return units * 360.0 / 10007 - 90; },
     .shown = [](const transformation_window *w)
     { return static_cast<const displace_settings *>(w->run.settings)->method != 1; }},
    {.name = u"bgcolor", .kind = key_kind::color, .offset = offsetof(displace_settings, bgcolor),
     .control = key_control::swatch, .control_id = 101, .label = u"Background Color:",
     .title = u"Background Color"},
    {.name = u"xc", .kind = key_kind::real, .offset = offsetof(displace_settings, xc), .min = -displace_any,
     .max = displace_any, .fallback = 0.5},
    {.name = u"yc", .kind = key_kind::real, .offset = offsetof(displace_settings, yc), .min = -displace_any,
     .max = displace_any, .fallback = 0.5},
};

// The second and third amounts with the labels and mask names of a method.
void label_displace_amounts(displace_settings *s, int32_t method)
{
    // Each record carries its own display text, so a change of method has to rewrite the label and
    // the mask name of both. The controls show the new words once refresh_displace_controls has
    // handed them the records again.
    const bool circular = method == 1;
    copy_text_limited(s->amt1.label, circular ? u"Magnification: " : u"Shift: ", amount_text_size - 1);
    copy_text_limited(s->amt1.mask_name, circular ? u"Magnification" : u"Shift", amount_text_size - 1);
    copy_text_limited(s->amt2.label, circular ? u"Rotation: " : u"Perpendicular Shift: ", amount_text_size - 1);
    copy_text_limited(s->amt2.mask_name, circular ? u"Rotation" : u"Perpendicular", amount_text_size - 1);
}

// The strength record must already be set up when this runs, because the two further amounts take
// their image from it. They start with the Rectangular wording, which label_displace_amounts
// replaces when the method changes in the window.
void set_displace_defaults(void *settings)
{
    auto *s = static_cast<displace_settings *>(settings);
    image *img = s->amount.owning_image;
    init_amount_settings(&s->amt1, 1, 1, amount_mode_bipolar, u"Shift: ", u"Shift", img, -1, img);
    init_amount_settings(&s->amt2, 2, 1, amount_mode_bipolar, u"Perpendicular Shift: ", u"Perpendicular", img, -1,
                         img);
    set_schema_defaults<displace_keys>(s);
}

// The strength is the amount record at the head, read under "amt".
bool parse_displace_keys(void *settings, int count, const char16_t *const *tokens)
{
    // Each amount is looked up under its own key, and the results of those three calls are
    // dropped; the return value reports on the schema keys alone.
    auto *s = static_cast<displace_settings *>(settings);
    parse_amount_settings(count, tokens, u"amt", &s->amount);
    parse_amount_settings(count, tokens, u"amt1", &s->amt1);
    parse_amount_settings(count, tokens, u"amt2", &s->amt2);
    return parse_schema_keys<displace_keys>(s, count, tokens);
}

int write_displace_line(const transformation_window *w, char16_t *out, size_t size)
{
    auto *s = static_cast<displace_settings *>(w->run.settings);
    char16_t amt[amount_settings_text_size], amt1[amount_settings_text_size], amt2[amount_settings_text_size];
    format_amount_settings(amt, &s->amount);
    format_amount_settings(amt1, &s->amt1);
    format_amount_settings(amt2, &s->amt2);
    // The colour is packed with red in the lowest byte, so 255, 128, 0 is written as 80ff. The
    // masks keep a component outside 0..255 from spilling into its neighbours. The key names here
    // have to match those that parse_displace_keys and displace_keys look for, or a saved line
    // would not restore its values.
    return format_text_c(out, size,
                         u"displace 0 method %d bgcolor %x xc %4zf yc %4zf angle %4zf amt %s amt1 %s amt2 %s tile %d "
                         u"display %d sync_scroll %d auto_preview %d",
                         s->method, (s->bgcolor[0] & 255) | (s->bgcolor[1] & 255) << 8 | (s->bgcolor[2] & 255) << 16,
                         s->xc, s->yc, s->angle, amt, amt1, amt2, s->tile, w->run.display, w->run.sync_scroll,
                         w->run.auto_preview);
}

// ---- row kernel ------------------------------------------------------------------------------

// One amount per pixel: the first where the mask is black, the second where it is white.
struct displace_amount
{
    int32_t first, second;
    const pixel_buffer *mask; // null: the first everywhere

    // Blends linearly between the two amounts by the mask value: with first 2000, second 6000 and
    // an 8-bit mask value of 51 the result is 2000 + 4000 * 51 / 255 = 2800. There is no bounds
    // check, so (x, y) must lie inside the mask; get_displace_mask therefore accepts a mask of
    // exactly the input's size and no other.
    int32_t at(int32_t x, int32_t y) const
    {
        if (!mask)
            return first;
        // A 16-bit mask has a full scale of 65535, and the product is widened to 64 bits so that a
        // large span times the mask value cannot overflow before the division.
        if (mask->type == pixel_type_gray16)
            return first + int32_t(int64_t(second - first) * reinterpret_cast<const uint16_t *>(mask->rows[y])[x] /
                                   65535);
        return first + (second - first) * mask->rows[y][x] / 255;
    }
};

// Maps an output position to the place in the input where its colour is read. It works backwards,
// so a positive shift reads further along the direction and the picture appears to move the
// opposite way.
struct displace_map
{
    displace_amount k, i, j;
    int32_t circular, tile;
    // v is the shorter side of the input, which makes a shift the same share of the image at
    // different sizes. cx and cy are the Circular centre in pixels, while right and top are the
    // last column and row.
    double v, cos_a, sin_a, cx, cy, right, top;

    void map(double x, double y, double *sx, double *sy) const
    {
        // The three amounts are read at the pixel (x, y) truncates to, so the masks are indexed by
        // the position being written and not by the one being read.
        const auto px = int32_t(x), py = int32_t(y);
        // The strength becomes a factor, 1 at 10008, that scales the shifts, the turn and the
        // magnification alike.
        const double r = k.at(px, py) / 10008.0;
        const int32_t I = i.at(px, py), J = j.at(px, py);
        if (!circular)
        {
            // 5004 is the neutral middle of both amounts. At 10008 with full strength the shift is
            // 5004 / 10008 = half the shorter side, so 500 pixels when v is 1000; at 0 it is the
            // same distance the other way. The perpendicular part uses the direction turned by a
            // right angle.
            const double s = (I - 5004) * v * r / 10008, p = (J - 5004) * v * r / 10008;
            *sx = x + s * cos_a + p * sin_a;
            *sy = y - s * sin_a + p * cos_a;
        }
        else
        {
            // The offset from the centre is taken to polar form, so that the magnification changes
            // the radius and the rotation changes the angle independently. At full strength an
            // amount of 10008 adds 5004 * 2 pi / 10008 = pi, half a turn, and 0 takes half a turn
            // away.
            const double dx = x - cx, dy = y - cy;
            const double rho = std::sqrt(dx * dx + dy * dy);
            const double phi = std::atan2(dy, dx) + (J - 5004) * 2 * std::numbers::pi * r / 10008;
            const double w = (10008 - I) / 10008.0;
            // The radius factor runs smoothly through three fixed values at full strength: amount
            // 5004 gives w = 0.5 and 0.25 + 0.25 - 0.5 = 0, so the factor is 1; amount 10008 gives
            // w = 0 and factor 0.5, twice as large; amount 0 gives w = 1 and factor 2, half as
            // large.
            const double scaled = rho * (1 + r * (w * w + w / 2 - 0.5));
            *sx = cx + scaled * std::cos(phi);
            *sy = cy + scaled * std::sin(phi);
        }
        // Wrapping comes last, on the finished source position, so both methods share it. Without
        // it a position may lie outside the input and is left to the fill that process_displace
        // passes along.
        if (tile)
        {
            *sx = wrap_point_coordinate(*sx, right);
            *sy = wrap_point_coordinate(*sy, top);
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

// The amount's mask when it varies the amount and fits the input.
const pixel_buffer *get_displace_mask(const amount_settings *a, const pixel_buffer *in)
{
    // A second amount of -1 means that the amount does not vary, so its mask is not even asked
    // for.
    if (a->second_amount == -1)
        return nullptr;
    const pixel_buffer *m = get_amount_mask_image(a);
    // displace_amount::at reads the mask by the input's coordinates and knows two sample formats,
    // hence the tests on size and type. A mask that fails them is ignored without an error, and
    // the first amount then applies everywhere.
    if (!m || !m->rows || m->width != in->width || m->height != in->height ||
        (m->type != pixel_type_gray8 && m->type != pixel_type_gray16))
        return nullptr;
    return m;
}

displace_amount make_displace_amount(const amount_settings *a, const pixel_buffer *in)
{
    // Without a usable mask the second amount repeats the first, so the pair stays consistent even
    // though at() then reads the first alone.
    const pixel_buffer *m = get_displace_mask(a, in);
    return {a->amount, m ? a->second_amount : a->amount, m};
}

// Returns 0 on success and 1 on failure. The type test relies on the order of the pixel type
// values, accepting the range from gray8 to rgb48.
uint8_t process_displace(transformation_run *run)
{
    auto &s = *static_cast<displace_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    // The masks live on the image the strength's mask lives on.
    s.amt1.owning_image = s.amt2.owning_image = s.amount.owning_image;
    s.amt1.base_image = s.amt2.base_image = s.amount.base_image;
    // A zero strength or two centred amounts leave every pixel in place, so the input can be
    // copied without running the map. Each test also asks for a second amount of -1, because a
    // mask could bring in a value that does move pixels. Method 2 skips this shortcut and goes
    // through the map as rectangular.
    const bool no_strength = s.amount.amount == 0 && s.amount.second_amount == -1;
    const bool centred = s.amt1.amount == 5004 && s.amt1.second_amount == -1 && s.amt2.amount == 5004 &&
                         s.amt2.second_amount == -1;
    if (s.method != 2 && (no_strength || centred))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    if (alloc_output_like(in, run->output))
        return 1;
    // The centre fractions count from the first to the last pixel, hence the - 1: in an image 101
    // wide, xc = 0.5 falls on column 50.
    const double right = in->width - 1, top = in->height - 1, theta = s.angle * std::numbers::pi / 180;
    // The values are matched to the fields of displace_map by position, so their order must follow
    // the declaration there.
    const displace_map m{make_displace_amount(&s.amount, in),
                         make_displace_amount(&s.amt1, in),
                         make_displace_amount(&s.amt2, in),
                         s.method == 1,
                         s.tile,
                         double(std::min(in->width, in->height)),
                         std::cos(theta),
                         std::sin(theta),
                         s.xc * right,
                         s.yc * top,
                         right,
                         top};
    const point_map_fill fill = make_point_map_fill(in->type, s.bgcolor[0], s.bgcolor[1], s.bgcolor[2], true);
    return run_point_map(u"Displace", in, run->output, m, point_map_grid{}, fill);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps displace_steps = {
    .command = u"displace",
    .title = u"Displace",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(displace_settings),
    .default_display = 1,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_displace_defaults,
    .parse_keys = parse_displace_keys,
    .process = process_displace,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int displace_amt1_id = 103;
// Both ids are repeated as plain numbers in displace_wide_controls and must be changed there too.
constexpr int displace_amt2_id = 104;

displace_settings *displace_of(transformation_window *w)
{
    return static_cast<displace_settings *>(w->run.settings);
}

// The Circular centre's cross; the Rectangular method has no centre.
void draw_displace_centre(transformation_window *w, HDC dc, POINT c)
{
    draw_marker(dc, c.x, c.y, 2, &w->font);
}

bool is_displace_circular(const transformation_window *w)
{
    return static_cast<const displace_settings *>(w->run.settings)->method == 1;
}

// The overlay finds the two centre fractions through these offsets into the settings, and
// is_displace_circular tells it that the centre matters for the Circular method alone.
constexpr point_overlay_kind displace_centre = {offsetof(displace_settings, xc), offsetof(displace_settings, yc),
                                                draw_displace_centre, is_displace_circular, 1};

void refresh_displace_controls(transformation_window *w)
{
    displace_settings *s = displace_of(w);
    // The records are pointed at the window's current image before the controls receive them, so
    // that their masks are looked up on that image.
    s->amt1.owning_image = s->amt1.base_image = s->amt2.owning_image = s->amt2.base_image = w->run.img;
    set_amount_control_settings(GetDlgItem(w->window, displace_amt1_id), &s->amt1);
    set_amount_control_settings(GetDlgItem(w->window, displace_amt2_id), &s->amt2);
    show_schema_controls<displace_keys>(w);
}

int create_displace_controls(transformation_window *w, int x, int y, int *width)
{
    displace_settings *s = displace_of(w);
    s->amt1.owning_image = s->amt1.base_image = s->amt2.owning_image = s->amt2.base_image = w->run.img;
    int height = create_schema_controls<displace_keys>(w, x, y, width);
    // The strength control already exists at this point, and its window width sets that of the two
    // further amounts. Each new control is measured after creation, so the running height follows
    // its actual size.
    RECT r{};
    GetWindowRect(w->amount, &r);
    const int amount_width = r.right - r.left;
    for (auto [id, record] : {std::pair{displace_amt1_id, &s->amt1}, std::pair{displace_amt2_id, &s->amt2}})
    {
        HWND control = create_amount_control(x, y + height, amount_width, w->window, id, record);
        GetWindowRect(control, &r);
        height += r.bottom - r.top;
    }
    if (*width < amount_width)
        *width = amount_width;
    open_point_overlay(w, &displace_centre);
    return height;
}

// Returns true when a setting changed. Messages about the masks are passed on to the control
// concerned and return false.
bool displace_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    displace_settings *s = displace_of(w);
    if (message == amount_changed_message && (wparam == displace_amt1_id || wparam == displace_amt2_id))
    {
        get_amount_control_settings(GetDlgItem(w->window, int(wparam)),
                                    wparam == displace_amt1_id ? &s->amt1 : &s->amt2);
        w->amount_just_changed = 1;
        return true;
    }
    if (message == reopen_mask_message && (wparam == 1 || wparam == 2))
    {
        reopen_amount_mask_window(GetDlgItem(w->window, wparam == 1 ? displace_amt1_id : displace_amt2_id));
        return false;
    }
    // Here the mask slot arrives in lparam, whereas the reopen message carries it in wparam. The
    // control receives the message with 0 in place of the slot number. Slot 0 belongs to the
    // strength and is not handled here.
    if (message == mask_changed_message && (lparam == 1 || lparam == 2))
    {
        SendMessageW(GetDlgItem(w->window, lparam == 1 ? displace_amt1_id : displace_amt2_id), mask_changed_message,
                     wparam, 0);
        return false;
    }
    // Comparing the method before and after the schema has taken the message catches the change
    // without knowing which control sent it. The texts must be rewritten before the refresh, which
    // passes the records on and shows or hides the angle row.
    const int32_t method = s->method;
    const bool changed = take_schema_message<displace_keys>(w, message, wparam, lparam);
    if (s->method != method)
    {
        label_displace_amounts(s, s->method);
        refresh_displace_controls(w);
    }
    return changed;
}

void close_displace_masks(transformation_window *w)
{
    close_amount_mask(&displace_of(w)->amt1);
    close_amount_mask(&displace_of(w)->amt2);
}

// The rows that follow the window's width.
constexpr int32_t displace_wide_controls[] = {103, 104, 0};

// The three masks are the strength's in slot 0 and those of the two further amounts in slots 1 and
// 2; close_own_masks covers the latter two.
const transformation_window_steps displace_window = {
    .steps = &displace_steps,
    .class_name = u"displace",
    .help_topic = 920,
    .mask_count = 3,
    .fixed_height = 1,
    .write_keys = write_schema_keys<displace_keys>,
    .create_controls = create_displace_controls,
    .wide_controls = displace_wide_controls,
    .refresh_controls = refresh_displace_controls,
    .control_message = displace_control_message,
    .close_own_masks = close_displace_masks,
    .window_message = point_overlay_window_message,
    .write_line = write_displace_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(displace) = describe<displace_window>(menu_displace);
