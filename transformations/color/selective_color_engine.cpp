/*
 * Recolours an image by control points that each carry a source colour to a target colour and
 * shift its brightness. Colours are placed on a plane of hue and saturation, where the points'
 * moves are interpolated once into a table over all cells; each pixel is then scaled to full
 * brightness, looked up, and scaled back to its new brightness. A second table holds how strongly
 * the selected point acts on each cell, for the preview and for the mask output. The caller fills
 * the point coordinates and brightness factors and allocates the tables before processing, which
 * builds the tables that are marked stale. Most functions here return true or nonzero on failure.
 */
#include "transformations/color/selective_color_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "color/builtin_profiles.h"
#include "controls/opponent_plane.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "image/image_record.h"
#include "framework/amount_blend.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"

// Entry [m][j] is level j of a pixel whose largest channel is m, stretched so that m becomes 255:
// [100][50] is 50 * 255 / 100 = 127. Row 0 is skipped to avoid dividing by zero and stays all 0,
// as do the entries with j above m.
const std::array<std::array<uint8_t, 256>, 256> full_brightness_rows = []
{
    std::array<std::array<uint8_t, 256>, 256> rows{};
    for (int m = 1; m < 256; m++)
        for (int j = 0; j <= m; j++)
            rows[size_t(m)][size_t(j)] = uint8_t(j * 255 / m);
    return rows;
}();

// ---- settings text ---------------------------------------------------------------------------

void selective_unpack(uint32_t v, int32_t *rgb)
{
    // Red sits in the lowest byte, so 0x0000FF unpacks to 255, 0, 0. selective_packed_color is the
    // inverse and has to keep the same order.
    for (int c = 0; c < 3; c++)
        rgb[c] = int32_t(v >> (8 * c) & 255);
}

// Sets seven points, white and the six full hues, each with its target equal to its source. The
// record is therefore neutral, yet the points already hold their colours in place when one of them
// is moved.
void init_selective_color_settings(selective_color_settings *s)
{
    static const int32_t colors[7][3] = {{255, 255, 255}, {255, 0, 0}, {255, 255, 0}, {0, 255, 0},
                                         {0, 255, 255},   {0, 0, 255}, {255, 0, 255}};
    s->npts = 7;
    // -1 means that no point is selected.
    s->current = -1;
    s->showaffected = 0;
    s->nonlinear = 1;
    s->colorspace = 0;
    // -1 is the mark for weights taken from each point; another value is used as one common weight
    // for all points.
    s->r = -1.0;
    for (int i = 0; i < 7; i++)
    {
        for (int c = 0; c < 3; c++)
            s->points[i].source[c] = s->points[i].target[c] = colors[i][c];
        s->points[i].brightness = 0;
        s->points[i].weight = 1.0;
    }
}

namespace
{

int selective_packed_color(const int32_t *rgb)
{
    return (rgb[0] & 255) | (rgb[1] & 255) << 8 | (rgb[2] & 255) << 16;
}

// Reads the point keys of a split line: "point<i>" (target, source, brightness; weight 1 and
// the radius kept) or "control_point<i>" (and the weight; own weights).  True when a point
// lacks its key or a value does not parse.
bool selective_parse_points(int count, const char16_t *const *tokens, selective_color_settings *s)
{
    // npts has to be checked against the size of the points array before this runs, because the
    // loop writes to points[i] without a test of its own.
    for (int i = 0; i < s->npts; i++)
    {
        char16_t key[40];
        selective_color_point &p = s->points[i];
        int index = 0;
        uint32_t target = 0, source = 0;
        format_text(key, u"point%d", i);
        // find_arg returns nonzero when the key is absent; when found, index stands at the key's
        // first value.
        if (!find_arg(count, tokens, key, &index))
        {
            // Three values must follow, so the count is tested before a token is read: with 10
            // tokens and index 8, 11 > 10 refuses the line.
            if (index + 3 > count || parse_hex(tokens[index], &target) || parse_hex(tokens[index + 1], &source) ||
                parse_double(tokens[index + 2], &p.brightness))
                return true;
            p.weight = 1.0;
        }
        else
        {
            format_text(key, u"control_point%d", i);
            if (find_arg(count, tokens, key, &index) || index + 4 > count || parse_hex(tokens[index], &target) ||
                parse_hex(tokens[index + 1], &source) || parse_double(tokens[index + 2], &p.brightness) ||
                parse_double(tokens[index + 3], &p.weight))
                return true;
            // One such point switches the whole record to own weights, overriding an r key read
            // earlier.
            s->r = -1.0;
        }
        // Unpacking waits until every value of the point has parsed.
        selective_unpack(target, p.target);
        selective_unpack(source, p.source);
    }
    return false;
}

} // namespace

int format_selective_color_settings(char16_t *out, size_t size, const selective_color_settings *s)
{
    int n = format_text(out, size, u"npts %d showaffected %d nonlinear %d colorspace %d current %d r %4zf", s->npts,
                        s->showaffected, s->nonlinear, s->colorspace, s->current, s->r);
    // The loop goes on only while n is non-negative and below size; otherwise size - n would wrap
    // round and out + n would leave the buffer.
    for (int i = 0; i < s->npts && i < selective_color_max_points && n >= 0 && size_t(n) < size; i++)
        n += format_text(out + n, size - size_t(n), u" control_point%d %x %x %4f %4f", i,
                         selective_packed_color(s->points[i].target), selective_packed_color(s->points[i].source),
                         s->points[i].brightness, s->points[i].weight);
    return n;
}

// Returns true when the text is refused.
bool parse_selective_color_settings(const char16_t *text, selective_color_settings *s)
{
    arg_list args;
    split_args(&args, text);
    // Read into a copy: a refused text leaves the record whole rather than half read.
    auto read = std::make_unique<selective_color_settings>(*s);
    // The order of the chain matters: npts is read and range-checked before selective_parse_points
    // relies on it, and the first failure ends the reading.
    bool refused = get_int_arg(args.count, args.tokens, u"npts", &read->npts) ||
                   get_int_arg(args.count, args.tokens, u"showaffected", &read->showaffected) ||
                   get_int_arg(args.count, args.tokens, u"nonlinear", &read->nonlinear) ||
                   get_int_arg(args.count, args.tokens, u"colorspace", &read->colorspace) ||
                   get_int_arg(args.count, args.tokens, u"current", &read->current) ||
                   get_double_arg(args.count, args.tokens, u"r", &read->r) || read->npts < 0 ||
                   read->npts > selective_color_max_points ||
                   selective_parse_points(args.count, args.tokens, read.get());
    // Runs on success and on refusal alike, so the split tokens are released either way.
    free_args(&args);
    if (!refused)
        *s = *read;
    return refused;
}

bool selective_points_change_colors(const selective_color_settings *s)
{
    for (int i = 0; i < s->npts && i < selective_color_max_points; i++)
    {
        // The brightness is compared exactly with 0, so the smallest shift already counts as a
        // change. The weights do not matter here: with no displacement there is nothing to weight.
        const selective_color_point &p = s->points[i];
        if (p.source[0] != p.target[0] || p.source[1] != p.target[1] || p.source[2] != p.target[2] || p.brightness != 0)
            return true;
    }
    return false;
}

bool is_selective_color_neutral(const selective_color_settings *s)
{
    // A record that moves nothing still alters the picture when the affected range of a selected
    // point is shown.
    return !selective_points_change_colors(s) && !(s->current != -1 && s->showaffected);
}

// ---- tables ----------------------------------------------------------------------------------

void compute_point_coordinates(selective_correction_state *state)
{
    // Has to run again whenever a point's colour changes and before the tables are built, since
    // the build reads only these coordinates and not the colours.
    const selective_color_settings *s = state->settings;
    for (int i = 0; i < s->npts && i < selective_color_max_points; i++)
    {
        const selective_color_point &p = s->points[i];
        int x, y;
        rgb_to_opponent(p.target[0], p.target[1], p.target[2], &x, &y);
        // Dividing by 255.0 puts both axes on -1 to 1. selective_table_column divides its cells
        // the same way, so a cell lying on a point compares exactly equal.
        state->target_x[i] = x / 255.0, state->target_y[i] = y / 255.0;
        rgb_to_opponent(p.source[0], p.source[1], p.source[2], &x, &y);
        state->source_x[i] = x / 255.0, state->source_y[i] = y / 255.0;
    }
}

// Returns true when memory runs out. The new arrays are not yet usable tables; the build functions
// fill them.
bool alloc_selective_tables(selective_correction_state *state)
{
    constexpr size_t cells = size_t(opponent_span) * opponent_span;
    state->move_table.reset(new (std::nothrow) selective_cell_move[cells]);
    state->affected_table.reset(new (std::nothrow) uint8_t[cells]);
    if (state->move_table && state->affected_table)
        return false;
    // Releases the one that did succeed, so a state has both tables or neither.
    free_selective_tables(state);
    return true;
}

void free_selective_tables(selective_correction_state *state)
{
    state->move_table.reset();
    state->affected_table.reset();
}

void init_brightness_factors(selective_correction_state *state)
{
    // Entry j is 10 to the power (j - 255) / 255: index 0 gives 0.1, 255 gives 1 and 510 gives 10.
    // Readers therefore add 255 to a signed brightness.
    for (int j = 0; j < opponent_span; j++)
        state->brightness_factors[j] = std::exp(std::log(10.0) / 255.0 * (j - 255));
}

namespace
{

// The full-brightness colour of a moved opponent point.
inline void selective_full_color(int32_t packed, int *f)
{
    // The casts to int16_t bring back the sign of each half; without them a negative coordinate
    // would read as a large positive one.
    const int xm = int16_t(uint32_t(packed) & 0xFFFF), ym = int16_t(uint32_t(packed) >> 16);
    const int h = xm / 2;
    // The three branches are the sectors where red, green or blue is the largest channel and thus
    // 255. The point 0, 0 gives white and 0, 255 gives 255, 0, 0. The clamps catch points moved
    // beyond the hexagon.
    if (ym >= std::abs(h))
        f[0] = 255, f[1] = clamp_u8(255 + h - ym), f[2] = clamp_u8(255 - h - ym);
    else if (xm >= 0)
        f[0] = clamp_u8(255 + ym - h), f[1] = 255, f[2] = clamp_u8(255 - xm);
    else
        f[0] = clamp_u8(255 + ym + h), f[1] = clamp_u8(255 + xm), f[2] = 255;
}

selective_cell_move make_cell_move(int xm, int ym, int brightness)
{
    int f[3];
    selective_full_color(int32_t(uint32_t(ym) << 16 | uint32_t(xm & 0xFFFF)), f);
    // The brightness runs from -255 to 255 and so needs more than a signed byte.
    return {{uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2])}, int16_t(brightness)};
}

// One column x of the tables (all y); the cells outside the hexagon are 0.
void selective_table_column(selective_correction_state *state, int x, bool affected)
{
    // Fills one column of the move table or of the affected table, depending on the flag. It
    // writes only cells of its own x, which lets columns be built in parallel.
    const selective_color_settings *s = state->settings;
    const bool own_weights = s->r == -1.0;
    const int n = std::clamp(s->npts, 0, selective_color_max_points);
    const double X = x / 255.0;
    for (int y = -255; y <= 255; y++)
    {
        // x and y run from -255 to 255 and are shifted by 255 to index from 0. selective_cell uses
        // the same formula, and the two must stay alike.
        const size_t cell = size_t(x + 255) * opponent_span + size_t(y + 255);
        int r, g, b;
        // A nonzero result means the cell is no colour. It gets the move of the centre, white with
        // no brightness change, so the table holds a defined value everywhere.
        if (opponent_to_rgb(x, y, &r, &g, &b) != 0)
        {
            if (affected)
                state->affected_table[cell] = 0;
            else
                state->move_table[cell] = make_cell_move(0, 0, 0);
            continue;
        }
        const double Y = y / 255.0;
        // With a common r the sum starts with an extra weight that stands for no move at all,
        // which damps cells far from the points. With r = 1 and one point at distance 1, w is 1
        // and W about 2, so the cell makes half the point's move. The small addend avoids a
        // division by zero at r = 0.
        double W = own_weights ? 0.0 : 1.0 / (s->r + 0.0001);
        double sx = 0, sy = 0, sb = 0, ws = 0;
        int hit = -1;
        for (int k = 0; k < n; k++)
        {
            const double dx = state->source_x[k] - X, dy = state->source_y[k] - Y;
            const double d = dx * dx + dy * dy;
            // A cell exactly on a source takes that point's move whole, and the division by d
            // below never sees 0. If two points share a source, the first one wins.
            if (d == 0)
            {
                hit = k;
                break;
            }
            // The weight falls with the squared distance: two points of weight 1 at distances 0.5
            // and 1 count 4 and 1, so the nearer one decides 80 percent of the move.
            const double w = (own_weights ? s->points[k].weight : s->r) / d;
            W += w;
            if (affected)
            {
                // All points add to W, but only the selected one's weight is kept, as the table
                // stores its share of the total.
                if (k == s->current)
                    ws = w;
                continue;
            }
            sx += (state->target_x[k] - state->source_x[k]) * w;
            sy += (state->target_y[k] - state->source_y[k]) * w;
            sb += s->points[k].brightness * w;
        }
        if (affected)
        {
            int a = 0;
            // On a source the share is all or nothing: 255 for the selected point and 0 for
            // another.
            if (hit >= 0)
                a = hit == s->current ? 255 : 0;
            else if (W != 0)
                a = std::clamp(int(ws * 255 / W), 0, 255);
            state->affected_table[cell] = uint8_t(a);
            continue;
        }
        // These defaults leave the colour where it is, which is what a cell gets when no weight
        // was added up.
        double Xm = X, Ym = Y, B = 0;
        if (hit >= 0)
            Xm = state->target_x[hit], Ym = state->target_y[hit], B = s->points[hit].brightness;
        else if (W != 0)
            Xm = X + sx / W, Ym = Y + sy / W, B = sb / W;
        // Back to whole cells, clamped because weighted moves can end outside the plane and the
        // packed form holds only 16 bits for each axis.
        const int xm = std::clamp(round_to_int(Xm * 255), -255, 255);
        const int ym = std::clamp(round_to_int(Ym * 255), -255, 255);
        state->move_table[cell] = make_cell_move(xm, ym, std::clamp(round_to_int(B * 255), -255, 255));
    }
}

struct selective_table_job
{
    selective_correction_state *state;
    bool affected;
};

uint8_t selective_table_columns(progress_state *, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const selective_table_job *>(data);
    // last is included. Rows count from 0 while columns count from -255, hence the shift.
    for (int32_t i = first; i <= last; i++)
        selective_table_column(job->state, i - 255, job->affected);
    return 0;
}

void selective_build(selective_correction_state *state, bool affected)
{
    // When run_rows reports failure, every column is computed again on the calling thread, so
    // columns left undone by the parallel run do not matter.
    selective_table_job job{state, affected};
    // Each column is written by one band only, so the tables do not depend on the band count.
    if (run_rows(get_processor_count(), selective_table_columns, u"Selective Color", 1, opponent_span, opponent_span,
                 true, false, false, &job))
        for (int x = -255; x <= 255; x++)
            selective_table_column(state, x, affected);
}

} // namespace

void build_correction_tables(selective_correction_state *state)
{
    // Without a table the stale flag stays set, and process_selective_correction reads that as
    // failure. Code that changes the points has to set the flag again.
    if (!state->tables_stale || !state->move_table)
        return;
    selective_build(state, false);
    state->tables_stale = 0;
}

void build_affected_table(selective_correction_state *state)
{
    // Has its own flag because this table depends on the selected point too, and it is needed only
    // for the affected view and the mask.
    if (!state->affected_stale || !state->affected_table)
        return;
    selective_build(state, true);
    state->affected_stale = 0;
}

// ---- pixels ----------------------------------------------------------------------------------

namespace
{

// The opponent cell of an 8-bit colour scaled to full brightness (black reads the centre).
inline size_t selective_cell(int r, int g, int b)
{
    // Scaling to full brightness makes shades of one colour share a cell: 200, 100, 0 and 100, 50,
    // 0 both become 255, 127, 0, hence x = 127 and y = 255 - 63 = 192.
    const int m = std::max({r, g, b});
    const auto &row = full_brightness_rows[size_t(m)];
    const int nr = row[size_t(r)], ng = row[size_t(g)], nb = row[size_t(b)];
    const int x = ng - nb, y = nr - (ng + nb) / 2;
    return size_t(x + 255) * opponent_span + size_t(y + 255);
}

inline int selective_new_brightness(const selective_correction_state *state, int v, int u, int top, int nonlinear)
{
    // Returns v itself, so that a cell without a brightness change is free of rounding.
    if (u == 0)
        return v;
    int nv;
    // A positive u covers that share of the way to top, a negative one that share of the way to 0.
    // With top 255, v = 100 and u = 51 it gives 100 + 31 = 131, and u = -51 gives 80.
    if (nonlinear)
        nv = u > 0 ? v + int(int64_t(top - v) * u / 255) : v + int(int64_t(v) * u / 255);
    else
        nv = round_to_int(v * state->brightness_factors[u + 255]);
    // The factor can reach 10, so the product may pass top, and the 8-bit caller uses the result
    // as a table index.
    return std::clamp(nv, 0, top);
}

} // namespace

void correct_pixel8(const selective_correction_state *state, int r, int g, int b, int *ro, int *go, int *bo,
                    int nonlinear, int colorspace)
{
    // Needs a built move table and channels from 0 to 255, as they index tables directly.
    const int m = std::max({r, g, b});
    // The brightness is the largest channel for colour space 0 and the HSL lightness, the mean of
    // the smallest and largest, otherwise.
    const int v = colorspace ? (std::min({r, g, b}) + m) / 2 : m;
    const size_t cell = selective_cell(r, g, b);
    const selective_cell_move &move = state->move_table[cell];
    const uint8_t *f = move.full;
    const int nv = selective_new_brightness(state, v, move.brightness, 255, nonlinear);
    if (colorspace == 0)
    {
        // The table row for nv scales the full-brightness colour down to the new brightness.
        const auto &p = product_table[size_t(nv)];
        *ro = p[size_t(f[0])], *go = p[size_t(f[1])], *bo = p[size_t(f[2])];
        return;
    }
    // In HSL the moved colour is first scaled with the old lightness, and only then set to the new
    // one; scaling by nv alone would not give a colour of lightness nv.
    const auto &p = product_table[size_t(v)];
    int cr = p[size_t(f[0])], cg = p[size_t(f[1])], cb = p[size_t(f[2])];
    set_rgb8_hsl_lightness(&cr, &cg, &cb, nv);
    *ro = cr, *go = cg, *bo = cb;
}

void correct_pixel16(const selective_correction_state *state, int r, int g, int b, int *ro, int *go, int *bo,
                     int nonlinear, int colorspace)
{
    const int m = std::max({r, g, b});
    const int v = colorspace ? (std::min({r, g, b}) + m) / 2 : m;
    // The cell is found at 8 bits because the tables have no finer grid, while v and the scaling
    // below keep the full 16 bits, so smooth brightness ramps are not reduced to 256 steps.
    const size_t cell =
        selective_cell(bit_depth_16_to_8[size_t(r)], bit_depth_16_to_8[size_t(g)], bit_depth_16_to_8[size_t(b)]);
    const selective_cell_move &move = state->move_table[cell];
    const uint8_t *f = move.full;
    const int nv = selective_new_brightness(state, v, move.brightness, 65535, nonlinear);
    // Value scaling goes straight to the new brightness, whereas HSL keeps the old one until the
    // lightness is set below. The product with f stays within an int, at most 65535 * 255.
    const int scale = colorspace ? v : nv;
    int c[3];
    for (int k = 0; k < 3; k++)
        c[k] = scale * f[k] / 255;
    if (colorspace)
        set_rgb16_hsl_lightness(&c[0], &c[1], &c[2], nv);
    *ro = c[0], *go = c[1], *bo = c[2];
}

// ---- processing ------------------------------------------------------------------------------

namespace
{

struct selective_strip_job
{
    // Shared by all strips and only read by them, so the tables have to be complete before the
    // strips start.
    const selective_correction_state *state;
    bool show_affected;
    // Takes precedence over show_affected, and the output must then be gray with one byte per
    // pixel.
    bool save_as_mask;
};

template<typename T>
uint8_t selective_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, const selective_strip_job &job)
{
    const selective_correction_state *state = job.state;
    const int nonlinear = state->settings->nonlinear, colorspace = state->settings->colorspace;
    constexpr bool wide = sizeof(T) == 2;
    const int32_t width = input->width;
    for (int32_t y = first; y <= last; y++)
    {
        const T *in = reinterpret_cast<const T *>(input->rows[y]);
        // The mask comes from the affected table alone; the pixel's colour is not corrected on
        // this path.
        if (job.save_as_mask)
        {
            uint8_t *out = output->rows[y];
            for (int32_t x = 0; x < width; x++, in += 3)
            {
                int b = in[0], g = in[1], r = in[2];
                if constexpr (wide)
                    b = bit_depth_16_to_8[size_t(b)], g = bit_depth_16_to_8[size_t(g)],
                    r = bit_depth_16_to_8[size_t(r)];
                // A strongly affected colour gives a bright mask sample: 255 on the selected
                // point's own source and 0 on the source of another.
                out[x] = state->affected_table[selective_cell(r, g, b)];
            }
        }
        else
        {
            T *out = reinterpret_cast<T *>(output->rows[y]);
            for (int32_t x = 0; x < width; x++, in += 3, out += 3)
            {
                const int b = in[0], g = in[1], r = in[2];
                int ro, go, bo;
                if constexpr (wide)
                    correct_pixel16(state, r, g, b, &ro, &go, &bo, nonlinear, colorspace);
                else
                    correct_pixel8(state, r, g, b, &ro, &go, &bo, nonlinear, colorspace);
                if (job.show_affected)
                {
                    // The share is looked up with the input colour, not the corrected one, because
                    // the table is laid out by source colours. It darkens the result: 255 keeps it
                    // and 0 makes it black.
                    int a;
                    if constexpr (wide)
                        a = state->affected_table[selective_cell(
                            bit_depth_16_to_8[size_t(r)], bit_depth_16_to_8[size_t(g)], bit_depth_16_to_8[size_t(b)])];
                    else
                        a = state->affected_table[selective_cell(r, g, b)];
                    if constexpr (wide)
                        ro = a * ro / 255, go = a * go / 255, bo = a * bo / 255;
                    else
                        ro = product_table[size_t(ro)][size_t(a)], go = product_table[size_t(go)][size_t(a)],
                        bo = product_table[size_t(bo)][size_t(a)];
                }
                // The channels go back in the order they were read, blue first.
                out[0] = T(bo), out[1] = T(go), out[2] = T(ro);
            }
        }
        // Asked once per row; a nonzero answer ends the strip and is handed up as the result.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t selective_correction_strip(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                                   int32_t first, int32_t last, void *data)
{
    const auto &job = *static_cast<const selective_strip_job *>(data);
    // Anything but rgb48 is read as 8-bit colour, which holds because process_selective_correction
    // refuses other types first.
    return input->type == pixel_type_rgb48 ? selective_rows<uint16_t>(progress, input, output, first, last, job)
                                           : selective_rows<uint8_t>(progress, input, output, first, last, job);
}

} // namespace

// Returns 0 on success. The settings, coordinates, factors and tables of the state have to be in
// place; only stale tables are rebuilt here.
uint8_t process_selective_correction(selective_correction_state *state, const pixel_buffer *input, pixel_buffer *output,
                                     char16_t *error_text, size_t error_size)
{
    if (input->type != pixel_type_rgb24 && input->type != pixel_type_rgb48)
    {
        if (error_text)
            copy_text_limited(error_text, u"Input image must be color", int(error_size) - 1);
        return 1;
    }
    const selective_color_settings *s = state->settings;
    // current can be -1 or point past the last point, so it is checked against npts before the
    // affected table is asked for.
    const bool selected = s->current >= 0 && s->current < s->npts;
    // The affected view is for previews; a final run writes the corrected colours in full.
    const bool show_affected = selected && s->showaffected && !state->final;
    const bool save_as_mask = selected && state->saveasmask;
    if (state->amount && is_amount_neutral(state->amount))
        return copy_pixel_buffer(input, output) ? 1 : 0;
    // With nothing to move and nothing to show, the input is copied and no table is built.
    if (!selective_points_change_colors(s) && !(selected && (s->showaffected || state->saveasmask)))
        return copy_pixel_buffer(input, output) ? 1 : 0;
    build_correction_tables(state);
    if (show_affected || save_as_mask)
        build_affected_table(state);
    // A flag still set after the build means that its table was not allocated.
    if (!state->move_table || state->tables_stale || ((show_affected || save_as_mask) && state->affected_stale))
        return 1;
    // Every sample is written: the output may reuse blocks freed lately without clearing them.
    // The mask is the output whatever the amount: its one gray byte per pixel cannot be
    // blended with a colour input.
    if (save_as_mask)
    {
        // A mask is gray, so it gets a gray profile instead of the colour input's.
        const profile_bytes gray = get_builtin_gray_profile();
        if (alloc_pixel_buffer_with_profile_for_overwrite(output, pixel_type_gray8, input->width, input->height,
                                                          input->resolution, gray.bytes, gray.size, nullptr))
            return 1;
    }
    else if (alloc_output_like_of_type(input, output, input->type))
        return 1;
    selective_strip_job job{state, show_affected, save_as_mask};
    if (uint8_t result = run_strips(selective_correction_strip, u"Selective Correction", input, output, &job, 1))
        return result;
    // Without an amount the strips' output is already the result.
    if (save_as_mask || !state->amount)
        return 0;
    // The blend comes last because it needs the finished output beside the untouched input.
    return apply_amount(input, output, state->amount) ? 1 : 0;
}

// One complete run with a state of its own; returns true on failure. The settings are only
// borrowed and have to stay unchanged until it returns.
bool apply_selective_color(const pixel_buffer *input, pixel_buffer *output, const selective_color_settings *s,
                           bool final_run)
{
    auto state = std::make_unique<selective_correction_state>();
    state->settings = s;
    state->final = final_run ? 1 : 0;
    // Coordinates and factors are filled before processing, since the table build reads the former
    // and the pixel code the latter.
    compute_point_coordinates(state.get());
    init_brightness_factors(state.get());
    if (alloc_selective_tables(state.get()))
        return true;
    return process_selective_correction(state.get(), input, output, nullptr, 0) != 0;
}
