// Colour profiles on 24 megapixels: a photographed target (RGB 16) converted through the profile
// Create Profile builds from it, beside vips's icc_transform and Little CMS's tificc doing the
// same conversion as child programs (their file work included; a child that only copies the file
// shows that share); and the monitor curves' tables applied in the display conversion, beside the
// multi-threaded copy floor and vips's maplut with the same tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "color/builtin_profiles.h"
#include "color/color_settings.h"
#include "color/display_effects.h"
#include "color/display_render.h"
#include "foundation/args.h"
#include "image/pixel_buffer.h"
#include "platform/unicode.h"
#include "profiles/create_profile.h"
#include "tests/support/profile_fixture.h"

namespace
{

// The fixture target at the benchmark size, the profile built from a small copy of it, and the
// files the child programs read; made once.
struct profile_bench_files
{
    pixel_buffer target{};
    std::vector<uint8_t> profile;
    // Each path stays empty until its file is made; the benchmarks test the two target copies
    // separately from ready, because our own conversion can run without them.
    std::string vips_target, tiff_target, profile_file, srgb_file;
    bool ready = false;

    // Each early return leaves ready false. As the object is built once per process, a failure
    // here is not retried and the benchmarks that use it skip.
    profile_bench_files()
    {
        const std::string reference = bench_folder() + "/checker.txt";
        const std::string text = make_profile_fixture_reference();
        if (write_bench_file(reference, text.data(), text.size()))
            return;
        pixel_buffer small{}, converted{};
        make_profile_fixture_image(&small, 618, 408);
        std::unique_ptr<create_profile_state> st(new create_profile_state{});
        const std::u16string line = u"create_profile 0 target_type 1 description ″Bench camera″ reference_file ″" +
                                    utf8_to_utf16(reference.c_str()) + u"″";
        arg_list args;
        split_args(&args, line.c_str());
        // Defaults go in before the parse, so the line above names just the settings this profile
        // needs.
        set_create_profile_defaults(&st->settings, small.width, small.height);
        parse_create_profile_settings(args.count, args.tokens, &st->settings, small.width, small.height);
        apply_target_type(st.get());
        st->working_input = &small;
        st->output = &converted;
        const bool failed = process_create_profile(st.get()) != 0;
        // The bytes are copied out before the state is freed below, since the vector has to
        // outlive it.
        if (!failed)
            profile.assign(st->profile_data, st->profile_data + st->profile_size);
        free_create_profile_state(st.get());
        free_pixel_buffer(&small);
        free_pixel_buffer(&converted);
        // The result was kept in a local so that the state and both buffers are freed on failure
        // as well as on success. The 24-megapixel target is made only after this point.
        if (failed)
            return;
        make_profile_fixture_image(&target, bench_width, bench_height);
        profile_file = bench_folder() + "/camera.icc";
        srgb_file = bench_folder() + "/srgb.icc";
        const profile_bytes srgb = get_builtin_srgb_profile();
        // Returning here leaves the target already allocated, and the destructor frees it whether
        // or not ready was set.
        if (write_bench_file(profile_file, profile.data(), profile.size()) ||
            write_bench_file(srgb_file, srgb.bytes, size_t(srgb.size)))
            return;
        vips_target = get_vips_copy(target, "target48");
        tiff_target = bench_folder() + "/target48.tif";
        // The test for an empty path comes first, so no child starts without an input. If the TIFF
        // copy fails, only the tificc benchmark is lost.
        if (vips_target.empty() || run_child({"/usr/bin/vips", "copy", vips_target, tiff_target}))
            tiff_target.clear();
        ready = true;
    }
    ~profile_bench_files() { free_pixel_buffer(&target); }
};

profile_bench_files &get_profile_files()
{
    // Built on the first call, so a run that filters these benchmarks out never pays for the
    // target or the profile; the destructor runs at program exit.
    static profile_bench_files files;
    return files;
}

// Create Profile's output step: the target through the built profile into the working RGB
// (sRGB), perceptual, 16 bits.
void BM_target_through_profile(benchmark::State &state)
{
    profile_bench_files &f = get_profile_files();
    if (!f.ready)
    {
        state.SkipWithError("the profile could not be built");
        return;
    }
    // The switch is global to the process, so its value is kept here and put back after the loop
    // for the benchmarks that follow.
    const int32_t was = color_settings.enabled;
    color_settings.enabled = 1;
    pixel_buffer out{};
    // The build made the transform; the timed conversions find it cached.
    convert_through_profile(&f.target, &out, f.profile.data(), int32_t(f.profile.size()));
    for (auto _ : state)
        if (convert_through_profile(&f.target, &out, f.profile.data(), int32_t(f.profile.size())))
            state.SkipWithError("conversion failed");
    free_pixel_buffer(&out);
    color_settings.enabled = was;
}
// Real time counts the wall clock; CPU time of the calling thread would leave out work done on
// other threads.
BENCHMARK(BM_target_through_profile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_target_through_profile_vips(benchmark::State &state)
{
    profile_bench_files &f = get_profile_files();
    if (!f.ready || f.vips_target.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    // The child gets the same two profiles as files: camera.icc holds the bytes built above and
    // srgb.icc the built-in sRGB. A depth of 16 keeps its samples as wide as the target's.
    time_child(state, {"/usr/bin/vips", "icc_transform", f.vips_target, bench_folder() + "/through.v", f.srgb_file,
                       "--input-profile", f.profile_file, "--intent", "perceptual", "--depth", "16"});
}
// The fixed count stops the framework from launching the child again and again to fill its minimum
// time.
BENCHMARK(BM_target_through_profile_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_vips_copy_only_target(benchmark::State &state)
{
    profile_bench_files &f = get_profile_files();
    if (!f.ready || f.vips_target.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    time_child(state, {"/usr/bin/vips", "copy", f.vips_target, bench_folder() + "/copied.v"});
}
BENCHMARK(BM_vips_copy_only_target)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_tificc(benchmark::State &state)
{
    profile_bench_files &f = get_profile_files();
    // An empty tiff_target covers a missing vips copy too, since the TIFF is made from it.
    if (!f.ready || f.tiff_target.empty())
    {
        state.SkipWithError("no TIFF copy of the target");
        return;
    }
    // tificc takes each option joined to its value; -t0 is the perceptual intent, matching the
    // vips run.
    time_child(state, {"tificc", "-i" + f.profile_file, "-o" + f.srgb_file, "-t0", f.tiff_target,
                       bench_folder() + "/through.tif"});
}
BENCHMARK(BM_tificc)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Monitor curves as a calibration leaves them: each channel a little below the identity.
void set_bench_monitor_tables()
{
    // Integer division rounds down: input 128 gives red 125, green 117 and blue 107, and 255 gives
    // 250, 235 and 215, so the results always fit a byte.
    for (int i = 0; i < 256; i++)
    {
        monitor_curves.r[i] = uint8_t(i * 250 / 255);
        monitor_curves.g[i] = uint8_t(i * 235 / 255);
        monitor_curves.b[i] = uint8_t(i * 215 / 255);
    }
    // The switch is left on, so each caller has to turn it off when it is done.
    monitor_curves.enabled = 1;
}

// The pane's display conversion with colour management off: only the monitor tables apply.
void BM_monitor_tables_display(benchmark::State &state)
{
    const pixel_buffer &picture = get_photo_like(pixel_type_rgb24);
    const int32_t was = color_settings.enabled;
    color_settings.enabled = 0;
    set_bench_monitor_tables();
    // Only zoomed and drawn get the picture's size; image is a single pixel, so the pixels
    // converted here come from zoomed.
    pixel_buffer image{}, zoomed{}, drawn{};
    copy_pixel_buffer(&picture, &zoomed);
    alloc_pixel_buffer(&image, pixel_type_rgb24, 1, 1, 300);
    alloc_pixel_buffer(&drawn, pixel_type_rgb24, picture.width, picture.height, 300);
    // One cache serves all passes, so what an earlier pass stores in it is there for the later
    // ones.
    display_transform_cache cache{};
    for (auto _ : state)
        render_display_buffer_rect(&image, &zoomed, &drawn, nullptr, &cache, 0, 0, picture.width - 1,
                                   picture.height - 1);
    free_display_transform_cache(&cache);
    for (pixel_buffer *p : {&image, &zoomed, &drawn})
        free_pixel_buffer(p);
    // Only the switch is reset; the table values stay, and the vips benchmark below fills them
    // again for itself.
    monitor_curves.enabled = 0;
    color_settings.enabled = was;
}
BENCHMARK(BM_monitor_tables_display)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_monitor_copy_floor(benchmark::State &state)
{
    // The same picture as in the display benchmark, so the two times compare directly.
    bench_copy_floor(state, get_photo_like(pixel_type_rgb24));
}
BENCHMARK(BM_monitor_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_monitor_tables_display_vips(benchmark::State &state)
{
    // Static, because the framework may call this function more than once and the files need
    // making only once.
    static std::string picture, lut;
    if (picture.empty())
    {
        set_bench_monitor_tables();
        // Only the table values are needed here, as the child does the mapping, so the switch goes
        // off at once.
        monitor_curves.enabled = 0;
        pixel_buffer table{};
        // A lookup table as a picture one row high: column i holds the output for input i.
        alloc_pixel_buffer(&table, pixel_type_rgb24, 256, 1, 72);
        for (int i = 0; i < 256; i++)
        {
            // Samples are stored blue, green, red, so column 255 holds 215, 235, 250.
            table.rows[0][3 * i] = monitor_curves.b[i];
            table.rows[0][3 * i + 1] = monitor_curves.g[i];
            table.rows[0][3 * i + 2] = monitor_curves.r[i];
        }
        lut = get_vips_copy(table, "monitor_lut");
        free_pixel_buffer(&table);
        // Set last, because a filled picture path is what marks this block as done.
        picture = get_vips_copy(get_photo_like(pixel_type_rgb24), "monitor24");
    }
    if (picture.empty() || lut.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    time_child(state, {"/usr/bin/vips", "maplut", picture, bench_folder() + "/mapped.v", lut});
}
BENCHMARK(BM_monitor_tables_display_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
