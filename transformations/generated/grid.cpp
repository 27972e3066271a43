// Grid: major and minor lines over a rectangle of the input, which is split into equal major
// cells, each into equal minor cells; inside and outside the rectangle the input shows through
// or is covered by a colour.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/handle_cursor.h"
#include "display/pane_hooks.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/probe.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "image/tree_hooks.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "platform/win/win.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct grid_settings
{
    amount_settings amount;
    int32_t transparent; // bit 0: exterior coloured, bit 1: interior coloured
    // The major counts divide the rectangle, the minor counts divide one major cell. A minor count
    // of 1 means no minor lines, because k = 1 .. minor - 1 is then empty.
    int32_t xmajor, xminor, ymajor, yminor;
    int32_t x0, y0, x1, y1; // input pixels, row 0 at the bottom
    // Red, green, blue, as grid_bgr packs them with element 0 in the low byte.
    int32_t majorcolor[3], minorcolor[3];
    int32_t majorlinewidth, minorlinewidth;
    int32_t insidecolor[3], outsidecolor[3];
    int32_t omit_edges;
    // Set by bind_grid_input and by grid_input_replaced. The corners and these sizes have to
    // change together, since the line text writes the corners as fractions of size - 1.
    int32_t input_width, input_height; // of the working input the corners are read against
};

grid_settings *grid_of(void *settings)
{
    return static_cast<grid_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key grid_keys[] = {
    {.name = u"xmajor", .offset = offsetof(grid_settings, xmajor), .min = 1, .max = 9999, .fallback = 4},
    {.name = u"ymajor", .offset = offsetof(grid_settings, ymajor), .min = 1, .max = 9999, .fallback = 4},
    {.name = u"majorlinewidth", .offset = offsetof(grid_settings, majorlinewidth), .min = 1, .max = 100,
     .fallback = 2},
    {.name = u"xminor", .offset = offsetof(grid_settings, xminor), .min = 1, .max = 9999, .fallback = 1},
    {.name = u"yminor", .offset = offsetof(grid_settings, yminor), .min = 1, .max = 9999, .fallback = 1},
    {.name = u"minorlinewidth", .offset = offsetof(grid_settings, minorlinewidth), .min = 1, .max = 100,
     .fallback = 1},
    {.name = u"transparent", .kind = key_kind::choice, .offset = offsetof(grid_settings, transparent), .max = 3,
     .control = key_control::popup, .control_id = 111,
     .label = u"\0Transparent Background\0Colored Exterior\0Colored Interior\0Colored Background\0\u0001"},
    {.name = u"omit_edges", .kind = key_kind::choice, .offset = offsetof(grid_settings, omit_edges), .max = 1,
     .control = key_control::check, .control_id = 112, .label = u"Omit Edges"},
    {.name = u"majorcolor", .kind = key_kind::color, .offset = offsetof(grid_settings, majorcolor)},
    {.name = u"minorcolor", .kind = key_kind::color, .offset = offsetof(grid_settings, minorcolor)},
    {.name = u"insidecolor", .kind = key_kind::color, .offset = offsetof(grid_settings, insidecolor),
     .fallback = 0xffffff},
    {.name = u"outsidecolor", .kind = key_kind::color, .offset = offsetof(grid_settings, outsidecolor),
     .fallback = 0xffffff},
};
// Positions in grid_keys, used by create_grid_controls to place these two rows between the
// swatches. They have to be adjusted when an entry is put in or moved before them.
constexpr size_t grid_transparent_key = 6, grid_omit_key = 7;

// The defaults and the parser both work out corners from these sizes, so this has to run before
// them. Without pixels the size becomes 1 by 1, which puts the default corners at 0 and makes
// grid_corner return 0 for an ordinary fraction.
void bind_grid_input(void *settings, const pixel_buffer *working_input)
{
    grid_settings *s = grid_of(settings);
    s->input_width = has_pixels(working_input) ? working_input->width : 1;
    s->input_height = has_pixels(working_input) ? working_input->height : 1;
}

void set_grid_defaults(void *settings)
{
    grid_settings *s = grid_of(settings);
    set_key_defaults(settings, grid_keys, std::size(grid_keys));
    // The corners have no entry in grid_keys because their defaults depend on the input: the
    // rectangle covers it whole, so 800 columns give x0 = 0 and x1 = 799.
    s->x0 = s->y0 = 0;
    s->x1 = s->input_width - 1, s->y1 = s->input_height - 1;
}

// A fraction of the side turned into a pixel, with 1.0 meaning the last pixel, size - 1. Halves
// round away from zero: 0.5 of 640 columns is 319.5 and gives 320, and -0.5 gives -320. The clamp
// keeps a huge fraction within what int32_t can hold, as converting a larger double is undefined.
int32_t grid_corner(double fraction, int32_t size)
{
    const double v = fraction * (size - 1);
    return int32_t(std::clamp(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5), -2147483647.0, 2147483647.0));
}

// Nothing is held to a range: the processing copes with what a line brings.
bool parse_grid_keys(void *settings, int count, const char16_t *const *tokens)
{
    grid_settings *s = grid_of(settings);
    double f = 0;
    // A corner is replaced when its own key was read, so a line may bring just some of the four
    // values.
    if (!get_double_arg(count, tokens, u"cx0", &f))
        s->x0 = grid_corner(f, s->input_width);
    if (!get_double_arg(count, tokens, u"cy0", &f))
        s->y0 = grid_corner(f, s->input_height);
    if (!get_double_arg(count, tokens, u"cx1", &f))
        s->x1 = grid_corner(f, s->input_width);
    if (!get_double_arg(count, tokens, u"cy1", &f))
        s->y1 = grid_corner(f, s->input_height);
    // The table supplies the field's offset for each name. The comparison takes in the terminator,
    // so a name that is merely the beginning of another does not match. The value is written
    // straight into the record, so a name added to this list must belong to an int32_t field.
    for (const char16_t *key : {u"xmajor", u"ymajor", u"xminor", u"yminor", u"majorlinewidth", u"minorlinewidth",
                                u"transparent", u"omit_edges"})
        for (const setting_key &k : grid_keys)
            if (std::char_traits<char16_t>::compare(k.name, key, std::char_traits<char16_t>::length(key) + 1) == 0)
                get_int_arg(count, tokens, key, reinterpret_cast<int32_t *>(static_cast<char *>(settings) + k.offset));
    get_color_arg(count, tokens, u"majorcolor", &s->majorcolor[0], &s->majorcolor[1], &s->majorcolor[2]);
    get_color_arg(count, tokens, u"minorcolor", &s->minorcolor[0], &s->minorcolor[1], &s->minorcolor[2]);
    get_color_arg(count, tokens, u"insidecolor", &s->insidecolor[0], &s->insidecolor[1], &s->insidecolor[2]);
    get_color_arg(count, tokens, u"outsidecolor", &s->outsidecolor[0], &s->outsidecolor[1], &s->outsidecolor[2]);
    return false;
}

// Packs to 0x00BBGGRR: red 255, green 128, blue 0 give 0x0080ff. The parts are not masked, so a
// part above 255 would run into the next one.
int grid_bgr(const int32_t c[3])
{
    return c[0] | c[1] << 8 | c[2] << 16;
}

// A one-pixel side writes its corners as 0.
double grid_fraction(int32_t v, int32_t size)
{
    // The inverse of grid_corner: pixel 799 of 800 gives 1.0. The test also avoids dividing by
    // zero.
    return size > 1 ? double(v) / (size - 1) : 0.0;
}

int write_grid_line(const transformation_window *w, char16_t *out, size_t size)
{
    grid_settings *s = grid_of(w->run.settings);
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, &s->amount);
    // The number format is switched for the formatting and must be switched back, so nothing may
    // return between this call and end_c_number_format.
    begin_c_number_format();
    const int n = format_text_c(
        out, size,
        u"grid 0 cx0 %4f cy0 %4f cx1 %4f cy1 %4f xmajor %d ymajor %d xminor %d yminor %d majorlinewidth %d "
        u"minorlinewidth %d transparent %d majorcolor %x minorcolor %x insidecolor %x outsidecolor %x omit_edges %d "
        u"amount %s display %d sync_scroll %d auto_preview %d",
        grid_fraction(s->x0, s->input_width), grid_fraction(s->y0, s->input_height),
        grid_fraction(s->x1, s->input_width), grid_fraction(s->y1, s->input_height), s->xmajor, s->ymajor, s->xminor,
        s->yminor, s->majorlinewidth, s->minorlinewidth, s->transparent, grid_bgr(s->majorcolor),
        grid_bgr(s->minorcolor), grid_bgr(s->insidecolor), grid_bgr(s->outsidecolor), s->omit_edges, amount,
        w->run.display, w->run.sync_scroll, w->run.auto_preview);
    end_c_number_format();
    return n;
}

// ---- prepared on the interface thread --------------------------------------------------------

enum grid_mark : uint8_t
{
    // The values serve as indices into grid_state::plan, grid_colors::sample and
    // grid_colors::cover, and the sources list in process_grid follows the same order. Reordering
    // them means changing that list too.
    grid_exterior,
    grid_interior,
    grid_minor,
    grid_major,
};

// The marks of one axis: for each position what an ordinary row (column) shows there, and
// whether a drawn major line covers it.  Lines are laid in order, a later one replacing an
// earlier one.
struct grid_axis
{
    // What an interior row shows in this column. A minor line laid later may have replaced a major
    // one here.
    std::vector<uint8_t> mark;
    // Kept apart from mark because it still knows of a major line after a minor one has
    // overwritten the mark. grid_mark_of needs it where a minor row crosses a major column.
    std::vector<uint8_t> on_major;
};

// The line covers width positions starting at p - width / 2, cut to the vector. At p = 10 a width
// of 3 covers 9, 10 and 11, while a width of 2 covers 9 and 10, so an even width leans to the
// lower side. A width of 0 covers nothing.
void lay_grid_line(std::vector<uint8_t> &v, int64_t p, int64_t width, uint8_t value)
{
    const int64_t from = std::max<int64_t>(p - width / 2, 0);
    const int64_t to = std::min<int64_t>(p - width / 2 + width, int64_t(v.size()));
    for (int64_t k = from; k < to; k++)
        v[size_t(k)] = value;
}

// Columns (or, as rows, the same rules with the y settings).  Rows differ only in which line
// claims a row first: see grid_row_classes.
void mark_grid_axis(grid_axis *a, int32_t size, int64_t c0, int64_t c1, int64_t major, int64_t minor, int64_t lw,
                    int64_t mw, bool omit)
{
    // Everything starts as exterior, and the interior and the lines are then laid over it.
    a->mark.assign(size_t(size), grid_exterior);
    a->on_major.assign(size_t(size), 0);
    // The interior is widened by the edge lines so that these fit in whole. With c0 = 100, c1 =
    // 300 and lw = 4 it runs from 98 to 301, and to is the exclusive end 302. Both ends are cut to
    // the picture, so the loops over this band need no further bounds test.
    const int64_t from = std::max<int64_t>(c0 - lw / 2, 0), to = std::min<int64_t>(c1 - lw / 2 + lw, size);
    for (int64_t k = from; k < to; k++)
        a->mark[size_t(k)] = grid_interior;
    const int64_t span = c1 - c0;
    for (int64_t i = 0; i <= major; i++)
    {
        // Worked out from the whole span each time, so rounding does not pile up: a span of 10 in
        // 3 cells puts the lines at 0, 3, 6 and 10, the last one exactly on c1.
        const int64_t b = c0 + span * i / major;
        if (!(omit && (i == 0 || i == major)))
        {
            lay_grid_line(a->on_major, b, lw, 1);
            // Only inside the interior columns.
            const int64_t f = std::max<int64_t>(b - lw / 2, from), t = std::min<int64_t>(b - lw / 2 + lw, to);
            for (int64_t k = f; k < t; k++)
                a->mark[size_t(k)] = grid_major;
        }
        // No cell follows the last major line, and minor lines without width mark nothing.
        if (i == major || mw <= 0)
            continue;
        // Taken as the difference of the two rounded line positions, so the cells fit together
        // without gaps. A span of 10 in 3 cells gives sizes 3, 3 and 4.
        const int64_t cell = span * (i + 1) / major - span * i / major;
        for (int64_t k = 1; k < minor; k++)
        {
            // In the cell from 6 to 10, two minor cells put their line at 6 + 4 * 1 / 2 = 8. In a
            // narrow cell several lines may fall on the same column, which does no harm.
            const int64_t p = b + cell * k / minor;
            const int64_t f = std::max<int64_t>(p - mw / 2, from), t = std::min<int64_t>(p - mw / 2 + mw, to);
            for (int64_t q = f; q < t; q++)
                a->mark[size_t(q)] = grid_minor;
        }
    }
    // lay_grid_line cut on_major to the picture but not to the rectangle. Clearing the rest brings
    // it in line with mark, whose lines were held between from and to.
    for (int64_t k = 0; k < size; k++)
        if (k < from || k >= to)
            a->on_major[size_t(k)] = 0;
}

// Each row's kind: the first line in the order major 0, the minors of cell 0, major 1, ... that
// covers it claims it; an omitted edge line claims it as an ordinary row.  Laid backwards, so
// that earlier lines overwrite later ones.
std::vector<uint8_t> grid_row_classes(int32_t size, int64_t c0, int64_t c1, int64_t major, int64_t minor, int64_t lw,
                                      int64_t mw, bool omit)
{
    // Rows start as interior here, not as exterior as the columns do; the last loop puts the
    // exterior in.
    std::vector<uint8_t> rows(size_t(size), grid_interior);
    const int64_t span = c1 - c0;
    for (int64_t j = major; j >= 0; j--)
    {
        const int64_t b = c0 + span * j / major;
        // These minors belong to the cell above line j and are laid before that line, so line j
        // wins the rows both cover. Within the cell the higher k goes first for the same reason.
        if (j < major && minor > 1 && mw > 0)
        {
            const int64_t next = c0 + span * (j + 1) / major;
            const int64_t cell = span * (j + 1) / major - span * j / major;
            for (int64_t k = minor - 1; k >= 1; k--)
            {
                const int64_t p = b + cell * k / minor;
                // Only rows strictly between the two major lines.
                const int64_t f = std::max({p - mw / 2, std::min(b, next) + 1, int64_t(0)});
                const int64_t t = std::min({p - mw / 2 + mw, std::max(b, next), int64_t(size)});
                for (int64_t q = f; q < t; q++)
                    rows[size_t(q)] = grid_minor;
            }
        }
        lay_grid_line(rows, b, lw, omit && (j == 0 || j == major) ? grid_interior : grid_major);
    }
    // The same band as in mark_grid_axis but not cut to the picture, because the loop compares row
    // by row. It runs last, so whatever a line left outside the rectangle becomes exterior again.
    const int64_t from = c0 - lw / 2, to = c1 - lw / 2 + lw;
    for (int64_t k = 0; k < size; k++)
        if (k < from || k >= to)
            rows[size_t(k)] = grid_exterior;
    return rows;
}

// One kind of row as it is written: spans of columns copied from a template row of the colours,
// or from the input row where the input shows through.
struct grid_span
{
    int32_t from, to; // columns, to exclusive
    // When false the span is copied from the template row.
    bool from_input;
};

struct grid_row_plan
{
    // As wide as the output row, with zeros where the input shows through, so one byte offset
    // serves both the template and the output.
    std::vector<uint8_t> colors; // the template row in output samples
    std::vector<grid_span> spans;
};

// Built by process_grid before the strips start and only read by grid_rows, so the strips can
// share it without a lock. Four plans are enough for a picture of any height, since rows of the
// same kind look alike.
struct grid_state
{
    // The kind of each row of the output, used as the index into plan.
    std::vector<uint8_t> rows;
    grid_row_plan plan[4]; // by row kind
    // Bytes per pixel. They differ when a gray input goes into an RGB output, so offsets into the
    // two rows are worked out separately.
    int32_t out_pixel, in_pixel;
    bool same_type;  // input pixels copy as they are
    bool wide_input; // gray 16 into RGB 48, else gray 8 into RGB 24
};

// What a column shows in a row of the given kind.
uint8_t grid_mark_of(const grid_axis &columns, uint8_t kind, size_t x)
{
    // An exterior column stays exterior in any row, and an interior row shows the column's own
    // mark.
    const uint8_t column = columns.mark[x];
    if (column == grid_exterior || kind == grid_interior)
        return column;
    // An exterior row hides the lines of the columns, and a major row is major across the whole
    // interior. A minor row is minor except where a drawn major column crosses it, so major lines
    // run unbroken through minor ones.
    return kind == grid_exterior ? grid_exterior
           : kind == grid_major   ? grid_major
           : columns.on_major[x]  ? grid_major
                                  : grid_minor;
}

// The four colours in output samples (blue, green, red or gray) by mark, and whether each mark
// covers the input.
struct grid_colors
{
    // The first index is a grid_mark, the second the channel. 8-bit outputs use the low byte.
    uint16_t sample[4][3];
    bool cover[4];
};

// Works out one kind of row for the full width: covered columns get their colour in the template,
// and neighbouring columns from the same source are joined into one span. If columns 3 to 6 of 10
// are covered, the spans are 0 to 3 from the input, 3 to 7 from the template and 7 to 10 from the
// input, with exclusive ends.
void plan_grid_row(grid_row_plan *plan, const grid_axis &columns, uint8_t kind, const grid_colors &colors,
                   int channels, bool wide)
{
    const size_t width = columns.mark.size(), sample = wide ? 2 : 1;
    plan->colors.assign(width * size_t(channels) * sample, 0);
    plan->spans.clear();
    for (size_t x = 0; x < width; x++)
    {
        const uint8_t mark = grid_mark_of(columns, kind, x);
        const bool from_input = !colors.cover[mark];
        if (!from_input)
            for (int c = 0; c < channels; c++)
            {
                const uint16_t v = colors.sample[mark][c];
                uint8_t *p = &plan->colors[(x * size_t(channels) + size_t(c)) * sample];
                // Copied as two bytes because the template is a byte vector, which should not be
                // written through a uint16_t pointer.
                if (wide)
                    std::memcpy(p, &v, 2);
                else
                    *p = uint8_t(v);
            }
        // Only the source is compared, not the mark: an interior colour and the line beside it
        // share a span, as the template already holds both.
        if (!plan->spans.empty() && plan->spans.back().from_input == from_input)
            plan->spans.back().to = int32_t(x + 1);
        else
            plan->spans.push_back({int32_t(x), int32_t(x + 1), from_input});
    }
}

// ---- row kernel ------------------------------------------------------------------------------

// A gray input shown in an RGB output repeats its value in the three channels.
template<typename T>
void spread_grid_gray(const uint8_t *from, uint8_t *to, int32_t count)
{
    const T *in = reinterpret_cast<const T *>(from);
    T *out = reinterpret_cast<T *>(to);
    for (int32_t x = 0; x < count; x++, out += 3)
        out[0] = out[1] = out[2] = in[x];
}

// The strip routine: rows first to last, both included. It allocates nothing and writes only its
// own rows of the output.
uint8_t grid_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *output, int32_t first, int32_t last,
                  void *data)
{
    const grid_state *g = static_cast<const grid_state *>(data);
    const size_t out_pixel = size_t(g->out_pixel), in_pixel = size_t(g->in_pixel);
    for (int32_t y = first; y <= last; y++)
    {
        const grid_row_plan &plan = g->plan[g->rows[size_t(y)]];
        uint8_t *out = output->rows[y];
        const uint8_t *source = in->rows[y];
        for (const grid_span &span : plan.spans)
        {
            // Columns become bytes with the output's pixel size here, while the input branches use
            // in_pixel. With gray 8 shown in RGB 24, column 10 is byte 30 of the output and byte
            // 10 of the input.
            const size_t at = size_t(span.from) * out_pixel, count = size_t(span.to - span.from);
            if (!span.from_input)
                std::memcpy(out + at, plan.colors.data() + at, count * out_pixel);
            else if (g->same_type)
                std::memcpy(out + at, source + size_t(span.from) * in_pixel, count * out_pixel);
            else if (g->wide_input)
                spread_grid_gray<uint16_t>(source + size_t(span.from) * in_pixel, out + at, int32_t(count));
            else
                spread_grid_gray<uint8_t>(source + size_t(span.from) * in_pixel, out + at, int32_t(count));
        }
        // Asked once per row; a nonzero answer ends the strip and is passed on to run_strips.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

bool is_gray_grid_color(const int32_t c[3])
{
    // Decides whether a colour fits a gray output, where process_grid takes just the first part of
    // it.
    return c[0] == c[1] && c[1] == c[2];
}

// Returns 1 so that the caller can report and fail in one statement. Without an image in the run
// the message is dropped and the failure still stands.
uint8_t fail_grid(transformation_run *run, const char16_t *message)
{
    if (run->img)
        copy_text_limited(run->img->error_text, message, image_text_size - 1);
    return 1;
}

uint8_t process_grid(transformation_run *run)
{
    grid_settings *s = grid_of(run->settings);
    const pixel_buffer *in = run->working_input;
    // The range test relies on the order of the pixel type constants, from gray 8 up to RGB 48.
    if (!has_pixels(in) || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
        return fail_grid(run, u"Illegal input image type");
    // With a neutral amount the input is copied as it is, which also keeps its pixel type: a
    // coloured grid does not turn a gray picture into RGB then.
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    const bool exterior = s->transparent & 1, interior = s->transparent & 2;
    const int64_t lw = s->majorlinewidth, mw = s->minorlinewidth;
    // With both areas coloured no input pixel shows, so the input's depth is not needed and 8-bit
    // gray is the starting point.
    uint32_t type = s->transparent == 3 ? pixel_type_gray8 : in->type;
    // A colour counts only when it is used: lines need a width above 0, and the two areas need
    // their bit. An unused red interior therefore does not force an RGB output.
    const bool colored = (lw > 0 && !is_gray_grid_color(s->majorcolor)) ||
                         (mw > 0 && !is_gray_grid_color(s->minorcolor)) ||
                         (interior && !is_gray_grid_color(s->insidecolor)) ||
                         (exterior && !is_gray_grid_color(s->outsidecolor));
    // Gray is widened to RGB of the same depth, and RGB types stay. Gray 16 with a red line
    // becomes RGB 48, but with both areas coloured it starts from gray 8 and becomes RGB 24.
    if (colored)
        type = type == pixel_type_gray8 ? pixel_type_rgb24 : type == pixel_type_gray16 ? pixel_type_rgb48 : type;
    std::unique_ptr<grid_state> g(new (std::nothrow) grid_state{});
    if (!g)
        return 1;
    const bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
    const bool rgb = type == pixel_type_rgb24 || type == pixel_type_rgb48;
    grid_colors colors{};
    // In the order of grid_mark: exterior, interior, minor, major.
    const int32_t *sources[4] = {s->outsidecolor, s->insidecolor, s->minorcolor, s->majorcolor};
    for (int m = 0; m < 4; m++)
        for (int c = 0; c < 3; c++)
            colors.sample[m][c] = uint16_t(std::clamp(sources[m][rgb ? 2 - c : 0], 0, 255) * (wide ? 257 : 1));
    colors.cover[grid_exterior] = exterior, colors.cover[grid_interior] = interior;
    // Lines hide the input whatever the transparent setting is.
    colors.cover[grid_minor] = colors.cover[grid_major] = true;
    // Divisions below 1 (only a line brings them) count as 1.
    const int64_t xmajor = std::max(1, s->xmajor), ymajor = std::max(1, s->ymajor);
    const int64_t xminor = std::max(1, s->xminor), yminor = std::max(1, s->yminor);
    // The vectors are filled here and may run out of memory; that ends as an ordinary failure,
    // before any output is allocated.
    try
    {
        grid_axis columns;
        mark_grid_axis(&columns, in->width, s->x0, s->x1, xmajor, xminor, lw, mw, s->omit_edges != 0);
        g->rows = grid_row_classes(in->height, s->y0, s->y1, ymajor, yminor, lw, mw, s->omit_edges != 0);
        // The same column marks serve all four kinds of row; the row's kind alone decides how they
        // are read.
        for (uint8_t kind = 0; kind < 4; kind++)
            plan_grid_row(&g->plan[kind], columns, kind, colors, rgb ? 3 : 1, wide);
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    // Needed by grid_rows, so these have to be set before the strips run.
    g->out_pixel = get_pixel_size(type), g->in_pixel = get_pixel_size(in->type);
    g->same_type = type == in->type, g->wide_input = in->type == pixel_type_gray16;
    // Every pixel is written: recycled pages need no clearing.
    if (alloc_output_like_of_type(in, run->output, type))
        return 1;
    if (run_strips(grid_rows, u"Grid", in, run->output, g.get(), 1))
        return 1;
    // The blend comes last because it needs the finished grid in the output next to the untouched
    // input.
    return apply_amount(in, run->output, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps grid_steps = {
    .command = u"grid",
    .title = u"Grid",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(grid_settings),
    .default_display = 2,
    .bind_input = bind_grid_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_grid_defaults,
    .parse_keys = parse_grid_keys,
    .process = process_grid,
};

// ---- window ----------------------------------------------------------------------------------

// The rectangle's corners A = (x0, y0) and B = (x1, y1) in window pixels.
struct grid_corners
{
    int ax, ay, bx, by;
};

// What a press at (mx, my) drags: a corner (0 A, 1 (Bx, Ay), 2 B, 3 (Ax, By)), a side (4 left of
// A, 5 along By, 6 along Bx, 7 along Ay), the body (8), or nothing (-1).  The first that holds.
int pick_grid_drag(const grid_corners &c, int mx, int my, int r)
{
    // In order round the rectangle, so that the index is the drag mode returned.
    const int corners[4][2] = {{c.ax, c.ay}, {c.bx, c.ay}, {c.bx, c.by}, {c.ax, c.by}};
    // Corners are tried before sides, because a point near a corner is also near two sides.
    for (int k = 0; k < 4; k++)
        if (is_point_near(mx, my, corners[k][0], corners[k][1], r))
            return k;
    for (int k = 0; k < 4; k++)
    {
        // The ends of side k: 0 joins corners 0 and 3, 1 joins 3 and 2, 2 joins 2 and 1, and 3
        // joins 1 and 0. Added to 4 this gives the modes that move_grid_corners expects.
        const int *from = corners[k == 0 ? 0 : k == 1 ? 3 : k == 2 ? 2 : 1];
        const int *to = corners[k == 0 ? 3 : k == 1 ? 2 : k == 2 ? 1 : 0];
        if (is_point_near_segment(mx, my, from[0], from[1], to[0], to[1], r))
            return 4 + k;
    }
    return is_point_in_rect(mx, my, c.ax, c.ay, c.bx, c.by) ? 8 : -1;
}

// The corners after the mouse moved to (mx, my), (dx, dy) from the press: now as the settings
// stand, press as they stood at the press.
grid_corners move_grid_corners(int mode, grid_corners now, const grid_corners &press, int dx, int dy, int mx, int my)
{
    // A corner or side goes right to the pointer, and the coordinates it does not touch stay as
    // now has them. The body is placed from the press plus the whole distance moved, so it keeps
    // its size on the pane and rounding from earlier steps does not add up.
    switch (mode)
    {
    case 0: now.ax = mx, now.ay = my; break;
    case 1: now.bx = mx, now.ay = my; break;
    case 2: now.bx = mx, now.by = my; break;
    case 3: now.ax = mx, now.by = my; break;
    case 4: now.ax = mx; break;
    case 5: now.by = my; break;
    case 6: now.bx = mx; break;
    case 7: now.ay = my; break;
    case 8: now = {press.ax + dx, press.ay + dy, press.bx + dx, press.by + dy}; break;
    default: break;
    }
    return now;
}

// The position in this list is the k of grid_swatch_color and add_grid_swatch: major, minor,
// interior, exterior.
constexpr int grid_swatch_ids[4] = {107, 108, 109, 110};
constexpr integer_field_row grid_major_fields[] = {
    {101, offsetof(grid_settings, xmajor), u"Horizontal Major Divisions:", 1, 9999},
    {103, offsetof(grid_settings, ymajor), u"Vertical Major Divisions:", 1, 9999},
};
constexpr integer_field_row grid_major_width[] = {
    {105, offsetof(grid_settings, majorlinewidth), u"Major Line Width:", 1, 100},
};
constexpr integer_field_row grid_minor_fields[] = {
    {102, offsetof(grid_settings, xminor), u"Horizontal Minor Divisions:", 1, 9999},
    {104, offsetof(grid_settings, yminor), u"Vertical Minor Divisions:", 1, 9999},
};
constexpr integer_field_row grid_minor_width[] = {
    {106, offsetof(grid_settings, minorlinewidth), u"Minor Line Width:", 1, 100},
};
// The six fields again as one list, for the common label column and for showing, reading and
// answering them together. A field added to a group above has to be added here too.
constexpr integer_field_row grid_fields[] = {grid_major_fields[0], grid_major_fields[1], grid_major_width[0],
                                             grid_minor_fields[0], grid_minor_fields[1], grid_minor_width[0]};

// The drag of the rectangle on the input pane: the mode (-1 none, 0..3 a corner, 4..7 a side,
// 8 the body), and the mouse and both corners in window pixels at the press.
struct grid_window
{
    int32_t mode;
    int32_t mouse_x, mouse_y;
    grid_corners press;
};

grid_window *grid_window_of(transformation_window *w)
{
    return static_cast<grid_window *>(w->own);
}

// Points into the settings themselves, so grid_message can change a colour through it.
int32_t *grid_swatch_color(grid_settings *s, int k)
{
    return k == 0 ? s->majorcolor : k == 1 ? s->minorcolor : k == 2 ? s->insidecolor : s->outsidecolor;
}

// Declared ahead because create_grid_controls installs it, while its body needs the drawing and
// dragging functions further down.
bool grid_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

int add_grid_swatch(transformation_window *w, int k, int x, int y, int *width)
{
    const char16_t *labels[4] = {u"Major Line Color:", u"Minor Line Color:", u"Interior Color:", u"Exterior Color:"};
    const char16_t *titles[4] = {u"Major Line Color", u"Minor Line Color", u"Interior Color", u"Exterior Color"};
    const int32_t *c = grid_swatch_color(grid_of(w->run.settings), k);
    HWND swatch =
        create_color_swatch(x, y, w->window, labels[k], titles[k], c[0], c[1], c[2], grid_swatch_ids[k], 1, 0);
    // The swatch sets its own size, so it is measured after it is made. The width reported to the
    // caller can only grow, and the row is at least as high as an ordinary control.
    RECT r{};
    GetWindowRect(swatch, &r);
    *width = std::max(*width, int(r.right - r.left));
    return std::max(int(r.bottom - r.top), w->font.control_height);
}

int create_grid_controls(transformation_window *w, int x, int y, int *width)
{
    // The state is made once and kept if it is already there. It comes from calloc, so
    // grid_window_message gives it back with free.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(grid_window));
        if (!w->own)
            return 0;
    }
    // Needed after calloc, since a mode of 0 would mean that corner A is being dragged.
    grid_window_of(w)->mode = -1;
    // The six fields come in four groups between the swatches; their edits share one column.
    const int column = integer_label_column(w, grid_fields, std::size(grid_fields));
    int yy = y;
    yy += create_integer_field_rows(w, x, yy, width, grid_major_fields, std::size(grid_major_fields), u"9999", column);
    yy += add_grid_swatch(w, 0, x, yy, width);
    yy += create_integer_field_rows(w, x, yy, width, grid_major_width, std::size(grid_major_width), u"9999", column);
    yy += create_integer_field_rows(w, x, yy, width, grid_minor_fields, std::size(grid_minor_fields), u"9999", column);
    yy += add_grid_swatch(w, 1, x, yy, width);
    yy += create_integer_field_rows(w, x, yy, width, grid_minor_width, std::size(grid_minor_width), u"9999", column);
    add_key_row(w, x, &yy, width, grid_keys[grid_transparent_key]);
    yy += add_grid_swatch(w, 2, x, yy, width);
    yy += add_grid_swatch(w, 3, x, yy, width);
    add_key_row(w, x, &yy, width, grid_keys[grid_omit_key]);
    // Installed once the drag state exists, which grid_overlay needs to do anything.
    set_overlay(grid_overlay, w, 0);
    return yy - y;
}

// Brings the controls up to date from the settings. The schema call serves the keys that name a
// control in grid_keys; the number fields and the swatches are not described there and are shown
// by their own calls.
void refresh_grid_controls(transformation_window *w)
{
    grid_settings *s = grid_of(w->run.settings);
    show_schema_controls<grid_keys>(w);
    show_integer_field_rows(w, grid_fields, std::size(grid_fields));
    for (int k = 0; k < 4; k++)
    {
        const int32_t *c = grid_swatch_color(s, k);
        set_color_swatch_rgb(GetDlgItem(w->window, grid_swatch_ids[k]), c[0], c[1], c[2]);
    }
}

bool grid_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    grid_settings *s = grid_of(w->run.settings);
    if (message == control_clicked_message)
    {
        // A click in this window is the moment to claim the overlay again. The answer is false, so
        // the click is not taken as handled.
        take_back_overlay(w, grid_overlay, message);
        return false;
    }
    if (message == color_changed_message)
        for (int k = 0; k < 4; k++)
            if (int(wparam) == grid_swatch_ids[k])
            {
                int32_t *c = grid_swatch_color(s, k);
                // The colour arrives as 0x00BBGGRR: 0x0080ff is stored as 255, 128, 0.
                c[0] = int(lparam & 255), c[1] = int((lparam >> 8) & 255), c[2] = int((lparam >> 16) & 255);
                return true;
            }
    if (take_integer_field_change(w, grid_fields, std::size(grid_fields), message, wparam, lparam))
    {
        // The overlay shows the major lines.
        if (wparam == 101 || wparam == 103)
            call_invalidate_image_panes();
        return true;
    }
    return take_schema_message<grid_keys>(w, message, wparam, lparam);
}

// Where the input pane shows the input now; false when the rectangle is not drawn.
bool find_grid_view(transformation_window *w, image **shown, view_state **view, display_state **display, RECT *pane)
{
    input_pane_view v{};
    if (!find_input_pane_view(w, &v))
        return false;
    *shown = v.shown, *view = v.view, *display = v.display, *pane = v.pane;
    return true;
}

// Works the corners out afresh from the settings and the present view at each call, so the handles
// follow scrolling and zooming. On false the corners are not filled in.
bool grid_corners_on_pane(transformation_window *w, grid_corners *c, RECT *pane)
{
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    if (!find_grid_view(w, &shown, &view, &display, pane))
        return false;
    const grid_settings *s = grid_of(w->run.settings);
    map_pane_image_to_window(shown, view, display, pane, s->x0, s->y0, &c->ax, &c->ay);
    map_pane_image_to_window(shown, view, display, pane, s->x1, s->y1, &c->bx, &c->by);
    return true;
}

// In XOR, so a second drawing erases it: a paint draws into the frame's paint context, a change
// between paints into a fresh one.
void draw_grid_rectangle(transformation_window *w, HWND frame, HDC paint_dc = nullptr)
{
    grid_corners c{};
    RECT pane{};
    // One of the two is needed to have something to draw on, and the rectangle must be in view.
    if ((!frame && !paint_dc) || !grid_corners_on_pane(w, &c, &pane))
        return;
    const grid_settings *s = grid_of(w->run.settings);
    HDC dc = paint_dc ? paint_dc : GetDC(frame);
    // Keeps the lines inside the input pane when the rectangle reaches beyond the part shown.
    HRGN clip = CreateRectRgn(pane.left, pane.top, pane.right, pane.bottom);
    SelectClipRgn(dc, clip);
    // In XOR this gray flips the top bit of each channel, so 0 becomes 128 and 255 becomes 127,
    // and the line stands out on dark and light pixels alike.
    HPEN pen = CreatePen(PS_SOLID, std::max(get_frame_line_width(), 1), RGB(128, 128, 128));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    const int old_mode = SetROP2(dc, R2_XORPEN);
    const POINT outline[5] = {{c.ax, c.ay}, {c.bx, c.ay}, {c.bx, c.by}, {c.ax, c.by}, {c.ax, c.ay}};
    Polyline(dc, outline, 5);
    for (const POINT &p : {POINT{c.ax, c.ay}, POINT{c.bx, c.ay}, POINT{c.bx, c.by}, POINT{c.ax, c.by}})
    {
        const POINT square[5] = {{p.x - 2, p.y - 2}, {p.x + 2, p.y - 2}, {p.x + 2, p.y + 2}, {p.x - 2, p.y + 2},
                                 {p.x - 2, p.y - 2}};
        Polyline(dc, square, 5);
    }
    const int xmajor = std::max(1, s->xmajor), ymajor = std::max(1, s->ymajor);
    // Inner lines only: the outline already has the edges, and drawing them again in XOR would
    // erase them.
    for (int i = 1; i < xmajor; i++)
    {
        // The product is taken in 64 bits, as a far zoomed rectangle times thousands of divisions
        // can pass 32 bits.
        const int x = c.ax + int(int64_t(c.bx - c.ax) * i / xmajor);
        MoveToEx(dc, x, c.ay, nullptr);
        LineTo(dc, x, c.by);
    }
    for (int i = 1; i < ymajor; i++)
    {
        const int y = c.ay + int(int64_t(c.by - c.ay) * i / ymajor);
        MoveToEx(dc, c.ax, y, nullptr);
        LineTo(dc, c.bx, y);
    }
    // The old pen goes back before the new one is deleted, because GDI objects must not be deleted
    // while selected. The region may go at once, since SelectClipRgn works with a copy.
    SetROP2(dc, old_mode);
    SelectObject(dc, old_pen);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    DeleteObject(pen);
    // Only a context fetched here with GetDC is released; the paint context belongs to whoever
    // passed it.
    if (!paint_dc)
        ReleaseDC(frame, dc);
}

// The corners dragged to the mouse, mapped back into input pixels each on its own, clamped to
// the input and rounded.
void drag_grid_corners(transformation_window *w, int mx, int my)
{
    grid_window *gw = grid_window_of(w);
    grid_settings *s = grid_of(w->run.settings);
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
    grid_corners now{};
    // If the rectangle has gone out of view during a drag, the settings stay as they are.
    if (!find_grid_view(w, &shown, &view, &display, &pane) || !grid_corners_on_pane(w, &now, &pane))
        return;
    const grid_corners moved = move_grid_corners(gw->mode, now, gw->press, mx - gw->mouse_x, my - gw->mouse_y, mx, my);
    double x = 0, y = 0;
    map_pane_window_to_image(shown, view, display, &pane, moved.ax, moved.ay, &x, &y, true);
    s->x0 = round_to_int(x), s->y0 = round_to_int(y);
    map_pane_window_to_image(shown, view, display, &pane, moved.bx, moved.by, &x, &y, true);
    s->x1 = round_to_int(x), s->y1 = round_to_int(y);
}

bool grid_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    transformation_window *w = static_cast<transformation_window *>(data);
    grid_window *gw = grid_window_of(w);
    // Without the drag state, before it is made or after WM_DESTROY, the overlay does nothing.
    if (!gw)
        return false;
    switch (message)
    {
    // Handled before the mouse coordinates are read, because here wparam carries the paint
    // context. The false answer lets the painting go on.
    case WM_PAINT: draw_grid_rectangle(w, frame, reinterpret_cast<HDC>(wparam)); return false;
    default: break;
    }
    const int mx = GET_X_LPARAM(lparam), my = GET_Y_LPARAM(lparam);
    grid_corners c{};
    RECT pane{};
    switch (message)
    {
    case WM_LBUTTONDOWN:
    {
        if (!grid_corners_on_pane(w, &c, &pane))
            return false;
        // The reach of a handle grows with the font: a text height of 16 gives 12 pixels.
        gw->mode = pick_grid_drag(c, mx, my, w->font.text_height * 3 / 4);
        // A press beside the rectangle starts no drag, and a capture this frame still holds is let
        // go.
        if (gw->mode < 0)
        {
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            if (frame && GetCapture() == frame)
                ReleaseCapture();
            return false;
        }
        // The state at the press, from which move_grid_corners works out a drag of the body.
        gw->mouse_x = mx, gw->mouse_y = my, gw->press = c;
        SetCursor(LoadCursorW(nullptr, get_handle_cursor(gw->mode)));
        // With the capture the frame gets the moves and the release even when the pointer has left
        // it.
        if (frame)
            SetCapture(frame);
        return true;
    }
    case WM_MOUSEMOVE:
        // No drag is under way, so the pointer just shows what a press here would take hold of.
        if (gw->mode < 0)
        {
            if (grid_corners_on_pane(w, &c, &pane))
            {
                const int mode = pick_grid_drag(c, mx, my, w->font.text_height * 3 / 4);
                if (mode >= 0)
                    SetCursor(LoadCursorW(nullptr, get_handle_cursor(mode)));
            }
            return false;
        }
        // The order matters: the first drawing erases the old rectangle and must run while the
        // settings still hold it, then they change, then the new one is drawn. Changing them
        // without the first call would leave the old lines on the pane.
        draw_grid_rectangle(w, frame);
        drag_grid_corners(w, mx, my);
        draw_grid_rectangle(w, frame);
        return true;
    case WM_LBUTTONUP: return end_handle_drag(w, frame, &gw->mode);
    default: return false;
    }
}

bool grid_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    if (message == WM_DESTROY && w->own)
    {
        // The overlay goes before the state it works on is freed, and only if it is this one, so
        // that one set by other code stays.
        if (is_current_overlay(grid_overlay))
            clear_overlay();
        std::free(w->own);
        // Stops a second WM_DESTROY from freeing the state again and makes grid_overlay return at
        // once.
        w->own = nullptr;
    }
    return false;
}

bool grid_before_confirm(transformation_window *w)
{
    // Takes over what stands in the number fields, so that a value typed last counts when the
    // window is confirmed.
    fetch_integer_field_rows(w, grid_fields, std::size(grid_fields));
    return false;
}

// The rectangle follows a new input of another size, in 64 bits; a one-pixel side puts it at 0.
void grid_input_replaced(transformation_window *w, uint32_t)
{
    grid_settings *s = grid_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    if (!has_pixels(in))
        return;
    // Scales by the last pixel, not by the size, so a rectangle over the whole input stays whole:
    // from 200 to 400 columns 199 becomes 399 * 199 / 199 = 399. Other values are cut, so 100
    // becomes 200.
    auto rescale = [](int32_t v, int32_t from, int32_t to) {
        return from > 1 ? int32_t(int64_t(to - 1) * v / (from - 1)) : 0;
    };
    s->x0 = rescale(s->x0, s->input_width, in->width), s->x1 = rescale(s->x1, s->input_width, in->width);
    s->y0 = rescale(s->y0, s->input_height, in->height), s->y1 = rescale(s->y1, s->input_height, in->height);
    // Set last, because the lines above still need the old size.
    s->input_width = in->width, s->input_height = in->height;
}

// This object has the name of the struct above and hides it from here on, so code that needs the
// struct by its plain name has to stand before this line.
const transformation_window_steps grid_window = {
    .steps = &grid_steps,
    .class_name = u"grid",
    .help_topic = 1050,
    .same_size = 1,
    .mask_count = 1,
    .fixed_height = 1,
    .create_controls = create_grid_controls,
    .refresh_controls = refresh_grid_controls,
    .control_message = grid_message,
    .window_message = grid_window_message,
    .input_replaced = grid_input_replaced,
    .before_confirm = grid_before_confirm,
    .write_line = write_grid_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(grid) = describe<grid_window>(menu_grid);
