// Page layouts on all cores: an 8 x 10 inch page at 600 dpi with the 24-megapixel picture in a
// panel at 50 % through a mask over a tiled background, beside ImageMagick's and libvips' cubic
// resize and blend; the tiling alone beside the copy floor; a 16-panel preview from its caches
// beside OpenCV's nearest-neighbour resize of the page; the resolution chart beside numpy's zone
// plate (other work, for scale).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "transformations/generated/charts.h"
#include "transformations/generated/layout.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

constexpr int32_t page_width = 4800, page_height = 6000; // 8 x 10 inches at 600 dpi

// The layout image, its background tile, the picture as panel 0's image and its mask; made
// once.
struct layout_bench
{
    image *page = nullptr;
    image *tile = nullptr;
    image *photo = nullptr;
    layout_settings *s = nullptr;
    layout_state state;

    layout_bench()
    {
        create_image_root();
        create_top_level_image(&page, 0, 0, layout_max_panels, layout_input_count, bypass_top_level, u"Layout");
        create_top_level_image(&tile, 0, 0, 0, 0, bypass_top_level, u"Tile");
        create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo");
        alloc_pixel_buffer(&tile->output, pixel_type_rgb24, 600, 600, 600);
        for (int32_t y = 0; y < 600; y++)
            for (int32_t x = 0; x < 1800; x++)
                tile->output.rows[y][x] = uint8_t((x + y) & 255);
        copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &photo->output);
        pixel_buffer &mask = page->mask_slots[0]->mask_pixels;
        alloc_pixel_buffer(&mask, pixel_type_gray8, bench_width, bench_height, 300);
        for (int32_t y = 0; y < bench_height; y++)
            for (int32_t x = 0; x < bench_width; x++)
                mask.rows[y][x] = uint8_t(x * 255 / (bench_width - 1));
        s = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
        state.s = s;
        state.img = page;
        state.output = &page->output;
    }

    // One panel of the picture at 50 % through the mask over the tiled background, or panels
    // alone (no background) when count is given.
    void load(const std::u16string &line)
    {
        free_layout_panels(s);
        set_fresh_layout_panels(&state);
        arg_list args;
        split_args(&args, line.c_str());
        load_layout_settings(&state, args.count, args.tokens);
        free_args(&args);
        fit_all_panels(&state);
    }
};

layout_bench &get_layout_bench()
{
    static layout_bench b;
    return b;
}

const std::u16string page_keys = u"layout 0 nx 4800 ny 6000 dpi 600";

void BM_layout_page(benchmark::State &state)
{
    layout_bench &b = get_layout_bench();
    b.page->inputs[0] = b.tile;
    b.page->inputs[1] = b.photo;
    b.load(page_keys + u" nobjects 1 dx00 0.5 dy00 0.5 dx10 7.5 dy10 9.5 proportions0 1 amount0 v1 0.5 0 0 1 "
                       u"\u2033Amount:\u2033 \u2033Mask\u2033 \u2033\u2033");
    for (auto _ : state)
        if (process_layout(&b.page->output, page_width, page_height, 600, &b.state))
            state.SkipWithError("layout failed");
}
BENCHMARK(BM_layout_page)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_layout_tiling(benchmark::State &state)
{
    layout_bench &b = get_layout_bench();
    b.page->inputs[0] = b.tile;
    b.page->inputs[1] = nullptr;
    b.load(page_keys);
    for (auto _ : state)
        if (process_layout(&b.page->output, page_width, page_height, 600, &b.state))
            state.SkipWithError("layout failed");
}
BENCHMARK(BM_layout_tiling)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_layout_copy_floor(benchmark::State &state)
{
    static pixel_buffer page{};
    if (!page.type)
        alloc_pixel_buffer(&page, pixel_type_rgb24, page_width, page_height, 600);
    bench_copy_floor(state, page);
}
BENCHMARK(BM_layout_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// 16 panels of the picture in a 4 x 4 grid, previewed at 600 x 750 from their caches.
void BM_layout_preview_16(benchmark::State &state)
{
    layout_bench &b = get_layout_bench();
    b.page->inputs[0] = nullptr;
    std::u16string line = page_keys + u" nobjects 16";
    auto text = [](double v)
    {
        std::u16string out;
        for (char c : std::to_string(v))
            out += char16_t(c);
        return out;
    };
    for (int i = 0; i < 16; i++)
    {
        b.page->inputs[i + 1] = b.photo;
        const std::u16string n = text(i).substr(0, i < 10 ? 1 : 2);
        const double x = (i % 4) * 2.0, y = (i / 4) * 2.5;
        line += u" dx0" + n + u" " + text(x) + u" dy0" + n + u" " + text(y) + u" dx1" + n + u" " + text(x + 2) +
                u" dy1" + n + u" " + text(y + 2.5);
    }
    b.load(line);
    pixel_buffer preview{};
    render_layout_preview(&preview, 600, 750, 100, &b.state); // fills the caches
    for (auto _ : state)
        if (render_layout_preview(&preview, 600, 750, 100, &b.state))
            state.SkipWithError("preview failed");
    free_pixel_buffer(&preview);
    for (int i = 0; i < 16; i++)
        b.page->inputs[i + 1] = nullptr;
}
BENCHMARK(BM_layout_preview_16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_resolution_chart(benchmark::State &state)
{
    pixel_buffer chart{};
    for (auto _ : state)
        if (draw_resolution_chart(&chart))
            state.SkipWithError("chart failed");
    free_pixel_buffer(&chart);
}
BENCHMARK(BM_resolution_chart)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ----

std::string layout_photo_ppm()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/layout_photo.ppm";
        write_bench_pnm(path, get_photo_like(pixel_type_rgb24));
        write_bench_pnm(bench_folder() + "/layout_tile.ppm", get_layout_bench().tile->output);
    }
    return path;
}

// The picture resized by the cubic kernel to the panel and blended at 50 % over the tiled page.
void BM_magick_layout_page(benchmark::State &state)
{
    const std::string photo = layout_photo_ppm();
    time_child(state, {"convert", "-size", "4800x6000", "tile:" + bench_folder() + "/layout_tile.ppm", "(", photo,
                       "-filter", "Cubic", "-define", "filter:b=0", "-define", "filter:c=1", "-resize", "4200x5400!",
                       ")", "-geometry", "+300+300", "-compose", "blend", "-define", "compose:args=50",
                       "-composite", bench_folder() + "/layout_magick.ppm"});
}
BENCHMARK(BM_magick_layout_page)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// vips: the picture resized by the cubic kernel, then composited, the two runs timed together.
void BM_layout_page_vips(benchmark::State &state)
{
    const std::string photo = get_vips_copy(get_photo_like(pixel_type_rgb24), "layout_photo");
    if (photo.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    time_children(state, {{"vips", "resize", photo, bench_folder() + "/layout_resized.v", "0.7", "--kernel", "cubic"},
                          {"vips", "composite2", photo, photo, bench_folder() + "/layout_composite.v", "over"}});
}
BENCHMARK(BM_layout_page_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// numpy: the chart's zone plate alone by its direct definition (33 x 33 sub-samples, about 91
// million cosines, where the chart sums cosines per row and column, and draws the rest of the
// chart too), timed inside the child.  Not the same work: kept for scale, without a ratio.
void BM_resolution_chart_numpy_unlike(benchmark::State &state)
{
    time_reported_child(state, {"/usr/bin/python3", "-c",
                                "import time, numpy as n\n"
                                "s,c=time.perf_counter(),time.process_time()\n"
                                "k=n.arange(290)/289.0\n"
                                "o=n.arange(-16,17)/9248.0\n"
                                "x=k[:,None]+o[None,:]\n"
                                "a=500*x*x\n"
                                "v=n.empty((290,290))\n"
                                "for j in range(290):\n"
                                " v[j]=n.rint(n.cos(a[:,:,None]+a[j][None,None,:]).mean(axis=(1,2))*127+128)\n"
                                "print(time.perf_counter()-s,time.process_time()-c)\n"});
}
BENCHMARK(BM_resolution_chart_numpy_unlike)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_page_nearest(benchmark::State &state)
{
    const cv::Mat page(page_height, page_width, CV_8UC3, cv::Scalar(200, 100, 50));
    for (auto _ : state)
    {
        cv::Mat out;
        cv::resize(page, out, cv::Size(600, 750), 0, 0, cv::INTER_NEAREST);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_layout_preview_16_opencv, BM_opencv_page_nearest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
