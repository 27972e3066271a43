/*
 * Provides the steps a transformation needs around its row loop: checking the input type, output
 * size and mask, allocating the output, and blending the result by the amount afterwards. The
 * refuse functions return true when the run must stop. They put the reason in the image's error
 * text, while a mismatched mask is reported directly. The final step works on the same input and
 * output buffers as the rows, so it must come after them.
 */
#include "framework/process_rows.h"

#include <climits>

#include "foundation/memory_check.h"
#include "framework/image_size_check.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "platform/image_size_limit.h"

bool refuse_input_type(transformation_run *run, uint32_t accepted_types)
{
    const pixel_buffer *in = run->working_input;
    // The type is checked against 31 before it is turned into a bit, which keeps it within the
    // 32-bit set of accepted types.
    if (in && in->type < 31 && (accepted_types & pixel_type_bit(in->type)))
        return false;
    copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
    return true;
}

namespace
{

int clamp_to_int(int64_t v)
{
    // The messages print with %d, so 64-bit sizes are limited to what an int holds, and negative
    // ones show as 0.
    return int(v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : v);
}

} // namespace

bool refuse_output_size(transformation_run *run, uint32_t type, int64_t width, int64_t height)
{
    return refuse_image_size(run->img ? run->img->error_text : nullptr, type, width, height);
}

bool refuse_image_size(char16_t *text, uint32_t type, int64_t width, int64_t height)
{
    const int64_t row_bytes = width > 0 && height > 0 ? get_pixel_row_bytes(type, width) : -1;
    // The order matters: a zero or negative size has made row_bytes -1 and stops at the first
    // test, so height is above 0 when it divides. The division detects overflow without causing
    // it, and row_bytes * height below is then known to fit.
    if (row_bytes <= 0 || height > INT32_MAX || row_bytes > INT64_MAX / height || width * height > max_image_pixels)
    {
        if (text)
            format_text_c(text, image_text_size, u"Output image is too large (%d x %d)", clamp_to_int(width),
                          clamp_to_int(height));
        return true;
    }
    if (!exceeds_available_memory(row_bytes * height))
        return false;
    if (text)
    {
        const int64_t megabyte = int64_t(1) << 20;
        // The needed memory is rounded up and the available memory down: 10.2 MB needed shows as
        // 11, and 9.8 MB available shows as 9.
        format_text_c(text, image_text_size,
                      u"Not enough memory: the output image (%d x %d) needs %d MB and %d MB are available",
                      clamp_to_int(width), clamp_to_int(height), clamp_to_int((row_bytes * height + megabyte - 1) / megabyte),
                      clamp_to_int(get_available_memory() / megabyte));
    }
    return true;
}

void report_output_allocation_failure(transformation_run *run, int64_t width, int64_t height)
{
    if (run->img)
        format_text_c(run->img->error_text, image_text_size, u"Not enough memory for the output image (%d x %d)",
                      clamp_to_int(width), clamp_to_int(height));
}

// Null has two meanings, told apart by refused: false means that no mask applies, true that the
// mask has the wrong size or is not 8 or 16 bit gray. Callers must check refused before running
// without a mask.
const pixel_buffer *get_run_mask(transformation_run *run, bool *refused)
{
    const amount_settings *amount = run_amount(run);
    const pixel_buffer *in = run->working_input;
    const pixel_buffer *mask = amount->second_amount != -1 ? get_amount_mask_image(amount) : nullptr;
    *refused = mask && (mask->width != in->width || mask->height != in->height ||
                        (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16));
    if (*refused)
        report_error(u"Amount Apply - Amount mask does not match image dimensions");
    return *refused ? nullptr : mask;
}

namespace
{

bool is_colour_pixel_type(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48 || type == pixel_type_float_rgb;
}

} // namespace

bool alloc_run_output(transformation_run *run, uint32_t type, bool overwrite)
{
    const pixel_buffer *in = run->working_input;
    // Type 0 keeps the input's type.
    const uint32_t out_type = type ? type : in->type;
    // Gray widened to colour, or colour made gray, cannot keep the input's profile: it takes the
    // working profile of its own kind.
    const bool colour = is_colour_pixel_type(out_type);
    // Gray to RGB takes the colour working profile, while gray 8 to gray 16 stays the same kind
    // and keeps the input's own.
    const profile_view profile =
        colour != is_colour_pixel_type(in->type) ? get_working_profile(colour) : profile_view{in->profile, in->profile_size};
    return (overwrite ? alloc_pixel_buffer_with_profile_for_overwrite : alloc_pixel_buffer_with_profile)(
        run->output, out_type, in->width, in->height, in->resolution, profile.bytes, profile.size, in->tags);
}

uint8_t finish_run_rows(transformation_run *run, uint8_t result, const row_options &options)
{
    const amount_settings *amount = run_amount(run);
    // A failed run passes its code through unchanged. Blending is also skipped when the kernel has
    // already done it or when the amount is -1.
    if (result || options.kernel_blends || amount->amount == -1)
        return result;
    return apply_amount(run->working_input, run->output, amount) ? 1 : 0;
}
