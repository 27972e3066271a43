// Rotation of whole images about their centre, sampled bilinearly (bilevel: nearest).
#include "transformations/geometry/rotate_image.h"

#include <algorithm>
#include <cmath>

#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"
#include "image/point_samplers.h"
#include "image/strip_runner.h"

namespace
{

// Turns an image by walking the destination and asking, for each of its pixels, which source
// position lands there. rotate_image picks the output size, allocates it and fills one job with
// centre, offsets, cosine and sine; run_strips then hands row ranges to the rotate_image_rows
// instance for the pixel type. The rows only read the job, so strips share it without locking, and
// each strip writes just its own rows.
struct rotate_image_job
{
    double cx, cy, ox, oy, c, s;
};

template<uint32_t type>
uint8_t rotate_image_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                          int32_t last, void *data)
{
    // The job is a local of rotate_image, so it has to outlive the strips that read it through
    // data.
    const rotate_image_job &j = *static_cast<const rotate_image_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        // Output row y sits at y + oy in source coordinates; subtracting cy makes it relative to
        // the centre the turn is about.
        const double Y = y + j.oy - j.cy;
        uint8_t *row8 = output->rows[y];
        uint16_t *row16 = reinterpret_cast<uint16_t *>(row8);
        for (int32_t i = 0; i < output->width; i++)
        {
            const double X = i + j.ox - j.cx;
            const double x = j.cx + X * j.c - Y * j.s, sy = j.cy + X * j.s + Y * j.c;
            if constexpr (type == pixel_type_bilevel)
            {
                // Only set bits are written, so a bilevel row has to start out zeroed. Pixel 10 is
                // bit 0x20 of byte 1.
                if (sample_bilevel_nearest(input, x, sy, 0))
                    row8[i >> 3] |= uint8_t(0x80 >> (i & 7));
            }
            else if constexpr (type == pixel_type_gray8)
                row8[i] = uint8_t(sample_gray8(input, x, sy, 0));
            else if constexpr (type == pixel_type_gray16)
                row16[i] = uint16_t(sample_gray16(input, x, sy, 0));
            else
            {
                int r, g, b;
                if constexpr (type == pixel_type_rgb24)
                {
                    sample_rgb24(input, x, sy, &r, &g, &b, 0, 0, 0);
                    // Colour samples are stored blue first, here and in the 48-bit branch.
                    row8[3 * i] = uint8_t(b), row8[3 * i + 1] = uint8_t(g), row8[3 * i + 2] = uint8_t(r);
                }
                else
                {
                    sample_rgb48(input, x, sy, &r, &g, &b, 0, 0, 0);
                    row16[3 * i] = uint16_t(b), row16[3 * i + 1] = uint16_t(g), row16[3 * i + 2] = uint16_t(r);
                }
            }
        }
        // A nonzero answer ends the strip after a finished row and travels back as its result.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

bool rotate_image(const pixel_buffer *source, pixel_buffer *destination, double angle, int size_mode)
{
    if (!source || source->type < pixel_type_bilevel || source->type > pixel_type_rgb48)
        return true;
    if (angle == 0)
        return copy_pixel_buffer(source, destination);
    const int w = source->width, h = source->height;
    const double t = angle * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
    int W = w, H = h;
    if (size_mode == 0)
    {
        // A 101 x 51 source at 10 degrees loses round(50 * 0.176) = 9 columns and round(100 *
        // 0.176) = 18 rows, giving 92 x 33.
        W = std::max(2, w - round_to_int(std::fabs((h - 1) * std::tan(t))));
        H = std::max(2, h - round_to_int(std::fabs((w - 1) * std::tan(t))));
    }
    else if (size_mode == 2)
    {
        const double dx = (w - 1) / 2.0, dy = (h - 1) / 2.0;
        // Twice the farthest corner's distance from the centre; at 90 degrees 101 x 51 gives 100 x
        // 100, since dx = 50 stays in the maximum.
        W = round_to_int(2 * std::max({std::fabs(c * dx - s * dy), std::fabs(c * dx + s * dy), dx}));
        H = round_to_int(2 * std::max({std::fabs(s * dx - c * dy), std::fabs(c * dy + s * dx), dy}));
        W = std::max(W, 1), H = std::max(H, 1);
    }
    if (alloc_pixel_buffer_with_profile(destination, source->type, W, H, source->resolution, source->profile,
                                        source->profile_size, source->tags))
        return true;
    // The offsets divide as integers, so they are whole pixels cut toward zero: w = 101 and W =
    // 142 give -20, not -20.5.
    rotate_image_job job{(w - 1) / 2.0, (h - 1) / 2.0, double((w - W) / 2), double((h - H) / 2), c, s};
    strip_callback rows = nullptr;
    switch (source->type)
    {
    case pixel_type_bilevel:
        rows = rotate_image_rows<pixel_type_bilevel>;
        break;
    case pixel_type_gray8:
        rows = rotate_image_rows<pixel_type_gray8>;
        break;
    case pixel_type_rgb24:
        rows = rotate_image_rows<pixel_type_rgb24>;
        break;
    case pixel_type_gray16:
        rows = rotate_image_rows<pixel_type_gray16>;
        break;
    default:
        rows = rotate_image_rows<pixel_type_rgb48>;
        break;
    }
    if (run_strips(rows, u"Level", source, destination, &job, 1))
    {
        // A failed or stopped run leaves some rows unfilled, so the partial image is released and
        // the caller gets none.
        free_pixel_buffer(destination);
        return true;
    }
    return false;
}
