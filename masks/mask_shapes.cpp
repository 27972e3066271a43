// Antialiased polygons into masks: 5 x 5 sub-samples per pixel, taken at the sub-pixel centres,
// joined into a copy of the source by the combine rule.  One pass per row copies the source row
// and writes the shape, so that a shape costs about what copying the mask costs.
#include "masks/mask_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/curves.h"
#include "foundation/pixel_math.h"
#include "image/pixel_loop_clones.h"
#include "image/strip_runner.h"

namespace
{

// Turns polygons into mask coverage and joins them with a mask. The shape functions turn
// rectangles, ovals, point lists and splines into whole-number vertices in fifth-pixel units and
// hand them to one rasterizer, which sets up the bounds, the copy and the sorted edges and runs
// the rows in bands. Each band sweeps its rows in rising order with its own list of active edges,
// finds the inside spans of five sub-rows per row and joins the coverage to the pixels. The bands
// share the job, which they only read. The line functions apply the same combine rule to
// ready-made values.
template<typename T, int32_t mode>
PIXEL_LOOP_TEMPLATE_CLONES void combine_mask_samples(const T *__restrict old_values, const T *__restrict values,
                                                     T *__restrict out, int32_t n)
{
    for (int32_t x = 0; x < n; x++)
        out[x] = combine_mask_sample<T>(old_values[x], values[x], mode);
}

// The mode is chosen once per line so that each loop vectorises.
template<typename T>
void combine_mask_samples(const T *old_values, const T *values, T *out, int32_t n, int32_t mode)
{
    switch (mode)
    {
    case mask_combine_subtract: combine_mask_samples<T, mask_combine_subtract>(old_values, values, out, n); break;
    case mask_combine_overlap: combine_mask_samples<T, mask_combine_overlap>(old_values, values, out, n); break;
    case mask_combine_invert: combine_mask_samples<T, mask_combine_invert>(old_values, values, out, n); break;
    default: combine_mask_samples<T, mask_combine_add>(old_values, values, out, n); break;
    }
}

// The callers' factor 5 and the + 4 that rounds the bounds up are written out as numbers, so they
// have to change together with this.
constexpr int sub = 5; // sub-samples per pixel along each axis

// Horizontal edges are left out when the list is built, so the height y1 - y0 is never 0 where a
// crossing divides by it.
struct polygon_edge
{
    double x0, y0, x1, y1; // y0 < y1
};

struct shape_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
    // True when the destination matches the source in type and size but does not have its samples
    // yet; each row is then copied just before the shape is joined to it.
    bool copy_rows;
    int32_t mode;
    int32_t c0, c1, r0, r1;
    std::vector<polygon_edge> edges; // sorted by y0
};

// One band's sweep upward through the sub-rows: the edges crossing the current sub-row.
struct edge_sweep
{
    const std::vector<polygon_edge> *edges;
    // The first edge not yet taken in. It only moves forward, so sub-rows must be asked for in
    // rising order; a band that starts in the middle of the shape catches up at its first call.
    size_t next = 0;
    std::vector<const polygon_edge *> active;
    std::vector<double> crossings;

    // The inside sub-column spans of sub-row j (sampled at j + 0.5), clipped to lo..hi.
    void spans_at(int64_t j, int32_t lo, int32_t hi, std::vector<int32_t> &spans)
    {
        const double y = double(j) + 0.5;
        // Vertices are whole numbers and y ends in .5, so a sample line never passes through a
        // vertex and a closed outline is crossed an even number of times.
        while (next < edges->size() && (*edges)[next].y0 < y)
            active.push_back(&(*edges)[next++]);
        crossings.clear();
        size_t keep = 0;
        for (const polygon_edge *e : active)
        {
            // An edge that has ended is dropped for good, which is right only because y keeps
            // rising.
            if (e->y1 <= y)
                continue;
            active[keep++] = e;
            // The edge from (0, 0) to (10, 5) crosses y = 2.5 at x = 5.
            crossings.push_back(e->x0 + (e->x1 - e->x0) * (y - e->y0) / (e->y1 - e->y0));
        }
        active.resize(keep);
        std::sort(crossings.begin(), crossings.end());
        spans.clear();
        for (size_t p = 0; p + 1 < crossings.size(); p += 2)
        {
            // Sub-column c is inside when its centre c + 0.5 lies in [xa, xb).
            const double first = std::ceil(crossings[p] - 0.5), last = std::ceil(crossings[p + 1] - 0.5) - 1;
            // Crossings 2.5 and 7.5 give sub-columns 2..6. Crossings 2.6 and 3.4 hold no centre
            // between them: first is 3, last is 2, and no span is stored.
            const int32_t a = int32_t(std::max<double>(first, lo)), b = int32_t(std::min<double>(last, hi));
            if (a <= b)
            {
                spans.push_back(a);
                spans.push_back(b);
            }
        }
    }
};

// Inside sub-samples of pixel p (its sub-columns within lo..hi) over the rows' spans.
int32_t count_inside(const std::vector<int32_t> *spans, int32_t p, int32_t lo, int32_t hi)
{
    // Pixel 2 owns sub-columns 10..14; a span 12..20 in one sub-row then adds 3 to the count.
    const int32_t a = std::max(p * sub, lo), b = std::min(p * sub + sub - 1, hi);
    int32_t n = 0;
    for (int j = 0; j < sub; j++)
        for (size_t s = 0; s < spans[j].size(); s += 2)
        {
            const int32_t x = std::max(a, spans[j][s]), y = std::min(b, spans[j][s + 1]);
            if (x <= y)
                n += y - x + 1;
        }
    return n;
}

uint8_t get_pixel_coverage(const std::vector<int32_t> *spans, int32_t p, int32_t lo, int32_t hi)
{
    // The divisor counts only the pixel's columns within lo..hi. Pixel c1 has just one, as hi is
    // c1 * 5, so five inside samples there give 5 * 255 / 5 = 255 rather than 51.
    const int32_t columns = std::min(p * sub + sub - 1, hi) - std::max(p * sub, lo) + 1;
    if (columns <= 0)
        return 0;
    // The division cuts off: 13 of 25 samples give 132.
    return uint8_t(count_inside(spans, p, lo, hi) * 255 / (sub * columns));
}

template<typename T>
T scale_coverage(uint8_t c)
{
    // The factor 257 takes 255 to exactly 65535, and 132 to 33924.
    return sizeof(T) == 1 ? T(c) : T(c * 257);
}

// Each case is what combine_mask_sample gives for a new value of full scale, so a change to that
// rule has to be repeated here.
template<typename T>
void join_run_full(T *d, int32_t from, int32_t to, int32_t mode)
{
    constexpr T full = sizeof(T) == 1 ? T(255) : T(65535);
    switch (mode)
    {
    case mask_combine_add: std::fill(d + from, d + to + 1, full); break;
    case mask_combine_subtract: std::fill(d + from, d + to + 1, T(0)); break;
    case mask_combine_invert:
        for (int32_t x = from; x <= to; x++)
            d[x] = T(d[x] ^ full);
        break;
    default: break; // overlap with full coverage keeps the source
    }
}

template<typename T>
void process_shape_row(shape_job *job, edge_sweep &sweep, int32_t y, std::vector<int32_t> *spans)
{
    const pixel_buffer *src = job->source;
    pixel_buffer *dst = job->destination;
    T *d = reinterpret_cast<T *>(dst->rows[y]);
    if (job->copy_rows)
        std::memcpy(d, src->rows[y], size_t(dst->width) * sizeof(T));
    const bool overlap = job->mode == mask_combine_overlap;
    // Rows the shape does not reach have coverage 0, which clears them in overlap mode and changes
    // nothing in the others. The sweep is not advanced here; it catches up at the first row
    // inside.
    if (y < job->r0 || y > job->r1)
    {
        if (overlap)
            std::fill(d, d + dst->width, T(0));
        return;
    }
    const int32_t lo = job->c0 * sub, hi = job->c1 * sub;
    int32_t first = INT32_MAX, last = -1;
    // Stays true while each of the five sub-rows has exactly one span; only then is
    // inner_lo..inner_hi the range of columns inside on all five.
    bool single = true;
    int32_t inner_lo = lo, inner_hi = hi;
    for (int j = 0; j < sub; j++)
    {
        sweep.spans_at(int64_t(y) * sub + j, lo, hi, spans[j]);
        if (spans[j].empty())
        {
            single = false;
            continue;
        }
        first = std::min(first, spans[j].front() / sub);
        last = std::max(last, spans[j].back() / sub);
        if (spans[j].size() != 2)
            single = false;
        else
            inner_lo = std::max(inner_lo, spans[j][0]), inner_hi = std::min(inner_hi, spans[j][1]);
    }
    if (last < 0)
    {
        if (overlap)
            std::fill(d, d + dst->width, T(0));
        return;
    }
    // Overlap has to clear what lies outside first..last here, as the pixel loops below visit just
    // that range.
    if (overlap)
    {
        std::fill(d, d + job->c0, T(0));
        std::fill(d + job->c1 + 1, d + dst->width, T(0));
        std::fill(d + job->c0, d + first, T(0));
        std::fill(d + last + 1, d + job->c1 + 1, T(0));
    }
    // Pixels whose 25 sub-samples are all inside: from the common part of the single spans.
    int32_t full_from = last + 1, full_to = last;
    if (single && inner_lo <= inner_hi)
    {
        // Rounds inward to whole pixels: common sub-columns 7..22 give pixels 2..3, which own
        // 10..19.
        full_from = (inner_lo + sub - 1) / sub;
        full_to = (inner_hi + 1) / sub - 1;
        // An empty run is written as last + 1 to last, so that the first loop below takes the
        // pixels from first through last one by one.
        if (full_from > full_to)
            full_from = last + 1, full_to = last;
    }
    const auto join_one = [&](int32_t x)
    {
        const T c = scale_coverage<T>(get_pixel_coverage(spans, x, lo, hi));
        if (c == 0)
        {
            if (overlap)
                d[x] = 0;
            return;
        }
        d[x] = combine_mask_sample<T>(d[x], c, job->mode);
    };
    for (int32_t x = first; x <= last && x < full_from; x++)
        join_one(x);
    if (full_from <= full_to)
    {
        join_run_full<T>(d, full_from, full_to, job->mode);
        for (int32_t x = full_to + 1; x <= last; x++)
            join_one(x);
    }
}

uint8_t shape_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    shape_job *job = static_cast<shape_job *>(data);
    edge_sweep sweep;
    sweep.edges = &job->edges;
    std::vector<int32_t> spans[sub];
    for (int32_t y = first; y <= last; y++)
    {
        if (job->destination->type == pixel_type_gray16)
            process_shape_row<uint16_t>(job, sweep, y, spans);
        else
            process_shape_row<uint8_t>(job, sweep, y, spans);
        // The shape is always finished: a cancel request is not looked at.
        step_progress(progress);
    }
    return 0;
}

} // namespace

// out must not overlap either input, since the loops underneath take their pointers as __restrict.
void combine_mask_line(const uint8_t *old_values, const uint8_t *values, uint8_t *out, int32_t n, int32_t mode)
{
    combine_mask_samples(old_values, values, out, n, mode);
}

void combine_mask_line(const uint16_t *old_values, const uint16_t *values, uint16_t *out, int32_t n, int32_t mode)
{
    combine_mask_samples(old_values, values, out, n, mode);
}

bool rasterize_mask_polygon(const int *xs, const int *ys, int32_t n, const pixel_buffer *source,
                            pixel_buffer *destination, int32_t mode)
{
    if (!has_pixels(source) || n <= 0)
        return false;
    const int32_t W = destination->type ? destination->width : source->width;
    const int32_t H = destination->type ? destination->height : source->height;
    int minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (int32_t i = 1; i < n; i++)
    {
        minx = std::min(minx, xs[i]), maxx = std::max(maxx, xs[i]);
        miny = std::min(miny, ys[i]), maxy = std::max(maxy, ys[i]);
    }
    shape_job job;
    job.c0 = std::max(0, minx / sub);
    // Rounds up, so that maxx = 13 gives column 3, and works in 64 bits so that adding 4 cannot
    // overflow.
    job.c1 = int32_t(std::min<int64_t>((int64_t(maxx) + 4) / sub, W - 1));
    job.r0 = std::max(0, miny / sub);
    job.r1 = int32_t(std::min<int64_t>((int64_t(maxy) + 4) / sub, H - 1));
    const int32_t columns = job.c1 - job.c0 + 1;
    // Overlap also clears the rows above and below the shape, so it must go on even when no row of
    // the shape meets the mask.
    const int32_t rows = mode == mask_combine_overlap ? H : job.r1 - job.r0 + 1;
    if (columns <= 0 || rows <= 0)
        return false;
    if (source != destination)
    {
        // A matching destination is reused and gets its samples during the row pass; any other is
        // made a whole copy of the source first. When source and destination are the same buffer
        // there is nothing to copy.
        if (destination->type == source->type && destination->width == source->width &&
            destination->height == source->height && destination->rows)
        {
            destination->resolution = source->resolution;
            job.copy_rows = true;
        }
        else
        {
            if (copy_pixel_buffer(source, destination))
                return true;
            job.copy_rows = false;
        }
    }
    else
        job.copy_rows = false;
    job.source = source;
    job.destination = destination;
    job.mode = mode;
    try
    {
        job.edges.reserve(size_t(n));
        for (int32_t i = 0; i < n; i++)
        {
            // The last vertex joins the first, so callers need not repeat it.
            const int32_t j = i + 1 == n ? 0 : i + 1;
            if (ys[i] == ys[j])
                continue;
            if (ys[i] < ys[j])
                job.edges.push_back({double(xs[i]), double(ys[i]), double(xs[j]), double(ys[j])});
            else
                job.edges.push_back({double(xs[j]), double(ys[j]), double(xs[i]), double(ys[i])});
        }
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    // spans_at stops at the first edge that starts beyond y, so in an unsorted list it would miss
    // edges behind that one.
    std::sort(job.edges.begin(), job.edges.end(),
              [](const polygon_edge &a, const polygon_edge &b) { return a.y0 < b.y0; });
    // Every row is visited: the rows outside the shape take the copy (or 0 in overlap mode).
    run_rows(get_processor_count(), shape_rows, u"Mask Shape", columns, H, H, true, true, false, &job);
    return false;
}

bool mask_rotated_rectangle(double xa, double xb, double ya, double yb, double angle, const pixel_buffer *source,
                            pixel_buffer *destination, int32_t mode)
{
    const double cx = (xa + xb) / 2, cy = (ya + yb) / 2, c = std::cos(angle), s = std::sin(angle);
    // The corners go round the outline; in zigzag order the even-odd fill would leave a bow tie.
    const double corners[4][2] = {{xa, ya}, {xa, yb}, {xb, yb}, {xb, ya}};
    int xs[4], ys[4];
    for (int i = 0; i < 4; i++)
    {
        const double dx = corners[i][0] - cx, dy = corners[i][1] - cy;
        // At an angle of pi / 2 the offset (10, 0) becomes (0, -10).
        xs[i] = round_to_int(cx + dx * c + dy * s);
        ys[i] = round_to_int(cy - dx * s + dy * c);
    }
    return rasterize_mask_polygon(xs, ys, 4, source, destination, mode);
}

bool mask_rotated_oval(double xa, double xb, double ya, double yb, double angle, const pixel_buffer *source,
                       pixel_buffer *destination, int32_t mode)
{
    const double rx = std::fabs(xb - xa) / 2, ry = std::fabs(yb - ya) / 2;
    const double cx = (xa + xb) / 2, cy = (ya + yb) / 2, c = std::cos(angle), s = std::sin(angle);
    // Half axes of 30 and 40 fifth-pixels give 2 * 50 = 100 vertices. The lower bound of 8 also
    // keeps the divisor n - 1 above 0.
    const int n = clamp_int(round_to_int(2 * std::hypot(rx, ry)), 8, 2000);
    std::vector<int> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
    {
        // Dividing by n - 1 brings the last vertex back onto the first.
        const double t = i * 2 * M_PI / (n - 1), u = rx * std::cos(t), v = ry * std::sin(t);
        xs[size_t(i)] = round_to_int(cx + u * c + v * s);
        ys[size_t(i)] = round_to_int(cy - u * s + v * c);
    }
    return rasterize_mask_polygon(xs.data(), ys.data(), n, source, destination, mode);
}

bool mask_polygon_from_block(const double *xy, int32_t n, const pixel_buffer *source, pixel_buffer *destination,
                             int32_t mode)
{
    if (n <= 0 || !xy)
        return false;
    std::vector<int> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++)
    {
        // A base position of 3.2 becomes 16 fifth-pixels. The y values start n places after the x
        // values.
        xs[size_t(i)] = round_to_int(5 * xy[i]);
        ys[size_t(i)] = round_to_int(5 * xy[n + i]);
    }
    return rasterize_mask_polygon(xs.data(), ys.data(), n, source, destination, mode);
}

bool mask_polygon_from_points(const mask_point_list *points, int32_t n, const pixel_buffer *source,
                              pixel_buffer *destination, int32_t mode)
{
    n = std::min(n, points->count);
    if (n <= 0)
        return false;
    std::vector<int> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++)
    {
        xs[size_t(i)] = round_to_int(5 * points->x[i]);
        ys[size_t(i)] = round_to_int(5 * points->y[i]);
    }
    return rasterize_mask_polygon(xs.data(), ys.data(), n, source, destination, mode);
}

namespace
{

// The closed spline through n points: one sample per two pixels of chord on every segment.
bool rasterize_spline(const double *px, const double *py, int32_t n, const pixel_buffer *source,
                      pixel_buffer *destination, int32_t mode)
{
    if (n <= 0)
        return false;
    std::vector<int> xs, ys;
    std::vector<double> ox, oy;
    for (int32_t i = 0; i < n; i++)
    {
        const int32_t i1 = (i + 1) % n;
        // A chord of 40 pixels gets 20 samples. Coincident points give 0 and their segment is
        // skipped, so the outline runs straight on between the samples around it.
        const int m = round_to_int(0.5 * std::hypot(px[i1] - px[i], py[i1] - py[i]));
        if (m <= 0)
            continue;
        // The segment from i to i1 with one neighbour on each side, wrapped round because the
        // curve is closed: for n = 4 and i = 0 the points are 3, 0, 1, 2.
        const int32_t k[4] = {(i - 1 + n) % n, i, i1, (i + 2) % n};
        const double x4[4] = {px[k[0]], px[k[1]], px[k[2]], px[k[3]]};
        const double y4[4] = {py[k[0]], py[k[1]], py[k[2]], py[k[3]]};
        ox.resize(size_t(m));
        oy.resize(size_t(m));
        if (sample_curve_segment(x4, y4, ox.data(), oy.data(), m))
            continue;
        for (int j = 0; j < m; j++)
        {
            xs.push_back(round_to_int(5 * ox[size_t(j)]));
            ys.push_back(round_to_int(5 * oy[size_t(j)]));
        }
    }
    // No samples: nothing is covered, and the destination keeps what it held.
    if (xs.empty())
        return false;
    return rasterize_mask_polygon(xs.data(), ys.data(), int32_t(xs.size()), source, destination, mode);
}

} // namespace

bool mask_spline_from_points(const mask_point_list *points, int32_t n, const pixel_buffer *source,
                             pixel_buffer *destination, int32_t mode)
{
    return rasterize_spline(points->x, points->y, std::min(n, points->count), source, destination, mode);
}

bool mask_spline_from_operation(mask_operation *op, const pixel_buffer *source)
{
    const mask_points_params &p = op->params.points;
    // points is one member of a union, so the operation has to be of a kind that fills it, such as
    // a spline.
    if (p.n <= 0 || !p.xy)
        return false;
    return rasterize_spline(p.xy, p.xy + p.n, p.n, source, &op->result, op->combine_mode);
}
