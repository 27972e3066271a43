/*
 * Computes a soft shadow from an 8-bit coverage mask and either returns it as a mask or mixes it
 * into an image. Both paths turn the settings into pixels with get_drop_shadow_geometry, shift the
 * coverage, blur it twice and subtract the coverage itself, so the shadow shows just where the
 * object does not cover it. The mask path works within the image's own size, while the compositing
 * path uses a larger canvas. Functions that can fail return true on failure, but
 * get_drop_shadow_extent returns true when there is a shadow to make room for.
 */
#include "controls/drop_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/malloc_block.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/pixel_buffer.h"
#include "image/pixel_primitives.h"

namespace
{


using byte_block = malloc_block<uint8_t>;

// std::clamp would let a NaN through, so anything not finite becomes 0.
double percent(double v)
{
    return std::isfinite(v) ? std::clamp(v, 0.0, 100.0) : 0.0;
}

// Blurs every row, then every column, of a width x height block twice with the radius.
bool blur_block(uint8_t *block, int width, int height, int radius)
{
    // One allocation serves as two line buffers, a and b, each long enough for a row or a column.
    const int longest = std::max(width, height);
    byte_block scratch(static_cast<uint8_t *>(std::malloc(size_t(longest) * 2)));
    if (!scratch)
        return true;
    uint8_t *a = scratch.get();
    uint8_t *b = a + longest;
    for (int r = 0; r < height; r++)
    {
        uint8_t *row = block + size_t(r) * width;
        // Rows are contiguous, so the row itself is the second buffer: blurred into a, then back.
        // The two passes turn the flat box into a softer, triangular falloff.
        box_blur_row(row, a, width, radius);
        box_blur_row(a, row, width, radius);
    }
    for (int c = 0; c < width; c++)
    {
        // Columns are gathered into b first, as box_blur_row works on adjacent bytes; after two
        // passes the result is in b again.
        for (int r = 0; r < height; r++)
            b[r] = block[size_t(r) * width + c];
        box_blur_row(b, a, height, radius);
        box_blur_row(a, b, height, radius);
        for (int r = 0; r < height; r++)
            block[size_t(r) * width + c] = b[r];
    }
    return false;
}

// With no shift and no blur the shadow lies exactly under the object and would be subtracted away
// entirely.
bool casts_no_shadow(const drop_shadow_geometry &g)
{
    return (g.shift_x == 0 && g.shift_y == 0 && g.radius == 0) || g.opacity == 0;
}

// A sample of the image at (c, r): grey images give one channel, RGB images three in R, G, B
// order, on the 8-bit or 16-bit scale of the image.
inline void read_pixel(const pixel_buffer *image, int c, int r, int *v)
{
    // Grey types fill all three values so the caller can mix without looking at the type. In
    // bilevel rows the leftmost pixel is the high bit: column 10 is in byte 1 under mask 0x20, and
    // a set bit reads as 255. Colour rows are stored blue first, hence the reversed indexes.
    const uint8_t *row = image->rows[r];
    switch (image->type)
    {
    case pixel_type_bilevel: v[0] = v[1] = v[2] = (row[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0; break;
    case pixel_type_gray8: v[0] = v[1] = v[2] = row[c]; break;
    case pixel_type_rgb24:
        v[0] = row[3 * c + 2];
        v[1] = row[3 * c + 1];
        v[2] = row[3 * c];
        break;
    case pixel_type_gray16: v[0] = v[1] = v[2] = reinterpret_cast<const uint16_t *>(row)[c]; break;
    default:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + 3 * c;
        v[0] = p[2];
        v[1] = p[1];
        v[2] = p[0];
        break;
    }
    }
}

} // namespace

void get_drop_shadow_geometry(const drop_shadow_settings *settings, double size, drop_shadow_geometry *out)
{
    // Far beyond any image, and small enough for every product to stay an int.
    size = std::isfinite(size) ? std::clamp(size, 0.0, 1.0e7) : 0.0;
    // For a size of 1000, softness 50 gives a radius of 50, a tenth of the size at most being
    // reachable, and offset 10 gives a distance of 100. Transparency 40 gives an opacity of 255 -
    // 102 = 153.
    const double offset = percent(settings->offset);
    const double softness = percent(settings->softness);
    const double transparency = percent(settings->transparency);
    const double angle = std::isfinite(settings->angle) ? settings->angle : 0.0;
    out->radius = round_to_int(softness * 0.01 * (size * 0.1));
    out->distance = offset * 0.01 * size;
    // The angle is measured from the vertical: 0 puts the whole distance in shift_y, 90 degrees in
    // shift_x. The shadow is later moved by the negated shifts, so positive values take it towards
    // lower columns and rows.
    const double theta = angle * std::numbers::pi / 180.0;
    out->shift_x = round_to_int(std::sin(theta) * out->distance);
    out->shift_y = round_to_int(std::cos(theta) * out->distance);
    out->opacity = 255 - round_to_int(transparency * 2.55);
}

int format_drop_shadow(char16_t *text, size_t size, const drop_shadow_settings *settings)
{
    // Red sits in the low byte: red 255, green 128, blue 0 packs to 0x0080FF. The masks keep an
    // out-of-range component from spilling into its neighbour.
    const int color = (settings->r & 0xFF) | (settings->g & 0xFF) << 8 | (settings->b & 0xFF) << 16;
    return format_text(text, size, u"%4f %4f %4f %4f %x", settings->angle, settings->softness, settings->offset,
                       settings->transparency, color);
}

bool parse_drop_shadow_arg(int count, const char16_t *const *tokens, const char16_t *key,
                           drop_shadow_settings *settings)
{
    int pos;
    // Four numbers and one colour must follow the key.
    if (find_arg(count, tokens, key, &pos) || count - pos < 5)
        return true;
    // Work goes on in a copy that starts from the current settings, so a failure changes nothing.
    drop_shadow_settings parsed = *settings;
    uint32_t color;
    if (parse_double(tokens[pos], &parsed.angle) || parse_double(tokens[pos + 1], &parsed.softness) ||
        parse_double(tokens[pos + 2], &parsed.offset) || parse_double(tokens[pos + 3], &parsed.transparency) ||
        parse_hex(tokens[pos + 4], &color))
        return true;
    // A number can parse and still be infinite or NaN, which must not get into the settings.
    if (!std::isfinite(parsed.angle) || !std::isfinite(parsed.softness) || !std::isfinite(parsed.offset) ||
        !std::isfinite(parsed.transparency))
        return true;
    parsed.r = int(color & 0xFF);
    parsed.g = int(color >> 8 & 0xFF);
    parsed.b = int(color >> 16 & 0xFF);
    *settings = parsed;
    return false;
}

bool get_drop_shadow_extent(const drop_shadow_settings *settings, double size, int *extent)
{
    // The extent is the distance plus two radii, because each of the two blur passes can spread
    // the shadow by one radius. A fully transparent shadow needs no room, whatever its offset.
    drop_shadow_geometry g;
    get_drop_shadow_geometry(settings, size, &g);
    if (g.opacity == 0)
    {
        *extent = 0;
        return false;
    }
    *extent = round_to_int(g.distance) + 2 * g.radius;
    return g.distance != 0.0 || g.radius > 0;
}

void box_blur_row(const uint8_t *source, uint8_t *destination, int length, int radius)
{
    // The source and destination must be different buffers, since the running sum still reads
    // source bytes behind the position being written.
    if (length <= 0)
        return;
    // The radius is cut so the window fits the line: a length of 10 and a radius of 8 give n = 4
    // and a window of 9. This also keeps the first sum within the line.
    const int n = std::clamp(radius, 0, (length - 1) / 2);
    const int window = 2 * n + 1;
    // The n bytes at either end have no full window and are copied unblurred.
    for (int i = 0; i < n; i++)
    {
        destination[i] = source[i];
        destination[length - 1 - i] = source[length - 1 - i];
    }
    int sum = 0;
    for (int i = 0; i < window; i++)
        sum += source[i];
    for (int i = n; i < length - n; i++)
    {
        // The sum slides along by one byte in and one out, so the cost does not grow with the
        // radius. The division rounds down. After the last position there is no byte to bring in,
        // which the test below catches.
        destination[i] = uint8_t(sum / window);
        if (i + n + 1 < length)
            sum += source[i + n + 1] - source[i - n];
    }
}

// Copies the coverage moved by dx, dy into a packed block of width bytes per row, with zeros where
// nothing lands. For a width of 10, dx = 3 fills columns 3 to 9 from source columns 0 to 6, and dx
// = -3 fills 0 to 6 from 3 to 9.
void shift_mask_bytes(const pixel_buffer *source, uint8_t *destination, int dx, int dy)
{
    const int width = source->width, height = source->height;
    // The columns of a row that land inside, the same for every row.
    const int first = std::clamp(dx, 0, width), last = std::clamp(width + dx, 0, width);
    for (int r = 0; r < height; r++)
    {
        uint8_t *out = destination + size_t(r) * size_t(width);
        const int source_row = r - dy;
        // Covers rows that come from outside the source, and shifts so wide that no column lands
        // inside.
        if (source_row < 0 || source_row >= height || first >= last)
        {
            std::memset(out, 0, size_t(width));
            continue;
        }
        std::memset(out, 0, size_t(first));
        std::memcpy(out + first, source->rows[source_row] + (first - dx), size_t(last - first));
        std::memset(out + last, 0, size_t(width - last));
    }
}

bool make_drop_shadow_mask(const pixel_buffer *coverage, pixel_buffer *mask, const drop_shadow_settings *settings,
                           double size)
{
    // Freed before anything else, so a false return with an empty mask means there is no shadow to
    // draw.
    free_pixel_buffer(mask);
    drop_shadow_geometry g;
    get_drop_shadow_geometry(settings, size, &g);
    if (casts_no_shadow(g))
        return false;
    if (coverage->type != pixel_type_gray8)
        return true;
    const int width = coverage->width, height = coverage->height;
    byte_block block(static_cast<uint8_t *>(std::malloc(size_t(width) * size_t(height))));
    if (!block)
        return true;
    uint8_t *b = block.get();
    // What moves past the edge is lost before the blur, as this block has no margin.
    shift_mask_bytes(coverage, b, -g.shift_x, -g.shift_y);
    if (g.radius > 0 && blur_block(b, width, height, g.radius))
        return true;
    if (alloc_pixel_buffer(mask, pixel_type_gray8, width, height, coverage->resolution))
        return true;
    // The subtraction stops at zero: a shadow of 200 over coverage 50 leaves 150, over 255
    // nothing. Opacity is not applied to the mask; an opacity of zero has merely ended the work
    // earlier.
    for (int r = 0; r < height; r++)
    {
        const uint8_t *shadow = b + size_t(r) * width;
        const uint8_t *object = coverage->rows[r];
        uint8_t *out = mask->rows[r];
        for (int c = 0; c < width; c++)
            out[c] = uint8_t(std::max(0, shadow[c] - object[c]));
    }
    return false;
}

uint32_t get_drop_shadow_output_type(uint32_t image_type, const drop_shadow_settings *settings, bool wide)
{
    // 24-bit colour stays 24-bit even when wide is set; the flag matters for the other types.
    if (image_type == pixel_type_rgb24)
        return pixel_type_rgb24;
    const bool grey_image =
        image_type == pixel_type_bilevel || image_type == pixel_type_gray8 || image_type == pixel_type_gray16;
    // One channel is enough just when both image and shadow colour are grey.
    const bool grey_color = settings->r == settings->g && settings->g == settings->b;
    if (grey_image && grey_color)
        return wide ? pixel_type_gray16 : pixel_type_gray8;
    return wide ? pixel_type_rgb48 : pixel_type_rgb24;
}

bool composite_drop_shadow(const pixel_buffer *image, const pixel_buffer *coverage, pixel_buffer *output,
                           const drop_shadow_settings *settings, double size, bool wide)
{
    if (image->type < pixel_type_bilevel || image->type > pixel_type_rgb48 || coverage->type != pixel_type_gray8 ||
        image->width != coverage->width || image->height != coverage->height)
        return true;
    drop_shadow_geometry g;
    get_drop_shadow_geometry(settings, size, &g);
    // The copy keeps the image's own type, even where a drawn shadow would have changed it.
    if (casts_no_shadow(g))
        return copy_pixel_buffer(image, output);
    const int width = image->width, height = image->height, n = g.radius;
    const int ax = std::abs(g.shift_x), ay = std::abs(g.shift_y);
    // The margin on each side is two radii for the two blur passes plus the full shift. A width of
    // 100, a radius of 5 and a shift of 10 give 100 + 20 + 20 = 140. The sums are 64-bit so that
    // the limit can be tested before narrowing to int.
    const int64_t canvas_width = int64_t(width) + 4LL * n + 2LL * ax;
    const int64_t canvas_height = int64_t(height) + 4LL * n + 2LL * ay;
    if (canvas_width > INT32_MAX || canvas_height > INT32_MAX)
        return true;
    // calloc clears the canvas, so the margins around the coverage start with no shadow.
    byte_block canvas(static_cast<uint8_t *>(std::calloc(size_t(canvas_width), size_t(canvas_height))));
    if (!canvas)
        return true;
    uint8_t *cv = canvas.get();
    const int cw = int(canvas_width), ch = int(canvas_height);
    // The object's own place starts at column ax + 2n, and subtracting the shift moves the
    // coverage from there. In the example the object is at column 20 and its shadow at 10, so at
    // least 2n columns stay free on either side.
    for (int r = 0; r < height; r++)
        std::memcpy(cv + size_t(ay + 2 * n + r - g.shift_y) * cw + (ax + 2 * n - g.shift_x), coverage->rows[r],
                    size_t(width));
    if (n > 0 && blur_block(cv, cw, ch, n))
        return true;
    // No shadow under the object itself.
    for (int r = 0; r < height; r++)
    {
        // Back at the object's unshifted place, which is the part of the canvas that matches the
        // image pixel for pixel.
        uint8_t *s = cv + size_t(2 * n + ay + r) * cw + (2 * n + ax);
        const uint8_t *m = coverage->rows[r];
        for (int c = 0; c < width; c++)
            s[c] = uint8_t(std::max(0, s[c] - m[c]));
    }
    const uint32_t type = get_drop_shadow_output_type(image->type, settings, wide);
    if (alloc_pixel_buffer_with_profile(output, type, width, height, image->resolution, image->profile,
                                        image->profile_size, nullptr))
        return true;
    const bool image16 = image->type == pixel_type_gray16 || image->type == pixel_type_rgb48;
    const bool out16 = type == pixel_type_gray16 || type == pixel_type_rgb48;
    const bool out_rgb = type == pixel_type_rgb24 || type == pixel_type_rgb48;
    // Clamped because the mixing below expects 8-bit components.
    const int color[3] = {std::clamp(settings->r, 0, 255), std::clamp(settings->g, 0, 255),
                          std::clamp(settings->b, 0, 255)};
    for (int r = 0; r < height; r++)
    {
        const uint8_t *s = cv + size_t(2 * n + ay + r) * cw + (2 * n + ax);
        uint8_t *out = output->rows[r];
        for (int c = 0; c < width; c++)
        {
            // The weight of the shadow colour combines what is left of the shadow at this pixel
            // with the overall opacity.
            const int w = product_table[s[c]][size_t(g.opacity)];
            int v[3];
            read_pixel(image, c, r, v);
            for (int i = 0; i < 3; i++)
            {
                if (out16)
                {
                    // 257 stretches 8-bit values over the 16-bit range, 255 becoming 65535, so
                    // image and colour are mixed on the same scale.
                    const int a = image16 ? v[i] : v[i] * 257;
                    v[i] = mix8(a, color[i] * 257, w);
                }
                else
                {
                    // A 16-bit image with 8-bit output is reduced before mixing, again to match
                    // the scale of the colour.
                    const int a = image16 ? bit_depth_16_to_8[size_t(v[i])] : v[i];
                    v[i] = mix8_table(a, color[i], w);
                }
            }
            if (out16)
            {
                // Colour goes back blue first, undoing the order of read_pixel. For grey output
                // v[0] is enough, as that type is chosen just when image and colour are both grey
                // and the three values are equal.
                uint16_t *o = reinterpret_cast<uint16_t *>(out);
                if (out_rgb)
                {
                    o[3 * c] = uint16_t(v[2]);
                    o[3 * c + 1] = uint16_t(v[1]);
                    o[3 * c + 2] = uint16_t(v[0]);
                }
                else
                    o[c] = uint16_t(v[0]);
            }
            else if (out_rgb)
            {
                out[3 * c] = uint8_t(v[2]);
                out[3 * c + 1] = uint8_t(v[1]);
                out[3 * c + 2] = uint8_t(v[0]);
            }
            else
                out[c] = uint8_t(v[0]);
        }
    }
    return false;
}
