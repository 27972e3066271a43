// Selective Color, Match Reference and Multi Color Balance on a generated 24-megapixel photo on
// all cores, through their run entries as a replay runs them, beside the multi-threaded copy (the
// floor) and OpenCV's LUT with a three-channel table in the same process; and the colour match
// tables' build of 36 pairs alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/pixel_color.h"
#include "tests/support/transformation_entries.h"
#include "transformations/color/color_match_tables.h"
#include "transformations/color/match_reference_analysis.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace
{

struct selective_images
{
    image *photo = nullptr;
    image *target = nullptr; // a SpyderCheckr 48 rendered from its own values
    image *step = nullptr;   // below the photo, one mask slot and one extra input
};

// The target drawn over the whole picture, each pixel the wanted colour of its nearest patch.
void render_spyder48(pixel_buffer *b)
{
    match_reference_settings s{};
    s.target_type = 4;
    s.black_density = 2.3;
    s.white_density = 0.05;
    auto state = std::make_unique<match_analysis>();
    const profile_view working = get_working_profile(true);
    compute_xyz_to_rgb_matrix(state.get(), working.bytes, working.size);
    const target_layout &t = get_target_layout(4);
    const double(*lab)[3] = get_target_lab(4);
    alloc_pixel_buffer(b, pixel_type_rgb24, 800, 600, 72.0);
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
        {
            const double u = x / double(b->width - 1), v = y / double(b->height - 1);
            int column = 0, row = 0;
            for (int i = 0; i < t.columns; i++)
                if (std::abs(t.u[i] - u) < std::abs(t.u[column] - u))
                    column = i;
            for (int i = 0; i < t.rows; i++)
                if (std::abs(t.v[i] - v) < std::abs(t.v[row] - v))
                    row = i;
            const int k = 6 * column + row;
            int c[3];
            reference_to_rgb(state.get(), &s, lab[k][0], lab[k][1] * 0.9, lab[k][2] * 1.1, &c[0], &c[1], &c[2]);
            uint8_t *p = b->rows[y] + 3 * x;
            p[0] = uint8_t(c[2]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[0]);
        }
}

selective_images &images(int64_t bits)
{
    static selective_images eight, sixteen;
    selective_images &im = bits == 16 ? sixteen : eight;
    if (im.photo)
        return im;
    if (!image_root)
        create_image_root();
    create_top_level_image(&im.photo, 0, 0, 0, 0, bypass_top_level, u"Photo");
    copy_pixel_buffer(&get_photo_like(bits == 16 ? pixel_type_rgb48 : pixel_type_rgb24), &im.photo->output);
    create_top_level_image(&im.target, 0, 0, 0, 0, bypass_top_level, u"Target");
    render_spyder48(&im.target->output);
    insert_image_after(&im.step, im.photo, 1, 0, 1, 1, bypass_active, u"Step");
    return im;
}

void run_line_bench(benchmark::State &state, const char16_t *command, image *input, image *output,
                    const std::u16string &line)
{
    arg_list args;
    split_args(&args, line.c_str());
    transformation_run_entry run = run_entry_of(command);
    for (auto _ : state)
    {
        if (!run || run(input, output, args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
    state.SetBytesProcessed(state.iterations() * int64_t(state.range(0) / 8) * 6 * bench_width * bench_height);
}

// Arguments: bits.
void BM_copy(benchmark::State &state)
{
    bench_copy_floor(state, images(state.range(0)).photo->output);
}
BENCHMARK(BM_copy)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Red towards orange and blue darker: every pixel goes through the tables.
void BM_selective_color(benchmark::State &state)
{
    selective_images &im = images(state.range(0));
    run_line_bench(state, u"selective_correction", im.photo, im.step,
                   u"selective_correction 0 npts 7 saveasmask 0 nonlinear 1 colorspace 0 current -1 probesize 0 "
                   u"showcw 0 showaffected 0 hs 0 r -1.0000 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 "
                   u"\u2033\u2033 display 2 sync_scroll 1 auto_preview 1 control_point0 ffffff ffffff 0.0000 1.0000 "
                   u"control_point1 80ff ff 0.0000 1.0000 control_point2 ffff ffff 0.0000 1.0000 control_point3 "
                   u"ff00 ff00 0.0000 1.0000 control_point4 ffff00 ffff00 0.0000 1.0000 control_point5 ff0000 "
                   u"ff0000 -0.5000 1.0000 control_point6 ff00ff ff00ff 0.0000 1.0000");
}
BENCHMARK(BM_selective_color)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The analysis (36 pairs, the table build) and the curves and colour tables on every pixel.
void BM_match_reference(benchmark::State &state)
{
    selective_images &im = images(state.range(0));
    im.step->inputs[0] = im.target;
    run_line_bench(state, u"match_reference", im.photo, im.step,
                   u"match_reference 0 target_type 4 do_color 2 black_density 2.3000 white_density 0.0500 cx0 "
                   u"0.0000 cy0 0.0000 cx1 0.0000 cy1 1.0000 cx2 1.0000 cy2 1.0000 cx3 1.0000 cy3 0.0000 display 2 "
                   u"sync_scroll 1 auto_preview 1");
}
BENCHMARK(BM_match_reference)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_multi_color_balance(benchmark::State &state)
{
    selective_images &im = images(state.range(0));
    run_line_bench(state, u"multi_color_balance", im.photo, im.step,
                   u"multi_color_balance 0 npts 3 white 0 black 0 white_threshold 0 black_threshold 0 probesize 1 "
                   u"curpt 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 "
                   u"sync_scroll 1 auto_preview 1 enable1 1 inconsistent1 0 src1 101010 dst1 0 enable2 1 "
                   u"inconsistent2 0 src2 607080 dst2 808080 enable3 1 inconsistent3 0 src3 e0f0f0 dst3 ffffff");
}
BENCHMARK(BM_multi_color_balance)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 511 x 511 build from 36 pairs on the strip runners.
void BM_color_match_build_36(benchmark::State &state)
{
    color_match_tables t;
    alloc_color_match_tables(&t);
    int reference[36][3], measured[36][3];
    double density[36];
    for (int i = 0; i < 36; i++)
    {
        reference[i][0] = 255, reference[i][1] = (i * 37) % 256, reference[i][2] = (i * 91) % 256;
        measured[i][0] = (i * 53) % 256, measured[i][1] = 255, measured[i][2] = (i * 17) % 256;
        density[i] = (i % 7 - 3) / 10.0;
    }
    for (auto _ : state)
    {
        build_color_match_tables(&t, 1.0, 36, reference, measured, density);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_color_match_build_36)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
// OpenCV's LUT with a three-channel table (its own threads), 8 bits: the floor of a table pass,
// not the same work as any of the rows.
void BM_opencv_lut3_floor(benchmark::State &state)
{
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    cv::Mat in(photo.height, photo.width, CV_8UC3);
    for (int y = 0; y < photo.height; y++)
        std::memcpy(in.ptr(y), photo.rows[y], size_t(photo.width) * 3);
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; i++)
        table.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(255 - i), uint8_t(i / 2 + 64), uint8_t(i * i / 255));
    cv::Mat out;
    for (auto _ : state)
    {
        cv::LUT(in, table, out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 6 * int64_t(bench_width) * bench_height);
}
BENCHMARK(BM_opencv_lut3_floor)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
