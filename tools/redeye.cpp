// Redeye Removal: every circle of the list corrects the output in place, in order.  Auto pulls
// each covered pixel toward its darkest channel (a red pupil turns dark neutral; the circle
// alone decides what changes); Manual paints the pupil colour and a highlight a quarter as big.
#include "tools/redeye.h"

#include <algorithm>
#include <cmath>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/run_entry.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct redeye_settings
{
    amount_settings amount; // unused: the tool has no amount
    redeye_spot current;    // what a new circle takes
    int32_t count;
    redeye_spot spots[max_redeyes];
    const pixel_buffer *working_input;
};

// ---- settings text ---------------------------------------------------------------------------

void bind_redeye_input(void *settings, const pixel_buffer *working_input)
{
    static_cast<redeye_settings *>(settings)->working_input = working_input;
}

void set_redeye_defaults(void *settings)
{
    auto *s = static_cast<redeye_settings *>(settings);
    s->current = redeye_spot{};
    s->count = 0;
}

void split_redeye_color(uint32_t v, int32_t *rgb)
{
    rgb[0] = int32_t(v & 255), rgb[1] = int32_t((v >> 8) & 255), rgb[2] = int32_t((v >> 16) & 255);
}

bool parse_redeye_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<redeye_settings *>(settings);
    redeye_spot &c = s->current;
    get_double_arg(count, tokens, u"radius", &c.radius);
    get_int_arg(count, tokens, u"mode", &c.mode);
    get_color_arg(count, tokens, u"pupil_color", &c.pupil_color[0], &c.pupil_color[1], &c.pupil_color[2]);
    get_color_arg(count, tokens, u"highlight_color", &c.highlight_color[0], &c.highlight_color[1],
                  &c.highlight_color[2]);
    int32_t n = s->count;
    get_int_arg(count, tokens, u"nredeyes", &n);
    // The list holds what its slots hold, whatever the text claims.
    s->count = std::clamp(n, 0, max_redeyes);
    const pixel_buffer *in = s->working_input;
    const int32_t w = in ? in->width : 1, h = in ? in->height : 1;
    for (int32_t i = 0; i < s->count; i++)
    {
        redeye_spot &p = s->spots[i];
        // A circle the text does not hold changes nothing.
        p = redeye_spot{};
        p.radius = 0;
        char16_t key[32];
        format_text(key, 32, u"redeye%d", i);
        int at = 0; // the token after the key
        if (find_arg(count, tokens, key, &at))
            continue;
        double v = 0;
        if (at < count && !parse_double(tokens[at], &v))
            p.x = v * (w - 1);
        if (at + 1 < count && !parse_double(tokens[at + 1], &v))
            p.y = v * (h - 1);
        if (at + 2 < count)
            parse_double(tokens[at + 2], &p.radius);
        if (at + 3 < count)
            parse_int(tokens[at + 3], &p.mode);
        uint32_t color = 0;
        if (at + 4 < count && !parse_hex(tokens[at + 4], &color))
            split_redeye_color(color, p.pupil_color);
        if (at + 5 < count && !parse_hex(tokens[at + 5], &color))
            split_redeye_color(color, p.highlight_color);
    }
    return false;
}

// ---- the correction --------------------------------------------------------------------------

template<typename T>
void pull_to_darkest(pixel_buffer *b, const redeye_spot &s)
{
    const int32_t x0 = std::clamp(round_to_int(s.x - s.radius), 0, b->width - 1);
    const int32_t x1 = std::clamp(round_to_int(s.x + s.radius), 0, b->width - 1);
    const int32_t y0 = std::clamp(round_to_int(s.y - s.radius), 0, b->height - 1);
    const int32_t y1 = std::clamp(round_to_int(s.y + s.radius), 0, b->height - 1);
    for (int32_t y = y0; y <= y1; y++)
    {
        T *row = reinterpret_cast<T *>(b->rows[y]);
        for (int32_t x = x0; x <= x1; x++)
        {
            const int w = redeye_pixel_coverage(s.x, s.y, x, y, s.radius);
            if (w <= 0)
                continue;
            T *px = row + 3 * x;
            const int m = std::min({int(px[0]), int(px[1]), int(px[2])});
            for (int c = 0; c < 3; c++)
                px[c] = T(sizeof(T) == 1 ? mix8_table(px[c], m, w) : mix8(px[c], m, w));
        }
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_redeye(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    const auto *s = static_cast<const redeye_settings *>(run->settings);
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48) || !has_pixels(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    if (copy_pixel_buffer(in, run->output))
        return 1;
    for (int32_t i = 0; i < s->count; i++)
        correct_redeye(run->output, s->spots[i]);
    return 0;
}

const transformation_steps redeye_steps = {
    .command = u"redeye",
    .title = u"Redeye Removal",
    .amount_enabled = 0,
    .settings_size = sizeof(redeye_settings),
    .default_display = 2,
    .bind_input = bind_redeye_input,
    .convert_input = promote_to_color,
    .set_defaults = set_redeye_defaults,
    .parse_keys = parse_redeye_keys,
    .process = process_redeye,
};

} // namespace

int redeye_pixel_coverage(double cx, double cy, int32_t x, int32_t y, double radius)
{
    const double d = std::hypot(x - cx, y - cy);
    if (d < radius - 1.5)
        return 255;
    if (d > radius + 1.5)
        return 0;
    int n = 0;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++)
            n += std::hypot(x - 0.4 + 0.2 * j - cx, y - 0.4 + 0.2 * i - cy) < radius;
    return round_to_int(255.0 * n / 25);
}

void correct_redeye(pixel_buffer *b, const redeye_spot &s)
{
    if (!has_pixels(b) || !(s.x >= 0 && s.x <= b->width - 1 && s.y >= 0 && s.y <= b->height - 1))
        return;
    if (s.mode == 0)
    {
        paint_spot(b, s.x, s.y, s.radius, s.pupil_color[0], s.pupil_color[1], s.pupil_color[2], spot_circle);
        paint_spot(b, s.x, s.y, s.radius / 4, s.highlight_color[0], s.highlight_color[1], s.highlight_color[2],
                   spot_circle);
        return;
    }
    if (b->type == pixel_type_rgb24)
        pull_to_darkest<uint8_t>(b, s);
    else if (b->type == pixel_type_rgb48)
        pull_to_darkest<uint16_t>(b, s);
}

uint8_t run_redeye(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&redeye_steps, input, output, count, tokens);
}
