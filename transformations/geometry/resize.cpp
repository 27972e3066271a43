// Resize: a new pixel size, a new resolution or both, given in one of 17 ways (a pixel width, a
// physical side, a percentage, a memory size, megapixels, ...); the pixels are resampled by the
// chosen method, or kept as they are when only the resolution changes.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "foundation/versioned_file.h"
#include "framework/image_size_check.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/resample.h"
#include "transformations/geometry/geometry.h"
#include "transformations/settings_schema.h"
#include "transformations/geometry/resize.h"

namespace
{

constexpr double megabyte = resize_megabyte;
// Past this a side cannot be allocated; it only keeps the arithmetic inside an int.
constexpr double resize_side_limit = 1 << 30;

} // namespace

resize_input measure_resize_input(const pixel_buffer *in)
{
    resize_input m{};
    if (!in || in->type == pixel_type_none)
        return m;
    m.width = in->width;
    m.height = in->height;
    m.dpi = in->resolution;
    m.row_bytes = std::max<int64_t>(0, get_pixel_row_bytes(in->type, in->width));
    return m;
}

namespace
{

double physical_of(int32_t pixels, double dpi)
{
    return dpi > 0 ? pixels / dpi : 0.0;
}

} // namespace

void set_resize_defaults(resize_settings *s, const resize_input &in)
{
    // The amount head and the input are not settings of their own.
    s->set = s->resample = 0;
    const int32_t units = std::clamp(preferences.default_units, 0, 2);
    s->iunits = s->wunits = s->runits = units;
    s->method = resample_bicubic;
    s->sharpen = -0.75;
    s->pixel_w = in.width;
    s->pixel_h = in.height;
    s->pixel_short = std::min(in.width, in.height);
    s->pixel_long = std::max(in.width, in.height);
    s->physical_w = physical_of(in.width, in.dpi);
    s->physical_h = physical_of(in.height, in.dpi);
    s->physical_short = std::min(s->physical_w, s->physical_h);
    s->physical_long = std::max(s->physical_w, s->physical_h);
    s->resolution = in.dpi;
    s->memory = double(in.row_bytes) * in.height / megabyte;
    s->percent = 100;
    s->pixel_area = double(in.width) * in.height;
}

// ---- settings text ---------------------------------------------------------------------------

namespace
{

// The size the line was made on (onx, ony, dpi: read, never written) gives every measure before
// the line's own keys; the percentage starts at 100 again.
bool read_line_size(void *settings, const setting_key &, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<resize_settings *>(settings);
    int32_t onx = s->input.width, ony = s->input.height;
    double dpi = s->input.dpi;
    get_int_arg(count, tokens, u"onx", &onx);
    get_int_arg(count, tokens, u"ony", &ony);
    get_double_arg(count, tokens, u"dpi", &dpi);
    s->pixel_w = onx;
    s->pixel_h = ony;
    s->pixel_short = std::min(onx, ony);
    s->pixel_long = std::max(onx, ony);
    s->physical_w = physical_of(onx, dpi);
    s->physical_h = physical_of(ony, dpi);
    s->physical_short = std::min(s->physical_w, s->physical_h);
    s->physical_long = std::max(s->physical_w, s->physical_h);
    s->resolution = dpi;
    s->percent = 100;
    return false;
}

// The area is kept in pixels and written in megapixels; a line without it means one megapixel.
bool read_pixel_area(void *settings, const setting_key &key, int count, const char16_t *const *tokens)
{
    double megapixels = 1.0;
    get_double_arg(count, tokens, key.name, &megapixels);
    if (!std::isfinite(megapixels))
        return true;
    *key_field<double>(settings, key) = megapixels * megabyte;
    return false;
}

int write_pixel_area(const void *settings, const setting_key &key, char16_t *out, size_t size)
{
    return format_text(out, size, u"%4zf", *key_field<double>(settings, key) / megabyte);
}

constexpr setting_key resize_int_key(const char16_t *name, size_t offset)
{
    return {.name = name, .offset = offset, .min = INT32_MIN, .max = INT32_MAX, .no_default = 1};
}

constexpr setting_key resize_real_key(const char16_t *name, size_t offset, const char16_t *format = u"%5zf")
{
    return {.name = name, .kind = key_kind::real, .offset = offset, .min = -DBL_MAX, .max = DBL_MAX,
            .format = format, .no_default = 1};
}

#define FIELD(name) offsetof(resize_settings, name)

// The defaults come from the input (set_resize_defaults); numbers are kept as the line gives
// them, but a number that is not finite refuses it.
constexpr setting_key resize_keys[] = {
    {.name = u"onx", .kind = key_kind::custom, .no_default = 1, .read_only = 1, .read = read_line_size},
    resize_int_key(u"pixel_w", FIELD(pixel_w)),
    resize_int_key(u"pixel_h", FIELD(pixel_h)),
    resize_int_key(u"pixel_short", FIELD(pixel_short)),
    resize_int_key(u"pixel_long", FIELD(pixel_long)),
    resize_real_key(u"physical_w", FIELD(physical_w)),
    resize_real_key(u"physical_h", FIELD(physical_h)),
    resize_real_key(u"physical_short", FIELD(physical_short)),
    resize_real_key(u"physical_long", FIELD(physical_long)),
    resize_real_key(u"resolution", FIELD(resolution)),
    resize_real_key(u"memory", FIELD(memory), u"%4zf"),
    resize_real_key(u"percent", FIELD(percent), u"%4zf"),
    {.name = u"pixel_area", .kind = key_kind::custom, .offset = FIELD(pixel_area), .no_default = 1,
     .read = read_pixel_area, .write = write_pixel_area},
    resize_int_key(u"iunits", FIELD(iunits)),
    resize_int_key(u"wunits", FIELD(wunits)),
    resize_int_key(u"runits", FIELD(runits)),
    resize_int_key(u"resample", FIELD(resample)),
    resize_int_key(u"set", FIELD(set)),
    resize_int_key(u"method", FIELD(method)),
    resize_real_key(u"sharpen", FIELD(sharpen), u"%4zf"),
    resize_int_key(u"display", FIELD(shown.display)),
    resize_int_key(u"auto_preview", FIELD(shown.auto_preview)),
};

#undef FIELD

} // namespace

bool parse_resize_keys(resize_settings *s, const resize_input &in, int count, const char16_t *const *tokens,
                       bool check_version)
{
    begin_c_number_format();
    if (check_version && count >= 2)
        check_settings_version(tokens[1], 0, u"Resize");
    s->input = in;
    const bool refused = parse_schema_keys<resize_keys>(s, count, tokens);
    end_c_number_format();
    return refused;
}

int write_resize_keys(const void *settings, char16_t *out, size_t size)
{
    return write_schema_keys<resize_keys>(settings, out, size);
}

// ---- new size --------------------------------------------------------------------------------

bool is_resize_set_offered(int32_t set, int32_t resample)
{
    if (resample == 0)
        return set >= 0 && set < resize_set_count && set != 6 && set != 15;
    return set == 3 || set == 4 || set == 6 || set == 10 || set == 11 || set == 13 || set == 15;
}

int32_t map_resize_set(int32_t set, int32_t resample)
{
    if (is_resize_set_offered(set, resample))
        return set;
    if (resample == 0)
        return set == 15 ? 14 : 0;
    return 3;
}

namespace
{

// A pixel count from a real: halves away from zero; what is not a usable count (negative, not a
// number, beyond any buffer) is -1, which leaves the input's size.
int32_t to_pixels(double v)
{
    if (!(v >= 0) || v > resize_side_limit)
        return -1;
    return round_to_int(v);
}

bool is_positive(double v)
{
    return v > 0 && std::isfinite(v);
}

// The other side in the input's proportions: round(side x to / from).
int32_t proportional(int32_t side, double to, double from)
{
    return from > 0 ? to_pixels(side * to / from) : -1;
}

// W and H from the given shorter (or longer) side n.
void set_side(const resize_input &in, bool shorter, int32_t n, int32_t *w, int32_t *h)
{
    const bool height_is_it = shorter ? in.height < in.width : in.width < in.height;
    if (height_is_it)
    {
        *h = n;
        *w = n < 0 ? -1 : proportional(in.width, n, in.height);
    }
    else
    {
        *w = n;
        *h = n < 0 ? -1 : proportional(in.height, n, in.width);
    }
}

} // namespace

resize_size compute_resize_size(const resize_settings *s, const resize_input &in)
{
    resize_size r{in.width, in.height, in.dpi};
    const double res = s->resolution;
    if (s->resample == 1)
    {
        const int32_t shorter = std::min(in.width, in.height), longer = std::max(in.width, in.height);
        double dpi = -1;
        switch (s->set)
        {
        case 3: dpi = in.width / s->physical_w; break;
        case 4: dpi = in.height / s->physical_h; break;
        case 6: dpi = res; break;
        case 10: dpi = shorter / s->physical_short; break;
        case 11: dpi = longer / s->physical_long; break;
        case 13: dpi = std::max(in.width / s->physical_w, in.height / s->physical_h); break;
        case 15: dpi = in.dpi * 100 / s->percent; break;
        default: break;
        }
        // A zero or negative length or percent gives no resolution: the input's stays.
        if (is_positive(dpi))
            r.resolution = dpi;
        return r;
    }
    int32_t w = -1, h = -1;
    // A physical length needs a resolution to become pixels.
    const bool physical = s->set == 3 || s->set == 4 || s->set == 5 || s->set == 10 || s->set == 11 || s->set == 13;
    switch (physical && !is_positive(res) ? -1 : s->set)
    {
    case 0:
        w = s->pixel_w;
        h = proportional(in.height, s->pixel_w, in.width);
        break;
    case 1:
        h = s->pixel_h;
        w = proportional(in.width, s->pixel_h, in.height);
        break;
    case 2:
        w = s->pixel_w;
        h = s->pixel_h;
        break;
    case 3:
        w = to_pixels(res * s->physical_w);
        h = w < 0 ? -1 : proportional(in.height, w, in.width);
        break;
    case 4:
        h = to_pixels(res * s->physical_h);
        w = h < 0 ? -1 : proportional(in.width, h, in.height);
        break;
    case 5:
        w = to_pixels(res * s->physical_w);
        h = to_pixels(res * s->physical_h);
        break;
    case 7:
    {
        const double now = double(in.row_bytes) * in.height / megabyte;
        if (is_positive(s->memory) && now > 0)
        {
            const double f = std::sqrt(s->memory / now);
            w = to_pixels(in.width * f);
            h = to_pixels(in.height * f);
        }
        break;
    }
    case 8: set_side(in, true, s->pixel_short, &w, &h); break;
    case 9: set_side(in, false, s->pixel_long, &w, &h); break;
    case 10: set_side(in, true, to_pixels(res * s->physical_short), &w, &h); break;
    case 11: set_side(in, false, to_pixels(res * s->physical_long), &w, &h); break;
    case 12:
        w = s->pixel_w;
        h = proportional(in.height, s->pixel_w, in.width);
        if (h > s->pixel_h)
        {
            h = s->pixel_h;
            w = proportional(in.width, s->pixel_h, in.height);
        }
        break;
    case 13:
        w = to_pixels(res * s->physical_w);
        h = w < 0 ? -1 : proportional(in.height, w, in.width);
        if (h / res > s->physical_h)
        {
            h = to_pixels(s->physical_h * res);
            w = h < 0 ? -1 : proportional(in.width, h, in.height);
        }
        break;
    case 14:
        if (is_positive(s->percent))
        {
            w = to_pixels(in.width * s->percent / 100);
            h = to_pixels(in.height * s->percent / 100);
        }
        break;
    case 16:
        if (is_positive(s->pixel_area) && in.width > 0 && in.height > 0)
        {
            const double f = std::sqrt(s->pixel_area / (double(in.width) * in.height));
            w = to_pixels(in.width * f);
            h = to_pixels(in.height * f);
        }
        break;
    default: break;
    }
    // What could not be computed (not offered, a value out of range) keeps the input's size and
    // resolution.
    if (w >= 0 && h >= 0)
    {
        r.width = w;
        r.height = h;
        if (is_positive(res))
            r.resolution = res;
    }
    r.width = std::max(r.width, 2);
    r.height = std::max(r.height, 2);
    return r;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_resize(const resize_settings *s, const pixel_buffer *in, pixel_buffer *out, char16_t *error_text)
{
    if (!in || in->type < pixel_type_bilevel || in->type > pixel_type_rgb48)
    {
        copy_text_limited(error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const resize_size size = compute_resize_size(s, measure_resize_input(in));
    if (size.width == in->width && size.height == in->height)
    {
        if (copy_pixel_buffer(in, out))
            return 1;
        out->resolution = size.resolution;
        return 0;
    }
    // Refused as a reader refuses a picture that large, or when the memory is not there.
    if (refuse_image_size(error_text, in->type, size.width, size.height))
        return 1;
    return resample_image(in, out, size.width, size.height, size.resolution, s->method, s->sharpen, true) ? 1 : 0;
}

// ---- entries ---------------------------------------------------------------------------------

void compute_resize_line_size(int count, const char16_t *const *tokens, const pixel_buffer *input, int32_t *width,
                              int32_t *height, double *resolution)
{
    const resize_input measures = measure_resize_input(input);
    resize_settings s{};
    set_resize_defaults(&s, measures);
    if (count > 0)
        parse_resize_keys(&s, measures, count, tokens, true);
    const resize_size r = compute_resize_size(&s, measures);
    *width = r.width;
    *height = r.height;
    *resolution = r.resolution;
}
