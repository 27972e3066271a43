// The amount blend of a full result into its input on a generated 6000 x 4000 picture, RGB 8
// and 16 bits, without a mask and with an 8-bit mask, beside the copy floor of the same bytes.
#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "image/strip_runner.h"

namespace
{

// The owner of the mask slot the amount reads.
image *mask_owner()
{
    static image *owner = nullptr;
    if (owner)
        return owner;
    create_image_root();
    create_top_level_image(&owner, 1, 0, 1, 0, bypass_top_level, u"Blend");
    pixel_buffer &mask = owner->mask_slots[0]->mask_pixels;
    alloc_pixel_buffer(&mask, pixel_type_gray8, bench_width, bench_height, 300);
    for (int32_t y = 0; y < bench_height; y++)
        for (int32_t x = 0; x < bench_width; x++)
            mask.rows[y][x] = uint8_t((x + y) & 255);
    return owner;
}

void BM_copy_floor(benchmark::State &state, uint32_t type)
{
    bench_copy_floor(state, get_photo_like(type));
}
BENCHMARK_CAPTURE(BM_copy_floor, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_copy_floor, rgb48, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

// The output starts as the input turned upside down (the full result) and is blended in place.
void BM_apply_amount(benchmark::State &state, uint32_t type, bool masked)
{
    const pixel_buffer &input = get_photo_like(type);
    pixel_buffer output;
    clear_pixel_buffer(&output);
    copy_pixel_buffer(&input, &output);
    amount_settings amount;
    init_amount_settings(&amount, 0, 1, amount_mode_percent, nullptr, nullptr, mask_owner(), -1, mask_owner());
    amount.amount = amount_half;
    amount.second_amount = masked ? amount_full : -1;
    for (auto _ : state)
    {
        if (apply_amount(&input, &output, &amount))
            state.SkipWithError("apply_amount failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&output);
    state.SetBytesProcessed(state.iterations() * int64_t(2) * int64_t(input.row_bytes) * input.height);
}
BENCHMARK_CAPTURE(BM_apply_amount, rgb24, pixel_type_rgb24, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_apply_amount, rgb24_mask, pixel_type_rgb24, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_apply_amount, rgb48, pixel_type_rgb48, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_apply_amount, rgb48_mask, pixel_type_rgb48, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// The blend into a third buffer, as Hue Saturation and Adjust make it: the full result stays.
void BM_apply_amount_to_output(benchmark::State &state, uint32_t type)
{
    const pixel_buffer &input = get_photo_like(type);
    pixel_buffer full, output;
    clear_pixel_buffer(&full);
    clear_pixel_buffer(&output);
    copy_pixel_buffer(&input, &full);
    copy_pixel_buffer(&input, &output);
    for (int32_t y = 0; y < full.height; y++)
        for (int32_t i = 0; i < full.row_bytes; i++)
            full.rows[y][i] = uint8_t(~full.rows[y][i]);
    amount_settings amount;
    init_amount_settings(&amount, 0, 1, amount_mode_percent, nullptr, nullptr, mask_owner(), -1, mask_owner());
    amount.amount = amount_half;
    for (auto _ : state)
    {
        if (apply_amount_to_output(&input, &full, &output, &amount))
            state.SkipWithError("apply_amount_to_output failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&full);
    free_pixel_buffer(&output);
}
BENCHMARK_CAPTURE(BM_apply_amount_to_output, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_apply_amount_to_output, rgb48, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
