/*
 * Prepares pixel buffers for processing and preview: promotes inputs to colour or gray, cuts a
 * limited piece out of a source and its mask, and enlarges the middle of a buffer. The promoters
 * convert only when needed and otherwise hand back the input, so the caller reads through the
 * returned pointer and still has the temporary to free. crop_preview passes its rows to run_rows
 * and delivers 8-bit gray or RGB, the two types zoom_preview_2x accepts.
 */
#include "framework/working_input.h"

#include <cstdlib>
#include <cstring>

#include "foundation/format_text.h"
#include "image/bit_depth.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"

const pixel_buffer *promote_to_color(const pixel_buffer *input, pixel_buffer *temporary)
{
    switch (input->type)
    {
    case pixel_type_bilevel: convert_bilevel_to_rgb24(input, temporary); return temporary;
    case pixel_type_gray8: convert_gray8_to_rgb24(input, temporary); return temporary;
    case pixel_type_gray16: convert_gray16_to_rgb48(input, temporary); return temporary;
    // Any other type goes back as it is, rgb48 included; freeing temporary drops pixels left from
    // an earlier use.
    default: free_pixel_buffer(temporary); return input;
    }
}

const pixel_buffer *promote_bilevel_to_gray(const pixel_buffer *input, pixel_buffer *temporary)
{
    if (input->type == pixel_type_bilevel)
    {
        convert_bilevel_to_gray8(input, temporary);
        return temporary;
    }
    free_pixel_buffer(temporary);
    return input;
}

namespace
{

struct crop_job
{
    const pixel_buffer *source;
    pixel_buffer *crop;
    const pixel_buffer *mask;
    pixel_buffer *mask_crop;
    int32_t x0, y0;
};

void copy_row8(const pixel_buffer *src, int32_t y, int32_t x0, int32_t width, uint8_t *dst)
{
    const uint8_t *row = src->rows[y];
    switch (src->type)
    {
    case pixel_type_bilevel:
        for (int32_t i = 0; i < width; i++)
        {
            // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with mask
            // 0x20.
            int32_t x = x0 + i;
            dst[i] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
        break;
    case pixel_type_gray8: std::memcpy(dst, row + x0, size_t(width)); break;
    case pixel_type_rgb24: std::memcpy(dst, row + 3 * size_t(x0), 3 * size_t(width)); break;
    case pixel_type_gray16:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + x0;
        for (int32_t i = 0; i < width; i++)
            dst[i] = bit_depth_16_to_8[p[i]];
        break;
    }
    case pixel_type_rgb48:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + 3 * size_t(x0);
        for (int32_t i = 0; i < 3 * width; i++)
            dst[i] = bit_depth_16_to_8[p[i]];
        break;
    }
    default: break;
    }
}

uint8_t crop_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    const crop_job *job = static_cast<const crop_job *>(data);
    // last is included in the range. The row tables are tested so that a buffer without rows is
    // skipped.
    for (int32_t r = first; r <= last; r++)
    {
        if (job->crop->rows)
            copy_row8(job->source, job->y0 + r, job->x0, job->crop->width, job->crop->rows[r]);
        if (job->mask && job->mask_crop->rows)
            copy_row8(job->mask, job->y0 + r, job->x0, job->mask_crop->width, job->mask_crop->rows[r]);
    }
    return 0;
}

} // namespace

void crop_preview(int32_t *centre_x, int32_t *centre_y, int32_t max_width, int32_t max_height,
                  const pixel_buffer *source, pixel_buffer *crop, const pixel_buffer *mask, pixel_buffer *mask_crop)
{
    if (source->type < pixel_type_bilevel || source->type > pixel_type_rgb48)
        return;
    int32_t c = source->width < max_width ? source->width : max_width;
    int32_t d = source->height < max_height ? source->height : max_height;
    uint32_t type =
        source->type == pixel_type_rgb24 || source->type == pixel_type_rgb48 ? pixel_type_rgb24 : pixel_type_gray8;
    alloc_pixel_buffer(crop, type, c, d, 100);
    // A mask of another size or kind than the source cannot be cut at the same place.
    if (mask && (mask->width < source->width || mask->height < source->height ||
                 (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16)))
        mask = nullptr;
    // Freeing mask_crop when no usable mask remains keeps an earlier mask from being taken for
    // this crop's.
    if (mask)
        alloc_pixel_buffer(mask_crop, pixel_type_gray8, c, d, 100);
    else
        free_pixel_buffer(mask_crop);

    // Centres the window, then pushes it back inside the source: width 1000, crop width 300 and
    // centre 950 give 800, cut to 700, and the centre goes back to the caller as 850.
    int32_t x0 = *centre_x - c / 2;
    if (x0 > source->width - c)
        x0 = source->width - c;
    if (x0 < 0)
        x0 = 0;
    int32_t y0 = *centre_y - d / 2;
    if (y0 > source->height - d)
        y0 = source->height - d;
    if (y0 < 0)
        y0 = 0;
    *centre_x = x0 + c / 2;
    *centre_y = y0 + d / 2;
    // The corrected centre is already written back here; an empty crop only skips the row work.
    if (c <= 0 || d <= 0)
        return;
    crop_job job = {source, crop, mask, mask_crop, x0, y0};
    run_rows(get_processor_count(), crop_rows, nullptr, c, d, d, true, false, false, &job);
}

// Fills a buffer of the source's size with the middle half of its width and height, each pixel
// doubled both ways; returns true on failure. The two buffers must be different, since destination
// is allocated before source is read.
bool zoom_preview_2x(const pixel_buffer *source, pixel_buffer *destination)
{
    if (source->type != pixel_type_gray8 && source->type != pixel_type_rgb24)
        return report_error(u"Unexpected proxy image type: %d", int(source->type)), true;
    const int32_t w = source->width, h = source->height;
    if (alloc_pixel_buffer(destination, source->type, w, h, source->resolution))
        return true;
    int32_t *columns = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(w)));
    if (!columns)
    {
        free_pixel_buffer(destination);
        return true;
    }
    // For w = 8 the source columns are 2, 2, 3, 3, 4, 4, 5, 5; they are the same for each row, so
    // they are worked out once.
    for (int32_t j = 0; j < w; j++)
        columns[j] = w / 4 + j / 2;
    const int size = source->type == pixel_type_rgb24 ? 3 : 1;
    for (int32_t i = 0; i < h; i++)
    {
        const uint8_t *src = source->rows[h / 4 + i / 2];
        uint8_t *dst = destination->rows[i];
        if (size == 1)
            for (int32_t j = 0; j < w; j++)
                dst[j] = src[columns[j]];
        else
            for (int32_t j = 0; j < w; j++)
                std::memcpy(dst + 3 * j, src + 3 * columns[j], 3);
    }
    std::free(columns);
    return false;
}
