// Text on images: two caption lines written over a 24-megapixel picture against the copy floor;
// a page of 1,000 characters (20 lines at 200 pixels) drawn against `vips text` and
// ImageMagick's label: with the same font file; and the 4 x 4 coverage of a 24-megapixel bilevel
// raster against OpenCV's area resize and `vips shrink`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/support/bench_support.h"
#include "image/pixel_buffer.h"
#include "transformations/overlays/text_raster.h"
#include "transformations/overlays/text_rendering.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

const char16_t bench_text_face[] = u"DejaVu Sans";
const char bench_text_font_file[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::unique_ptr<text_transformation_settings, decltype(&std::free)> caption_settings()
{
    std::unique_ptr<text_transformation_settings, decltype(&std::free)> s{
        static_cast<text_transformation_settings *>(std::calloc(1, sizeof(text_transformation_settings))), &std::free};
    std::memcpy(s->font_name, bench_text_face, sizeof bench_text_face);
    const char16_t text[] = u"Evening light over the harbour\r\nPhotograph and caption, 2026";
    std::memcpy(s->text, text, sizeof text);
    s->font_size = 80;
    s->leading = 4;
    s->text_alignment = 2;
    s->text_opacity = 255;
    s->ax = 0.5, s->ay = 0.1;
    s->cx1 = s->cy1 = 1.0;
    s->bg_margins = 8;
    s->outline_width = 2;
    for (int i = 0; i < 3; i++)
        s->text_color[i] = 255;
    return s;
}

void BM_text_two_lines(benchmark::State &state)
{
    const pixel_buffer &in = get_photo_like(state.range(0) == 16 ? pixel_type_rgb48 : pixel_type_rgb24);
    const auto s = caption_settings();
    for (auto _ : state)
    {
        pixel_buffer out{};
        const text_render_target target{nullptr, &in, &out, nullptr};
        if (render_text_image(s.get(), &target))
        {
            state.SkipWithError("the caption could not be rendered");
            break;
        }
        benchmark::DoNotOptimize(out.rows);
        free_pixel_buffer(&out);
    }
}
BENCHMARK(BM_text_two_lines)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_text_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(state.range(0) == 16 ? pixel_type_rgb48 : pixel_type_rgb24));
}
BENCHMARK(BM_text_copy_floor)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a page of text --------------------------------------------------------------------------

// 20 lines of 50 characters.
std::u16string page_text(const char16_t *line_end)
{
    const char16_t line[] = u"Sphinx of black quartz, judge my vow: 0123456789.";
    std::u16string text;
    for (int i = 0; i < 20; i++)
    {
        text += line;
        text += u'A' + char16_t(i);
        if (i < 19)
            text += line_end;
    }
    return text;
}

void BM_text_page(benchmark::State &state)
{
    LOGFONTW lf{};
    lf.lfHeight = -200;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::memcpy(lf.lfFaceName, bench_text_face, sizeof bench_text_face);
    const std::u16string text = page_text(u"\r\n");
    for (auto _ : state)
    {
        pixel_buffer out{};
        int x0, y0, x1, y1;
        if (rasterize_text(text.c_str(), 0, &out, &lf, 1.0, &x0, &y0, &x1, &y1))
        {
            state.SkipWithError("the page could not be drawn");
            break;
        }
        benchmark::DoNotOptimize(out.rows);
        free_pixel_buffer(&out);
    }
}
BENCHMARK(BM_text_page)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_vips_text_page(benchmark::State &state)
{
    std::string bytes;
    for (char16_t c : page_text(u"\n"))
        bytes += char(c);
    // vips takes the text as an argument; at 200 pixels a line the font is about 150 points.
    time_child(state, {"vips", "text", bench_folder() + "/page.v", bytes, "--font", "DejaVu Sans 150", "--fontfile",
                       bench_text_font_file, "--dpi", "96"});
}
BENCHMARK(BM_vips_text_page)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_imagemagick_label_page(benchmark::State &state)
{
    // label: reads "\\n" as a line end (its @file form is refused by the usual security policy).
    std::string bytes;
    for (char16_t c : page_text(u"\\n"))
        bytes += char(c);
    time_child(state, {"convert", "-font", bench_text_font_file, "-pointsize", "150", "-density", "96", "label:" + bytes,
                       bench_folder() + "/page.pgm"});
}
BENCHMARK(BM_imagemagick_label_page)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- coverage --------------------------------------------------------------------------------

// Ragged stripes and dots, so that blocks are full, empty and partly covered.
const pixel_buffer &bilevel_raster()
{
    static pixel_buffer raster{};
    if (!raster.rows)
    {
        alloc_pixel_buffer(&raster, pixel_type_bilevel, bench_width, bench_height, 100);
        for (int32_t y = 0; y < bench_height; y++)
        {
            uint8_t *row = raster.rows[y];
            std::memset(row, 0, size_t(raster.row_bytes));
            for (int32_t x = 0; x < bench_width; x++)
                if ((x + y / 3) % 7 < 3 || (x * 13 + y * 7) % 31 == 0)
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    return raster;
}

void BM_text_coverage_4x4(benchmark::State &state)
{
    const pixel_buffer &src = bilevel_raster();
    for (auto _ : state)
    {
        pixel_buffer out{};
        if (downsample_bilevel_coverage(&src, &out, 4, 0, 0, src.width - 1, src.height - 1))
        {
            state.SkipWithError("no memory");
            break;
        }
        benchmark::DoNotOptimize(out.rows);
        free_pixel_buffer(&out);
    }
}
BENCHMARK(BM_text_coverage_4x4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The references take the raster as bytes of 0 and 255.
pixel_buffer bilevel_as_bytes()
{
    const pixel_buffer &src = bilevel_raster();
    pixel_buffer bytes{};
    alloc_pixel_buffer(&bytes, pixel_type_gray8, src.width, src.height, 100);
    for (int32_t y = 0; y < src.height; y++)
        for (int32_t x = 0; x < src.width; x++)
            bytes.rows[y][x] = (src.rows[y][x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    return bytes;
}

void BM_text_coverage_4x4_vips(benchmark::State &state)
{
    pixel_buffer bytes = bilevel_as_bytes();
    const std::string v = get_vips_copy(bytes, "bilevel");
    free_pixel_buffer(&bytes);
    if (v.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    time_child(state, {"vips", "shrink", v, bench_folder() + "/shrunk.v", "4", "4"});
}
BENCHMARK(BM_text_coverage_4x4_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_resize_area_4x4(benchmark::State &state)
{
    pixel_buffer bytes = bilevel_as_bytes();
    cv::Mat in(bench_height, bench_width, CV_8UC1);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(in.ptr(y), bytes.rows[y], size_t(bench_width));
    free_pixel_buffer(&bytes);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::resize(in, out, cv::Size(bench_width / 4, bench_height / 4), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_text_coverage_4x4_opencv, BM_opencv_resize_area_4x4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
