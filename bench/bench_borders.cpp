// Add Border and Drop Shadow on the photograph-like 6000 x 4000 picture on all cores.  The border
// mask of a Rounded outline is timed without and with its softening (1, 10 and 30 %), beside
// OpenCV's blur run twice with the same box; the composition of 10 % colour borders (RGB 8 and 16)
// beside the copy floor of the output; a border image tiled at scale 1.5 beside `vips affine` and
// `vips replicate` (children, with `vips copy` for their start-up); Drop Shadow (radius 6 and 60,
// RGB 8 and 16) beside OpenCV's warpAffine, blur twice and blend of the same mask in this process.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "tests/support/transformation_entries.h"
#include "transformations/overlays/border_core.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

constexpr int32_t border_tile_side = 256;

struct border_bench_images
{
    image *source[2] = {}; // RGB 8, RGB 16
    image *bordered = nullptr, *shadowed = nullptr, *tile = nullptr;
    pixel_buffer border_output{}; // the size 10 % borders give, for the copy floor
};

// The shadow mask: the object an ellipse in the middle of the picture.
void fill_object_mask(pixel_buffer *mask, int32_t w, int32_t h)
{
    alloc_pixel_buffer(mask, pixel_type_gray8, w, h, 72);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
        {
            const double u = (x - w / 2.0) / (w * 0.3), v = (y - h / 2.0) / (h * 0.3);
            mask->rows[y][x] = u * u + v * v <= 1 ? 255 : 0;
        }
}

border_bench_images &images()
{
    static border_bench_images im;
    if (im.source[0])
        return im;
    create_image_root();
    const uint32_t types[2] = {pixel_type_rgb24, pixel_type_rgb48};
    for (int i = 0; i < 2; i++)
    {
        create_top_level_image(&im.source[i], 0, 0, 0, 0, bypass_top_level, i ? u"Source 16" : u"Source 8");
        copy_pixel_buffer(&get_photo_like(types[i]), &im.source[i]->output);
    }
    insert_image_after(&im.bordered, im.source[0], 0, 0, 0, 1, bypass_active, u"Add Border");
    insert_image_after(&im.shadowed, im.source[0], 1, 0, 1, 0, bypass_active, u"Drop Shadow");
    const pixel_buffer &photo = im.source[0]->output;
    fill_object_mask(&im.shadowed->mask_slots[0]->mask_pixels, photo.width, photo.height);
    create_top_level_image(&im.tile, 0, 0, 0, 0, bypass_top_level, u"Tile");
    alloc_pixel_buffer(&im.tile->output, pixel_type_rgb24, border_tile_side, border_tile_side, 72);
    for (int32_t y = 0; y < border_tile_side; y++)
        for (int32_t x = 0; x < 3 * border_tile_side; x++)
            im.tile->output.rows[y][x] = uint8_t((x * 5 + y * 11) % 251);
    alloc_pixel_buffer(&im.border_output, pixel_type_rgb24, photo.width + photo.width / 5,
                       photo.height + photo.height / 5, 72);
    return im;
}

void run_entry_loop(benchmark::State &state, const char16_t *command, image *source, image *output,
                    const std::u16string &line)
{
    arg_list args;
    split_args(&args, line.c_str());
    const transformation_run_entry entry = run_entry_of(command);
    for (auto _ : state)
    {
        if (entry(source, output, args.count, args.tokens))
            state.SkipWithError("run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

// ---- the mask ----------------------------------------------------------------------------------

// Argument: softness in percent; 0 rasterises the outline only.
void BM_border_mask(benchmark::State &state)
{
    const pixel_buffer &photo = images().source[0]->output;
    const border_outline_settings key{border_rounded, double(state.range(0)), 20, 1.0, roughness_white_noise, 0, 0.5, 1};
    std::vector<double> table;
    border_outline outline;
    build_border_outline(key, photo.width, photo.height, &table, &outline);
    const int32_t g = get_border_blur_radius(key.softness, photo.width, photo.height);
    pixel_buffer mask{};
    for (auto _ : state)
    {
        if (build_border_mask(outline, photo.width, photo.height, g, &mask))
            state.SkipWithError("mask failed");
        benchmark::ClobberMemory();
    }
    state.counters["g"] = g;
    free_pixel_buffer(&mask);
}
BENCHMARK(BM_border_mask)->Arg(0)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
// The same box twice on an 8-bit picture of the mask's size.  Argument: softness in percent.  Not
// the same work: the mask also rasterises the rounded, roughened outline (most of its time at these
// sizes, BM_border_mask/0) into a mask of its own, so the row stands beside it without a ratio.
void BM_opencv_blur_twice(benchmark::State &state)
{
    const pixel_buffer &photo = images().source[0]->output;
    const int32_t g = get_border_blur_radius(double(state.range(0)), photo.width, photo.height);
    cv::Mat mask(photo.height, photo.width, CV_8UC1), once, twice;
    for (int32_t y = 0; y < photo.height; y++)
        for (int32_t x = 0; x < photo.width; x++)
            mask.at<uint8_t>(y, x) = uint8_t(x > photo.width / 4 && y > photo.height / 4 ? 255 : 0);
    const cv::Size box(2 * g + 1, 2 * g + 1);
    for (auto _ : state)
    {
        cv::blur(mask, once, box);
        cv::blur(once, twice, box);
        benchmark::DoNotOptimize(twice.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_border_mask_opencv_unlike, BM_opencv_blur_twice)
    ->Arg(1)
    ->Arg(10)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// ---- composition -------------------------------------------------------------------------------

void BM_border_output_copy(benchmark::State &state)
{
    bench_copy_floor(state, images().border_output);
}
BENCHMARK(BM_border_output_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: bits.  Rectangle, no softness: the outline's rasterisation and the composition.
void BM_border_colour(benchmark::State &state)
{
    border_bench_images &im = images();
    im.bordered->inputs[0] = nullptr;
    run_entry_loop(state, u"add_border", im.source[state.range(0) == 16 ? 1 : 0], im.bordered,
                   u"add_border 0 units 0 constrain 1 left 10 top 10 right 10 bottom 10 color 4080c0");
}
BENCHMARK(BM_border_colour)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The border a 256 x 256 picture tiled at scale 1.5.
void BM_border_image(benchmark::State &state)
{
    border_bench_images &im = images();
    im.bordered->inputs[0] = im.tile;
    run_entry_loop(state, u"add_border", im.source[0], im.bordered,
                   u"add_border 0 units 0 constrain 1 left 10 top 10 right 10 bottom 10 scale 1.5");
    im.bordered->inputs[0] = nullptr;
}
BENCHMARK(BM_border_image)->Unit(benchmark::kMillisecond)->UseRealTime();

// vips: the tile enlarged 1.5 times, then repeated over the output's size.
void BM_border_image_vips(benchmark::State &state)
{
    border_bench_images &im = images();
    const std::string tile = get_vips_copy(im.tile->output, "border_tile");
    if (tile.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    const std::string scaled = bench_folder() + "/border_tile15.v";
    const int side = border_tile_side * 3 / 2;
    const int across = (im.border_output.width + side - 1) / side, down = (im.border_output.height + side - 1) / side;
    time_children(state, {{"vips", "affine", tile, scaled, "1.5 0 0 1.5"},
                          {"vips", "replicate", scaled, bench_folder() + "/border_tiled.v", std::to_string(across),
                           std::to_string(down)}});
}
BENCHMARK(BM_border_image_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_vips_copy_floor(benchmark::State &state)
{
    const std::string tile = get_vips_copy(images().tile->output, "border_tile");
    if (tile.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    time_child(state, {"vips", "copy", tile, bench_folder() + "/border_tile_copied.v"});
}
BENCHMARK(BM_vips_copy_floor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- Drop Shadow -------------------------------------------------------------------------------

void BM_shadow_copy(benchmark::State &state)
{
    bench_copy_floor(state, images().source[state.range(0) == 16 ? 1 : 0]->output);
}
BENCHMARK(BM_shadow_copy)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: bits, radius.
void BM_drop_shadow(benchmark::State &state)
{
    border_bench_images &im = images();
    const std::string radius = std::to_string(state.range(1));
    run_entry_loop(state, u"drop_shadow", im.source[state.range(0) == 16 ? 1 : 0], im.shadowed,
                   u"drop_shadow 0 offset 10 angle 135 transparency 50 radius " +
                       std::u16string(radius.begin(), radius.end()) + u" color 0");
}
BENCHMARK(BM_drop_shadow)
    ->Args({8, 6})
    ->Args({8, 60})
    ->Args({16, 6})
    ->Args({16, 60})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
// The mask moved by (7, 7), blurred twice by the box, and the picture blended toward black by it.
// Arguments: bits, radius.
void BM_opencv_shadow(benchmark::State &state)
{
    border_bench_images &im = images();
    const bool wide = state.range(0) == 16;
    const pixel_buffer &photo = im.source[wide ? 1 : 0]->output, &m = im.shadowed->mask_slots[0]->mask_pixels;
    cv::Mat picture(photo.height, photo.width, wide ? CV_16UC3 : CV_8UC3), mask(m.height, m.width, CV_8UC1);
    for (int32_t y = 0; y < photo.height; y++)
    {
        std::memcpy(picture.ptr(y), photo.rows[y], size_t(photo.width) * 3 * (wide ? 2 : 1));
        std::memcpy(mask.ptr(y), m.rows[y], size_t(m.width));
    }
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 7, 0, 1, 7);
    const int r = int(state.range(1));
    const cv::Size box(2 * r + 1, 2 * r + 1);
    for (auto _ : state)
    {
        cv::Mat moved, once, twice, rest, rest3, level, scaled, out;
        // Toward black at 50 %: each sample times 1 - shadow / 510.
        cv::warpAffine(mask, moved, shift, mask.size(), cv::INTER_NEAREST);
        cv::blur(moved, once, box);
        cv::blur(once, twice, box);
        twice.convertTo(rest, CV_32F, -0.5 / 255, 1.0);
        cv::merge(std::vector<cv::Mat>{rest, rest, rest}, rest3);
        picture.convertTo(level, CV_32F);
        cv::multiply(level, rest3, scaled);
        scaled.convertTo(out, picture.type());
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_drop_shadow_opencv, BM_opencv_shadow)
    ->Args({8, 6})
    ->Args({8, 60})
    ->Args({16, 6})
    ->Args({16, 60})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
