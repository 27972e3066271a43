// Colour management speed: the monitor conversion of a 24-megapixel 16-bit RGB image, the
// display rendering of an 8-bit pane bitmap of that size, and whole-buffer profile
// conversions, each beside the same Little CMS transform run directly on all cores (made
// once, or once per run where ours makes one per run too).  The 16-bit profile conversions
// are also set beside Little CMS's unoptimised pipeline (the plain accurate form) and beside
// libvips's icc_transform at 16 bits, run as a child program (argument vector, no shell) on
// the same pixels from a file in its own format; the child's whole run is timed from here,
// and a child that only copies the file shows the share of starting and file work.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
    const char *vips_intent;
};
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

void BM_convert16_ours(benchmark::State &state)
{
    const conversion &c = conversions[state.range(0)];
    std::vector<uint8_t> from = standard(c.from), to = standard(c.to);
    pixel_buffer in = make_image(pixel_type_rgb48);
    for (auto _ : state)
        convert_pixel_buffer_profile(&in, from.data(), int32_t(from.size()), to.data(), int32_t(to.size()), c.intent);
    free_pixel_buffer(&in);
}
BENCHMARK(BM_convert16_ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Little CMS on all cores, the transform made once: optimised (the former path) or not.
void BM_convert16_lcms(benchmark::State &state, bool accurate)
{
    const conversion &c = conversions[state.range(0)];
    std::vector<uint8_t> from = standard(c.from), to = standard(c.to);
    cmsHPROFILE a = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
    cmsHTRANSFORM t =
        cmsCreateTransform(a, TYPE_BGR_16, b, TYPE_BGR_16, get_lcms_intent(c.intent),
                           get_intent_flags(c.intent) | cmsFLAGS_NOCACHE | (accurate ? cmsFLAGS_NOOPTIMIZE : 0));
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    pixel_buffer in = make_image(pixel_type_rgb48);
    for (auto _ : state)
        run_direct(t, in, in);
    cmsDeleteTransform(t);
    free_pixel_buffer(&in);
}
BENCHMARK_CAPTURE(BM_convert16_lcms, optimised, false)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_convert16_lcms, unoptimised, true)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a program with an argument vector (no shell), its output discarded; true when it
// ran and exited 0.
bool run_quietly(const std::vector<std::string> &args)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        std::FILE *null = std::fopen("/dev/null", "w");
        if (null)
        {
            dup2(fileno(null), 1);
            dup2(fileno(null), 2);
        }
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The outside tool's copy of the 16-bit test image and of the profiles, made once.
struct vips_files
{
    std::string dir, image, copy_out, out;
    bool ready = false;
    vips_files()
    {
        const char *tmp = std::getenv("TMPDIR");
        dir = std::string(tmp ? tmp : "/tmp") + "/bench_color_" + std::to_string(getpid());
        if (access("/usr/bin/vips", X_OK) != 0 || mkdir(dir.c_str(), 0700) != 0)
            return;
        // Binary PPM with 16-bit big-endian samples, R, G, B, top row first.
        pixel_buffer p = make_image(pixel_type_rgb48);
        std::string ppm = dir + "/in.ppm";
        std::FILE *f = std::fopen(ppm.c_str(), "wb");
        if (!f)
            return;
        std::fprintf(f, "P6\n%d %d\n65535\n", width, height);
        std::vector<uint8_t> row(size_t(6) * width);
        for (int y = height - 1; y >= 0; y--)
        {
            const uint16_t *s = reinterpret_cast<const uint16_t *>(p.rows[y]);
            for (int x = 0; x < width; x++)
                for (int c = 0; c < 3; c++)
                {
                    uint16_t v = s[3 * x + 2 - c];
                    row[size_t(6 * x + 2 * c)] = uint8_t(v >> 8);
                    row[size_t(6 * x + 2 * c + 1)] = uint8_t(v);
                }
            std::fwrite(row.data(), 1, row.size(), f);
        }
        std::fclose(f);
        free_pixel_buffer(&p);
        for (auto &c : conversions)
            for (auto [name, file] : {std::pair{c.from, c.from_file}, std::pair{c.to, c.to_file}})
            {
                std::vector<uint8_t> bytes = standard(name);
                std::FILE *pf = std::fopen((dir + "/" + file).c_str(), "wb");
                if (!pf)
                    return;
                std::fwrite(bytes.data(), 1, bytes.size(), pf);
                std::fclose(pf);
            }
        image = dir + "/in.v";
        copy_out = dir + "/copy.v";
        out = dir + "/out.v";
        ready = run_quietly({"/usr/bin/vips", "copy", ppm, image});
        std::remove(ppm.c_str());
    }
    ~vips_files()
    {
        for (const std::string &name : {image, copy_out, out})
            std::remove(name.c_str());
        for (auto &c : conversions)
        {
            std::remove((dir + "/" + c.from_file).c_str());
            std::remove((dir + "/" + c.to_file).c_str());
        }
        rmdir(dir.c_str());
    }
};

vips_files &get_vips_files()
{
    static vips_files files;
    return files;
}

void time_child(benchmark::State &state, const std::vector<std::string> &args)
{
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        bool ok = run_quietly(args);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok)
        {
            state.SkipWithError("vips failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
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
    time_child(state, {"/usr/bin/vips", "icc_transform", v.image, v.out, v.dir + "/" + c.to_file, "--input-profile",
                       v.dir + "/" + c.from_file, "--intent", c.vips_intent, "--depth", "16"});
}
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
