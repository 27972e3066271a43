// Match Reference: an RGB image corrected by a photograph of a colour target taken under the
// same light (its extra input).  The target's patches, found by a quadrilateral over the
// photograph, give a tone curve per channel and, for colour targets, a colour correction, both
// applied in full.  The curves can be saved as a Color Curves file and the colour pairs as
// Selective Color settings.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <string>

#include "controls/control_messages.h"
#include "controls/handle_cursor.h"
#include "controls/image_select.h"
#include "controls/marker_drawing.h"
#include "display/pane_hooks.h"
#include "files/file_dialogs.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "platform/win/win.h"
#include "transformations/color/curve_saving.h"
#include "transformations/color/match_reference_analysis.h"
#include "transformations/color/selective_correction.h"
#include "transformations/control_rows.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings text ---------------------------------------------------------------------------

constexpr int type_list_id = 100;
constexpr int reference_select_id = 101;
constexpr int black_slider_id = 104; // each slider's label one id below it
constexpr int white_slider_id = 106;
constexpr int status_id = 107;

// Maps densities 1.5 to 3.7 onto slider positions 0 to 10008. The default 2.3 gives 0.8 * 10008 /
// 2.2, rounded to 3639, and black_from_slider turns that back into about 2.2999. The two must stay
// inverse to each other, and their range must match the clamp in parse_match_reference_keys.
int black_to_slider(double v)
{
    return round_to_int((v - 1.5) * 10008 / 2.2);
}
double black_from_slider(int p)
{
    return p / 10008.0 * 2.2 + 1.5;
}
// Maps densities 0 to 0.1 onto the same 0 to 10008 positions, so the default 0.05 sits in the
// middle at 5004. white_from_slider is its inverse.
int white_to_slider(double v)
{
    return round_to_int(v * 10008 / 0.1);
}
double white_from_slider(int p)
{
    return p / 10008.0 * 0.1;
}

// Corners may lie off the photograph; only their values must be numbers.
constexpr setting_key corner_key(const char16_t *name, size_t offset, double fallback)
{
    return {.name = name,
            .kind = key_kind::real,
            .offset = offset,
            .min = -1e9,
            .max = 1e9,
            .fallback = fallback,
            .format = u"%4f"};
}

#define FIELD(name) offsetof(match_reference_settings, name)
// Target type 2, the gray scale, is the value tested throughout for "no colour correction", so the
// order of the popup's entries matters. The default corners run (0,0), (0,1), (1,1), (1,0) as
// fractions of the photograph. Drawing, dragging and the reset on a new reference all rely on that
// order.
constexpr setting_key match_reference_keys[] = {
    {.name = u"target_type",
     .kind = key_kind::choice,
     .offset = FIELD(target_type),
     .max = 4,
     .fallback = 1,
     .control = key_control::popup,
     .control_id = type_list_id,
     .label = u"Reference Image Type:\0ColorChecker pre Nov-2014\0ColorChecker post 11-2014\0Kodak Q-13 Gray "
              u"Scale\0SpyderCheckr 24\0SpyderCheckr 48\0\u0001",
     .refuse_outside = 1},
    {.name = u"do_color", .kind = key_kind::choice, .offset = FIELD(do_color), .max = 2, .fallback = 2},
    // Out-of-range densities are brought within the sliders' ranges after reading.
    {.name = u"black_density",
     .kind = key_kind::real,
     .offset = FIELD(black_density),
     .min = -1e9,
     .max = 1e9,
     .fallback = 2.3,
     .control = key_control::slider,
     .control_id = black_slider_id,
     .label = u"Black Density: %2f",
     .widest = u"Black Density: 3.70",
     .format = u"%4f",
     .to_slider = black_to_slider,
     .from_slider = black_from_slider,
     .row = 1},
    {.name = u"white_density",
     .kind = key_kind::real,
     .offset = FIELD(white_density),
     .min = -1e9,
     .max = 1e9,
     .fallback = 0.05,
     .control = key_control::slider,
     .control_id = white_slider_id,
     .label = u"White Density: %2f",
     .widest = u"White Density: 0.10",
     .format = u"%4f",
     .to_slider = white_to_slider,
     .from_slider = white_from_slider,
     .row = 1},
    corner_key(u"cx0", FIELD(cx[0]), 0),
    corner_key(u"cy0", FIELD(cy[0]), 0),
    corner_key(u"cx1", FIELD(cx[1]), 0),
    corner_key(u"cy1", FIELD(cy[1]), 1),
    corner_key(u"cx2", FIELD(cx[2]), 1),
    corner_key(u"cy2", FIELD(cy[2]), 1),
    corner_key(u"cx3", FIELD(cx[3]), 1),
    corner_key(u"cy3", FIELD(cy[3]), 0),
};
#undef FIELD

bool parse_match_reference_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<match_reference_settings *>(settings);
    // Only the schema's refusals reach the caller. A density that is merely out of range is
    // clamped quietly: a black density of 5 becomes 3.7 and the text is still accepted. After the
    // clamps black lies at least 1.4 above white.
    const bool refused = parse_schema_keys<match_reference_keys>(settings, count, tokens);
    // A density outside its slider's range would make white and black meet.
    s->black_density = std::clamp(s->black_density, 1.5, 3.7);
    s->white_density = std::clamp(s->white_density, 0.0, 0.1);
    return refused;
}

// ---- preparation -----------------------------------------------------------------------------

const pixel_buffer *get_reference_pixels(image *img)
{
    // Null covers no image, no input slot and an empty slot alike. Callers take it as "no
    // reference chosen" and must test for it before using the buffer.
    if (!img || img->input_count < 1 || !img->inputs[0])
        return nullptr;
    return get_first_input_pixel_buffer(img);
}

// A null buffer counts as not RGB, so analyze_reference can be handed a missing reference and
// simply fails.
bool is_rgb_buffer(const pixel_buffer *b)
{
    return b && (b->type == pixel_type_rgb24 || b->type == pixel_type_rgb48);
}

// The analysis of the reference image into a new state; null when it failed (why in status).
std::unique_ptr<match_analysis> analyze_reference(const match_reference_settings *s, const pixel_buffer *reference,
                                                  char16_t *status)
{
    // The state is owned here until the end, so each failure return below destroys it. What the
    // caller needs to know about a failure has to be in its own status buffer by then.
    auto state = std::make_unique<match_analysis>();
    state->status[0] = 0;
    if (!is_rgb_buffer(reference))
    {
        format_text(status, image_text_size, u"The reference image must be RGB");
        return nullptr;
    }
    // This failure writes no text, so status keeps whatever the caller put there.
    if (alloc_color_match_tables(&state->match_tables))
        return nullptr;
    // The matrix goes into the state before analyze_target receives it. It is built from the same
    // working RGB profile that process_match_reference gives its output.
    const profile_view working = get_working_profile(true);
    compute_xyz_to_rgb_matrix(state.get(), working.bytes, working.size);
    // The reason is copied out because the state holding it is destroyed on return.
    if (analyze_target(reference, state.get(), s))
    {
        format_text(status, image_text_size, u"%s", state->status);
        return nullptr;
    }
    // The gray scale gets no selective correction. What is filled in here serves
    // save_match_reference_fit; the row kernel reads the curve and match tables instead, so a
    // change here alters the saved file and not the processed pixels.
    if (s->target_type != 2)
    {
        selective_color_settings &c = state->correction;
        c.npts = state->pair_count;
        c.current = -1;
        c.showaffected = 0;
        c.nonlinear = 1;
        c.colorspace = 0;
        c.r = -1.0;
        for (int i = 0; i < state->pair_count; i++)
        {
            // Each pair leads from the colour measured on the photograph, the source, to the
            // target's reference colour, and all pairs weigh the same.
            selective_color_point &p = c.points[i];
            for (int k = 0; k < 3; k++)
                p.target[k] = state->reference_colors[i][k], p.source[k] = state->measured_colors[i][k];
            p.brightness = state->density_changes[i];
            p.weight = 1.0;
        }
    }
    return state;
}

// ---- row kernel ------------------------------------------------------------------------------

struct match_reference_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    // Borrowed, not owned: process_match_reference keeps the state alive while the rows run. The
    // strips only read it, so they can share one kernel.
    const match_analysis *state;
    bool color;

    // Each sample first goes through the tone curve of its channel. The tables are ordered red,
    // green, blue while the samples lie blue, green, red, hence index 0 with in[2]. The sample
    // itself is the table index, so the lookup needs no interpolation, and the sample size selects
    // the 8-bit or 16-bit tables.
    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            int r, g, b;
            if constexpr (sizeof(T) == 1)
                r = state->curve_lut8[0][in[2]], g = state->curve_lut8[1][in[1]], b = state->curve_lut8[2][in[0]];
            else
                r = state->curve_lut16[0][in[2]], g = state->curve_lut16[1][in[1]], b = state->curve_lut16[2][in[0]];
            // The colour correction works on the curves' output, not on the input samples, so the
            // two steps cannot be swapped.
            if (color)
            {
                if constexpr (sizeof(T) == 1)
                    apply_color_match8(&state->match_tables, r, g, b, &r, &g, &b);
                else
                    apply_color_match16(&state->match_tables, r, g, b, &r, &g, &b);
            }
            out[0] = T(b), out[1] = T(g), out[2] = T(r);
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_match_reference(transformation_run *run)
{
    auto *s = static_cast<match_reference_settings *>(run->settings);
    image *img = run->img;
    // Cleared first, so that the message of an earlier failed run does not outlive a run that
    // succeeds.
    if (img)
        img->error_text[0] = 0;
    // Tested before the reference is looked up, so an input type the kernel cannot take fails even
    // when no reference is chosen.
    if (refuse_input_type(run, match_reference_kernel::types))
        return 1;
    const pixel_buffer *reference = get_reference_pixels(img);
    // Having no reference is not an error: the input is passed on unchanged. An unusable
    // reference, by contrast, fails the run and leaves its reason in error_text.
    if (!reference)
        return copy_pixel_buffer(run->working_input, run->output) ? 1 : 0;
    char16_t status[image_text_size] = u"";
    const std::unique_ptr<match_analysis> state = analyze_reference(s, reference, status);
    if (!state)
    {
        if (img)
            copy_text_limited(img->error_text, status, image_text_size - 1);
        return 1;
    }
    // The output is in the working colour space whatever the input's profile was.
    const pixel_buffer *in = run->working_input;
    const profile_view working = get_working_profile(true);
    // The new buffer's content is not initialised, which is acceptable because the kernel writes
    // all three samples of every pixel.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, in->type, in->width, in->height, in->resolution,
                                                      working.bytes, working.size, nullptr))
        return 1;
    // Both nonzero do_color values turn the correction on here. The kernel does not tell 1 from 2;
    // that choice reaches the analysis through the settings. For the gray scale the correction
    // stays off even if the settings text asks for it.
    const match_reference_kernel kernel{state.get(), s->do_color != 0 && s->target_type != 2};
    // The const_cast only satisfies the untyped parameter, as row is const and changes nothing in
    // the kernel. Kernel and state are locals, so the strips must have finished when run_strips
    // returns.
    return run_strips(process_rows_detail::kernel_rows<match_reference_kernel>, u"Match Reference", in, run->output,
                      const_cast<match_reference_kernel *>(&kernel), 1);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps match_reference_steps = {
    .command = u"match_reference",
    .title = u"Match Reference",
    .settings_size = sizeof(match_reference_settings),
    .default_display = 2,
    .convert_input = promote_to_color,
    .set_defaults = set_schema_defaults<match_reference_keys>,
    .parse_keys = parse_match_reference_keys,
    .process = process_match_reference,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int menu_curves_only = 202;
constexpr int menu_curves_and_color = 203;
constexpr int menu_curves_color_brightness = 204;
constexpr int match_reference_menu_save_curves = 205;
constexpr int menu_save_correction = 206;

match_reference_settings *match_settings_of(transformation_window *w)
{
    return static_cast<match_reference_settings *>(w->run.settings);
}

// Without a reference image the status says what is missing as the occasion sees it: a new
// choice "No reference image", a new analysis "No target image", settings shown again "No
// reference file".
void show_match_status(transformation_window *w, const char16_t *missing)
{
    // The analysis is run in full just for its message and the resulting state is dropped at once.
    // The text starts as the missing notice and is replaced by the analysis' own reason or by the
    // success message. A failure that leaves the text empty gets a general one.
    const match_reference_settings *s = match_settings_of(w);
    const pixel_buffer *reference = get_reference_pixels(w->run.img);
    char16_t status[image_text_size];
    format_text(status, u"%s", missing);
    if (reference && analyze_reference(s, reference, status))
        format_text(status, u"All patches OK");
    else if (reference && status[0] == 0)
        format_text(status, u"Error processing target image");
    SetWindowTextW(GetDlgItem(w->window, status_id), status);
}

// ---- the target's quadrilateral on the reference -----------------------------------------------

// The drag over the input pane: mode 0..3 a corner, 4..7 an edge (corners k and k + 1), 8 the
// whole; -1 none.  The press point and the corners in window pixels at the press.
struct match_overlay_drag
{
    int32_t mode;
    POINT press;
    POINT corners[4];
};

bool match_reference_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// Null before the controls are created, after WM_DESTROY, and when the allocation failed.
// match_reference_overlay tests for that before it touches the drag.
match_overlay_drag *drag_of(transformation_window *w)
{
    return static_cast<match_overlay_drag *>(w->own);
}

// Where the input pane shows the reference image now; false while it shows something else or
// the input side is hidden.
bool find_reference_view(transformation_window *w, input_pane_view *v)
{
    image *img = w->run.img;
    // The window's image must be the current one, with its first extra input selected for display
    // and filled. The input side must also be visible, either side by side or because the image is
    // bypassed.
    if (!img || img != current_image || shown_input != 0 || img->input_count < 1 || !img->inputs[0] ||
        (!is_side_by_side_display() && !is_image_bypassed(img)))
        return false;
    get_pane_input_view(img, 0, &v->shown, &v->view, &v->display, nullptr);
    // The pane's answer is checked against the chosen reference, and the buffer must have pixels.
    // After a true result quad_corners_on_pane and drag_quad_corners may therefore use the
    // reference without testing it again.
    if (v->shown != img->inputs[0] || !v->view || !v->display || !has_pixels(get_reference_pixels(img)))
        return false;
    v->pane = get_input_side_pane();
    return true;
}

// Call only after find_reference_view succeeded, since the reference is used unchecked. Fractions
// span the pixel centres, so 1 means the last pixel and not one past it: with a width of 1001, a
// cx of 0.25 is column 250.
void quad_corners_on_pane(transformation_window *w, const input_pane_view &v, POINT *corners)
{
    const match_reference_settings *s = match_settings_of(w);
    const pixel_buffer *reference = get_reference_pixels(w->run.img);
    for (int k = 0; k < 4; k++)
        corners[k] = input_pane_window_point(v, s->cx[k] * (reference->width - 1), s->cy[k] * (reference->height - 1));
}

// A point (u across, v along the quadrilateral, both 0..1) between window-space corners, as the
// analysis maps patch centres.
POINT quad_point(const POINT *c, double u, double v)
{
    // Bilinear: a lies on the edge from corner 0 to 3, b on the edge from 1 to 2, both at u, and v
    // goes from a to b. With corners (0,0), (0,100), (200,100), (200,0), u 0.25 and v 0.5 give a
    // (50,0), b (50,100) and the point (50,50).
    const double ax = c[0].x + (c[3].x - c[0].x) * u, ay = c[0].y + (c[3].y - c[0].y) * u;
    const double bx = c[1].x + (c[2].x - c[1].x) * u, by = c[1].y + (c[2].y - c[1].y) * u;
    return POINT{round_to_int(ax + (bx - ax) * v), round_to_int(ay + (by - ay) * v)};
}

// In XOR, so a second drawing erases it: the outline, a square at each corner and every patch's
// sampled area with its number.
void match_reference_draw_target_overlay(transformation_window *w, HWND frame, HDC paint_dc)
{
    input_pane_view v{};
    overlay_pen o{};
    // The view is tested first, so no pen is begun while the reference is not on show. Past this
    // point every path must reach end_overlay_pen.
    if (!find_reference_view(w, &v) || !begin_overlay_pen(&o, frame, paint_dc, v.pane, RGB(128, 128, 128)))
        return;
    POINT c[4];
    quad_corners_on_pane(w, v, c);
    const POINT outline[5] = {c[0], c[1], c[2], c[3], c[0]};
    Polyline(o.dc, outline, 5);
    for (const POINT &p : c)
        draw_marker(o.dc, p.x, p.y, 1, &w->font);
    const target_layout &t = get_target_layout(match_settings_of(w)->target_type);
    for (int col = 0; col < t.columns; col++)
        for (int row = 0; row < t.rows; row++)
        {
            // The layout stores patch centres and half sizes as fractions of the quadrilateral.
            // Each patch is mapped corner by corner, so it skews along with the outline when a
            // corner is dragged.
            const double u = t.u[col], pv = t.v[row];
            const POINT patch[5] = {quad_point(c, u - t.half_u, pv - t.half_v), quad_point(c, u + t.half_u, pv - t.half_v),
                                    quad_point(c, u + t.half_u, pv + t.half_v), quad_point(c, u - t.half_u, pv + t.half_v),
                                    quad_point(c, u - t.half_u, pv - t.half_v)};
            Polyline(o.dc, patch, 5);
            char16_t number[8];
            // Numbers start at 1 and follow the target's own counting. Column by column, column 2
            // and row 3 give 6 * 2 + 3 + 1 = 16, which takes such a layout to have six rows.
            // Otherwise, with six columns, row 1 and column 0 give 7.
            format_text(number, u"%d", t.column_major ? 6 * col + row + 1 : t.columns * row + col + 1);
            const POINT centre = quad_point(c, u, pv);
            // An estimate that takes a digit as half as wide as the text is high: two digits at
            // height 16 give a half width of 8, which centres the number on the patch.
            const int half_width = int(std::char_traits<char16_t>::length(number)) * w->font.text_height / 4;
            xor_text(frame, o.dc, centre.x - half_width, centre.y - w->font.text_height / 2, number, &w->font);
        }
    end_overlay_pen(&o);
}

// What a press at (x, y) grabs: a corner, an edge, the inside, or -1.
int pick_quad_drag(const POINT *c, int x, int y, int reach)
{
    // Corners are tried before edges because each corner also lies on two edges; the other way
    // round, a corner could not be grabbed. The inside comes last for the same reason, as it would
    // otherwise win over the inner side of the handles.
    for (int k = 0; k < 4; k++)
        if (is_point_near(x, y, c[k].x, c[k].y, reach))
            return k;
    for (int k = 0; k < 4; k++)
    {
        // Edge k runs from corner k to the next one, and the remainder closes the ring: edge 3
        // joins corners 3 and 0 and is reported as mode 7.
        const POINT &a = c[k], &b = c[(k + 1) % 4];
        if (is_point_near_segment(x, y, a.x, a.y, b.x, b.y, reach))
            return 4 + k;
    }
    if (is_point_in_quad(x, y, c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y))
        return 8;
    return -1;
}

// The corners the mode moves, placed at their press positions plus the mouse's offset, back in
// reference pixels (not clamped) as fractions.
void drag_quad_corners(transformation_window *w, const input_pane_view &v, int x, int y)
{
    match_overlay_drag *d = drag_of(w);
    match_reference_settings *s = match_settings_of(w);
    const pixel_buffer *reference = get_reference_pixels(w->run.img);
    // The offset is taken from the press and not from the last mouse position, so rounding does
    // not add up over a long drag and returning to the press point brings the corners back.
    const int dx = x - d->press.x, dy = y - d->press.y;
    for (int k = 0; k < 4; k++)
    {
        // An edge moves two corners: mode - 4 is the first and (mode - 3) % 4 the second. Mode 5
        // moves corners 1 and 2, mode 7 corners 3 and 0. Mode 8 is settled by the first test and
        // moves all four.
        const bool moves = d->mode == 8 || d->mode == k || (d->mode >= 4 && (d->mode - 4 == k || (d->mode - 3) % 4 == k));
        if (!moves)
            continue;
        double ix = 0, iy = 0;
        input_pane_image_point(v, d->corners[k].x + dx, d->corners[k].y + dy, &ix, &iy, false);
        // A reference one pixel wide would divide by zero, so its fraction is set to 0; the height
        // is treated likewise. This undoes the scaling in quad_corners_on_pane.
        s->cx[k] = reference->width > 1 ? ix / (reference->width - 1) : 0;
        s->cy[k] = reference->height > 1 ? iy / (reference->height - 1) : 0;
    }
}

bool match_reference_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    match_overlay_drag *d = drag_of(w);
    if (!d)
        return false;
    // Handled before the coordinates are read: a paint carries its device context in wparam, and
    // lparam holds no mouse position.
    if (message == WM_PAINT)
    {
        match_reference_draw_target_overlay(w, frame, reinterpret_cast<HDC>(wparam));
        return false;
    }
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    // The grab distance grows with the font, so handles stay reachable on displays with large
    // text: a height of 16 gives 12 pixels.
    const int reach = w->font.text_height * 3 / 4;
    input_pane_view v{};
    switch (message)
    {
    case WM_LBUTTONDOWN:
    {
        if (!find_reference_view(w, &v))
            return false;
        // The corners are stored at the press because drag_quad_corners measures the whole drag
        // from them. The mode is then picked from these same positions and stays set until the
        // button is released.
        quad_corners_on_pane(w, v, d->corners);
        d->mode = pick_quad_drag(d->corners, x, y, reach);
        d->press = POINT{x, y};
        return follow_handle_press(frame, get_handle_cursor(d->mode), d->mode >= 0);
    }
    case WM_MOUSEMOVE:
        if (!find_reference_view(w, &v))
            return false;
        // With nothing held, a move only sets the cursor. The corners are computed afresh, since
        // those in the drag state belong to the last press and may be out of date after scrolling
        // or a new reference.
        if (d->mode < 0)
        {
            POINT c[4];
            quad_corners_on_pane(w, v, c);
            const int mode = pick_quad_drag(c, x, y, reach);
            if (mode >= 0)
                SetCursor(LoadCursorW(nullptr, get_handle_cursor(mode)));
            return false;
        }
        // The first drawing erases the old outline and must come before the corners change; the
        // second shows the new one. Moving the corners first would leave the old outline on the
        // screen.
        match_reference_draw_target_overlay(w, frame, nullptr);
        drag_quad_corners(w, v, x, y);
        match_reference_draw_target_overlay(w, frame, nullptr);
        return true;
    case WM_LBUTTONUP:
        if (d->mode < 0)
            return false;
        // The patches are analysed again once, on release, and not for every mouse move, since
        // that measures the whole target.
        show_match_status(w, u"No target image");
        return end_handle_drag(w, frame, &d->mode);
    default: return false;
    }
}

bool match_reference_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    // The overlay was registered with this window as its data, so it is dropped before the drag
    // state is freed.
    drop_overlay_at_close(match_reference_overlay, message);
    if (message == WM_DESTROY && w->own)
    {
        // Pairs with the calloc in create_match_reference_controls. Clearing the pointer makes a
        // late overlay call return at once and keeps a repeated message from freeing twice.
        std::free(w->own);
        w->own = nullptr;
    }
    return false;
}

// Lays the rows out from y downwards and returns the height used. The width grows to that of the
// widest row.
int create_match_reference_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    if (w->run.img && w->run.img->input_count > 0)
        set_input_caption(w->run.img, 0, u"Reference");
    // The type list, the reference image, then the densities.
    *width = 0;
    add_key_row(w, x, &y, width, named_key(match_reference_keys, u"target_type"));
    image *chosen = w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Reference Image:", u"Reference Image Color", 255,
                                      255, 255, reference_select_id, 1, 40, -1, -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, 255, 255, 255, chosen);
    RECT r{};
    // The image selector determines its own size, so its height and width are read back from the
    // window before the next row is placed.
    GetWindowRect(select, &r);
    *width = std::max(*width, int(r.right - r.left));
    y += int(r.bottom - r.top) + w->font.spacing;
    add_key_row(w, x, &y, width, named_key(match_reference_keys, u"black_density"));
    add_key_row(w, x, &y, width, named_key(match_reference_keys, u"white_density"));
    show_key_rows(w, std::data(match_reference_keys), std::size(match_reference_keys));
    w->key_rows_end = y;
    // The longest expected message reserves the label's width, so later status texts fit without a
    // new layout.
    static const char16_t *const widest[] = {u"Non-uniform patches: 10, 20, 30, 40, 50...", nullptr};
    add_label_row(w, x, &y, width, u"No reference image", widest, status_id);
    // Done once, even if the controls are created again. The zeroed block would mean mode 0, a
    // held corner 0, so the mode is set to -1 before the overlay can receive messages. Without the
    // memory the window still works, just without the outline.
    if (!w->own && (w->own = std::calloc(1, sizeof(match_overlay_drag))))
    {
        drag_of(w)->mode = -1;
        set_overlay(match_reference_overlay, w, 0);
    }
    return y - top;
}

void refresh_match_reference_controls(transformation_window *w)
{
    show_schema_controls<match_reference_keys>(w);
    // The selector has no settings key, so the schema does not refresh it; its choice is taken
    // from the image's input slot.
    image *chosen = w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
    set_image_select_choice(GetDlgItem(w->window, reference_select_id), 255, 255, 255, chosen);
    show_match_status(w, u"No reference file");
}

void extend_match_reference_menu(transformation_window *w, HMENU menu)
{
    const match_reference_settings *s = match_settings_of(w);
    // For the gray scale the check mark stands at curves only whatever do_color holds, in line
    // with process_match_reference, which then leaves the colour correction off.
    const bool gray = s->target_type == 2;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (gray || s->do_color == 0 ? MF_CHECKED : 0), menu_curves_only, u"Apply Curves Only");
    // In menu text a doubled ampersand shows as one; a single one would underline the character
    // after it.
    AppendMenuW(menu,
                MF_STRING | (gray               ? MF_GRAYED
                             : s->do_color == 1 ? MF_CHECKED
                                                : 0),
                menu_curves_and_color, u"Apply Curves && Color Correction");
    AppendMenuW(menu, MF_STRING | (!gray && s->do_color == 2 ? MF_CHECKED : 0), menu_curves_color_brightness,
                u"Apply Curves && Color/Brightness Correction");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, match_reference_menu_save_curves, u"Save Color Curves...");
    // Offered for colour targets only, since analyze_reference fills the correction for no other.
    if (!gray)
        AppendMenuW(menu, MF_STRING, menu_save_correction, u"Save Color Correction...");
}

// The window keeps no analysis, so saving runs one with the settings of the moment. A missing
// reference and a failed analysis end in the same message.
void save_match_reference_fit(transformation_window *w, bool curves)
{
    char16_t status[image_text_size] = u"";
    const std::unique_ptr<match_analysis> state =
        analyze_reference(match_settings_of(w), get_reference_pixels(w->run.img), status);
    if (!state)
    {
        report_error(u"Missing reference image or error processing refenence image");
        return;
    }
    if (curves)
    {
        save_color_curves_with_dialog(&state->curves);
        return;
    }
    char16_t path[path_buffer_size] = u"";
    // A wrong extension brings the dialog back until the name fits or the user cancels, which
    // leaves without writing. The path buffer lies outside the loop, so the rejected name is still
    // in it for the next round.
    for (;;)
    {
        if (save_file_dialog(path, u"Selective Correction", u"*.selective correction", u"Selective Correction",
                             u"Save Selective Color Corrections Settings", true))
            return;
        if (!check_extension(path, u".selective correction"))
            break;
        report_error(u"Selective Correction files must have an extension of .selective correction");
    }
    if (save_selective_correction_file(path, &state->correction))
        report_error(u"Cannot write the file %s", path);
}

// True tells the caller that something affecting the result has changed. Saving a file changes
// nothing, so those menu commands return false.
bool match_reference_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    match_reference_settings *s = match_settings_of(w);
    image *img = w->run.img;
    if (take_back_overlay(w, match_reference_overlay, message))
        return false;
    if (message == image_select_changed_message && wparam == reference_select_id && img && img->input_count > 0)
    {
        int r = 0, g = 0, b = 0;
        image *chosen = nullptr;
        get_image_select_choice(GetDlgItem(w->window, reference_select_id), &r, &g, &b, &chosen);
        img->inputs[0] = chosen;
        set_input_caption(img, 0, u"Reference");
        // The old corners belong to another photograph, so a new one starts with the quadrilateral
        // over its full area: k = 0 to 3 give (0,0), (0,1), (1,1), (1,0). Clearing the choice
        // leaves the corners as they are.
        if (chosen)
            for (int k = 0; k < 4; k++)
                s->cx[k] = k >= 2 ? 1 : 0, s->cy[k] = k == 1 || k == 2 ? 1 : 0;
        apply_input_change(w->window, img, 0, true);
        show_match_status(w, u"No reference image");
        return true;
    }
    if (message == popup_list_changed_message && wparam == type_list_id)
    {
        // Picking the type already in use must not throw the reference away, so the value is
        // compared before and after the schema takes the message.
        const int32_t before = s->target_type;
        take_schema_message<match_reference_keys>(w, message, wparam, lparam);
        if (s->target_type == before)
            return false;
        // Another target: the photograph of the previous one is never analysed as this one.
        if (img && img->input_count > 0)
            img->inputs[0] = nullptr;
        // The stored choice itself is changed, so curves only remains in force when a colour
        // target is picked later, until the menu sets it again.
        if (s->target_type == 2)
            s->do_color = 0;
        refresh_match_reference_controls(w);
        // Replaces the wording that the refresh has just shown; the reference was cleared above,
        // so this is the text that stays.
        show_match_status(w, u"No reference image");
        return true;
    }
    if (message == WM_COMMAND)
    {
        // The three choices leave the switch to refresh the status and report a change. Commands
        // not listed here return false and do not reach the schema below.
        switch (LOWORD(wparam))
        {
        case menu_curves_only: s->do_color = 0; break;
        case menu_curves_and_color: s->do_color = 1; break;
        case menu_curves_color_brightness: s->do_color = 2; break;
        case match_reference_menu_save_curves: save_match_reference_fit(w, true); return false;
        case menu_save_correction: save_match_reference_fit(w, false); return false;
        default: return false;
        }
        show_match_status(w, u"No target image");
        return true;
    }
    // What remains is mostly the density sliders. Their new values enter the analysis, so the
    // status is worked out again when one has changed.
    const bool changed = take_schema_message<match_reference_keys>(w, message, wparam, lparam);
    if (changed)
        show_match_status(w, u"No target image");
    return changed;
}

// The preview alone shows the input again: the outline is drawn only over the reference.
const input_toggle_look match_reference_toggle = {
    .bitmaps = {u"Input.bmp", u"Reference.bmp"},
    .tips = {u"Display Input Image", u"Display Reference Image"},
    .named_tip = u"Display Reference Image (%s)",
    .preview_shows_main_input = 1,
};

// The rows that follow the window's width.
constexpr int32_t match_reference_wide_controls[] = {black_slider_id - 1, black_slider_id, white_slider_id - 1,
                                                     white_slider_id,     status_id,       0};

// The single extra input is the reference in inputs[0]. With has_amount at 0 there is no blending
// with the input, which is why process_match_reference writes its result directly to the output.
const transformation_window_steps match_reference_window = {
    .steps = &match_reference_steps,
    .class_name = u"match reference",
    .help_topic = 1190,
    .extra_input_count = 1,
    .has_amount = 0,
    .fixed_height = 1,
    .reset_clears_inputs = 1,
    .write_keys = write_schema_keys<match_reference_keys>,
    .create_controls = create_match_reference_controls,
    .wide_controls = match_reference_wide_controls,
    .refresh_controls = refresh_match_reference_controls,
    .extend_settings_menu = extend_match_reference_menu,
    .control_message = match_reference_control_message,
    .window_message = match_reference_window_message,
    .input_toggle = &match_reference_toggle,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(match_reference) = describe<match_reference_window>(menu_match_reference);
