// Printing on the 24-megapixel photograph-like picture: a whole "to fit page" job into a 300-dpi
// PDF beside ImageMagick sampling the same picture into a PDF of that box; the band stretch onto
// a printer page beside OpenCV's and vips's nearest-neighbour resize to the same size; the
// conversion to a printer profile beside vips's icc_transform (a child run, its file work
// included, and a child that only copies the file for that share); printer curves and Crop
// Marks beside the multi-threaded copy floor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "image/pixel_buffer.h"
#include "platform/backend/headless.h"
#include "platform/print/print_dialog.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "platform/win/win_print.h"
#include "print/print_bands.h"
#include "print/print_job.h"
#include "print/printer_curves.h"
#include "transformations/overlays/crop_marks_fields.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// The box a landscape picture fills on a Letter page's printable area at 300 dpi when turned:
// 2100 x 3150, or unturned 2400 x 1600.
constexpr int bench_box_width = 2400;
constexpr int bench_box_height = 1600;

int answer_bench_print_dialog(print_dialog *dialog, void *)
{
    dialog->path = utf8_to_utf16((bench_folder() + "/job.pdf").c_str());
    dialog->queue.clear();
    dialog->copies = 1;
    return print_dialog_accepted;
}

void BM_print_job_pdf(benchmark::State &state)
{
    headless_set_print_dialog_hook(answer_bench_print_dialog, nullptr);
    const pixel_buffer &picture = get_photo_like(pixel_type_rgb24);
    for (auto _ : state)
    {
        print_state job;
        job.input = &picture;
        set_print_defaults(&job);
        job.settings.orientation1 = 0;
        if (setup_printer(&job) != outcome::ok)
        {
            state.SkipWithError("no printer");
            break;
        }
        update_print_rotation(&job);
        update_print_layout_values(&job);
        if (print_image(&job))
            state.SkipWithError("print failed");
    }
}
BENCHMARK(BM_print_job_pdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_print_job_pdf_magick(benchmark::State &state)
{
    const std::string in = bench_folder() + "/print.ppm";
    static bool written = false;
    if (!written)
        written = !write_bench_pnm(in, get_photo_like(pixel_type_rgb24));
    time_child(state, {"convert", in, "-sample", std::to_string(bench_box_width) + "x" + std::to_string(bench_box_height),
                       "-density", "300", "-compress", "zip", bench_folder() + "/magick.pdf"});
}
BENCHMARK(BM_print_job_pdf_magick)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The stretch alone, onto a page of a printer DC that keeps nothing.
void BM_band_stretch(benchmark::State &state)
{
    const pixel_buffer &picture = get_photo_like(pixel_type_rgb24);
    printer_device device{300, 300, 2550, 3300, 75, 75, 2400, 3150};
    printer_output output{};
    HDC dc = create_printer_dc(&device, &output);
    DOCINFOW info{sizeof(DOCINFOW), u"bench", nullptr, nullptr, 0};
    StartDocW(dc, &info);
    StartPage(dc);
    for (auto _ : state)
        draw_rgb24_bands(dc, &picture, 0, 0, bench_box_width, bench_box_height, false);
    AbortDoc(dc);
    DeleteDC(dc);
}
BENCHMARK(BM_band_stretch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_band_stretch_vips(benchmark::State &state)
{
    const std::string in = get_vips_copy(get_photo_like(pixel_type_rgb24), "print");
    if (in.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    time_child(state, {"vips", "resize", in, bench_folder() + "/nearest.v", "0.4", "--kernel", "nearest"});
}
BENCHMARK(BM_band_stretch_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_nearest(benchmark::State &state)
{
    const pixel_buffer &picture = get_photo_like(pixel_type_rgb24);
    cv::Mat source(picture.height, picture.width, CV_8UC3);
    for (int y = 0; y < picture.height; y++)
        std::memcpy(source.ptr(y), picture.rows[picture.height - 1 - y], size_t(picture.width) * 3);
    for (auto _ : state)
    {
        cv::Mat target;
        cv::resize(source, target, cv::Size(bench_box_width, bench_box_height), 0, 0, cv::INTER_NEAREST);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_OPENCV_PEER(BM_band_stretch_opencv, BM_opencv_nearest)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// A printer's profile as a profiling tool writes one: wide primaries, a gamma-2.2 curve.
const std::vector<uint8_t> &bench_printer_profile()
{
    static std::vector<uint8_t> bytes;
    if (bytes.empty())
    {
        const cmsCIExyY white{0.3457, 0.3585, 1.0};
        const cmsCIExyYTRIPLE primaries{{0.68, 0.31, 1.0}, {0.20, 0.72, 1.0}, {0.15, 0.05, 1.0}};
        cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve *curves[3] = {curve, curve, curve};
        cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsUInt32Number size = 0;
        if (p && cmsSaveProfileToMem(p, nullptr, &size) && size > 0)
        {
            bytes.resize(size);
            cmsSaveProfileToMem(p, bytes.data(), &size);
        }
        if (p)
            cmsCloseProfile(p);
        cmsFreeToneCurve(curve);
    }
    return bytes;
}

// The print job's conversion, as draw_print_image runs it: the image's sRGB to the printer
// profile, relative colorimetric, on every core (the transform cached from the first page).
void BM_printer_profile(benchmark::State &state)
{
    const pixel_buffer &picture = get_photo_like(pixel_type_rgb24);
    const std::vector<uint8_t> &printer = bench_printer_profile();
    pixel_buffer out{};
    alloc_pixel_buffer(&out, pixel_type_rgb24, picture.width, picture.height, picture.resolution);
    // The job's first page makes the transform; the timed pages find it cached.
    const auto transform = [&]
    {
        return get_conversion_transform(
            nullptr, 0, default_lcms_srgb, lcms_bgr8, printer.data(), int32_t(printer.size()), default_lcms_srgb,
            lcms_bgr8, get_lcms_intent(intent_relative), lcms_no_cache | get_intent_flags(intent_relative));
    };
    transform();
    for (auto _ : state)
    {
        const std::shared_ptr<pixel_transform> t = transform();
        if (!t || transform_pixel_rows(t.get(), &picture, &out, nullptr))
            state.SkipWithError("no transform");
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_printer_profile)->Unit(benchmark::kMillisecond)->UseRealTime();

struct vips_printer_files
{
    std::string image, srgb, printer;
    bool ready = false;
    vips_printer_files()
    {
        image = get_vips_copy(get_photo_like(pixel_type_rgb24), "print");
        const profile_bytes s = get_builtin_srgb_profile();
        const std::vector<uint8_t> &p = bench_printer_profile();
        srgb = bench_folder() + "/srgb.icc";
        printer = bench_folder() + "/printer.icc";
        ready = !image.empty() && !write_bench_file(srgb, s.bytes, size_t(s.size)) &&
                !write_bench_file(printer, p.data(), p.size());
    }
};

void BM_vips_printer_profile(benchmark::State &state)
{
    static vips_printer_files files;
    if (!files.ready)
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    time_child(state, {"vips", "icc_transform", files.image, bench_folder() + "/printed.v", files.printer,
                       "--input-profile", files.srgb, "--intent", "relative", "--depth", "8"});
}
BENCHMARK(BM_vips_printer_profile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_vips_print_copy_only(benchmark::State &state)
{
    static vips_printer_files files;
    if (!files.ready)
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    time_child(state, {"vips", "copy", files.image, bench_folder() + "/copied.v"});
}
BENCHMARK(BM_vips_print_copy_only)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_printer_curves(benchmark::State &state)
{
    uint8_t tables[3][256];
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++)
            tables[c][i] = uint8_t(255 - i / (c + 1));
    pixel_buffer out{};
    for (auto _ : state)
        if (apply_printer_curve_tables(tables, &get_photo_like(pixel_type_rgb24), &out))
            state.SkipWithError("curves failed");
    free_pixel_buffer(&out);
}
BENCHMARK(BM_printer_curves)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_crop_marks(benchmark::State &state)
{
    pixel_buffer picture{};
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &picture);
    picture.resolution = 300;
    crop_marks_settings settings;
    pixel_buffer out{};
    char16_t problem[256];
    for (auto _ : state)
        if (make_crop_marks(&settings, &picture, &out, problem))
            state.SkipWithError("crop marks failed");
    free_pixel_buffer(&out);
    free_pixel_buffer(&picture);
}
BENCHMARK(BM_crop_marks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_print_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(pixel_type_rgb24));
}
BENCHMARK(BM_print_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
