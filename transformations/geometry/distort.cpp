// Distort: warps an image by control points, each a source and a destination: the output at a
// destination shows the input at its source, and the displacements spread over the image by
// inverse-distance weighting or one of five radial basis functions, optionally fading out
// toward the border.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "controls/slider.h"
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
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/warp_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

constexpr int32_t max_control_points = 1000;

struct control_point
{
    double from_x, from_y, to_x, to_y; // fractions of (width - 1) and (height - 1)
    double weight;                     // Shepard only
};

// The points sit inside the structure and not behind a pointer, so settings_size covers the whole
// state in one block.
struct distort_settings
{
    amount_settings amount; // unused: no amount
    int32_t method;         // 0 Shepard, 1 Multiquadratic, 2 Thin Plate, 3 Gaussian, 4 Sinc, 5 Inverse Multiquadratic
    // How many entries at the front of points are in use. The settings text can put any integer
    // here, so code that walks the points clamps it to the array, and process_distort refuses a
    // value outside 1..1000.
    int32_t ncp;
    // r scales the radius of the basis functions, and edge_width is the width of the fade as a
    // fraction of the shorter side.
    double r, edge_width;
    control_point points[max_control_points];
};

distort_settings *distort_settings_of(void *settings)
{
    return static_cast<distort_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

constexpr double distort_unbounded = 1e300;

// The slider's 0..10008 covers widths of 0 to 0.3, so 0.15 sits at 5004. slider_to_edge is the
// inverse and must keep the same constants.
int edge_to_slider(double v)
{
    return round_to_int(v * 10008 / 0.3);
}

double slider_to_edge(int p)
{
    return p * 0.3 / 10008;
}

double edge_percent(double v)
{
    return v * 100;
}

int r_to_slider(double v)
{
    return round_to_int((v - 0.01) * 10008 / 4.99);
}

double slider_to_r(int p)
{
    return p * 4.99 / 10008 + 0.01;
}

bool uses_r(const transformation_window *w)
{
    // Shepard and Thin Plate are left out because their formulas contain no radius.
    const int32_t m = distort_settings_of(w->run.settings)->method;
    return m == 1 || m == 3 || m == 4 || m == 5;
}

// The order of the names in the popup is the numbering of the methods, which distort_basis, uses_r
// and process_distort test by number; a new method has to be added at the end or renumbered in all
// of them.
constexpr setting_key distort_keys[] = {
    {.name = u"method", .kind = key_kind::choice, .offset = offsetof(distort_settings, method), .min = INT32_MIN,
     .max = INT32_MAX, .control = key_control::popup, .control_id = 100,
     .label = u"Method:\0Shepard\0Multiquadratic\0Thin Plate\0Gaussian\0Sinc\0Inverse Multiquadratic\0\u0001"},
    {.name = u"r", .kind = key_kind::real, .offset = offsetof(distort_settings, r), .min = -distort_unbounded,
     .max = distort_unbounded, .fallback = 1, .control = key_control::slider, .control_id = 102, .label = u"R: %2f",
     .widest = u"R: 5.00", .to_slider = r_to_slider, .from_slider = slider_to_r, .shown = uses_r, .row = 2},
    {.name = u"edge_width", .kind = key_kind::real, .offset = offsetof(distort_settings, edge_width),
     .min = -distort_unbounded, .max = distort_unbounded, .control = key_control::slider, .control_id = 107,
     .label = u"Edge Width: %2zf%%", .widest = u"Edge Width: 30.00%", .to_slider = edge_to_slider,
     .from_slider = slider_to_edge, .label_value = edge_percent, .row = 1},
};

// The points are outside the schema and are set by hand: one on each corner with source and
// destination equal. All displacements are then zero, so the default warp leaves the image as it
// is.
void set_distort_defaults(void *settings)
{
    distort_settings *s = distort_settings_of(settings);
    set_schema_defaults<distort_keys>(s);
    s->ncp = 4;
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; i++)
        s->points[i] = control_point{corners[i][0], corners[i][1], corners[i][0], corners[i][1], 1.0};
}

// The numbers after a point key, each by itself; a missing or malformed one keeps its field.
void read_point_numbers(int count, const char16_t *const *tokens, int at, double *const *fields, int n)
{
    for (int k = 0; k < n && at + k < count; k++)
        parse_double(tokens[at + k], fields[k]);
}

// Returns true on failure, which here means a fault in the schema keys. A point named by neither
// of the two key forms keeps the values it had.
bool parse_distort_keys(void *settings, int count, const char16_t *const *tokens)
{
    distort_settings *s = distort_settings_of(settings);
    if (parse_schema_keys<distort_keys>(s, count, tokens))
        return true;
    get_int_arg(count, tokens, u"ncp", &s->ncp);
    // The clamp protects the array while ncp itself keeps the number that was read, so that
    // process_distort can report it.
    const int32_t n = std::clamp(s->ncp, 0, max_control_points);
    for (int32_t i = 0; i < n; i++)
    {
        control_point &p = s->points[i];
        double *const fields[5] = {&p.from_x, &p.from_y, &p.to_x, &p.to_y, &p.weight};
        char16_t key[32];
        int at;
        format_text_c(key, 32, u"cp%d", i);
        // find_arg returns false when it has found the key. The short form cp carries four numbers
        // and implies a weight of 1; it takes precedence, and control_point with its fifth number,
        // the weight, is looked for when cp is absent.
        if (!find_arg(count, tokens, key, &at))
        {
            read_point_numbers(count, tokens, at, fields, 4);
            p.weight = 1.0;
            continue;
        }
        format_text_c(key, 32, u"control_point%d", i);
        if (!find_arg(count, tokens, key, &at))
            read_point_numbers(count, tokens, at, fields, 5);
    }
    return false;
}

int write_distort_line(const transformation_window *w, char16_t *out, size_t size)
{
    const distort_settings *s = distort_settings_of(w->run.settings);
    int n = format_text_c(out, size,
                          u"distort 0 method %d r %4zf edge_width %4zf display %d sync_scroll %d auto_preview %d ncp %d ",
                          s->method, s->r, s->edge_width, w->run.display, w->run.sync_scroll, w->run.auto_preview,
                          s->ncp);
    const int32_t count = std::clamp(s->ncp, 0, max_control_points);
    // The loop stops once the text has reached the buffer's size, which also keeps size - n from
    // wrapping round to a huge unsigned value.
    for (int32_t i = 0; i < count && size_t(n) < size; i++)
    {
        const control_point &p = s->points[i];
        n += format_text_c(out + n, size - size_t(n), u" control_point%d %4zf %4zf %4zf %4zf %4zf", i, p.from_x,
                           p.from_y, p.to_x, p.to_y, p.weight);
    }
    return n;
}

// ---- preparation -----------------------------------------------------------------------------

// The basis of the method at squared distance q.
struct distort_basis
{
    int32_t method;
    double c, s2; // c of the multiquadratics, s squared of Gaussian and Sinc

    // Takes the squared distance so that callers need no square root. Thin Plate uses 0.5 * q * ln
    // q, which equals d^2 ln d: for d = 2, 0.5 * 4 * ln 4 and 4 * ln 2 are both about 2.77. Method
    // 5 is the default branch; Shepard does not come here, as map_row weights its points directly.
    double at(double q) const
    {
        switch (method)
        {
        case 1: return std::sqrt(q + c * c);
        case 2: return q > 0 ? 0.5 * q * std::log(q) : 0; // d^2 ln d, 0 in the limit at d = 0
        case 3: return std::exp(-q / s2);
        case 4:
        {
            const double u = q / s2;
            // The quotient would be 0 / 0 at the centre, so its limit of 1 is returned there.
            return u == 0 ? 1 : std::sin(u) / u;
        }
        default: return 1 / std::sqrt(q + c * c);
        }
    }

    // The matrix entry of a point with itself. For the multiquadratics, Gaussian and Sinc it is
    // the value of at(0) written out.
    double diagonal() const
    {
        switch (method)
        {
        case 1: return c;
        case 5: return 1 / c;
        default: return 1;
        }
    }
};

// ---- row kernel ------------------------------------------------------------------------------

struct distort_mapper
{
    // The mapper borrows the settings and the coefficients, so both must outlive the run over the
    // rows; process_distort keeps them alive in its own frame.
    const distort_settings *s;
    int32_t n;
    double wm, hm; // width - 1 and height - 1
    distort_basis basis;
    const double *cx, *cy; // solved coefficients (radial methods)
    std::vector<double> tx, ty, ux, uy; // destinations and displacements in pixels

    // Fills the source position of each pixel in output row y. Every pixel visits up to n points,
    // so the time grows with the image area times the number of points.
    void map_row(int32_t y, int32_t width, double *sx, double *sy) const
    {
        // The fade's width in pixels: an edge width of 0.1 on a 1001 by 501 image gives 0.1 * 500
        // = 50.
        const double band = s->edge_width * std::min(wm, hm);
        for (int32_t x = 0; x < width; x++)
        {
            double dxs = 0, dys = 0, sum = 0;
            bool on_point = false;
            for (int32_t i = 0; i < n; i++)
            {
                const double dx = x - tx[size_t(i)], dy = y - ty[size_t(i)], q = dx * dx + dy * dy;
                // Stopping here also keeps Shepard's weight / q from dividing by zero.
                if (q == 0)
                {
                    // Exactly on a destination: that point's source, no fade.
                    sx[x] = tx[size_t(i)] + ux[size_t(i)], sy[x] = ty[size_t(i)] + uy[size_t(i)];
                    on_point = true;
                    break;
                }
                if (basis.method == 0)
                {
                    // A point's pull falls with the square of its distance. With weights of 1, a
                    // point 10 pixels away that displaces by 30 and one 20 pixels away that
                    // displaces by 0 count 0.01 and 0.0025, and the result is 0.3 / 0.0125 = 24.
                    const double wgt = s->points[i].weight / q;
                    dxs += wgt * ux[size_t(i)], dys += wgt * uy[size_t(i)], sum += wgt;
                }
                else
                {
                    // The radial sum needs no division afterwards, since the coefficients were
                    // solved so that the combined functions reproduce the displacements.
                    const double phi = basis.at(q);
                    dxs += phi * cx[i], dys += phi * cy[i];
                }
            }
            if (on_point)
                continue;
            if (basis.method == 0)
                dxs /= sum, dys /= sum;
            if (s->edge_width > 0)
            {
                // k is the distance to the nearest border. Inside the band the displacement
                // shrinks in proportion, so with a band of 50 a pixel 10 from the border keeps a
                // fifth of it. On the border itself it is zero, and the output there shows the
                // input unmoved.
                const double k = std::min({double(x), double(y), wm - x, hm - y});
                if (k <= 0)
                    dxs = dys = 0;
                else if (k < band)
                    dxs *= k / band, dys *= k / band;
            }
            sx[x] = x + dxs, sy[x] = y + dys;
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

// The coefficients of the radial methods; true when the matrix is singular (reported).
bool solve_distort_coefficients(distort_mapper *m, std::vector<double> *cx, std::vector<double> *cy)
{
    const size_t n = size_t(m->n);
    // The matrix is dense: 1000 points take a million doubles, 8 MB, and the decomposition grows
    // with the cube of the count.
    std::vector<double> a(n * n);
    std::vector<int32_t> pivot(n);
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++)
        {
            const double dx = m->tx[j] - m->tx[i], dy = m->ty[j] - m->ty[i];
            // Row i states that the basis functions of all points, each times its coefficient, add
            // up to the displacement wanted at destination i. With Gaussian or Sinc, two points
            // sharing a destination give two equal rows, which makes the system singular.
            a[i * n + j] = i == j ? m->basis.diagonal() : m->basis.at(dx * dx + dy * dy);
        }
    if (decompose_lu(a.data(), m->n, pivot.data()))
    {
        report_error_c(u"Equations are singular -- try different control point locations");
        return true;
    }
    *cx = m->ux;
    *cy = m->uy;
    // The factors do not depend on the right-hand side, so one decomposition serves both axes. cx
    // and cy go in as the displacements and come out as the coefficients, which is why they are
    // copied from ux and uy first.
    solve_lu(a.data(), m->n, cx->data(), pivot.data());
    solve_lu(a.data(), m->n, cy->data(), pivot.data());
    return false;
}

// Returns 0 on success and 1 on failure, with the reason in the image's error text. The checks
// come before any calculation because the point count is both a divisor and the bound for reading
// the fixed array.
uint8_t process_distort(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!is_warp_type(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const distort_settings *s = distort_settings_of(run->settings);
    // The schema lets any integer through as the method, so this is where an unknown one is
    // refused.
    if (s->method < 0 || s->method > 5)
    {
        format_text_c(run->img->error_text, image_text_size, u"Illegal distort method: %d", s->method);
        return 1;
    }
    if (s->ncp < 1 || s->ncp > max_control_points)
    {
        format_text_c(run->img->error_text, image_text_size, u"Illegal number of control points: %d", s->ncp);
        return 1;
    }
    distort_mapper m{};
    m.s = s;
    m.n = s->ncp;
    m.wm = in->width - 1, m.hm = in->height - 1;
    const double diagonal = std::hypot(m.wm, m.hm);
    // Both radii follow the image diagonal, and the one of the multiquadratics also shrinks as
    // points are added. For an 801 by 601 image the diagonal is 1000; with r = 1 and four points c
    // is 1.25 * 1000 / 2 = 625, and s squared is 200 * 200 = 40000.
    m.basis = distort_basis{s->method, s->r * 1.25 * diagonal / std::sqrt(double(m.n)), std::pow(s->r * 0.2 * diagonal, 2)};
    for (int32_t i = 0; i < m.n; i++)
    {
        const control_point &p = s->points[i];
        m.tx.push_back(p.to_x * m.wm), m.ty.push_back(p.to_y * m.hm);
        // The displacement points from destination to source, because the map adds it to an output
        // position to find the input. With a width of 801, a point from 0.25 to 0.5 has its
        // destination at 400 and a displacement of -200, so output column 400 reads column 200.
        m.ux.push_back((p.from_x - p.to_x) * m.wm), m.uy.push_back((p.from_y - p.to_y) * m.hm);
    }
    std::vector<double> cx, cy;
    // Shepard needs no coefficients and leaves both vectors empty; map_row does not read them for
    // that method.
    if (s->method != 0 && solve_distort_coefficients(&m, &cx, &cy))
    {
        copy_text_limited(run->img->error_text, u"Equations are singluar - try moving one or more control points",
                          image_text_size - 1);
        return 1;
    }
    // The pointers are taken after the solve, since assigning the vectors there gives them new
    // storage.
    m.cx = cx.data(), m.cy = cy.data();
    if (alloc_run_output(run, 0, true))
        return 1;
    return run_warp_rows(m, in, run->output, u"Distort");
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps distort_steps = {
    .command = u"distort",
    .title = u"Distort",
    .settings_size = sizeof(distort_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_distort_defaults,
    .parse_keys = parse_distort_keys,
    .process = process_distort,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int distort_weight_label_id = 103;
constexpr int distort_weight_slider_id = 104;
constexpr int no_point = -1;

// Window state beyond the settings, kept in w->own from the creation of the controls until
// WM_DESTROY.
struct distort_window
{
    transformation_window *w;
    HWND weight_label, weight_slider;
    int32_t selected;   // the selected point, or no_point
    int32_t drag;       // i: the source end of point i; max_control_points + i: its destination; -1 none
};

distort_window *distort_of(transformation_window *w)
{
    return static_cast<distort_window *>(w->own);
}

distort_settings *distort_settings_of(transformation_window *w)
{
    return distort_settings_of(w->run.settings);
}

double point_scale_x(const transformation_window *w)
{
    // Without a working input the scale is 0, which mouse_point tests before dividing.
    return w->run.working_input ? w->run.working_input->width - 1 : 0;
}

double point_scale_y(const transformation_window *w)
{
    return w->run.working_input ? w->run.working_input->height - 1 : 0;
}

// The weight pair shows for Shepard with a point selected.
void show_weight(distort_window *dw)
{
    const distort_settings *s = distort_settings_of(dw->w);
    // The comparison with ncp guards the read of points below when the selection is out of date.
    const bool shown = s->method == 0 && dw->selected >= 0 && dw->selected < s->ncp;
    ShowWindow(dw->weight_label, shown ? SW_SHOW : SW_HIDE);
    ShowWindow(dw->weight_slider, shown ? SW_SHOW : SW_HIDE);
    if (!shown)
        return;
    const double weight = s->points[dw->selected].weight;
    char16_t text[64];
    format_text_c(text, 64, u"Weight: %2f", weight);
    SetWindowTextW(dw->weight_label, text);
    // Weights of 0.1 to 10 span the slider's 0..10008, so a weight of 1 sits at 0.9 * 10008 / 9.9,
    // about 910. distort_control_message holds the inverse, and the two have to agree.
    set_slider_values(dw->weight_slider, round_to_int((weight - 0.1) * 10008 / 9.9), -1);
}

void draw_control_points(distort_window *dw, HDC dc)
{
    transformation_window *w = dw->w;
    const distort_settings *s = distort_settings_of(w);
    if (!dc || !is_input_overlay_shown(w->run.img, w->run.display) || s->ncp < 1)
        return;
    const double wm = point_scale_x(w), hm = point_scale_y(w);
    xor_overlay_pen pen(dc, &w->font);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // The barbs of the arrowhead open 25 degrees to each side of the line; spread is that angle in
    // radians.
    const double head = 2.5 * w->font.small_spacing, spread = 0.4363323129985824;
    for (int32_t i = 0; i < std::min(s->ncp, max_control_points); i++)
    {
        const control_point &p = s->points[i];
        const POINT a = input_window_point(p.from_x * wm, p.from_y * hm), b = input_window_point(p.to_x * wm, p.to_y * hm);
        draw_marker(dc, a.x, a.y, i == dw->selected ? 4 : 0, &w->font);
        // A point whose ends fall on the same pixel has no direction, so its marker is drawn
        // without an arrow.
        if (a.x == b.x && a.y == b.y)
            continue;
        MoveToEx(dc, a.x, a.y, nullptr);
        LineTo(dc, b.x, b.y);
        // The angle looks from the destination back to the source, so the barbs trail behind the
        // tip at b.
        const double back = std::atan2(double(a.y - b.y), double(a.x - b.x));
        for (double turn : {spread, -spread})
        {
            MoveToEx(dc, b.x, b.y, nullptr);
            LineTo(dc, round_to_int(b.x + head * std::cos(back + turn)), round_to_int(b.y + head * std::sin(back + turn)));
        }
    }
}

// The first end near (x, y): the destination of a point before its source; -1 none.
int32_t find_control_point_at(distort_window *dw, int x, int y)
{
    const distort_settings *s = distort_settings_of(dw->w);
    const double wm = point_scale_x(dw->w), hm = point_scale_y(dw->w);
    const int r = dw->w->font.half_button_size;
    // Testing the destination first matters when both ends coincide, as for the default corners:
    // the press then takes the destination, and the source stays where it is.
    for (int32_t i = 0; i < std::min(s->ncp, max_control_points); i++)
    {
        const control_point &p = s->points[i];
        const POINT b = input_window_point(p.to_x * wm, p.to_y * hm), a = input_window_point(p.from_x * wm, p.from_y * hm);
        if (is_point_near(x, y, b.x, b.y, r))
            return max_control_points + i;
        if (is_point_near(x, y, a.x, a.y, r))
            return i;
    }
    return -1;
}

// Converts a window position to the fractions the points are stored in. The result is not limited
// to 0..1 here.
void mouse_point(distort_window *dw, int x, int y, double *fx, double *fy)
{
    double ix, iy;
    map_window_to_input(x, y, &ix, &iy, false);
    const double wm = point_scale_x(dw->w), hm = point_scale_y(dw->w);
    *fx = wm > 0 ? ix / wm : 0;
    *fy = hm > 0 ? iy / hm : 0;
}

// Shift adds a point, Control deletes the one under the mouse, and a plain press selects one and
// begins to drag it. The weight row is brought up to date in every case.
void press_control_point(distort_window *dw, HWND frame, int x, int y, WPARAM keys)
{
    transformation_window *w = dw->w;
    distort_settings *s = distort_settings_of(w);
    if (keys & MK_SHIFT)
    {
        if (s->ncp >= max_control_points)
            report_error_c(u"Too many control points");
        else
        {
            double fx, fy;
            mouse_point(dw, x, y, &fx, &fy);
            // Both ends start at the press. The drag then set is the source end, so moving the
            // mouse pulls the source away while the destination stays put. The new settings are
            // serialized and previewed on release, as after any drag.
            s->points[s->ncp] = control_point{fx, fy, fx, fy, 1.0};
            dw->selected = s->ncp++;
            dw->drag = dw->selected;
            SetCapture(frame);
            call_invalidate_image_panes();
        }
    }
    else if (keys & MK_CONTROL)
    {
        const int32_t hit = find_control_point_at(dw, x, y);
        // The last point cannot be deleted, because process_distort refuses a count of zero.
        if (hit >= 0 && s->ncp <= 1)
            report_error_c(u"There needs to be at least one control point");
        else if (hit >= 0)
        {
            const int32_t i = hit % max_control_points;
            // Closes the gap and keeps the order: deleting point 1 of four moves points 2 and 3 to
            // 1 and 2. The indices change meaning, so the selection is dropped. No drag follows
            // that would save the change on release, so it is serialized and previewed at once.
            std::copy(s->points + i + 1, s->points + s->ncp, s->points + i);
            s->ncp--;
            dw->selected = no_point;
            call_invalidate_image_panes();
            serialize_transformation(w);
            preview_transformation(w);
        }
    }
    else
    {
        const int32_t hit = find_control_point_at(dw, x, y);
        // The remainder strips the mark of the destination end: hits 2 and 1002 both select point
        // 2. A press on empty ground clears the selection and leaves drag at -1.
        dw->selected = hit >= 0 ? hit % max_control_points : no_point;
        dw->drag = hit;
        set_pane_cursor(hit >= 0 ? u"IDCROSSCURSOR" : IDC_ARROW);
        if (hit >= 0)
            SetCapture(frame);
        call_invalidate_image_panes();
    }
    show_weight(dw);
}

bool distort_overlay_proc(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *dw = static_cast<distort_window *>(data);
    if (!dw || !dw->w->run.img)
        return false;
    transformation_window *w = dw->w;
    // The coordinates are signed 16-bit values; while the mouse is captured they can be negative,
    // to the left of or above the pane.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    switch (message)
    {
    case WM_PAINT: draw_control_points(dw, (HDC)wparam); return true;
    case WM_LBUTTONDOWN:
        if (is_input_overlay_shown(w->run.img, w->run.display))
            press_control_point(dw, frame, x, y, wparam);
        return true;
    case WM_MOUSEMOVE:
        // A drag moves the point and redraws the panes at each step, but the preview waits for the
        // button's release, so the warp is not recalculated for every mouse move.
        if (dw->drag >= 0)
        {
            control_point &p = distort_settings_of(w)->points[dw->drag % max_control_points];
            double fx, fy;
            mouse_point(dw, x, y, &fx, &fy);
            if (dw->drag >= max_control_points)
                p.to_x = fx, p.to_y = fy;
            else
                p.from_x = fx, p.from_y = fy;
            call_invalidate_image_panes();
        }
        else
            set_pane_cursor(find_control_point_at(dw, x, y) >= 0 ? u"IDCROSSCURSOR" : IDC_ARROW);
        return true;
    case WM_LBUTTONUP:
        ReleaseCapture();
        set_pane_cursor(IDC_ARROW);
        if (dw->drag >= 0)
        {
            // The drag ends before the settings are saved and previewed, so a mouse move handled
            // later no longer shifts the point.
            dw->drag = -1;
            serialize_transformation(w);
            preview_transformation(w);
        }
        return true;
    default: return false;
    }
}

void set_overlay_for_distort(distort_window *dw)
{
    // Leaves the overlay alone when this procedure is already installed, as this is called on
    // control clicks too.
    if (!is_current_overlay(distort_overlay_proc))
        set_overlay(distort_overlay_proc, dw, 0);
}

int create_distort_controls(transformation_window *w, int x, int y, int *width)
{
    // The state is created on the first call and kept when the controls are made again. Zeroed
    // memory is not enough: 0 would mean that point 0 is selected and its source end is being
    // dragged, so both fields are set to -1. It must be released with std::free, to match calloc.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(distort_window));
        if (!w->own)
            return 0;
        distort_of(w)->w = w;
        distort_of(w)->selected = no_point;
        distort_of(w)->drag = -1;
    }
    distort_window *dw = distort_of(w);
    int yy = y + create_schema_controls<distort_keys>(w, x, y, width);
    static const char16_t *const widest[] = {u"Weight: 10.00", nullptr};
    dw->weight_label = add_label_row(w, x, &yy, width, u"Weight:", widest, distort_weight_label_id);
    dw->weight_slider = add_slider_row(w, x, &yy, width, 0, distort_weight_slider_id);
    // Needs both handles from the rows above, since it shows or hides them.
    show_weight(dw);
    set_overlay_for_distort(dw);
    return yy - y;
}

void refresh_distort_controls(transformation_window *w)
{
    show_schema_controls<distort_keys>(w);
    if (distort_window *dw = distort_of(w))
    {
        // The refreshed settings may hold fewer points than before, and a selection beyond them
        // would refer to an unused entry.
        if (dw->selected >= distort_settings_of(w)->ncp)
            dw->selected = no_point;
        show_weight(dw);
    }
    call_invalidate_image_panes();
}

bool distort_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    distort_window *dw = distort_of(w);
    // While the slider moves, the weight and its label follow and the result is false; its release
    // returns true, which reports the change once at the end.
    if (dw && wparam == distort_weight_slider_id)
    {
        if (message == slider_released_message)
            return true;
        if (message == slider_moved_message && dw->selected >= 0)
        {
            // Undoes the scaling of show_weight: position 5004 gives 4.95 + 0.1 = 5.05.
            const double weight = int16_t(lparam & 0xFFFF) * 9.9 / 10008 + 0.1;
            distort_settings_of(w)->points[dw->selected].weight = weight;
            char16_t text[64];
            format_text_c(text, 64, u"Weight: %2f", weight);
            SetWindowTextW(dw->weight_label, text);
        }
        return false;
    }
    const bool changed = take_schema_message<distort_keys>(w, message, wparam, lparam);
    // A new method can change which rows apply: R depends on uses_r, and the weight belongs to
    // Shepard.
    if (message == popup_list_changed_message)
    {
        show_schema_controls<distort_keys>(w);
        if (dw)
            show_weight(dw);
    }
    return changed;
}

bool distort_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    distort_window *dw = distort_of(w);
    if (!dw)
        return false;
    switch (message)
    {
    // The overlay holds a pointer to this state, so it is removed before the memory is freed.
    // Clearing w->own lets the other handlers, which test for null, run harmlessly afterwards.
    case WM_DESTROY:
        if (is_current_overlay(distort_overlay_proc))
            clear_overlay();
        std::free(dw);
        w->own = nullptr;
        return false;
    // A click on a control takes the image panes back if another overlay has been installed in the
    // meantime.
    case control_clicked_message: set_overlay_for_distort(dw); return false;
    default: return false;
    }
}

// The rows that follow the window's width.
constexpr int32_t distort_wide_controls[] = {101, 102, 106, 107, distort_weight_label_id, distort_weight_slider_id, 0};

// The points are fractions of the image, and R and the edge width are scaled from its size, so the
// settings carry over to a preview made at the pane's scale.
const transformation_window_steps distort_window_steps = {
    .steps = &distort_steps,
    .class_name = u"distort",
    .help_topic = 1710,
    .size_specific = 1,
    .has_amount = 0,
    .fixed_height = 1,
    .create_controls = create_distort_controls,
    .wide_controls = distort_wide_controls,
    .refresh_controls = refresh_distort_controls,
    .control_message = distort_control_message,
    .window_message = distort_window_message,
    .write_line = write_distort_line,
    .preview_at_pane_scale = 1,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(distort) = describe<distort_window_steps>(menu_distort);
