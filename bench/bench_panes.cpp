// Pane display speed: a 24-megapixel RGB 8-bit image rendered into a 1600 x 1000 pane at the
// fitted zoom and sent through the sRGB to monitor transform (Adobe RGB here), beside libvips
// making the same picture (thumbnail_image with the same two profiles) as a child program
// (argument vector, no shell) from a file in its own format; the child's whole run is timed
// from here, and a child that only copies the file shows the share of starting and file work.
// A scroll by 100 pixels at 1:1 reports the display pixels it rendered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "color/builtin_profiles.h"
#include "color/color_settings.h"
#include "color/image_color.h"
#include "display/pane_render.h"
#include "display/pane_zoom.h"
#include "foundation/preferences.h"
#include "image/image_record.h"
#include "image/row_jobs.h"
#include "shell/frame_state.h"
#include "shell/pane_frame.h"

#include <lcms2.h>

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

constexpr int width = bench_width, height = bench_height;
constexpr int pane_width = 1600, pane_height = 1000;

image &get_image()
{
    static image img = []
    {
        image i{};
        alloc_pixel_buffer(&i.output, pixel_type_rgb24, width, height, 300);
        fill_photo_like(&i.output);
        return i;
    }();
    return img;
}

void set_up_pane()
{
    install_pane_frame_hooks();
    preferences.border_width = 0;
    frame_font = ui_font{};
    side_by_side = false;
    single_pane_rect = RECT{0, 0, pane_width, pane_height};
    profile_bytes monitor = get_builtin_adobe_rgb_profile();
    profile_slot &slot = color_settings.monitorprofile;
    free_profile_slot(&slot);
    slot.bytes = static_cast<uint8_t *>(std::malloc(size_t(monitor.size)));
    std::copy(monitor.bytes, monitor.bytes + monitor.size, slot.bytes);
    slot.size = monitor.size;
    color_settings.enabled = 1;
}

void BM_pane_fit_render(benchmark::State &state)
{
    set_up_pane();
    image &img = get_image();
    int32_t fw, fh;
    fit_view_to_pane(&img, &img.own_view, &img.own_display, nullptr, nullptr, &single_pane_rect, &fw, &fh, false);
    for (auto _ : state)
    {
        free_pixel_buffer(&img.own_display.display_bitmap);
        free_pixel_buffer(&img.own_display.monitor_copy);
        render_display_view(&img, &single_pane_rect, &img.own_view, &img.own_display, nullptr, nullptr, nullptr, -1,
                            -1);
        update_display_bitmap(&img, 0, &img.own_display);
        benchmark::DoNotOptimize(img.own_display.monitor_copy.rows);
    }
    state.counters["width"] = img.own_display.monitor_copy.width;
    state.counters["height"] = img.own_display.monitor_copy.height;
}
BENCHMARK(BM_pane_fit_render)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
// The peer: OpenCV's area reduction to the fitted size, then a transform made once (as the
// pane keeps its own) over the reduced pixels, on all cores.
void BM_opencv_area_and_cached_transform(benchmark::State &state)
{
    const image &img = get_image();
    cv::Mat source(height, width, CV_8UC3);
    for (int32_t y = 0; y < height; y++)
        std::memcpy(source.ptr(height - 1 - y), img.output.rows[y], size_t(3) * width);
    const profile_bytes s = get_builtin_srgb_profile(), m = get_builtin_adobe_rgb_profile();
    cmsHPROFILE in = cmsOpenProfileFromMem(s.bytes, cmsUInt32Number(s.size));
    cmsHPROFILE out = cmsOpenProfileFromMem(m.bytes, cmsUInt32Number(m.size));
    cmsHTRANSFORM transform = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    const double scale = std::min(double(pane_width) / width, double(pane_height) / height);
    const cv::Size size(int(std::lround(width * scale)), int(std::lround(height * scale)));
    for (auto _ : state)
    {
        cv::Mat reduced, shown(size, CV_8UC3);
        cv::resize(source, reduced, size, 0, 0, cv::INTER_AREA);
        cv::parallel_for_(cv::Range(0, size.height),
                          [&](const cv::Range &r)
                          {
                              for (int y = r.start; y < r.end; y++)
                                  cmsDoTransform(transform, reduced.ptr(y), shown.ptr(y), cmsUInt32Number(size.width));
                          });
        benchmark::DoNotOptimize(shown.data);
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}
BENCHMARK_OPENCV_PEER(BM_pane_fit_render_opencv, BM_opencv_area_and_cached_transform)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

void BM_pane_scroll_100(benchmark::State &state)
{
    set_up_pane();
    image &img = get_image();
    img.own_view = view_state{1, 0, 0, 0, 0, -1, -1};
    render_display_view(&img, &single_pane_rect, &img.own_view, &img.own_display, nullptr, nullptr, nullptr, -1, -1);
    update_display_bitmap(&img, 0, &img.own_display);
    int step = 100;
    int64_t rendered = 0, scrolls = 0;
    for (auto _ : state)
    {
        if (img.own_view.scroll_x + step > img.own_view.scroll_range_x || img.own_view.scroll_x + step < 0)
            step = -step;
        const int64_t before = display_pixels_rendered;
        scroll_display_view(&img, &single_pane_rect, &img.own_view, &img.own_display, nullptr, nullptr, nullptr,
                            img.own_view.scroll_x + step, img.own_view.scroll_y);
        rendered += display_pixels_rendered - before;
        scrolls++;
    }
    state.counters["pixels_rendered"] = double(rendered) / double(scrolls);
    state.counters["pane_pixels"] =
        double(img.own_display.display_bitmap.width) * img.own_display.display_bitmap.height;
}
BENCHMARK(BM_pane_scroll_100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same picture and profiles in files for the outside tool, made once.
struct vips_files
{
    std::string image, srgb, monitor, out, copy_out;
    bool ready = false;
    vips_files()
    {
        image = get_vips_copy(get_image().output, "panes_rgb24");
        srgb = bench_folder() + "/srgb.icc";
        monitor = bench_folder() + "/monitor.icc";
        out = bench_folder() + "/out.v";
        copy_out = bench_folder() + "/copy.v";
        const profile_bytes s = get_builtin_srgb_profile(), m = get_builtin_adobe_rgb_profile();
        ready = !image.empty() && !write_bench_file(srgb, s.bytes, size_t(s.size)) &&
                !write_bench_file(monitor, m.bytes, size_t(m.size));
    }
};

vips_files &get_vips_files()
{
    static vips_files files;
    return files;
}

void BM_pane_fit_render_vips(benchmark::State &state)
{
    vips_files &v = get_vips_files();
    if (!v.ready)
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    time_child(state, {"/usr/bin/vips", "thumbnail_image", v.image, v.out, std::to_string(pane_width), "--height",
                       std::to_string(pane_height), "--import-profile", v.srgb, "--export-profile", v.monitor});
}
BENCHMARK(BM_pane_fit_render_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Another way to the same picture: resize, then icc_transform, two vips runs in one child.
void BM_vips_resize_icc_transform_alt(benchmark::State &state)
{
    vips_files &v = get_vips_files();
    if (!v.ready)
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    // The two steps in one child: resize by the fitted scale, then the profile transform.
    time_child(state, {"/bin/sh", "-c",
                       "/usr/bin/vips resize \"$1\" \"$2\" 0.25 && /usr/bin/vips icc_transform \"$2\" \"$3\" \"$4\" "
                       "--input-profile \"$5\"",
                       "sh", v.image, v.copy_out, v.out, v.monitor, v.srgb});
}
BENCHMARK(BM_vips_resize_icc_transform_alt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_vips_copy_only(benchmark::State &state)
{
    vips_files &v = get_vips_files();
    if (!v.ready)
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    time_child(state, {"/usr/bin/vips", "copy", v.image, v.copy_out});
}
BENCHMARK(BM_vips_copy_only)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
