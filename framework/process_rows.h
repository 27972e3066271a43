// The common frame of a per-row transformation: the input type check, the copy for settings
// that change nothing, the output buffer, one choice of the row kernel's sample type per band,
// the amount mask check and the blend by the amount afterwards.
//
// A kernel is a record holding what its rows read, with
//     static constexpr uint32_t types = pixel_type_bit(...) | ...;    // the inputs it takes
//     template<typename T, int channels, int out_channels>
//     void row(const T *in, T *out, int32_t width, int32_t y) const;
// The row template is instantiated only for the types the kernel takes; out_channels differs
// from channels only when the run widens gray to colour.  A bilevel row comes as its bytes.
#pragma once

#include <cstdint>

#include "framework/amount_blend.h"
#include "framework/run_entry.h"
#include "foundation/format_text.h"
#include "image/image_record.h"
#include "image/strip_runner.h"

// In a kernel's types: it also takes gray rows into colour output (row<T, 1, 3>).
constexpr uint32_t row_widening_bit = 1u << 31;

struct row_options
{
    // The settings change nothing: the input is copied.
    bool neutral = false;
    // The kernel applies the amount itself (per-level tables over the mask): no blend after.
    bool kernel_blends = false;
    // Gray inputs come out in this colour type (widening); 0 keeps the input's type.
    uint32_t output_type = 0;
    // The kernel writes every sample of every row: the output may come from blocks freed lately
    // without being cleared first.
    bool writes_every_sample = false;
};

namespace process_rows_detail
{

template<typename kernel, typename T, int channels, int out_channels>
uint8_t kernel_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, const kernel &k)
{
    const int32_t width = input->type == pixel_type_bilevel ? input->row_bytes : input->width;
    for (int32_t y = first; y <= last; y++)
    {
        k.template row<T, channels, out_channels>(reinterpret_cast<const T *>(input->rows[y]),
                                                  reinterpret_cast<T *>(output->rows[y]), width, y);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename kernel, uint32_t type, typename T, int channels>
uint8_t typed_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                   int32_t last, const kernel &k)
{
    if constexpr ((kernel::types & pixel_type_bit(type)) == 0)
        return 1;
    else if constexpr (channels == 1 && (kernel::types & row_widening_bit) != 0)
    {
        if (output->type != input->type)
            return kernel_band<kernel, T, 1, 3>(progress, input, output, first, last, k);
        return kernel_band<kernel, T, 1, 1>(progress, input, output, first, last, k);
    }
    else
        return kernel_band<kernel, T, channels, channels>(progress, input, output, first, last, k);
}

template<typename kernel>
uint8_t kernel_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, void *data)
{
    const kernel &k = *static_cast<const kernel *>(data);
    switch (input->type)
    {
    case pixel_type_bilevel:
        return typed_band<kernel, pixel_type_bilevel, uint8_t, 1>(progress, input, output, first, last, k);
    case pixel_type_gray8:
        return typed_band<kernel, pixel_type_gray8, uint8_t, 1>(progress, input, output, first, last, k);
    case pixel_type_rgb24:
        return typed_band<kernel, pixel_type_rgb24, uint8_t, 3>(progress, input, output, first, last, k);
    case pixel_type_gray16:
        return typed_band<kernel, pixel_type_gray16, uint16_t, 1>(progress, input, output, first, last, k);
    case pixel_type_rgb48:
        return typed_band<kernel, pixel_type_rgb48, uint16_t, 3>(progress, input, output, first, last, k);
    case pixel_type_float_gray:
        return typed_band<kernel, pixel_type_float_gray, float, 1>(progress, input, output, first, last, k);
    case pixel_type_float_rgb:
        return typed_band<kernel, pixel_type_float_rgb, float, 3>(progress, input, output, first, last, k);
    default: return 1;
    }
}

} // namespace process_rows_detail

// 100% with no second amount or a second amount of 100% too: a process routine may then give
// an output of another type, since no blend with the input follows.
inline bool is_amount_exactly_full(const amount_settings *record)
{
    return record->amount == amount_full && (record->second_amount == -1 || record->second_amount == amount_full);
}

// The type check alone, with the error every transformation gives; true when refused.
bool refuse_input_type(transformation_run *run, uint32_t accepted_types);
// Whether an output of that type and size can be made; when not, the image's error text says
// why ("Output image is too large (%d x %d)", or the memory it needs against what the system
// has) and the answer is true.  Nothing is allocated.
bool refuse_output_size(transformation_run *run, uint32_t type, int64_t width, int64_t height);
// The error text of an output allocation that failed all the same.
void report_output_allocation_failure(transformation_run *run, int64_t width, int64_t height);
// The amount's mask when one is in use, or null; *refused when it does not fit the input
// (reported).
const pixel_buffer *get_run_mask(transformation_run *run, bool *refused);
// Allocates the output as the input with the given type (0 the input's), cleared unless
// overwrite is set; true on failure.
bool alloc_run_output(transformation_run *run, uint32_t type, bool overwrite = false);
// After the rows: the blend by the amount and its mask.
uint8_t finish_run_rows(transformation_run *run, uint8_t result, const row_options &options);

template<typename kernel>
uint8_t process_rows(transformation_run *run, const kernel &k, const row_options &options = {})
{
    if (refuse_input_type(run, kernel::types))
        return 1;
    const pixel_buffer *in = run->working_input;
    const amount_settings *amount = run_amount(run);
    if (options.neutral || (amount->amount != -1 && is_amount_neutral(amount)))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    bool refused = false;
    get_run_mask(run, &refused);
    if (refused || alloc_run_output(run, options.output_type, options.writes_every_sample))
        return 1;
    const uint8_t result =
        run_strips(process_rows_detail::kernel_rows<kernel>, run->steps->title, in, run->output, (void *)&k, 1);
    return finish_run_rows(run, result, options);
}
