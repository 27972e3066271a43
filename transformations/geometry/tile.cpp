// Tile: a larger image made by repeating one cell of the input across and up, every second copy
// optionally mirrored.  The cell is an axis-aligned rectangle copied exactly, or a parallelogram
// sampled bilinearly through the affine map that straightens it.
#include "transformations/geometry/tile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "transformations/geometry/point_map.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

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
     .control = key_control::popup, .control_id = 100, .label = u"Cell:\0Rectangle\0Parallelogram\0\u0001"},
    {.name = u"units", .kind = key_kind::choice, .offset = offsetof(tile_settings, units), .max = 4,
     .control = key_control::popup, .control_id = 101, .label = u"Units:\0pixels\0in\0cm\0mm\0%\0\u0001"},
    {.name = u"htile", .offset = offsetof(tile_settings, htile), .min = 1, .max = tile_count_limit, .fallback = 1,
     .control = key_control::slider, .control_id = 103, .label = u"Horizontal Repeat: %d", .widest = u"Horizontal Repeat: 100"},
    {.name = u"vtile", .offset = offsetof(tile_settings, vtile), .min = 1, .max = tile_count_limit, .fallback = 1,
     .control = key_control::slider, .control_id = 105, .label = u"Vertical Repeat: %d", .widest = u"Vertical Repeat: 100"},
    {.name = u"hmirror", .kind = key_kind::choice, .offset = offsetof(tile_settings, hmirror), .max = 2,
     .control = key_control::popup, .control_id = 106, .label = u"Horizontal Mirror:\0no\0Left\0Right\0\u0001"},
    {.name = u"vmirror", .kind = key_kind::choice, .offset = offsetof(tile_settings, vmirror), .max = 2,
     .control = key_control::popup, .control_id = 107, .label = u"Vertical Mirror:\0no\0Bottom\0Top\0\u0001"},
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

// Rectangle: every output row is the cell row it folds to, copied plainly or reversed copy by
// copy.
uint8_t tile_copy_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                       int32_t last, void *data)
{
    const tile_copy_job &j = *static_cast<const tile_copy_job *>(data);
    const int pixel = get_pixel_size(in->type);
    const size_t cell_bytes = size_t(j.cell_w) * size_t(pixel);
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *src = in->rows[j.y_org + fold_tile_index(y, j.cell_h, j.vmirror)] + size_t(j.x_org) * size_t(pixel);
        uint8_t *dst = out->rows[y];
        // Corners 2 and 3 off the rectangle (a command line) may widen the output past whole
        // copies: the last copy is cut.
        for (int32_t x = 0; x < out->width; x += j.cell_w, dst += cell_bytes)
        {
            const int32_t n = std::min(j.cell_w, out->width - x);
            if (fold_tile_index(x, j.cell_w, j.hmirror) == 0)
            {
                std::memcpy(dst, src, size_t(n) * size_t(pixel));
                continue;
            }
            const uint8_t *from = src + cell_bytes - size_t(pixel);
            uint8_t *to = dst;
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
            case 3:
                for (int32_t i = 0; i < n; i++, to += 3, from -= 3)
                    to[0] = from[0], to[1] = from[1], to[2] = from[2];
                break;
            default:
                for (int32_t i = 0; i < n; i++, to += 6, from -= 6)
                    std::memcpy(to, from, 6);
                break;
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

const transformation_window_steps tile_window = {
    .steps = &tile_steps,
    .class_name = u"tile",
    .help_topic = 1490,
    .same_size = 0,
    .has_amount = 0,
    .write_keys = write_schema_keys<tile_keys>,
    .create_controls = create_schema_controls<tile_keys>,
    .refresh_controls = show_schema_controls<tile_keys>,
    .control_message = take_schema_message<tile_keys>,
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
