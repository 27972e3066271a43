/*
 * Builds one picture out of two images for comparison. compose_comparison checks the inputs, works
 * out the output size from the method, allocates the output and then takes one of two paths: the
 * offset difference goes to composite_rows, while the curtain and the two placements go through
 * run_strips to compare_rows. A compare_rows_job carries the images, method and curtain column to
 * the strips, which only read it and write their own rows. extend_compare_image stands apart: it
 * pads an image to a given size, which the curtain and difference methods need when sizes differ,
 * since they refuse unequal images.
 */
#include "transformations/compositing/compare_composition.h"

#include <cstring>

#include "foundation/pixel_math.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "transformations/compositing/compositing_operations.h"
#include "transformations/compositing/overlay_compositing.h"

namespace
{

struct compare_rows_job
{
    const pixel_buffer *first, *second;
    int32_t method;
    int32_t split; // the curtain's first column of the second image
};

// Rows outside the image are skipped, so the white already in the output shows there. The 3s are
// bytes per pixel, which holds because compose_comparison admits only 8-bit RGB this far.
void copy_compare_row(uint8_t *to, const pixel_buffer *from, int32_t row, int32_t column)
{
    if (row >= 0 && row < from->height)
        std::memcpy(to + 3 * size_t(column), from->rows[row], 3 * size_t(from->width));
}

// Handles first_row to last_row inclusive. A nonzero result from step_progress ends the strip
// early and is passed up, where compose_comparison reports it as failure.
uint8_t compare_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first_row,
                     int32_t last_row, void *data)
{
    const compare_rows_job &job = *static_cast<const compare_rows_job *>(data);
    const size_t row_bytes = 3 * size_t(output->width);
    for (int32_t y = first_row; y <= last_row; y++)
    {
        uint8_t *out = output->rows[y];
        if (job.method == compare_curtain)
        {
            // Both were extended to the output's size.
            std::memcpy(out, job.first->rows[y], 3 * size_t(job.split));
            std::memcpy(out + 3 * size_t(job.split), job.second->rows[y] + 3 * size_t(job.split),
                        row_bytes - 3 * size_t(job.split));
        }
        else
        {
            // White goes down first because the images may not fill the output. With a 100x50
            // first and a 60x80 second, side by side gives 160x80, and rows 50 to 79 stay white in
            // the left 100 columns. One above the other gives 100x130: rows 0 to 79 come from the
            // second, with 40 white columns at the right, and rows 80 to 129 are rows 0 to 49 of
            // the first.
            std::memset(out, 255, row_bytes);
            if (job.method == compare_side_by_side)
            {
                copy_compare_row(out, job.first, y, 0);
                copy_compare_row(out, job.second, y, job.first->width);
            }
            else if (y < job.second->height)
                copy_compare_row(out, job.second, y, 0);
            else
                copy_compare_row(out, job.first, y - job.second->height, 0);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

bool extend_compare_image(const pixel_buffer *source, int32_t width, int32_t height, pixel_buffer *destination)
{
    if (alloc_pixel_buffer_with_profile(destination, source->type, width, height, 0.0, source->profile,
                                        source->profile_size, source->tags))
        return true;
    const size_t pixel = size_t(get_pixel_size(source->type));
    // Width and height must be at least the source's, or the offsets turn negative. A source 5
    // wide in a width of 8 gets dx 1: one white column on the left, two on the right.
    const int32_t dx = (width - source->width) / 2, dy = (height - source->height) / 2;
    for (int32_t y = 0; y < height; y++)
    {
        std::memset(destination->rows[y], 255, pixel * size_t(width));
        if (y >= dy && y - dy < source->height)
            std::memcpy(destination->rows[y] + pixel * size_t(dx), source->rows[y - dy],
                        pixel * size_t(source->width));
    }
    return false;
}

bool compose_comparison(const pixel_buffer *first, const pixel_buffer *second, pixel_buffer *output, int32_t method,
                        double curtain, double strength, char16_t *error_text)
{
    if (!first || first->type < pixel_type_gray8 || first->type > pixel_type_rgb48 || !has_pixels(first))
    {
        if (error_text)
            copy_text_limited(error_text, u"Illegal input image type", image_text_size - 1);
        return true;
    }
    // This comes before the RGB test, so a gray or 16-bit first is still accepted when there is no
    // second.
    if (!second || !has_pixels(second))
        return copy_pixel_buffer(first, output);
    // Fails without touching error_text; only the check on the first image writes a message.
    if (first->type != pixel_type_rgb24 || second->type != pixel_type_rgb24)
        return true;
    const int32_t wide = first->width > second->width ? first->width : second->width;
    const int32_t high = first->height > second->height ? first->height : second->height;
    int32_t width = wide, height = high;
    if (method == compare_side_by_side)
        width = first->width + second->width;
    else if (method == compare_one_above_other)
        height = first->height + second->height;
    if (method == compare_a_minus_b || method == compare_b_minus_a)
    {
        if (first->width != second->width || first->height != second->height)
            return true;
        // The empty braces keep the fields not assigned below from being indeterminate.
        overlay_composition job{};
        job.base = first;
        job.overlay = second;
        job.output_type = pixel_type_rgb24;
        job.base_amount = job.overlay_amount = 255;
        job.base_amount2 = job.overlay_amount2 = -1;
        job.operation = compositing_operation_difference_offset;
        job.exposure = 1;
        job.strength = strength;
        job.c[0] = job.c[4] = 1;
        if (alloc_pixel_buffer_sized_like(first, width, height, output, pixel_type_rgb24))
            return true;
        return composite_rows(&job, output, u"Compare") != 0;
    }
    if (method == compare_curtain && (first->width != second->width || first->height != second->height))
        return true;
    compare_rows_job job{first, second, method, 0};
    if (method == compare_curtain)
    {
        // Clamping keeps split within 0 to width, so both copies in compare_rows have valid
        // lengths. A width of 200 and a curtain of 0.25 give split 50: columns 0 to 49 from the
        // first, 50 to 199 from the second.
        const double c = curtain < 0 ? 0 : curtain > 1 ? 1 : curtain;
        job.split = round_to_int(width * c);
    }
    else if (method != compare_side_by_side && method != compare_one_above_other)
        return copy_pixel_buffer(first, output);
    if (alloc_pixel_buffer_sized_like(first, width, height, output, pixel_type_rgb24))
        return true;
    return run_strips(compare_rows, u"Compare", first, output, &job, 1) != 0;
}
