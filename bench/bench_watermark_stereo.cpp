// Watermark, Add Texture and Stereo on a generated 6000 x 4000 picture through their run
// entries: a 300 x 200 watermark tiled over the picture (beside ImageMagick's composite -tile of
// the same files), Gaussian grain (beside OpenCV's randn and multiply) and a black-and-white
// anaglyph of the picture and its mirror image (beside the copy floor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "transformations/transformation_table.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

constexpr int32_t mark_width = 300, mark_height = 200;

// The picture, a 300 x 200 watermark and the picture turned upside down (the other eye), each a
// top-level image, and an output below the picture with one extra input.
struct pair_images
{
    image *picture = nullptr, *mark = nullptr, *other = nullptr, *output = nullptr;
};

pair_images &images()
{
    static pair_images im;
    if (im.picture)
        return im;
    create_image_root();
    create_top_level_image(&im.picture, 0, 0, 0, 0, bypass_top_level, u"Picture");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &im.picture->output);
    create_top_level_image(&im.mark, 0, 0, 0, 0, bypass_top_level, u"Mark");
    alloc_pixel_buffer(&im.mark->output, pixel_type_rgb24, mark_width, mark_height, 72);
    fill_photo_like(&im.mark->output);
    create_top_level_image(&im.other, 0, 0, 0, 0, bypass_top_level, u"Other");
    const pixel_buffer &photo = im.picture->output;
    alloc_pixel_buffer(&im.other->output, photo.type, photo.width, photo.height, photo.resolution);
    for (int32_t y = 0; y < photo.height; y++)
        std::copy(photo.rows[photo.height - 1 - y], photo.rows[photo.height - 1 - y] + photo.row_bytes,
                  im.other->output.rows[y]);
    insert_image_after(&im.output, im.picture, 1, 0, 1, 1, bypass_active, u"Output");
    return im;
}

void run_line_loop(benchmark::State &state, const std::u16string &line, image *extra)
{
    pair_images &im = images();
    im.output->inputs[0] = extra;
    const transformation_entry *row = find_transformation(line.substr(0, line.find(u' ')).c_str());
    arg_list args;
    split_args(&args, line.c_str());
    for (auto _ : state)
    {
        if (!row || !row->run || row->run(im.picture, im.output, args.count, args.tokens))
            state.SkipWithError("run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

// ---- Lumora ----------------------------------------------------------------------------------

void BM_watermark_tiled(benchmark::State &state)
{
    // Size 5 % of 6000 columns: the watermark at its own 300 x 200, as composite -tile lays it.
    run_line_loop(state, u"watermark 0 size 5 style 1 operation 0", images().mark);
}
BENCHMARK(BM_watermark_tiled)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_add_texture_gaussian(benchmark::State &state)
{
    run_line_loop(state, u"add_texture 0 method 1 operation 0", nullptr);
}
BENCHMARK(BM_add_texture_gaussian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_stereo_anaglyph(benchmark::State &state)
{
    run_line_loop(state, u"stereo 0 method 0", images().other);
}
BENCHMARK(BM_stereo_anaglyph)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The left image alone through the same entry: the entry's own cost beside the anaglyph's.
void BM_stereo_left_only(benchmark::State &state)
{
    run_line_loop(state, u"stereo 0 method 6", images().other);
}
BENCHMARK(BM_stereo_left_only)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(pixel_type_rgb24));
}
BENCHMARK(BM_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- references ------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
// Gaussian noise of one channel, scaled into a factor about 1 and multiplied into the picture.
void BM_opencv_randn_multiply(benchmark::State &state)
{
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    cv::Mat picture(photo.height, photo.width, CV_8UC3);
    for (int32_t y = 0; y < photo.height; y++)
        std::copy(photo.rows[y], photo.rows[y] + photo.row_bytes, picture.ptr<uint8_t>(y));
    cv::theRNG().state = 1;
    for (auto _ : state)
    {
        cv::Mat noise(photo.height, photo.width, CV_32FC3), out;
        cv::randn(noise, 1.0, 0.1);
        cv::multiply(picture, noise, out, 1.0, CV_8UC3);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_OPENCV_PEER(BM_add_texture_gaussian_opencv, BM_opencv_randn_multiply)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
#endif

void BM_imagemagick_composite_tile(benchmark::State &state)
{
    pair_images &im = images();
    const std::string base = bench_folder() + "/tile_base.ppm", mark = bench_folder() + "/tile_mark.ppm";
    if (write_bench_pnm(base, im.picture->output) || write_bench_pnm(mark, im.mark->output))
    {
        state.SkipWithError("the pictures could not be written");
        return;
    }
    time_child(state, {"composite", "-tile", mark, base, bench_folder() + "/tile_magick.ppm"});
}
BENCHMARK(BM_imagemagick_composite_tile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_imagemagick_copy_only(benchmark::State &state)
{
    const std::string base = bench_folder() + "/tile_base.ppm";
    if (write_bench_pnm(base, images().picture->output))
    {
        state.SkipWithError("the picture could not be written");
        return;
    }
    time_child(state, {"convert", base, bench_folder() + "/tile_copy.ppm"});
}
BENCHMARK(BM_imagemagick_copy_only)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
