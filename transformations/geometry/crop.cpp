// Crop: a rectangle cut out of the input, possibly turned about its centre by any angle, tied to
// fixed proportions or free, and optionally resized afterwards, either by resampling to a target
// size at a target resolution or by changing only the resolution so that one side measures a
// given length.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "display/composition_guides.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
#include "image/resample.h"
#include "image/strip_runner.h"
#include "platform/unicode.h"
#include "transformations/geometry/crop.h"
#include "transformations/geometry/geometry.h"
#include "transformations/settings_schema.h"

// ---- settings --------------------------------------------------------------------------------

void set_crop_defaults(crop_settings *s)
{
    *s = {};
    s->cx = s->cy = 0.5;
    s->w = s->h = 1.0;
    s->n = 3;
    copy_text_limited(s->grid_name, u"None", crop_grid_name_size - 1);
    s->propwidth = s->propheight = 1.0;
    s->resamplesize = 8.0;
    s->resampleunits = 1;
    s->resampledpi = 300;
    s->resamplemethod = resample_bicubic;
}

namespace
{

constexpr double crop_pi = 3.14159265358979323846;

// ---- settings text ---------------------------------------------------------------------------

#define FIELD(name) offsetof(crop_state, settings.name)

// The lists these index are fixed; the window reads them by these numbers.  A value outside
// falls back to the field's current value.
constexpr setting_key crop_int_key(const char16_t *name, size_t offset, int32_t min, int32_t max)
{
    return {.name = name, .offset = offset, .min = double(min), .max = double(max), .keep_outside = 1};
}

bool read_nothing(void *, const setting_key &, int, const char16_t *const *)
{
    return false;
}

// A missing, unreadable or infinite value leaves the field as it was.
constexpr setting_key crop_real_key(const char16_t *name, size_t offset, const char16_t *format = u"%8zf")
{
    return {.name = name, .kind = key_kind::real, .offset = offset, .min = -DBL_MAX, .max = DBL_MAX,
            .format = format, .keep_outside = 1};
}

// The defaults are set_crop_defaults'; the rectangle's corner form and the guide are read by
// parse_crop_keys around these.
constexpr setting_key crop_keys[] = {
    // The size of the input the line was made on; the rectangle is read against the present one.
    {.name = u"nx", .offset = offsetof(crop_state, width), .no_default = 1, .read = read_nothing},
    {.name = u"ny", .offset = offsetof(crop_state, height), .no_default = 1, .read = read_nothing},
    crop_real_key(u"cx", FIELD(cx)),
    crop_real_key(u"cy", FIELD(cy)),
    crop_real_key(u"w", FIELD(w)),
    crop_real_key(u"h", FIELD(h)),
    crop_real_key(u"angle", FIELD(angle)),
    crop_int_key(u"proportions", FIELD(proportions), 0, crop_proportion_count - 1),
    crop_int_key(u"orientation", FIELD(orientation), 0, 1),
    crop_int_key(u"units", FIELD(units), 0, 3),
    crop_int_key(u"mask_transparency", FIELD(mask_transparency), 0, 4),
    crop_int_key(u"mask_color", FIELD(mask_color), 0, 3),
    crop_int_key(u"batch_reset_crop_rect", FIELD(batch_reset_crop_rect), 0, 1),
    crop_int_key(u"grid", FIELD(grid), 0, 9),
    crop_int_key(u"n", FIELD(n), 2, 999),
    {.name = u"grid_name", .kind = key_kind::text, .offset = FIELD(grid_name), .max = crop_grid_name_size - 1},
    crop_real_key(u"propwidth", FIELD(propwidth)),
    crop_real_key(u"propheight", FIELD(propheight)),
    crop_real_key(u"custom_width1", FIELD(custom_width[0])),
    crop_real_key(u"custom_height1", FIELD(custom_height[0])),
    crop_real_key(u"custom_width2", FIELD(custom_width[1])),
    crop_real_key(u"custom_height2", FIELD(custom_height[1])),
    crop_real_key(u"custom_width3", FIELD(custom_width[2])),
    crop_real_key(u"custom_height3", FIELD(custom_height[2])),
    crop_real_key(u"custom_width4", FIELD(custom_width[3])),
    crop_real_key(u"custom_height4", FIELD(custom_height[3])),
    crop_int_key(u"resize", FIELD(resize), 0, 1),
    crop_int_key(u"resample", FIELD(resample), 0, 1),
    crop_real_key(u"resamplesize", FIELD(resamplesize)),
    crop_int_key(u"resampledimension", FIELD(resampledimension), 0, 3),
    crop_int_key(u"resampleunits", FIELD(resampleunits), 0, 3),
    crop_real_key(u"resampledpi", FIELD(resampledpi), u"%4zf"),
    crop_int_key(u"resamplemethod", FIELD(resamplemethod), 0, 5),
    crop_int_key(u"display", FIELD(shown.display), 0, 2),
    crop_int_key(u"auto_preview", FIELD(shown.auto_preview), 0, 1),
};

#undef FIELD

// A missing, unreadable or infinite value leaves the field as it was.
bool read_crop_real(int count, const char16_t *const *tokens, const char16_t *key, double *field)
{
    double v = 0;
    if (get_double_arg(count, tokens, key, &v) || !std::isfinite(v))
        return true;
    *field = v;
    return false;
}

double span_of(int32_t size)
{
    // A one-pixel side has no span; 1 keeps the fractions finite.
    return size > 1 ? double(size - 1) : 1.0;
}

// The corner form of older lines: two corners given in a frame turned by the angle about the
// image centre.
void read_crop_corners(crop_settings *s, int32_t width, int32_t height, int count, const char16_t *const *tokens)
{
    // A corner coordinate the line lacks is taken from the current rectangle.
    double cx0 = s->cx - s->w / 2, cy0 = s->cy - s->h / 2, cx1 = s->cx + s->w / 2, cy1 = s->cy + s->h / 2;
    read_crop_real(count, tokens, u"cx0", &cx0);
    read_crop_real(count, tokens, u"cy0", &cy0);
    read_crop_real(count, tokens, u"cx1", &cx1);
    read_crop_real(count, tokens, u"cy1", &cy1);
    const double wm = span_of(width), hm = span_of(height);
    double ax = cx0 * wm, ay = cy0 * hm, bx = cx1 * wm, by = cy1 * hm;
    if (s->angle != 0)
    {
        turn_crop_point(s->angle, wm / 2, hm / 2, ax - wm / 2, ay - hm / 2, &ax, &ay);
        turn_crop_point(s->angle, wm / 2, hm / 2, bx - wm / 2, by - hm / 2, &bx, &by);
        const double mx = (ax + bx) / 2, my = (ay + by) / 2;
        turn_crop_point(-s->angle, mx, my, ax - mx, ay - my, &ax, &ay);
        turn_crop_point(-s->angle, mx, my, bx - mx, by - my, &bx, &by);
    }
    s->cx = (ax + bx) / 2 / wm;
    s->cy = (ay + by) / 2 / hm;
    s->w = std::fabs(bx - ax) / wm;
    s->h = std::fabs(by - ay) / hm;
}

std::filesystem::path crop_guide_path(const char16_t *name)
{
    std::u16string folder = settings_folder;
    if (!folder.empty() && folder.back() != u'/')
        folder += u'/';
    return std::filesystem::path(utf16_to_utf8(folder + u"Composition Guides/" + name + u".composition guide"));
}

void switch_crop_guide_off(crop_state *state, bool forget_name)
{
    state->settings.grid = 0;
    if (forget_name)
        copy_text_limited(state->settings.grid_name, u"None", crop_grid_name_size - 1);
    if (state->hooks.guide_switched_off)
        state->hooks.guide_switched_off(state, forget_name);
}

// The named guide must still be among the guide files; a file guide (grid 2) is loaded.
void look_up_crop_guide(crop_state *state)
{
    crop_settings *s = &state->settings;
    if (is_same_text(s->grid_name, u"None"))
        return;
    if (find_list_item(list_composition_guides(), s->grid_name) < 1)
    {
        report_error(u"Missing composition guide: %s", s->grid_name);
        switch_crop_guide_off(state, false);
        return;
    }
    if (s->grid != guide_file)
        return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(crop_guide_path(s->grid_name), ec))
    {
        report_error(u"Missing composition guide: %s", s->grid_name);
        switch_crop_guide_off(state, true);
        return;
    }
    if (load_composition_guide_file(s->grid_name, &state->guide))
    {
        report_error(u"Error loading composition guide: %s", s->grid_name);
        switch_crop_guide_off(state, true);
    }
}

} // namespace

void parse_crop_keys(int count, const char16_t *const *tokens, crop_state *state)
{
    crop_settings *s = &state->settings;
    // The run entry and the window have checked the version.
    begin_c_number_format();
    const double cx = s->cx, cy = s->cy, w = s->w, h = s->h;
    parse_schema_keys<crop_keys>(state, count, tokens);
    // The rectangle is read only from a line that gives cx, or from the corner form of older
    // lines in its place.
    int index = 0;
    const bool corners = !find_arg(count, tokens, u"cx0", &index);
    if (corners || find_arg(count, tokens, u"cx", &index))
        s->cx = cx, s->cy = cy, s->w = w, s->h = h;
    if (corners)
        read_crop_corners(s, state->width, state->height, count, tokens);
    else if (find_arg(count, tokens, u"cx", &index))
        report_error(u"Missing cropping rectangle in command line");
    if (!find_arg(count, tokens, u"grid_name", &index))
        look_up_crop_guide(state);
    end_c_number_format();
    reset_crop_rect_for_batch(state);
    fit_crop_rect_to_proportions(state, crop_fit_general);
}

int write_crop_keys(const void *settings, char16_t *out, size_t size)
{
    return write_schema_keys<crop_keys>(settings, out, size);
}

// ---- rectangle -------------------------------------------------------------------------------

bool clamp_crop_rect(crop_state *state)
{
    crop_settings *s = &state->settings;
    if (s->angle != 0)
        return false;
    bool changed = false;
    // One axis: the span moved inside 0..m, and cut to it when longer.
    auto clamp_axis = [&changed](double *c, double *size, double m)
    {
        const double g = m * *size;
        double low = m * *c - g / 2, high;
        if (low < 0)
        {
            changed = true;
            high = std::min(m, g);
        }
        else
            high = low + g;
        if (high > m)
        {
            changed = true;
            high = m;
            low = std::max(0.0, m - g);
        }
        else
            low = std::max(0.0, low);
        *c = (low + high) / 2 / m;
        *size = (high - low) / m;
    };
    clamp_axis(&s->cx, &s->w, span_of(state->width));
    clamp_axis(&s->cy, &s->h, span_of(state->height));
    return changed;
}

namespace
{

bool has_usable_proportions(const crop_settings *s)
{
    return s->proportions != 0 && s->propwidth > 0 && s->propheight > 0 && std::isfinite(s->propwidth) &&
           std::isfinite(s->propheight);
}

} // namespace

namespace
{

// The side an edge drag moved leads: the other follows it by the proportion lead : follow, and
// when that does not fit the image both shrink until they do.
void fit_leading_side(double *lead, double *follow, double lead_span, double follow_span, double lead_part,
                      double follow_part)
{
    *follow = *lead * follow_part / lead_part;
    if (*follow <= follow_span)
        return;
    *lead = follow_span * lead_part / follow_part;
    if (*lead > lead_span)
    {
        *lead = lead_span;
        *follow = lead_span * follow_part / lead_part;
    }
    else
        *follow = follow_span;
}

} // namespace

void fit_crop_rect_to_proportions(crop_state *state, int mode)
{
    crop_settings *s = &state->settings;
    // Proportions of zero or below cannot be kept: the rectangle stays as it is.
    if (!has_usable_proportions(s))
        return;
    const double pw = s->propwidth, ph = s->propheight;
    const double wm = span_of(state->width), hm = span_of(state->height);
    double gw = wm * s->w, gh = hm * s->h;
    if (mode == crop_fit_left || mode == crop_fit_right)
        fit_leading_side(&gw, &gh, wm, hm, pw, ph);
    else if (mode == crop_fit_top || mode == crop_fit_bottom)
        fit_leading_side(&gh, &gw, hm, wm, ph, pw);
    else if (gw < gh * pw / ph)
        gh = gw * ph / pw;
    else
        gw = gh * pw / ph;
    s->w = gw / wm;
    s->h = gh / hm;
    clamp_crop_rect(state);
}

void set_crop_rect_to_proportions(crop_state *state)
{
    crop_settings *s = &state->settings;
    s->cx = s->cy = 0.5;
    s->w = s->h = 1;
    if (has_usable_proportions(s))
        fit_crop_rect_to_proportions(state, crop_fit_general);
}

void reset_crop_rect_for_batch(crop_state *state)
{
    crop_settings *s = &state->settings;
    if (!batch_running || s->batch_reset_crop_rect != 1)
        return;
    s->angle = 0;
    set_crop_rect_to_proportions(state);
    clamp_crop_rect(state);
}

// ---- pixel rectangle -------------------------------------------------------------------------

void turn_crop_point(double angle, double xc, double yc, double dx, double dy, double *x, double *y)
{
    const double a = angle * crop_pi / 180, c = std::cos(a), sn = std::sin(a);
    *x = dx * c + dy * sn + xc;
    *y = -dx * sn + dy * c + yc;
}

void get_turned_corners(double angle, double xc, double yc, double hw, double hh, double x[4], double y[4])
{
    const double dx[4] = {-hw, -hw, hw, hw}, dy[4] = {-hh, hh, hh, -hh};
    for (int i = 0; i < 4; i++)
        turn_crop_point(angle, xc, yc, dx[i], dy[i], &x[i], &y[i]);
}

void get_crop_pixel_bounds(const crop_settings *s, int32_t width, int32_t height, int32_t *x0, int32_t *x1, int32_t *y0,
                           int32_t *y1)
{
    const double wm = width - 1, hm = height - 1;
    // Far beyond any buffer, yet the arithmetic that follows stays inside an int.
    auto nint = [](double v) { return round_to_int(std::clamp(v, -1e9, 1e9)); };
    *x0 = nint(wm * s->cx - wm * s->w / 2);
    *y0 = nint(hm * s->cy - hm * s->h / 2);
    *x1 = *x0 + nint(wm * s->w);
    *y1 = *y0 + nint(hm * s->h);
}

void compute_crop_pixel_rect(const crop_settings *s, int32_t width, int32_t height, crop_pixel_rect *r)
{
    int32_t x0, x1, y0, y1;
    get_crop_pixel_bounds(s, width, height, &x0, &x1, &y0, &y1);
    if (s->angle == 0)
    {
        x0 = std::clamp(x0, 0, std::max(width - 1, 0));
        x1 = std::clamp(x1, 0, std::max(width - 1, 0));
        y0 = std::clamp(y0, 0, std::max(height - 1, 0));
        y1 = std::clamp(y1, 0, std::max(height - 1, 0));
    }
    // At least three pixels each way.
    auto widen = [](int32_t a, int32_t b, int32_t *low, int32_t *high)
    {
        *low = std::min(a, b);
        *high = std::max(a, b);
        if (*high - *low < 2)
        {
            if (*low >= 2)
                *low -= 2;
            else
            {
                *low = 0;
                *high = 2;
            }
        }
    };
    widen(x0, x1, &r->xmin, &r->xmax);
    widen(y0, y1, &r->ymin, &r->ymax);
    // An unrotated crop of an input narrower than three pixels keeps to the pixels there are.
    if (s->angle == 0)
    {
        r->xmax = std::min(r->xmax, std::max(width - 1, 0));
        r->ymax = std::min(r->ymax, std::max(height - 1, 0));
    }
}

namespace
{

// ---- rows ------------------------------------------------------------------------------------

// Rows of a turned crop sampled together, so that the input rows a turned row crosses are read
// from the cache by the rows after it.
constexpr int32_t crop_row_group = 32;

struct crop_job
{
    crop_pixel_rect rect;
    double angle; // degrees
    const pixel_buffer *input;
    pixel_buffer *output;
};

// Copies count bits starting at bit first of a row to the start of another.
void copy_bits(const uint8_t *in, int32_t first, uint8_t *out, int32_t count)
{
    const int shift = first & 7;
    in += first >> 3;
    const int32_t bytes = (count + 7) >> 3;
    if (shift == 0)
        std::memcpy(out, in, size_t(bytes));
    else
    {
        // The byte after the last needed one is read only when it holds needed bits.
        const int32_t last_in = (first + count - 1) >> 3;
        for (int32_t i = 0; i < bytes; i++)
        {
            const uint8_t high = uint8_t(in[i] << shift);
            const uint8_t low = (first >> 3) + i + 1 <= last_in ? uint8_t(in[i + 1] >> (8 - shift)) : 0;
            out[i] = high | low;
        }
    }
    if (count & 7)
        out[bytes - 1] &= uint8_t(0xFF00 >> (count & 7));
}

uint8_t crop_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                  int32_t last, void *data)
{
    const auto *job = static_cast<const crop_job *>(data);
    const crop_pixel_rect &r = job->rect;
    const int32_t out_w = output->width, out_h = output->height;
    if (job->angle == 0)
    {
        const int pixel = input->type == pixel_type_bilevel ? 0 : get_pixel_size(input->type);
        for (int32_t j = first; j <= last; j++)
        {
            const uint8_t *in = input->rows[r.ymin + j];
            if (pixel == 0)
                copy_bits(in, r.xmin, output->rows[j], out_w);
            else
                std::memcpy(output->rows[j], in + size_t(r.xmin) * size_t(pixel), size_t(out_w) * size_t(pixel));
            if (uint8_t stop = step_progress(progress))
                return stop;
        }
        return 0;
    }
    // Left-bottom, left-top, right-top, right-bottom of the turned pixel rectangle.
    double x[4], y[4];
    get_turned_corners(job->angle, (r.xmin + r.xmax) / 2.0, (r.ymin + r.ymax) / 2.0, (r.xmax - r.xmin) / 2.0,
                       (r.ymax - r.ymin) / 2.0, x, y);
    auto ends_of = [&](int32_t j) -> sample_line_ends
    {
        const double t = out_h > 1 ? double(j) / (out_h - 1) : 0.0;
        return {(1 - t) * x[0] + t * x[1], (1 - t) * y[0] + t * y[1], (1 - t) * x[3] + t * x[2],
                (1 - t) * y[3] + t * y[2]};
    };
    if (input->type == pixel_type_bilevel)
    {
        for (int32_t j = first; j <= last; j++)
        {
            const sample_line_ends e = ends_of(j);
            int first_in = 0, last_in = 0;
            sample_line_bilevel(input, e.x0, e.y0, e.x1, e.y1, output->rows[j], out_w, 0, &first_in, &last_in);
            if (uint8_t stop = step_progress(progress))
                return stop;
        }
        return 0;
    }
    constexpr int32_t group = crop_row_group;
    sample_line_ends ends[group];
    const int fallback[3] = {0, 0, 0};
    for (int32_t j0 = first; j0 <= last; j0 += group)
    {
        const int32_t count = std::min(group, last - j0 + 1);
        for (int32_t g = 0; g < count; g++)
            ends[g] = ends_of(j0 + g);
        sample_lines(input, ends, output->rows + j0, count, out_w, fallback);
        for (int32_t g = 0; g < count; g++)
            if (uint8_t stop = step_progress(progress))
                return stop;
    }
    return 0;
}

// crop_rows as the rows runner calls it.
// The length the resize gives in pixels (resample on) or in inches (off); 0 when the settings
// give none.
double crop_resize_length(const crop_settings *s, double resolution)
{
    const double size = s->resamplesize;
    double v = 0;
    if (s->resample)
        switch (s->resampleunits)
        {
        case 0: v = size; break;
        case 1: v = s->resampledpi * size; break;
        case 2: v = size / 2.54 * s->resampledpi; break;
        default: v = size / 25.4 * s->resampledpi; break;
        }
    else
        switch (s->resampleunits)
        {
        case 0: v = resolution > 0 ? size / resolution : 0; break;
        case 1: v = size; break;
        case 2: v = size / 2.54; break;
        default: v = size / 25.4; break;
        }
    return v > 0 && std::isfinite(v) ? v : 0;
}

} // namespace

bool resize_cropped_image(const pixel_buffer *cropped, pixel_buffer *output, const crop_settings *s)
{
    const int32_t cw = cropped->width, ch = cropped->height;
    bool by_width;
    switch (s->resampledimension)
    {
    case 0: by_width = true; break;
    case 1: by_width = false; break;
    case 2: by_width = cw < ch; break;
    default: by_width = cw > ch; break;
    }
    const double length = crop_resize_length(s, cropped->resolution);
    // Without a usable length or resolution the crop stays as it is.
    if (length == 0 || (s->resample && !(s->resampledpi > 0 && std::isfinite(s->resampledpi))))
        return copy_pixel_buffer(cropped, output);
    if (!s->resample)
    {
        if (copy_pixel_buffer(cropped, output))
            return true;
        output->resolution = (by_width ? cw : ch) / length;
        return false;
    }
    const bool fixed = has_usable_proportions(s);
    static constexpr double side_limit = 1 << 30;
    auto pixels = [](double v) { return std::max(1, round_to_int(std::min(v, side_limit))); };
    int32_t nw, nh;
    if (by_width)
    {
        nw = pixels(length);
        nh = pixels(fixed ? length * s->propheight / s->propwidth : ch * length / cw);
    }
    else
    {
        nh = pixels(length);
        nw = pixels(fixed ? length * s->propwidth / s->propheight : cw * length / ch);
    }
    return resample_image(cropped, output, nw, nh, s->resampledpi, s->resamplemethod, -1.0, true);
}

uint8_t process_crop(crop_state *state, const pixel_buffer *in, pixel_buffer *out, bool final, char16_t *error_text)
{
    if (!in || in->type < pixel_type_bilevel || in->type > pixel_type_rgb48)
    {
        if (error_text)
            copy_text_limited(error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const crop_settings *s = &state->settings;
    compute_crop_pixel_rect(s, in->width, in->height, &state->rect);
    const crop_pixel_rect &r = state->rect;
    const int64_t out_w = int64_t(r.xmax) - r.xmin + 1, out_h = int64_t(r.ymax) - r.ymin + 1;
    if (out_w > INT32_MAX / 8 || out_h > INT32_MAX / 8)
        return 1;
    const bool resizing = final && s->resize;
    const bool whole =
        s->angle == 0 && r.xmin == 0 && r.ymin == 0 && r.xmax == in->width - 1 && r.ymax == in->height - 1;
    crop_job job{r, s->angle, in, nullptr};

    pixel_buffer temporary{};
    clear_pixel_buffer(&temporary);
    std::unique_ptr<pixel_buffer, void (*)(pixel_buffer *)> holder(&temporary, free_pixel_buffer);
    pixel_buffer *target = resizing ? &temporary : out;
    if (whole)
    {
        if (copy_pixel_buffer(in, target))
            return 1;
    }
    else
    {
        // Every row is written whole, so a block freed lately serves without fresh pages.
        if (alloc_pixel_buffer_with_profile_for_overwrite(target, in->type, int32_t(out_w), int32_t(out_h),
                                                          in->resolution, in->profile, in->profile_size, in->tags))
            return 1;
        // A band a group of rows, claimed as threads come free: a turned crop's rows cost
        // unevenly (corners outside are cheap).
        job.output = target;
        if (run_strips_claimed(crop_rows, u"Crop", in, target, &job, crop_row_group))
            return 1;
    }
    if (!resizing)
        return 0;
    return resize_cropped_image(&temporary, out, s) ? 1 : 0;
}
