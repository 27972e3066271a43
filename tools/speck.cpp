// Speck Removal: every speck of the list is rebuilt in place, in order, from the pixels around
// it; each sees the specks before it.  The amount blends the result with the input.
#include "tools/speck.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/probe.h"
#include "framework/progress_popup.h"
#include "framework/run_entry.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "tools/brush_engine.h"
#include "tools/click_tool_window.h"
#include "transformations/control_rows.h"
#include "transformations/overlays/overlay_geometry.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct speck_settings
{
    amount_settings amount;
    speck_entry current; // what a new speck takes
    int32_t count;
    // Slots 0 to count - 1 are in use. Their order matters, because process_speck lets each speck
    // work on what the earlier ones left.
    speck_entry specks[max_specks];
    // Borrowed, not freed here. It turns stored fractions into pixels and bounds the clicks, and
    // may be null, which the users below test for.
    const pixel_buffer *working_input;
};


// The four forms of a speck's group, newest last: the values after the key.
struct speck_form
{
    const char16_t *key;
    // Which optional values the form has. A value a form lacks takes no place in the group, so
    // these flags also decide where the later values stand.
    bool has_outer, has_softness, has_method;
};
// The key gets the speck's index appended, so the third speck of the newest form is speck_v42.
// write_speck_line writes only the last form; the others are kept for reading.
constexpr speck_form speck_forms[] = {
    {u"speck%d", false, false, false},
    {u"speck_v2%d", false, false, true},
    {u"speck_v3%d", false, true, true},
    {u"speck_v4%d", true, true, true},
};

// Reads one group starting at token at: x, y, radius, outer factor, strength, softness, mode,
// method, less those the form lacks. The number parsers return true on failure, and a group cut
// short by the end of the line is read as far as it goes.
void read_speck_group(int count, const char16_t *const *t, int at, const speck_form &form, int32_t w, int32_t h,
                      speck_entry *p)
{
    double v = 0;
    // Positions are stored as fractions of the last column and row, so a list fits an image of
    // another size: 0.5 on a width of 101 becomes column 50.
    if (at < count && !parse_double(t[at], &v))
        p->x = v * (w - 1);
    if (at + 1 < count && !parse_double(t[at + 1], &v))
        p->y = v * (h - 1);
    at += 2;
    if (at < count)
        parse_double(t[at], &p->radius);
    // Moves on even when the number could not be read, so that one bad value does not shift the
    // ones after it.
    at++;
    // Older forms had no search reach: the plain one.
    p->outer_factor = 1;
    if (form.has_outer && at < count)
        parse_double(t[at++], &p->outer_factor);
    if (at < count)
        parse_double(t[at], &p->strength);
    at++;
    // Forms without softness get 0, for which compute_speck_falloff gives full weight over the
    // whole disc.
    p->softness = 0;
    if (form.has_softness && at < count)
        parse_double(t[at++], &p->softness);
    if (at < count)
        parse_int(t[at], &p->mode);
    at++;
    p->method = speck_directional;
    if (form.has_method && at < count)
        parse_int(t[at], &p->method);
    // The controls' ranges: a line cannot make the search unbounded.
    p->radius = std::clamp(p->radius, 0.0, 250.0);
    // The patch search reaches 3 * radius * outer_factor, so these two limits hold it to 3 * 250 *
    // 4 = 3000 pixels.
    p->outer_factor = std::clamp(p->outer_factor, 1.0, 4.0);
}

// Reads the settings a new speck takes, then the list. The list's positions need the size of the
// working input, so that has to be bound before the keys are parsed.
bool parse_speck_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<speck_settings *>(settings);
    speck_entry &c = s->current;
    get_double_arg(count, tokens, u"radius", &c.radius);
    get_double_arg(count, tokens, u"outer_radius", &c.outer_factor);
    get_double_arg(count, tokens, u"strength", &c.strength);
    // A line without a softness value means a hard edge, not the default softness.
    if (get_double_arg(count, tokens, u"softness", &c.softness))
        c.softness = 0;
    get_int_arg(count, tokens, u"mode", &c.mode);
    get_int_arg(count, tokens, u"method", &c.method);
    c.radius = std::clamp(c.radius, 0.0, 250.0);
    c.outer_factor = std::clamp(c.outer_factor, 1.0, 4.0);
    int32_t n = 0, nx = 0, ny = 0;
    get_int_arg(count, tokens, u"nspecks", &n);
    // The list holds what its slots hold, whatever the text claims.
    n = std::clamp(n, 0, max_specks);
    const pixel_buffer *in = s->working_input;
    // Without an input the size counts as 1 x 1, which puts every position that is read at 0.
    const int32_t w = in ? in->width : 1, h = in ? in->height : 1;
    // Asks only when there are specks, an input and both sizes in the line, and the sizes differ.
    // Answering No keeps the list, scaled to the new size by its fractions; Yes empties it before
    // any group is read.
    if (n > 0 && in && !get_int_arg(count, tokens, u"nx", &nx) && !get_int_arg(count, tokens, u"ny", &ny) &&
        (nx != w || ny != h) &&
        show_message_box(frame_window,
                         u"Speck Removal input image does not match original image dimensions.\n Clear all specks?",
                         u"Warning", MB_YESNO) == IDYES)
        n = 0;
    s->count = n;
    if (n > 0)
        popup_begin_progress(0, n - 1, u"Speck Removal", false);
    for (int32_t i = 0; i < n; i++)
    {
        speck_entry &p = s->specks[i];
        // A speck the text does not hold changes nothing.
        p = speck_entry{};
        // remove_speck passes over radii up to 0.25, so a slot whose group is missing from the
        // text stays in the list without effect.
        p.radius = 0;
        // Tries the forms from the oldest to the newest and stops at the first key present for
        // this index.
        for (const speck_form &form : speck_forms)
        {
            char16_t key[32];
            format_text(key, 32, form.key, i);
            int at = 0;
            if (!find_arg(count, tokens, key, &at))
            {
                read_speck_group(count, tokens, at, form, w, h, &p);
                break;
            }
        }
        popup_update_progress(i);
    }
    if (n > 0)
        popup_end_progress();
    return false;
}

// Builds the command line that parse_speck_keys reads back. With for_default the list is left out
// and nspecks is 0, so a saved default carries the control values but no specks.
std::u16string write_speck_line(const transformation_run *run, bool for_default)
{
    const auto *s = static_cast<const speck_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    const int32_t w = in ? in->width : 0, h = in ? in->height : 0;
    const int32_t n = for_default ? 0 : s->count;
    char16_t amount[amount_settings_text_size];
    amount_settings a = s->amount;
    format_amount_settings(amount, &a);
    const speck_entry &c = s->current;
    std::u16string text;
    append_brush_text(&text,
                     u"speck 0 nx %d ny %d amount %s radius %4zf outer_radius %4zf strength %4zf softness %4zf "
                     u"mode %d method %d display %d sync_scroll %d auto_preview %d nspecks %d ",
                     w, h, amount, c.radius, c.outer_factor, c.strength, c.softness, c.mode, c.method, run->display,
                     run->sync_scroll, run->auto_preview, n);
    for (int32_t i = 0; i < n; i++)
    {
        // The reverse of read_speck_group for the newest form, with the values in the same order.
        // An image one pixel wide or high has no span to divide by, so its fraction is written as
        // 0.
        const speck_entry &p = s->specks[i];
        // Eight decimals give back the whole pixel on the widest images.
        append_brush_text(&text, u" speck_v4%d %8zf %8zf %4zf %4zf %4zf %4zf %d %d", i, w > 1 ? p.x / (w - 1) : 0.0,
                         h > 1 ? p.y / (h - 1) : 0.0, p.radius, p.outer_factor, p.strength, p.softness, p.mode,
                         p.method);
    }
    return text;
}

// ---- the methods -----------------------------------------------------------------------------

template<typename T>
int speck_mix(int a, int b, int w)
{
    // Moves a toward b by w / 255, by table for 8-bit samples and by calculation for 16-bit ones.
    // The weight is a byte in both cases.
    return sizeof(T) == 1 ? mix8_table(a, b, w) : mix8(a, b, w);
}

// One brightness per pixel, for comparing colours as a whole. Colour samples are stored B, G, R,
// so red is v[2].
template<int channels>
int speck_luma(const int *v)
{
    return channels == 1 ? v[0] : get_luma8(v[2], v[1], v[0]);
}

// Mode 1 accepts only a darker replacement, so light specks go and dark detail stays; mode 2 is
// the reverse. In mode 1 a current 200 takes a candidate of 180 but keeps its 200 against 220.
// Equal values are refused in both, which changes nothing.
bool speck_passes(int mode, int candidate, int current)
{
    return mode == 0 || (mode == 1 && candidate < current) || (mode == 2 && candidate > current);
}

// A bilinear sample in storage order (B, G, R), 0 beyond a pixel outside.
template<typename T, int channels>
void speck_sample(const pixel_buffer *b, double x, double y, int *v)
{
    if constexpr (channels == 1)
        v[0] = sizeof(T) == 1 ? sample_gray8(b, x, y, 0) : sample_gray16(b, x, y, 0);
    else if constexpr (sizeof(T) == 1)
        sample_rgb24(b, x, y, &v[2], &v[1], &v[0], 0, 0, 0);
    else
        sample_rgb48(b, x, y, &v[2], &v[1], &v[0], 0, 0, 0);
}

// Has no bounds check: x and y must already lie on the image, as a negative x would turn into a
// huge offset.
template<typename T, int channels>
T *speck_pixel(const pixel_buffer *b, int32_t x, int32_t y)
{
    return reinterpret_cast<T *>(b->rows[y]) + size_t(x) * channels;
}

// The falloff as a weight from 0 to 255. For radius 10 and softness 0.5, a pixel 8 away gets 0.4,
// or 102.
int speck_falloff_byte(int32_t dx, int32_t dy, int32_t r, double f)
{
    return round_to_int(compute_speck_falloff(dx, dy, r, f) * 255);
}

bool speck_inside(const pixel_buffer *b, int32_t x, int32_t y)
{
    return x >= 0 && x < b->width && y >= 0 && y < b->height;
}

// Samples a circle of radius R at 2n even steps, then tries each diameter through a sample as a
// mirror line and keeps the one about which the two halves of the ring agree best.
template<typename T, int channels>
double find_direction_typed(const pixel_buffer *b, int32_t cx, int32_t cy, int32_t R, int32_t n)
{
    std::vector<int> ring(size_t(2 * n) * channels);
    for (int32_t i = 0; i < n; i++)
    {
        const double a = i * std::numbers::pi / n;
        const double dx = R * std::cos(a), dy = R * std::sin(a);
        // Points beyond the image are moved to its edge, so they take an edge colour and not the
        // sampler's 0, which would look like a strong difference.
        const double w1 = b->width - 1, h1 = b->height - 1;
        speck_sample<T, channels>(b, std::clamp(cx + dx, 0.0, w1), std::clamp(cy + dy, 0.0, h1),
                                  &ring[size_t(i) * channels]);
        // The opposite point goes n places further on, so ring[k] lies at angle k * pi / n all the
        // way round.
        speck_sample<T, channels>(b, std::clamp(cx - dx, 0.0, w1), std::clamp(cy - dy, 0.0, h1),
                                  &ring[size_t(n + i) * channels]);
    }
    int32_t best = 0;
    double best_sum = 0;
    for (int32_t i = 0; i < n; i++)
    {
        double sum = 0;
        for (int32_t j = 0; j < n; j++)
        {
            // Samples p and q lie j steps to either side of sample i. The added 2n keeps the index
            // positive: with n 4, i 1 and j 3, i - j is -2 and becomes 6, while q is 4.
            const int32_t p = ((i - j) % (2 * n) + 2 * n) % (2 * n), q = (i + j) % (2 * n);
            for (int c = 0; c < channels; c++)
            {
                const double d = ring[size_t(p) * channels + size_t(c)] - ring[size_t(q) * channels + size_t(c)];
                sum += d * d;
            }
        }
        if (i == 0 || sum < best_sum)
            best = i, best_sum = sum;
    }
    return std::numbers::pi / 4 - best * std::numbers::pi / n;
}

// Rebuilds the disc from its rim: each pixel is interpolated between the two points where a line
// through it, at one common angle, meets the circle.
template<typename T, int channels>
void directional_typed(pixel_buffer *b, int32_t r, int S, double f, int32_t cx, int32_t cy, int32_t mode)
{
    // The ring runs one pixel outside the speck with samples about a pixel apart: for r 5, n is
    // 19, so 38 samples cover a circumference of 37.7.
    const double angle = find_speck_direction(b, cx, cy, r + 1, round_to_int((r + 1) * std::numbers::pi));
    const int32_t x0 = std::max(cx - r, 0), x1 = std::min(cx + r, b->width - 1);
    const int32_t y0 = std::max(cy - r, 0), y1 = std::min(cy + r, b->height - 1);
    // Works in place. A bilinear sample on the rim can take in neighbours just inside it that were
    // rebuilt a moment ago, so the scan order affects the result.
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++)
        {
            double p1x, p1y, p2x, p2y, w1, w2;
            // True means the pixel has no usable points, because it is not inside the circle or
            // both ends are off the image; it then keeps its value.
            if (get_speck_sample_points(b, cx, cy, r, angle, x, y, &p1x, &p1y, &p2x, &p2y, &w1, &w2))
                continue;
            int a[3] = {}, c[3] = {}, current[3] = {}, blended[3] = {};
            speck_sample<T, channels>(b, p1x, p1y, a);
            speck_sample<T, channels>(b, p2x, p2y, c);
            T *px = speck_pixel<T, channels>(b, x, y);
            const int fall = speck_falloff_byte(x - cx, y - cy, r, f);
            for (int k = 0; k < channels; k++)
            {
                current[k] = px[k];
                blended[k] = speck_mix<T>(px[k], round_to_int(a[k] * w1 + c[k] * w2), fall);
            }
            // The mode is judged on the brightness of the whole pixel, so its channels change
            // together or not at all.
            if (!speck_passes(mode, speck_luma<channels>(blended), speck_luma<channels>(current)))
                continue;
            // Strength is a second mix after the falloff. With full falloff, a current 200, a rim
            // value of 100 and strength 0.2 (S 51), the pixel becomes 180.
            for (int k = 0; k < channels; k++)
                px[k] = T(speck_mix<T>(current[k], blended[k], S));
        }
}

// The candidates of the patch search row by row: every centre within c of the speck but not
// within r of it on both axes.
struct speck_search
{
    const pixel_buffer *b;
    // The speck's centre and radius, the reach c of candidate centres on each axis, and the half
    // side e of the window that is compared.
    int32_t cx, cy, r, c, e;
    // Only centres whose window can reach the image are scored (the others could not count a
    // pair): the box x0.., y0.. of cols x rows of them, in list order.
    int32_t x0, y0, cols, rows;
    // The image under every candidate window, one plane per channel, from column plane_x and
    // row plane_y, plane_width wide: a window row then lies along a row of candidates.
    int32_t plane_x, plane_y, plane_width, plane_height;
    // 16 bits hold the samples of every supported type, so the inner loop needs one sample layout
    // only.
    std::vector<uint16_t> planes;
    std::vector<double> score; // -1 unscored or inside the speck square
};

// Adds (a - b[i])^2 to acc[i] for a run of candidates: one sample of the speck's window against
// the same place of each candidate's window.
PIXEL_LOOP_CLONES void add_squared_differences(uint32_t *__restrict acc, const uint16_t *__restrict b, int32_t a,
                                               int32_t n)
{
    // The 32-bit sums serve 8-bit images only: there d * d is at most 65025, while a 16-bit
    // difference squared could overflow int32_t.
    for (int32_t i = 0; i < n; i++)
    {
        const int32_t d = a - int32_t(b[i]);
        acc[i] += uint32_t(d * d);
    }
}
PIXEL_LOOP_CLONES void add_squared_differences(uint64_t *__restrict acc, const uint16_t *__restrict b, int32_t a,
                                               int32_t n)
{
    for (int32_t i = 0; i < n; i++)
    {
        // Widened before squaring, since 65535 squared does not fit 32 signed bits.
        const int64_t d = int64_t(a) - int64_t(b[i]);
        acc[i] += uint64_t(d * d);
    }
}

// The root mean square difference between the window about the speck and the window about
// each candidate of a row, over the pairs that both lie on the image and outside the speck's
// square from either centre.  The sums are whole numbers, so the scores are exact whatever the
// order of adding.
template<typename T, int channels, typename Acc>
void score_candidate_row(const speck_search &s, int32_t row, Acc *acc, int32_t *count_steps)
{
    // The loops are turned inside out: for each offset in the window, one sample of the speck's
    // surroundings is compared with a whole run of candidates lying side by side in memory. That
    // lets the innermost loop be a plain run over an array.
    const pixel_buffer *b = s.b;
    const int32_t sy = s.y0 + row, cols = s.cols;
    std::fill(acc, acc + cols, Acc(0));
    // count_steps holds changes in the pair count, not the counts: +1 where a run of candidates
    // begins and -1 just past its end. The extra slot takes the -1 of a run that ends at the last
    // column.
    std::fill(count_steps, count_steps + cols + 1, 0);
    for (int32_t oy = -s.e; oy <= s.e; oy++)
    {
        const int32_t ay = s.cy + oy, by = sy + oy;
        if (ay < 0 || ay >= b->height || by < 0 || by >= b->height)
            continue;
        const T *pa = reinterpret_cast<const T *>(b->rows[ay]);
        // In these rows some candidates would be compared with a pixel of the speck itself, and
        // those have to be cut out of the run.
        const bool cut_row = std::abs(by - s.cy) < s.r;
        const uint16_t *plane_row = s.planes.data() + size_t(by - s.plane_y) * size_t(s.plane_width);
        for (int32_t ox = -s.e; ox <= s.e; ox++)
        {
            const int32_t ax = s.cx + ox;
            if (ax < 0 || ax >= b->width || (std::abs(oy) < s.r && std::abs(ox) < s.r))
                continue;
            // Candidates whose pixel lies on the image, less those whose pixel lies in the
            // speck's square.
            const int32_t lo = std::max(0, -ox - s.x0), hi = std::min(cols - 1, b->width - 1 - ox - s.x0);
            // The second piece starts out empty (1 > 0) and is used only when the speck's square
            // splits the run.
            int32_t piece[2][2] = {{lo, hi}, {1, 0}};
            if (cut_row)
            {
                // With cx 100, r 5, x0 80 and ox 0, columns 16 to 24 stand for x 96 to 104 and are
                // cut, so a row of 41 candidates leaves the runs 0..15 and 25..40.
                const int32_t cut_lo = s.cx - ox - s.r + 1 - s.x0, cut_hi = s.cx - ox + s.r - 1 - s.x0;
                piece[0][1] = std::min(hi, cut_lo - 1);
                piece[1][0] = std::max(lo, cut_hi + 1), piece[1][1] = hi;
            }
            // Where candidate 0 finds its pixel for this offset in a plane row; candidate i finds
            // its own i places further on.
            const int32_t offset = s.x0 + ox - s.plane_x;
            for (const auto &p : piece)
            {
                if (p[0] > p[1])
                    continue;
                // For the runs 0..15 and 25..40 this gives +1 at 0, -1 at 16, +1 at 25 and -1 at
                // 41. A pair counts once whatever the number of channels; that scales all scores
                // alike and leaves their order as it is.
                count_steps[p[0]]++, count_steps[p[1] + 1]--;
                for (int k = 0; k < channels; k++)
                    add_squared_differences(acc + p[0],
                                            plane_row + size_t(k) * s.planes.size() / channels + size_t(offset + p[0]),
                                            int32_t(pa[channels * ax + k]), p[1] - p[0] + 1);
            }
        }
    }
}

// Worker for a range of candidate rows. Its sums and steps are its own, and each row writes only
// its own part of score, so the threads need no lock.
template<typename T, int channels, typename Acc>
uint8_t score_speck_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    auto *s = static_cast<speck_search *>(data);
    std::vector<Acc> acc(size_t(s->cols));
    std::vector<int32_t> count_steps(size_t(s->cols) + 1);
    for (int32_t row = first; row <= last; row++)
    {
        score_candidate_row<T, channels, Acc>(*s, row, acc.data(), count_steps.data());
        const int32_t sy = s->y0 + row;
        double *slot = s->score.data() + size_t(row) * size_t(s->cols);
        int64_t n = 0;
        for (int32_t col = 0; col < s->cols; col++)
        {
            // The running total of the steps is the number of pairs for this candidate.
            n += count_steps[size_t(col)];
            const int32_t sx = s->x0 + col;
            // Marks centres inside the speck's square, and those without a single pair, which also
            // avoids dividing by zero. find_speck_patch passes over negative scores.
            slot[col] = (std::abs(sx - s->cx) <= s->r && std::abs(sy - s->cy) <= s->r) || n <= 0
                            ? -1
                            : std::sqrt(double(acc[size_t(col)]) / double(n));
        }
        // A stop ends the whole search; find_speck_patch then reports no patch and the speck stays
        // as it was.
        if (const uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The image under every candidate window in planes (the part of x0 - e .. x1 + e, y0 - e ..
// y1 + e on the image).
template<typename T, int channels>
void fill_speck_planes(speck_search *s)
{
    // Must run before the rows are scored: it sets the plane's position and size, from which
    // score_candidate_row works out its offsets.
    const pixel_buffer *b = s->b;
    const int32_t left = std::max(0, s->x0 - s->e), right = std::min(b->width - 1, s->x0 + s->cols - 1 + s->e);
    const int32_t top = std::max(0, s->y0 - s->e), bottom = std::min(b->height - 1, s->y0 + s->rows - 1 + s->e);
    s->plane_x = left, s->plane_y = top;
    s->plane_width = std::max(0, right - left + 1), s->plane_height = std::max(0, bottom - top + 1);
    const size_t plane = size_t(s->plane_width) * size_t(s->plane_height);
    s->planes.assign(plane * channels, 0);
    for (int32_t y = top; y <= bottom; y++)
    {
        const T *in = reinterpret_cast<const T *>(b->rows[y]);
        uint16_t *out = s->planes.data() + size_t(y - top) * size_t(s->plane_width);
        // Takes the interleaved channels apart: channel k of column x goes to k * plane + (x -
        // left) within the row. The scoring loop can then step through one channel without gaps.
        for (int32_t x = left; x <= right; x++)
            for (int k = 0; k < channels; k++)
                out[size_t(k) * plane + size_t(x - left)] = in[channels * x + k];
    }
}

// Copies the disc about (sx, sy) over the disc about (cx, cy). The loop covers a square, but the
// falloff is 0 beyond r and leaves the corners alone.
template<typename T, int channels>
void copy_patch_typed(const pixel_buffer *src, pixel_buffer *dst, int32_t cx, int32_t cy, int32_t r, int32_t sx,
                      int32_t sy, int32_t mode, int S, double f)
{
    for (int32_t y = cy - r; y <= cy + r; y++)
        for (int32_t x = cx - r; x <= cx + r; x++)
        {
            const int32_t qx = x + sx - cx, qy = y + sy - cy;
            // A pixel is skipped when either it or its counterpart is off the image, so a patch
            // that hangs over the edge fills only part of the speck.
            if (!speck_inside(dst, x, y) || !speck_inside(src, qx, qy))
                continue;
            T *d = speck_pixel<T, channels>(dst, x, y);
            const T *q = speck_pixel<T, channels>(src, qx, qy);
            const int fall = speck_falloff_byte(x - cx, y - cy, r, f);
            int current[3] = {}, source[3] = {};
            for (int k = 0; k < channels; k++)
                current[k] = d[k], source[k] = q[k];
            // Judged on the source pixel before falloff and strength, unlike the directional
            // method, which compares the blended colour.
            if (!speck_passes(mode, speck_luma<channels>(source), speck_luma<channels>(current)))
                continue;
            for (int k = 0; k < channels; k++)
                d[k] = T(speck_mix<T>(current[k], speck_mix<T>(current[k], source[k], fall), S));
        }
}

// Each pixel is the mean of two straight interpolations, one between the columns beside the
// speck's square and one between the rows below and above it.
template<typename T, int channels>
void four_way_typed(pixel_buffer *b, int32_t r, int S, double f, int32_t cx, int32_t cy, int32_t mode)
{
    const int32_t W = b->width, H = b->height;
    const int32_t gl = std::clamp(cx - r, 0, W - 1), gh = std::clamp(cx + r, 0, W - 1);
    const int32_t bl = std::clamp(cy - r, 0, H - 1), bh = std::clamp(cy + r, 0, H - 1);
    // One pixel outside the square on each side, or the image's own edge where there is nothing
    // further out.
    const int32_t L = std::max(gl - 1, 0), Rc = gh + 1 < W ? gh + 1 : W - 1;
    const int32_t Bt = std::max(bl - 1, 0), Tp = bh + 1 < H ? bh + 1 : H - 1;
    // Besides giving up on a square without extent, this keeps bh - bl and gh - gl above zero for
    // the divisions below.
    if (L == Rc || Bt == Tp || gl == gh || bl == bh)
        return;
    for (int32_t i = -r; i <= r; i++)
    {
        const int32_t y = cy + i;
        if (y < 0 || y >= H)
            continue;
        // The weight of the upper row, rising from 0 at bl to 255 at bh. With bl 10, bh 20 and y
        // 14, tv is 102 and uv 153.
        const int tv = (y - bl) * 255 / (bh - bl), uv = 255 - tv;
        for (int32_t j = -r; j <= r; j++)
        {
            const int32_t x = cx + j;
            if (x < 0 || x >= W)
                continue;
            const int wf = speck_falloff_byte(j, i, r, f);
            if (wf == 0)
                continue;
            const int th = (x - gl) * 255 / (gh - gl), uh = 255 - th;
            T *px = speck_pixel<T, channels>(b, x, y);
            const T *pr = speck_pixel<T, channels>(b, Rc, y), *pl = speck_pixel<T, channels>(b, L, y);
            const T *pt = speck_pixel<T, channels>(b, x, Tp), *pb = speck_pixel<T, channels>(b, x, Bt);
            for (int k = 0; k < channels; k++)
            {
                // th + uh and tv + uv are 255 each, so 510 brings the sum back to one sample. Even
                // 65535 * 510 fits an int.
                const int interpolated = (th * pr[k] + uh * pl[k] + tv * pt[k] + uv * pb[k]) / 510;
                const int current = px[k], candidate = speck_mix<T>(current, interpolated, wf);
                // Tested channel by channel here and in shrink_typed, so one channel of a pixel
                // may change while another is kept.
                if (speck_passes(mode, candidate, current))
                    px[k] = T(speck_mix<T>(current, candidate, S));
            }
        }
    }
}

// Fills the speck by pulling the surroundings inward: each pixel takes the colour found further
// out in its own direction from the centre.
template<typename T, int channels>
void shrink_typed(pixel_buffer *b, int32_t r, int S, double f, int32_t cx, int32_t cy, int32_t mode)
{
    const int32_t W = b->width, H = b->height;
    // Also catches r = 0, which would otherwise divide by zero in the distance formula.
    if (std::clamp(cx + r, 0, W - 1) == std::clamp(cx - r, 0, W - 1) ||
        std::clamp(cy + r, 0, H - 1) == std::clamp(cy - r, 0, H - 1))
        return;
    for (int32_t i = -2 * r; i <= 2 * r; i++)
    {
        const int32_t y = cy + i;
        if (y < 0 || y >= H)
            continue;
        for (int32_t j = -2 * r; j <= 2 * r; j++)
        {
            const int32_t x = cx + j;
            if (x < 0 || x >= W)
                continue;
            // The falloff is 0 beyond r, so of this wider square only the disc of radius r is
            // changed.
            const int wf = speck_falloff_byte(j, i, r, f);
            if (wf == 0)
                continue;
            double d = std::hypot(double(j), double(i));
            // Maps distance d to r * (1 + (d / r)^2 / 4), which is never less than r, so colours
            // come from outside the disc. For r 8, the centre reads at 8, a pixel 4 out at 8.5 and
            // the rim at 10.
            if (d < 2 * r)
                d = (d / r * 0.25 * d / r + 1) * r;
            // The centre has no direction of its own and reads along the positive x axis.
            const double direction = i == 0 && j == 0 ? 0 : std::atan2(double(i), double(j));
            int v[3] = {};
            speck_sample<T, channels>(b, cx + d * std::cos(direction), cy + d * std::sin(direction), v);
            T *px = speck_pixel<T, channels>(b, x, y);
            for (int k = 0; k < channels; k++)
            {
                const int current = px[k], candidate = speck_mix<T>(current, v[k], wf);
                if (speck_passes(mode, candidate, current))
                    px[k] = T(speck_mix<T>(current, candidate, S));
            }
        }
    }
}

bool speck_type_ok(const pixel_buffer *b)
{
    // Relies on the four supported types being neighbours in the enumeration. The type switches
    // below do too: their default case handles rgb48 and would misread a type added in between.
    return b && has_pixels(b) && b->type >= pixel_type_gray8 && b->type <= pixel_type_rgb48;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_speck(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    const auto *s = static_cast<const speck_settings *>(run->settings);
    // Sets the error text as well, unlike the allocation failure below, which only returns 1.
    if (!speck_type_ok(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    // The specks are rebuilt on a copy, because the amount step at the end needs the input
    // unchanged to blend with.
    pixel_buffer work{};
    // work starts zeroed, so it can be freed whichever of the two calls failed.
    if (copy_pixel_buffer(in, &work) || alloc_output_like(in, run->output))
    {
        free_pixel_buffer(&work);
        return 1;
    }
    for (int32_t i = 0; i < s->count; i++)
        remove_speck(&work, s->specks[i]);
    const uint8_t failed = apply_amount_to_output(in, &work, run->output, run_amount(run)) ? 1 : 0;
    free_pixel_buffer(&work);
    return failed;
}

// Shared by the window, through speck_window, and by run_speck, so both parse the same keys and
// start from the same defaults.
const transformation_steps speck_steps = {
    .command = u"speck",
    .title = u"Speck Removal",
    .amount_enabled = 1,
    .settings_size = sizeof(speck_settings),
    .state_size = sizeof(click_tool_state),
    .default_display = 2,
    .bind_input = bind_click_tool_input<speck_settings>,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_click_tool_defaults<speck_settings>,
    .parse_keys = parse_speck_keys,
    .process = process_speck,
    .free_state = free_click_tool_state,
};


// ---- window ----------------------------------------------------------------------------------

constexpr int speck_radius_label_id = 101, speck_radius_slider_id = 102;
// Ids 101 to 108 appear again as plain numbers in speck_wide_controls; a label or slider added
// here must be added there to follow the window's width.
constexpr int speck_outer_label_id = 103, speck_outer_slider_id = 104;
constexpr int speck_strength_label_id = 105, speck_strength_slider_id = 106;
constexpr int speck_softness_label_id = 107, speck_softness_slider_id = 108;
constexpr int speck_mode_id = 109, speck_method_id = 110, speck_rotate_id = 111;
constexpr int speck_input_pane = 0;

speck_settings *speck_settings_of(transformation_window *w)
{
    return static_cast<speck_settings *>(w->run.settings);
}
click_tool_state *speck_state_of(transformation_window *w)
{
    return static_cast<click_tool_state *>(w->run.state);
}

int write_speck_window_line(const transformation_window *w, char16_t *out, size_t size)
{
    return copy_click_tool_line(write_speck_line(&w->run, false), out, size);
}

// An exponential scale that leaves more travel for small radii: 0 at the left, 250 at the right
// and about 29.8 in the middle. refresh_speck_controls goes the other way with the same 250 and 4,
// so change them together.
double speck_radius_of_slider(int position)
{
    return 250 * (std::exp(4.0 * position / slider_scale) - 1) / (std::exp(4.0) - 1);
}

void show_speck_labels(transformation_window *w)
{
    const speck_entry &c = speck_settings_of(w)->current;
    char16_t text[80];
    format_text(text, 80, u"Speck Radius: %1f", c.radius);
    SetWindowTextW(GetDlgItem(w->window, speck_radius_label_id), text);
    format_text(text, 80, u"Speck Outer Radius Factor: %2zf", c.outer_factor);
    SetWindowTextW(GetDlgItem(w->window, speck_outer_label_id), text);
    format_text(text, 80, u"Speck Strength: %1f", c.strength * 100);
    SetWindowTextW(GetDlgItem(w->window, speck_strength_label_id), text);
    format_text(text, 80, u"Speck Softness: %1f", c.softness * 100);
    SetWindowTextW(GetDlgItem(w->window, speck_softness_label_id), text);
}

// Sets every control from the current settings. It is needed whenever these change by other means
// than the sliders, such as selecting a speck or turning the wheel.
void refresh_speck_controls(transformation_window *w)
{
    const speck_entry &c = speck_settings_of(w)->current;
    HWND win = w->window;
    show_speck_labels(w);
    set_slider_values(GetDlgItem(win, speck_radius_slider_id), map_value_to_log_slider(c.radius, 250, 4), -1);
    // The factor's range 1 to 4 is spread over the slider, so 2.5 stands in the middle;
    // speck_control_message undoes this.
    set_slider_values(GetDlgItem(win, speck_outer_slider_id), round_to_int((c.outer_factor - 1) * slider_scale / 3),
                      -1);
    set_slider_values(GetDlgItem(win, speck_strength_slider_id), round_to_int(c.strength * slider_scale), -1);
    set_slider_values(GetDlgItem(win, speck_softness_slider_id), round_to_int(c.softness * slider_scale), -1);
    // A command line can hold any number here, so the list selection is limited while the stored
    // value stays as it was.
    set_popup_list_selection(GetDlgItem(win, speck_mode_id), std::clamp(c.mode, 0, 2));
    set_popup_list_selection(GetDlgItem(win, speck_method_id), std::clamp(c.method, 0, 3));
    // Only the patch search uses the outer factor, so its label and slider are hidden for the
    // other methods.
    const int patch = c.method == speck_patch_match ? SW_SHOW : SW_HIDE;
    ShowWindow(GetDlgItem(win, speck_outer_label_id), patch);
    ShowWindow(GetDlgItem(win, speck_outer_slider_id), patch);
}

void draw_speck_circles(transformation_window *w, HDC dc)
{
    const speck_settings *s = speck_settings_of(w);
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
    if (!dc || s->count == 0 || !get_click_tool_view(w, &shown, &view, &display, &pane))
        return;
    const click_tool_marks marks(dc, pane, NULL_BRUSH);
    const double zoom = view->zoom > 0 ? view->zoom : 1;
    for (int32_t i = 0; i < s->count; i++)
    {
        const speck_entry &p = s->specks[i];
        int x = 0, y = 0;
        map_pane_image_to_window(shown, view, display, &pane, p.x, p.y, &x, &y);
        // At least one window pixel, so a tiny speck on a zoomed-out image still shows a circle.
        const int r = std::max(1, round_to_int(p.radius * zoom));
        Ellipse(dc, x - r, y - r, x + r, y + r);
        if (p.method == speck_patch_match)
        {
            // The same product as the reach remove_speck hands to the search, times the zoom:
            // radius 5 and factor 1 at zoom 2 draw a circle of 30.
            const int outer = std::max(2, round_to_int(p.radius * zoom * 3 * p.outer_factor));
            Ellipse(dc, x - outer, y - outer, x + outer, y + outer);
        }
        draw_marker(dc, x, y, i == speck_state_of(w)->selected ? 2 : 0, &w->font);
    }
}

// Index of the speck under a window point; callers take a negative number as no hit.
int32_t find_speck_at(transformation_window *w, int x, int y)
{
    const speck_settings *s = speck_settings_of(w);
    return find_click_tool_point(w, x, y, s->count, [s](int32_t i, double *px, double *py) {
        *px = s->specks[i].x, *py = s->specks[i].y;
    });
}

// Handles the mouse on the input pane: Shift-click adds a speck, Ctrl-click removes one, a plain
// click selects and starts a drag, and the wheel resizes the selected speck. It returns true for
// the mouse messages it deals with, even when nothing changed.
bool speck_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    speck_settings *s = speck_settings_of(w);
    click_tool_state *state = speck_state_of(w);
    // Painting comes first because it needs no input or mouse point; here wparam carries the
    // device context.
    if (message == WM_PAINT)
    {
        draw_speck_circles(w, reinterpret_cast<HDC>(wparam));
        return false;
    }
    const pixel_buffer *in = s->working_input;
    if (!in)
        return false;
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    double ix = 0, iy = 0;
    // Used by the button and move cases only. A Win32 wheel message carries screen coordinates,
    // and its case does not look at this point.
    map_click_tool_point(w, x, y, &ix, &iy);
    const bool inside = ix >= 0 && ix <= in->width - 1 && iy >= 0 && iy <= in->height - 1;
    switch (message)
    {
    case WM_LBUTTONDOWN:
        if (!inside)
            return true;
        if (wparam & MK_SHIFT)
        {
            if (s->count >= max_specks)
                report_error(u"Too many specks");
            else
            {
                // A new speck takes the control values as they are now; later changes reach it
                // only while it is selected.
                speck_entry p = s->current;
                p.x = ix, p.y = iy;
                s->specks[s->count] = p;
                state->selected = s->count++;
            }
            invalidate_panes();
            preview_transformation(w);
            return true;
        }
        if (wparam & MK_CONTROL)
        {
            const int32_t hit = find_speck_at(w, x, y);
            if (hit >= 0)
            {
                remove_click_tool_entry(s->specks, &s->count, hit);
                // The entries after the removed one move, so an old index could now name a
                // different speck.
                state->selected = -1;
            }
            invalidate_panes();
            preview_transformation(w);
            return true;
        }
        // A miss gives a negative index, which clears the selection and keeps the move case from
        // dragging.
        state->selected = state->dragged = find_speck_at(w, x, y);
        if (state->selected >= 0)
        {
            // Loads the speck's values into the controls; otherwise the next slider move would
            // give it the values of the speck selected before.
            s->current = s->specks[state->selected];
            refresh_speck_controls(w);
            begin_click_tool_drag(frame);
        }
        else
            set_click_tool_cursor(false);
        invalidate_panes();
        return true;
    case WM_MOUSEMOVE:
        if (state->dragged >= 0 && state->dragged < s->count)
        {
            // The position is not held to the image. A speck dragged off it stays in the list, and
            // remove_speck leaves the image alone while its centre is outside.
            move_click_tool_markers(w, frame, draw_speck_circles, [&] {
                s->specks[state->dragged].x = ix, s->specks[state->dragged].y = iy;
            });
            return true;
        }
        set_click_tool_cursor(inside && find_speck_at(w, x, y) >= 0);
        return true;
    case WM_LBUTTONUP:
        // The preview waits for the release, as rebuilding at each mouse move would be slow.
        if (end_click_tool_drag(&state->dragged, frame))
            preview_transformation(w);
        return true;
    case WM_MOUSEWHEEL:
    {
        if (state->selected < 0 || state->selected >= s->count)
            return true;
        // Ignores turns of less than 30; a standard wheel notch is 120.
        if (GET_WHEEL_DELTA_WPARAM(wparam) / 30 == 0)
            return true;
        s->current.radius = scale_radius_by_wheel(s->current.radius, wparam, 1, 250);
        // The speck and the current settings get the same radius, so the slider and the circle
        // agree.
        s->specks[state->selected].radius = s->current.radius;
        refresh_speck_controls(w);
        invalidate_panes();
        preview_transformation(w);
        return true;
    }
    default: return false;
    }
}

// Quarter turns of the speck locations about the image centre.
void rotate_specks(speck_settings *s, bool clockwise)
{
    const pixel_buffer *in = s->working_input;
    if (!in)
        return;
    // Last column and row, the same base as the stored fractions.
    const double W = in->width - 1, H = in->height - 1;
    for (int32_t i = 0; i < s->count; i++)
    {
        speck_entry &p = s->specks[i];
        // Turning is done on fractions, so positions stay on an image that is not square. On 101 x
        // 51, a speck at (100, 10) has u 1 and v 0.2 and goes clockwise to (20, 0). A side of one
        // pixel counts as fraction 0.
        const double u = W > 0 ? p.x / W : 0, v = H > 0 ? p.y / H : 0;
        if (clockwise)
            p.x = v * W, p.y = (1 - u) * H;
        else
            p.x = (1 - v) * W, p.y = u * H;
    }
}

int create_speck_controls(transformation_window *w, int x, int y, int *width)
{
    click_tool_state *state = speck_state_of(w);
    state->window_made = 1;
    state->overlay = reinterpret_cast<void *>(speck_overlay);
    // Index 0 is a real speck, so none selected and none dragged has to be -1.
    state->selected = state->dragged = -1;
    const int top = y;
    *width = 0;
    // The button order matters: speck_control_message takes button 1 as clockwise.
    const char16_t *const rotate[] = {u"Rotate 90 CCW.bmp", u"redo.bmp"};
    const char16_t *const rotate_tips[] = {u"Rotate speck locations counter clockwise",
                                           u"Rotate speck locations clockwise"};
    HWND rotate_bar = create_image_bar(get_button_row_end(w), w->font.spacing, image_bar_push, w->font.button_size, 2,
                                       1, rotate, rotate_tips, w->window, speck_rotate_id);
    // The window reaches one spacing past the bar beside the button row.
    *width = get_control_right(w->window, rotate_bar) - x;
    // Each label is measured with its widest text, so the row has room for any value the slider
    // can reach.
    const struct
    {
        const char16_t *text, *widest;
        int label, slider;
    } rows[] = {{u"Speck Radius: 5.0", u"Speck Radius: 250.0", speck_radius_label_id, speck_radius_slider_id},
                {u"Speck Outer Radius Factor: 1", u"Speck Outer Radius Factor: 4.00", speck_outer_label_id,
                 speck_outer_slider_id},
                {u"Speck Strength: 100.0", u"Speck Strength: 100.0", speck_strength_label_id,
                 speck_strength_slider_id},
                {u"Speck Softness: 50.0", u"Speck Softness: 100.0", speck_softness_label_id, speck_softness_slider_id}};
    for (const auto &row : rows)
    {
        const char16_t *const widest[] = {row.widest, nullptr};
        add_label_row(w, x, &y, width, row.text, widest, row.label);
        add_slider_row(w, x, &y, width, 0, row.slider);
    }
    // The chosen entry's index is stored as the mode, so the entries must keep the order
    // speck_passes expects.
    add_popup_list_row(w, x, &y, width, 0,
                       u"Remove:\0Light and Dark Specks\0Light Specks Only\0Dark Specks Only\0\u0001", speck_mode_id);
    add_popup_list_row(w, x, &y, width, 0,
                       u"Method:\0Directional Interpolation\0Patch Match\0Four Way Interpolation\0Shrink\0\u0001",
                       speck_method_id);
    // The overlay goes in only after the controls exist and the selection is cleared, since its
    // clicks refresh the controls and read that selection.
    set_overlay(speck_overlay, w, speck_input_pane);
    refresh_speck_controls(w);
    return y - top;
}

// Each change goes to the current settings and, if a speck is selected, to that speck too.
bool speck_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    speck_settings *s = speck_settings_of(w);
    click_tool_state *state = speck_state_of(w);
    // Checked against count as well, because the list can become shorter than an old selection.
    speck_entry *selected = state->selected >= 0 && state->selected < s->count ? &s->specks[state->selected] : nullptr;
    speck_entry &c = s->current;
    const int id = int(wparam);
    switch (message)
    {
    case control_clicked_message: retake_click_tool_overlay(w, speck_overlay, speck_input_pane); return false;
    case slider_moved_message:
    case slider_released_message:
    {
        // The position is in the low word of lparam, read as a signed number.
        const int v = int(int16_t(lparam & 0xFFFF));
        switch (id)
        {
        case speck_radius_slider_id: c.radius = speck_radius_of_slider(v); break;
        case speck_outer_slider_id: c.outer_factor = v * 3.0 / slider_scale + 1; break;
        case speck_strength_slider_id: c.strength = v / double(slider_scale); break;
        case speck_softness_slider_id: c.softness = v / double(slider_scale); break;
        default: return false;
        }
        if (selected)
            selected->radius = c.radius, selected->outer_factor = c.outer_factor, selected->strength = c.strength,
            selected->softness = c.softness;
        show_speck_labels(w);
        // Only these two sliders alter the circles on the pane; strength and softness need no
        // repaint.
        if (id == speck_radius_slider_id || id == speck_outer_slider_id)
            invalidate_panes();
        // True only on release and with a speck selected: the current settings alone do not change
        // the picture.
        return message == slider_released_message && selected;
    }
    case popup_list_changed_message:
        if (id == speck_mode_id)
            c.mode = int32_t(lparam);
        else if (id == speck_method_id)
            c.method = int32_t(lparam);
        else
            return false;
        if (selected)
            selected->mode = c.mode, selected->method = c.method;
        // Refreshes everything, since a new method may show or hide the outer factor row; the
        // repaint does the same for the outer circle.
        refresh_speck_controls(w);
        invalidate_panes();
        return selected != nullptr;
    case image_bar_click_message:
        // A press tells the button; the release comes as -1 - button.
        if (id != speck_rotate_id || lparam < 0)
            return false;
        rotate_specks(s, lparam == 1);
        invalidate_panes();
        return true;
    default: return false;
    }
}

bool speck_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    // Save As Default keeps the controls without specks.
    return handle_click_tool_save_default(w, message, wparam, lparam, result, write_speck_line);
}

// The rows that follow the window's width.
constexpr int32_t speck_wide_controls[] = {101, 102, 103, 104, 105, 106, 107, 108, 0};

// Ties the window to speck_steps, so the preview runs the same process_speck as run_speck does.
const transformation_window_steps speck_window = {
    .steps = &speck_steps,
    .class_name = u"speck",
    .settings_title = u"Speck",
    .earlier_settings_title = u"Speck Removal",
    .help_topic = 1400,
    .mask_count = 1,
    .fixed_height = 1,
    .create_controls = create_speck_controls,
    .wide_controls = speck_wide_controls,
    .refresh_controls = refresh_speck_controls,
    .control_message = speck_control_message,
    .window_message = speck_window_message,
    .write_line = write_speck_window_line,
};

} // namespace

// Weight of a pixel at offset (dx, dy): 1 in the core up to (1 - f) * r, then falling evenly to 0
// at r. With r 10 and f 0.5 the core ends at 5 and a pixel 8 away gets 0.4.
double compute_speck_falloff(int32_t dx, int32_t dy, int32_t r, double f)
{
    const double d = std::hypot(double(dx), double(dy));
    if (d > r)
        return 0;
    // Leaving here for f = 0 avoids dividing by it. With r = 0 the centre also leaves here, before
    // the division by r.
    if (f == 0 || d <= (1 - f) * r)
        return 1;
    return 1 / f - (1 / f) * d / r;
}

double find_speck_direction(const pixel_buffer *b, int32_t cx, int32_t cy, int32_t R, int32_t n)
{
    if (n <= 0 || !speck_type_ok(b))
        return 0;
    switch (b->type)
    {
    case pixel_type_gray8: return find_direction_typed<uint8_t, 1>(b, cx, cy, R, n);
    case pixel_type_rgb24: return find_direction_typed<uint8_t, 3>(b, cx, cy, R, n);
    case pixel_type_gray16: return find_direction_typed<uint16_t, 1>(b, cx, cy, R, n);
    default: return find_direction_typed<uint16_t, 3>(b, cx, cy, R, n);
    }
}

// Finds where the line through (x, y) at the given angle meets the circle of radius c, and weights
// the two points by nearness. Returns true when there is nothing to interpolate from; the outputs
// are then not to be used.
bool get_speck_sample_points(const pixel_buffer *b, double cx, double cy, double c, double angle, int32_t x,
                             int32_t y, double *p1x, double *p1y, double *p2x, double *p2y, double *w1, double *w2)
{
    const double dx = x - cx, dy = y - cy;
    if (dx * dx + dy * dy >= c * c)
        return true;
    // At the centre both points are equally far away, so each gets half.
    if (dx == 0 && dy == 0)
    {
        *p1x = cx + c * std::cos(angle), *p1y = cy + c * std::sin(angle);
        *p2x = cx - c * std::cos(angle), *p2y = cy - c * std::sin(angle);
        *w2 = 0.5;
    }
    else if (std::abs(angle) < 0.0001)
    {
        // h is half the chord, and w2 the distance to p1 over the whole chord. With c 5, dy 3 and
        // dx 2, h is 4 and w2 is 2 / 8 = 0.25, so the nearer p1 gets 0.75.
        const double h = std::sqrt(c * c - dy * dy);
        *p1x = cx + h, *p1y = y, *p2x = cx - h, *p2y = y;
        *w2 = (h - dx) / (2 * h);
    }
    else if (std::abs(angle - std::numbers::pi / 2) < 0.0001)
    {
        // An upright line has no finite slope for the general case below, so it is solved with x
        // and y exchanged.
        const double h = std::sqrt(c * c - dx * dx);
        *p1x = x, *p1y = cy + h, *p2x = x, *p2y = cy - h;
        *w2 = (h - dy) / (2 * h);
    }
    else
    {
        // Relative to the centre the line is v = t * u + q. Put into u * u + v * v = c * c it
        // gives A * u * u + B * u + q * q - c * c = 0. For t 1, q 0 and c 5, D is 200 and the
        // roots are about 3.54 and -3.54.
        const double t = std::tan(angle), q = dy - t * dx, A = t * t + 1, B = 2 * t * q;
        const double D = B * B - 4 * A * (q * q - c * c);
        if (D <= 0)
            return true;
        const double u1 = (std::sqrt(D) - B) / (2 * A), u2 = (-B - std::sqrt(D)) / (2 * A);
        *p1x = cx + u1, *p1y = cy + t * u1 + q, *p2x = cx + u2, *p2y = cy + t * u2 + q;
        *w2 = std::hypot(dx - u1, dy - (t * u1 + q)) / std::hypot(u2 - u1, t * (u2 - u1));
    }
    *w1 = 1 - *w2;
    const auto outside = [b](double px, double py) {
        return px < 0 || px > b->width - 1 || py < 0 || py > b->height - 1;
    };
    const bool out1 = outside(*p1x, *p1y), out2 = outside(*p2x, *p2y);
    if (out1 && out2)
        return true;
    // With one end off the image, the other supplies the whole colour.
    if (out1)
        *w1 = 0, *w2 = 1;
    else if (out2)
        *w1 = 1, *w2 = 0;
    return false;
}

void remove_speck_directional(pixel_buffer *b, int32_t r, double s, double f, int32_t cx, int32_t cy, int32_t mode)
{
    if (!speck_type_ok(b) || !speck_inside(b, cx, cy))
        return;
    const int S = round_to_int(s * 255);
    switch (b->type)
    {
    case pixel_type_gray8: directional_typed<uint8_t, 1>(b, r, S, f, cx, cy, mode); break;
    case pixel_type_rgb24: directional_typed<uint8_t, 3>(b, r, S, f, cx, cy, mode); break;
    case pixel_type_gray16: directional_typed<uint16_t, 1>(b, r, S, f, cx, cy, mode); break;
    default: directional_typed<uint16_t, 3>(b, r, S, f, cx, cy, mode); break;
    }
}

// Scores the centres around the speck by how well their surroundings match the speck's own, and
// returns the best in (sx, sy). False means the search was stopped or had no candidate to score.
bool find_speck_patch(const pixel_buffer *b, int32_t cx, int32_t cy, int32_t r, int32_t outer, int32_t *sx,
                      int32_t *sy)
{
    *sx = *sy = 0;
    // Centres go out to c on each axis, so a patch of radius r ends at most one pixel past outer.
    // With r 5 and outer 15, c is 11.
    const int32_t c = outer - r + 1;
    if (!speck_type_ok(b) || c <= 0)
        return false;
    // The compared window is slightly larger than the speck, and its inside is left out, so only a
    // frame counts: for r 10, e is 11 and the frame has 23 * 23 - 19 * 19 = 168 pixels.
    const int32_t e = round_to_int(r * 1.1);
    const int32_t x0 = std::max(cx - c, -e), x1 = std::min(cx + c, b->width - 1 + e);
    const int32_t y0 = std::max(cy - c, -e), y1 = std::min(cy + c, b->height - 1 + e);
    if (x0 > x1 || y0 > y1)
        return false;
    speck_search search{b, cx, cy, r, c, e, x0, y0, x1 - x0 + 1, y1 - y0 + 1, 0, 0, 0, 0, {}, {}};
    search.score.assign(size_t(search.cols) * size_t(search.rows), -1);
    // 8-bit sums fit 32 bits while a window holds at most 2^32 / 255^2 samples.
    const bool narrow = int64_t(2 * e + 1) * (2 * e + 1) * 3 * 255 * 255 < (int64_t(1) << 32);
    rows_callback callback = nullptr;
    switch (b->type)
    {
    case pixel_type_gray8:
        fill_speck_planes<uint8_t, 1>(&search);
        // The test above counts three channels for gray as well, so 32-bit sums are used up to e =
        // 73, a window of 147 x 147, and 64-bit ones beyond.
        callback = narrow ? score_speck_rows<uint8_t, 1, uint32_t> : score_speck_rows<uint8_t, 1, uint64_t>;
        break;
    case pixel_type_rgb24:
        fill_speck_planes<uint8_t, 3>(&search);
        callback = narrow ? score_speck_rows<uint8_t, 3, uint32_t> : score_speck_rows<uint8_t, 3, uint64_t>;
        break;
    case pixel_type_gray16:
        fill_speck_planes<uint16_t, 1>(&search);
        callback = score_speck_rows<uint16_t, 1, uint64_t>;
        break;
    default:
        fill_speck_planes<uint16_t, 3>(&search);
        callback = score_speck_rows<uint16_t, 3, uint64_t>;
        break;
    }
    // The standard library may report 0 processors when it cannot tell, hence at least one thread.
    const int32_t threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    if (run_rows(threads, callback, u"Speck Removal", search.cols, search.rows, search.rows, true, false, false,
                 &search))
        return false;
    double best = -1;
    for (size_t i = 0; i < search.score.size(); i++)
    {
        const double v = search.score[i];
        // Only a strictly lower score replaces the best, and the scan runs in list order after all
        // rows are done, so ties do not depend on how the threads shared the work.
        if (v >= 0 && (best < 0 || v < best))
        {
            best = v;
            *sx = x0 + int32_t(i % size_t(search.cols));
            *sy = y0 + int32_t(i / size_t(search.cols));
        }
    }
    return best >= 0;
}

void copy_speck_patch(const pixel_buffer *source, pixel_buffer *destination, int32_t cx, int32_t cy, int32_t r,
                      int32_t sx, int32_t sy, int32_t mode, double s, double f)
{
    // Both buffers are read with the same sample type and channel count, so their types must
    // match.
    if (!speck_type_ok(destination) || !speck_type_ok(source) || source->type != destination->type)
        return;
    const int S = round_to_int(s * 255);
    switch (destination->type)
    {
    case pixel_type_gray8: copy_patch_typed<uint8_t, 1>(source, destination, cx, cy, r, sx, sy, mode, S, f); break;
    case pixel_type_rgb24: copy_patch_typed<uint8_t, 3>(source, destination, cx, cy, r, sx, sy, mode, S, f); break;
    case pixel_type_gray16: copy_patch_typed<uint16_t, 1>(source, destination, cx, cy, r, sx, sy, mode, S, f); break;
    default: copy_patch_typed<uint16_t, 3>(source, destination, cx, cy, r, sx, sy, mode, S, f); break;
    }
}

void remove_speck_four_way(pixel_buffer *b, int32_t r, double s, double f, int32_t cx, int32_t cy, int32_t mode)
{
    if (!speck_type_ok(b) || !speck_inside(b, cx, cy))
        return;
    const int S = round_to_int(s * 255);
    switch (b->type)
    {
    case pixel_type_gray8: four_way_typed<uint8_t, 1>(b, r, S, f, cx, cy, mode); break;
    case pixel_type_rgb24: four_way_typed<uint8_t, 3>(b, r, S, f, cx, cy, mode); break;
    case pixel_type_gray16: four_way_typed<uint16_t, 1>(b, r, S, f, cx, cy, mode); break;
    default: four_way_typed<uint16_t, 3>(b, r, S, f, cx, cy, mode); break;
    }
}

void remove_speck_shrink(pixel_buffer *b, int32_t r, double s, double f, int32_t cx, int32_t cy, int32_t mode)
{
    if (!speck_type_ok(b) || !speck_inside(b, cx, cy))
        return;
    const int S = round_to_int(s * 255);
    switch (b->type)
    {
    case pixel_type_gray8: shrink_typed<uint8_t, 1>(b, r, S, f, cx, cy, mode); break;
    case pixel_type_rgb24: shrink_typed<uint8_t, 3>(b, r, S, f, cx, cy, mode); break;
    case pixel_type_gray16: shrink_typed<uint16_t, 1>(b, r, S, f, cx, cy, mode); break;
    default: shrink_typed<uint16_t, 3>(b, r, S, f, cx, cy, mode); break;
    }
}

void remove_speck(pixel_buffer *b, const speck_entry &p)
{
    // Covers the empty slots of parse_speck_keys, whose radius is 0.
    if (p.radius <= 0.25 || !speck_type_ok(b))
        return;
    const int32_t cx = round_to_int(p.x), cy = round_to_int(p.y), r = round_to_int(p.radius);
    switch (p.method)
    {
    case speck_directional: remove_speck_directional(b, r, p.strength, p.softness, cx, cy, p.mode); break;
    case speck_patch_match:
    {
        // find_speck_patch does not ask for a centre on the image, so it is checked here; the
        // other methods check for themselves.
        if (!speck_inside(b, cx, cy))
            break;
        int32_t sx = 0, sy = 0;
        // The reach uses the radius before rounding: 5.4 with factor 1 gives r 5 and a reach of
        // 16. The search only reads the buffer and has finished before the copy writes to it.
        if (find_speck_patch(b, cx, cy, r, round_to_int(p.radius * 3 * p.outer_factor), &sx, &sy))
            copy_speck_patch(b, b, cx, cy, r, sx, sy, p.mode, p.strength, p.softness);
        break;
    }
    case speck_four_way: remove_speck_four_way(b, r, p.strength, p.softness, cx, cy, p.mode); break;
    case speck_shrink: remove_speck_shrink(b, r, p.strength, p.softness, cx, cy, p.mode); break;
    default: break;
    }
}

// Replays a command line without a window. Once there is an output, its failed field is set to the
// value returned.
uint8_t run_speck(image *input, image *output, int count, char16_t **tokens)
{
    if (!output)
        return 1;
    replay_run replay;
    transformation_run &run = replay.run;
    if (prepare_replay(&replay, &speck_steps, input, output))
        return output->failed = 1;
    // The settings must be read before the line is rewritten below, since the new text is made
    // from them.
    if (reset_transformation_settings(&run, count, tokens, true))
        return output->failed = 1;
    // The line is written back in the present form.
    if (count > 0)
        replace_text(&output->command_line, write_speck_line(&run, false).c_str());
    const uint8_t result = process_speck(&run);
    output->failed = result;
    return result;
}

uint8_t open_speck(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&speck_window, img, count, tokens);
}
