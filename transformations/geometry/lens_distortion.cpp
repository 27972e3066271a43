// Lens Distortion: corrects barrel and pincushion distortion by a radial law about a centre the
// user places, an arctangent curvature or a polynomial of third and fifth order, with a scale.
// Five markers laid along an edge that should be straight let the window fit both laws.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "display/pane_zoom.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/geometry/lens_model.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/warp_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct lens_distortion_settings
{
    amount_settings amount; // unused: Lens Distortion has no amount
    // Selects which coefficients are in use: kappa for 0, a3 and a5 for 1. scale belongs to both.
    int32_t method;         // 0 Curvature, 1 Polynomial
    double xc, yc;          // fractions of (width - 1) and (height - 1)
    // The coefficient sliders cover -0.5 to 0.5 and the scale slider 0.1 to 10, but the keys
    // accept far wider values.
    double kappa, scale, a3, a5;
    double markers[5][2]; // x, y as fractions like the centre
};

// Overload for the untyped pointer that the step functions receive; another one further down takes
// the window.
lens_distortion_settings *lens_settings_of(void *settings)
{
    return static_cast<lens_distortion_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

constexpr double lens_unbounded = 1e300;

// Together with is_polynomial this decides which coefficient rows are visible. A method other than
// 0 or 1 shows neither set.
bool is_curvature(const transformation_window *w)
{
    return lens_settings_of(w->run.settings)->method == 0;
}

bool is_polynomial(const transformation_window *w)
{
    return lens_settings_of(w->run.settings)->method == 1;
}

// Maps -0.5, 0 and 0.5 to the positions 0, 5004 and 10008. A value beyond that range gives a
// position outside the track.
int coefficient_to_slider(double v)
{
    return round_to_int(v * 10008 + 5004);
}

// Inverse of coefficient_to_slider: position 7506 gives 2502 * 0.5 / 5004 = 0.25. The two must be
// changed together, or a slider would jump after being moved.
double slider_to_coefficient(int p)
{
    return (p - 5004) * 0.5 / 5004;
}

// Logarithmic, so that shrinking and enlarging get equal room: 0.1, 1 and 10 land on 0, 5004 and
// 10008. The lower bound of 1e-12 keeps zero and negative scales out of the logarithm.
int scale_to_slider(double v)
{
    return round_to_int((std::log10(std::max(v, 1e-12)) + 1) * 5004);
}

// Inverse of scale_to_slider: position 7506 gives 10 to the power 0.5, about 3.16.
double slider_to_scale(int p)
{
    return std::pow(10.0, p / 5004.0 - 1);
}

// Shared by the slider's moved label and compute_lens_fit, so both write the same wording. It
// differs from the label the table gives the row at first.
constexpr const char16_t *lens_kappa_moved_label = u"Distortion Coefficient: %4f";

// kappa and a3 both claim row 2, which works because their shown tests exclude each other. The
// control ids run up to 108, and 109 is the Compute button. compute_lens_fit uses 102, the label
// of kappa, as a bare number, so renumbering has to include it.
constexpr setting_key lens_keys[] = {
    {.name = u"method",
     .kind = key_kind::choice,
     .offset = offsetof(lens_distortion_settings, method),
     .min = INT32_MIN,
     .max = INT32_MAX,
     .fallback = 1,
     .control = key_control::popup,
     .control_id = 100,
     .label = u"Method:\0Curvature\0Polynomial\0\u0001"},
    {.name = u"xc",
     .kind = key_kind::real,
     .offset = offsetof(lens_distortion_settings, xc),
     .min = -lens_unbounded,
     .max = lens_unbounded,
     .fallback = 0.5,
     .format = u"%4f"},
    {.name = u"yc",
     .kind = key_kind::real,
     .offset = offsetof(lens_distortion_settings, yc),
     .min = -lens_unbounded,
     .max = lens_unbounded,
     .fallback = 0.5,
     .format = u"%4f"},
    {.name = u"kappa",
     .kind = key_kind::real,
     .offset = offsetof(lens_distortion_settings, kappa),
     .min = -lens_unbounded,
     .max = lens_unbounded,
     .control = key_control::slider,
     .control_id = 101,
     .label_id = 102,
     .label = u"Curvature Coefficient: %4f",
     .widest = u"Curvature Coefficient: -0.0000",
     .format = u"%4f",
     .to_slider = coefficient_to_slider,
     .from_slider = slider_to_coefficient,
     .shown = is_curvature,
     .moved_label = lens_kappa_moved_label,
     .row = 2},
    {.name = u"scale",
     .kind = key_kind::real,
     .offset = offsetof(lens_distortion_settings, scale),
     .min = -lens_unbounded,
     .max = lens_unbounded,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = 107,
     .label_id = 108,
     .label = u"Scale Factor: %4f",
     .widest = u"Scale Factor: 10.0000",
     .format = u"%4f",
     .to_slider = scale_to_slider,
     .from_slider = slider_to_scale,
     .row = 1},
    {.name = u"a3",
     .kind = key_kind::real,
     .offset = offsetof(lens_distortion_settings, a3),
     .min = -lens_unbounded,
     .max = lens_unbounded,
     .control = key_control::slider,
     .control_id = 103,
     .label_id = 104,
     .label = u"Third Order Coefficient: %4f",
     .widest = u"Third Order Coefficient: -0.0000",
     .format = u"%4f",
     .to_slider = coefficient_to_slider,
     .from_slider = slider_to_coefficient,
     .shown = is_polynomial,
     .row = 2},
    {.name = u"a5",
     .kind = key_kind::real,
     .offset = offsetof(lens_distortion_settings, a5),
     .min = -lens_unbounded,
     .max = lens_unbounded,
     .control = key_control::slider,
     .control_id = 105,
     .label_id = 106,
     .label = u"Fifth Order Coefficient: %4f",
     .widest = u"Fifth Order Coefficient: -0.0000",
     .format = u"%4f",
     .to_slider = coefficient_to_slider,
     .from_slider = slider_to_coefficient,
     .shown = is_polynomial,
     .row = 3},
};

void set_lens_defaults(void *settings)
{
    lens_distortion_settings *s = lens_settings_of(settings);
    // The markers are not in lens_keys, so the schema leaves them alone and the loop sets them.
    set_schema_defaults<lens_keys>(s);
    for (int k = 0; k < 5; k++)
    {
        // Five evenly spaced points at 0.05, 0.275, 0.5, 0.725 and 0.95 of the width, on one
        // straight line at 0.95 of the height.
        s->markers[k][0] = 0.05 + 0.225 * k;
        s->markers[k][1] = 0.95;
    }
}

// Each marker key is followed by its x and y; a key without both keeps its marker.
bool parse_lens_keys(void *settings, int count, const char16_t *const *tokens)
{
    lens_distortion_settings *s = lens_settings_of(settings);
    if (parse_schema_keys<lens_keys>(s, count, tokens))
        return true;
    for (int k = 0; k < 5; k++)
    {
        char16_t key[16];
        // The keys count from 1 to 5 while the array counts from 0.
        format_text_c(key, 16, u"marker%d", k + 1);
        int at;
        // find_arg returns true for a missing key and otherwise leaves the index of the first
        // value in at. The second test makes sure that tokens[at + 1] exists.
        if (find_arg(count, tokens, key, &at) || at + 1 >= count)
            continue;
        // Both start from the present marker, so they hold defined numbers whatever parse_double
        // makes of the tokens.
        double x = s->markers[k][0], y = s->markers[k][1];
        parse_double(tokens[at], &x);
        parse_double(tokens[at + 1], &y);
        s->markers[k][0] = x, s->markers[k][1] = y;
    }
    return false;
}

int write_lens_keys(const void *settings, char16_t *out, size_t size)
{
    const lens_distortion_settings *s = static_cast<const lens_distortion_settings *>(settings);
    // Returns the length so far, where the marker text continues. The result is what
    // parse_lens_keys reads back, so the two must agree on the names and on x before y.
    int n = write_schema_keys<lens_keys>(settings, out, size);
    // The loop stops once n reaches size; past that point the unsigned size - n would wrap to a
    // huge number.
    for (int k = 0; k < 5 && size_t(n) < size; k++)
        n += format_text_c(out + n, size - size_t(n), u" marker%d %4f %4f", k + 1, s->markers[k][0], s->markers[k][1]);
    return n;
}

// ---- row kernel ------------------------------------------------------------------------------

struct lens_mapper
{
    // The model is prepared once per run by prepare_lens_model, and the rows only read it.
    lens_model model;
    // Centre of the distortion in pixels, the same for input and output because the radial law
    // moves points along lines through it.
    double cx, cy;

    // For one output row, fills sx and sy with the input position each of the width pixels reads
    // from. Being const, it changes nothing that rows share.
    void map_row(int32_t y, int32_t width, double *sx, double *sy) const
    {
        // Output offsets are divided by the scale, so a scale of 2 enlarges. With cx = 100 and a
        // factor of 1, output column 150 reads input column 125.
        const double dy = (y - cy) / model.scale;
        // A polynomial that changes something has a routine for the whole row. Curvature and the
        // neutral model go through the loop, one factor per pixel.
        if (!model.neutral && model.method == 1)
        {
            map_lens_polynomial_row(&model, cx, cy, dy, width, sx, sy);
            return;
        }
        for (int32_t i = 0; i < width; i++)
        {
            const double dx = (i - cx) / model.scale;
            // The factor stretches both offsets alike, which moves the point along its radius and
            // leaves its angle about the centre unchanged.
            const double f = get_lens_factor(&model, dx, dy);
            sx[i] = cx + dx * f;
            sy[i] = cy + dy * f;
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_lens_distortion(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    // Tested before the centre is computed, as the input is dereferenced right after.
    if (!is_warp_type(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const lens_distortion_settings *s = lens_settings_of(run->settings);
    lens_mapper map{};
    map.cx = (in->width - 1) * s->xc;
    map.cy = (in->height - 1) * s->yc;
    // The last argument is the distance from the centre to pixel (0, 0). For a 601 x 801 input
    // with the centre in the middle it is hypot(300, 400) = 500. It follows the centre, so moving
    // the centre changes it even when the coefficients stay the same.
    prepare_lens_model(&map.model, s->method, s->kappa, s->a3, s->a5, s->scale, std::hypot(map.cx, map.cy));
    // A failed allocation ends the run here with 1, before a row is mapped.
    if (alloc_run_output(run, 0, true))
        return 1;
    return run_warp_rows(map, in, run->output, u"Lens Distortion");
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps lens_distortion_steps = {
    .command = u"lens_distortion",
    .title = u"Lens Distortion",
    .settings_size = sizeof(lens_distortion_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_lens_defaults,
    .parse_keys = parse_lens_keys,
    .process = process_lens_distortion,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int compute_button_id = 109;
// This is the fourth root of 2, so four such factors multiply to 2.
constexpr double lens_zoom_step = 1.189207115002721;

// Lives in w->own from create_lens_controls to WM_DESTROY and is also the overlay's data pointer.
struct lens_window
{
    transformation_window *w;
    HWND compute;
    // The same numbering is used by get_lens_points and hit_lens_point. Zero means the centre, so
    // zeroed memory is not an idle state and -1 has to be set explicitly.
    int32_t drag; // -1 none, 0 the centre, 1..5 a marker
};

lens_window *lens_of(transformation_window *w)
{
    return static_cast<lens_window *>(w->own);
}

lens_distortion_settings *lens_settings_of(transformation_window *w)
{
    return lens_settings_of(w->run.settings);
}

// The centre and the markers in input pixels: 0 the centre, 1..5 the markers.
void get_lens_points(transformation_window *w, double x[6], double y[6])
{
    const lens_distortion_settings *s = lens_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    // Without an input the factors are 0 and all six points fall on (0, 0).
    const double wm = in ? in->width - 1 : 0, hm = in ? in->height - 1 : 0;
    x[0] = wm * s->xc, y[0] = hm * s->yc;
    // Marker k of the settings goes to index k + 1, as the centre has taken index 0.
    for (int k = 0; k < 5; k++)
        x[k + 1] = wm * s->markers[k][0], y[k + 1] = hm * s->markers[k][1];
}

void draw_lens_markers(lens_window *lw, HDC dc)
{
    if (!dc || !is_input_overlay_shown(lw->w->run.img, lw->w->run.display))
        return;
    double x[6], y[6];
    get_lens_points(lw->w, x, y);
    POINT p[6];
    for (int k = 0; k < 6; k++)
        p[k] = input_window_point(x[k], y[k]);
    const ui_font *font = &lw->w->font;
    xor_overlay_pen pen(dc, font);
    draw_marker(dc, p[0].x, p[0].y, 1, font);
    // The line runs through the markers in order, so a bent edge in the image shows up as a bent
    // line.
    MoveToEx(dc, p[1].x, p[1].y, nullptr);
    for (int k = 2; k <= 5; k++)
        LineTo(dc, p[k].x, p[k].y);
    // xor_text wants a window besides the device context, and the overlay receives just the
    // context.
    HWND window = WindowFromDC(dc);
    for (int k = 1; k <= 5; k++)
    {
        // A one-character string, the digit 1 to 5, matching the key that zooms on that marker.
        const char16_t label[2] = {char16_t(u'0' + k), 0};
        draw_marker(dc, p[k].x, p[k].y, 0, font);
        xor_text(window, dc, p[k].x, p[k].y, label, font);
    }
}

int hit_lens_point(lens_window *lw, int x, int y)
{
    double px[6], py[6];
    get_lens_points(lw->w, px, py);
    // The lowest index wins where points overlap, so the centre comes before the markers and
    // marker 1 before marker 2.
    for (int k = 0; k < 6; k++)
    {
        const POINT p = input_window_point(px[k], py[k]);
        if (is_point_near(x, y, p.x, p.y, lw->w->font.half_button_size))
            return k;
    }
    return -1;
}

void zoom_on_marker(lens_window *lw, int marker)
{
    const int32_t display = lw->w->run.display;
    // The digit keys have no effect in display 1.
    if (display == 1)
        return;
    double x[6], y[6];
    get_lens_points(lw->w, x, y);
    zoom_display_at(display == 2 ? 1 : 0, x[marker], y[marker], lens_zoom_step, true);
}

bool lens_overlay_proc(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *lw = static_cast<lens_window *>(data);
    // The data and the image are tested first because the cases below use both without asking
    // again.
    if (!lw || !lw->w->run.img)
        return false;
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    switch (message)
    {
    case WM_PAINT: draw_lens_markers(lw, (HDC)wparam); return true;
    case WM_CHAR:
        // Escape and Enter are posted, not sent, so this procedure returns before the window acts
        // on them and possibly destroys lw.
        if (wparam == 27)
            PostMessageW(lw->w->window, WM_COMMAND, button_cancel, 1);
        else if (wparam == 13)
            PostMessageW(lw->w->window, WM_COMMAND, button_ok, 1);
        else if (wparam >= '1' && wparam <= '5')
            zoom_on_marker(lw, int(wparam - '0'));
        return true;
    case WM_LBUTTONDOWN:
        // With the overlay hidden nothing can be grabbed, and -1 also makes the following moves
        // plain hovering.
        lw->drag = is_input_overlay_shown(lw->w->run.img, lw->w->run.display) ? hit_lens_point(lw, x, y) : -1;
        if (lw->drag < 0)
            ReleaseCapture();
        else
            SetCapture(frame);
        return true;
    case WM_MOUSEMOVE:
        if (lw->drag >= 0)
        {
            const pixel_buffer *in = lw->w->run.working_input;
            lens_distortion_settings *s = lens_settings_of(lw->w);
            double ix, iy;
            map_window_to_input(x, y, &ix, &iy, true);
            // A side of one pixel has no span to divide by, so its fraction is 0.
            const double fx = in && in->width > 1 ? ix / (in->width - 1) : 0;
            const double fy = in && in->height > 1 ? iy / (in->height - 1) : 0;
            // Settings hold fractions, which keeps the centre and the markers in place when the
            // input has another size. Marker numbers start at 1, hence the - 1 for the array.
            if (lw->drag == 0)
                s->xc = fx, s->yc = fy;
            else
                s->markers[lw->drag - 1][0] = fx, s->markers[lw->drag - 1][1] = fy;
            call_invalidate_image_panes();
        }
        else
            set_pane_cursor(hit_lens_point(lw, x, y) >= 0 ? u"IDCROSSCURSOR" : IDC_ARROW);
        return true;
    case WM_LBUTTONUP:
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        if (lw->drag >= 0)
        {
            // The drag ends before the settings are written out and previewed, so later moves do
            // not alter them.
            lw->drag = -1;
            serialize_transformation(lw->w);
            preview_transformation(lw->w);
        }
        return true;
    default: return false;
    }
}

void set_overlay_for_lens(lens_window *lw)
{
    if (!is_current_overlay(lens_overlay_proc))
        set_overlay(lens_overlay_proc, lw, 0);
}

int create_lens_controls(transformation_window *w, int x, int y, int *width)
{
    // The state is created on the first call alone; without memory the function returns height 0
    // and makes no controls.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(lens_window));
        if (!w->own)
            return 0;
        lens_of(w)->w = w;
        // calloc left 0 here, which would mean that the centre is being dragged.
        lens_of(w)->drag = -1;
    }
    lens_window *lw = lens_of(w);
    const int sp = w->font.spacing;
    // Placed after the window's own button row and sized by its text plus one spacing on either
    // side. Its id comes back in the WM_COMMAND that lens_window_message handles.
    lw->compute = CreateWindowExW(0, u"button", u"Compute", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                  get_button_row_end(w), sp, get_text_width(u"Compute", w->window, &w->font) + 2 * sp,
                                  w->font.button_size, w->window, (HMENU)(intptr_t)compute_button_id, nullptr, nullptr);
    SendMessageW(lw->compute, WM_SETFONT, (WPARAM)w->font.font, 0);
    // The state is complete by now, which the overlay needs because it reads lw->w.
    set_overlay_for_lens(lw);
    // This sets the width and height for the schema rows. Both are corrected below, the width for
    // the Compute button and the height by what closing up the rows returns.
    const int height = create_schema_controls<lens_keys>(w, x, y, width);
    // The window is wide enough for the button right of its button row.
    *width = std::max(*width, get_control_right(w->window, lw->compute) - x);
    // The other method's coefficients give their place to the shown ones.
    return height + close_up_schema_rows<lens_keys>(w);
}

// The coefficient rows of the method, in the place of the other method's.
void show_lens_controls(transformation_window *w)
{
    // Visibility has to be settled first, since closing up arranges the rows according to which
    // ones are shown.
    show_schema_controls<lens_keys>(w);
    close_up_schema_rows<lens_keys>(w);
}

// Turns the markers into coefficients. process_lens_distortion does not read the markers, so
// dragging one changes the result only after this has run.
void compute_lens_fit(lens_window *lw)
{
    lens_distortion_settings *s = lens_settings_of(lw->w);
    const pixel_buffer *in = lw->w->run.working_input;
    if (!in)
        return;
    double x[6], y[6];
    get_lens_points(lw->w, x, y);
    // Works in input pixels, not fractions, so width and height count in true proportion. x + 1
    // and y + 1 skip the centre and pass the five markers.
    lens_fit fit = fit_lens_model(x[0], y[0], x + 1, y + 1);
    // The fit chooses the method as well, and the coefficients of both laws are replaced, so
    // switching the method afterwards shows fitted values too. The scale and the centre stay as
    // the user set them.
    s->method = fit.method;
    s->kappa = fit.kappa;
    s->a3 = fit.a3;
    s->a5 = fit.a5;
    // The method may have changed, which swaps the visible coefficient rows.
    show_lens_controls(lw->w);
    // The fitted curvature reads as a slider moved by hand does.
    char16_t text[128];
    // Written after the refresh, so that this text is the one left in the label.
    format_text(text, lens_kappa_moved_label, s->kappa);
    SetWindowTextW(GetDlgItem(lw->w->window, 102), text);
    preview_transformation(lw->w);
}

bool lens_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    lens_window *lw = lens_of(w);
    // There is no state before the controls exist or after WM_DESTROY, and such messages are
    // passed over.
    if (!lw)
        return false;
    *result = 0;
    switch (message)
    {
    case WM_DESTROY:
        // The overlay must go before the memory it points to is freed.
        if (is_current_overlay(lens_overlay_proc))
            clear_overlay();
        std::free(lw);
        w->own = nullptr;
        return false;
    case WM_COMMAND:
        // The low word of wparam is the control id; other commands are left to the caller by
        // returning false.
        if (LOWORD(wparam) == compute_button_id)
        {
            compute_lens_fit(lw);
            return true;
        }
        return false;
    case WM_CHAR:
        // The overlay handles the same digits when it receives the key; this case serves the
        // window itself.
        if (wparam >= '1' && wparam <= '5')
        {
            zoom_on_marker(lw, int(wparam - '0'));
            return true;
        }
        return false;
    // Takes the panes back after another window has put its own overlay there.
    case control_clicked_message: set_overlay_for_lens(lw); return false;
    default: return false;
    }
}

// The coefficients' rows follow the method.
bool lens_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The message is taken first, so that a new method is already in the settings when
    // show_lens_controls tests it.
    const bool changed = take_schema_message<lens_keys>(w, message, wparam, lparam);
    if (message == popup_list_changed_message)
        show_lens_controls(w);
    return changed;
}

// write_keys is the function that adds the markers to the schema text; the plain schema writer
// would lose them from saved settings.
const transformation_window_steps lens_distortion_window = {
    .steps = &lens_distortion_steps,
    .class_name = u"lens distortion",
    .settings_extension = u".lens distortion",
    .help_topic = 1130,
    .has_amount = 0,
    .fixed_height = 1,
    .replay_reads_default = 1,
    .write_keys = write_lens_keys,
    .create_controls = create_lens_controls,
    .wide_controls = slider_row_ids<lens_keys>.data(),
    .refresh_controls = show_lens_controls,
    .control_message = lens_control_message,
    .window_message = lens_window_message,
    .preview_at_pane_scale = 1,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(lens_distortion) = describe<lens_distortion_window>(menu_lens_distortion);
