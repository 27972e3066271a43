// Text on images: two caption lines written over a 24-megapixel picture against the copy floor;
// a large bold title on a 12-megapixel picture against cairo drawing the same text (path, a
// stroke round every glyph that the title does not draw, fill) on a surface of that size, on one
// thread; a page of 1,000 characters (20 lines at 200 pixels) drawn against `vips
// text` and ImageMagick's label: with the same font file; and the 4 x 4 coverage of a 24-megapixel bilevel raster
// against OpenCV's area resize and `vips shrink`.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/support/bench_cairo.h"
#include "bench/support/bench_support.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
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

// ---- a large title ---------------------------------------------------------------------------

// Two lines at 400 pixels, bold, filled, centred on a 3000 x 4000 picture: the case where every
// change of the window redraws a poster-sized text.  Its outline width of 2 draws the band around
// the (clear) background box, not around the letters: the cairo peer below strokes every glyph as
// well, more work than this row does (so it stands beside the row without a ratio).  threads:0 all cores, threads:1 one thread (cairo, beside both,
// runs one thread).
constexpr int32_t bench_title_width = 3000, bench_title_height = 4000;
const char bench_title_line1[] = "Harbour Lights", bench_title_line2[] = "Summer 2026";

const pixel_buffer &title_picture()
{
    static pixel_buffer picture{};
    if (!picture.rows)
    {
        alloc_pixel_buffer(&picture, pixel_type_rgb24, bench_title_width, bench_title_height, 100);
        fill_photo_like(&picture);
    }
    return picture;
}

void BM_text_large_bold(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    const pixel_buffer &in = title_picture();
    auto s = caption_settings();
    const std::string ascii = std::string(bench_title_line1) + "\r\n" + bench_title_line2;
    for (size_t i = 0; i <= ascii.size(); i++)
        s->text[i] = char16_t(ascii.c_str()[i]);
    s->font_size = 400;
    s->bold = 1;
    s->ay = 0.5;
    pixel_buffer out{};
    for (auto _ : state)
    {
        const text_render_target target{nullptr, &in, &out, nullptr};
        if (render_text_image(s.get(), &target))
        {
            state.SkipWithError("the title could not be rendered");
            break;
        }
        benchmark::DoNotOptimize(out.rows[0][0]);
    }
    free_pixel_buffer(&out);
    set_processor_count(0);
}
BENCHMARK(BM_text_large_bold)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// cairo on a copy of the picture in its 32-bit form: the same two lines in the same face, turned
// into a path, each glyph's outline stroked 2 pixels wide and filled (the Lumora row strokes no
// glyph).  One thread, whatever it is given.
struct bench_title_cairo
{
    cairo_surface_t *source = nullptr;
    bench_title_cairo()
    {
        source = bench_cairo_surface_of(title_picture());
    }
    ~bench_title_cairo() { cairo_surface_destroy(source); }
    bench_title_cairo(const bench_title_cairo &) = delete;
    bench_title_cairo &operator=(const bench_title_cairo &) = delete;

    void draw(cairo_surface_t *target) const
    {
        const int h = cairo_image_surface_get_height(source);
        cairo_surface_flush(target);
        std::memcpy(cairo_image_surface_get_data(target), cairo_image_surface_get_data(source),
                    size_t(cairo_image_surface_get_stride(source)) * size_t(h));
        cairo_surface_mark_dirty(target);
        cairo_t *cr = cairo_create(target);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        // A line 400 pixels from ascent to descent, as the cell of ours.
        cairo_set_font_size(cr, 400);
        cairo_font_extents_t font;
        cairo_font_extents(cr, &font);
        cairo_set_font_size(cr, 400 * 400 / (font.ascent + font.descent));
        cairo_font_extents(cr, &font);
        const double width = cairo_image_surface_get_width(source);
        double y = h / 2.0 - font.descent;
        for (const char *line : {bench_title_line1, bench_title_line2})
        {
            cairo_text_extents_t extents;
            cairo_text_extents(cr, line, &extents);
            cairo_move_to(cr, (width - extents.x_advance) / 2, y);
            cairo_text_path(cr, line);
            y += font.ascent + font.descent;
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 2);
        cairo_stroke_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
    }
};

void BM_text_large_bold_cairo_unlike_fresh(benchmark::State &state)
{
    const bench_title_cairo title;
    const int w = cairo_image_surface_get_width(title.source), h = cairo_image_surface_get_height(title.source);
    for (auto _ : state)
    {
        cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        title.draw(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target)[0]);
        cairo_surface_destroy(target);
    }
}
BENCHMARK(BM_text_large_bold_cairo_unlike_fresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_text_large_bold_cairo_unlike_warm(benchmark::State &state)
{
    const bench_title_cairo title;
    cairo_surface_t *target = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(title.source), cairo_image_surface_get_height(title.source));
    for (auto _ : state)
    {
        title.draw(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target)[0]);
    }
    cairo_surface_destroy(target);
}
BENCHMARK(BM_text_large_bold_cairo_unlike_warm)->Unit(benchmark::kMillisecond)->UseRealTime();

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
