// Tile: a larger image made by repeating one cell of the input across and up, every second copy
// optionally mirrored.  The cell is an axis-aligned rectangle copied exactly, or a parallelogram
// sampled bilinearly through the affine map that straightens it.
#include "transformations/geometry/tile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "controls/control_messages.h"
#include "controls/handle_cursor.h"
#include "controls/integer_field.h"
#include "controls/marker_drawing.h"
#include "controls/ui_font.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/point_map.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct tile_settings
{
    amount_settings amount; // unused: Tile has no amount
    double corner[8];       // cx0, cy0 .. cx3, cy3 as fractions of (width - 1), (height - 1)
    int32_t method;         // 0 rectangle, 1 parallelogram
    int32_t units;          // of the size display: pixels, in, cm, mm, %
    int32_t htile, vtile;   // 1..100
    int32_t hmirror, vmirror;
};

constexpr int32_t tile_limit = 40000;
constexpr int tile_width_box_id = 108;
constexpr int tile_height_box_id = 109;
constexpr int32_t tile_count_limit = 100;

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key tile_corner_key(const char16_t *key, int index, double value)
{
    return {.name = key, .kind = key_kind::real, .offset = offsetof(tile_settings, corner) + size_t(index) * sizeof(double),
            .min = -1e300, .max = 1e300, .fallback = value};
}

constexpr setting_key tile_keys[] = {
    tile_corner_key(u"cx0", 0, 0),
    tile_corner_key(u"cy0", 1, 0),
    tile_corner_key(u"cx1", 2, 1),
    tile_corner_key(u"cy1", 3, 1),
    tile_corner_key(u"cx2", 4, 1),
    tile_corner_key(u"cy2", 5, 0),
    tile_corner_key(u"cx3", 6, 0),
    tile_corner_key(u"cy3", 7, 1),
    {.name = u"method", .kind = key_kind::choice, .offset = offsetof(tile_settings, method), .max = 1,
     .control = key_control::popup, .control_id = 100, .label = u"Cell:\0Rectangle\0Parallelogram\0\u0001",
     .row = 1},
    // Shown beside the size boxes, by the window itself.
    {.name = u"units", .kind = key_kind::choice, .offset = offsetof(tile_settings, units), .max = 4},
    {.name = u"htile", .offset = offsetof(tile_settings, htile), .min = 1, .max = tile_count_limit, .fallback = 1,
     .control = key_control::integer, .control_id = 103, .label = u"Horizontal Repeat:", .widest = u"999",
     .row = 4},
    {.name = u"vtile", .offset = offsetof(tile_settings, vtile), .min = 1, .max = tile_count_limit, .fallback = 1,
     .control = key_control::integer, .control_id = 105, .label = u"Vertical Repeat:", .widest = u"999",
     .row = 5},
    {.name = u"hmirror", .kind = key_kind::choice, .offset = offsetof(tile_settings, hmirror), .max = 2,
     .control = key_control::popup, .control_id = 106, .label = u"Horizontal Mirror:\0no\0Left\0Right\0\u0001",
     .row = 2},
    {.name = u"vmirror", .kind = key_kind::choice, .offset = offsetof(tile_settings, vmirror), .max = 2,
     .control = key_control::popup, .control_id = 107, .label = u"Vertical Mirror:\0no\0Bottom\0Top\0\u0001",
     .row = 3},
};

// The corners are read in order up to the first missing one, and the cell kind only after all
// eight; the other keys each on their own.  Values are checked when the cell is processed.
bool parse_tile_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<tile_settings *>(settings);
    static const char16_t *const names[8] = {u"cx0", u"cy0", u"cx1", u"cy1", u"cx2", u"cy2", u"cx3", u"cy3"};
    bool all = true;
    for (int k = 0; k < 8 && all; k++)
        all = !get_double_arg(count, tokens, names[k], &s->corner[k]);
    if (all)
        get_int_arg(count, tokens, u"method", &s->method);
    get_int_arg(count, tokens, u"units", &s->units);
    get_int_arg(count, tokens, u"htile", &s->htile);
    get_int_arg(count, tokens, u"vtile", &s->vtile);
    get_int_arg(count, tokens, u"hmirror", &s->hmirror);
    get_int_arg(count, tokens, u"vmirror", &s->vmirror);
    return false;
}

int write_tile_line(const transformation_window *w, char16_t *out, size_t size)
{
    char16_t keys[512];
    write_schema_keys<tile_keys>(w->run.settings, keys, 512);
    return format_text_c(out, size, u"tile 0%s display %d auto_preview %d", keys, w->run.display, w->run.auto_preview);
}

// ---- cell ------------------------------------------------------------------------------------

struct tile_cell
{
    int32_t x[4], y[4];       // corner pixels
    int32_t width, height;    // of the output
    double to_cell[6];        // (x, y) -> (u, v): u = a0 x + a1 y + a2, v = a3 x + a4 y + a5
    double from_cell[6];      // (u, v) -> (x, y)
    double cell_w, cell_h;    // L and H of the parallelogram
};

// One 3 x 3 affine solve for two right sides; true when the points lie on one line.
bool solve_tile_affine(const double rows[3][2], const double first[3], const double second[3], double *out)
{
    double m[9];
    for (int r = 0; r < 3; r++)
        m[3 * r] = rows[r][0], m[3 * r + 1] = rows[r][1], m[3 * r + 2] = 1;
    int32_t pivot[3];
    if (decompose_lu(m, 3, pivot))
        return true;
    double a[3] = {first[0], first[1], first[2]}, b[3] = {second[0], second[1], second[2]};
    solve_lu(m, 3, a, pivot);
    solve_lu(m, 3, b, pivot);
    for (int k = 0; k < 3; k++)
        out[k] = a[k], out[3 + k] = b[k];
    return false;
}

// The corner pixels, the output size in 64 bits and both cell maps.  1 when the cell is too
// small (corners 0, 1 and 2 on one line), 2 when the output is too large (*wide, *high set).
int prepare_tile_cell(const tile_settings &s, const pixel_buffer *in, tile_cell *cell, int64_t *wide, int64_t *high)
{
    for (int k = 0; k < 4; k++)
    {
        cell->x[k] = round_to_int((in->width - 1) * s.corner[2 * k]);
        cell->y[k] = round_to_int((in->height - 1) * s.corner[2 * k + 1]);
    }
    const int64_t cw = int64_t(*std::max_element(cell->x, cell->x + 4)) - *std::min_element(cell->x, cell->x + 4) + 1;
    const int64_t ch = int64_t(*std::max_element(cell->y, cell->y + 4)) - *std::min_element(cell->y, cell->y + 4) + 1;
    *wide = cw * s.htile * (s.hmirror ? 2 : 1);
    *high = ch * s.vtile * (s.vmirror ? 2 : 1);
    const double p[3][2] = {{double(cell->x[0]), double(cell->y[0])},
                            {double(cell->x[1]), double(cell->y[1])},
                            {double(cell->x[2]), double(cell->y[2])}};
    const double L = std::hypot(p[2][0] - p[0][0], p[2][1] - p[0][1]);
    const double H = std::hypot(p[1][0] - p[0][0], p[1][1] - p[0][1]);
    const double u[3] = {0, L, L}, v[3] = {0, H, 0};
    const double q[3][2] = {{0, 0}, {L, H}, {L, 0}};
    const double xs[3] = {p[0][0], p[1][0], p[2][0]}, ys[3] = {p[0][1], p[1][1], p[2][1]};
    if (solve_tile_affine(p, u, v, cell->to_cell) || solve_tile_affine(q, xs, ys, cell->from_cell))
        return 1;
    cell->cell_w = L, cell->cell_h = H;
    if (*wide > tile_limit || *high > tile_limit)
        return 2;
    cell->width = int32_t(*wide), cell->height = int32_t(*high);
    return 0;
}

// ---- row kernels -----------------------------------------------------------------------------

// Position k of a run of copies of n: mode 1 mirrors copies 0, 2, 4 ..., mode 2 copies 1, 3 ...
inline int32_t fold_tile_index(int32_t k, int32_t n, int32_t mode)
{
    const int32_t t = k / n, r = k % n;
    return (mode == 1 && t % 2 == 0) || (mode == 2 && t % 2 == 1) ? n - 1 - r : r;
}

struct tile_copy_job
{
    int32_t x_org, y_org, cell_w, cell_h, hmirror, vmirror;
};

// n 3-byte pixels written in reverse order, from the last one at from; four at a time through
// three 32-bit words.
inline void reverse_pixels3(uint8_t *to, const uint8_t *from, int32_t n)
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, to += 12, from -= 12)
    {
        uint32_t w0, w1, w2; // A B C D from the lowest address: a0a1a2b0 b1b2c0c1 c2d0d1d2
        std::memcpy(&w0, from - 9, 4);
        std::memcpy(&w1, from - 5, 4);
        std::memcpy(&w2, from - 1, 4);
        const uint32_t o0 = (w2 >> 8) | ((w1 << 8) & 0xFF000000u);
        const uint32_t o1 = (w1 >> 24) | ((w2 & 0xFFu) << 8) | ((w0 >> 24) << 16) | (w1 << 24);
        const uint32_t o2 = ((w1 >> 8) & 0xFFu) | (w0 << 8);
        std::memcpy(to, &o0, 4);
        std::memcpy(to + 4, &o1, 4);
        std::memcpy(to + 8, &o2, 4);
    }
    for (; i < n; i++, to += 3, from -= 3)
        to[0] = from[0], to[1] = from[1], to[2] = from[2];
}

// Rectangle: every output row is the cell row it folds to. Rows and columns repeat with the
// period of one copy, or two when every second one is mirrored: the first period of a row is
// built copy by copy and the rest of the row doubled from it, and a row a period below one of
// the same strip is that row again.
uint8_t tile_copy_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                       int32_t last, void *data)
{
    const tile_copy_job &j = *static_cast<const tile_copy_job *>(data);
    const size_t pixel = size_t(get_pixel_size(in->type));
    const size_t cell_bytes = size_t(j.cell_w) * pixel, row_bytes = size_t(out->width) * pixel;
    const int32_t period_x = std::min(j.hmirror == 1 || j.hmirror == 2 ? 2 * j.cell_w : j.cell_w, out->width);
    const int32_t period_y = j.vmirror == 1 || j.vmirror == 2 ? 2 * j.cell_h : j.cell_h;
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *dst = out->rows[y];
        if (y - period_y >= first)
            std::memcpy(dst, out->rows[y - period_y], row_bytes);
        else
        {
            const uint8_t *src =
                in->rows[j.y_org + fold_tile_index(y, j.cell_h, j.vmirror)] + size_t(j.x_org) * pixel;
            for (int32_t x = 0; x < period_x; x += j.cell_w)
            {
                const int32_t n = std::min(j.cell_w, period_x - x);
                uint8_t *to = dst + size_t(x) * pixel;
                if (fold_tile_index(x, j.cell_w, j.hmirror) == 0)
                {
                    std::memcpy(to, src, size_t(n) * pixel);
                    continue;
                }
                const uint8_t *from = src + cell_bytes - pixel;
                switch (pixel)
                {
                case 1:
                    for (int32_t i = 0; i < n; i++)
                        to[i] = from[-i];
                    break;
                case 2:
                    for (int32_t i = 0; i < n; i++, to += 2, from -= 2)
                        std::memcpy(to, from, 2);
                    break;
                case 3: reverse_pixels3(to, from, n); break;
                default:
                    for (int32_t i = 0; i < n; i++, to += 6, from -= 6)
                        std::memcpy(to, from, 6);
                    break;
                }
            }
            // Corners 2 and 3 off the rectangle (a command line) may widen the output past whole
            // copies: the last copy is cut.
            for (size_t done = size_t(period_x) * pixel; done < row_bytes;)
            {
                const size_t n = std::min(done, row_bytes - done);
                std::memcpy(dst + done, dst, n);
                done += n;
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Parallelogram: the output point in cell coordinates, folded into the first cell and mapped
// back into the input.
struct tile_parallelogram_map
{
    double to[6], from[6], cell_w, cell_h, x_org, y_org;
    int32_t hmirror, vmirror;

    void map(double i, double j, double *sx, double *sy) const
    {
        const double x = x_org + i, y = y_org + j;
        double u = to[0] * x + to[1] * y + to[2], v = to[3] * x + to[4] * y + to[5];
        const double a = std::floor(u / cell_w), b = std::floor(v / cell_h);
        u -= a * cell_w, v -= b * cell_h;
        const bool a_even = std::fmod(a, 2.0) == 0, b_even = std::fmod(b, 2.0) == 0;
        if ((hmirror == 1 && a_even) || (hmirror == 2 && !a_even))
            u = cell_w - u;
        if ((vmirror == 1 && b_even) || (vmirror == 2 && !b_even))
            v = cell_h - v;
        *sx = from[0] * u + from[1] * v + from[2];
        *sy = from[3] * u + from[4] * v + from[5];
    }
};

// ---- process ---------------------------------------------------------------------------------

// The cell of the settings tiled into out.  Error texts go to error_text when there is one;
// the size message is always shown.
uint8_t tile_buffer(const tile_settings &s, const pixel_buffer *in, pixel_buffer *out, char16_t *error_text)
{
    auto fail = [error_text](const char16_t *text) -> uint8_t
    {
        if (error_text)
            copy_text_limited(error_text, text, image_text_size - 1);
        return 1;
    };
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
        return fail(u"Illegal input image type");
    if (s.htile < 1 || s.htile > tile_count_limit || s.vtile < 1 || s.vtile > tile_count_limit)
        return fail(u"Repeat counts must lie between 1 and 100");
    if (s.hmirror < 0 || s.hmirror > 2 || s.vmirror < 0 || s.vmirror > 2 || s.method < 0 || s.method > 1 ||
        s.units < 0 || s.units > 4)
        return fail(u"Illegal tile settings");
    tile_cell cell;
    int64_t wide = 0, high = 0;
    switch (prepare_tile_cell(s, in, &cell, &wide, &high))
    {
    case 1: return fail(u"Tile region too small");
    case 2:
        report_error(u"Output image is too large (%d x %d)", int32_t(std::min<int64_t>(wide, INT32_MAX)),
                     int32_t(std::min<int64_t>(high, INT32_MAX)));
        return 1;
    default: break;
    }
    if (alloc_output_like(in, out, cell.width, cell.height))
        return 1;
    const int32_t x_org = std::min(cell.x[0], cell.x[1]), y_org = std::min(cell.y[0], cell.y[1]);
    if (s.method == 0)
    {
        // A rectangle is copied exactly, so it must lie inside; a parallelogram samples black
        // outside.
        if (std::min(x_org, y_org) < 0 || std::max(cell.x[0], cell.x[1]) >= in->width ||
            std::max(cell.y[0], cell.y[1]) >= in->height)
            return fail(u"Tile region lies outside the input");
        return fill_with_cell(in, x_org, y_org, std::abs(cell.x[1] - cell.x[0]) + 1, std::abs(cell.y[1] - cell.y[0]) + 1,
                              s.hmirror, s.vmirror, out, u"Tile");
    }
    tile_parallelogram_map m{};
    std::copy(cell.to_cell, cell.to_cell + 6, m.to);
    std::copy(cell.from_cell, cell.from_cell + 6, m.from);
    m.cell_w = cell.cell_w, m.cell_h = cell.cell_h;
    m.x_org = x_org, m.y_org = y_org;
    m.hmirror = s.hmirror, m.vmirror = s.vmirror;
    return run_point_map(u"Tile", in, out, m, point_map_grid{}, point_map_fill{});
}

uint8_t process_tile(transformation_run *run)
{
    return tile_buffer(*static_cast<const tile_settings *>(run->settings), run->working_input, run->output,
                       run->img->error_text);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps tile_steps = {
    .command = u"tile",
    .title = u"Tile",
    .settings_size = sizeof(tile_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<tile_keys>,
    .parse_keys = parse_tile_keys,
    .process = process_tile,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int tile_drag_inside = 8;

struct tile_window_state
{
    transformation_window *w;
    int32_t drag; // -1 none, 0..3 the corners P0, P2, P1, P3, 4..7 an edge, 8 inside
    POINT press;
    POINT at_press[4];
};

tile_window_state *tile_of(transformation_window *w)
{
    return static_cast<tile_window_state *>(w->own);
}

tile_settings *tile_settings_of(transformation_window *w)
{
    return static_cast<tile_settings *>(w->run.settings);
}

// One side of the output in the chosen units; side is the input's for percent.
void format_tile_size(char16_t (&text)[40], int32_t units, int64_t pixels, int32_t side, double resolution)
{
    const double dpi = resolution > 0 ? resolution : 72;
    switch (units)
    {
    case 1: format_text(text, u"%2f", double(pixels) / dpi); break;
    case 2: format_text(text, u"%1f", double(pixels) * 2.54 / dpi); break;
    case 3: format_text(text, u"%1f", double(pixels) * 25.4 / dpi); break;
    case 4: format_text(text, u"%2f", side > 0 ? double(pixels) * 100 / side : 0.0); break;
    default: format_text(text, u"%d", int(std::min<int64_t>(pixels, INT32_MAX))); break;
    }
}

// The output's size as it would be made, in the boxes above the lists.
void show_tile_size(transformation_window *w)
{
    const tile_settings &s = *tile_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    char16_t wide_text[40] = u"", high_text[40] = u"";
    if (in && in->width > 0 && in->height > 0)
    {
        tile_cell cell;
        int64_t wide = 0, high = 0;
        prepare_tile_cell(s, in, &cell, &wide, &high);
        format_tile_size(wide_text, s.units, wide, in->width, in->resolution);
        format_tile_size(high_text, s.units, high, in->height, in->resolution);
    }
    SetWindowTextW(GetDlgItem(w->window, tile_width_box_id), wide_text);
    SetWindowTextW(GetDlgItem(w->window, tile_height_box_id), high_text);
}

void get_tile_window_corners(transformation_window *w, POINT (&p)[4])
{
    const tile_settings &s = *tile_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    const int32_t right = in ? in->width - 1 : 0, top = in ? in->height - 1 : 0;
    for (int k = 0; k < 4; k++)
        p[k] = input_window_point(round_to_int(right * s.corner[2 * k]), round_to_int(top * s.corner[2 * k + 1]));
}

void draw_tile_cell(tile_window_state *tw, HDC dc)
{
    transformation_window *w = tw->w;
    if (!dc || !is_input_overlay_shown(w->run.img, w->run.display))
        return;
    POINT p[4];
    get_tile_window_corners(w, p);
    const ui_font *font = &w->font;
    xor_overlay_pen pen(dc, font);
    const POINT outline[5] = {p[0], p[2], p[1], p[3], p[0]};
    MoveToEx(dc, outline[0].x, outline[0].y, nullptr);
    for (int k = 1; k < 5; k++)
        LineTo(dc, outline[k].x, outline[k].y);
    for (const POINT &c : p)
        draw_marker(dc, c.x, c.y, 1, font);
    draw_marker(dc, (p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2, 2, font);
}

// The corner indices in hit order and the edges by the corners they join.
constexpr int tile_hit_corners[4] = {0, 2, 1, 3};
constexpr int tile_edges[4][2] = {{0, 3}, {3, 1}, {1, 2}, {2, 0}};

int hit_tile_cell(tile_window_state *tw, int x, int y)
{
    POINT p[4];
    get_tile_window_corners(tw->w, p);
    const int r = tw->w->font.half_button_size;
    for (int i = 0; i < 4; i++)
        if (is_point_near(x, y, p[tile_hit_corners[i]].x, p[tile_hit_corners[i]].y, r))
            return i;
    for (int i = 0; i < 4; i++)
    {
        const POINT a = p[tile_edges[i][0]], b = p[tile_edges[i][1]];
        if (is_point_near_segment(x, y, a.x, a.y, b.x, b.y, r))
            return 4 + i;
    }
    if (is_point_in_quad(x, y, p[0].x, p[0].y, p[2].x, p[2].y, p[1].x, p[1].y, p[3].x, p[3].y))
        return tile_drag_inside;
    return -1;
}

// New corner positions in window pixels; a rectangle keeps its sides upright, a parallelogram
// its opposite sides parallel.
void move_tile_corners(const tile_window_state *tw, bool parallelogram, POINT m, POINT (&p)[4])
{
    const int mode = tw->drag;
    if (mode < 4)
    {
        get_tile_window_corners(tw->w, p);
        // The dragged corner and, for a rectangle, its neighbours' shared coordinates.
        static const int moved[4] = {0, 2, 1, 3}, same_x[4] = {3, 1, 2, 0}, same_y[4] = {2, 0, 3, 1};
        static const int opposite[4] = {1, 3, 0, 2};
        const int k = moved[mode];
        p[k] = m;
        if (parallelogram)
        {
            // The corner across from the dragged one keeps the shape a parallelogram.
            const int o = opposite[mode];
            const int a = k == 0 || k == 1 ? 2 : 0, b = k == 0 || k == 1 ? 3 : 1;
            p[o] = POINT{p[a].x + p[b].x - p[k].x, p[a].y + p[b].y - p[k].y};
        }
        else
            p[same_x[mode]].x = m.x, p[same_y[mode]].y = m.y;
        return;
    }
    for (int j = 0; j < 4; j++)
        p[j] = tw->at_press[j];
    const int dx = m.x - tw->press.x, dy = m.y - tw->press.y;
    if (mode == tile_drag_inside)
    {
        for (POINT &c : p)
            c.x += dx, c.y += dy;
        return;
    }
    const int a = tile_edges[mode - 4][0], b = tile_edges[mode - 4][1];
    if (parallelogram)
        p[a].x += dx, p[a].y += dy, p[b].x += dx, p[b].y += dy;
    else if (mode == 4 || mode == 6)
        p[a].x = p[b].x = m.x;
    else
        p[a].y = p[b].y = m.y;
}

void drag_tile_cell(tile_window_state *tw, int x, int y)
{
    transformation_window *w = tw->w;
    tile_settings &s = *tile_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    if (!in)
        return;
    POINT p[4];
    const bool parallelogram = s.method == 1;
    move_tile_corners(tw, parallelogram, POINT{x, y}, p);
    const int32_t right = in->width - 1, top = in->height - 1;
    int32_t cx[4], cy[4];
    for (int k = 0; k < 4; k++)
    {
        double ix, iy;
        map_window_to_input(p[k].x, p[k].y, &ix, &iy, false);
        cx[k] = round_to_int(ix), cy[k] = round_to_int(iy);
    }
    if (tw->drag == tile_drag_inside)
    {
        // A moved cell stops at the border whole instead of being squeezed by it.
        const auto [x0, x1] = std::minmax({cx[0], cx[1], cx[2], cx[3]});
        const auto [y0, y1] = std::minmax({cy[0], cy[1], cy[2], cy[3]});
        const int32_t sx = x0 < 0 ? -x0 : x1 > right ? right - x1 : 0, sy = y0 < 0 ? -y0 : y1 > top ? top - y1 : 0;
        for (int k = 0; k < 4; k++)
            cx[k] += sx, cy[k] += sy;
    }
    for (int k = 0; k < 4; k++)
        cx[k] = std::clamp(cx[k], 0, right), cy[k] = std::clamp(cy[k], 0, top);
    if (parallelogram)
    {
        // Clamping may have broken the shape: each corner follows the other three when that
        // stays inside.
        auto settle = [&](int k, int a, int b, int c)
        {
            const int32_t x2 = cx[a] + cx[b] - cx[c], y2 = cy[a] + cy[b] - cy[c];
            if ((x2 != cx[k] || y2 != cy[k]) && x2 >= 0 && x2 <= right && y2 >= 0 && y2 <= top)
                cx[k] = x2, cy[k] = y2;
        };
        settle(0, 2, 3, 1);
        settle(1, 2, 3, 0);
        settle(2, 0, 1, 3);
        settle(3, 0, 1, 2);
    }
    for (int k = 0; k < 4; k++)
    {
        s.corner[2 * k] = right > 0 ? double(cx[k]) / right : 0;
        s.corner[2 * k + 1] = top > 0 ? double(cy[k]) / top : 0;
    }
    show_tile_size(w);
    call_invalidate_image_panes();
}

bool tile_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *tw = static_cast<tile_window_state *>(data);
    if (!tw || !tw->w->run.img)
        return false;
    transformation_window *w = tw->w;
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    switch (message)
    {
    case WM_PAINT: draw_tile_cell(tw, (HDC)wparam); return true;
    case WM_LBUTTONDOWN:
    {
        const int hit = is_input_overlay_shown(w->run.img, w->run.display) ? hit_tile_cell(tw, x, y) : -1;
        tw->drag = hit;
        set_pane_cursor(get_handle_cursor(hit));
        if (hit < 0)
        {
            ReleaseCapture();
            return true;
        }
        tw->press = POINT{x, y};
        get_tile_window_corners(w, tw->at_press);
        SetCapture(frame);
        return true;
    }
    case WM_MOUSEMOVE:
        if (tw->drag >= 0)
            drag_tile_cell(tw, x, y);
        else
            set_pane_cursor(get_handle_cursor(hit_tile_cell(tw, x, y)));
        return true;
    case WM_LBUTTONUP:
        if (tw->drag >= 0)
        {
            tw->drag = -1;
            preview_transformation(w);
            call_refresh_current_display();
        }
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        return true;
    default: return false;
    }
}

void set_overlay_for_tile(tile_window_state *tw)
{
    if (!is_current_overlay(tile_overlay))
        set_overlay(tile_overlay, tw, 0);
}

// The units list beside the size boxes.
constexpr setting_key tile_units_row =
    with_control(named_key(tile_keys, u"units"), {.control = key_control::popup, .control_id = 101,
                                                  .label = u"\0pixels\0in\0cm\0mm\0%\0\u0001"});

int create_tile_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(tile_window_state));
        if (!w->own)
            return 0;
        tile_of(w)->w = w;
        tile_of(w)->drag = -1;
    }
    const int top = y, sp = w->font.spacing;
    const int box_width = get_text_width(u"999999", w->window, &w->font) + 2 * sp;
    int at = x;
    for (int id : {tile_width_box_id, tile_height_box_id})
    {
        HWND box = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_RIGHT | ES_READONLY, at, y,
                                   box_width, w->font.control_height, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
        SendMessageW(box, WM_SETFONT, (WPARAM)w->font.font, 0);
        at += box_width + sp;
    }
    int units_y = y, units_width = 0;
    add_key_row(w, at, &units_y, &units_width, tile_units_row);
    *width = std::max(*width, at + units_width - x);
    y = std::max(y + w->font.control_height + sp, units_y);
    int rows_width = 0;
    y += create_schema_controls<tile_keys>(w, x, y, &rows_width);
    *width = std::max(*width, rows_width);
    show_tile_size(w);
    set_overlay_for_tile(tile_of(w));
    return y - top;
}

void refresh_tile_controls(transformation_window *w)
{
    show_schema_controls<tile_keys>(w);
    show_key_rows(w, &tile_units_row, 1);
    show_tile_size(w);
    call_invalidate_image_panes();
}

// A change of cell kind makes the corners fit it: a rectangle takes the box of corners 0 and 1,
// a parallelogram puts corner 3 where the other three say.  The units change only the sizes
// shown.
bool tile_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (take_key_message(w, &tile_units_row, 1, message, wparam, lparam))
    {
        show_tile_size(w);
        return false;
    }
    const bool changed = take_schema_message<tile_keys>(w, message, wparam, lparam);
    if (changed && message == popup_list_changed_message && wparam == 100)
    {
        double *c = tile_settings_of(w)->corner;
        if (tile_settings_of(w)->method == 1)
            c[6] = c[0] + c[2] - c[4], c[7] = c[1] + c[3] - c[5];
        else
            c[4] = c[2], c[5] = c[1], c[6] = c[0], c[7] = c[3];
        call_invalidate_image_panes();
    }
    if (changed)
        show_tile_size(w);
    return changed;
}

// OK and Apply take the typed repeat counts, the vertical one only when the horizontal one
// stays as it was.
bool commit_tile_fields(transformation_window *w)
{
    tile_settings *s = tile_settings_of(w);
    for (const char16_t *name : {u"htile", u"vtile"})
    {
        const setting_key &key = named_key(tile_keys, name);
        int value = int(get_key_value(s, key));
        if (fetch_integer_control_value(GetDlgItem(w->window, key.control_id), &value) &&
            value != int(get_key_value(s, key)))
        {
            set_key_value(s, key, value);
            if (w->run.img)
                w->run.img->output_pending = 1;
            show_tile_size(w);
            break;
        }
    }
    return false;
}

bool tile_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    tile_window_state *tw = tile_of(w);
    if (!tw)
        return false;
    switch (message)
    {
    case WM_DESTROY:
        if (is_current_overlay(tile_overlay))
            clear_overlay();
        std::free(tw);
        w->own = nullptr;
        return false;
    case control_clicked_message: set_overlay_for_tile(tw); return false;
    default: return false;
    }
}

const transformation_window_steps tile_window = {
    .steps = &tile_steps,
    .class_name = u"tile",
    .help_topic = 1490,
    .same_size = 0,
    .has_amount = 0,
    .write_keys = write_schema_keys<tile_keys>,
    .create_controls = create_tile_controls,
    .refresh_controls = refresh_tile_controls,
    .control_message = tile_control_message,
    .window_message = tile_window_message,
    .before_confirm = commit_tile_fields,
    .write_line = write_tile_line,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

uint8_t fill_with_cell(const pixel_buffer *input, int32_t x, int32_t y, int32_t cell_width, int32_t cell_height,
                       int32_t horizontal_mirror, int32_t vertical_mirror, pixel_buffer *output, const char16_t *title)
{
    if (!input || !output || input->type < pixel_type_gray8 || input->type > pixel_type_rgb48 ||
        output->type != input->type || cell_width < 1 || cell_height < 1 || x < 0 || y < 0 ||
        x + cell_width > input->width || y + cell_height > input->height)
        return 1;
    tile_copy_job j{x, y, cell_width, cell_height, horizontal_mirror, vertical_mirror};
    return run_strips(tile_copy_rows, title, input, output, &j, 1);
}

bool tile_image(const pixel_buffer *input, pixel_buffer *output, int32_t horizontal_count, int32_t vertical_count,
                int32_t horizontal_mirror, int32_t vertical_mirror)
{
    tile_settings s{};
    const double whole[8] = {0, 0, 1, 1, 1, 0, 0, 1};
    std::copy(whole, whole + 8, s.corner);
    s.htile = horizontal_count, s.vtile = vertical_count;
    s.hmirror = horizontal_mirror, s.vmirror = vertical_mirror;
    if (!input || input->width < 2 || input->height < 2)
        return true;
    return tile_buffer(s, input, output, nullptr) != 0;
}

TRANSFORMATION_DESCRIPTOR(tile) = describe<tile_window>(menu_tile);
