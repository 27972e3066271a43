// Frame on a generated 6000 x 4000 picture rendered to a 6000 x 4000 output on all cores, step by
// step: the placement of the cropped image (Bicubic) beside libvips' resize with the cubic
// kernel, the two textured mats, the Fully Rounded moulding (plain and cut from a picture), the
// wall and the Tungsten Moderate lighting beside the multi-threaded copy of the output's bytes,
// the lighting also beside vips' maplut of three tables.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "image/pixel_buffer.h"
#include "transformations/overlays/frame_core.h"

namespace
{

// The settings, state and output picture shared by the Frame benchmarks. The state holds pointers
// to the other two members, so the object has to stay where it is, and whatever one benchmark
// leaves in the state is what the next one finds.
struct frame_bench
{
    frame_settings s{};
    frame_state st{};
    pixel_buffer output{};
};

frame_bench &bench()
{
    static frame_bench b;
    // The settings pointer is null until the first call sets it below, so it doubles as the mark
    // that the setup has run; later calls return the same object at once.
    if (b.st.settings)
        return b;
    set_frame_defaults(&b.s);
    // 20 x 13.3333 inches at 300 dpi: the output is 6000 x 4000.
    b.s.size_method = 5;
    b.s.odpi = 300;
    b.s.wall_width = 1;
    // Both targets are 2 inches short of the output's sides: 18 + 2 = 20 inches, times 300 is 6000
    // pixels, and 40/3 - 2 + 2 = 13.33 inches, times 300 is 4000.
    b.s.target_width = 18;
    b.s.target_height = 40.0 / 3 - 2;
    b.s.show_inner_mat = 1;
    b.s.inner.texture = 2, b.s.outer.texture = 5;
    b.s.frame_style = 3;
    b.s.frame_width = 1;
    b.s.light_color_temp = 1, b.s.light_brightness = 1;
    b.st.settings = &b.s;
    b.st.input = &get_photo_like(pixel_type_rgb24);
    b.st.output = &b.output;
    b.st.full_size = 1;
    copy_pixel_buffer(b.st.input, &b.st.working_input);
    for (pixel_buffer &t : b.st.textures)
    {
        alloc_pixel_buffer(&t, pixel_type_gray8, 256, 256, 150);
        // A repeating pattern of grays from 160 to 223: at x = 10, y = 5 the sum is 70 + 65 = 135,
        // 135 % 64 = 7, so the pixel is 167.
        for (int32_t y = 0; y < 256; y++)
            for (int32_t x = 0; x < 256; x++)
                t.rows[y][x] = uint8_t(160 + (x * 7 + y * 13) % 64);
    }
    // The layout has to come before the allocation, which takes the output's width and height in
    // pixels from the state.
    compute_frame_layout(&b.s, &b.st);
    alloc_pixel_buffer(&b.output, pixel_type_rgb24, b.st.output_width_px, b.st.output_height_px, 300);
    return b;
}

void BM_frame_copy(benchmark::State &state)
{
    bench_copy_floor(state, bench().output);
}
BENCHMARK(BM_frame_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_frame_placement(benchmark::State &state)
{
    frame_bench &b = bench();
    for (auto _ : state)
    {
        // The last run's scaled image is released first, so each run makes its own. This sits
        // inside the timed loop and counts towards the result.
        free_pixel_buffer(&b.st.scaled_image);
        if (place_frame_image(&b.s, &b.st))
            state.SkipWithError("placement failed");
        // Makes the compiler treat all memory as read here, so it cannot drop or postpone the
        // writes of the step being timed.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_frame_placement)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_frame_mats(benchmark::State &state)
{
    frame_bench &b = bench();
    for (auto _ : state)
    {
        // Both mat sources are dropped before drawing, so the timing covers making them again and
        // not just reusing those of the run before.
        free_pixel_buffer(&b.st.inner_mat_source);
        free_pixel_buffer(&b.st.outer_mat_source);
        if (draw_mat(&b.s, &b.st, 0) || draw_mat(&b.s, &b.st, 1))
            state.SkipWithError("mats failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_frame_mats)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs without a frame picture: bench() leaves the four frame sources empty, and the textured
// variant below empties them again when it ends.
void BM_frame_moulding(benchmark::State &state)
{
    frame_bench &b = bench();
    for (auto _ : state)
    {
        if (draw_frame_moulding(&b.s, &b.st))
            state.SkipWithError("moulding failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_frame_moulding)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same moulding cut from a frame picture (its four turned copies), shaded pixel by pixel.
void BM_frame_moulding_textured(benchmark::State &state)
{
    frame_bench &b = bench();
    // The four buffers get the same size and the same pattern; none is really a rotation of
    // another, which is enough for timing.
    for (pixel_buffer *p : {&b.st.frame_source, &b.st.frame_source_180, &b.st.frame_source_cw, &b.st.frame_source_ccw})
    {
        alloc_pixel_buffer(p, pixel_type_rgb24, 300, 200, 300);
        // x counts bytes, not pixels: 300 pixels of 3 channels make 900. Values run from 90 to
        // 209; at x = 100, y = 10, (300 + 70) % 120 = 10 gives 100.
        for (int32_t y = 0; y < 200; y++)
            for (int32_t x = 0; x < 900; x++)
                p->rows[y][x] = uint8_t(90 + (x * 3 + y * 7) % 120);
    }
    for (auto _ : state)
    {
        if (draw_frame_moulding(&b.s, &b.st))
            state.SkipWithError("moulding failed");
        benchmark::ClobberMemory();
    }
    // The state is shared, so the sources must go before another benchmark draws the moulding;
    // this function also allocates them anew each time the library calls it.
    for (pixel_buffer *p : {&b.st.frame_source, &b.st.frame_source_180, &b.st.frame_source_cw, &b.st.frame_source_ccw})
        free_pixel_buffer(p);
}
BENCHMARK(BM_frame_moulding_textured)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_frame_wall(benchmark::State &state)
{
    frame_bench &b = bench();
    for (auto _ : state)
    {
        if (draw_wall(&b.s, &b.st))
            state.SkipWithError("wall failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_frame_wall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_frame_lighting(benchmark::State &state)
{
    frame_bench &b = bench();
    for (auto _ : state)
    {
        if (apply_frame_lighting(&b.s, &b.st))
            state.SkipWithError("lighting failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_frame_lighting)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same resampling by vips: the whole input to the image rectangle, cubic kernel.
void BM_frame_placement_vips(benchmark::State &state)
{
    frame_bench &b = bench();
    const std::string input = get_vips_copy(*b.st.input, "frame_in");
    if (input.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    frame_rect r;
    get_image_rect(&b.s, &b.st, &r);
    // Scale factors of the image rectangle against the input, one per axis. The rectangle's top is
    // its larger coordinate, hence top minus bottom. A rectangle 4200 pixels wide from the
    // 6000-pixel input would give 0.7.
    const double h = double(r.right - r.left) / b.st.input->width, v = double(r.top - r.bottom) / b.st.input->height;
    time_child(state, {"vips", "resize", input, bench_folder() + "/frame_resized.v", std::to_string(h), "--vscale",
                       std::to_string(v), "--kernel", "cubic"});
}
BENCHMARK(BM_frame_placement_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_frame_lighting_vips(benchmark::State &state)
{
    frame_bench &b = bench();
    const std::string picture = get_vips_copy(b.output, "frame_out");
    pixel_buffer row{};
    alloc_pixel_buffer(&row, pixel_type_rgb24, 256, 1, 72);
    // One table entry per input level, with a different slope for each channel: level 200 maps to
    // 150, 175 and 200, level 255 to 191, 223 and 255. Integer division rounds down, so no entry
    // passes 255.
    for (int i = 0; i < 256; i++)
        row.rows[0][3 * i] = uint8_t(i * 3 / 4), row.rows[0][3 * i + 1] = uint8_t(i * 7 / 8),
        row.rows[0][3 * i + 2] = uint8_t(i);
    const std::string table = get_vips_copy(row, "frame_table");
    free_pixel_buffer(&row);
    if (picture.empty() || table.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    time_child(state, {"vips", "maplut", picture, bench_folder() + "/frame_mapped.v", table});
}
BENCHMARK(BM_frame_lighting_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The whole vips run without work: its start, reading and writing.
void BM_vips_copy_floor(benchmark::State &state)
{
    const std::string picture = get_vips_copy(bench().output, "frame_out");
    if (picture.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    time_child(state, {"vips", "copy", picture, bench_folder() + "/frame_copied.v"});
}
BENCHMARK(BM_vips_copy_floor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
