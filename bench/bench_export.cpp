// Export's steps on the 16-bit 6000 x 4000 picture in Adobe RGB, to a 1000-pixel sRGB JPEG,
// beside vips doing the same steps as separate runs (resize, sharpen, icc_transform, jpegsave);
// the CF_DIB block of RGB 16 beside the copy floor and vips icc_transform; a card copy with
// verification beside cp then cmp, and beside cp then sync (the copy is flushed before it is
// verified).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "files/card_to_folder.h"
#include "files/clipboard_images.h"
#include "files/wic_writers.h"
#include "foundation/files.h"
#include "image/pixel_convert.h"
#include "image/resample.h"
#include "platform/unicode.h"
#include "transformations/sharpen/sharpen_core.h"

namespace
{

constexpr int32_t export_bench_long_side = 1000;

std::vector<uint8_t> export_bench_profile(const char16_t *file)
{
    std::vector<uint8_t> bytes;
    make_standard_profile(file, &bytes);
    return bytes;
}

// The picture tagged Adobe RGB, made once.
const pixel_buffer &export_bench_source()
{
    static pixel_buffer tagged = []
    {
        pixel_buffer b{};
        copy_pixel_buffer(&get_photo_like(pixel_type_rgb48), &b);
        const std::vector<uint8_t> adobe = export_bench_profile(u"AdobeRGB1998.icc");
        set_pixel_buffer_profile(&b, adobe.data(), int32_t(adobe.size()));
        return b;
    }();
    return tagged;
}

std::string export_bench_icc(const char16_t *file, const char *name)
{
    const std::string path = bench_folder() + "/" + name;
    const std::vector<uint8_t> bytes = export_bench_profile(file);
    write_bench_file(path, bytes.data(), bytes.size());
    return path;
}

// The steps Export runs with its defaults: resize (bicubic), 8 bits, light sharpening, sRGB, JPEG.
void BM_export_to_jpeg(benchmark::State &state)
{
    const pixel_buffer &in = export_bench_source();
    const profile_bytes srgb = get_builtin_srgb_profile();
    const std::u16string path = utf8_to_utf16(bench_folder() + "/export.jpg");
    const int32_t h = int32_t(int64_t(in.height) * export_bench_long_side / in.width);
    pixel_buffer small{}, narrow{}, sharp{};
    for (auto _ : state)
    {
        bool failed = resample_image(&in, &small, export_bench_long_side, h, 100, 2, -1.0, false);
        failed = failed || convert_rgb48_to_rgb24(&small, &narrow) ||
                 set_pixel_buffer_profile(&narrow, small.profile, small.profile_size);
        failed = failed || sharpen_image(&narrow, &sharp, 0, 0.2, 0.2, 0, 1.0, false) != 0;
        failed = failed || convert_pixel_buffer_profile(&sharp, sharp.profile, sharp.profile_size, srgb.bytes, srgb.size, 0) ||
                 set_pixel_buffer_profile(&sharp, srgb.bytes, srgb.size);
        failed = failed || write_jpeg_file(path.c_str(), &sharp, false, 95, 0) != outcome::ok;
        if (failed)
            state.SkipWithError("export failed");
    }
    free_pixel_buffer(&small);
    free_pixel_buffer(&narrow);
    free_pixel_buffer(&sharp);
}
BENCHMARK(BM_export_to_jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// vips, one run per step on the previous step's file; the benchmark of a step times that step
// (a probe of its share), step -1 the four runs together.
void BM_vips_export_step(benchmark::State &state, int step)
{
    const std::string in = get_vips_copy(get_photo_like(pixel_type_rgb48), "export16");
    if (in.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    const std::string f = bench_folder();
    const std::string adobe = export_bench_icc(u"AdobeRGB1998.icc", "adobe.icc");
    const std::string srgb = export_bench_icc(u"sRGB Color Space Profile.icm", "srgb.icc");
    const char *scale = "0.16666666";
    // The earlier steps' outputs, made before timing.
    if (step > 0)
        run_child({"vips", "resize", in, f + "/v1.v", scale, "--kernel", "cubic"});
    if (step > 1)
        run_child({"vips", "sharpen", f + "/v1.v", f + "/v2.v"});
    if (step > 2)
        run_child({"vips", "icc_transform", f + "/v2.v", f + "/v3.v", srgb, "--input-profile", adobe, "--depth", "8"});
    switch (step)
    {
    case -1:
        time_children(
            state, {{"vips", "resize", in, f + "/v1.v", scale, "--kernel", "cubic"},
                    {"vips", "sharpen", f + "/v1.v", f + "/v2.v"},
                    {"vips", "icc_transform", f + "/v2.v", f + "/v3.v", srgb, "--input-profile", adobe, "--depth", "8"},
                    {"vips", "jpegsave", f + "/v3.v", f + "/v.jpg", "--Q", "95"}});
        break;
    case 0: time_child(state, {"vips", "resize", in, f + "/v1.v", scale, "--kernel", "cubic"}); break;
    case 1: time_child(state, {"vips", "sharpen", f + "/v1.v", f + "/v2.v"}); break;
    case 2:
        time_child(state, {"vips", "icc_transform", f + "/v2.v", f + "/v3.v", srgb, "--input-profile", adobe, "--depth", "8"});
        break;
    default: time_child(state, {"vips", "jpegsave", f + "/v3.v", f + "/v.jpg", "--Q", "95"}); break;
    }
}
void BM_vips_export_step_probe(benchmark::State &state, int step)
{
    BM_vips_export_step(state, step);
}
BENCHMARK_CAPTURE(BM_vips_export_step, all, -1)
    ->Name("BM_export_to_jpeg_vips")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_vips_export_step_probe, resize_cubic, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_vips_export_step_probe, sharpen, 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_vips_export_step_probe, icc_transform, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_vips_export_step_probe, jpegsave, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The CF_DIB block of RGB 16: without a profile (a narrowing copy), and tagged Adobe RGB with
// colour management on (converted to sRGB first).
void BM_clipboard_dib(benchmark::State &state, bool convert)
{
    const pixel_buffer &in = convert ? export_bench_source() : get_photo_like(pixel_type_rgb48);
    color_settings.enabled = convert ? 1 : 0;
    for (auto _ : state)
    {
        HGLOBAL block = nullptr;
        if (make_clipboard_dib(&in, &block))
            state.SkipWithError("no block");
        GlobalFree(block);
    }
    color_settings.enabled = 0;
}
BENCHMARK_CAPTURE(BM_clipboard_dib, rgb48, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_clipboard_dib, rgb48_to_srgb, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_clipboard_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(pixel_type_rgb48));
}
BENCHMARK(BM_clipboard_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The conversion of the tagged block.
void BM_clipboard_dib_vips(benchmark::State &state)
{
    const std::string in = get_vips_copy(get_photo_like(pixel_type_rgb48), "export16");
    if (in.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    const std::string adobe = export_bench_icc(u"AdobeRGB1998.icc", "adobe.icc");
    const std::string srgb = export_bench_icc(u"sRGB Color Space Profile.icm", "srgb.icc");
    time_child(state, {"vips", "icc_transform", in, bench_folder() + "/icc.v", srgb, "--input-profile", adobe, "--depth",
                       "8"});
}
BENCHMARK(BM_clipboard_dib_vips)
    ->Name("BM_clipboard_dib_vips/rgb48_to_srgb")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// A card file of the given megabytes, made once.
std::string card_bench_file(int64_t megabytes)
{
    const std::string path = bench_folder() + "/card_" + std::to_string(megabytes) + ".bin";
    static std::string made;
    if (made != path)
    {
        std::vector<uint8_t> block(size_t(1) << 20);
        for (size_t i = 0; i < block.size(); i++)
            block[i] = uint8_t(i * 2654435761u >> 13);
        FILE *f = std::fopen(path.c_str(), "wb");
        for (int64_t i = 0; f && i < megabytes; i++)
        {
            block[0] = uint8_t(i);
            std::fwrite(block.data(), 1, block.size(), f);
        }
        if (f)
            std::fclose(f);
        made = path;
    }
    return path;
}

void BM_card_copy_and_verify(benchmark::State &state)
{
    const std::string source = card_bench_file(state.range(0));
    const std::u16string from = utf8_to_utf16(source), to = utf8_to_utf16(bench_folder() + "/card_copy.bin");
    for (auto _ : state)
        if (copy_file(from.c_str(), to.c_str()) || verify_copied_file(from.c_str(), to.c_str()))
            state.SkipWithError("copy failed");
    state.SetBytesProcessed(state.iterations() * state.range(0) << 20);
}
BENCHMARK(BM_card_copy_and_verify)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_cp_then_cmp(benchmark::State &state, bool compare)
{
    const std::string source = card_bench_file(state.range(0));
    const std::string copy = bench_folder() + "/card_cp.bin";
    if (compare)
    {
        run_child({"cp", source, copy});
        time_child(state, {"cmp", source, copy});
    }
    else
        time_child(state, {"cp", source, copy});
}
BENCHMARK_CAPTURE(BM_cp_then_cmp, cp, false)->Arg(2048)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_cp_then_cmp, cmp, true)->Arg(2048)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The card copy flushes its file to the card before it is verified (nothing is erased on the
// strength of pages still in memory): cp followed by sync of the copy does the same.
void BM_cp_and_sync(benchmark::State &state)
{
    const std::string source = card_bench_file(state.range(0));
    const std::string copy = bench_folder() + "/card_cp_sync.bin";
    time_child(state, {"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", source, copy});
}
BENCHMARK(BM_cp_and_sync)->Arg(2048)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
