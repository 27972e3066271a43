// Replays whose cost must grow with their length, not faster: a script of chained Invert steps
// over a small picture replayed by the program, and a mask file of rectangles, each at 100 and
// 1,000 steps.  Per step the two lengths should cost about the same.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "files/bmp.h"
#include "foundation/args.h"
#include "image/pixel_buffer.h"
#include "masks/mask_replay.h"
#include "masks/mask_state.h"
#include "masks/mask_text.h"
#include "platform/unicode.h"

namespace
{

// A 64 x 48 picture beside the script, read by its first step.
std::string write_small_picture()
{
    const std::string path = bench_folder() + "/small.bmp";
    pixel_buffer picture{};
    alloc_pixel_buffer(&picture, pixel_type_rgb24, 64, 48, 72);
    for (int32_t y = 0; y < 48; y++)
        for (int32_t x = 0; x < 3 * 64; x++)
            picture.rows[y][x] = uint8_t(x * 3 + y);
    write_bmp_file(utf8_to_utf16(path).c_str(), &picture, false, false);
    free_pixel_buffer(&picture);
    return path;
}

// The script: File Open, then steps Invert steps each on the one before.
std::string write_invert_script(int steps)
{
    const std::string picture = write_small_picture();
    std::u16string text = u"script 1.0\r\nautorecalc 1\r\n";
    text += u"image index 1 caption \u2033Start\u2033 parent -1 bypass 0 same_size 0 size_specific 0 n_inputs 0 "
            u"n_masks 0 command \u2034file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt \u2033\u2033 "
            u"file1 \u2033" +
            utf8_to_utf16(picture) + u"\u2033\u2034\r\nend_image\r\n";
    for (int k = 2; k <= steps + 1; k++)
    {
        const std::u16string index = utf8_to_utf16(std::to_string(k));
        const std::u16string parent = utf8_to_utf16(std::to_string(k - 1));
        text += u"image index " + index + u" caption \u2033Invert\u2033 parent " + parent +
                u" bypass 0 same_size 1 size_specific 0 n_inputs 0 n_masks 0 command \u2034invert 1.0\u2034\r\n"
                u"end_image\r\n";
    }
    text += u"end\r\n";
    const std::string path = bench_folder() + "/invert " + std::to_string(steps) + ".script";
    const std::string bytes = utf16_to_utf8(text);
    write_bench_file(path, bytes.data(), bytes.size());
    return path;
}

// The program itself, without a display, replaying the script and ending: the browser, the
// panes and every other window take part as they do for a user.
void BM_script_replay_invert_steps(benchmark::State &state)
{
    const int steps = int(state.range(0));
    const std::string script = write_invert_script(steps);
    const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora").string();
    const std::string settings = bench_folder() + "/settings " + std::to_string(steps);
    std::filesystem::create_directories(settings);
    std::filesystem::permissions(settings, std::filesystem::perms::owner_all);
    time_child(state, {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME=" + settings,
                       "XDG_RUNTIME_DIR=" + settings, program, script, "exit_when_done"});
    state.counters["per_step_ms"] = benchmark::Counter(
        double(steps) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_script_replay_invert_steps)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// A mask state over base, as the mask window keeps one.
mask_window_state *new_mask_state(pixel_buffer *base)
{
    auto *s = static_cast<mask_window_state *>(std::calloc(1, sizeof(mask_window_state)));
    s->base_pixels = base;
    s->base_width = base->width;
    s->base_height = base->height;
    s->slot_index = -1;
    reset_mask_settings(s, 0, nullptr);
    clear_mask_operations(s);
    replay_mask_operations(s);
    return s;
}

void free_mask(mask_window_state *s)
{
    free_mask_state(s);
    std::free(s);
}

void BM_mask_replay_rectangles(benchmark::State &state)
{
    const int steps = int(state.range(0));
    pixel_buffer base{};
    alloc_pixel_buffer(&base, pixel_type_gray8, 64, 48, 72);
    mask_window_state *made = new_mask_state(&base);
    for (int k = 0; k < steps; k++)
    {
        made->shape_x0 = k % 50, made->shape_y0 = k % 40;
        made->shape_x1 = made->shape_x0 + 10, made->shape_y1 = made->shape_y0 + 5;
        record_mask_operation(made, mask_op_rectangle);
    }
    char16_t *text = make_mask_settings_text(made, false);
    free_mask(made);
    arg_list args;
    split_args(&args, text);
    for (auto _ : state)
    {
        mask_window_state *s = new_mask_state(&base);
        parse_mask_settings(args.count, args.tokens, s, false);
        free_mask(s);
    }
    std::free(text);
    free_pixel_buffer(&base);
    state.counters["per_step_ms"] = benchmark::Counter(
        double(steps) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_mask_replay_rectangles)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
