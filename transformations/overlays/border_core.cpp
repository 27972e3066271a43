// The work of Add Border: outline, mask and composition.
#include "transformations/overlays/border_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "foundation/utilities.h"
#include "image/bit_depth.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"

namespace
{

// Builds a border around an image in three stages: a closed outline as a list of points, a gray
// mask rasterized from that outline, and output rows where a border colour or border image is
// blended with the base image through the mask. build_border_outline places the points, roughens
// them if asked, and leaves them in fifths of a pixel for build_border_mask, which rasterizes and
// then blurs. compose_border_strip gets the mask through its job, so the mask must be finished and
// cover the base image before composition starts. The two builders return true on failure; the row
// workers return nonzero when they fail or are stopped.
constexpr double border_pi = std::numbers::pi;

// ---- outline

struct border_walk
{
    // Parallel arrays owned by the caller; point() appends to both, so an index means the same
    // vertex in each.
    std::vector<double> *xs, *ys;
    void point(double x, double y)
    {
        xs->push_back(x);
        ys->push_back(y);
    }
    // n points from a toward b, its end left to the next segment.
    void segment(double ax, double ay, double bx, double by, int32_t n)
    {
        for (int32_t i = 0; i < n; i++)
            point(ax + (bx - ax) * i / n, ay + (by - ay) * i / n);
    }
    // turn counts quarter turns: 1 runs from start to start + pi/2, -1 goes the other way. Like
    // segment, it leaves out its end point, so the next piece supplies it without a duplicate.
    // With n = 4 and turn 1 the points lie at 0, 22.5, 45 and 67.5 degrees past start.
    void arc(double cx, double cy, double r, int32_t n, double start, double turn)
    {
        for (int32_t i = 0; i < n; i++)
        {
            const double a = start + turn * (double(i) / n) * border_pi / 2;
            point(cx + r * std::cos(a), cy + r * std::sin(a));
        }
    }
};

struct border_curve
{
    // Centre, half width, half height and squareness. The larger kappa is, the more tanh flattens
    // the sides and the closer the curve comes to a rectangle.
    double cx, cy, hw, hh, kappa; // kappa 0: ellipse
    void at(double t, double *x, double *y) const
    {
        if (kappa == 0)
        {
            *x = cx + std::cos(t) * hw;
            *y = cy + std::sin(t) * hh;
            return;
        }
        // Dividing by tanh(kappa) keeps the extremes on the box: at t = 0 the quotient is 1 and x
        // is exactly cx + hw. With kappa 0 this would be 0 / 0, hence the separate ellipse branch.
        const double d = std::tanh(kappa);
        *x = cx + std::tanh(kappa * std::cos(t)) * hw / d;
        *y = cy + std::tanh(kappa * std::sin(t)) * hh / d;
    }
    double distance(double t0, double t1) const
    {
        double x0, y0, x1, y1;
        at(t0, &x0, &y0);
        at(t1, &x1, &y1);
        return std::hypot(x1 - x0, y1 - y0);
    }
    double quarter_perimeter() const
    {
        double q = 0;
        // Sums 10000 chords for t from 0 to pi/2. The curve is symmetric about both axes, so the
        // caller multiplies by 4 for the whole length.
        for (int k = 1; k <= 10000; k++)
            q += distance((k - 1) * border_pi / 20000, k * border_pi / 20000);
        return q;
    }
};

// Even steps of arc length L = P / n along the curve.
void walk_border_curve(const border_curve &f, double perimeter, int32_t n, border_walk *walk)
{
    // delta is a hundredth of the average parameter step 2 pi / n, fine enough that the chords
    // summed below follow the curve closely.
    const double step = perimeter / n, delta = border_pi / (50.0 * n);
    double theta = 0, x, y;
    f.at(0, &x, &y);
    walk->point(x, y);
    for (int32_t i = 1; i < n; i++)
    {
        const double px = walk->xs->back(), py = walk->ys->back();
        theta += delta;
        f.at(theta, &x, &y);
        double d = std::hypot(x - px, y - py);
        // Coarse search: d adds up chord lengths from the previous point until it exceeds one
        // step.
        while (d <= step)
        {
            theta += delta;
            d += f.distance(theta - delta, theta);
        }
        // Fine search: backs up in tenths of delta until d is no longer above step. d exceeds step
        // on entry, so the first subtraction is always due. Each point therefore lands at the step
        // or slightly short of it.
        do
        {
            d -= f.distance(theta, theta - delta / 10);
            theta -= delta / 10;
        } while (d > step);
        f.at(theta, &x, &y);
        walk->point(x, y);
    }
}

void normalize_profile(double *out, int32_t n)
{
    const auto [lo, hi] = std::minmax_element(out, out + n);
    // Copied before the loop, because lo and hi point into out and the loop overwrites those very
    // elements. n must be at least 1; a constant profile becomes all 0 instead of dividing by
    // zero.
    const double a = *lo, b = *hi;
    for (int32_t i = 0; i < n; i++)
        out[i] = b == a ? 0.0 : (out[i] - a) / (b - a);
}

double periodic_roughness(int32_t type, double g)
{
    // g is the phase within one period, 0 to 1, and each shape returns a height from 0 to 1.
    switch (type)
    {
    case roughness_sine: return (std::sin(2 * border_pi * g) + 1) / 2;
    case roughness_square: return g < 0.5 ? 0.0 : 1.0;
    case roughness_triangle: return g < 0.5 ? 2 * g : 2 - 2 * g;
    case roughness_sawtooth: return 1 - g;
    default:
    {
        if (g < 0.5)
            return 0;
        // Flat for the first half, then a half circle: u runs from -1 to 1 over the second half,
        // so g = 0.75 gives u = 0 and the full height 1. The max keeps a rounding error from
        // handing sqrt a negative number.
        const double u = 4 * (g - 0.5) - 1;
        return std::sqrt(std::max(0.0, 1 - u * u));
    }
    }
}

} // namespace

int32_t get_border_blur_radius(double softness, int32_t w, int32_t h)
{
    // build_border_outline insets the outline by twice this radius, which is how far two box
    // averages of the same radius reach. Softness 10 on a shorter side of 1000 gives 20, an inset
    // of 40 on each side.
    return round_to_int(softness * 0.002 * std::min(w, h));
}

void make_roughness_profile(double *out, int32_t n, int32_t type, double x, const double *table)
{
    // An unknown type or an empty outline leaves out untouched.
    if (type < 0 || type > roughness_perforated || n <= 0)
        return;
    // Spreads the n outline points over the whole table, first point to first entry and last to
    // last. A single point takes entry 0, which avoids dividing by n - 1 = 0.
    const auto idx = [n](int32_t i) { return n > 1 ? round_to_int(double(i) * (border_random_table_size - 1) / (n - 1)) : 0; };
    if (type == roughness_white_noise)
    {
        // Full scale uses the table values as they are, with neither smoothing nor normalizing.
        if (x == 1)
        {
            for (int32_t i = 0; i < n; i++)
                out[i] = table[idx(i)];
            return;
        }
        std::vector<double> t(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; i++)
            t[size_t(i)] = table[idx(i)];
        // Half width of the circular average: the smaller x, the wider the window and the smoother
        // the profile. n = 1000 and x = 0.5 give 50, a window of 101 points.
        const int32_t w = std::max(1, round_to_int(n * (1 - x) * 0.1));
        // Running sum over the closed outline.
        double sum = 0;
        for (int32_t q = -w; q <= w; q++)
            sum += t[size_t(((q % n) + n) % n)];
        // sum covers j - w to j + w at the top of each turn; after the write it gains j + w + 1
        // and loses j - w. The double modulo brings negative indices back into 0 to n - 1, so the
        // profile has no seam where the outline closes.
        for (int32_t j = 0; j < n; j++)
        {
            out[j] = sum / (2 * w + 1);
            sum += t[size_t(((j + w + 1) % n + n) % n)] - t[size_t(((j - w) % n + n) % n)];
        }
        // Averaging pulls the values toward their mean, so the range is stretched back to 0 to 1.
        normalize_profile(out, n);
        return;
    }
    if (type == roughness_pink_noise)
    {
        std::vector<float> re(border_random_table_size), im(border_random_table_size);
        // Exponent of the amplitude spectrum: x = 0 gives -4, where low frequencies dominate and
        // the profile is smooth; x = 0.8 gives 0, a flat spectrum; x = 1 gives 1, which favours
        // high frequencies.
        const double e = 5 * x - 4;
        for (int32_t i = 0; i < border_random_table_size; i++)
        {
            // Frequency rises over the first half of the bins and falls again over the second. It
            // is 0 at both i = 0 and i = 8191, where pow with a negative exponent would be
            // infinite, so the amplitude there is fixed at 1 or 0.
            const int32_t f = i <= 4095 ? i : std::abs(i - 8191);
            const double a = f == 0 ? (e <= 0 ? 1.0 : 0.0) : std::pow(double(f), e);
            const double phi = table[i] * 2 * border_pi;
            re[size_t(i)] = float(a * std::cos(phi));
            im[size_t(i)] = float(a * std::sin(phi));
        }
        // The table supplies only the phases; after the transform the real part is resampled to n
        // points and the imaginary part is dropped.
        compute_fft(-1, border_random_table_size, re.data(), im.data());
        for (int32_t j = 0; j < n; j++)
            out[j] = re[size_t(idx(j))];
        normalize_profile(out, n);
        return;
    }
    // From 4 periods at x = 0 to 400 at x = 1.
    const int32_t periods = round_to_int(396 * x + 4);
    for (int32_t i = 0; i < periods; i++)
    {
        // Both ends are inclusive, so neighbouring periods share a point and the later one
        // overwrites it with phase 0. With n = 101 and 4 periods, point 25 first gets phase 1 and
        // then phase 0; only the last point of all keeps phase 1.
        const int32_t d = round_to_int(double(i) * (n - 1) / periods);
        const int32_t e = round_to_int(double(i + 1) * (n - 1) / periods);
        // A period narrower than a point is all phase 0.
        for (int32_t j = std::max(d, 0); j <= std::min(e, n - 1); j++)
            out[j] = periodic_roughness(type, e > d ? double(j - d) / (e - d) : 0.0);
    }
}

bool build_border_outline(const border_outline_settings &st, int32_t w, int32_t h, std::vector<double> *random_table,
                          border_outline *out)
{
    try
    {
        *out = border_outline{};
        const int32_t m = std::min(w, h);
        const int32_t s = get_border_blur_radius(st.softness, w, h);
        // Corners of the inset box; the margin of 2 * s leaves room for the blur to fade out
        // inside the image.
        const double x0 = 2 * s, y0 = 2 * s, x1 = w - 2 * s, y1 = h - 2 * s;
        const int32_t wi = w - 4 * s, hi = h - 4 * s;
        // Radius 100 means half the shorter image side: radius 20 with m = 1000 gives 100 pixels.
        int32_t r = round_to_int(st.radius * 0.005 * m);
        // A radius larger than half the shortened side would make the edges negative.
        r = std::clamp(r, 0, std::max(0, std::min(wi, hi) / 2));
        const int32_t lh = wi - 2 * r, lv = hi - 2 * r;
        const double cx = w / 2.0, cy = h / 2.0;
        // Point counts for a quarter arc and for a bevel's diagonal, about one point per pixel of
        // length: r = 100 gives 157 and 141.
        const int32_t a = round_to_int(r * border_pi / 2), b = round_to_int(r * std::numbers::sqrt2);
        const bool rough = st.roughness_amount != 0;

        int32_t shape = st.shape;
        // With no radius these corner shapes are plain rectangles. The range test relies on the
        // order of the shape values.
        if (shape >= border_rounded && shape <= border_inverse_rounded && r == 0)
            shape = border_rectangle;
        if (shape == border_oval && st.roundness == 0)
            shape = border_rectangle;
        border_curve curve{cx, cy, wi / 2.0, hi / 2.0, 0};
        // Roundness 0.5 gives kappa 1, and kappa grows without bound as roundness nears 0. That
        // end was already turned into a rectangle above, and roundness 1 keeps kappa 0, the
        // ellipse.
        if (shape == border_oval && st.roundness != 1)
            curve.kappa = std::tan((1 - st.roundness) * border_pi / 2);

        // n must equal the number of points the second switch emits. Straight-sided shapes need
        // only their corners unless they are rough; then they need about one point per pixel so
        // that each can be displaced. Curved corners are always dense. For wi = 400, hi = 300, r =
        // 50: lh = 300, lv = 200, a = 79 and n = 1316.
        int32_t n = 4;
        double perimeter = 0;
        switch (shape)
        {
        case border_rectangle: n = rough ? 2 * (wi + hi) : 4; break;
        case border_rounded:
        case border_inverse_rounded: n = 2 * (lh + lv + 2 * a); break;
        case border_beveled: n = rough ? 2 * (lh + lv + 2 * b) : 8; break;
        // Matches the steps used below: 2 * (lh + lv) + 8 * r equals 2 * (wi + hi), since wi = lh
        // + 2 * r and hi = lv + 2 * r.
        case border_indented: n = rough ? 2 * (wi + hi) : 12; break;
        case border_diamond: n = rough ? 4 * round_to_int(std::hypot(wi / 2.0, hi / 2.0)) : 4; break;
        // The oval, and also any shape value not listed, which gets the plain ellipse.
        default:
            perimeter = 4 * curve.quarter_perimeter();
            n = 4 * round_to_int(perimeter / 4);
            break;
        }
        n = std::max(n, 4);
        out->xs.reserve(size_t(n));
        out->ys.reserve(size_t(n));
        border_walk walk{&out->xs, &out->ys};
        const double right = border_pi / 2;
        switch (shape)
        {
        case border_rectangle:
            if (!rough)
            {
                walk.point(x0, y0), walk.point(x1, y0), walk.point(x1, y1), walk.point(x0, y1);
                break;
            }
            walk.segment(x0, y0, x1, y0, wi), walk.segment(x1, y0, x1, y1, hi);
            walk.segment(x1, y1, x0, y1, wi), walk.segment(x0, y1, x0, y0, hi);
            break;
        case border_rounded:
            // Each arc starts where the segment before it ends: centre (x1 - r, y0 + r) at angle
            // -pi/2 is (x1 - r, y0). The four sides run in the same direction as in the other
            // shapes, which the normals below depend on.
            walk.segment(x0 + r, y0, x1 - r, y0, lh), walk.arc(x1 - r, y0 + r, r, a, -right, 1);
            walk.segment(x1, y0 + r, x1, y1 - r, lv), walk.arc(x1 - r, y1 - r, r, a, 0, 1);
            walk.segment(x1 - r, y1, x0 + r, y1, lh), walk.arc(x0 + r, y1 - r, r, a, right, 1);
            walk.segment(x0, y1 - r, x0, y0 + r, lv), walk.arc(x0 + r, y0 + r, r, a, border_pi, 1);
            break;
        case border_inverse_rounded:
            // Here the arcs are centred on the box corners and turn backwards, so they cut into
            // the box: from (x1 - r, y0) at angle pi to (x1, y0 + r) at pi/2.
            walk.segment(x0 + r, y0, x1 - r, y0, lh), walk.arc(x1, y0, r, a, border_pi, -1);
            walk.segment(x1, y0 + r, x1, y1 - r, lv), walk.arc(x1, y1, r, a, -right, -1);
            walk.segment(x1 - r, y1, x0 + r, y1, lh), walk.arc(x0, y1, r, a, 0, -1);
            walk.segment(x0, y1 - r, x0, y0 + r, lv), walk.arc(x0, y0, r, a, right, -1);
            break;
        case border_beveled:
        {
            const double px[8] = {x0 + r, x1 - r, x1, x1, x1 - r, x0 + r, x0, x0};
            const double py[8] = {y0, y0, y0 + r, y1 - r, y1, y1, y1 - r, y0 + r};
            const int32_t steps[8] = {lh, b, lv, b, lh, b, lv, b};
            // The modulo joins the last corner to the first, closing the outline.
            for (int k = 0; k < 8; k++)
                rough ? walk.segment(px[k], py[k], px[(k + 1) % 8], py[(k + 1) % 8], steps[k])
                      : walk.point(px[k], py[k]);
            break;
        }
        case border_indented:
        {
            const double px[12] = {x0 + r, x1 - r, x1 - r, x1, x1, x1 - r, x1 - r, x0 + r, x0 + r, x0, x0, x0 + r};
            const double py[12] = {y0, y0, y0 + r, y0 + r, y1 - r, y1 - r, y1, y1, y1 - r, y1 - r, y0 + r, y0 + r};
            const int32_t steps[12] = {lh, r, r, lv, r, r, lh, r, r, lv, r, r};
            for (int k = 0; k < 12; k++)
                rough ? walk.segment(px[k], py[k], px[(k + 1) % 12], py[(k + 1) % 12], steps[k])
                      : walk.point(px[k], py[k]);
            break;
        }
        case border_diamond:
        {
            const double px[4] = {cx, x1, cx, x0}, py[4] = {y0, cy, y1, cy};
            for (int k = 0; k < 4; k++)
                rough ? walk.segment(px[k], py[k], px[(k + 1) % 4], py[(k + 1) % 4], n / 4) : walk.point(px[k], py[k]);
            break;
        }
        default: walk_border_curve(curve, perimeter, n, &walk); break;
        }
        // Only a degenerate tiny outline misses its count: the last point repeats.
        while (out->point_count() < n)
            walk.point(out->xs.empty() ? x0 : out->xs.back(), out->ys.empty() ? y0 : out->ys.back());
        out->xs.resize(size_t(n));
        out->ys.resize(size_t(n));
        out->normal_angles.assign(size_t(n), 0.0);
        out->roughness_profile.assign(size_t(n), 0.0);

        if (st.roughness_amount > 0)
        {
            // The seed is read only while the table is empty. A filled table is reused as it is,
            // so the caller must clear it for a new seed to take effect.
            if (random_table->empty())
            {
                set_random_state(st.seed);
                random_table->resize(border_random_table_size);
                for (double &v : *random_table)
                    v = get_random_unit();
            }
            make_roughness_profile(out->roughness_profile.data(), n, st.roughness_type, st.roughness_scale,
                                   random_table->data());
            // Distance in points to either side over which the direction of the outline is
            // measured. It equals the largest displacement in pixels for a profile of 0 to 1:
            // amount 0.05 gives 20 for both.
            const int32_t k = round_to_int(st.roughness_amount * 400);
            for (int32_t i = 0; i < n; i++)
            {
                int32_t hh = i - k, j = i + k;
                // n is at least 4, so n - 1 is positive and both wrapping loops end.
                while (hh < 0)
                    hh += n - 1;
                while (j > n - 1)
                    j -= n - 1;
                const double dy = out->ys[size_t(j)] - out->ys[size_t(hh)], dx = out->xs[size_t(j)] - out->xs[size_t(hh)];
                // The chord's direction plus a quarter turn. Along the top edge dx > 0 and dy = 0,
                // so the angle is pi/2 and points toward larger y, into the box; positive
                // roughness thus eats inward and a profile of 0 leaves the point in place.
                // Coinciding chord ends count as direction 0.
                out->normal_angles[size_t(i)] = (dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx)) + right;
            }
            // Kept apart from the loop above so that every normal is measured on the smooth
            // outline; moving points in the same pass would bend the chords of later ones.
            for (int32_t i = 0; i < n; i++)
            {
                const double d = st.roughness_amount * 400 * out->roughness_profile[size_t(i)];
                out->xs[size_t(i)] += d * std::cos(out->normal_angles[size_t(i)]);
                out->ys[size_t(i)] += d * std::sin(out->normal_angles[size_t(i)]);
            }
        }
        out->xs5.resize(size_t(n));
        out->ys5.resize(size_t(n));
        for (int32_t i = 0; i < n; i++)
        {
            // The rasterizer takes integer vertices in fifths of a pixel: 10.3 becomes 52.
            out->xs5[size_t(i)] = round_to_int(out->xs[size_t(i)] * 5);
            out->ys5[size_t(i)] = round_to_int(out->ys[size_t(i)] * 5);
        }
        return false;
    }
    catch (const std::bad_alloc &)
    {
        *out = border_outline{};
        return true;
    }
}

// ---- mask

void box_average_bytes(const uint8_t *source, uint8_t *destination, int32_t n, int32_t g)
{
    // source and destination must not overlap: source[i - g] is still read after destination[i -
    // g] has been written.
    if (n <= 0)
        return;
    // The window [i - g, i + g] clipped to the line; sum kept as it slides.
    uint32_t sum = 0;
    const int32_t first_end = std::min(n - 1, g);
    for (int32_t i = 0; i <= first_end; i++)
        sum += source[i];
    for (int32_t i = 0; i < n; i++)
    {
        const int32_t lo = std::max(0, i - g), hi = std::min(n - 1, i + g);
        // Divides by the clipped window's real length, so the ends are not darkened: with n = 5
        // and g = 1, element 0 averages two values. The division rounds down.
        destination[i] = uint8_t(sum / uint32_t(hi - lo + 1));
        if (i + g + 1 < n)
            sum += source[i + g + 1];
        if (i - g >= 0)
            sum -= source[i - g];
    }
}

namespace
{

struct border_mask_job
{
    // Shared by all worker threads; each writes only its own rows or columns of the mask.
    pixel_buffer *mask;
    int32_t w, h, g;
    const border_outline *outline;
};

uint8_t rasterize_border_mask_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const border_mask_job &job = *static_cast<const border_mask_job *>(data);
    const border_outline &o = *job.outline;
    for (int32_t a = first; a <= last; a++)
    {
        uint8_t *row = job.mask->rows[a];
        int f, l;
        if (get_polygon_coverage_row(a, o.point_count(), o.xs5.data(), o.ys5.data(), 0, 5 * job.w - 5, 2, row, job.w,
                                     &f, &l))
            return 1;
        // Inverts the coverage: a pixel with coverage 0 gets mask 255, and one with 255 gets 0.
        for (int32_t i = 0; i < job.w; i++)
            row[i] = uint8_t(255 - row[i]);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t blur_mask_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const border_mask_job &job = *static_cast<const border_mask_job *>(data);
    // One line of scratch per call, so threads never share it. The loop ends through its condition
    // rather than a return, so the free below is always reached.
    uint8_t *scratch = static_cast<uint8_t *>(std::malloc(size_t(job.w)));
    if (!scratch)
        return 1;
    uint8_t stop = 0;
    for (int32_t a = first; a <= last && !stop; a++)
    {
        // Averaging into scratch and back gives two passes, a triangular falloff reaching 2 * g
        // pixels, and leaves the result in the mask row.
        box_average_bytes(job.mask->rows[a], scratch, job.w, job.g);
        box_average_bytes(scratch, job.mask->rows[a], job.w, job.g);
        stop = step_progress(progress);
    }
    std::free(scratch);
    return stop;
}

// Columns in groups that share cache lines: each group is copied out row by row, averaged twice
// along its length and copied back; the same arithmetic as one column at a time.
constexpr int32_t border_column_group = 64;

uint8_t blur_mask_columns(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const border_mask_job &job = *static_cast<const border_mask_job *>(data);
    const int32_t h = job.h;
    // Two blocks of 64 columns, each column stored as h consecutive bytes: lines holds the data
    // and other the result of the first average.
    uint8_t *space = static_cast<uint8_t *>(std::malloc(size_t(2) * size_t(h) * border_column_group));
    if (!space)
        return 1;
    uint8_t *lines = space, *other = space + size_t(h) * border_column_group;
    uint8_t stop = 0;
    for (int32_t c0 = first; c0 <= last && !stop; c0 += border_column_group)
    {
        // first and last are column numbers here, and the final group may be narrower than 64.
        const int32_t count = std::min(border_column_group, last - c0 + 1);
        for (int32_t y = 0; y < h; y++)
        {
            const uint8_t *row = job.mask->rows[y] + c0;
            for (int32_t k = 0; k < count; k++)
                lines[size_t(k) * h + y] = row[k];
        }
        for (int32_t k = 0; k < count; k++)
        {
            box_average_bytes(lines + size_t(k) * h, other + size_t(k) * h, h, job.g);
            box_average_bytes(other + size_t(k) * h, lines + size_t(k) * h, h, job.g);
        }
        for (int32_t y = 0; y < h; y++)
        {
            uint8_t *row = job.mask->rows[y] + c0;
            for (int32_t k = 0; k < count; k++)
                row[k] = lines[size_t(k) * h + y];
        }
        // Progress is stepped once per column, matching the w units passed to run_rows for this
        // pass.
        for (int32_t k = 0; k < count && !stop; k++)
            stop = step_progress(progress);
    }
    std::free(space);
    return stop;
}

} // namespace

bool build_border_mask(const border_outline &outline, int32_t w, int32_t h, int32_t g, pixel_buffer *mask)
{
    free_pixel_buffer(mask);
    // The new buffer has no defined contents; the rasterizing pass must fill every row before the
    // blur reads it.
    if (alloc_pixel_buffer_for_overwrite(mask, pixel_type_gray8, w, h, 0))
        return true;
    border_mask_job job{mask, w, h, g, &outline};
    const int32_t threads = get_processor_count();
    bool failed = run_rows(threads, rasterize_border_mask_rows, u"Create Mask", w, h, h, true, true, true, &job) != 0;
    // Radius 0 keeps the rasterized edge. The || runs the column pass only after the row pass has
    // succeeded, since columns read rows written by any thread.
    if (!failed && g > 0)
        failed = run_rows(threads, blur_mask_rows, u"Blur Mask Pass 1", w, h, h, true, true, true, &job) != 0 ||
                 run_rows(threads, blur_mask_columns, u"Blur Mask Pass 2", w, h, w, false, true, true, &job) != 0;
    if (failed)
        free_pixel_buffer(mask);
    return failed;
}

// ---- composition

namespace
{

template<typename T, int channels>
void fill_border_row_typed(T *row, int32_t width, int32_t red, int32_t green, int32_t blue, const pixel_buffer *border,
                           int32_t a, double scale)
{
    // Widens 8-bit colours to 16 bits: 255 * 257 = 65535.
    constexpr int up = sizeof(T) == 1 ? 1 : 257;
    if (!border)
    {
        // Colour pixels are stored blue, green, red; a gray row takes the red value alone.
        const T c[3] = {T(blue * up), T(green * up), T(red * up)};
        if (channels == 1)
            std::fill(row, row + width, T(red * up));
        else
            for (int32_t i = 0; i < width; i++)
                row[3 * i] = c[0], row[3 * i + 1] = c[1], row[3 * i + 2] = c[2];
        return;
    }
    // Tiled with a period one pixel short of the image (the last column and row meet the first
    // again); a one-pixel image repeats its only pixel.
    const double pw = std::max(border->width - 1, 1), ph = std::max(border->height - 1, 1);
    // Dividing by scale enlarges the tile: at scale 2 a border image 101 pixels high has a period
    // of 100 source rows, so it repeats every 200 output rows.
    const double y = std::min(std::fmod(a / scale, ph), double(border->height - 1));
    for (int32_t c = 0; c < width; c++)
    {
        const double x = std::min(std::fmod(c / scale, pw), double(border->width - 1));
        int v[3];
        switch (border->type)
        {
        case pixel_type_bilevel: v[0] = v[1] = v[2] = sample_bilevel(border, x, y, 0) * (sizeof(T) == 1 ? 1 : 257); break;
        case pixel_type_gray8: v[0] = v[1] = v[2] = sample_gray8(border, x, y, 0) * (sizeof(T) == 1 ? 1 : 257); break;
        case pixel_type_rgb24:
            sample_rgb24(border, x, y, &v[2], &v[1], &v[0], 0, 0, 0);
            if (sizeof(T) == 2)
                v[0] *= 257, v[1] *= 257, v[2] *= 257;
            break;
        case pixel_type_gray16:
        {
            const int g16 = sample_gray16(border, x, y, 0);
            v[0] = v[1] = v[2] = sizeof(T) == 1 ? bit_depth_16_to_8[size_t(g16)] : g16;
            break;
        }
        default:
            sample_rgb48(border, x, y, &v[2], &v[1], &v[0], 0, 0, 0);
            if (sizeof(T) == 1)
                for (int &s : v)
                    s = bit_depth_16_to_8[size_t(s)];
            break;
        }
        if (channels == 1)
            row[c] = T(v[0]);
        else
            row[3 * c] = T(v[0]), row[3 * c + 1] = T(v[1]), row[3 * c + 2] = T(v[2]);
    }
}

// The input brought to the output's depth: the pairs after matching are equal types and gray to
// RGB of the same depth, but any integer type is read.
template<typename T, typename S>
inline int border_depth(S v)
{
    if constexpr (sizeof(T) == sizeof(S))
        return v;
    else if constexpr (sizeof(T) == 2)
        return int(v) * 257;
    else
        return bit_depth_16_to_8[size_t(v)];
}

template<typename T, int out_channels, typename S, int in_channels>
void blend_border_row(T *__restrict out, const S *__restrict in, const uint8_t *__restrict m, int32_t w)
{
    // out already holds the border and is read as b before being overwritten, so the row must be
    // filled first. Gray input repeats one sample across the channels: pixel 5 reads in[5] three
    // times, while RGB reads in[15] to in[17]. The __restrict pointers require that the buffers do
    // not overlap.
    for (int32_t j = 0; j < w; j++)
    {
        const int t = m[j];
        for (int c = 0; c < out_channels; c++)
        {
            const int x = border_depth<T>(in[in_channels == 1 ? j : 3 * j + c]);
            const int b = out[out_channels * j + c];
            out[out_channels * j + c] = T(sizeof(T) == 1 ? mix8_table(x, b, t) : mix8(x, b, t));
        }
    }
}

template<typename T, int out_channels>
uint8_t compose_rows(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last,
                     const border_compose_job &job)
{
    const pixel_buffer *base = job.base;
    for (int32_t a = first; a <= last; a++)
    {
        T *row = reinterpret_cast<T *>(output->rows[a]);
        // Fills the full width first; the base image is then blended over its part, and what lies
        // beyond it stays pure border.
        fill_border_row_typed<T, out_channels>(row, output->width, job.red, job.green, job.blue, job.border, a,
                                               job.scale);
        // Output row a shows base row a - bottom: with bottom = 20 and a base 100 rows high, rows
        // 20 to 119 are blended and the rest are border only.
        const int32_t i = a - job.bottom;
        if (i >= 0 && i < base->height)
        {
            // row counts samples rather than pixels, so the left offset is multiplied by the
            // channel count.
            T *o = row + size_t(job.left) * out_channels;
            const uint8_t *m = job.mask->rows[i];
            switch (base->type)
            {
            case pixel_type_gray8: blend_border_row<T, out_channels, uint8_t, 1>(o, base->rows[i], m, base->width); break;
            case pixel_type_rgb24: blend_border_row<T, out_channels, uint8_t, 3>(o, base->rows[i], m, base->width); break;
            case pixel_type_gray16:
                blend_border_row<T, out_channels, uint16_t, 1>(o, reinterpret_cast<const uint16_t *>(base->rows[i]), m,
                                                               base->width);
                break;
            // Every remaining type is read as 16-bit RGB.
            default:
                blend_border_row<T, out_channels, uint16_t, 3>(o, reinterpret_cast<const uint16_t *>(base->rows[i]), m,
                                                               base->width);
                break;
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

void fill_border_row(void *row, int32_t width, uint32_t type, int32_t red, int32_t green, int32_t blue,
                     const pixel_buffer *border, int32_t a, double scale)
{
    // Picks the sample type and channel count at run time; any other type leaves the row
    // untouched.
    switch (type)
    {
    case pixel_type_gray8: fill_border_row_typed<uint8_t, 1>(static_cast<uint8_t *>(row), width, red, green, blue, border, a, scale); break;
    case pixel_type_rgb24: fill_border_row_typed<uint8_t, 3>(static_cast<uint8_t *>(row), width, red, green, blue, border, a, scale); break;
    case pixel_type_gray16: fill_border_row_typed<uint16_t, 1>(static_cast<uint16_t *>(row), width, red, green, blue, border, a, scale); break;
    case pixel_type_rgb48: fill_border_row_typed<uint16_t, 3>(static_cast<uint16_t *>(row), width, red, green, blue, border, a, scale); break;
    default: break;
    }
}

uint8_t compose_border_strip(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                             int32_t last, void *data)
{
    // The unnamed input buffer is ignored; the base image comes from the job. An output type
    // outside the four below returns 1, a failure.
    const border_compose_job &job = *static_cast<const border_compose_job *>(data);
    switch (output->type)
    {
    case pixel_type_gray8: return compose_rows<uint8_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb24: return compose_rows<uint8_t, 3>(progress, output, first, last, job);
    case pixel_type_gray16: return compose_rows<uint16_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb48: return compose_rows<uint16_t, 3>(progress, output, first, last, job);
    default: return 1;
    }
}
