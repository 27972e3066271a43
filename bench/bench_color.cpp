// Colour management speed: the monitor conversion of a 24-megapixel 16-bit RGB image, the
// display rendering of an 8-bit pane bitmap of that size, and a whole-buffer profile
// conversion, each beside the same Little CMS transform run directly on all cores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "color/display_render.h"
#include "image/pixel_buffer.h"
#include "lcms2.h"

namespace
{

constexpr int width = 6000, height = 4000;

pixel_buffer make_image(uint32_t type)
{
    pixel_buffer p{};
    alloc_pixel_buffer(&p, type, width, height, 300);
    uint32_t seed = 1;
    int bytes = get_pixel_size(type) * width;
    for (int y = 0; y < height; y++)
        for (int i = 0; i < bytes; i++)
        {
            seed = seed * 1103515245u + 12345u;
            p.rows[y][i] = uint8_t(seed >> 16);
        }
    return p;
}

const std::vector<uint8_t> &wide_gamut()
{
    static std::vector<uint8_t> bytes = []
    {
        std::vector<uint8_t> b;
        make_standard_profile(u"Wide Gamut RGB.icm", &b);
        return b;
    }();
    return bytes;
}

void set_monitor_profile()
{
    profile_slot &slot = color_settings.monitorprofile;
    free_profile_slot(&slot);
    const std::vector<uint8_t> &w = wide_gamut();
    slot.bytes = (uint8_t *)std::malloc(w.size());
    std::copy(w.begin(), w.end(), slot.bytes);
    slot.size = int32_t(w.size());
    color_settings.enabled = 1;
}

// The transform applied row by row over bands of rows, one thread per core.
void run_direct(cmsHTRANSFORM t, const pixel_buffer &in, pixel_buffer &out)
{
    int n = int(std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (int k = 0; k < n; k++)
        threads.emplace_back(
            [&, k]
            {
                for (int y = height * k / n; y < height * (k + 1) / n; y++)
                    cmsDoTransform(t, in.rows[y], out.rows[y], width);
            });
    for (auto &th : threads)
        th.join();
}

cmsHTRANSFORM make_direct(cmsUInt32Number in_format, const profile_bytes &from, cmsUInt32Number out_format)
{
    cmsHPROFILE a =
        from.bytes ? cmsOpenProfileFromMem(from.bytes, cmsUInt32Number(from.size)) : cmsCreate_sRGBProfile();
    cmsHPROFILE b = cmsOpenProfileFromMem(wide_gamut().data(), cmsUInt32Number(wide_gamut().size()));
    cmsHTRANSFORM t = cmsCreateTransform(a, in_format, b, out_format, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return t;
}

void BM_monitor_rgb48(benchmark::State &state)
{
    set_monitor_profile();
    pixel_buffer in = make_image(pixel_type_rgb48), out{};
    for (auto _ : state)
        convert_to_monitor_rgb(&in, &out);
    free_pixel_buffer(&in);
    free_pixel_buffer(&out);
}
BENCHMARK(BM_monitor_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_monitor_rgb48_direct_lcms(benchmark::State &state)
{
    pixel_buffer in = make_image(pixel_type_rgb48), out{};
    alloc_pixel_buffer(&out, pixel_type_rgb24, width, height, 300);
    for (auto _ : state)
    {
        cmsHTRANSFORM t = make_direct(TYPE_BGR_16, {nullptr, 0}, TYPE_BGR_8);
        run_direct(t, in, out);
        cmsDeleteTransform(t);
    }
    free_pixel_buffer(&in);
    free_pixel_buffer(&out);
}
BENCHMARK(BM_monitor_rgb48_direct_lcms)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_display_render_rgb24(benchmark::State &state)
{
    set_monitor_profile();
    pixel_buffer image{}, zoomed = make_image(pixel_type_rgb24), drawn{};
    alloc_pixel_buffer(&image, pixel_type_rgb24, 1, 1, 300);
    alloc_pixel_buffer(&drawn, pixel_type_rgb24, width, height, 300);
    display_transform_cache cache{};
    for (auto _ : state)
        render_display_buffer_rect(&image, &zoomed, &drawn, nullptr, &cache, 0, 0, width - 1, height - 1);
    free_display_transform_cache(&cache);
    for (pixel_buffer *p : {&image, &zoomed, &drawn})
        free_pixel_buffer(p);
}
BENCHMARK(BM_display_render_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_display_render_rgb24_direct_lcms(benchmark::State &state)
{
    pixel_buffer in = make_image(pixel_type_rgb24), out{};
    alloc_pixel_buffer(&out, pixel_type_rgb24, width, height, 300);
    cmsHTRANSFORM t = make_direct(TYPE_BGR_8, {nullptr, 0}, TYPE_BGR_8);
    for (auto _ : state)
        run_direct(t, in, out);
    cmsDeleteTransform(t);
    free_pixel_buffer(&in);
    free_pixel_buffer(&out);
}
BENCHMARK(BM_display_render_rgb24_direct_lcms)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_convert_profile_rgb48(benchmark::State &state)
{
    pixel_buffer in = make_image(pixel_type_rgb48);
    profile_bytes srgb = get_builtin_srgb_profile();
    for (auto _ : state)
        convert_pixel_buffer_profile(&in, srgb.bytes, srgb.size, wide_gamut().data(), int32_t(wide_gamut().size()),
                                     intent_perceptual);
    free_pixel_buffer(&in);
}
BENCHMARK(BM_convert_profile_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_convert_profile_rgb48_direct_lcms(benchmark::State &state)
{
    pixel_buffer in = make_image(pixel_type_rgb48), out{};
    alloc_pixel_buffer(&out, pixel_type_rgb48, width, height, 300);
    for (auto _ : state)
    {
        cmsHTRANSFORM t = make_direct(TYPE_BGR_16, get_builtin_srgb_profile(), TYPE_BGR_16);
        run_direct(t, in, out);
        cmsDeleteTransform(t);
    }
    free_pixel_buffer(&in);
    free_pixel_buffer(&out);
}
BENCHMARK(BM_convert_profile_rgb48_direct_lcms)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
