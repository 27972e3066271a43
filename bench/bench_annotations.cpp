// Annotations on a 24-megapixel picture: ten five-segment lines with arrowheads on a copy
// against cairo stroking the same lines on a copy; a ruler laid at 30 degrees against
// `vips similarity` and `composite2`; a twelve-month calendar beside `vips ifthenelse` of a
// prepared mask and ink (other work, for scale); each beside the copy floor.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/bench_cairo.h"
#include "bench/support/bench_support.h"
#include "image/pixel_buffer.h"
#include "transformations/overlays/arrow.h"
#include "transformations/overlays/calendar.h"
#include "transformations/overlays/ruler.h"

namespace
{

// Ten zigzag lines across the picture, six points each.
void annotation_line_points(int line, int k, int w, int h, double *x, double *y)
{
    *x = w * (0.05 + 0.18 * k);
    *y = h * (0.06 + 0.09 * line) + (k % 2 ? h * 0.04 : 0.0);
}

// Builds the ten test lines through the arrow tool's own calls, so drawing starts from settings
// the tool itself made. The destructor releases them, so the object must outlive each render that
// reads s.
struct bench_lines
{
    arrow_settings s{};

    bench_lines(int w, int h)
    {
        init_arrow_line(&s.working);
        s.current = -1;
        s.input_width = w, s.input_height = h;
        for (int i = 0; i < 10; i++)
        {
            double x, y;
            annotation_line_points(i, 0, w, h, &x, &y);
            start_arrow_line(&s, x, y);
            for (int k = 1; k < 6; k++)
            {
                annotation_line_points(i, k, w, h, &x, &y);
                insert_control_point(&s.working, x, y);
            }
            // Width, heads and colour go onto the working line before it is stored. The cairo row
            // repeats them by hand (stroke width 12 beside this 6, a head at both ends, the same
            // colour), so a change here needs one there too.
            s.working.line_width = 6;
            s.working.heads = 3;
            s.working.color[0] = 230, s.working.color[1] = 40, s.working.color[2] = 20;
            store_working_line(&s);
        }
    }
    ~bench_lines()
    {
        // The stored lines and the working line are released separately; neither call stands in
        // for the other.
        free_arrow_lines(&s);
        free_arrow_line(&s.working);
    }
    // The destructor frees what s holds, so a memberwise copy would free the same lines twice.
    bench_lines(const bench_lines &) = delete;
    bench_lines &operator=(const bench_lines &) = delete;
};

void BM_copy_floor(benchmark::State &state, uint32_t type)
{
    bench_copy_floor(state, get_photo_like(type));
}
BENCHMARK_CAPTURE(BM_copy_floor, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_copy_floor, rgb48, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

// The input copied, the lines drawn over it.
void BM_lines_with_heads(benchmark::State &state, uint32_t type)
{
    const pixel_buffer &photo = get_photo_like(type);
    // The lines are laid out for this picture's size before the loop, so the rows time copying and
    // drawing but not building the points.
    bench_lines lines(photo.width, photo.height);
    pixel_buffer work{};
    for (auto _ : state)
    {
        // The photo is copied afresh in each run, so the lines never land on those of the run
        // before. That copy is part of the time, which is why the copy floor stands beside these
        // rows. A failed copy skips the drawing.
        if (copy_pixel_buffer(&photo, &work) || render_arrow_lines(&lines.s, &work))
        {
            state.SkipWithError("the lines could not be drawn");
            break;
        }
        benchmark::DoNotOptimize(work.rows[0][0]);
    }
    free_pixel_buffer(&work);
}
BENCHMARK_CAPTURE(BM_lines_with_heads, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_lines_with_heads, rgb48, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

// cairo on a copy of the picture in its 32-bit form: the same polylines stroked with mitred
// joins and the heads filled; its target surface is made once.
void BM_lines_with_heads_cairo_warm(benchmark::State &state)
{
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    const int w = photo.width, h = photo.height;
    // Converting the photo to cairo's 32-bit pixels happens once, outside the timing; each run
    // then pays only for a plain copy of that surface.
    cairo_surface_t *source = bench_cairo_surface_of(photo);
    cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    for (auto _ : state)
    {
        // Cairo asks for a flush before its pixels are touched directly and for mark_dirty
        // afterwards; without the pair it may work from stale contents.
        cairo_surface_flush(target);
        // The byte count comes from the source's stride alone, so both surfaces must have the same
        // stride and height.
        std::memcpy(cairo_image_surface_get_data(target), cairo_image_surface_get_data(source),
                    size_t(cairo_image_surface_get_stride(source)) * size_t(h));
        cairo_surface_mark_dirty(target);
        cairo_t *cr = cairo_create(target);
        cairo_set_source_rgb(cr, 230 / 255.0, 40 / 255.0, 20 / 255.0);
        cairo_set_line_width(cr, 12);
        for (int i = 0; i < 10; i++)
        {
            for (int k = 0; k < 6; k++)
            {
                double x, y;
                annotation_line_points(i, k, w, h, &x, &y);
                // Cairo counts y from the top while the points count from the bottom, hence the
                // flip: y 240 becomes 3759 at height 4000. With no current point the first
                // cairo_line_to acts as a move, and cairo_stroke clears the path, so successive
                // polylines are not joined.
                cairo_line_to(cr, x, h - 1 - y);
            }
            cairo_stroke(cr);
            // Only the end points get heads. The tip sits on the point and the base 21 pixels
            // inward, 30 high: at k = 5 the tip is at x 5700 and the base at 5679. The axis stays
            // horizontal whatever the slope of the segment.
            for (int k : {0, 5})
            {
                double x, y;
                annotation_line_points(i, k, w, h, &x, &y);
                cairo_move_to(cr, x, h - 1 - y);
                cairo_rel_line_to(cr, k ? -21 : 21, 15);
                cairo_rel_line_to(cr, 0, -30);
                cairo_close_path(cr);
                cairo_fill(cr);
            }
        }
        cairo_destroy(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target)[0]);
    }
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
}
// The explicit name carries the /rgb24 ending that BENCHMARK_CAPTURE gives our own row, so the two
// line up in the results.
BENCHMARK(BM_lines_with_heads_cairo_warm)
    ->Name("BM_lines_with_heads_cairo_warm/rgb24")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- ruler -----------------------------------------------------------------------------------------

ruler_settings bench_ruler(const pixel_buffer &photo)
{
    ruler_settings s{};
    s.cx0 = 0.2, s.cy0 = 0.3;
    s.units = 1;
    // For a width of 6000 this gives 36, which at 100 samples to the unit is 3600 samples. The
    // divisor must stay equal to input_resolution below and to the resolution the caller puts on
    // the photo.
    s.length = photo.width * 0.6 / 100;
    s.width = 0.5;
    s.bottom_margin = 0.3;
    s.angle = 30;
    s.labels = 1;
    s.major_unit = 1, s.div1 = 4, s.div2 = 4, s.div3 = 2;
    s.line_width = 0.02;
    s.ruler_color[0] = s.ruler_color[1] = s.ruler_color[2] = 192;
    s.dv = 1;
    s.input_width = photo.width, s.input_resolution = 100;
    return s;
}

void BM_ruler_at_30_degrees(benchmark::State &state)
{
    pixel_buffer photo{};
    // The shared photo is const and serves other rows, so the resolution is changed on a private
    // copy, made before the timing starts.
    if (copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &photo))
        return state.SkipWithError("no memory");
    photo.resolution = 100;
    const ruler_settings s = bench_ruler(photo);
    pixel_buffer out{};
    for (auto _ : state)
        if (render_ruler(&s, &photo, &out, nullptr))
        {
            state.SkipWithError("the ruler could not be drawn");
            break;
        }
    free_pixel_buffer(&out);
    free_pixel_buffer(&photo);
}
BENCHMARK(BM_ruler_at_30_degrees)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ruler's picture turned by similarity, then laid over the photo by composite2.
void BM_ruler_at_30_degrees_vips(benchmark::State &state)
{
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    pixel_buffer strip{};
    // The strip is 3600 x 80 for a 6000-wide photo, as long as the ruler in bench_ruler and filled
    // with the same grey 192, but it has no divisions or labels.
    if (alloc_pixel_buffer(&strip, pixel_type_rgb24, photo.width * 6 / 10, 80, 100))
        return state.SkipWithError("no memory");
    for (int y = 0; y < strip.height; y++)
        std::memset(strip.rows[y], 192, size_t(strip.row_bytes));
    const std::string base = get_vips_copy(photo, "ruler_base");
    const std::string ruler = get_vips_copy(strip, "ruler_strip");
    // The vips programs read the named copies, so the strip's own memory can go before the loop.
    free_pixel_buffer(&strip);
    if (base.empty() || ruler.empty())
        return state.SkipWithError("vips is not installed");
    const std::string turned = bench_folder() + "/ruler_turned.v", out = bench_folder() + "/ruler_out.v";
    for (auto _ : state)
    {
        // The clock spans both child programs, with their start-up, reading and writing. The
        // turned strip passes between them as a file, so similarity must finish before composite2
        // starts, and a failure of the first stops the second.
        const auto start = std::chrono::steady_clock::now();
        if (run_child({"vips", "similarity", ruler, turned, "--angle", "-30"}) ||
            run_child({"vips", "composite2", base, turned, out, "over", "--x", "1000", "--y", "1000"}))
            return state.SkipWithError("vips failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ruler_at_30_degrees_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- calendar --------------------------------------------------------------------------------------

// Twelve months in four columns over the whole picture; the text is drawn once, as the window
// keeps it, so each run is the blend.
void BM_calendar_twelve_months(benchmark::State &state)
{
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    calendar_settings s{};
    // The size counts bytes of the char16_t literal with its closing zero: 12 units, 24 bytes.
    std::memcpy(s.font_name, u"DejaVu Sans", sizeof(u"DejaVu Sans"));
    s.font_size = 60;
    s.style = 9;
    s.startyear = 2026;
    s.transparent = 1;
    s.ax = photo.width / 2, s.ay = photo.height / 2;
    // The corner is the last sample, 5999 and 3999 here, not the picture's size.
    s.cx1 = photo.width - 1, s.cy1 = photo.height - 1;
    s.text_color[0] = 250, s.text_color[1] = 250, s.text_color[2] = 240;
    calendar_cache cache{};
    load_locale_names(&cache);
    pixel_buffer out{};
    // This untimed first call fills the cache that the timed calls reuse; they pass the same
    // settings and photo. If it fails, the row is marked as skipped and the loop runs no
    // iterations, but the buffers below are still freed.
    if (render_calendar(&s, &cache, &photo, &out, nullptr))
        state.SkipWithError("the calendar could not be drawn");
    for (auto _ : state)
        if (render_calendar(&s, &cache, &photo, &out, nullptr))
            break;
    free_pixel_buffer(&out);
    free_calendar_cache(&cache);
}
BENCHMARK(BM_calendar_twelve_months)->Unit(benchmark::kMillisecond)->UseRealTime();

// A blend like the calendar's last step, a choice between the photo and the text colour by a
// prepared coverage picture: none of the calendar's layout and drawing, so not the same work
// (kept for scale, without a ratio).
void BM_calendar_twelve_months_vips_unlike(benchmark::State &state)
{
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    pixel_buffer mask{}, ink{};
    if (alloc_pixel_buffer(&mask, pixel_type_gray8, photo.width, photo.height, 100) ||
        alloc_pixel_buffer(&ink, pixel_type_rgb24, photo.width, photo.height, 100))
        return state.SkipWithError("no memory");
    for (int y = 0; y < mask.height; y++)
    {
        for (int x = 0; x < mask.width; x++)
            mask.rows[y][x] = uint8_t((x / 7 + y / 11) % 9 == 0 ? 255 : 0);
        std::memset(ink.rows[y], 245, size_t(ink.row_bytes));
    }
    const std::string cond = get_vips_copy(mask, "calendar_mask"), a = get_vips_copy(ink, "calendar_ink");
    const std::string b = get_vips_copy(photo, "calendar_base");
    free_pixel_buffer(&mask);
    free_pixel_buffer(&ink);
    if (cond.empty() || a.empty() || b.empty())
        return state.SkipWithError("vips is not installed");
    // The operands go condition, ink, photo: 255 in the mask takes the ink and 0 keeps the photo.
    // There is no loop here because time_child receives the state and does the timing, as
    // UseManualTime requires.
    time_child(state, {"vips", "ifthenelse", cond, a, b, bench_folder() + "/calendar_out.v", "--blend"});
}
BENCHMARK(BM_calendar_twelve_months_vips_unlike)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
