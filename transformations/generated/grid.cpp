// Grid: major and minor lines over a rectangle of the input, which is split into equal major
// cells, each into equal minor cells; inside and outside the rectangle the input shows through
// or is covered by a colour.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "foundation/strings.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct grid_settings
{
    amount_settings amount;
    int32_t transparent; // bit 0: exterior coloured, bit 1: interior coloured
    int32_t xmajor, xminor, ymajor, yminor;
    int32_t x0, y0, x1, y1; // input pixels, row 0 at the bottom
    int32_t majorcolor[3], minorcolor[3];
    int32_t majorlinewidth, minorlinewidth;
    int32_t insidecolor[3], outsidecolor[3];
    int32_t omit_edges;
    int32_t input_width, input_height; // of the working input the corners are read against
};

grid_settings *grid_of(void *settings)
{
    return static_cast<grid_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key grid_keys[] = {
    {.name = u"xmajor", .offset = offsetof(grid_settings, xmajor), .min = 1, .max = 9999, .fallback = 4,
     .control = key_control::slider, .control_id = 121, .label = u"Horizontal Major Divisions: %d",
     .widest = u"Horizontal Major Divisions: 9999", .row = 1},
    {.name = u"ymajor", .offset = offsetof(grid_settings, ymajor), .min = 1, .max = 9999, .fallback = 4,
     .control = key_control::slider, .control_id = 123, .label = u"Vertical Major Divisions: %d",
     .widest = u"Vertical Major Divisions: 9999", .row = 2},
    {.name = u"majorlinewidth", .offset = offsetof(grid_settings, majorlinewidth), .min = 1, .max = 100,
     .fallback = 2, .control = key_control::slider, .control_id = 125, .label = u"Major Line Width: %d",
     .widest = u"Major Line Width: 100", .row = 3},
    {.name = u"xminor", .offset = offsetof(grid_settings, xminor), .min = 1, .max = 9999, .fallback = 1,
     .control = key_control::slider, .control_id = 127, .label = u"Horizontal Minor Divisions: %d",
     .widest = u"Horizontal Minor Divisions: 9999", .row = 4},
    {.name = u"yminor", .offset = offsetof(grid_settings, yminor), .min = 1, .max = 9999, .fallback = 1,
     .control = key_control::slider, .control_id = 129, .label = u"Vertical Minor Divisions: %d",
     .widest = u"Vertical Minor Divisions: 9999", .row = 5},
    {.name = u"minorlinewidth", .offset = offsetof(grid_settings, minorlinewidth), .min = 1, .max = 100,
     .fallback = 1, .control = key_control::slider, .control_id = 131, .label = u"Minor Line Width: %d",
     .widest = u"Minor Line Width: 100", .row = 6},
    {.name = u"transparent", .kind = key_kind::choice, .offset = offsetof(grid_settings, transparent), .max = 3,
     .control = key_control::popup, .control_id = 111,
     .label = u"\0Transparent Background\0Colored Exterior\0Colored Interior\0Colored Background\0\u0001", .row = 7},
    {.name = u"omit_edges", .kind = key_kind::choice, .offset = offsetof(grid_settings, omit_edges), .max = 1,
     .control = key_control::check, .control_id = 112, .label = u"Omit Edges", .row = 8},
    {.name = u"majorcolor", .kind = key_kind::color, .offset = offsetof(grid_settings, majorcolor)},
    {.name = u"minorcolor", .kind = key_kind::color, .offset = offsetof(grid_settings, minorcolor)},
    {.name = u"insidecolor", .kind = key_kind::color, .offset = offsetof(grid_settings, insidecolor),
     .fallback = 0xffffff},
    {.name = u"outsidecolor", .kind = key_kind::color, .offset = offsetof(grid_settings, outsidecolor),
     .fallback = 0xffffff},
};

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
    s->x0 = s->y0 = 0;
    s->x1 = s->input_width - 1, s->y1 = s->input_height - 1;
}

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
    if (!get_double_arg(count, tokens, u"cx0", &f))
        s->x0 = grid_corner(f, s->input_width);
    if (!get_double_arg(count, tokens, u"cy0", &f))
        s->y0 = grid_corner(f, s->input_height);
    if (!get_double_arg(count, tokens, u"cx1", &f))
        s->x1 = grid_corner(f, s->input_width);
    if (!get_double_arg(count, tokens, u"cy1", &f))
        s->y1 = grid_corner(f, s->input_height);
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

int grid_bgr(const int32_t c[3])
{
    return c[0] | c[1] << 8 | c[2] << 16;
}

// A one-pixel side writes its corners as 0.
double grid_fraction(int32_t v, int32_t size)
{
    return size > 1 ? double(v) / (size - 1) : 0.0;
}

int write_grid_line(const transformation_window *w, char16_t *out, size_t size)
{
    grid_settings *s = grid_of(w->run.settings);
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, &s->amount);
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
    std::vector<uint8_t> mark;
    std::vector<uint8_t> on_major;
};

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
    a->mark.assign(size_t(size), grid_exterior);
    a->on_major.assign(size_t(size), 0);
    const int64_t from = std::max<int64_t>(c0 - lw / 2, 0), to = std::min<int64_t>(c1 - lw / 2 + lw, size);
    for (int64_t k = from; k < to; k++)
        a->mark[size_t(k)] = grid_interior;
    const int64_t span = c1 - c0;
    for (int64_t i = 0; i <= major; i++)
    {
        const int64_t b = c0 + span * i / major;
        if (!(omit && (i == 0 || i == major)))
        {
            lay_grid_line(a->on_major, b, lw, 1);
            // Only inside the interior columns.
            const int64_t f = std::max<int64_t>(b - lw / 2, from), t = std::min<int64_t>(b - lw / 2 + lw, to);
            for (int64_t k = f; k < t; k++)
                a->mark[size_t(k)] = grid_major;
        }
        if (i == major || mw <= 0)
            continue;
        const int64_t cell = span * (i + 1) / major - span * i / major;
        for (int64_t k = 1; k < minor; k++)
        {
            const int64_t p = b + cell * k / minor;
            const int64_t f = std::max<int64_t>(p - mw / 2, from), t = std::min<int64_t>(p - mw / 2 + mw, to);
            for (int64_t q = f; q < t; q++)
                a->mark[size_t(q)] = grid_minor;
        }
    }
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
    std::vector<uint8_t> rows(size_t(size), grid_interior);
    const int64_t span = c1 - c0;
    for (int64_t j = major; j >= 0; j--)
    {
        const int64_t b = c0 + span * j / major;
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
    const int64_t from = c0 - lw / 2, to = c1 - lw / 2 + lw;
    for (int64_t k = 0; k < size; k++)
        if (k < from || k >= to)
            rows[size_t(k)] = grid_exterior;
    return rows;
}

struct grid_state
{
    grid_axis columns;
    std::vector<uint8_t> rows;
    // The four colours in output samples (blue, green, red or gray), by mark.
    uint16_t color[4][3];
    bool cover[4]; // the mark takes its colour, not the input
};

// ---- row kernel ------------------------------------------------------------------------------

template<typename T>
void put_grid_input(T *out, int out_channels, const pixel_buffer *in, int32_t y, int32_t x)
{
    const int in_channels = in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48 ? 3 : 1;
    const T *p = reinterpret_cast<const T *>(in->rows[y]) + int64_t(x) * in_channels;
    for (int c = 0; c < out_channels; c++)
        out[c] = p[in_channels == 3 ? c : 0];
}

template<typename T>
uint8_t grid_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *output, int32_t first, int32_t last,
                  void *data)
{
    const grid_state *g = static_cast<const grid_state *>(data);
    const int channels = output->type == pixel_type_rgb24 || output->type == pixel_type_rgb48 ? 3 : 1;
    const int32_t width = output->width;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t kind = g->rows[size_t(y)];
        T *out = reinterpret_cast<T *>(output->rows[y]);
        for (int32_t x = 0; x < width; x++, out += channels)
        {
            const uint8_t column = g->columns.mark[size_t(x)];
            uint8_t mark = column;
            if (column != grid_exterior && kind != grid_interior)
                mark = kind == grid_exterior ? grid_exterior
                       : kind == grid_major   ? grid_major
                       : g->columns.on_major[size_t(x)] ? grid_major
                                                         : grid_minor;
            if (g->cover[mark])
                for (int c = 0; c < channels; c++)
                    out[c] = T(g->color[mark][c]);
            else
                put_grid_input(out, channels, in, y, x);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

bool is_gray_grid_color(const int32_t c[3])
{
    return c[0] == c[1] && c[1] == c[2];
}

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
    if (!has_pixels(in) || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
        return fail_grid(run, u"Illegal input image type");
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    const bool exterior = s->transparent & 1, interior = s->transparent & 2;
    const int64_t lw = s->majorlinewidth, mw = s->minorlinewidth;
    uint32_t type = s->transparent == 3 ? pixel_type_gray8 : in->type;
    const bool colored = (lw > 0 && !is_gray_grid_color(s->majorcolor)) ||
                         (mw > 0 && !is_gray_grid_color(s->minorcolor)) ||
                         (interior && !is_gray_grid_color(s->insidecolor)) ||
                         (exterior && !is_gray_grid_color(s->outsidecolor));
    if (colored)
        type = type == pixel_type_gray8 ? pixel_type_rgb24 : type == pixel_type_gray16 ? pixel_type_rgb48 : type;
    std::unique_ptr<grid_state> g(new (std::nothrow) grid_state{});
    if (!g)
        return 1;
    // Divisions below 1 (only a line brings them) count as 1.
    const int64_t xmajor = std::max(1, s->xmajor), ymajor = std::max(1, s->ymajor);
    const int64_t xminor = std::max(1, s->xminor), yminor = std::max(1, s->yminor);
    try
    {
        mark_grid_axis(&g->columns, in->width, s->x0, s->x1, xmajor, xminor, lw, mw, s->omit_edges != 0);
        g->rows = grid_row_classes(in->height, s->y0, s->y1, ymajor, yminor, lw, mw, s->omit_edges != 0);
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    const bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
    const bool rgb = type == pixel_type_rgb24 || type == pixel_type_rgb48;
    const int32_t *colors[4] = {s->outsidecolor, s->insidecolor, s->minorcolor, s->majorcolor};
    for (int m = 0; m < 4; m++)
        for (int c = 0; c < 3; c++)
            g->color[m][c] = uint16_t(std::clamp(colors[m][rgb ? 2 - c : 0], 0, 255) * (wide ? 257 : 1));
    g->cover[grid_exterior] = exterior, g->cover[grid_interior] = interior;
    g->cover[grid_minor] = g->cover[grid_major] = true;
    if (alloc_pixel_buffer_like(in, run->output, type))
        return 1;
    if (run_strips(wide ? grid_rows<uint16_t> : grid_rows<uint8_t>, u"Grid", in, run->output, g.get(), 1))
        return 1;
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

constexpr int grid_swatch_ids[4] = {107, 108, 109, 110};

int32_t *grid_swatch_color(grid_settings *s, int k)
{
    return k == 0 ? s->majorcolor : k == 1 ? s->minorcolor : k == 2 ? s->insidecolor : s->outsidecolor;
}

int create_grid_controls(transformation_window *w, int x, int y, int *width)
{
    grid_settings *s = grid_of(w->run.settings);
    int top = y + create_schema_controls<grid_keys>(w, x, y, width);
    const char16_t *labels[4] = {u"Major Line Color:", u"Minor Line Color:", u"Interior Color:", u"Exterior Color:"};
    const char16_t *titles[4] = {u"Major Line Color", u"Minor Line Color", u"Interior Color", u"Exterior Color"};
    for (int k = 0; k < 4; k++)
    {
        top += w->font.spacing;
        const int32_t *c = grid_swatch_color(s, k);
        HWND swatch = create_color_swatch(x, top, w->window, labels[k], titles[k], c[0], c[1], c[2],
                                          grid_swatch_ids[k], 1, 0);
        RECT r{};
        GetWindowRect(swatch, &r);
        *width = std::max(*width, int(r.right - r.left));
        top += w->font.control_height;
    }
    return top - y;
}

void refresh_grid_controls(transformation_window *w)
{
    grid_settings *s = grid_of(w->run.settings);
    show_schema_controls<grid_keys>(w);
    for (int k = 0; k < 4; k++)
    {
        const int32_t *c = grid_swatch_color(s, k);
        set_color_swatch_rgb(GetDlgItem(w->window, grid_swatch_ids[k]), c[0], c[1], c[2]);
    }
}

bool grid_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    grid_settings *s = grid_of(w->run.settings);
    if (message == color_changed_message)
        for (int k = 0; k < 4; k++)
            if (int(wparam) == grid_swatch_ids[k])
            {
                int32_t *c = grid_swatch_color(s, k);
                c[0] = int(lparam & 255), c[1] = int((lparam >> 8) & 255), c[2] = int((lparam >> 16) & 255);
                return true;
            }
    return take_schema_message<grid_keys>(w, message, wparam, lparam);
}

// The rectangle follows a new input of another size, in 64 bits; a one-pixel side puts it at 0.
void grid_input_replaced(transformation_window *w, uint32_t)
{
    grid_settings *s = grid_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    if (!has_pixels(in))
        return;
    auto rescale = [](int32_t v, int32_t from, int32_t to) {
        return from > 1 ? int32_t(int64_t(to - 1) * v / (from - 1)) : 0;
    };
    s->x0 = rescale(s->x0, s->input_width, in->width), s->x1 = rescale(s->x1, s->input_width, in->width);
    s->y0 = rescale(s->y0, s->input_height, in->height), s->y1 = rescale(s->y1, s->input_height, in->height);
    s->input_width = in->width, s->input_height = in->height;
}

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
    .input_replaced = grid_input_replaced,
    .write_line = write_grid_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(grid) = describe<grid_window>(menu_grid);
