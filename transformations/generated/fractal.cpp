// Fractal: the Mandelbrot set by escape-time iteration, in black and white, gray or through a
// colour line, optionally antialiased; the view is steered by its centre and width.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>

#include "controls/colorline.h"
#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "framework/probe.h"
#include "framework/transformation_menu_ids.h"
#include "display/pane_hooks.h"
#include "image/current_image.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "image/tree_hooks.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/generated/generator_fields.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct fractal_settings
{
    amount_settings amount; // unused: no amount
    int32_t nx, ny;
    double dpi;
    int32_t maxiterations;
    int32_t palette; // 0 Binary, 1 Gray, 2 Custom
    // Centre and horizontal extent of the view in the complex plane; the vertical extent follows
    // from ny / nx.
    double cx, cy, width;
    int32_t antialias;
    colorline_record color_line;
};

fractal_settings *fractal_of(void *settings)
{
    return static_cast<fractal_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key fractal_keys[] = {
    {.name = u"nx", .offset = offsetof(fractal_settings, nx), .min = 2, .max = 10000, .fallback = 1000},
    {.name = u"ny", .offset = offsetof(fractal_settings, ny), .min = 2, .max = 10000, .fallback = 1000},
    {.name = u"maxiterations", .offset = offsetof(fractal_settings, maxiterations), .min = 32, .max = 8192,
     .fallback = 2048},
    {.name = u"antialias", .kind = key_kind::choice, .offset = offsetof(fractal_settings, antialias), .max = 1,
     .control = key_control::popup, .control_id = 109, .label = u"Antialias:\0No\0Yes\0\u0001"},
    {.name = u"palette", .kind = key_kind::choice, .offset = offsetof(fractal_settings, palette), .max = 2,
     .fallback = 1, .control = key_control::popup, .control_id = 104, .label = u"Palette:\0Binary\0Gray\0Custom\0\u0001"},
};

void set_fractal_defaults(void *settings)
{
    fractal_settings *s = fractal_of(settings);
    // The table covers the sizes, the iterations and the two lists. The fields set below have no
    // key in it, so each needs its own line here.
    set_key_defaults(settings, fractal_keys, std::size(fractal_keys));
    s->dpi = 360;
    // The view spans -3..1 on the real axis and, in a square image, -2..2 on the imaginary one.
    s->cx = -1, s->cy = 0, s->width = 4;
    init_default_colorline(&s->color_line);
}

// Nothing is held to a range; a palette outside 0..2 draws as Gray.
bool parse_fractal_keys(void *settings, int count, const char16_t *const *tokens)
{
    fractal_settings *s = fractal_of(settings);
    get_int_arg(count, tokens, u"nx", &s->nx);
    get_int_arg(count, tokens, u"ny", &s->ny);
    get_double_arg(count, tokens, u"dpi", &s->dpi);
    get_int_arg(count, tokens, u"maxiterations", &s->maxiterations);
    get_int_arg(count, tokens, u"palette", &s->palette);
    get_int_arg(count, tokens, u"antialias", &s->antialias);
    parse_colorline_arg(count, tokens, u"color_line", &s->color_line);
    get_double_arg(count, tokens, u"cx", &s->cx);
    get_double_arg(count, tokens, u"cy", &s->cy);
    get_double_arg(count, tokens, u"width", &s->width);
    return false;
}

int write_fractal_line(const transformation_window *w, char16_t *out, size_t size)
{
    const fractal_settings *s = fractal_of(w->run.settings);
    // Allocated before the number format is switched, so the early return on failure leaves
    // nothing to restore. It then reports 0 characters.
    std::unique_ptr<char16_t[]> line(new (std::nothrow) char16_t[colorline_text_size]);
    if (!line)
        return 0;
    format_colorline(line.get(), colorline_text_size, &s->color_line);
    begin_c_number_format();
    // The view's three numbers get a longer format than the resolution, because in a narrow view
    // neighbouring points differ only in late digits.
    const int n = format_text_c(out, size,
                                u"fractal 0 nx %d ny %d dpi %5zf maxiterations %d palette %d antialias %d cx %15zf "
                                u"cy %15zf width %15zf color_line %s",
                                s->nx, s->ny, s->dpi, s->maxiterations, s->palette, s->antialias, s->cx, s->cy,
                                s->width, line.get());
    end_c_number_format();
    return n;
}

// ---- row kernel ------------------------------------------------------------------------------

struct fractal_job
{
    pixel_buffer *out;
    uint8_t table[3][256]; // blue, green, red by count mod 256
    // left and bottom are the plane coordinates of pixel 0 in row 0; dx and dy are the steps to
    // the next pixel and the next row.
    double left, bottom, dx, dy;
    int32_t maxiterations;
    bool antialias, rgb;
};

// Inside the main cardioid or the period-2 bulb, held back from their edges by a margin far
// wider than the rounding of the test: such a point never escapes (its orbit is drawn to an
// attracting cycle), so it takes maxiterations without being iterated.  The margin leaves the
// points near the edges, which escape only after millions of steps, to the loop.
inline bool fractal_surely_inside(double cr, double ci)
{
    // q is the squared distance from 1/4, the cusp of the cardioid. For c = 0, x is -0.25 and q
    // 0.0625, so the left side is about -0.0117 and the point counts as inside.
    const double x = cr - 0.25, y2 = ci * ci, q = x * x + y2;
    if (q * (q + x) < 0.25 * y2 - 1e-9)
        return true;
    // The period-2 bulb is the disc of radius 1/4 around -1, and 0.0625 is that radius squared.
    return (cr + 1) * (cr + 1) + y2 < 0.0625 - 1e-9;
}

// The first step whose new z lies at radius 2 or beyond; maxiterations when none does.
inline int32_t fractal_escape_count(double cr, double ci, int32_t maxiterations)
{
    // A shortcut for time alone: the loop would reach the same maxiterations after the full number
    // of steps.
    if (fractal_surely_inside(cr, ci))
        return maxiterations;
    double re = 0, im = 0;
    for (int32_t k = 0; k < maxiterations; k++)
    {
        // Both squares are taken from the old z before im is overwritten, and im is computed while
        // re is still old. Changing this order would mix two steps.
        const double r2 = re * re, i2 = im * im;
        im = 2 * re * im + ci;
        re = r2 - i2 + cr;
        // Radius 2 is tested as its square, 4, which saves a root. For c = 1 the first step gives
        // z = 1 and the second z = 2, so the count is 1.
        if (re * re + im * im >= 4)
            return k;
    }
    return maxiterations;
}

// fractal_escape_count of lanes points of one row together: one point's steps form a chain
// that waits on each multiplication, several independent chains keep the processor busy.  The
// same operations in the same order, so the same counts.
constexpr int fractal_lanes = 8;

void fractal_escape_counts(const double *cr, double ci, int32_t maxiterations, int32_t *counts)
{
    // Both cr and counts must hold fractal_lanes entries, as every lane is read and written.
    double re[fractal_lanes], im[fractal_lanes], c[fractal_lanes];
    bool live[fractal_lanes];
    int alive = 0;
    for (int j = 0; j < fractal_lanes; j++)
    {
        re[j] = im[j] = 0;
        // A lane that needs no steps iterates harmlessly from 0 at c = 0 (its z stays 0).
        live[j] = !fractal_surely_inside(cr[j], ci);
        c[j] = live[j] ? cr[j] : 0;
        // Preset for the lanes that do not escape; an escape overwrites it with its step.
        counts[j] = maxiterations;
        alive += live[j];
    }
    const double ci_lane = ci;
    // Stops early once every lane has escaped or was known to be inside.
    for (int32_t k = 0; k < maxiterations && alive; k++)
    {
        // Escapes are noted here and settled in a second loop, so the arithmetic loop does the
        // same work for each lane.
        bool out[fractal_lanes];
        for (int j = 0; j < fractal_lanes; j++)
        {
            const double r2 = re[j] * re[j], i2 = im[j] * im[j];
            // A finished lane gets 0 for the imaginary part as well, otherwise its z would start
            // to move again.
            const double ci_j = live[j] ? ci_lane : 0;
            im[j] = 2 * re[j] * im[j] + ci_j;
            re[j] = r2 - i2 + c[j];
            out[j] = re[j] * re[j] + im[j] * im[j] >= 4;
        }
        for (int j = 0; j < fractal_lanes; j++)
            if (live[j] && out[j])
            {
                counts[j] = k;
                live[j] = false;
                // An escaped z would keep growing towards infinity and NaN; back at 0 it stays
                // there and costs nothing special.
                c[j] = 0, re[j] = im[j] = 0;
                alive--;
            }
    }
}

uint8_t fractal_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    // The job is shared by the bands and read only; each call writes just its own rows, first and
    // last included, so no locking is needed.
    const fractal_job *job = static_cast<const fractal_job *>(data);
    const int32_t width = job->out->width, channels = job->rgb ? 3 : 1;
    for (int32_t v = first; v <= last; v++)
    {
        uint8_t *p = job->out->rows[v];
        // Computed from the row number rather than by adding dy repeatedly, so the result does not
        // depend on where a band starts and rounding does not pile up.
        const double ci = job->bottom + v * job->dy;
        // Kept across the pixel loop: filled at every eighth pixel and read by that pixel and the
        // seven after it.
        int32_t counts[fractal_lanes];
        for (int32_t u = 0; u < width; u++, p += channels)
        {
            const double cr = job->left + u * job->dx;
            int sum[3] = {0, 0, 0};
            if (!job->antialias)
            {
                // The counts of the next lanes of points, taken together.
                if (u % fractal_lanes == 0)
                {
                    // The last group may reach past the row's end. In a row of 1001 pixels it
                    // covers 1000..1007, and seven of its counts go unread; pixels are still
                    // written only up to the width.
                    double cs[fractal_lanes];
                    for (int j = 0; j < fractal_lanes; j++)
                        cs[j] = job->left + (u + j) * job->dx;
                    fractal_escape_counts(cs, ci, job->maxiterations, counts);
                }
                // The table repeats every 256 counts: 300 uses entry 44, and points that reach a
                // maxiterations of 2048 use entry 0.
                const int32_t k = counts[u % fractal_lanes] & 255;
                for (int c = 0; c < 3; c++)
                    sum[c] = job->table[c][k];
            }
            else
            {
                // Twenty-five samples at offsets of -1, -0.5, 0, 0.5 and 1 pixel each way, so the
                // outer ones lie on the centres of neighbouring pixels. Colours are averaged, not
                // counts, because counts wrap at 256.
                for (int m = -2; m <= 2; m++)
                    for (int k = -2; k <= 2; k++)
                    {
                        const int32_t n = fractal_escape_count(cr + k * job->dx / 2, ci + m * job->dy / 2,
                                                               job->maxiterations) &
                                          255;
                        for (int c = 0; c < 3; c++)
                            sum[c] += job->table[c][n];
                    }
                // The sum is at most 25 * 255 = 6375, so the quotient fits a byte; the fraction is
                // cut off.
                for (int c = 0; c < 3; c++)
                    sum[c] /= 25;
            }
            // With one channel just table 0 is used, which is enough because the Binary and Gray
            // tables are equal in all three parts.
            for (int c = 0; c < channels; c++)
                p[c] = uint8_t(sum[c]);
        }
        // Reported once a row; a nonzero answer ends the band and is passed up as its result.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_fractal(transformation_run *run)
{
    const fractal_settings *s = fractal_of(run->settings);
    // A line can bring any number here, and the table and the pixel type below both depend on the
    // corrected value.
    const int32_t palette = s->palette >= 0 && s->palette <= 2 ? s->palette : 1;
    const bool rgb = palette == 2;
    const profile_view profile = get_working_profile(rgb);
    // Every point is counted and written.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, rgb ? pixel_type_rgb24 : pixel_type_gray8, s->nx,
                                                      s->ny, s->dpi, profile.bytes, profile.bytes ? profile.size : 0,
                                                      nullptr))
        return 1;
    // The rows read the job through a plain pointer, so it has to live until run_rows returns.
    std::unique_ptr<fractal_job> job(new (std::nothrow) fractal_job{});
    if (!job)
        return 1;
    // Custom samples the colour line at 256 places, turning red, green, blue into the blue, green,
    // red order of the pixels. Binary makes even counts white and odd ones black, and Gray uses
    // the wrapped count itself as the level.
    if (palette == 2)
    {
        int colors[256][3];
        sample_colorline_rgb8(&s->color_line, colors, 256);
        for (int i = 0; i < 256; i++)
            job->table[0][i] = uint8_t(colors[i][2]), job->table[1][i] = uint8_t(colors[i][1]),
            job->table[2][i] = uint8_t(colors[i][0]);
    }
    else
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 256; i++)
                job->table[c][i] = uint8_t(palette == 0 ? (i % 2 ? 0 : 255) : i);
    // The height keeps the plane's proportions: a width of 4 in an image of 1000 by 500 gives 2. W
    // is a double and comes first, so nothing is divided in integers.
    const double W = s->width, H = W * s->ny / s->nx;
    job->out = run->output;
    // Dividing by the size less 1 puts the outermost pixels exactly on the view's edges; both
    // sides must therefore be above 1. recentre_fractal uses the same mapping, and the two must
    // change together.
    job->dx = W / (s->nx - 1), job->dy = H / (s->ny - 1);
    // Row 0 has the smallest imaginary part, and rows go up from there.
    job->left = s->cx - W / 2, job->bottom = s->cy - H / 2;
    job->maxiterations = s->maxiterations;
    job->antialias = s->antialias != 0, job->rgb = rgb;
    // The points inside the set cost the most and gather in the middle rows: many narrow bands
    // spread them over the threads.
    return run_rows(8 * get_processor_count(), fractal_rows, u"Fractal", s->nx, s->ny, s->ny, true, true, true,
                    job.get())
               ? 1
               : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps fractal_steps = {
    .command = u"fractal",
    .title = u"Fractal",
    .settings_size = sizeof(fractal_settings),
    .set_defaults = set_fractal_defaults,
    .parse_keys = parse_fractal_keys,
    .process = process_fractal,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int fractal_field_ids[4] = {102, 105, 106, 107}; // dpi, cx, cy, width
// The ids 100 to 109 are spread over the integer rows, the schema's lists, the typed fields and
// this control, each used once.
constexpr int fractal_colorline_id = 108;

// Zeroed when create_fractal_controls allocates it, held in the window's own pointer and freed on
// WM_DESTROY.
struct fractal_window
{
    typed_field_group typed; // resolution, Cx, Cy, Width
    HWND colorline;
    uint8_t colorline_shown; // its band is open
    uint8_t window_clicked;  // the click being answered was on the window itself, not a control
};

// Declared ahead because the window code installs the overlay and compares against it before its
// definition.
bool fractal_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

fractal_window *fractal_window_of(transformation_window *w)
{
    return static_cast<fractal_window *>(w->own);
}

constexpr integer_field_row fractal_size_fields[] = {
    {100, offsetof(fractal_settings, nx), u"Image width: ", 2, 10000},
    {101, offsetof(fractal_settings, ny), u"Image height: ", 2, 10000},
};
// Kept apart from the sizes because the resolution field stands between them in the window.
constexpr integer_field_row fractal_iteration_field[] = {
    {103, offsetof(fractal_settings, maxiterations), u"Max Iterations: ", 32, 8192},
};

void show_fractal_fields(transformation_window *w)
{
    fractal_window *fw = fractal_window_of(w);
    const fractal_settings *s = fractal_of(w->run.settings);
    const double values[4] = {s->dpi, s->cx, s->cy, s->width};
    for (int k = 0; k < 4; k++)
    {
        char16_t text[64];
        // Field 0 is the resolution and takes the short format; the view's numbers take the long
        // one, as in the written line.
        format_text_c(text, 64, k ? u"%15zf" : u"%3zf", values[k]);
        set_typed_text(&fw->typed, k, text);
    }
}

void refresh_fractal_controls(transformation_window *w)
{
    fractal_window *fw = fractal_window_of(w);
    if (!fw)
        return;
    const fractal_settings *s = fractal_of(w->run.settings);
    show_schema_controls<fractal_keys>(w);
    show_integer_field_rows(w, fractal_size_fields, std::size(fractal_size_fields));
    show_integer_field_rows(w, fractal_iteration_field, std::size(fractal_iteration_field));
    show_fractal_fields(w);
    // Set even while the band is hidden, so the right colours are there when Custom opens it.
    set_colorline_in_control(fw->colorline, &s->color_line);
    show_control_band(w, fw->colorline, &fw->colorline_shown, s->palette == 2);
}

// Typed field k (resolution, Cx, Cy, Width) at (x, y); returns its height.
int add_fractal_field(transformation_window *w, int k, int x, int y, int *width)
{
    const int sp = w->font.spacing;
    const char16_t *labels[4] = {u"Resolution (dpi): ", u"Cx: ", u"Cy: ", u"Width: "};
    // The longest label sets the width for all four, which lines their fields up.
    const int lw = get_text_width(u"Resolution (dpi): ", w->window, &w->font) + sp / 2;
    const int field_w = get_text_width(k ? u"9999999999999999999" : u"9999999", w->window, &w->font) + 2 * sp;
    add_typed_field(w, &fractal_window_of(w)->typed, k, x, y, labels[k], lw, field_w, fractal_field_ids[k]);
    *width = std::max(*width, lw + field_w);
    return w->font.control_height;
}

int create_fractal_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(fractal_window));
        if (!w->own)
            return 0;
    }
    fractal_window *fw = fractal_window_of(w);
    const int sp = w->font.spacing;
    int yy = y + create_integer_field_rows(w, x, y, width, fractal_size_fields, std::size(fractal_size_fields),
                                           u"9999999");
    yy += add_fractal_field(w, 0, x, yy, width);
    yy += create_integer_field_rows(w, x, yy, width, fractal_iteration_field, std::size(fractal_iteration_field),
                                    u"9999999");
    // The lists' width is measured apart and merged by maximum, so it cannot replace the larger
    // width found so far. At least 300 is kept for the colour line.
    int keys_width = 0;
    yy += create_schema_controls<fractal_keys>(w, x, yy, &keys_width);
    *width = std::max({*width, keys_width, 300});
    yy += sp;
    // The colour line's band is there only for the Custom palette.
    fw->colorline = create_colorline_control(x, yy, *width, w->window, fractal_colorline_id, 1);
    // Just the height is used, a difference, so the screen coordinates need no conversion.
    RECT r{};
    GetWindowRect(fw->colorline, &r);
    // This flag must agree with the layout made here, since show_control_band later works from it.
    // A hidden band takes no height, and the fields below move up.
    fw->colorline_shown = fractal_of(w->run.settings)->palette == 2;
    if (fw->colorline_shown)
        yy += int(r.bottom - r.top) + sp;
    else
        ShowWindow(fw->colorline, SW_HIDE);
    for (int k = 1; k < 4; k++)
        yy += add_fractal_field(w, k, x, yy, width);
    // Comes after all the controls exist, since it writes to each group of them.
    refresh_fractal_controls(w);
    // The window goes along as the overlay's data and must be withdrawn before it is destroyed,
    // which fractal_window_message does.
    set_overlay(fractal_overlay, w, 1);
    return yy - y;
}

} // namespace

void recentre_fractal(double *cx, double *cy, double width, int32_t nx, int32_t ny, double x, double y)
{
    // The pixel is turned into a plane point by the mapping of process_fractal, and that point
    // becomes the centre. With nx 1001, width 4 and cx -1, pixel 500 leaves cx at -1 and pixel
    // 1000 moves it to 1.
    const double height = ny * width / nx;
    *cx = (*cx - width / 2) + width * x / (nx - 1);
    *cy = (*cy - height / 2) + height * y / (ny - 1);
}

double zoom_fractal(double width, int delta)
{
    // The sign of delta counts, not its size. The two factors are not inverses: 4 goes to 3.2 and
    // back to 3.84.
    return delta < 0 ? width * 1.2 : delta > 0 ? width * 0.8 : width;
}

bool check_fractal_texts(const char16_t *dpi, const char16_t *cx, const char16_t *cy, const char16_t *width,
                         double *values)
{
    const char16_t *texts[4] = {dpi, cx, cy, width};
    const char16_t *messages[4] = {u"Illegal image resolution: %s", u"Illegal center x coord: %s",
                                   u"Illegal center y coord: %s", u"Illegal width: %s"};
    // The lower bounds are excluded and the upper ones included: a width of 4 is accepted and 0 is
    // not, a centre of 2 is accepted and -2 is not.
    const double low[4] = {0, -2, -2, 0}, high[4] = {1000000, 2, 2, 4};
    for (int k = 0; k < 4; k++)
    {
        double v = 0;
        // Written as a negated range so that a NaN, which fails every comparison, is refused too.
        if (eval_expression(texts[k], &v) || !(v > low[k] && v <= high[k]))
            return report_error_c(messages[k], texts[k]), true;
        // Stored one at a time: after a refusal the earlier entries are new, while the refused one
        // and those after it keep what the caller put in.
        values[k] = v;
    }
    return false;
}

namespace
{

// Each accepted value is kept even when a later one is refused.  True at the first refusal.
bool check_fractal_fields(transformation_window *w)
{
    fractal_window *fw = fractal_window_of(w);
    fractal_settings *s = fractal_of(w->run.settings);
    char16_t text[4][256];
    for (int k = 0; k < 4; k++)
        GetWindowTextW(fw->typed.fields[k], text[k], 256);
    // Started from the present settings, so copying all four back after a refusal leaves the
    // unaccepted ones unchanged.
    double values[4] = {s->dpi, s->cx, s->cy, s->width};
    const bool refused = check_fractal_texts(text[0], text[1], text[2], text[3], values);
    s->dpi = values[0], s->cx = values[1], s->cy = values[2], s->width = values[3];
    return refused;
}

bool fractal_before_confirm(transformation_window *w)
{
    fractal_window *fw = fractal_window_of(w);
    if (!fw)
        return false;
    // The size fields are read again; the iteration field is not.
    fetch_integer_field_rows(w, fractal_size_fields, std::size(fractal_size_fields));
    // With no typed text pending, confirmation goes ahead without checking the four fields or
    // setting output_pending.
    if (!take_pending_typed(w, &fw->typed))
        return false;
    if (check_fractal_fields(w))
        return true;
    w->run.img->output_pending = 1;
    return false;
}

bool fractal_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    fractal_window *fw = fractal_window_of(w);
    if (!fw)
        return false;
    if (message == control_clicked_message)
    {
        // A click on the window takes the output pane back, a control's click either pane.
        const bool on_window = fw->window_clicked != 0;
        // Cleared as soon as it is read, so the next click on a control is not taken for one on
        // the window.
        fw->window_clicked = 0;
        // Another overlay may have replaced this one since; when it is still in place there is
        // nothing to do or repaint.
        if (!is_current_overlay(fractal_overlay))
        {
            set_overlay(fractal_overlay, w, on_window ? 1 : 2);
            call_invalidate_image_panes();
        }
        // Taking the overlay back changes no setting, so the click is not reported as a change.
        return false;
    }
    if (message == colorline_changed_message && wparam == fractal_colorline_id)
    {
        get_colorline_from_control(fw->colorline, &fractal_of(w->run.settings)->color_line);
        return true;
    }
    // The two integer groups are tried in turn, and the message ends here even when neither takes
    // it.
    if (message == integer_changed_message)
        return take_integer_field_change(w, fractal_size_fields, std::size(fractal_size_fields), message, wparam,
                                         lparam) ||
               take_integer_field_change(w, fractal_iteration_field, std::size(fractal_iteration_field), message,
                                         wparam, lparam);
    const bool changed = take_schema_message<fractal_keys>(w, message, wparam, lparam);
    // The schema has stored the new palette by now, so the band opens or closes by the current
    // choice.
    if (changed && message == popup_list_changed_message)
        show_control_band(w, fw->colorline, &fw->colorline_shown, fractal_of(w->run.settings)->palette == 2);
    return changed;
}

// The pointer over the own output: a click re-centres the plane window on the pixel under it,
// the wheel zooms.  Nothing is drawn.
bool fractal_overlay(void *data, HWND, UINT message, WPARAM wparam, LPARAM lparam)
{
    transformation_window *w = static_cast<transformation_window *>(data);
    fractal_settings *s = fractal_of(w->run.settings);
    // The panes may show another image.
    if (w->run.img != current_image)
        return false;
    if (message == WM_MOUSEWHEEL)
    {
        const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
        if (delta == 0)
            return false;
        s->width = zoom_fractal(s->width, delta);
        // The typed field must follow the wheel, or its old text would be read back as the width
        // at the next check.
        show_fractal_fields(w);
        preview_transformation(w);
        return true;
    }
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN)
        return false;
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    get_pane_own_view(w->run.img, -1, &shown, &view, &display, nullptr);
    const pixel_buffer *out = w->run.output;
    // A click has no pixel to refer to until the view and an output with pixels exist.
    if (!shown || !view || !display || !has_pixels(out))
        return false;
    const RECT pane = get_output_side_pane();
    double x = 0, y = 0;
    map_pane_window_to_image(shown, view, display, &pane, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), &x, &y, false);
    // The bounds are the centres of the outermost pixels, the same points that span the view.
    const bool inside = x >= 0 && x <= out->width - 1 && y >= 0 && y <= out->height - 1;
    if (message == WM_MOUSEMOVE)
    {
        // A move just sets the cursor and is passed on; the cross comes from the program's
        // resources, the arrow from the system.
        SetCursor(inside ? LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR") : LoadCursorW(nullptr, IDC_ARROW));
        return false;
    }
    if (!inside)
        return false;
    recentre_fractal(&s->cx, &s->cy, s->width, s->nx, s->ny, x, y);
    show_fractal_fields(w);
    preview_transformation(w);
    return true;
}

bool fractal_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    fractal_window *fw = fractal_window_of(w);
    if (!fw)
        return false;
    *result = 0;
    switch (take_typed_message(w, &fw->typed, message, wparam, lparam))
    {
    case typed_event::own:
    // An edit alone draws nothing; the check and the preview wait for the timer.
    case typed_event::edited: return true;
    case typed_event::timer:
        // A refused text stays in its field for correction, since the fields are not rewritten
        // here.
        if (!check_fractal_fields(w))
            preview_transformation(w);
        return true;
    case typed_event::none: break;
    }
    // The common click handling follows and asks control_message to take the overlay back.
    if (message == WM_LBUTTONDOWN || message == WM_NCLBUTTONDOWN)
        fw->window_clicked = 1;
    if (message != WM_DESTROY)
        return false;
    // Has to come before the struct is freed, because the control's handle is read from it.
    close_colorline_pickers(fw->colorline);
    // The overlay holds a pointer to this window, so it is removed here, but not when another
    // overlay has taken its place.
    if (is_current_overlay(fractal_overlay))
        clear_overlay();
    std::free(fw);
    w->own = nullptr;
    return false;
}

void close_fractal_pickers(transformation_window *w)
{
    // Tolerates a call before the controls are made or after they are gone.
    if (fractal_window *fw = fractal_window_of(w))
        close_colorline_pickers(fw->colorline);
}

// Passed on as a bare pointer without a count, so the 0 closes the list.
constexpr int32_t fractal_wide_controls[] = {fractal_colorline_id, 0};

const transformation_window_steps fractal_window_steps = {
    .steps = &fractal_steps,
    .class_name = u"Fractal",
    .settings_extension = u".fractal",
    .help_topic = 2070,
    .same_size = 0,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .fixed_height = 1,
    .top_level = 1,
    .create_controls = create_fractal_controls,
    .wide_controls = fractal_wide_controls,
    .refresh_controls = refresh_fractal_controls,
    .control_message = fractal_control_message,
    .close_own_masks = close_fractal_pickers,
    .window_message = fractal_window_message,
    .before_confirm = fractal_before_confirm,
    .write_line = write_fractal_line,
};

} // namespace

// Ties the menu id to the window steps, which in turn lead to the processing steps.
TRANSFORMATION_DESCRIPTOR(fractal) = describe<fractal_window_steps>(menu_fractal);
