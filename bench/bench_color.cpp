// Colour management speed: the monitor conversion of a 24-megapixel 16-bit RGB image, the
// display rendering of an 8-bit pane bitmap of that size, and whole-buffer profile
// conversions, each beside the same Little CMS transform run directly on all cores (made
// once, or once per run where ours makes one per run too).  The 16-bit profile conversions
// are also set beside Little CMS's unoptimised pipeline (the plain accurate form) and beside
// libvips's icc_transform at 16 bits, run as a child program (argument vector, no shell) on
// the same pixels from a file in its own format; the child's whole run is timed from here,
// and a child that only copies the file shows the share of starting and file work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "color/display_render.h"
#include "color/lcms_support.h"
#include "bench/support/bench_support.h"
#include "image/pixel_buffer.h"
#include "lcms2.h"

namespace
{

// The rows share two inputs: the noise picture of make_image and the Wide Gamut RGB profile of
// wide_gamut, which serves as the monitor profile and as the destination of make_direct. The
// project's conversions are called on their own, while their direct Little CMS peers build a
// transform and hand it to run_direct, which spreads the rows over threads. The convert16 rows
// take an index into conversions, so the same index means the same profile pair and intent for the
// project, Little CMS and vips. Rows that use the monitor profile must call set_monitor_profile
// before their loop.
constexpr int width = bench_width, height = bench_height;

// The seed is fixed, so each call with the same type gives the same bytes and peers start from
// equal pictures. The caller owns the buffer and releases it with free_pixel_buffer.
pixel_buffer make_image(uint32_t type)
{
    pixel_buffer p{};
    alloc_pixel_buffer(&p, type, width, height, 300);
    uint32_t seed = 1;
    int bytes = get_pixel_size(type) * width;
    for (int y = 0; y < height; y++)
        for (int i = 0; i < bytes; i++)
        {
            // The product wraps modulo 2^32. The byte comes from bits 16 to 23 because the low
            // bits of such a generator repeat after short periods. From seed 1 the first step
            // gives 1103527590, which shifted right by 16 is 16838, stored as 198.
            seed = seed * 1103515245u + 12345u;
            p.rows[y][i] = uint8_t(seed >> 16);
        }
    return p;
}

// The bytes are made on the first call and live until the program ends, so pointers into them stay
// valid for profiles opened from memory.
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

// This changes the global color settings, and they stay changed after the benchmark returns. The
// old slot is released first, so repeated calls do not pile up copies. The slot gets its own heap
// block, which keeps the static vector of wide_gamut out of its ownership.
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
    // k is captured by value because the loop changes it while earlier threads are running;
    // everything else is shared by reference.
    for (int k = 0; k < n; k++)
        threads.emplace_back(
            [&, k]
            {
                // Each band ends where the next begins, so no row is missed or done twice even
                // when the height does not divide evenly. Ten rows on four threads would start at
                // 0, 2, 5 and 7 and end at 10.
                for (int y = height * k / n; y < height * (k + 1) / n; y++)
                    cmsDoTransform(t, in.rows[y], out.rows[y], width);
            });
    // The joins must come before the return: the threads hold references to this call's variables,
    // and destroying a thread that is still joinable ends the program. They also keep the whole
    // conversion inside the timed round.
    for (auto &th : threads)
        th.join();
}

// Null bytes in from select Little CMS's own sRGB profile as the source. The caller must release
// the returned transform with cmsDeleteTransform.
cmsHTRANSFORM make_direct(cmsUInt32Number in_format, const profile_bytes &from, cmsUInt32Number out_format)
{
    cmsHPROFILE a =
        from.bytes ? cmsOpenProfileFromMem(from.bytes, cmsUInt32Number(from.size)) : cmsCreate_sRGBProfile();
    cmsHPROFILE b = cmsOpenProfileFromMem(wide_gamut().data(), cmsUInt32Number(wide_gamut().size()));
    // cmsFLAGS_NOCACHE turns off the transform's one-pixel cache, since run_direct uses one
    // transform from several threads at once.
    cmsHTRANSFORM t = cmsCreateTransform(a, in_format, b, out_format, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    // The finished transform no longer needs the two profiles, so they can be closed here.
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
// Wall time is what counts here, because the pixels are converted on other threads while the
// calling thread mostly waits in join.
BENCHMARK(BM_monitor_rgb48_direct_lcms)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_display_render_rgb24(benchmark::State &state)
{
    set_monitor_profile();
    // Only zoomed and drawn have the pane's size; image is a single pixel, so the row needs no
    // second full-size picture.
    pixel_buffer image{}, zoomed = make_image(pixel_type_rgb24), drawn{};
    alloc_pixel_buffer(&image, pixel_type_rgb24, 1, 1, 300);
    alloc_pixel_buffer(&drawn, pixel_type_rgb24, width, height, 300);
    // The cache outlives the rounds, so what the first one leaves in it is there for the later
    // ones. The direct peer likewise makes its transform once, before its loop.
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
    // The conversion works in place, so from the second round on it reads the previous round's
    // result. The direct peer writes to a separate buffer and reads the same noise each time.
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

// The work is that of BM_monitor_rgb48_direct_lcms with the transform made before the loop, so the
// gap between the two rows is the cost of making and deleting a transform.
void BM_monitor_rgb48_cached_lcms(benchmark::State &state)
{
    pixel_buffer in = make_image(pixel_type_rgb48), out{};
    alloc_pixel_buffer(&out, pixel_type_rgb24, width, height, 300);
    cmsHTRANSFORM t = make_direct(TYPE_BGR_16, {nullptr, 0}, TYPE_BGR_8);
    for (auto _ : state)
        run_direct(t, in, out);
    cmsDeleteTransform(t);
    free_pixel_buffer(&in);
    free_pixel_buffer(&out);
}
BENCHMARK(BM_monitor_rgb48_cached_lcms)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three 16-bit conversions whose accuracy the tests hold to 64/65535.
struct conversion
{
    const char16_t *from, *to;
    const char *from_file, *to_file; // names for the outside tool's copies
    int32_t intent;
    // This must name the same intent as the field above, or the vips row would measure a different
    // conversion.
    const char *vips_intent;
};
// The benchmark argument indexes this table, and DenseRange(0, 2) includes both ends, so a change
// in the number of entries needs the same change in the registrations. A file name must stand for
// one profile throughout, because vips_files writes each entry's files under these names.
const conversion conversions[] = {
    {u"sRGB Color Space Profile.icm", u"AdobeRGB1998.icc", "srgb.icc", "adobe.icc", intent_perceptual, "perceptual"},
    {u"AdobeRGB1998.icc", u"sRGB Color Space Profile.icm", "adobe.icc", "srgb.icc", intent_relative, "relative"},
    {u"sRGB Color Space Profile.icm", u"ProPhoto.icm", "srgb.icc", "romm.icc", intent_perceptual, "perceptual"},
};

std::vector<uint8_t> standard(const char16_t *name)
{
    std::vector<uint8_t> b;
    make_standard_profile(name, &b);
    return b;
}

void BM_convert16(benchmark::State &state)
{
    const conversion &c = conversions[state.range(0)];
    std::vector<uint8_t> from = standard(c.from), to = standard(c.to);
    pixel_buffer in = make_image(pixel_type_rgb48);
    for (auto _ : state)
        convert_pixel_buffer_profile(&in, from.data(), int32_t(from.size()), to.data(), int32_t(to.size()), c.intent);
    free_pixel_buffer(&in);
}
BENCHMARK(BM_convert16)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Little CMS on all cores, the transform made once: optimised (the former path) or not.
void BM_convert16_lcms(benchmark::State &state, bool accurate)
{
    const conversion &c = conversions[state.range(0)];
    std::vector<uint8_t> from = standard(c.from), to = standard(c.to);
    cmsHPROFILE a = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
    // The project's helpers supply the intent and its flags, so both sides treat an intent alike.
    // cmsFLAGS_NOOPTIMIZE keeps Little CMS from replacing the chain of stages with a faster,
    // simplified form.
    cmsHTRANSFORM t =
        cmsCreateTransform(a, TYPE_BGR_16, b, TYPE_BGR_16, get_lcms_intent(c.intent),
                           get_intent_flags(c.intent) | cmsFLAGS_NOCACHE | (accurate ? cmsFLAGS_NOOPTIMIZE : 0));
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    pixel_buffer in = make_image(pixel_type_rgb48);
    // Source and destination are the same buffer, which works because both formats are TYPE_BGR_16
    // and each result takes exactly the place of its input.
    for (auto _ : state)
        run_direct(t, in, in);
    cmsDeleteTransform(t);
    free_pixel_buffer(&in);
}
BENCHMARK_CAPTURE(BM_convert16_lcms, optimised, false)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_convert16_lcms, unoptimised, true)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The outside tool's copy of the 16-bit test image and the profiles, made once.
struct vips_files
{
    std::string dir, image, copy_out, out;
    // Set only at the end of the constructor, so an early return leaves it false and both vips
    // rows skip themselves.
    bool ready = false;
    vips_files()
    {
        dir = bench_folder();
        pixel_buffer p = make_image(pixel_type_rgb48);
        image = get_vips_copy(p, "color_rgb48");
        free_pixel_buffer(&p);
        if (image.empty())
            return;
        // The six passes write three distinct files, since srgb.icc comes up three times and
        // adobe.icc twice; rewriting one stores the same profile again.
        for (auto &c : conversions)
            for (auto [name, file] : {std::pair{c.from, c.from_file}, std::pair{c.to, c.to_file}})
            {
                std::vector<uint8_t> bytes = standard(name);
                if (write_bench_file(dir + "/" + file, bytes.data(), bytes.size()))
                    return;
            }
        copy_out = dir + "/copy.v";
        out = dir + "/out.v";
        ready = true;
    }
};

// The files are made when a vips row first asks for them, outside its timed child. A failed set-up
// is also kept and not tried again in this process.
vips_files &get_vips_files()
{
    static vips_files files;
    return files;
}

void BM_convert16_vips(benchmark::State &state)
{
    vips_files &v = get_vips_files();
    if (!v.ready)
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    const conversion &c = conversions[state.range(0)];
    // Index 1, for example, reads with adobe.icc, writes with srgb.icc and passes the intent
    // "relative". The depth is given because icc_transform otherwise produces 8 bits.
    time_child(state, {"/usr/bin/vips", "icc_transform", v.image, v.out, v.dir + "/" + c.to_file, "--input-profile",
                       v.dir + "/" + c.from_file, "--intent", c.vips_intent, "--depth", "16"});
}
// Manual time takes the duration reported for each child instead of the loop's own clock, and the
// round count is fixed at three.
BENCHMARK(BM_convert16_vips)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
BENCHMARK(BM_vips_copy_only)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
