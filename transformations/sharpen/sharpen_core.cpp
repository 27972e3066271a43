#include "transformations/sharpen/sharpen_core.h"

#include <algorithm>

#include "image/color_models.h"
#include "image/strip_runner.h"

namespace
{

template<typename T>
void difference_rows(const pixel_buffer *before, const pixel_buffer *after, pixel_buffer *out, int samples, int mid,
                     int top)
{
    for (int32_t y = 0; y < before->height; y++)
    {
        const T *b = reinterpret_cast<const T *>(before->rows[y]);
        const T *a = reinterpret_cast<const T *>(after->rows[y]);
        T *o = reinterpret_cast<T *>(out->rows[y]);
        for (int i = 0; i < samples; i++)
            o[i] = T(std::clamp(2 * (int(a[i]) - int(b[i])) + mid, 0, top));
    }
}

struct sharpen_core_level_job
{
    const pixel_buffer *input, *level, *sharpened;
    pixel_buffer *output;
};

template<typename T>
void max_channel_row(const T *in, T *out, int32_t width)
{
    for (int32_t x = 0; x < width; x++, in += 3)
        out[x] = std::max(in[0], std::max(in[1], in[2]));
}

uint8_t max_channel_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const sharpen_core_level_job *>(data);
    const bool wide = job->input->type == pixel_type_rgb48;
    for (int32_t y = first; y <= last; y++)
        if (wide)
            max_channel_row(reinterpret_cast<const uint16_t *>(job->input->rows[y]),
                            reinterpret_cast<uint16_t *>(job->output->rows[y]), job->input->width);
        else
            max_channel_row(job->input->rows[y], job->output->rows[y], job->input->width);
    return 0;
}

template<typename T>
void rescale_row(const T *in, const T *old_level, const T *new_level, T *out, int32_t width)
{
    for (int32_t x = 0; x < width; x++, in += 3, out += 3)
    {
        int b = in[0], g = in[1], r = in[2];
        rescale_rgb_level(&r, &g, &b, old_level[x], new_level[x]);
        out[0] = T(b), out[1] = T(g), out[2] = T(r);
    }
}

uint8_t rescale_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const sharpen_core_level_job *>(data);
    const bool wide = job->input->type == pixel_type_rgb48;
    for (int32_t y = first; y <= last; y++)
        if (wide)
            rescale_row(reinterpret_cast<const uint16_t *>(job->input->rows[y]),
                        reinterpret_cast<const uint16_t *>(job->level->rows[y]),
                        reinterpret_cast<const uint16_t *>(job->sharpened->rows[y]),
                        reinterpret_cast<uint16_t *>(job->output->rows[y]), job->input->width);
        else
            rescale_row(job->input->rows[y], job->level->rows[y], job->sharpened->rows[y], job->output->rows[y],
                        job->input->width);
    return 0;
}

} // namespace

void make_difference_image(const pixel_buffer *before, const pixel_buffer *after, pixel_buffer *out)
{
    free_pixel_buffer(out);
    if (!before || !after || alloc_pixel_buffer(out, before->type, before->width, before->height, before->resolution))
        return;
    switch (before->type)
    {
    case pixel_type_gray8: difference_rows<uint8_t>(before, after, out, before->width, 128, 255); break;
    case pixel_type_rgb24: difference_rows<uint8_t>(before, after, out, 3 * before->width, 128, 255); break;
    case pixel_type_gray16: difference_rows<uint16_t>(before, after, out, before->width, 32768, 65535); break;
    case pixel_type_rgb48: difference_rows<uint16_t>(before, after, out, 3 * before->width, 32768, 65535); break;
    default: break; // nothing to show: the zeroed rows stay
    }
}

sharpen_levels get_sharpen_levels(bool sixteen_bit, double thresholdb, double thresholdw, double maxovershoot,
                                  double maxundershoot, double strength)
{
    const int32_t full = sixteen_bit ? 65535 : 255;
    return {full,
            round_to_int(thresholdb * full),
            round_to_int(thresholdw * full),
            round_to_int(maxovershoot * full),
            round_to_int(maxundershoot * full),
            strength};
}

bool make_max_channel_image(const pixel_buffer *input, pixel_buffer *level)
{
    const uint32_t type = input->type == pixel_type_rgb48 ? pixel_type_gray16 : pixel_type_gray8;
    if (alloc_pixel_buffer_for_overwrite(level, type, input->width, input->height, input->resolution))
        return true;
    sharpen_core_level_job job = {input, nullptr, nullptr, level};
    return run_rows(get_processor_count(), max_channel_rows, nullptr, input->width, input->height, input->height, true,
                    false, false, &job) != 0;
}

bool rescale_to_level_image(const pixel_buffer *input, const pixel_buffer *level, const pixel_buffer *sharpened,
                            pixel_buffer *output)
{
    sharpen_core_level_job job = {input, level, sharpened, output};
    return run_rows(get_processor_count(), rescale_rows, nullptr, input->width, input->height, input->height, true,
                    false, false, &job) != 0;
}
