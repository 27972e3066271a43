// Color Remap: moves up to eight chosen colours to others and carries their neighbours along.
// Every pixel moves by a mean of the pairs' offsets (ending minus starting colour), each pair
// weighted by the inverse of the pixel's distance from its starting colour in chroma and
// brightness, scaled by the pair's radii; the tightness holds colours far from every pair.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/color_select.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/window_drawing.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

constexpr int remap_max_pairs = 8;

// The settings block that the text line, the controls and the pixel code share. Index k in colors
// and radii belongs to pair k's first half and k + 8 to its second, so code that moves a pair must
// move both halves of both arrays.
struct color_remap_settings
{
    // Must stay the first member: write_color_remap_line casts the settings pointer straight to
    // amount_settings.
    amount_settings amount;
    int32_t ncolors;                        // pairs in use, 0..8
    int32_t probesize;                      // 0..4: 1x1 .. 9x9
    // Used directly as an index into colors and pickers, so it has to be tested for -1 first.
    // Taken modulo 8 it gives the pair, whichever half is selected.
    int32_t currentcolor;                   // -1 none, k the starting and k + 8 the ending colour of pair k
    double tightness;                       // weight of the unmoved colour
    int32_t colors[2 * remap_max_pairs][3]; // R, G, B: starting colours, then ending colours
    double radii[2 * remap_max_pairs];      // chroma radii, then brightness radii
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int remap_tightness_id = 102; // its label one id below it
// Doubles as the radius at slider position 0. The 0.999 in the slider conversions is the span from
// here up to 1.
constexpr double remap_min_radius = 0.001;

int remap_tightness_to_slider(double tightness)
{
    return round_to_int(tightness * slider_scale);
}

double remap_tightness_from_slider(int position)
{
    return double(position) / slider_scale;
}

#define REMAP_FIELD(name) offsetof(color_remap_settings, name)
// The order matters: create_color_remap_controls takes the tightness row as element 1. The limits
// of ncolors and tightness are wide open here because parse_color_remap_keys clamps both itself.
// Colours and radii have numbered keys and so are read and written outside this table.
constexpr setting_key color_remap_keys[] = {
    {.name = u"ncolors", .offset = REMAP_FIELD(ncolors), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"tightness",
     .kind = key_kind::real,
     .offset = REMAP_FIELD(tightness),
     .min = -1e300,
     .max = 1e300,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = remap_tightness_id,
     .label = u"Tightness: %2f",
     .widest = u"Tightness: 0.00",
     .format = u"%4f",
     .to_slider = remap_tightness_to_slider,
     .from_slider = remap_tightness_from_slider},
    {.name = u"probesize", .kind = key_kind::choice, .offset = REMAP_FIELD(probesize), .max = 4, .fallback = 2},
    {.name = u"currentcolor", .offset = REMAP_FIELD(currentcolor), .min = -1, .max = 15, .fallback = -1},
};
#undef REMAP_FIELD

void set_color_remap_defaults(void *settings)
{
    auto *s = static_cast<color_remap_settings *>(settings);
    set_schema_defaults<color_remap_keys>(settings);
    // The key table does not cover the colours and radii, so all sixteen entries of each are
    // filled here, including those of pairs not in use.
    for (int i = 0; i < 2 * remap_max_pairs; i++)
    {
        s->colors[i][0] = s->colors[i][1] = s->colors[i][2] = 0;
        s->radii[i] = 0.1;
    }
}

// The pairs' keys follow the count.  The count is held to 0..8 and the radii to the sliders'
// 0.001..1, so that no line reaches past the pairs or divides by a zero radius.
bool parse_color_remap_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<color_remap_settings *>(settings);
    const bool rejected = parse_schema_keys<color_remap_keys>(settings, count, tokens);
    // Has to come before the loop, which uses the count to index the arrays: 20 becomes 8 and -3
    // becomes 0.
    s->ncolors = std::clamp(s->ncolors, 0, remap_max_pairs);
    s->tightness = std::clamp(s->tightness, 0.0, 1.0);
    char16_t key[40];
    for (int k = 0; k < s->ncolors; k++)
    {
        int32_t *start = s->colors[k], *end = s->colors[k + remap_max_pairs];
        // Pairs count from 0 in the arrays but from 1 in the text, so pair 0 is read from color1,
        // remappedcolor1, chroma_radius1 and brightness_radius1.
        format_text(key, u"color%d", k + 1);
        get_color_arg(count, tokens, key, &start[0], &start[1], &start[2]);
        format_text(key, u"remappedcolor%d", k + 1);
        get_color_arg(count, tokens, key, &end[0], &end[1], &end[2]);
        format_text(key, u"chroma_radius%d", k + 1);
        get_double_arg(count, tokens, key, &s->radii[k]);
        format_text(key, u"brightness_radius%d", k + 1);
        get_double_arg(count, tokens, key, &s->radii[k + remap_max_pairs]);
    }
    // Covers all sixteen radii, not just those of the pairs in use. The finite test comes first
    // because a NaN compares false with both limits and would pass through the clamp. So 5 becomes
    // 1, 0 becomes 0.001 and NaN becomes 0.1.
    for (double &radius : s->radii)
        radius = std::isfinite(radius) ? std::clamp(radius, remap_min_radius, 1.0) : 0.1;
    return rejected;
}

int write_color_remap_pairs(const color_remap_settings *s, char16_t *out, size_t size)
{
    int n = 0;
    // The loop goes on only while n lies inside the buffer; otherwise out + n would point past its
    // end and size - n would wrap to a huge unsigned value.
    for (int k = 0; k < s->ncolors && n >= 0 && size_t(n) < size; k++)
    {
        const int32_t *start = s->colors[k], *end = s->colors[k + remap_max_pairs];
        // Colours are packed with red in the lowest byte: R 255, G 128, B 0 gives 255 | 128 << 8,
        // written as 80ff. The key names must match those that parse_color_remap_keys looks up.
        n += format_text_c(out + n, size - size_t(n),
                           u"color%d %x remappedcolor%d %x chroma_radius%d %4f brightness_radius%d %4f ", k + 1,
                           (start[0] & 255) | (start[1] & 255) << 8 | (start[2] & 255) << 16, k + 1,
                           (end[0] & 255) | (end[1] & 255) << 8 | (end[2] & 255) << 16, k + 1, s->radii[k], k + 1,
                           s->radii[k + remap_max_pairs]);
    }
    return n;
}

// The pairs come after the common keys, and the line ends with a blank.
int write_color_remap_line(const transformation_window *w, char16_t *out, size_t size)
{
    const auto *s = static_cast<const color_remap_settings *>(w->run.settings);
    char16_t amount[amount_settings_text_size];
    char16_t keys[256];
    // Paired with end_c_number_format below; a return added between the two would skip the closing
    // call.
    begin_c_number_format();
    format_amount_settings(amount, static_cast<amount_settings *>(w->run.settings));
    write_schema_keys<color_remap_keys>(s, keys, 256);
    int n = format_text_c(out, size, u"color_remap 0%s amount %s display %d sync_scroll %d auto_preview %d ", keys,
                          amount, w->run.display, w->run.sync_scroll, w->run.auto_preview);
    // The pairs are appended only if the common part fitted, since the remaining size is computed
    // by an unsigned subtraction.
    if (n >= 0 && size_t(n) < size)
        n += write_color_remap_pairs(s, out + n, size - size_t(n));
    end_c_number_format();
    return n;
}

// ---- preparation -----------------------------------------------------------------------------

// A pair as the pixel loop reads it: its starting colour's coordinates, the divisors of its
// two distances and its offset.
struct remap_pair
{
    // Filled by remap_coordinates from the clamped starting colour; v is the largest of its three
    // channels.
    int x, y, v;
    // The radii multiplied up into divisors for squared distances. Both must be above zero, which
    // the lower limit of the radii ensures.
    double chroma_scale, brightness_scale;
    // Ending minus starting colour in 8-bit steps, -255 to 255. It stays in 8-bit units for 16-bit
    // images too; the row kernel scales it.
    double offset[3];  // R, G, B
    int32_t ending[3]; // R, G, B, 8-bit
};

// Starting colours and pixels both go through this one conversion. The exact-match test in
// remap_offset depends on that, as it compares the integer results for equality.
void remap_coordinates(int r, int g, int b, int *x, int *y, int *v)
{
    convert_rgb8_to_hue_chroma(r, g, b, x, y);
    *v = get_max3(r, g, b);
}

// Everything the pixel loop needs from the settings, worked out once per run so that no pixel
// repeats the clamping and scaling.
struct remap_plan
{
    remap_pair pairs[remap_max_pairs];
    int count;
    double tightness_weight;
};

remap_plan plan_color_remap(const color_remap_settings *s)
{
    remap_plan plan{};
    plan.count = std::clamp(s->ncolors, 0, remap_max_pairs);
    // Squaring gives finer control near zero: a tightness of 0.5 weighs 0.25, while 0 and 1 stay
    // as they are.
    plan.tightness_weight = s->tightness * s->tightness;
    for (int k = 0; k < plan.count; k++)
    {
        const int32_t *start = s->colors[k], *end = s->colors[k + remap_max_pairs];
        remap_pair &p = plan.pairs[k];
        remap_coordinates(clamp_u8(start[0]), clamp_u8(start[1]), clamp_u8(start[2]), &p.x, &p.y, &p.v);
        // A radius of 0.1 gives a divisor of 200 for chroma and 100 for brightness. A squared
        // chroma distance of 200, or a brightness difference of 10, then counts as a distance of
        // 1.
        p.chroma_scale = s->radii[k] * 2000;
        p.brightness_scale = s->radii[k + remap_max_pairs] * 1000;
        for (int c = 0; c < 3; c++)
        {
            // Both ends are clamped before the subtraction because the settings hold plain 32-bit
            // numbers; the offset then agrees with the starting coordinates and the ending colour
            // stored beside it.
            p.offset[c] = clamp_u8(end[c]) - clamp_u8(start[c]);
            p.ending[c] = clamp_u8(end[c]);
        }
    }
    return plan;
}

// The weighted offset of an 8-bit colour: false and the ending colour in *hit when the colour
// has a pair's starting coordinates exactly (the first such pair).
bool remap_offset(const remap_plan &plan, int r, int g, int b, double *sum, double *weight, const remap_pair **hit)
{
    int x, y, v;
    remap_coordinates(r, g, b, &x, &y, &v);
    // The tightness enters the total weight but adds nothing to the offset sums, so it acts like
    // one more pair that moves nothing. With one pair and tightness 1, a colour at distance 1 has
    // weights 1 + 1 and moves half the offset; at distance 4 they are 0.25 + 1 and it moves a
    // fifth. With tightness 0 a single pair moves every colour by its full offset.
    double w_sum = plan.tightness_weight, dr = 0, dg = 0, db = 0;
    for (int k = 0; k < plan.count; k++)
    {
        const remap_pair &p = plan.pairs[k];
        // At the same coordinates both distances are 0 and the weight below would be 1 / 0, so
        // this case must leave first. If several pairs start at the same place, the lowest index
        // wins.
        if (p.x == x && p.y == y && p.v == v)
        {
            *hit = &p;
            return false;
        }
        // The distances stay squared, with no root taken, so influence falls quickly. With both
        // radii at 0.1, differences of 10 in x, y and v give 200 / 200 + 100 / 100 = 2, hence a
        // weight of 0.5.
        const double chroma = double((p.y - y) * (p.y - y) + (p.x - x) * (p.x - x)) / p.chroma_scale;
        const double brightness = double((p.v - v) * (p.v - v)) / p.brightness_scale;
        const double w = 1 / (chroma + brightness);
        w_sum += w;
        dr += p.offset[0] * w, dg += p.offset[1] * w, db += p.offset[2] * w;
    }
    // Written only on this path. After a return of false the caller must use the hit and leave sum
    // and weight alone.
    sum[0] = dr, sum[1] = dg, sum[2] = db;
    *weight = w_sum;
    return true;
}

// ---- row kernel ------------------------------------------------------------------------------

struct color_remap_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    // Borrowed, not owned: the plan is a local of process_color_remap and has to live until
    // process_rows returns.
    const remap_plan *plan;

    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            // Samples lie in memory as blue, green, red, while the plan works in red, green, blue.
            // This is why reads and writes mirror the index as 2 - c.
            int level[3] = {in[2], in[1], in[0]}; // R, G, B
            // Weights are always found from 8-bit values, as the pairs are 8-bit. The full-depth
            // value stays in level, and the offset is added to that, so 16-bit detail survives the
            // move.
            int reduced[3] = {level[0], level[1], level[2]};
            if constexpr (sizeof(T) == 2)
                for (int c = 0; c < 3; c++)
                    reduced[c] = bit_depth_16_to_8[level[c]];
            double sum[3], weight = 0;
            const remap_pair *hit = nullptr;
            if (!remap_offset(*plan, reduced[0], reduced[1], reduced[2], sum, &weight, &hit))
            {
                // An exact match takes the ending colour outright, without the tightness or the
                // other pairs. In 16-bit images, all levels that reduce to the matching 8-bit
                // colour therefore become one value.
                for (int c = 0; c < 3; c++)
                    out[2 - c] = T(sizeof(T) == 1 ? hit->ending[c] : bit_depth_8_to_16[hit->ending[c]]);
                continue;
            }
            // Each pair adds a positive weight, so the total is 0 only with no pairs and a
            // tightness of 0. The division below would then be 0 / 0. The pixel is copied, not
            // skipped, because the run is declared to write every sample.
            if (weight == 0)
            {
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
                continue;
            }
            // In 16 bits the sum is scaled by 257, which is 65535 / 255, before rounding. A mean
            // offset of 0.25 thus still moves a sample by 64 levels, where an 8-bit sample would
            // not move at all. The clamp catches results beyond the ends of the range.
            for (int c = 0; c < 3; c++)
                if constexpr (sizeof(T) == 1)
                    out[2 - c] = T(clamp_u8(level[c] + round_to_int(sum[c] / weight)));
                else
                    out[2 - c] = T(clamp_u16(level[c] + round_to_int(sum[c] * 257 / weight)));
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_color_remap(transformation_run *run)
{
    const auto *s = static_cast<color_remap_settings *>(run->settings);
    const remap_plan plan = plan_color_remap(s);
    // Without pairs the offset sums stay 0 and no pixel would change, hence neutral. The second
    // flag holds because each branch of the row code writes all three samples; a new branch must
    // do the same.
    return process_rows(run, color_remap_kernel{&plan}, {.neutral = plan.count == 0, .writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps color_remap_steps = {
    .command = u"color_remap",
    .title = u"Color Remap",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(color_remap_settings),
    .default_display = 2,
    .convert_input = promote_to_color,
    .set_defaults = set_color_remap_defaults,
    .parse_keys = parse_color_remap_keys,
    .process = process_color_remap,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int remap_hint_id = 103;
// Chroma labels take 500 to 507 and their sliders 600 to 607; brightness labels take 700 to 707
// and their sliders 800 to 807. The message code relies on both the gap of 100 and the gap of 200,
// so the four ranges can only move together.
constexpr int remap_chroma_label_id = 500; // + the pair; its slider 100 above
constexpr int remap_brightness_label_id = 700;
// The picker's id is what tells later messages which colour it edits: 203 is the starting and 403
// the ending colour of pair 3.
constexpr int remap_start_picker_id = 200; // + the pair
constexpr int remap_end_picker_id = 400;
// The swatch menu's ids must stay contiguous from here to remap_menu_edit_end, as WM_COMMAND in
// the window code tests them as one range.
constexpr int remap_menu_same = 2000;
constexpr int remap_menu_remove = 2001;
constexpr int remap_menu_add = 2002;
constexpr int remap_menu_edit_start = 2003;
constexpr int remap_menu_edit_end = 2004;
constexpr int remap_menu_probe_size = 1000; // .. 1004
constexpr int remap_probe_either_pane = 2;

// Allocated zeroed by create_color_remap_controls, so all pickers begin as null, and freed on
// WM_DESTROY. The row measurements are taken from the controls as they are created.
struct color_remap_window_state
{
    // Indexed like the colours; null while no picker is open for that colour.
    HWND pickers[2 * remap_max_pairs];
    HMENU menu;
    // Also the side of the square swatches.
    int32_t row_height;
    int32_t first_row_y;
    int32_t column_width;
};

color_remap_settings *remap_settings_of(transformation_window *w)
{
    return static_cast<color_remap_settings *>(w->run.settings);
}

// Null before the controls are created and again after WM_DESTROY, so code that can run at those
// times must test it.
color_remap_window_state *remap_state_of(transformation_window *w)
{
    return static_cast<color_remap_window_state *>(w->own);
}

int remap_radius_to_slider(double radius)
{
    // The inverse of the conversion in the slider messages: radius 0.001 gives position 0 and
    // radius 1 gives slider_scale. Change the two together.
    return round_to_int((radius - remap_min_radius) * slider_scale / 0.999);
}

// The swatch square of colour i (k the starting, k + 8 the ending colour of pair k).
RECT remap_swatch_rect(transformation_window *w, int i)
{
    const color_remap_window_state *ws = remap_state_of(w);
    // For i = 10 this gives k = 2 in the right-hand column: one swatch side further right, and two
    // rows of side plus spacing below the first.
    const int k = i % remap_max_pairs, side = ws->row_height, sp = w->font.spacing;
    const int x = sp + (i >= remap_max_pairs ? side : 0), y = ws->first_row_y + k * (side + sp);
    return {x, y, x + side, y + side};
}

// The swatch under a point, -1 none; only pairs in use count.
int remap_swatch_at(transformation_window *w, int x, int y)
{
    const POINT p{x, y};
    for (int i = 0; i < 2 * remap_max_pairs; i++)
    {
        const RECT r = remap_swatch_rect(w, i);
        if (i % remap_max_pairs < remap_settings_of(w)->ncolors && PtInRect(&r, p))
            return i;
    }
    return -1;
}

void close_remap_pickers(transformation_window *w)
{
    color_remap_window_state *ws = remap_state_of(w);
    for (HWND &picker : ws->pickers)
        if (picker)
        {
            // The entry is cleared before the window is destroyed, because DestroyWindow sends
            // messages while it runs and none of them should find a handle to a dying window.
            HWND closing = picker;
            picker = nullptr;
            DestroyWindow(closing);
        }
}

void label_remap_row(transformation_window *w, int k)
{
    const color_remap_settings *s = remap_settings_of(w);
    char16_t text[64];
    format_text(text, u"Chroma Radius: %2f", s->radii[k]);
    SetWindowTextW(GetDlgItem(w->window, remap_chroma_label_id + k), text);
    format_text(text, u"Brightness Radius: %2f", s->radii[k + remap_max_pairs]);
    SetWindowTextW(GetDlgItem(w->window, remap_brightness_label_id + k), text);
}

// The client height follows the pairs in use; the width is the user's.
void size_remap_window(transformation_window *w)
{
    const color_remap_window_state *ws = remap_state_of(w);
    const int pairs = remap_settings_of(w)->ncolors;
    RECT client{};
    GetClientRect(w->window, &client);
    // With the first row at 100, rows of 40, a spacing of 8 and three pairs, the client height is
    // 100 + 3 * 48 = 244. The next call adds the frame and title bar for the window's current DPI.
    RECT outer{0, 0, client.right, ws->first_row_y + pairs * (ws->row_height + w->font.spacing)};
    AdjustWindowRectExForDpi(&outer, DWORD(GetWindowLongW(w->window, GWL_STYLE)), FALSE, 0, GetDpiForWindow(w->window));
    // Stored before the window is resized: WM_GETMINMAXINFO uses it as both the least and the
    // greatest height, so an outdated value would hold the window at its former size.
    w->min_height = outer.bottom - outer.top;
    SetWindowPos(w->window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The hook is optional. It may change the position in x and y, and only the position is
    // applied afterwards.
    if (window_hooks.fit_popup_on_monitor)
    {
        RECT r{};
        GetWindowRect(w->window, &r);
        int x = r.left, y = r.top;
        window_hooks.fit_popup_on_monitor(w->window, r.right - r.left, r.bottom - r.top, &x, &y);
        SetWindowPos(w->window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void place_remap_hint(transformation_window *w)
{
    const color_remap_window_state *ws = remap_state_of(w);
    HWND hint = GetDlgItem(w->window, remap_hint_id);
    RECT client{}, r{};
    GetClientRect(w->window, &client);
    GetWindowRect(hint, &r);
    POINT top_left{r.left, r.top};
    ScreenToClient(w->window, &top_left);
    const bool none = remap_settings_of(w)->ncolors == 0;
    const int sp = w->font.spacing;
    SetWindowTextW(hint, none ? u"Shift-click on the input image to select colors to remap" : u"\u2192");
    // Without pairs the hint is an instruction across the whole width. With pairs it shrinks to an
    // arrow centred over the two swatch columns, pointing from starting to ending colours.
    const int width = none ? std::max<int>(1, client.right - 2 * sp) : 2 * ws->row_height;
    SetWindowPos(hint, nullptr, sp, top_left.y, width, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Each row's columns share what the swatches leave of the width.
void lay_out_remap_rows(transformation_window *w)
{
    const color_remap_window_state *ws = remap_state_of(w);
    RECT client{};
    GetClientRect(w->window, &client);
    const int sp = w->font.spacing;
    const int left = sp + 2 * ws->row_height + sp;
    // Two spacings come off, one between the columns and one at the right edge. For a client width
    // of 400, spacing 8 and rows of 40, left is 96 and each column 144 wide; they start at 96 and
    // 248 and end 8 short of the edge. The lower limit of 1 keeps a very narrow window from giving
    // a negative width.
    const int column = std::max(1, (int(client.right) - left - 2 * sp) / 2);
    // Hidden rows are laid out as well, so a row is already in place when its pair is added. Only
    // the horizontal position and width change; each control keeps its top and height.
    for (int k = 0; k < remap_max_pairs; k++)
        for (int c = 0; c < 2; c++)
        {
            const int label = (c == 0 ? remap_chroma_label_id : remap_brightness_label_id) + k;
            const int x = left + c * (column + sp);
            for (int id : {label, label + 100})
            {
                HWND control = GetDlgItem(w->window, id);
                RECT r{};
                GetWindowRect(control, &r);
                POINT top_left{r.left, r.top};
                ScreenToClient(w->window, &top_left);
                SetWindowPos(control, nullptr, x, top_left.y, column, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
    for (int id : {remap_tightness_id - 1, remap_tightness_id})
    {
        HWND control = GetDlgItem(w->window, id);
        RECT r{};
        GetWindowRect(control, &r);
        SetWindowPos(control, nullptr, 0, 0, std::max<int>(1, client.right - 2 * sp), r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    place_remap_hint(w);
}

// The rows of the pairs the settings hold show, with their radii; the others wait hidden.
void show_remap_rows(transformation_window *w)
{
    const color_remap_settings *s = remap_settings_of(w);
    const int pairs = s->ncolors;
    for (int k = 0; k < remap_max_pairs; k++)
    {
        label_remap_row(w, k);
        set_slider_values(GetDlgItem(w->window, remap_chroma_label_id + 100 + k), remap_radius_to_slider(s->radii[k]),
                          -1);
        set_slider_values(GetDlgItem(w->window, remap_brightness_label_id + 100 + k),
                          remap_radius_to_slider(s->radii[k + remap_max_pairs]), -1);
    }
    for (int k = 0; k < remap_max_pairs; k++)
        for (int id : {remap_chroma_label_id, remap_chroma_label_id + 100, remap_brightness_label_id,
                       remap_brightness_label_id + 100})
            ShowWindow(GetDlgItem(w->window, id + k), k < pairs ? SW_SHOW : SW_HIDE);
}

void refresh_color_remap_controls(transformation_window *w)
{
    // Without the state there are no row measurements to lay out from.
    if (!remap_state_of(w))
        return;
    const color_remap_settings *s = remap_settings_of(w);
    show_schema_controls<color_remap_keys>(w);
    // A removed pair shifts the later ones down, and an open picker would then edit a different
    // colour from the one it was opened for.
    close_remap_pickers(w);
    show_remap_rows(w);
    size_remap_window(w);
    // Called even though WM_SIZE does the same, because no WM_SIZE arrives when the size stays as
    // it was. It comes after the resize so that it reads the final client width.
    lay_out_remap_rows(w);
    set_probe_owner(w->window, clamp_int(s->probesize, 0, 4), remap_probe_either_pane);
    InvalidateRect(w->window, nullptr, TRUE);
}

int create_color_remap_controls(transformation_window *w, int x, int y, int *width)
{
    // State that already exists is kept; a failed allocation returns a height of 0 before any
    // control is made.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(color_remap_window_state));
        if (!w->own)
            return 0;
    }
    color_remap_window_state *ws = remap_state_of(w);
    const int sp = w->font.spacing, top = y;
    *width = 2 * w->font.wide_field_width;
    add_key_row(w, x, &y, width, color_remap_keys[1]);
    HWND hint = CreateWindowExW(0, u"static", u"", WS_CHILD | WS_VISIBLE | SS_CENTER, x, y, *width, w->font.line_height,
                                w->window, (HMENU)(intptr_t)remap_hint_id, nullptr, nullptr);
    SendMessageW(hint, WM_SETFONT, (WPARAM)w->font.font, 0);
    y += w->font.line_height + sp;
    ws->first_row_y = y;
    static const char16_t *const chroma_widest[] = {u"Chroma Radius: 0.00", nullptr};
    static const char16_t *const brightness_widest[] = {u"Brightness Radius: 0.00", nullptr};
    // All eight rows are created up front, and show_remap_rows then hides the spare ones. Adding
    // or removing a pair later never creates or destroys controls.
    for (int k = 0; k < remap_max_pairs; k++)
    {
        int row_y = y, column_width = 0;
        add_label_row(w, x, &row_y, &column_width, u"", chroma_widest, remap_chroma_label_id + k);
        add_slider_row(w, x, &row_y, &column_width, 0, remap_chroma_label_id + 100 + k);
        // Back to the top of the row, so that the brightness controls stand level with the chroma
        // controls.
        row_y = y;
        add_label_row(w, x, &row_y, &column_width, u"", brightness_widest, remap_brightness_label_id + k);
        add_slider_row(w, x, &row_y, &column_width, 0, remap_brightness_label_id + 100 + k);
        // row_y has moved past the label, the slider and a trailing spacing; taking that spacing
        // off leaves the bare height of the row.
        ws->row_height = row_y - sp - y;
        ws->column_width = column_width;
        y += ws->row_height + sp;
    }
    show_remap_rows(w);
    // The designed width: two columns, the swatch pair and their spacings.
    *width = std::max(*width, 2 * (ws->row_height + 2 * sp + w->font.wide_field_width) - 2 * sp);
    ws->menu = CreatePopupMenu();
    AppendMenuW(ws->menu, MF_STRING, remap_menu_same, u"Make ending color same as starting color");
    AppendMenuW(ws->menu, MF_STRING, remap_menu_remove, u"Remove color pair");
    AppendMenuW(ws->menu, MF_STRING, remap_menu_add, u"Add a new color pair");
    AppendMenuW(ws->menu, MF_STRING, remap_menu_edit_start, u"Edit starting (left) color");
    AppendMenuW(ws->menu, MF_STRING, remap_menu_edit_end, u"Edit ending (right) color");
    // Pairs come from either pane from the moment the window opens.
    set_probe_owner(w->window, clamp_int(remap_settings_of(w)->probesize, 0, 4), remap_probe_either_pane);
    (void)top;
    // The height used below the incoming y, for the pairs in use only. With top 8, first row at
    // 100, spacing 8, rows of 40 and three pairs it is 84 + 144 = 228; with no pairs it ends at
    // the hint.
    return ws->first_row_y - sp - top + remap_settings_of(w)->ncolors * (ws->row_height + sp);
}

void extend_color_remap_menu(transformation_window *w, HMENU menu)
{
    const color_remap_settings *s = remap_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    char16_t text[40];
    for (int i = 0; i < 5; i++)
    {
        // The stored index i stands for a square of 2 * i + 1 pixels a side: 0 is 1x1, 2 is 5x5
        // and 4 is 9x9.
        format_text(text, u"%dx%d Probe", 2 * i + 1, 2 * i + 1);
        AppendMenuW(menu, MF_STRING | (s->probesize == i ? MF_CHECKED : 0), UINT_PTR(remap_menu_probe_size + i), text);
    }
}

void open_remap_picker(transformation_window *w, int i)
{
    color_remap_settings *s = remap_settings_of(w);
    color_remap_window_state *ws = remap_state_of(w);
    if (ws->pickers[i])
    {
        HWND old = ws->pickers[i];
        ws->pickers[i] = nullptr;
        DestroyWindow(old);
    }
    const int k = i % remap_max_pairs;
    const bool start = i < remap_max_pairs;
    char16_t title[40];
    format_text(title, start ? u"Starting Color %d" : u"Ending Color %d", k + 1);
    const int32_t *rgb = s->colors[i];
    ws->pickers[i] = open_color_select(title, w->window, (start ? remap_start_picker_id : remap_end_picker_id) + k,
                                       rgb[0], rgb[1], rgb[2], 1, 1);
    // Selecting the colour being edited makes a plain probe click go to the same swatch as the
    // picker.
    s->currentcolor = i;
}

void repaint_remap_swatches(transformation_window *w)
{
    const color_remap_window_state *ws = remap_state_of(w);
    RECT client{};
    GetClientRect(w->window, &client);
    RECT swatches{0, ws->first_row_y, 3 * w->font.spacing + 2 * ws->row_height, client.bottom};
    InvalidateRect(w->window, &swatches, TRUE);
}

// The ending colour of a pair takes its starting colour; an open ending picker follows.
void match_remap_ending(transformation_window *w, int k)
{
    color_remap_settings *s = remap_settings_of(w);
    int32_t *end = s->colors[k + remap_max_pairs];
    for (int c = 0; c < 3; c++)
        end[c] = s->colors[k][c];
    if (HWND picker = remap_state_of(w)->pickers[k + remap_max_pairs])
        set_color_select_color_ex(picker, end[0], end[1], end[2], false);
    repaint_remap_swatches(w);
}

void remove_remap_pair(transformation_window *w, int k)
{
    color_remap_settings *s = remap_settings_of(w);
    // Closes the gap by copying each later pair down one place in both halves. Removing pair 1 of
    // four copies 2 to 1 and 3 to 2, and likewise 10 to 9 and 11 to 10. The limit j + 1 < ncolors
    // keeps the reads within the pairs in use. The pickers are not shifted, so callers refresh the
    // controls afterwards, which closes them.
    for (int j = k; j + 1 < s->ncolors; j++)
        for (int half = 0; half < 2; half++)
        {
            const int to = j + half * remap_max_pairs, from = to + 1;
            for (int c = 0; c < 3; c++)
                s->colors[to][c] = s->colors[from][c];
            s->radii[to] = s->radii[from];
        }
    s->ncolors--;
    // The old index would now name the pair that moved into the gap, or none.
    s->currentcolor = -1;
}

// A new pair at the end; false with eight already.
bool add_remap_pair(transformation_window *w)
{
    color_remap_settings *s = remap_settings_of(w);
    // A refusal leaves the selection untouched; color_remap_probe relies on this to reuse the
    // selected pair.
    if (s->ncolors >= remap_max_pairs)
        return false;
    const int k = s->ncolors++;
    for (int half = 0; half < 2; half++)
    {
        const int i = k + half * remap_max_pairs;
        // The slot may still hold values of a pair removed earlier, so it is reset to black with
        // default radii.
        s->colors[i][0] = s->colors[i][1] = s->colors[i][2] = 0;
        s->radii[i] = 0.1;
    }
    s->currentcolor = k;
    return true;
}

bool color_remap_menu_command(transformation_window *w, int id)
{
    color_remap_settings *s = remap_settings_of(w);
    // Either swatch stands for its whole pair: selections 2 and 10 both give 2.
    const int k = s->currentcolor < 0 ? -1 : s->currentcolor % remap_max_pairs;
    switch (id)
    {
    case remap_menu_same:
        if (k < 0)
            return false;
        match_remap_ending(w, k);
        return true;
    case remap_menu_remove:
        if (k < 0)
            return false;
        remove_remap_pair(w, k);
        refresh_color_remap_controls(w);
        return true;
    case remap_menu_add:
        if (!add_remap_pair(w))
            return false;
        refresh_color_remap_controls(w);
        return true;
    case remap_menu_edit_start:
    case remap_menu_edit_end:
        // Opening a picker changes no colour yet, so the answer is false and the window code runs
        // no preview.
        if (k >= 0)
            open_remap_picker(w, k + (id == remap_menu_edit_end ? remap_max_pairs : 0));
        return false;
    default:
        if (id >= remap_menu_probe_size && id < remap_menu_probe_size + 5)
        {
            // Stored for the next set_probe_owner call as well as applied at once.
            s->probesize = id - remap_menu_probe_size;
            set_probe_size(s->probesize);
        }
        return false;
    }
}

// A shift-click adds a pair (or, with eight, reuses the selected one) of the probed colour; a
// plain click recolours the selected swatch.
bool color_remap_probe(transformation_window *w, const probe_event *event)
{
    color_remap_settings *s = remap_settings_of(w);
    // The probe reports 16-bit levels whereas the pairs hold 8-bit colours.
    const int32_t probed[3] = {bit_depth_16_to_8[clamp_u16(event->red)], bit_depth_16_to_8[clamp_u16(event->green)],
                               bit_depth_16_to_8[clamp_u16(event->blue)]};
    color_remap_window_state *ws = remap_state_of(w);
    if (event->shift)
    {
        // With eight pairs and none selected there is no pair to take: the click is ignored.
        if (!add_remap_pair(w) && s->currentcolor < 0)
            return false;
        // After a successful add this is the new pair, otherwise the selected one; with 11
        // selected it is pair 3.
        const int k = s->currentcolor % remap_max_pairs;
        // Both ends take the probed colour, so the offset is 0. Until its ending colour is
        // changed, the pair holds this colour still and restrains the colours near it.
        for (int half = 0; half < 2; half++)
        {
            const int i = k + half * remap_max_pairs;
            for (int c = 0; c < 3; c++)
                s->colors[i][c] = probed[c];
            s->radii[i] = 0.1;
        }
        refresh_color_remap_controls(w);
        return true;
    }
    if (s->currentcolor < 0)
        return false;
    int32_t *rgb = s->colors[s->currentcolor];
    for (int c = 0; c < 3; c++)
        rgb[c] = probed[c];
    // An open picker for this colour is brought along, or it would go on showing the former one.
    if (HWND picker = ws->pickers[s->currentcolor])
        set_color_select_color_ex(picker, rgb[0], rgb[1], rgb[2], false);
    repaint_remap_swatches(w);
    return true;
}

bool color_remap_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    color_remap_settings *s = remap_settings_of(w);
    color_remap_window_state *ws = remap_state_of(w);
    if (!ws)
        return false;
    switch (message)
    {
    case control_clicked_message:
        // Another window may have taken the probe in the meantime; a click on a control here
        // claims it back.
        if (!is_probe_owner(w->window))
            set_probe_owner(w->window, clamp_int(s->probesize, 0, 4), remap_probe_either_pane);
        return false;
    case WM_COMMAND: return color_remap_menu_command(w, LOWORD(wparam));
    case probe_down_message: return wparam && color_remap_probe(w, reinterpret_cast<const probe_event *>(wparam));
    case color_changed_message:
    {
        const int id = int(wparam);
        const bool start = id >= remap_start_picker_id && id < remap_start_picker_id + remap_max_pairs;
        const bool end = id >= remap_end_picker_id && id < remap_end_picker_id + remap_max_pairs;
        if (!start && !end)
            return false;
        // Turns the picker's id back into a colour index: 203 gives 3 and 403 gives 11.
        int32_t *rgb = s->colors[start ? id - remap_start_picker_id : id - remap_end_picker_id + remap_max_pairs];
        rgb[0] = int32_t(lparam & 255), rgb[1] = int32_t((lparam >> 8) & 255), rgb[2] = int32_t((lparam >> 16) & 255);
        repaint_remap_swatches(w);
        return true;
    }
    case color_picker_closed_message:
    {
        // The picker is closing by itself, so only the stored handle is dropped; nothing is
        // destroyed here.
        const int id = int(wparam);
        if (id >= remap_start_picker_id && id < remap_start_picker_id + remap_max_pairs)
            ws->pickers[id - remap_start_picker_id] = nullptr;
        else if (id >= remap_end_picker_id && id < remap_end_picker_id + remap_max_pairs)
            ws->pickers[id - remap_end_picker_id + remap_max_pairs] = nullptr;
        return false;
    }
    case slider_moved_message:
    case slider_released_message:
    {
        // Turns a slider's id into its label's id: 603 becomes 503, chroma of pair 3, and 803
        // becomes 703, brightness of pair 3. Ids outside both ranges, such as the tightness
        // slider's, go on to the schema code with wparam unchanged.
        const int id = int(wparam) - 100;
        const int position = int16_t(lparam & 0xFFFF);
        if (id >= remap_chroma_label_id && id < remap_chroma_label_id + remap_max_pairs)
            s->radii[id - remap_chroma_label_id] = position * 0.999 / slider_scale + remap_min_radius;
        else if (id >= remap_brightness_label_id && id < remap_brightness_label_id + remap_max_pairs)
            s->radii[id - remap_brightness_label_id + remap_max_pairs] =
                position * 0.999 / slider_scale + remap_min_radius;
        else
            return take_schema_message<color_remap_keys>(w, message, wparam, lparam);
        // The modulo folds both label ranges onto the pair: 503 - 500 is 3, and 703 - 500 is 203,
        // which leaves 3 again.
        label_remap_row(w, (id - remap_chroma_label_id) % 200);
        // While the slider is dragged only the radius and its label change; the release alone
        // returns true.
        return message == slider_released_message;
    }
    default: return take_schema_message<color_remap_keys>(w, message, wparam, lparam);
    }
}

void paint_color_remap(transformation_window *w)
{
    PAINTSTRUCT ps;
    // BeginPaint also validates the update region; without it Windows would go on sending
    // WM_PAINT.
    HDC dc = BeginPaint(w->window, &ps);
    const color_remap_settings *s = remap_settings_of(w);
    for (int i = 0; i < 2 * remap_max_pairs; i++)
    {
        if (i % remap_max_pairs >= s->ncolors)
            continue;
        const RECT r = remap_swatch_rect(w, i);
        const int32_t *rgb = s->colors[i];
        fill_rect_color(dc, &r, RGB(clamp_u8(rgb[0]), clamp_u8(rgb[1]), clamp_u8(rgb[2])));
        const bool selected = i == s->currentcolor;
        draw_3d_border(dc, r.left + 2, r.top + 2, r.right - r.left - 4, r.bottom - r.top - 4, 2, selected ? 96 : 128,
                       selected);
    }
    EndPaint(w->window, &ps);
}

bool color_remap_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    color_remap_window_state *ws = remap_state_of(w);
    if (!ws)
        return false;
    *result = 0;
    color_remap_settings *s = remap_settings_of(w);
    // The coordinates are signed 16-bit values, as they can be negative. They have meaning only
    // for the mouse messages below.
    const int x = int(int16_t(LOWORD(lparam))), y = int(int16_t(HIWORD(lparam)));
    switch (message)
    {
    case WM_PAINT:
        if (IsIconic(w->window))
            return false;
        paint_color_remap(w);
        return true;
    case WM_SIZE:
        // A minimized window has no usable client width to lay out from.
        if (wparam != SIZE_MINIMIZED)
            lay_out_remap_rows(w);
        return false;
    case WM_GETMINMAXINFO:
    {
        // The height is the pairs'; only the width is the user's.
        auto *info = reinterpret_cast<MINMAXINFO *>(lparam);
        info->ptMinTrackSize.x = w->min_width * 2 / 3;
        if (w->min_height > 0)
            info->ptMinTrackSize.y = info->ptMaxTrackSize.y = w->min_height;
        return true;
    }
    case WM_SETCURSOR:
    {
        // WM_SETCURSOR carries a hit-test code in lparam, not a position, so the pointer has to be
        // asked for.
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(w->window, &p);
        if (remap_swatch_at(w, p.x, p.y) < 0)
            return false;
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        *result = TRUE;
        return true;
    }
    case WM_LBUTTONDOWN:
        // A click outside the swatches gives -1 and so clears the selection.
        s->currentcolor = remap_swatch_at(w, x, y);
        repaint_remap_swatches(w);
        return false;
    case WM_LBUTTONDBLCLK:
    {
        const int i = remap_swatch_at(w, x, y);
        if (i < 0)
        {
            s->currentcolor = -1;
            repaint_remap_swatches(w);
            return true;
        }
        // A shift-double-click resets the pair's ending colour to its starting colour and previews
        // at once; it works from either swatch and leaves the starting one selected.
        if (wparam & MK_SHIFT)
        {
            match_remap_ending(w, i % remap_max_pairs);
            s->currentcolor = i % remap_max_pairs;
            preview_transformation(w);
            return true;
        }
        open_remap_picker(w, i);
        repaint_remap_swatches(w);
        return true;
    }
    case WM_RBUTTONDOWN:
    {
        // The selection must be set before the menu opens, because the menu's commands act on
        // currentcolor and not on a position.
        s->currentcolor = remap_swatch_at(w, x, y);
        repaint_remap_swatches(w);
        if (s->currentcolor < 0)
            return true;
        POINT p{x, y};
        ClientToScreen(w->window, &p);
        TrackPopupMenu(ws->menu, TPM_LEFTALIGN | TPM_TOPALIGN, p.x, p.y, 0, w->window, nullptr);
        return true;
    }
    case WM_COMMAND:
        // Only the swatch menu's commands are taken here; other ids, the probe sizes among them,
        // are left to the caller.
        if (LOWORD(wparam) < remap_menu_same || LOWORD(wparam) > remap_menu_edit_end)
            return false;
        if (color_remap_menu_command(w, LOWORD(wparam)))
            preview_transformation(w);
        return true;
    case WM_DESTROY:
        clear_overlay();
        // Needs the state, so it runs before the free. Clearing w->own afterwards makes later
        // messages return at the test at the top.
        close_remap_pickers(w);
        if (ws->menu)
            DestroyMenu(ws->menu);
        std::free(ws);
        w->own = nullptr;
        return false;
    default: return false;
    }
}

// The refresh, control-message and window-message steps return early while w->own is null, so they
// may be called before create_controls has run or after the window is destroyed.
const transformation_window_steps color_remap_window = {
    .steps = &color_remap_steps,
    .class_name = u"color remap",
    .help_topic = 770,
    .mask_count = 1,
    .create_controls = create_color_remap_controls,
    .refresh_controls = refresh_color_remap_controls,
    .extend_settings_menu = extend_color_remap_menu,
    .control_message = color_remap_control_message,
    .window_message = color_remap_window_message,
    .write_line = write_color_remap_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(color_remap) = describe<color_remap_window>(menu_color_remap);
