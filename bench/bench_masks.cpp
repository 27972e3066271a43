// Mask engines on a generated 6000 x 4000 picture on all cores: a flood fill with threshold 200
// from two points 400 pixels apart on RGB 8, and a shape covering the whole gray 8-bit mask (the
// oval inscribed in the image), beside the multi-threaded copy of a mask of the same size.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/support/bench_support.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"
#include "masks/mask_shapes.h"

namespace
{

struct mask_buffers
{
    pixel_buffer source{};
    pixel_buffer destination{};
};

mask_buffers &masks()
{
    static mask_buffers m;
    if (m.source.type)
        return m;
    alloc_pixel_buffer(&m.source, pixel_type_gray8, bench_width, bench_height, 300);
    for (int32_t y = 0; y < bench_height; y++)
        for (int32_t x = 0; x < bench_width; x++)
            m.source.rows[y][x] = uint8_t((x ^ y) & 127);
    alloc_pixel_buffer(&m.destination, pixel_type_gray8, bench_width, bench_height, 300);
    return m;
}

// The floor: a new mask and the same bytes copied into it on all cores.
void BM_copy_mask_gray8(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    bench_copy_floor(state, masks().source);
    set_processor_count(0);
}
BENCHMARK(BM_copy_mask_gray8)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The oval inscribed in the whole image, added into the mask as the Oval tool does.
void BM_mask_oval_gray8(benchmark::State &state)
{
    mask_buffers &m = masks();
    set_processor_count(int32_t(state.range(0)));
    for (auto _ : state)
    {
        if (mask_rotated_oval(0, 5.0 * (bench_width - 1), 0, 5.0 * (bench_height - 1), 0, &m.source, &m.destination,
                              mask_combine_add))
            state.SkipWithError("oval failed");
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
    state.SetBytesProcessed(state.iterations() * int64_t(2) * bench_width * bench_height);
}
BENCHMARK(BM_mask_oval_gray8)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Threshold 200 from (1000, 2000) with the second point 400 pixels to the right: 100 sampled
// colours, each a sphere of radius 200 in the colour cube, and the fill of what they admit.
void BM_flood_fill_rgb24(benchmark::State &state)
{
    mask_buffers &m = masks();
    const pixel_buffer &base = get_photo_like(pixel_type_rgb24);
    mask_window_state *s = static_cast<mask_window_state *>(std::calloc(1, sizeof(mask_window_state)));
    s->base_pixels = const_cast<pixel_buffer *>(&base);
    set_processor_count(int32_t(state.range(0)));
    for (auto _ : state)
    {
        create_flood_fill_mask(1000, 2000, 1400, 2000, 200, &m.source, &m.destination, mask_combine_add, s);
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
    std::free(s);
    state.SetBytesProcessed(state.iterations() * int64_t(4) * bench_width * bench_height);
}
BENCHMARK(BM_flood_fill_rgb24)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
