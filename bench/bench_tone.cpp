// Tone curves on photograph-like 6000 x 4000 RGB pictures on all cores, through the run
// entries as a replay runs them: Brightness Curve at 16 bits beside libvips's maplut of the very
// same table on the same pixels (a child timed whole, with a child that only copies the file for
// its share of starting and file work), and Brightness Curve, Brightness and Gamma Adjust at
// 8 bits beside the copy floor.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "controls/curve_record.h"
#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "framework/transformation_entry_points.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"

namespace
{

// A spline S curve: the curve key of the lines below, and the table given to libvips.
constexpr const char16_t *curve_text = u"4 2 0 0 64 40 192 215 255 255";

struct tone_images
{
    image *source8 = nullptr, *source16 = nullptr, *output8 = nullptr, *output16 = nullptr;
};

tone_images &images()
{
    static tone_images im;
    if (im.source8)
        return im;
    create_image_root();
    create_top_level_image(&im.source8, 0, 0, 0, 0, bypass_top_level, u"Source 8");
    create_top_level_image(&im.source16, 0, 0, 0, 0, bypass_top_level, u"Source 16");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &im.source8->output);
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb48), &im.source16->output);
    insert_image_after(&im.output8, im.source8, 1, 0, 1, 0, bypass_active, u"Tone 8");
    insert_image_after(&im.output16, im.source16, 1, 0, 1, 0, bypass_active, u"Tone 16");
    return im;
}

void time_line(benchmark::State &state, transformation_run_entry run, bool wide, const std::u16string &line)
{
    tone_images &im = images();
    image *source = wide ? im.source16 : im.source8;
    arg_list args;
    split_args(&args, line.c_str());
    for (auto _ : state)
    {
        if (run(source, wide ? im.output16 : im.output8, args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
    state.SetBytesProcessed(state.iterations() * int64_t(2) * source->output.row_bytes * source->output.height);
}

void BM_copy_floor(benchmark::State &state, bool wide)
{
    tone_images &im = images();
    bench_copy_floor(state, wide ? im.source16->output : im.source8->output);
}
BENCHMARK_CAPTURE(BM_copy_floor, rgb24, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_copy_floor, rgb48, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_brightness_curve(benchmark::State &state, bool wide)
{
    time_line(state, run_brightness_curve, wide,
              std::u16string(u"brightness_curve 0 colorspace 2 curve ") + curve_text);
}
BENCHMARK_CAPTURE(BM_brightness_curve, rgb24, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_brightness_curve, rgb48, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_brightness_rgb24(benchmark::State &state)
{
    time_line(state, run_brightness, false,
              u"brightness 0 amount v1 0.7 -1 1 1 \u2033Brightness: \u2033 \u2033Mask\u2033 \u2033\u2033 "
              u"colorspace 2 preserve 0");
}
BENCHMARK(BM_brightness_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_gamma_adjust_rgb24(benchmark::State &state)
{
    time_line(state, run_gamma_adjust, false, u"gamma_adjust 0 gray 0 rgamma 1.8");
}
BENCHMARK(BM_gamma_adjust_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The curve's 65,536-entry table as a one-row 16-bit picture in libvips's format, made once.
const std::string &get_vips_table()
{
    static std::string table;
    if (!table.empty())
        return table;
    arg_list args;
    split_args(&args, (std::u16string(u"curve ") + curve_text).c_str());
    curve_record curve{};
    pixel_buffer row;
    clear_pixel_buffer(&row);
    if (!parse_curve_arg(args.count, args.tokens, u"curve", &curve) &&
        !alloc_pixel_buffer(&row, pixel_type_gray16, 65536, 1, 72.0))
    {
        compute_curve_lut16(&curve, reinterpret_cast<uint16_t *>(row.rows[0]), false);
        table = get_vips_copy(row, "tone_table");
    }
    free_pixel_buffer(&row);
    free_args(&args);
    return table;
}

void BM_vips_maplut_rgb48(benchmark::State &state, bool map)
{
    const std::string picture = get_vips_copy(images().source16->output, "tone_rgb48");
    const std::string &table = get_vips_table();
    if (picture.empty() || table.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    if (map)
        time_child(state, {"vips", "maplut", picture, bench_folder() + "/tone_mapped.v", table});
    else
        time_child(state, {"vips", "copy", picture, bench_folder() + "/tone_copied.v"});
}
BENCHMARK_CAPTURE(BM_vips_maplut_rgb48, maplut, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_vips_maplut_rgb48, copy_only, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
