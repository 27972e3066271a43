// Applying the amount: mixing a transformation's full-strength result into its input by the
// amount, varied over the image by the amount mask when one is in use.
#pragma once

#include <cstdint>

#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"

// What every row call of a blend reads and writes.
struct amount_blend_job
{
    const pixel_buffer *input;
    const pixel_buffer *full_result;  // null for the black-and-white blend
    const pixel_buffer *black_result; // only for the black-and-white blend
    const pixel_buffer *white_result;
    pixel_buffer *output;
    const amount_settings *settings;
};

// All return false on success and true on failure or cancel; every failure is reported.
// The output holds the full result and is blended in place.
bool apply_amount(const pixel_buffer *input, pixel_buffer *output, const amount_settings *settings);
bool apply_amount_to_output(const pixel_buffer *input, const pixel_buffer *full_result, pixel_buffer *output,
                            const amount_settings *settings);
bool apply_amount_black_white(const pixel_buffer *input, const pixel_buffer *black_result,
                              const pixel_buffer *white_result, pixel_buffer *output, const amount_settings *settings);
// For a pass that blends its rows as it makes them, through blend_amount_rows: sets blends when
// the amount changes anything, and then the job that blends output in place as apply_amount
// does, checked as it checks.
bool start_amount_rows(const pixel_buffer *input, pixel_buffer *output, const amount_settings *settings,
                       amount_blend_job *job, bool *blends);
// Row callback of run_rows over an amount_blend_job.
uint8_t blend_amount_rows(progress_state *progress, int32_t first, int32_t last, void *data);
// The one 8-bit weight (0..255) by which such a job mixes 8-bit rows of the input's own type
// when no mask varies it, or -1 under a mask: a pass may then mix its own samples by it.
int32_t get_unmasked_amount_weight8(const amount_blend_job *job);

// The 8-bit blend of the detail previews: allocates output (the full result's type, the
// input's size).  True only when the output cannot be allocated.
bool blend_by_amount(const pixel_buffer *input, const pixel_buffer *full_result, const pixel_buffer *mask,
                     int32_t level1, int32_t level2, pixel_buffer *output);
