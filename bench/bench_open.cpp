// The whole open road for a 24-megapixel photo in JPEG, TIFF (uncompressed) and PNG: from the
// file to the pixels in the pane's display bitmap (reading, the profile check, the image joining
// the tree, the fit and the render into a 1600 x 1000 pane), each beside the bare decode of the
// same file in the same run.  The road does not wait for ExifTool; the `with_listings` rows
// also wait until its listings are filled in, as the road did before they came later.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/bench_support.h"
#include "color/image_color.h"
#include "display/pane_render.h"
#include "display/pane_zoom.h"
#include "files/file_metadata_reads.h"
#include "files/open_image.h"
#include "files/png.h"
#include "files/wic_reader.h"
#include "files/wic_writers.h"
#include "foundation/preferences.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "platform/unicode.h"
#include "shell/frame_state.h"
#include "shell/pane_frame.h"

namespace
{

constexpr int pane_width = 1600, pane_height = 1000;

enum class format
{
    jpeg,
    tiff,
    png,
};

// The photo in the format, written once; empty when it could not be.
const std::u16string &get_file(format f)
{
    static std::u16string paths[3];
    std::u16string &path = paths[int(f)];
    if (!path.empty())
        return path;
    static const char *const names[] = {"photo.jpg", "photo.tif", "photo.png"};
    const std::u16string wide = utf8_to_utf16(bench_folder() + "/" + names[int(f)]);
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    bool failed = true;
    switch (f)
    {
    case format::jpeg: failed = write_jpeg_file(wide.c_str(), &photo, true, 90, 0) != outcome::ok; break;
    case format::tiff: failed = write_tiff_file(wide.c_str(), &photo, true, tiff_compression_none); break;
    case format::png: failed = write_png_file(wide.c_str(), &photo, true, nullptr); break;
    }
    if (!failed)
        path = wide;
    return path;
}

void set_up_program()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    create_image_root();
    install_pane_frame_hooks();
    current_image_calls = {};
    preferences.border_width = 0;
    frame_font = ui_font{};
    side_by_side = false;
    single_pane_rect = RECT{0, 0, pane_width, pane_height};
}

void BM_bare_decode(benchmark::State &state, format f)
{
    const std::u16string &path = get_file(f);
    if (path.empty())
    {
        state.SkipWithError("the photo could not be written");
        return;
    }
    for (auto _ : state)
    {
        pixel_buffer pixels{}, alpha{};
        const bool failed = f == format::jpeg   ? read_wic_image(path.c_str(), &pixels, nullptr)
                            : f == format::tiff ? read_tiff_image(path.c_str(), &pixels, &alpha)
                                                : read_png_file(path.c_str(), &pixels, &alpha);
        if (failed)
        {
            state.SkipWithError("the photo could not be read");
            break;
        }
        benchmark::DoNotOptimize(pixels.rows);
        free_pixel_buffer(&pixels);
        free_pixel_buffer(&alpha);
    }
}

void BM_open_road(benchmark::State &state, format f, bool with_listings)
{
    const std::u16string &path = get_file(f);
    if (path.empty())
    {
        state.SkipWithError("the photo could not be written");
        return;
    }
    set_up_program();
    for (auto _ : state)
    {
        if (open_image_file(path.c_str(), nullptr, false) != outcome::ok || !current_image)
        {
            state.SkipWithError("the photo did not open");
            break;
        }
        image *img = current_image;
        int32_t fitted_width, fitted_height;
        fit_view_to_pane(img, &img->own_view, &img->own_display, nullptr, nullptr, &single_pane_rect, &fitted_width,
                         &fitted_height, false);
        render_display_view(img, &single_pane_rect, &img->own_view, &img->own_display, nullptr, nullptr, nullptr, -1,
                            -1);
        update_display_bitmap(img, 0, &img->own_display);
        benchmark::DoNotOptimize(img->own_display.display_bitmap.rows);
        if (with_listings)
            wait_for_file_metadata_reads(60000);
        state.PauseTiming();
        // A run of ExifTool left going would take cores from the next round.
        wait_for_file_metadata_reads(60000);
        delete_image(img, false);
        current_image = nullptr;
        state.ResumeTiming();
    }
    state.counters["pane_width"] = pane_width;
}

BENCHMARK_CAPTURE(BM_bare_decode, jpeg, format::jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK_CAPTURE(BM_open_road, jpeg, format::jpeg, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK_CAPTURE(BM_open_road, jpeg_with_listings, format::jpeg, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_bare_decode, tiff, format::tiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK_CAPTURE(BM_open_road, tiff, format::tiff, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK_CAPTURE(BM_open_road, tiff_with_listings, format::tiff, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_bare_decode, png, format::png)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK_CAPTURE(BM_open_road, png, format::png, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK_CAPTURE(BM_open_road, png_with_listings, format::png, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

} // namespace
