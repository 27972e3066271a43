// Wave: a scale-like pattern.  Copies of one tile (a round, diamond, square or octagonal shape of
// concentric rings from a colour line, or a custom image) are laid in rows over a background, each
// row shifted sideways and overlapping the row above; one period is composed, then repeated.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "controls/amount_control.h"
#include "controls/color_swatch.h"
#include "controls/colorline.h"
#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "foundation/args.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "framework/amount_settings.h"
#include "framework/transformation_menu_ids.h"
#include "image/bit_depth.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "image/pixel_convert.h"
#include "image/point_samplers.h"
#include "image/resample.h"
#include "image/strip_runner.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/color/image_conversion.h"
#include "transformations/control_rows.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/generated/generator_fields.h"
#include "transformations/geometry/tile.h"
#include "transformations/settings_schema.h"
#include "transformations/size_limits.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct wave_settings
{
    amount_settings amount; // the custom image's mask; no amount of its own
    // Only the height is scaled: process_wave takes the width as it stands and multiplies the
    // height by scale.
    int32_t width, height;  // one period at 100 % scale
    double resolution;
    int32_t style; // 0 Round, 1 Diamond, 2 Square, 3 Octagon, 4 Custom Image
    // A factor from 0.05 to 2 in the slider. It sets the tile's side (width times scale) and the
    // period's height, so at 0.5 the tiles are half a period wide and leave background between
    // them.
    double scale;
    int32_t offset; // 1/2, 1/3 right, 1/3 left, 1/4 right, 1/4 left
    // How many times the colour line runs from the tile's centre out to distance 1; see
    // wave_index.
    int32_t cycle;
    // Red, green, blue, each 0 to 255. The pixel buffers hold blue first, so process_wave turns
    // the order round.
    int32_t background[3];
    int32_t htile, vtile;
    colorline_record colorline;
};

wave_settings *wave_of(void *settings)
{
    return static_cast<wave_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

int wave_scale_to_slider(double v)
{
    // Maps 0.05 to 2 onto the slider's 0 to 10008. A scale of 1 gives 0.95 / 1.95 * 10008 =
    // 4875.7, so position 4876.
    return round_to_int((v - 0.05) / 1.95 * 10008);
}
// The inverse of wave_scale_to_slider, to within one slider step: 4876 comes back as 1.00006, not
// exactly 1. The constants of the two must change together, and with the key's min and max.
double wave_scale_from_slider(int p)
{
    return p * 1.95 / 10008 + 0.05;
}
double wave_percent(double v)
{
    return v * 100;
}

constexpr int wave_style_custom = 4;

// One table serves the defaults, the schema's controls and their messages. The popup labels are
// lists parted by zero characters, title first, and an entry's place in the list is the value
// stored, so the order must match wave_distance for the style and process_wave's divisors for the
// offset. parse_wave_keys reads the same names itself and isn't given these limits, which is why
// process_wave does its own clamping and range checks.
constexpr setting_key wave_keys[] = {
    {.name = u"htile", .offset = offsetof(wave_settings, htile), .min = 1, .max = 100, .fallback = 1},
    {.name = u"vtile", .offset = offsetof(wave_settings, vtile), .min = 1, .max = 100, .fallback = 1},
    {.name = u"style", .kind = key_kind::choice, .offset = offsetof(wave_settings, style), .max = 4,
     .control = key_control::popup, .control_id = 103,
     .label = u"Type:\0Round\0Diamond\0Square\0Octagon\0Custom Image\0\u0001"},
    {.name = u"size", .kind = key_kind::real, .offset = offsetof(wave_settings, scale), .min = 0.05, .max = 2,
     .fallback = 1, .control = key_control::slider, .control_id = 105, .label = u"Pattern Scale: %2f%%",
     .widest = u"Pattern Scale: 200.00%", .to_slider = wave_scale_to_slider, .from_slider = wave_scale_from_slider,
     .label_value = wave_percent},
    {.name = u"offset", .kind = key_kind::choice, .offset = offsetof(wave_settings, offset), .max = 4,
     .control = key_control::popup, .control_id = 106,
     .label = u"Offset/row:\0" u"1/2\0" u"1/3 right\0" u"1/3 left\0" u"1/4 right\0" u"1/4 left\0\u0001"},
    {.name = u"cycle", .offset = offsetof(wave_settings, cycle), .min = 1, .max = 100, .fallback = 1},
    {.name = u"bgcolor", .kind = key_kind::color, .offset = offsetof(wave_settings, background)},
};

void set_wave_defaults(void *settings)
{
    wave_settings *s = wave_of(settings);
    set_key_defaults(settings, wave_keys, std::size(wave_keys));
    // The size, the resolution and the colour line have no entry in wave_keys, so set_key_defaults
    // can't fill them and they are set by hand.
    s->width = 1024, s->height = 512;
    s->resolution = 1024;
    init_default_colorline(&s->colorline);
}

// Missing keys keep their values; a line is never refused.
bool parse_wave_keys(void *settings, int count, const char16_t *const *tokens)
{
    wave_settings *s = wave_of(settings);
    get_int_arg(count, tokens, u"nx", &s->width);
    get_int_arg(count, tokens, u"ny", &s->height);
    get_double_arg(count, tokens, u"dpi", &s->resolution);
    get_int_arg(count, tokens, u"style", &s->style);
    get_double_arg(count, tokens, u"size", &s->scale);
    get_int_arg(count, tokens, u"offset", &s->offset);
    get_int_arg(count, tokens, u"htile", &s->htile);
    get_int_arg(count, tokens, u"vtile", &s->vtile);
    get_int_arg(count, tokens, u"cycle", &s->cycle);
    get_color_arg(count, tokens, u"bgcolor", &s->background[0], &s->background[1], &s->background[2]);
    parse_colorline_arg(count, tokens, u"colorline", &s->colorline);
    parse_amount_settings(count, tokens, u"custom_image_amount", &s->amount);
    return false;
}

// Writes the settings as the text line whose keys parse_wave_keys reads back, so a key added here
// needs its counterpart there. Returns the formatter's count, or 0 with nothing written to out
// when the colour line's text buffer can't be had.
int write_wave_line(const transformation_window *w, char16_t *out, size_t size)
{
    wave_settings *s = wave_of(w->run.settings);
    std::unique_ptr<char16_t[]> line(new (std::nothrow) char16_t[colorline_text_size]);
    if (!line)
        return 0;
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, &s->amount);
    format_colorline(line.get(), colorline_text_size, &s->colorline);
    // The C number format is switched on only around the formatting, and must be ended before the
    // function returns. The background is packed with red in the lowest byte: 255, 128, 0 is
    // written as 80ff.
    begin_c_number_format();
    const int n = format_text_c(out, size,
                                u"wave 0 nx %d ny %d dpi %4zf style %d size %4f offset %d cycle %d htile %d vtile %d "
                                u"bgcolor %x colorline %s custom_image_amount %s display %d auto_preview %d",
                                s->width, s->height, s->resolution, s->style, s->scale, s->offset, s->cycle,
                                s->htile, s->vtile, s->background[0] | s->background[1] << 8 | s->background[2] << 16,
                                line.get(), amount, w->run.display, w->run.auto_preview);
    end_c_number_format();
    return n;
}

// ---- the tile --------------------------------------------------------------------------------

struct wave_tile_job
{
    pixel_buffer *tile;
    int32_t style, cycle;
    const int (*rgb)[3]; // 4096 samples of the colour line
    // h is the centre's column and row, u the distance covered by one pixel. With d = 8, h is 4
    // and u is 1/4, so column 0 lies at -1.
    double h, u;
};

// Distance from the centre in the shape's own measure, so that points of equal distance form its
// outline. The point (0.6, 0.4) is at 1.0 in the diamond, 0.6 in the square, 0.8 in the octagon
// and about 0.72 in the round shape. A new style must give the same number with x and y exchanged,
// since only half of the tile is computed and the rest is mirrored.
double wave_distance(int32_t style, double x, double y)
{
    const double ax = std::fabs(x), ay = std::fabs(y);
    switch (style)
    {
    case 1: return std::max(std::fabs(x + y), std::fabs(y - x));
    case 2: return std::max(ax, ay);
    case 3: return std::max(ax, ay) + std::min(ax, ay) / 2;
    default: return std::hypot(x, y);
    }
}

// The colour line's index of a distance.  Between 0 and 1 the product lies below 100, where its
// remainder by 1 is exactly what subtracting its floor leaves (and far cheaper than fmod).
inline int wave_index(int32_t cycle, double dist)
{
    // The fraction of cycle * dist picks the entry, so the line starts again at each whole number:
    // cycle 3 at distance 0.5 gives 1.5, fraction 0.5, entry 2048. The centre is pinned to the
    // first entry, and everything from distance 1 outward to the last.
    const double v = cycle * dist;
    return dist <= 0 ? 0 : dist >= 1 ? 4095 : int((v - std::floor(v)) * 4096);
}

// The index of the round shape's distance from the square root of the sum of squares (a few
// instructions) in place of hypot: the two differ by a few units in the last place, far less than
// the margins asked here of the index's position between two entries and of the distance's from
// 1, so the index is hypot's (for a cycle up to 1000 either way).  -1 when too near a step to be
// sure.
inline int wave_round_index(int32_t cycle, double dist)
{
    // The margins below are reckoned for cycles up to 1000; beyond that the caller is sent to the
    // hypot path.
    if (cycle < -1000 || cycle > 1000)
        return -1;
    if (dist >= 1 + 1e-9)
        return 4095;
    // Distances close to 1 are left to hypot, as the smallest difference could move them between
    // the last entry and a fraction. So are 0 and tiny values, whose squares may have lost their
    // precision. Written as a negation, the test also catches a distance that is not a number.
    if (!(dist > 1e-100 && dist < 1 - 1e-9))
        return -1;
    const double v = cycle * dist;
    // With cycle 3 and distance 0.3, t is 3686.4: the part 0.4 is well inside the step and 3686 is
    // returned. At distance 0.5, t is 2048 with a part of 0, where a rounding difference could
    // give 2047, so the result is -1.
    const double t = (v - std::floor(v)) * 4096;
    const int index = int(t);
    const double part = t - index;
    return part > 1e-6 && part < 1 - 1e-6 ? index : -1;
}

// One tile pixel's mean of its 8 x 8 sub-samples, from its sub-sample columns and rows.
template<int32_t style>
inline void wave_tile_pixel(const wave_tile_job &job, const double *sub_columns, const double *sub_rows,
                            const double *column_squares, const double *row_squares, uint8_t *p)
{
    // One entry of the colour line for each sub-sample, 8 rows of 8. The colours themselves are
    // averaged, not the distances, which is what smooths the edges between rings.
    int index[64];
    if constexpr (style == 0)
    {
        double dist[64];
        for (int k = 0; k < 8; k++)
            for (int i = 0; i < 8; i++)
                dist[8 * k + i] = std::sqrt(column_squares[i] + row_squares[k]);
        for (int k = 0; k < 8; k++)
            for (int i = 0; i < 8; i++)
            {
                const int n = wave_round_index(job.cycle, dist[8 * k + i]);
                // The exact path, taken for the few sub-samples that wave_round_index declines. It
                // uses the positions, not their squares, which is why both arrays are passed in.
                index[8 * k + i] = n >= 0 ? n : wave_index(job.cycle, std::hypot(sub_columns[i], sub_rows[k]));
            }
    }
    else
        for (int k = 0; k < 8; k++)
            for (int i = 0; i < 8; i++)
                index[8 * k + i] = wave_index(job.cycle, wave_distance(style, sub_columns[i], sub_rows[k]));
    int sum[3] = {0, 0, 0};
    // A sum reaches at most 64 * 255 = 16320. The division drops the remainder: 32 samples of 255
    // and 32 of 0 give 8160 / 64 = 127.
    for (int n = 0; n < 64; n++)
        for (int c = 0; c < 3; c++)
            sum[c] += job.rgb[index[n]][c];
    // The samples are in red, green, blue order and the tile's pixels in blue, green, red, hence
    // the crossed indices.
    p[0] = uint8_t(sum[2] / 64), p[1] = uint8_t(sum[1] / 64), p[2] = uint8_t(sum[0] / 64);
}

// Row y from column y on; the shapes are the same about the diagonal (the sub-sample columns
// and rows are the same numbers, and every distance is symmetric in its two arguments), so the
// rest of the row is the column's mirror, copied after.
template<int32_t style>
void draw_wave_tile_row(const wave_tile_job &job, const double *columns, const double *squares, int32_t y)
{
    const int32_t d = job.tile->width;
    // The row's sub-sample positions come from the column array, at y in place of x: the tile is
    // square and its centre has the same number both ways.
    const double *sub_rows = &columns[size_t(8) * size_t(y)];
    const double *row_squares = &squares[size_t(8) * size_t(y)];
    // Starts at the diagonal pixel (y, y). Row y therefore costs d - y pixels, and the pixels left
    // of it stay unset until mirror_wave_tile_rows fills them.
    uint8_t *p = job.tile->rows[y] + size_t(3) * size_t(y);
    for (int32_t x = y; x < d; x++, p += 3)
        wave_tile_pixel<style>(job, &columns[size_t(8) * size_t(x)], sub_rows, &squares[size_t(8) * size_t(x)],
                               row_squares, p);
}

// The mean of 8 x 8 sub-samples of the rings, on and above the diagonal; pair i is rows i and
// d - 1 - i, whose parts together are as long as every other pair's.
uint8_t draw_wave_tile_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    // first and last count pairs of rows, both inclusive. The result is 0 when done, 1 when memory
    // runs out, or whatever nonzero value step_progress returns to stop the work.
    const wave_tile_job *job = static_cast<const wave_tile_job *>(data);
    const int32_t d = job->tile->width;
    // The sub-sample positions, the same across and up: worked out once per band.
    std::unique_ptr<double[]> columns(new (std::nothrow) double[size_t(16) * size_t(d)]);
    if (!columns)
        return 1;
    // One allocation holds both arrays: 8 * d positions, then their 8 * d squares. squares points
    // into the block that columns owns.
    double *squares = columns.get() + size_t(8) * size_t(d);
    for (int32_t x = 0; x < d; x++)
    {
        const double X = (x - job->h) * job->u;
        for (int i = 0; i < 8; i++)
        {
            // The eight positions run from half a pixel before X to three eighths after it. With d
            // = 8, column 4 has X = 0 and spans -0.125 to 0.09375, and its fifth position is
            // exactly 0, the tile's centre.
            const double c = X - job->u / 2 + i * job->u / 8;
            columns[size_t(8) * size_t(x) + size_t(i)] = c;
            squares[size_t(8) * size_t(x) + size_t(i)] = c * c;
        }
    }
    // The style is chosen once per row, so that the loops over pixels and sub-samples run in a
    // version made for that shape.
    auto draw = [&](int32_t y)
    {
        switch (job->style)
        {
        case 1: draw_wave_tile_row<1>(*job, columns.get(), squares, y); break;
        case 2: draw_wave_tile_row<2>(*job, columns.get(), squares, y); break;
        case 3: draw_wave_tile_row<3>(*job, columns.get(), squares, y); break;
        default: draw_wave_tile_row<0>(*job, columns.get(), squares, y); break;
        }
    };
    for (int32_t pair = first; pair <= last; pair++)
    {
        draw(pair);
        // An odd d has a middle row that is its own partner: with d = 5, pair 2 is rows 2 and 2,
        // and it must be drawn once only.
        if (d - 1 - pair != pair)
            draw(d - 1 - pair);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Below the diagonal: row y's column x is row x's column y.
uint8_t mirror_wave_tile_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    // Reads only pixels right of the diagonal and writes only those left of it, so bands may run
    // side by side in any order. The drawing run must have finished completely first, because row
    // y takes pixels from every row before it.
    const pixel_buffer *tile = static_cast<const wave_tile_job *>(data)->tile;
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *p = tile->rows[y];
        for (int32_t x = 0; x < y; x++, p += 3)
            std::memcpy(p, tile->rows[x] + size_t(3) * size_t(y), 3);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// A custom image of any type 2..5 as RGB 8 at d across; its coverage from the amount's mask.
bool build_wave_custom_tile(const wave_settings *s, const pixel_buffer *custom, int32_t d, pixel_buffer *tile,
                            pixel_buffer *coverage)
{
    // Keeps the image's proportions: 400 x 100 at d = 1024 gives 256 rows. The product is taken in
    // 64 bits as it can exceed 32, and a very flat image still gets one row. The caller has
    // already checked that the image has pixels.
    const int32_t th = std::max<int32_t>(1, int32_t(int64_t(d) * custom->height / custom->width));
    pixel_buffer sized{};
    bool failed = resample_image(custom, &sized, d, th, s->resolution, resample_bicubic, -1.0, false);
    // An image that is already RGB 8 is handed over by swapping, without another copy. sized then
    // holds the caller's empty buffer, so the free below is right on both paths.
    if (!failed && sized.type == pixel_type_rgb24)
        std::swap(*tile, sized);
    else if (!failed)
        failed = convert_image_type(&sized, tile, pixel_type_rgb24);
    free_pixel_buffer(&sized);
    if (failed)
        return true;
    const pixel_buffer *mask = get_amount_mask_image(&s->amount);
    // Without a mask the whole custom image is opaque. With one, the mask is brought to the tile's
    // own d x th, because compose_wave_rows reads the coverage with the tile's row and column
    // numbers.
    if (!has_pixels(mask))
    {
        if (alloc_pixel_buffer(coverage, pixel_type_gray8, d, th, s->resolution))
            return true;
        for (int32_t y = 0; y < th; y++)
            std::memset(coverage->rows[y], 255, size_t(d));
        return false;
    }
    pixel_buffer mask8{};
    // A 16-bit mask is reduced to 8 bits first, since coverage is read as bytes from 0 to 255. The
    // work is done on mask8, so the mask held by the amount settings is left as it is.
    failed = mask->type == pixel_type_gray16 ? convert_gray16_to_gray8(mask, &mask8) : copy_pixel_buffer(mask, &mask8);
    failed = failed || resample_image(&mask8, coverage, d, th, s->resolution, resample_bicubic, -1.0, false);
    free_pixel_buffer(&mask8);
    return failed;
}

// Makes the tile's colours and, in a buffer of the same size, how opaquely each pixel is laid
// down. Returns true on failure; the buffers may then be partly built, and process_wave frees them
// in either case.
bool build_wave_tile(const transformation_run *run, const wave_settings *s, int32_t d, pixel_buffer *tile,
                     pixel_buffer *coverage)
{
    const pixel_buffer *custom =
        run->img && run->img->input_count > 0 ? get_first_input_pixel_buffer(run->img) : nullptr;
    if (s->style == wave_style_custom && has_pixels(custom))
        return build_wave_custom_tile(s, custom, d, tile, coverage);
    const profile_view profile = get_working_profile(true);
    // The working profile is attached to the tile, and process_wave passes it on from there to the
    // period.
    if (alloc_pixel_buffer_with_profile(tile, pixel_type_rgb24, d, d, s->resolution, profile.bytes,
                                        profile.bytes ? profile.size : 0, nullptr) ||
        alloc_pixel_buffer(coverage, pixel_type_gray8, d, d, s->resolution))
        return true;
    std::unique_ptr<int[][3]> rgb(new (std::nothrow) int[4096][3]);
    if (!rgb)
        return true;
    sample_colorline_rgb8(&s->colorline, rgb.get(), 4096);
    // d is at least 2, so d - h is never 0 in the reciprocal below. With d = 1024 the centre is
    // 512 and one pixel is 1/512.
    const int32_t h = round_to_int((d - 1) / 2.0);
    // A custom style that arrives here has no image. It is drawn as the round shape, but the
    // coverage tests below look at s->style, not at this value, so no spot is painted for it.
    const int32_t style = s->style == wave_style_custom ? 0 : std::clamp(s->style, 0, 3);
    wave_tile_job job{tile, style, s->cycle, rgb.get(), double(h), 1.0 / (d - h)};
    // Rounded up so that an odd d has its middle row counted as a pair of its own.
    const int32_t pairs = (d + 1) / 2;
    // The two runs depend on their order: the mirror copies what the first one drew, and is
    // skipped when that one fails or is stopped. The job and the colour samples live in this
    // function, so they outlast both.
    if (run_rows(get_processor_count(), draw_wave_tile_rows, u"Build Tile Image", d, pairs, pairs, true, true, true,
                 &job) ||
        run_rows(get_processor_count(), mirror_wave_tile_rows, u"Build Tile Image", d, d, d, true, false, true, &job))
        return true;
    // The square covers everything; the other shapes take an antialiased spot; a custom style
    // without its image shows nothing of the tile.
    if (s->style == 2)
        for (int32_t y = 0; y < d; y++)
            std::memset(coverage->rows[y], 255, size_t(d));
    else if (s->style != wave_style_custom)
        paint_spot(coverage, (d - 1) / 2.0, (d - 1) / 2.0, double(d >> 1), 255, 255, 255,
                   style == 1 ? spot_diamond : style == 3 ? spot_octagon : spot_circle);
    return false;
}

// ---- composing one period --------------------------------------------------------------------

struct wave_period_job
{
    // The two have the same width and height; the composing loop checks its bounds against the
    // tile alone.
    const pixel_buffer *tile, *coverage;
    int32_t width, height; // W, V
    int32_t pitch, shift;  // e, g
    uint8_t background[3]; // blue, green, red
};

// Works each output pixel out by itself: it starts from the background and goes through the copies
// of the tile that may cover it, in painting order. As no pixel depends on another, the strips can
// be divided up in any way.
uint8_t compose_wave_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                          int32_t last, void *data)
{
    const wave_period_job *job = static_cast<const wave_period_job *>(data);
    const int32_t W = job->width, V = job->height, tw = job->tile->width, th = job->tile->height;
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *out = output->rows[y];
        for (int32_t x = 0; x < W; x++, out += 3)
        {
            uint8_t c[3] = {job->background[0], job->background[1], job->background[2]};
            // The sideways shift of the current row of copies, kept from 0 to W - 1.
            int64_t r = 0;
            // A copy begins at row -o, so as o grows the copies at smaller row numbers are laid
            // over those at larger ones; reversing the loop would reverse the overlap. With V =
            // 512, pitch 256 and a tile 1024 high, row 0 meets the copies at o = 0, 256, 512 and
            // 768, in tile rows of the same numbers.
            for (int64_t o = -V; o < 2 * int64_t(V); o += job->pitch)
            {
                const int64_t ty = y + o;
                if (ty >= 0 && ty < th)
                {
                    const uint8_t *row = job->tile->rows[ty], *cover = job->coverage->rows[ty];
                    // Takes t = r - W, r and r + W, which finds each copy up to 2 * W wide that
                    // crosses column x, including those that began in the neighbouring period.
                    // This is what makes the left and right edges join.
                    for (int64_t t = r - W; t < 2 * int64_t(W); t += W)
                    {
                        const int64_t tx = x + t;
                        if (tx < 0 || tx >= tw)
                            continue;
                        // Full coverage replaces the colour, none leaves it, and anything between
                        // mixes the tile over what the earlier copies left.
                        const int a = cover[tx];
                        const uint8_t *p = row + 3 * tx;
                        if (a == 255)
                            c[0] = p[0], c[1] = p[1], c[2] = p[2];
                        else if (a != 0)
                            for (int k = 0; k < 3; k++)
                                c[k] = uint8_t(mix8_table(c[k], p[k], a));
                    }
                }
                // Done for each step of o, also when the copy misses this row, or the shift would
                // no longer belong to its row of copies. A shift is at most W / 2 either way, so
                // one correction brings r back into range. With W = 1024 and shift 512, r goes 0,
                // 512, 0, 512.
                r += job->shift;
                if (r >= W)
                    r -= W;
                else if (r < 0)
                    r += W;
            }
            out[0] = c[0], out[1] = c[1], out[2] = c[2];
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t process_wave(transformation_run *run)
{
    const wave_settings *s = wave_of(run->settings);
    const int32_t W = s->width;
    // A period of 0 rows, or a pitch of 0, is raised to 1 so that the copy loop ends.
    const int32_t d = std::max(2, round_to_int(W * s->scale)), V = std::max(1, round_to_int(s->height * s->scale));
    // A nonzero result means failure, here before anything is allocated. A repeat outside 1 to 100
    // is refused, whereas an offset out of range is clamped below.
    if (W < 2 || W > 40000 || V > 40000 || s->htile < 1 || s->vtile < 1 || s->htile > 100 || s->vtile > 100)
        return 1;
    // In the order of the offset popup: 1/2, 1/3 right, 1/3 left, 1/4 right, 1/4 left. The same
    // divisor sets the pitch and the shift, so after that many rows of copies the pattern has
    // moved on by V and by W, and the period closes when both divide evenly.
    static constexpr int32_t divisor[5] = {2, 3, 3, 4, 4};
    const int32_t offset = std::clamp(s->offset, 0, 4);
    const int32_t pitch = std::max(1, V / divisor[offset]);
    // The two left choices, 2 and 4, shift the other way. With W = 1024 and V = 512, choice 1
    // gives pitch 170 and shift 341, choice 2 the same pitch and -341.
    const int32_t shift = (offset == 2 || offset == 4 ? -1 : 1) * (W / divisor[offset]);
    pixel_buffer tile{}, coverage{}, period{};
    bool failed = build_wave_tile(run, s, d, &tile, &coverage);
    const bool repeat = s->htile > 1 || s->vtile > 1;
    // With a single repeat the period is the result and is composed straight into the output;
    // otherwise it goes to a buffer of its own that tile_image then repeats.
    pixel_buffer *target = repeat ? &period : run->output;
    // Every pixel of the period is the background with the tiles over it.
    if (!failed)
        failed = alloc_pixel_buffer_with_profile_for_overwrite(target, pixel_type_rgb24, W, V, s->resolution,
                                                               tile.profile, tile.profile ? tile.profile_size : 0,
                                                               nullptr);
    if (!failed)
    {
        wave_period_job job{&tile, &coverage, W, V, pitch, shift,
                            {uint8_t(s->background[2]), uint8_t(s->background[1]), uint8_t(s->background[0])}};
        failed = run_strips(compose_wave_rows, u"Apply Tiles", nullptr, target, &job, 1) != 0;
    }
    if (!failed && repeat)
        failed = tile_image(&period, run->output, s->htile, s->vtile, 0, 0);
    // All three buffers start out empty, so they are freed here whichever step failed, and also
    // when period was never used.
    free_pixel_buffer(&tile);
    free_pixel_buffer(&coverage);
    free_pixel_buffer(&period);
    return failed ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps wave_steps = {
    .command = u"wave",
    .title = u"Wave",
    .amount_label = u"Mask: ",
    .settings_size = sizeof(wave_settings),
    .set_defaults = set_wave_defaults,
    .parse_keys = parse_wave_keys,
    .process = process_wave,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int wave_width_id = 100;
constexpr int wave_height_id = 101;
constexpr int wave_dpi_id = 102;
constexpr int wave_swatch_id = 108;
constexpr int wave_colorline_id = 111;
constexpr int wave_custom_id = 112;
constexpr int wave_mask_id = 113;
// Used in the field's row below and again by create_wave_controls to find the field's window,
// which refresh_wave_controls shows and hides.
constexpr int wave_cycle_id = 107;
constexpr integer_field_row wave_repeat_fields[] = {
    {109, offsetof(wave_settings, htile), u"Horizontal Repeat:", 1, 100},
    {110, offsetof(wave_settings, vtile), u"Vertical Repeat:", 1, 100},
};
constexpr integer_field_row wave_cycle_field[] = {
    {wave_cycle_id, offsetof(wave_settings, cycle), u"Cycle:", 1, 100},
};

// The window's own state, kept in w->own. create_wave_controls allocates it zeroed and
// wave_window_message frees it on WM_DESTROY.
struct wave_window
{
    typed_field_group typed; // width, height, dpi
    HWND swatch, colorline, custom, mask, cycle;
};

// Null before the controls are created and after the window is destroyed, so code that can run at
// those times must test the result.
wave_window *wave_window_of(transformation_window *w)
{
    return static_cast<wave_window *>(w->own);
}

// Writes the current settings into the three typed fields. Their indices 0, 1 and 2 must agree
// with the order in which create_wave_controls adds them and apply_wave_fields reads them.
void show_wave_fields(transformation_window *w)
{
    wave_window *ww = wave_window_of(w);
    const wave_settings *s = wave_of(w->run.settings);
    char16_t text[64];
    format_text_c(text, 64, u"%d", s->width);
    set_typed_text(&ww->typed, 0, text);
    format_text_c(text, 64, u"%d", s->height);
    set_typed_text(&ww->typed, 1, text);
    format_text_c(text, 64, u"%2f", s->resolution);
    set_typed_text(&ww->typed, 2, text);
}

void refresh_wave_controls(transformation_window *w)
{
    wave_window *ww = wave_window_of(w);
    if (!ww)
        return;
    const wave_settings *s = wave_of(w->run.settings);
    show_schema_controls<wave_keys>(w);
    show_integer_field_rows(w, wave_repeat_fields, std::size(wave_repeat_fields));
    show_integer_field_rows(w, wave_cycle_field, std::size(wave_cycle_field));
    set_amount_control_settings(ww->mask, &s->amount);
    show_wave_fields(w);
    set_color_swatch_rgb(ww->swatch, s->background[0], s->background[1], s->background[2]);
    set_colorline_in_control(ww->colorline, &s->colorline);
    // The custom image is the run's first input; without one the select is given null.
    image *custom = w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
    set_image_select_choice(ww->custom, -1, 0, 0, custom);
    // The custom image's select and its mask stand in place of Cycle and the colour line.
    const bool is_custom = s->style == wave_style_custom;
    for (HWND h : {ww->cycle, ww->colorline})
        ShowWindow(h, is_custom ? SW_HIDE : SW_SHOW);
    for (HWND h : {ww->custom, ww->mask})
        ShowWindow(h, is_custom ? SW_SHOW : SW_HIDE);
}

// Lays the rows out downward from (x, y), returns the height used and stores the width needed in
// *width. A height of 0 means that the window's state could not be allocated.
int create_wave_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(wave_window));
        if (!w->own)
            return 0;
    }
    wave_window *ww = wave_window_of(w);
    wave_settings *s = wave_of(w->run.settings);
    const int sp = w->font.spacing;
    const char16_t *labels[3] = {u"Width:", u"Height:", u"dpi:"};
    const char16_t *widest[3] = {u"99999999", u"99999999", u"99999.999"};
    const int ids[3] = {wave_width_id, wave_height_id, wave_dpi_id};
    int xx = x;
    for (int k = 0; k < 3; k++)
    {
        // Each field is as wide as its longest expected text plus a margin, and the next one
        // starts after the right edge of the field just made.
        const int fw = get_text_width(widest[k], w->window, &w->font) + 2 * sp;
        HWND field = add_typed_field(w, &ww->typed, k, xx, y, labels[k], 0, fw, ids[k]);
        xx = get_control_right(w->window, field) + sp;
    }
    int yy = y + w->font.control_height;
    int right = std::max(xx - x, 300);
    yy += create_integer_field_rows(w, x, yy, &right, wave_repeat_fields, std::size(wave_repeat_fields), u"999");
    // The schema's rows measure their own width: the size fields' row stays the wider.
    int keys_width = 0;
    yy += create_schema_controls<wave_keys>(w, x, yy, &keys_width);
    right = std::max(right, keys_width);
    yy += sp;
    ww->swatch = create_color_swatch(x, yy, w->window, u"Background Color:", u"Background Color", s->background[0],
                                     s->background[1], s->background[2], wave_swatch_id, 1, 0);
    yy += w->font.control_height;
    // Cycle and the colour line, or in their place the custom image and its mask.
    const int group = yy;
    // The first of two sets of controls that share the space from group down. Both are created
    // here, and refresh_wave_controls shows one of them according to the style.
    yy += create_integer_field_rows(w, x, yy, &right, wave_cycle_field, std::size(wave_cycle_field), u"999");
    ww->cycle = GetDlgItem(w->window, wave_cycle_id);
    ww->colorline = create_colorline_control(x, yy, right, w->window, wave_colorline_id, 1);
    RECT r{};
    // The height is read back from the control, as only its width was given when it was made.
    GetWindowRect(ww->colorline, &r);
    yy += int(r.bottom - r.top);
    ww->custom = create_image_select(x, group, w->window, w->run.img, u"Custom Image: ", u"Custom Image Color", -1, 0,
                                     0, wave_custom_id, -1, 0x3c, -1, -1, w->run.img, 0, nullptr);
    const int mask_x = get_control_right(w->window, ww->custom) + sp;
    // The mask control's label has the room of its slider: the control is wide enough for it.
    char16_t mask_label[amount_text_size + 64];
    format_amount_label(&s->amount, mask_label, amount_text_size + 64);
    const int mask_width =
        get_text_width(mask_label, w->window, &w->font) + w->font.line_height + w->font.text_height + 3;
    // Takes the rest of the row beside the image select, but no less than 100 or its label's
    // width, so it may reach past right; the width is raised for that below.
    ww->mask = create_amount_control(mask_x, group, std::max({right - (mask_x - x), 100, mask_width}), w->window,
                                     wave_mask_id, &s->amount);
    GetWindowRect(ww->mask, &r);
    // The space must hold the taller of the two sets, or changing the style would make controls
    // overlap what follows.
    yy = std::max(yy, group + int(r.bottom - r.top));
    right = std::max(right, get_control_right(w->window, ww->mask) - x);
    *width = right;
    // Comes last because it uses every handle stored above.
    refresh_wave_controls(w);
    return yy - y;
}

// True when a value changed.
bool apply_wave_fields(transformation_window *w)
{
    wave_window *ww = wave_window_of(w);
    wave_settings *s = wave_of(w->run.settings);
    // Room for 40 characters and the terminator; longer text is cut there.
    char16_t text[3][41];
    for (int k = 0; k < 3; k++)
        GetWindowTextW(ww->typed.fields[k], text[k], 41);
    // Kept for the comparison at the end, since the settings are changed in place.
    const wave_settings before = *s;
    apply_wave_size_texts(text[0], text[1], text[2], &s->width, &s->height, &s->resolution);
    // Puts the values now in force back into the fields, so that they show what was taken from the
    // text.
    show_wave_fields(w);
    return s->width != before.width || s->height != before.height || s->resolution != before.resolution;
}

// Takes over size text that was typed but not yet applied by the timer. Only a real change of
// value marks the output as pending.
bool wave_before_confirm(transformation_window *w)
{
    wave_window *ww = wave_window_of(w);
    if (!ww || !take_pending_typed(w, &ww->typed))
        return false;
    if (apply_wave_fields(w))
        w->run.img->output_pending = 1;
    return false;
}

// Collects what is still only in the fields, the sizes first and then the repeats and the cycle,
// so that confirming right after typing uses the values on screen.
bool wave_confirm(transformation_window *w)
{
    wave_before_confirm(w);
    fetch_integer_field_rows(w, wave_repeat_fields, std::size(wave_repeat_fields));
    fetch_integer_field_rows(w, wave_cycle_field, std::size(wave_cycle_field));
    return false;
}

// The custom image's mask: slot 0, no amount of its own.
void init_wave_mask(transformation_window *w)
{
    init_amount_settings(&wave_of(w->run.settings)->amount, 0, 0, amount_mode_percent, u"Mask: ", u"Mask", w->run.img,
                         0, w->run.img);
}

// Returns true when a setting has changed. Messages from the hand-made controls are matched by id;
// whatever is left over goes to the schema's own controls.
bool wave_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    wave_window *ww = wave_window_of(w);
    wave_settings *s = wave_of(w->run.settings);
    if (!ww)
        return false;
    switch (message)
    {
    case color_changed_message:
        if (wparam != wave_swatch_id)
            return false;
        // The colour comes packed with red in the lowest byte, the same order that write_wave_line
        // writes.
        s->background[0] = int(lparam & 255), s->background[1] = int((lparam >> 8) & 255);
        s->background[2] = int((lparam >> 16) & 255);
        return true;
    case colorline_changed_message:
        if (wparam != wave_colorline_id)
            return false;
        get_colorline_from_control(ww->colorline, &s->colorline);
        return true;
    case image_select_changed_message:
    {
        if (wparam != wave_custom_id || !w->run.img || w->run.img->input_count < 1)
            return false;
        int r, g, b;
        image *chosen = nullptr;
        get_image_select_choice(ww->custom, &r, &g, &b, &chosen);
        // The order matters from here on: the input is replaced, the old mask is closed before its
        // settings are set up afresh, the mask control is given the new settings, and only then is
        // the input change applied.
        w->run.img->inputs[0] = chosen;
        set_input_caption(w->run.img, 0, u"Custom Image");
        // A new custom image starts without a mask.
        close_amount_mask(&s->amount);
        init_wave_mask(w);
        set_amount_control_settings(ww->mask, &s->amount);
        apply_input_change(w->window, w->run.img, 0, false);
        return true;
    }
    case amount_changed_message:
        if (wparam != wave_mask_id)
            return false;
        get_amount_control_settings(ww->mask, &s->amount);
        return true;
    case mask_changed_message:
        // The mask slot's control follows its mask and reports the change as an amount change.
        if (lparam == 0)
            SendMessageW(ww->mask, mask_changed_message, wparam, 0);
        // Not reported as a change here: the mask control answers with amount_changed_message,
        // which is handled above and returns true.
        return false;
    case reopen_mask_message:
        if (wparam == 0)
            reopen_amount_mask_window(ww->mask);
        return false;
    case integer_changed_message:
        if (take_integer_field_change(w, wave_repeat_fields, std::size(wave_repeat_fields), message, wparam, lparam))
        {
            // The repeats refresh the current display as well as reporting the change; the cycle,
            // below, only reports it.
            call_refresh_current_display();
            return true;
        }
        return take_integer_field_change(w, wave_cycle_field, std::size(wave_cycle_field), message, wparam, lparam);
    default: break;
    }
    const bool changed = take_schema_message<wave_keys>(w, message, wparam, lparam);
    // A popup may have changed the style, and with it which set of controls has to be visible.
    if (changed && message == popup_list_changed_message)
        refresh_wave_controls(w);
    return changed;
}

bool wave_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    wave_window *ww = wave_window_of(w);
    if (!ww)
        return false;
    *result = 0;
    // Typing is gathered first and applied when the timer event comes. The preview is then redone
    // only if a value differs from before.
    switch (take_typed_message(w, &ww->typed, message, wparam, lparam))
    {
    case typed_event::own:
    case typed_event::edited: return true;
    case typed_event::timer:
        if (apply_wave_fields(w))
            preview_transformation(w);
        return true;
    case typed_event::none: break;
    }
    if (message != WM_DESTROY)
        return false;
    // The pickers are closed while their controls' handles can still be read from ww. w->own is
    // cleared after the free, so that later messages end at the null test above.
    close_colorline_pickers(ww->colorline);
    close_color_swatch_picker(ww->swatch);
    std::free(ww);
    w->own = nullptr;
    return false;
}

// Closes the pickers and the mask but keeps the window's state, which is freed only on WM_DESTROY.
void close_wave_pickers(transformation_window *w)
{
    if (wave_window *ww = wave_window_of(w))
    {
        close_colorline_pickers(ww->colorline);
        close_color_swatch_picker(ww->swatch);
        close_amount_mask(&wave_of(w->run.settings)->amount);
    }
}

// The rows that follow the window's width.
constexpr int32_t wave_wide_controls[] = {wave_colorline_id, 104, 105, 0};

// The confirm step used is wave_confirm, which calls wave_before_confirm itself; has_amount is 0
// because the amount settings carry only the custom image's mask.
const transformation_window_steps wave_window_steps = {
    .steps = &wave_steps,
    .class_name = u"wave",
    .help_topic = 1560,
    .same_size = 0,
    .mask_count = 1,
    .extra_input_count = 1,
    .before_and_after = 1,
    .has_amount = 0,
    .fixed_height = 1,
    .top_level = 1,
    .create_controls = create_wave_controls,
    .wide_controls = wave_wide_controls,
    .refresh_controls = refresh_wave_controls,
    .control_message = wave_control_message,
    .close_own_masks = close_wave_pickers,
    .window_message = wave_window_message,
    .before_confirm = wave_confirm,
    .write_line = write_wave_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(wave) = describe<wave_window_steps>(menu_wave);
