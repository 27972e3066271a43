// Scratch Removal: each traced scratch becomes a smooth centre line with a band of its radius;
// every band pixel is rebuilt from two points on both sides of it (Interpolate: the band's
// edges along the perpendicular of the nearest centre sample; Clone: twice the radius off the
// pixel itself), faded over the outer softness and weighted by the strength.  Scratches are
// removed in list order, in place, each seeing the ones before it.
#include "tools/scratch.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <iterator>
#include <numbers>
#include <cstdint>
#include <memory>
#include <new>

#include "foundation/args.h"
#include "foundation/curves.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/progress_popup.h"
#include "framework/run_entry.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "platform/win/win.h"
#include "transformations/overlays/overlay_geometry.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "framework/probe.h"
#include "tools/click_tool_window.h"
#include "transformations/control_rows.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct scratch_settings
{
    // Must stay the first member: write_scratch_line reads the start of the settings block as an
    // amount_settings.
    amount_settings amount;
    // Index into scratches, or -1 for none. Adding, erasing and parsing have to keep it in range,
    // though current_scratch_of checks it again before use.
    int32_t current_scratch;
    scratch_polyline controls; // the values a new scratch takes (its points unused)
    // Owned by these settings: made in set_scratch_defaults and deleted in free_scratch_state. It
    // is null if the allocation failed, so users test it first. The points in it are fractions of
    // the image size from 0 to 1, not pixels.
    std::vector<scratch_polyline> *scratches;
    // Its size turns the stored fractions into pixels; without it nothing can be drawn, hit or
    // added.
    const pixel_buffer *working_input;
};

// ---- settings text ---------------------------------------------------------------------------

void set_scratch_defaults(void *settings)
{
    auto *s = static_cast<scratch_settings *>(settings);
    // A list that exists is cleared and used again, so resetting the settings repeatedly does not
    // leak one. This relies on the pointer being null or valid at the first call.
    if (!s->scratches)
        s->scratches = new (std::nothrow) std::vector<scratch_polyline>;
    if (s->scratches)
        s->scratches->clear();
    s->current_scratch = -1;
    s->controls = scratch_polyline{};
}

// The values after the key at index at (the token after the key): a point list of count pairs.
bool read_scratch_points(int count, const char16_t *const *t, int at, int32_t n, scratch_polyline *p)
{
    // Both tokens of a pair must exist before it is read, so the count in the text cannot lead
    // past the end. With count 20, at 17 and n 2, the first pair is tokens 17 and 18; the second
    // would need token 20, and the list ends with one point. A token that does not parse gives 0.
    for (int32_t i = 0; i < n; i++)
    {
        // Stops at the last token: a short line keeps the points it holds.
        if (at + 2 * i + 1 >= count)
            return true;
        double x = 0, y = 0;
        parse_double(t[at + 2 * i], &x);
        parse_double(t[at + 2 * i + 1], &y);
        p->x.push_back(x);
        p->y.push_back(y);
    }
    return false;
}

// Past the last token the value is left alone, so callers set the default first and a shortened
// entry keeps it for the values it lacks.
void read_double_token(int count, const char16_t *const *t, int at, double *v)
{
    if (at < count)
        parse_double(t[at], v);
}

// The integer counterpart, with the same treatment of missing tokens.
void read_int_token(int count, const char16_t *const *t, int at, int32_t *v)
{
    if (at < count)
        parse_int(t[at], v);
}

// Reads two forms of the line, told apart by the number after the command word, and appends the
// scratches to the list. Version 1 has prefixed keys and scratches of many points; version 0 has
// plain keys and straight scratches of two points. Another version number leaves the defaults and
// returns false. True is returned when there is no list to fill.
bool parse_scratch_keys(void *settings, int count, const char16_t *const *t)
{
    auto *s = static_cast<scratch_settings *>(settings);
    if (!s->scratches)
        return true;
    int version = 1;
    if (count >= 2)
        parse_int(t[1], &version);
    scratch_polyline &c = s->controls;
    int32_t n = 0;
    if (version == 1)
    {
        get_int_arg(count, t, u"current_scratch", &s->current_scratch);
        get_double_arg(count, t, u"scratch_radius", &c.radius);
        get_double_arg(count, t, u"scratch_strength", &c.strength);
        // A line without a softness key means a hard-edged band, so the controls' earlier softness
        // must not carry over.
        c.softness = 0;
        get_double_arg(count, t, u"scratch_softness", &c.softness);
        get_int_arg(count, t, u"scratch_mode", &c.mode);
        get_int_arg(count, t, u"scratch_method", &c.method);
    }
    else if (version == 0)
    {
        get_double_arg(count, t, u"radius", &c.radius);
        get_double_arg(count, t, u"strength", &c.strength);
        c.softness = 0;
        get_double_arg(count, t, u"softness", &c.softness);
        get_int_arg(count, t, u"mode", &c.mode);
        c.method = 0;
        s->current_scratch = -1;
    }
    else
        return false;
    get_int_arg(count, t, u"nscratches", &n);
    // The list holds the lines present; a count beyond them reads nothing more.
    n = std::clamp(n, 0, count / 2);
    const pixel_buffer *in = s->working_input;
    int32_t nx = 0, ny = 0;
    // Stored fractions stretch with the image, so scratches traced at another size may miss their
    // marks. The question is asked just when there are scratches, an input, and both sizes in the
    // text. Answering yes drops the scratches and keeps the control values read above.
    if (n > 0 && in && !get_int_arg(count, t, u"nx", &nx) && !get_int_arg(count, t, u"ny", &ny) &&
        (nx != in->width || ny != in->height) &&
        show_message_box(frame_window,
                         u"Scratch Removal input image does not match original image dimensions.\n Clear all "
                         u"scratches?",
                         u"Warning", MB_YESNO) == IDYES)
        n = 0;
    for (int32_t i = 0; i < n; i++)
    {
        scratch_polyline p;
        // Softness and method start at 0 instead of the control values because the older entries
        // may lack them; such a scratch then gets a hard edge and Interpolate.
        p.radius = c.radius, p.strength = c.strength, p.softness = 0, p.mode = c.mode, p.method = 0;
        char16_t older[32], newer[32];
        // Version 1 numbers scratches from 1 and version 0 from 0. The number follows the key
        // directly, so the first newer entry of a version 1 line is scratchv11 and the twelfth is
        // scratchv112.
        const int32_t number = version == 1 ? i + 1 : i;
        format_text(older, 32, u"scratch%d", number);
        format_text(newer, 32, u"scratchv1%d", number);
        int at = 0;
        if (version == 1)
        {
            int32_t points = 0;
            // find_arg returns false when it finds the key. The older entry holds radius,
            // strength, mode, method and point count; the newer one has softness in third place,
            // which moves the rest along by one. An entry with neither key is skipped, so the list
            // has no gap for it.
            if (!find_arg(count, t, older, &at))
            {
                read_double_token(count, t, at, &p.radius);
                read_double_token(count, t, at + 1, &p.strength);
                read_int_token(count, t, at + 2, &p.mode);
                read_int_token(count, t, at + 3, &p.method);
                read_int_token(count, t, at + 4, &points);
                read_scratch_points(count, t, at + 5, std::max(points, 0), &p);
            }
            else if (!find_arg(count, t, newer, &at))
            {
                read_double_token(count, t, at, &p.radius);
                read_double_token(count, t, at + 1, &p.strength);
                read_double_token(count, t, at + 2, &p.softness);
                read_int_token(count, t, at + 3, &p.mode);
                read_int_token(count, t, at + 4, &p.method);
                read_int_token(count, t, at + 5, &points);
                read_scratch_points(count, t, at + 6, std::max(points, 0), &p);
            }
            else
                continue;
        }
        else
        {
            // The older key wins if both exist. When it is absent, the second search sets at for
            // the newer key; the first six tokens mean the same in both, and softness comes in
            // just before the mode in the newer one.
            const bool has_older = !find_arg(count, t, older, &at);
            if (!has_older && find_arg(count, t, newer, &at))
                continue;
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            read_double_token(count, t, at, &x0);
            read_double_token(count, t, at + 1, &y0);
            read_double_token(count, t, at + 2, &x1);
            read_double_token(count, t, at + 3, &y1);
            read_double_token(count, t, at + 4, &p.radius);
            read_double_token(count, t, at + 5, &p.strength);
            if (has_older)
                read_int_token(count, t, at + 6, &p.mode);
            else
            {
                read_double_token(count, t, at + 6, &p.softness);
                read_int_token(count, t, at + 7, &p.mode);
            }
            // The two end points form a polyline like those of version 1, so nothing after the
            // parser needs to know the version.
            p.x = {x0, x1};
            p.y = {y0, y1};
        }
        s->scratches->push_back(std::move(p));
    }
    // Checked after the list is complete, because skipped entries or a cleared list can leave the
    // index from the text past the end.
    if (s->current_scratch < -1 || s->current_scratch >= int32_t(s->scratches->size()))
        s->current_scratch = -1;
    return false;
}

// Formats one piece and adds it to the line. The returned length decides how much is copied, so a
// single piece has to fit the 512 characters; long lines are built from many calls. A negative
// length adds nothing.
void append_scratch_text(std::u16string *text, const char16_t *format, ...)
{
    char16_t piece[512];
    va_list args;
    va_start(args, format);
    const int n = format_text_va(piece, std::size(piece), format, args);
    va_end(args);
    text->append(piece, size_t(n > 0 ? n : 0));
}

// The version 1 line, as the window writes it; for the Default file without scratches.
std::u16string write_scratch_line(const transformation_run *run, bool for_default = false)
{
    const auto *s = static_cast<const scratch_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    char16_t amount[amount_settings_text_size];
    // A copy of the amount taken from the start of the settings block, which holds it as its first
    // member.
    amount_settings a = *static_cast<const amount_settings *>(run->settings);
    format_amount_settings(amount, &a);
    std::u16string text;
    begin_c_number_format();
    const scratch_polyline &c = s->controls;
    // Saving defaults writes a count of 0 and no entries, but keeps the values of the controls.
    const int32_t n = s->scratches && !for_default ? int32_t(s->scratches->size()) : 0;
    append_scratch_text(&text,
                        u"scratch 1 nx %d ny %d amount %s current_scratch %d scratch_radius %4zf scratch_strength %4zf "
                        u"scratch_softness %4zf scratch_mode %d scratch_method %d display %d sync_scroll %d "
                        u"auto_preview %d nscratches %d ",
                        in ? in->width : 0, in ? in->height : 0, amount, s->current_scratch, c.radius, c.strength,
                        c.softness, c.mode, c.method, run->display, run->sync_scroll, run->auto_preview, n);
    for (int32_t i = 0; i < n; i++)
    {
        const scratch_polyline &p = (*s->scratches)[size_t(i)];
        // The six values stand in the order the parser reads at offsets 0 to 5, and the points
        // follow from offset 6. Numbering starts at 1, as version 1 expects.
        append_scratch_text(&text, u" scratchv1%d %4zf %4zf %4zf %d %d %d", i + 1, p.radius, p.strength, p.softness,
                            p.mode, p.method, int32_t(p.x.size()));
        // One call per pair keeps a scratch with many points clear of the piece's size limit.
        for (size_t k = 0; k < p.x.size(); k++)
            append_scratch_text(&text, u" %8zf %8zf", p.x[k], p.y[k]);
    }
    end_c_number_format();
    return text;
}

// ---- the band --------------------------------------------------------------------------------

// Crossings of the outline's edges with a row, paired into spans clipped to the box.
int32_t get_row_spans(double row, const scratch_path &path, int32_t first, int32_t last, std::vector<int32_t> *cross,
                      std::vector<int32_t> *spans)
{
    // Gives the runs of columns in which pixels of this row may lie inside the outline, as start
    // and end pairs in spans, and returns the number of pairs. Both vectors are cleared and used
    // again from row to row. The ends are rounded, so the caller still tests each pixel against
    // the polygon.
    const size_t n = path.outline_x.size();
    cross->clear();
    spans->clear();
    for (size_t i = 0; i < n; i++)
    {
        const size_t j = (i + 1) % n;
        const double yi = path.outline_y[i], yj = path.outline_y[j];
        // Level edges have no single crossing and would divide by zero. The range includes both
        // ends, so a corner lying exactly on the row is reported by each sloped edge that meets
        // there.
        if (yi == yj || row < std::min(yi, yj) || row > std::max(yi, yj))
            continue;
        const double xi = path.outline_x[i], xj = path.outline_x[j];
        cross->push_back(round_to_int((row - yi) * (xj - xi) / (yj - yi) + xi));
    }
    std::sort(cross->begin(), cross->end());
    // Sorted crossings alternate between entering and leaving, so they are taken two by two; a
    // last one without a partner is dropped.
    for (size_t k = 0; k + 1 < cross->size(); k += 2)
    {
        int32_t a = (*cross)[k], b = (*cross)[k + 1];
        // The crossings are in ascending order, so no later pair can start before the box's right
        // edge once one starts beyond it.
        if (a > last)
            break;
        if (b < first)
            continue;
        a = std::max(a, first), b = std::min(b, last);
        // Joins runs that touch. Crossings 10, 14, 14, 20 make the pairs 10-14 and 14-20; kept
        // apart they would process column 14 twice and apply the strength to it twice. Merged they
        // give 10-20.
        if (!spans->empty() && spans->back() == a)
            spans->back() = b;
        else
        {
            spans->push_back(a);
            spans->push_back(b);
        }
    }
    return int32_t(spans->size() / 2);
}

// Stays squared because the callers just compare distances, so the root is not needed. k must be a
// valid sample index.
double scratch_distance_sq(const scratch_path &p, int32_t k, double x, double y)
{
    const double dx = p.x[size_t(k)] - x, dy = p.y[size_t(k)] - y;
    return dx * dx + dy * dy;
}

// Finds the centre line sample closest to a pixel. Neighbouring pixels have neighbouring samples,
// so a hint from the last pixel usually ends the search in a few steps. The path must hold at
// least one sample.
int32_t find_nearest_path_sample(const scratch_path &p, double x, double y, int32_t hint)
{
    const int32_t n = int32_t(p.x.size());
    // A hint out of range, such as -1, asks for a search through all samples. That is the way to
    // begin where no earlier pixel tells which part of a bent scratch is near.
    if (hint < 0 || hint >= n)
    {
        int32_t best = 0;
        double d = scratch_distance_sq(p, 0, x, y);
        for (int32_t k = 1; k < n; k++)
        {
            const double dk = scratch_distance_sq(p, k, x, y);
            if (dk < d)
                d = dk, best = k;
        }
        return best;
    }
    // Walks to the closer neighbour until neither is closer. Each step makes the distance strictly
    // smaller, so the walk ends; at either end of the path the missing neighbour is replaced by
    // the sample itself, which never counts as closer. It stops at the first local minimum, so the
    // result depends on a hint from nearby.
    for (int32_t c = hint;;)
    {
        const double here = scratch_distance_sq(p, c, x, y);
        const int32_t lo = std::max(c - 1, 0), hi = std::min(c + 1, n - 1);
        const double dl = scratch_distance_sq(p, lo, x, y), dh = scratch_distance_sq(p, hi, x, y);
        if (!(dl < here) && !(dh < here))
            return c;
        c = dl < here ? lo : hi;
    }
}

// The two source points of one band pixel, their weights, and how strongly the mixture replaces
// the pixel.
struct scratch_samples
{
    // The weights add up to 1 in each case that get_scratch_sample_points accepts.
    double px, py, rx, ry, wp, wr;
    // The fade across the band as 0..255: 255 in the core, falling to 0 at the edge when there is
    // softness.
    int alpha;
};

// False when neither sample point lies in the image (the pixel keeps its value).
bool get_scratch_sample_points(const pixel_buffer *b, double a, double bb, double r, int32_t method, double phi,
                               double softness, int32_t x, int32_t y, scratch_samples *out)
{
    // Distance from the nearest centre sample in units of the radius. The core up to 1 - softness
    // is replaced fully and the rest ramps down. Radius 5, softness 0.5 and a pixel 4 away give d
    // = 0.8, t = 0.2 / 0.5 = 0.4 and alpha 102. Testing softness for 0 first avoids the division,
    // and pixels beyond the radius get alpha 0.
    const double d = std::hypot(x - a, y - bb) / r;
    double t = 0;
    if (d <= 1)
        t = softness == 0 || d <= 1 - softness ? 1 : (1 - d) / softness;
    out->alpha = round_to_int(255 * t);
    const double c = std::cos(phi), s = std::sin(phi);
    if (method == 0)
    {
        // The points lie on opposite edges of the band, one radius from the centre sample along
        // its perpendicular.
        out->px = a + r * c, out->py = bb + r * s, out->rx = a - r * c, out->ry = bb - r * s;
        // Measured along the perpendicular: the nearest sample seldom lies level with the pixel,
        // and the straight distance to P would bend the blend away from the band's edges.
        const double u = std::clamp(((out->px - x) * c + (out->py - y) * s) / (2 * r), 0.0, 1.0);
        // The nearer edge weighs more. At radius 5, a pixel 2 off centre toward P is 3 away from
        // P, so u = 3 / 10 and the weights are 0.7 for P and 0.3 for R; on the centre line both
        // are 0.5.
        out->wp = 1 - u, out->wr = u;
    }
    else if (method == 1)
    {
        // Clone moves with the pixel, so it carries over texture instead of a smooth blend. The
        // step of two radii clears the band on a straight scratch: at radius 5, a pixel 3 off
        // centre reads at offsets 13 and -7.
        out->px = x + 2 * r * c, out->py = y + 2 * r * s, out->rx = x - 2 * r * c, out->ry = y - 2 * r * s;
        out->wp = out->wr = 0.5;
    }
    else
        return false;
    // Near the image's border one point can fall outside. Its weight then goes wholly to the other
    // one, so no colour from beyond the edge mixes in.
    auto inside = [b](double px, double py) { return px >= 0 && px <= b->width - 1 && py >= 0 && py <= b->height - 1; };
    const bool p_in = inside(out->px, out->py), r_in = inside(out->rx, out->ry);
    if (!p_in && !r_in)
        return false;
    if (!p_in)
        out->wp = 0, out->wr = 1;
    else if (!r_in)
        out->wp = 1, out->wr = 0;
    return true;
}

// Rebuilds the band of one scratch in place: box around the outline, spans for each row, then for
// each pixel the nearest sample, the two source points, their mixture, the fade, the mode test and
// the strength. The return value is true when the user cancelled and false otherwise, including
// when the band misses the image. remove_scratch must have ruled out an empty outline, as element
// 0 is read at once.
template<uint32_t type, typename T, int channels>
bool remove_scratch_typed(pixel_buffer *b, const scratch_polyline &sc, const scratch_path &path, int32_t number,
                          int32_t count)
{
    double minx = path.outline_x[0], maxx = minx, miny = path.outline_y[0], maxy = miny;
    for (size_t i = 1; i < path.outline_x.size(); i++)
    {
        minx = std::min(minx, path.outline_x[i]), maxx = std::max(maxx, path.outline_x[i]);
        miny = std::min(miny, path.outline_y[i]), maxy = std::max(maxy, path.outline_y[i]);
    }
    // Rounded outward so that partly covered border pixels are in the box, then clamped to valid
    // rows and columns.
    const int32_t x0 = std::clamp(int32_t(std::floor(minx)), 0, b->width - 1);
    const int32_t x1 = std::clamp(int32_t(std::ceil(maxx)), 0, b->width - 1);
    const int32_t y0 = std::clamp(int32_t(std::floor(miny)), 0, b->height - 1);
    const int32_t y1 = std::clamp(int32_t(std::ceil(maxy)), 0, b->height - 1);
    // Uses the values before clamping. A band wholly outside would otherwise be clamped onto the
    // border row or column and look as if it touched the image.
    if (maxx < 0 || minx > b->width - 1 || maxy < 0 || miny > b->height - 1)
        return false;
    char16_t title[64];
    format_text(title, u"Remove Scratch %d of %d", number, count);
    popup_begin_progress(y0, y1, title, true);
    bool cancelled = false;
    // The weight the mixing functions take: a strength of 0.8 becomes 204 of 255.
    const int strength = round_to_int(sc.strength * 255);
    const int32_t n_outline = int32_t(path.outline_x.size());
    std::vector<int32_t> cross, spans;
    // The sample found at the box's left column. It starts the first span of the following rows;
    // until that column has been hit it stays -1 and asks for the full search.
    int32_t remembered = -1;
    // The 8-bit channels mix through a table, the 16-bit ones by calculation; the choice is fixed
    // by the channel type.
    auto mix = [](int a, int v, int w) { return sizeof(T) == 1 ? mix8_table(a, v, w) : mix8(a, v, w); };
    for (int32_t y = y0; y <= y1; y++)
    {
        // This count is the number of spans in the row and hides the parameter of the same name,
        // which the title has already used.
        const int32_t count = get_row_spans(y, path, x0, x1, &cross, &spans);
        T *row = reinterpret_cast<T *>(b->rows[y]);
        for (int32_t k = 0; k < count; k++)
        {
            // Later spans begin with a full search: past a gap the band may belong to a distant
            // part of the same scratch, where a walk from the old sample could stop too early.
            int32_t hint = k == 0 ? remembered : -1;
            for (int32_t x = spans[size_t(2 * k)]; x <= spans[size_t(2 * k + 1)]; x++)
            {
                // The rounded span ends can take in pixels just outside the outline; they are left
                // out here.
                if (!is_point_in_polygon(x, y, n_outline, path.outline_x.data(), path.outline_y.data()))
                    continue;
                hint = find_nearest_path_sample(path, x, y, hint);
                if (x == x0)
                    remembered = hint;
                scratch_samples sp;
                if (!get_scratch_sample_points(b, path.x[size_t(hint)], path.y[size_t(hint)], sc.radius, sc.method,
                                               path.normal[size_t(hint)], sc.softness, x, y, &sp))
                    continue;
                // Zeros stand in for a source point outside the image. Its weight is already 0, so
                // they do not darken the result.
                int fallback[channels] = {}, vp[channels], vr[channels];
                point_sampler_detail::sample<type, channels>(b, sp.px, sp.py, fallback, vp);
                point_sampler_detail::sample<type, channels>(b, sp.rx, sp.ry, fallback, vr);
                T *px = row + channels * x;
                int soft[channels], now[channels];
                // soft is the full repair before strength: the weighted source colour, faded by
                // alpha toward the pixel's own value. Both sets are kept because the mode test
                // needs the old and the new pixel complete before anything is written.
                for (int c = 0; c < channels; c++)
                {
                    const int v = round_to_int(sp.wp * vp[c] + sp.wr * vr[c]);
                    now[c] = px[c];
                    soft[c] = mix(now[c], v, sp.alpha);
                }
                bool write = sc.mode == 0;
                // Light scratches are removed where the repair is darker than the pixel, dark ones
                // where it is lighter. A grey pixel of 200 with a repair of 120 changes in mode 1
                // and stays in mode 2. Colour compares lightness, so the three channels are kept
                // or replaced together. Mode values beyond 2 write nothing.
                if (sc.mode == 1 || sc.mode == 2)
                {
                    int ls = soft[0], ln = now[0];
                    if constexpr (channels == 3)
                    {
                        ls = get_hsl_lightness(soft[2], soft[1], soft[0]);
                        ln = get_hsl_lightness(now[2], now[1], now[0]);
                    }
                    write = sc.mode == 1 ? ls < ln : ls > ln;
                }
                // Strength is applied last and does not affect the test above. Grey 200 with a
                // repair of 100 and strength 0.8 ends near 120.
                if (write)
                    for (int c = 0; c < channels; c++)
                        px[c] = T(mix(now[c], soft[c], strength));
            }
        }
        // A nonzero answer means cancel. Rows finished so far stay changed in the buffer, so the
        // caller has to discard it.
        if (popup_update_progress(y) != 0)
        {
            cancelled = true;
            break;
        }
    }
    // Reached after a cancel as well, since the loop is left by break; the progress begun above is
    // closed on both ways out.
    popup_end_progress();
    return cancelled;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_scratch(transformation_run *run)
{
    // Removes the scratches from a working copy and then blends that copy with the untouched input
    // by the amount. The type test is a range from 8-bit grey to 16-bit colour and so depends on
    // the order of the pixel type values.
    const pixel_buffer *in = run->working_input;
    const auto *s = static_cast<const scratch_settings *>(run->settings);
    if (!in || !has_pixels(in) || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    // Starts zeroed, so it can be freed even when the copy fails before filling it.
    pixel_buffer work{};
    if (copy_pixel_buffer(in, &work) || alloc_output_like(in, run->output))
    {
        free_pixel_buffer(&work);
        return 1;
    }
    // One path serves the whole list; build_scratch_path clears it first, so nothing of the last
    // scratch remains.
    scratch_path path;
    const int32_t n = s->scratches ? int32_t(s->scratches->size()) : 0;
    bool cancelled = false;
    for (int32_t i = 0; i < n && !cancelled; i++)
    {
        const scratch_polyline &sc = (*s->scratches)[size_t(i)];
        // The points are fractions, so the path has to be built for the size of this image before
        // the removal.
        build_scratch_path(sc, in->width, in->height, &path);
        // A cancelled removal fails: a part of the scratches is no result.
        cancelled = remove_scratch(&work, sc, &path, i + 1, n);
    }
    // After a cancel the blend is skipped by the short circuit and the run counts as failed. The
    // working copy is freed on either outcome.
    const uint8_t failed = cancelled || apply_amount_to_output(in, &work, run->output, run_amount(run)) ? 1 : 0;
    free_pixel_buffer(&work);
    return failed;
}

// What the window keeps: the scratch whose point follows the mouse, and that point.
struct scratch_window_state
{
    // Stays the first member, as the shared click tool code is handed the same state block.
    click_tool_state click; // dragged: the scratch whose point follows; selected unused
    // Index of the moving point within the dragged scratch; it has meaning while click.dragged is
    // not negative.
    int32_t drag_point;
    // Set for the length of a preview. The wheel handler checks it and does not change the radius
    // in the middle of one.
    uint8_t previewing;
};

// Releases the shared state and then the scratch list. Setting the pointer to null lets a later
// reset allocate a new list and makes a second call harmless.
void free_scratch_state(transformation_run *run)
{
    free_click_tool_state(run);
    auto *s = static_cast<scratch_settings *>(run->settings);
    delete s->scratches;
    s->scratches = nullptr;
}

// Used by both the replay and the window. Unlike Redeye this tool has an amount and accepts grey
// images as they are; just bilevel ones are promoted, as process_scratch takes none.
const transformation_steps scratch_steps = {
    .command = u"scratch",
    .title = u"Scratch Removal",
    .settings_version = 1,
    .amount_enabled = 1,
    .settings_size = sizeof(scratch_settings),
    .state_size = sizeof(scratch_window_state),
    .default_display = 2,
    .bind_input = bind_click_tool_input<scratch_settings>,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_scratch_defaults,
    .parse_keys = parse_scratch_keys,
    .process = process_scratch,
    .free_state = free_scratch_state,
};


// ---- window ----------------------------------------------------------------------------------

constexpr int scratch_radius_label_id = 101, scratch_radius_slider_id = 102;
// The label and slider ids 101 to 106 are repeated as plain numbers in scratch_wide_controls, so a
// change here has to be made there too.
constexpr int scratch_strength_label_id = 103, scratch_strength_slider_id = 104;
constexpr int scratch_softness_label_id = 105, scratch_softness_slider_id = 106;
constexpr int scratch_mode_id = 107, scratch_method_id = 108;
constexpr int scratch_input_pane = 0;

scratch_settings *scratch_settings_of(transformation_window *w)
{
    return static_cast<scratch_settings *>(w->run.settings);
}
scratch_window_state *scratch_state_of(transformation_window *w)
{
    return static_cast<scratch_window_state *>(w->run.state);
}

int write_scratch_window_line(const transformation_window *w, char16_t *out, size_t size)
{
    return copy_click_tool_line(write_scratch_line(&w->run), out, size);
}

// Position 0 gives radius 0.5, the middle about 12.4 and the end 100.5. The added 0.5 keeps the
// radius above zero, which matters because the band code divides by it.
double scratch_radius_of_slider(int p)
{
    return (std::exp(4.0 * p / slider_scale) - 1) * 100 / (std::exp(4.0) - 1) + 0.5;
}

// The exact reverse apart from rounding: 0.5 maps to 0, and 100.5 to the end of the slider.
// Changing a constant in one of the two needs the same change in the other.
int map_scratch_radius_to_slider(double r)
{
    return round_to_int(std::log((std::exp(4.0) - 1) * (r - 0.5) / 100 + 1) * slider_scale / 4);
}

// Updates the texts alone. The slider handler calls it directly, so the slider being dragged is
// not set again from a rounded value.
void show_scratch_labels(transformation_window *w)
{
    const scratch_polyline &c = scratch_settings_of(w)->controls;
    char16_t text[80];
    format_text(text, 80, u"Scratch Radius: %2f", c.radius);
    SetWindowTextW(GetDlgItem(w->window, scratch_radius_label_id), text);
    // Strength and softness are stored as 0 to 1 and shown as percentages.
    format_text(text, 80, u"Scratch Strength: %1f", c.strength * 100);
    SetWindowTextW(GetDlgItem(w->window, scratch_strength_label_id), text);
    format_text(text, 80, u"Scratch Softness: %1f", c.softness * 100);
    SetWindowTextW(GetDlgItem(w->window, scratch_softness_label_id), text);
}

// Shows the control values everywhere: labels, sliders and lists.
void refresh_scratch_controls(transformation_window *w)
{
    const scratch_polyline &c = scratch_settings_of(w)->controls;
    HWND win = w->window;
    show_scratch_labels(w);
    set_slider_values(GetDlgItem(win, scratch_radius_slider_id), map_scratch_radius_to_slider(c.radius), -1);
    set_slider_values(GetDlgItem(win, scratch_strength_slider_id), round_to_int(c.strength * slider_scale), -1);
    set_slider_values(GetDlgItem(win, scratch_softness_slider_id), round_to_int(c.softness * slider_scale), -1);
    // Clamped for the list's sake; the stored mode and method keep their values.
    set_popup_list_selection(GetDlgItem(win, scratch_mode_id), std::clamp(c.mode, 0, 2));
    set_popup_list_selection(GetDlgItem(win, scratch_method_id), std::clamp(c.method, 0, 1));
}

// The one place where the index becomes a pointer; null stands for no list, no current scratch or
// an index out of range. The pointer goes stale when the list grows or loses an entry, so it must
// not be kept across such a change.
scratch_polyline *current_scratch_of(transformation_window *w)
{
    scratch_settings *s = scratch_settings_of(w);
    if (!s->scratches || s->current_scratch < 0 || s->current_scratch >= int32_t(s->scratches->size()))
        return nullptr;
    return &(*s->scratches)[size_t(s->current_scratch)];
}

// Draws the scratches over the pane, for painting and as the drag callback. The paths are rebuilt
// on each call from the stored points, so a moved point shows at once without a cache to
// invalidate.
void draw_scratches(transformation_window *w, HDC dc)
{
    const scratch_settings *s = scratch_settings_of(w);
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
    const pixel_buffer *in = s->working_input;
    if (!dc || !in || !s->scratches || s->scratches->empty() || !get_click_tool_view(w, &shown, &view, &display, &pane))
        return;
    const click_tool_marks marks(dc, pane, NULL_BRUSH);
    scratch_path path;
    std::vector<POINT> line;
    for (size_t i = 0; i < s->scratches->size(); i++)
    {
        const scratch_polyline &sc = (*s->scratches)[i];
        build_scratch_path(sc, in->width, in->height, &path);
        // The current scratch shows the outline of its band, so its radius can be judged; the
        // others show just their centre line.
        const bool current = int32_t(i) == s->current_scratch;
        const std::vector<double> &xs = current ? path.outline_x : path.x, &ys = current ? path.outline_y : path.y;
        line.clear();
        for (size_t k = 0; k < xs.size(); k++)
        {
            POINT p{};
            int px = 0, py = 0;
            map_pane_image_to_window(shown, view, display, &pane, xs[k], ys[k], &px, &py);
            p.x = px, p.y = py;
            line.push_back(p);
        }
        // The outline's samples do not repeat the first one, so it is added again to close the
        // shape.
        if (current && !line.empty())
            line.push_back(line.front());
        if (line.size() >= 2)
            Polyline(dc, line.data(), int(line.size()));
        for (size_t k = 0; k < sc.x.size(); k++)
        {
            // A fresh scratch begins with two points on one spot, which need a single marker. Its
            // path is still empty then, so the marker is all there is to see.
            if (k > 0 && sc.x[k] == sc.x[k - 1] && sc.y[k] == sc.y[k - 1])
                continue;
            int px = 0, py = 0;
            // Fractions times size minus 1 give image pixels, which then go through the pane's own
            // mapping.
            map_pane_image_to_window(shown, view, display, &pane, sc.x[k] * (in->width - 1), sc.y[k] * (in->height - 1),
                                     &px, &py);
            draw_marker(dc, px, py, 0, &w->font);
        }
    }
}

// The scratch and point under the mouse (point -1: its body); scratch -1 for nothing.
void hit_test_scratches(transformation_window *w, int x, int y, int32_t *scratch, int32_t *point)
{
    // Goes through the list in order and stops at the first hit. Within a scratch the points come
    // before the body, but the body of an earlier scratch wins over a point of a later one.
    const scratch_settings *s = scratch_settings_of(w);
    const pixel_buffer *in = s->working_input;
    *scratch = *point = -1;
    if (!in || !s->scratches)
        return;
    double ix = 0, iy = 0;
    map_click_tool_point(w, x, y, &ix, &iy);
    scratch_path path;
    for (size_t i = 0; i < s->scratches->size(); i++)
    {
        const scratch_polyline &sc = (*s->scratches)[i];
        const int32_t k = find_click_tool_point(w, x, y, int32_t(sc.x.size()), [&](int32_t j, double *px, double *py) {
            *px = sc.x[size_t(j)] * (in->width - 1), *py = sc.y[size_t(j)] * (in->height - 1);
        });
        if (k >= 0)
        {
            *scratch = int32_t(i), *point = k;
            return;
        }
        // The body is the outline built for this image size, the same shape that is drawn and
        // repaired. Points that coincide leave it empty, and the loop below then does not run.
        build_scratch_path(sc, in->width, in->height, &path);
        bool inside = false;
        const size_t n = path.outline_x.size();
        // Even-odd test: each edge that crosses the mouse's row to the right of the mouse flips
        // the answer, so an odd number means inside. The strict comparison of both ends excludes
        // level edges, hence no division by zero.
        for (size_t a = 0, b = n - 1; a < n; b = a++)
            if ((path.outline_y[a] > iy) != (path.outline_y[b] > iy) &&
                ix < (path.outline_x[b] - path.outline_x[a]) * (iy - path.outline_y[a]) /
                             (path.outline_y[b] - path.outline_y[a]) +
                         path.outline_x[a])
                inside = !inside;
        if (inside)
        {
            *scratch = int32_t(i);
            return;
        }
    }
}

// The mouse position joins the current scratch where it lies nearest; returns its index.
int32_t insert_scratch_point(transformation_window *w, double fx, double fy)
{
    // Returns -1 without a current scratch or an input, and the drag then has no point to move.
    scratch_polyline *sc = current_scratch_of(w);
    const pixel_buffer *in = scratch_settings_of(w)->working_input;
    if (!sc || !in)
        return -1;
    // Distances are measured in pixels; in fractions a wide image would distort which segment is
    // nearest.
    const double W = in->width - 1, H = in->height - 1;
    const size_t n = sc->x.size();
    size_t at = n;
    if (n >= 2)
    {
        const double x = fx * W, y = fy * H;
        double best = 0;
        size_t segment = 0;
        for (size_t i = 0; i + 1 < n; i++)
        {
            const double d = get_segment_distance_sq(x, y, sc->x[i] * W, sc->y[i] * H, sc->x[i + 1] * W, sc->y[i + 1] * H);
            if (i == 0 || d < best)
                best = d, segment = i;
        }
        const auto to = [&](size_t i) {
            return (sc->x[i] * W - x) * (sc->x[i] * W - x) + (sc->y[i] * H - y) * (sc->y[i] * H - y);
        };
        // If an end point is as near as the best segment, the mouse lies beyond that end and the
        // scratch is extended instead of split. With points at 0, 100 and 200 on a row, a click at
        // 130 goes in as index 2, one at -10 as index 0, and one at 220 at the end.
        if (to(0) <= best)
            at = 0;
        else if (to(n - 1) <= best)
            at = n;
        else
            at = segment + 1;
    }
    // Both coordinate lists get the value at the same index, since a point is the pair at one
    // index in each.
    sc->x.insert(sc->x.begin() + std::ptrdiff_t(at), fx);
    sc->y.insert(sc->y.begin() + std::ptrdiff_t(at), fy);
    return int32_t(at);
}

// Copies the five values but not the points, which mean nothing in the controls.
void take_scratch_values(transformation_window *w, const scratch_polyline &sc)
{
    scratch_polyline &c = scratch_settings_of(w)->controls;
    c.radius = sc.radius, c.strength = sc.strength, c.softness = sc.softness, c.mode = sc.mode, c.method = sc.method;
    refresh_scratch_controls(w);
}

// Wraps the preview so that the wheel handler can tell one is running. The overlay uses it for all
// its previews.
void preview_scratches(transformation_window *w)
{
    scratch_window_state *state = scratch_state_of(w);
    state->previewing = 1;
    preview_transformation(w);
    state->previewing = 0;
}

// Mouse handling on the input pane. Shift starts a scratch or adds a point to the current one,
// Control deletes a point, both keys together delete a scratch, and a plain click selects and
// drags. Without an input or a list it does nothing beyond passing the message on.
bool scratch_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    scratch_settings *s = scratch_settings_of(w);
    scratch_window_state *state = scratch_state_of(w);
    if (message == WM_PAINT)
    {
        draw_scratches(w, reinterpret_cast<HDC>(wparam));
        return false;
    }
    const pixel_buffer *in = s->working_input;
    if (!in || !s->scratches)
        return false;
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    double ix = 0, iy = 0;
    map_click_tool_point(w, x, y, &ix, &iy);
    // The mouse position as fractions, the form in which points are stored. An image one pixel
    // wide or high would divide by zero and gets 0.
    const double fx = in->width > 1 ? ix / (in->width - 1) : 0, fy = in->height > 1 ? iy / (in->height - 1) : 0;
    switch (message)
    {
    case WM_LBUTTONDOWN:
    {
        int32_t hit = -1, point = -1;
        hit_test_scratches(w, x, y, &hit, &point);
        // The two keys together are tested first, since either of the tests below would also match
        // them.
        if ((wparam & MK_CONTROL) && (wparam & MK_SHIFT))
        {
            // Only a point names a scratch to delete; a body or nothing just drops the current one.
            if (hit >= 0 && point >= 0)
                s->scratches->erase(s->scratches->begin() + hit);
            s->current_scratch = -1;
        }
        else if (wparam & MK_CONTROL)
        {
            if (hit >= 0 && point >= 0)
            {
                scratch_polyline &sc = (*s->scratches)[size_t(hit)];
                // A scratch needs two points to have a path, so deleting one of the last two
                // removes the whole scratch.
                if (sc.x.size() <= 2)
                {
                    s->scratches->erase(s->scratches->begin() + hit);
                    s->current_scratch = -1;
                }
                else
                {
                    // The matching entries of x and y go together; otherwise later points would
                    // pair wrong coordinates.
                    sc.x.erase(sc.x.begin() + point), sc.y.erase(sc.y.begin() + point);
                    s->current_scratch = hit;
                }
            }
        }
        else if (wparam & MK_SHIFT)
        {
            // With no current scratch, a new one takes the control values and starts with both
            // points under the mouse. Point 1 follows the drag while point 0 stays, so press, drag
            // and release trace a straight scratch.
            if (!current_scratch_of(w))
            {
                scratch_polyline sc = s->controls;
                sc.x = {fx, fx}, sc.y = {fy, fy};
                s->scratches->push_back(std::move(sc));
                s->current_scratch = int32_t(s->scratches->size()) - 1;
                state->drag_point = 1;
            }
            else
                state->drag_point = insert_scratch_point(w, fx, fy);
            // Set after the scratch or point exists, so the first mouse move already finds a valid
            // entry. The preview waits for the button's release.
            state->click.dragged = s->current_scratch;
            begin_click_tool_drag(frame);
            invalidate_panes();
            return true;
        }
        else
        {
            if (hit >= 0 && point >= 0)
            {
                s->current_scratch = hit;
                // The controls take over the values of the scratch, so the next slider change
                // alters it from where it stands and not from those of another scratch.
                take_scratch_values(w, (*s->scratches)[size_t(hit)]);
                state->click.dragged = hit, state->drag_point = point;
                begin_click_tool_drag(frame);
            }
            else
            {
                s->current_scratch = hit;
                SetCursor(LoadCursorW(nullptr, hit >= 0 ? IDC_UPARROW : IDC_ARROW));
            }
            invalidate_panes();
            return true;
        }
        // Reached by the two deleting cases. Their result is final at the press, so it is
        // previewed at once.
        invalidate_panes();
        preview_scratches(w);
        return true;
    }
    case WM_MOUSEMOVE:
    {
        const int32_t d = state->click.dragged;
        // Checked against the list's size before use. The point index is tested as well in the
        // callback, as an insertion may have returned -1.
        if (d >= 0 && d < int32_t(s->scratches->size()))
        {
            scratch_polyline &sc = (*s->scratches)[size_t(d)];
            move_click_tool_markers(w, frame, draw_scratches, [&] {
                if (state->drag_point >= 0 && size_t(state->drag_point) < sc.x.size())
                    sc.x[size_t(state->drag_point)] = fx, sc.y[size_t(state->drag_point)] = fy;
            });
            return true;
        }
        // Without a drag the move just sets the cursor: an up arrow over a body, the click tool's
        // own cursor for a point or for nothing.
        int32_t hit = -1, point = -1;
        hit_test_scratches(w, x, y, &hit, &point);
        if (hit >= 0 && point < 0)
            SetCursor(LoadCursorW(nullptr, IDC_UPARROW));
        else
            set_click_tool_cursor(hit >= 0);
        return true;
    }
    case WM_LBUTTONUP:
        // Previews when the release ended a drag; other releases are used up without effect.
        if (end_click_tool_drag(&state->click.dragged, frame))
            preview_scratches(w);
        return true;
    case WM_MOUSEWHEEL:
    {
        // Ignored while a point is dragged or a preview runs, so the radius does not change under
        // either of them.
        if (state->click.dragged >= 0 || state->previewing)
            return true;
        const double r = s->controls.radius = scale_radius_by_wheel(s->controls.radius, wparam, 0.5, 100);
        scratch_polyline *sc = current_scratch_of(w);
        if (sc)
            sc->radius = r;
        refresh_scratch_controls(w);
        invalidate_panes();
        // Without a current scratch the new radius waits for the next scratch, and the image needs
        // no new preview.
        if (sc)
            preview_scratches(w);
        return true;
    }
    default: return false;
    }
}

// Builds the three slider rows and the two lists from top to bottom and returns the height used.
// The texts and slider positions given here are placeholders that the refresh at the end replaces.
int create_scratch_controls(transformation_window *w, int x, int y, int *width)
{
    scratch_window_state *state = scratch_state_of(w);
    state->click.window_made = 1;
    state->click.overlay = reinterpret_cast<void *>(scratch_overlay);
    state->click.selected = state->click.dragged = -1;
    // Every window opens with no current scratch.
    scratch_settings_of(w)->current_scratch = -1;
    const int top = y;
    *width = 12 * w->font.line_height;
    // Each row names the widest text its label can show; 100.50 for the radius is the end of the
    // slider's range.
    const struct
    {
        const char16_t *text, *widest;
        int label, slider;
    } rows[] = {{u"Scratch Radius: 5.00", u"Scratch Radius: 100.50", scratch_radius_label_id, scratch_radius_slider_id},
                {u"Scratch Strength: 100.0", u"Scratch Strength: 100.0", scratch_strength_label_id,
                 scratch_strength_slider_id},
                {u"Scratch Softness: 50.0", u"Scratch Softness: 100.0", scratch_softness_label_id,
                 scratch_softness_slider_id}};
    for (const auto &row : rows)
    {
        const char16_t *const widest[] = {row.widest, nullptr};
        add_label_row(w, x, &y, width, row.text, widest, row.label);
        add_slider_row(w, x, &y, width, 0, row.slider);
    }
    // The items follow the order of the mode values tested in remove_scratch_typed: 0 both, 1
    // light, 2 dark.
    add_popup_list_row(w, x, &y, width, 0,
                       u"Remove:\0Light and Dark Scratches\0Light Scratches Only\0Dark Scratches Only\0\u0001",
                       scratch_mode_id);
    add_popup_list_row(w, x, &y, width, 0, u"Method:\0Interpolate\0Clone\0\u0001", scratch_method_id);
    set_overlay(scratch_overlay, w, scratch_input_pane);
    refresh_scratch_controls(w);
    // The last row has left its spacing below it, which is taken off the height.
    return y - w->font.spacing - top;
}

// Stores a change in the control values and copies it to the current scratch if there is one. True
// comes back when that scratch has changed, for a slider not before its release, so dragging a
// slider does not start a removal at each step.
bool scratch_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    scratch_settings *s = scratch_settings_of(w);
    scratch_polyline &c = s->controls;
    scratch_polyline *current = current_scratch_of(w);
    const int id = int(wparam);
    switch (message)
    {
    case control_clicked_message: retake_click_tool_overlay(w, scratch_overlay, scratch_input_pane); return false;
    case slider_moved_message:
    case slider_released_message:
    {
        // The position is the signed low half of lparam.
        const int v = int(int16_t(lparam & 0xFFFF));
        switch (id)
        {
        case scratch_radius_slider_id: c.radius = scratch_radius_of_slider(v); break;
        case scratch_strength_slider_id: c.strength = v / double(slider_scale); break;
        case scratch_softness_slider_id: c.softness = v / double(slider_scale); break;
        default: return false;
        }
        // All three values are copied whichever slider moved.
        if (current)
            current->radius = c.radius, current->strength = c.strength, current->softness = c.softness;
        show_scratch_labels(w);
        // Of the three values the radius alone changes what is drawn, as it sets the outline's
        // width.
        if (id == scratch_radius_slider_id)
            invalidate_panes();
        return message == slider_released_message && current;
    }
    case popup_list_changed_message:
        // The list index is the stored value itself, with no translation.
        if (id == scratch_mode_id)
            c.mode = int32_t(lparam);
        else if (id == scratch_method_id)
            c.method = int32_t(lparam);
        else
            return false;
        if (current)
            current->mode = c.mode, current->method = c.method;
        return current != nullptr;
    default: return false;
    }
}

bool scratch_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    // Save As Default keeps the controls without scratches.
    return handle_click_tool_save_default(w, message, wparam, lparam, result, write_scratch_line);
}

// The rows that follow the window's width.
constexpr int32_t scratch_wide_controls[] = {101, 102, 103, 104, 105, 106, 0};

// Joins the steps, the window callbacks and the list of controls that stretch with the window.
const transformation_window_steps scratch_window = {
    .steps = &scratch_steps,
    .class_name = u"scratch",
    .settings_title = u"Scratch",
    .earlier_settings_title = u"Scratch Removal",
    .help_topic = 1350,
    .mask_count = 1,
    .fixed_height = 1,
    .create_controls = create_scratch_controls,
    .wide_controls = scratch_wide_controls,
    .refresh_controls = refresh_scratch_controls,
    .control_message = scratch_control_message,
    .window_message = scratch_window_message,
    .write_line = write_scratch_window_line,
};
} // namespace

// Turns the traced points into an evenly sampled centre line, the perpendicular angle at each
// sample and a closed outline one radius away. Failure shows as an empty path, which
// remove_scratch skips and which has no body to hit. A shorter x or y list limits the number of
// points.
void build_scratch_path(const scratch_polyline &sc, int32_t width, int32_t height, scratch_path *path)
{
    path->x.clear(), path->y.clear(), path->normal.clear(), path->outline_x.clear(), path->outline_y.clear();
    const size_t count = std::min(sc.x.size(), sc.y.size());
    // Points that all share one spot have no direction, so no path is made; a new scratch is in
    // this state until its second point moves.
    bool apart = false;
    for (size_t i = 1; i < count; i++)
        apart |= sc.x[i] != sc.x[0] || sc.y[i] != sc.y[0];
    if (count < 2 || !apart)
        return;
    std::vector<double> cx, cy;
    for (size_t i = 0; i < count; i++)
        cx.push_back(sc.x[i] * (width - 1)), cy.push_back(sc.y[i] * (height - 1));
    // Adds points on the straight lines between the traced ones, so the curve has at least four to
    // pass to the sampler. Two points at 0 and 90 become 0, 30, 60, 90; three at 0, 40 and 100
    // become 0, 20, 40, 70, 100.
    if (count == 2)
    {
        cx = {cx[0], (2 * cx[0] + cx[1]) / 3, (cx[0] + 2 * cx[1]) / 3, cx[1]};
        cy = {cy[0], (2 * cy[0] + cy[1]) / 3, (cy[0] + 2 * cy[1]) / 3, cy[1]};
    }
    else if (count == 3)
    {
        cx = {cx[0], (cx[0] + cx[1]) / 2, cx[1], (cx[1] + cx[2]) / 2, cx[2]};
        cy = {cy[0], (cy[0] + cy[1]) / 2, cy[1], (cy[1] + cy[2]) / 2, cy[2]};
    }
    const int32_t m = int32_t(cx.size());
    // A first pass of 100 samples just measures the length. The second pass then takes about one
    // sample for each two pixels: a length of 200 gives 100 samples. The lower limit of 2 leaves
    // the direction code a neighbour, and the upper one bounds the work.
    std::vector<double> sx(100), sy(100);
    if (sample_open_curve(cx.data(), cy.data(), m, sx.data(), sy.data(), 100))
        return;
    double length = 0;
    for (int i = 1; i < 100; i++)
        length += std::hypot(sx[size_t(i)] - sx[size_t(i - 1)], sy[size_t(i)] - sy[size_t(i - 1)]);
    const int32_t n = std::clamp(round_to_int(length / 2), 2, max_scratch_samples);
    path->x.resize(size_t(n)), path->y.resize(size_t(n)), path->normal.resize(size_t(n));
    // The vectors were already resized, so they are emptied again; otherwise a failed sampling
    // would look like a usable path.
    if (sample_open_curve(cx.data(), cy.data(), m, path->x.data(), path->y.data(), n))
    {
        path->x.clear(), path->y.clear(), path->normal.clear();
        return;
    }
    const double r = sc.radius;
    // The first n entries run along one side of the band and the last n come back along the other,
    // so that joining them in order gives a closed polygon without crossing over.
    path->outline_x.resize(size_t(2 * n)), path->outline_y.resize(size_t(2 * n));
    for (int32_t k = 0; k < n; k++)
    {
        // The direction at a sample is taken from its two neighbours, which smooths the
        // perpendicular. The ends have one neighbour and use the first and the last segment.
        const int32_t a = k == 0 ? 0 : k == n - 1 ? n - 2 : k - 1;
        const int32_t b = k == 0 ? 1 : k == n - 1 ? n - 1 : k + 1;
        const double theta = get_direction_angle(path->x[size_t(a)], path->y[size_t(a)], path->x[size_t(b)],
                                                 path->y[size_t(b)]);
        // With theta 0 the normal points toward higher rows; the first side lies at yk - r and the
        // second at yk + r. Interpolate samples along this angle and so reaches these same two
        // edges.
        path->normal[size_t(k)] = theta + std::numbers::pi / 2;
        const double xk = path->x[size_t(k)], yk = path->y[size_t(k)];
        path->outline_x[size_t(k)] = xk + r * std::sin(theta);
        path->outline_y[size_t(k)] = yk - r * std::cos(theta);
        // Index 2n - 1 - k runs backward: with n = 3, samples 0, 1 and 2 fill entries 5, 4 and 3.
        path->outline_x[size_t(2 * n - 1 - k)] = xk - r * std::sin(theta);
        path->outline_y[size_t(2 * n - 1 - k)] = yk + r * std::cos(theta);
    }
}

// Picks the code for the buffer's channel size and count. False covers both a finished removal and
// nothing to do, so process_scratch goes on to the next scratch; true is a cancel.
bool remove_scratch(pixel_buffer *b, const scratch_polyline &sc, scratch_path *path, int32_t number, int32_t count)
{
    if (path->x.size() < 2 || path->outline_x.empty() || !has_pixels(b))
        return false;
    switch (b->type)
    {
    case pixel_type_gray8: return remove_scratch_typed<pixel_type_gray8, uint8_t, 1>(b, sc, *path, number, count);
    case pixel_type_rgb24: return remove_scratch_typed<pixel_type_rgb24, uint8_t, 3>(b, sc, *path, number, count);
    case pixel_type_gray16: return remove_scratch_typed<pixel_type_gray16, uint16_t, 1>(b, sc, *path, number, count);
    case pixel_type_rgb48: return remove_scratch_typed<pixel_type_rgb48, uint16_t, 3>(b, sc, *path, number, count);
    default: return false;
    }
}

// Replays the tool without a window. It goes through the steps itself, because the settings text
// has to be rewritten between parsing and processing. Failures are recorded in the output as well
// as returned, and a null output can only be refused.
uint8_t run_scratch(image *input, image *output, int count, char16_t **tokens)
{
    if (!output)
        return 1;
    replay_run replay;
    transformation_run &run = replay.run;
    if (prepare_replay(&replay, &scratch_steps, input, output))
        return output->failed = 1;
    if (reset_transformation_settings(&run, count, tokens, true))
        return output->failed = 1;
    // An older line is written back in the present form.
    if (count > 0)
        replace_text(&output->command_line, write_scratch_line(&run).c_str());
    const uint8_t result = process_scratch(&run);
    output->failed = result;
    return result;
}

// The interactive counterpart, built on the same steps.
uint8_t open_scratch(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&scratch_window, img, count, tokens);
}
