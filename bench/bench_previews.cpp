// Previews a user waits on: every transformation window, opened headless on a 24-megapixel RGB
// 8-bit photo shown fitted in the frame's pane, has one control changed as a user changes it
// (its amount control moved, or the Preview button for a window without one), and the time runs
// until the pane's picture (and the window's own preview, where it has one) is painted again.  One row per window of the transformation table;
// the thread count is the program's (taskset and set_processor_count choose it).  A window whose
// preview leaves the full-size output until a view or OK needs it reports it in the counter
// "deferred".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/strip_runner.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "shell/display_modes.h"
#include "shell/frame.h"
#include "shell/frame_state.h"
#include "shell/preferences.h"
#include "shell/program_hooks.h"
#include "shell/session_state.h"
#include "shell/theme.h"
#include "tests/support/drawn_bitmaps.h"
#include "tests/support/temp_folder.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

// The headless frame showing the photo, made once; message boxes are answered OK and choosers
// fail, so that no window waits on a person.
struct previews_bench
{
    temp_folder settings;
    HWND frame = nullptr;
    image *photo = nullptr;
    bool ready = false;

    previews_bench()
    {
        headless_reset();
        install_program_hooks();
        strip_hooks = {};
        headless_set_message_box_hook([](HWND, const char16_t *, const char16_t *, UINT, void *) { return 1; },
                                      nullptr);
        headless_fail_file_choosers(true);
        if (link_interface_bitmaps(settings))
            return;
        set_default_theme();
        set_default_preferences();
        set_default_session_state();
        batch_running = 0;
        side_by_side = false;
        if (create_image_root())
            return;
        install_display_mode_calls();
        register_frame_class();
        frame = CreateWindowExW(0, frame_class_name, u"Lumora", WS_OVERLAPPEDWINDOW, 0, 0, 1600, 1000, nullptr,
                                nullptr, nullptr, nullptr);
        if (!frame)
            return;
        ShowWindow(frame, SW_SHOW);
        if (create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo") ||
            copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &photo->output))
            return;
        select_image(photo);
        notify_image_changed(photo, true);
        pump();
        ready = true;
    }

    void pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        UpdateWindow(frame);
    }

    // The image a window was opened on.
    static image *window_image()
    {
        image *found = nullptr;
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found;
    }

    // The full-size output that a preview at the pane's scale left until it is needed.
    static bool full_output_deferred(const image *made)
    {
        const transformation_window *w =
            made && is_transformation_window(made->window) ? get_transformation_window(made->window) : nullptr;
        return w && w->full_output_pending;
    }
};

// Settings a user has made before moving a control, for the windows whose defaults leave the
// photo as it is (an empty motion path, a lens without distortion): the window edits an image
// made with them.
std::u16string made_settings(const char16_t *command)
{
    const std::u16string name = command;
    if (name == u"motion_blur")
    {
        // A stroke of 30 points over 60 by 20 pixels.
        std::u16string line = u"motion_blur 0 stepsize 20 amt 1.0000 noffsets 30 offsets";
        for (int i = 0; i < 30; i++)
        {
            line += u' ';
            line += utf8_to_utf16(std::to_string(2 * i));
            line += u' ';
            line += utf8_to_utf16(std::to_string(2 * i / 3));
        }
        return line + u" display 1 sync_scroll 1 auto_preview 1";
    }
    if (name == u"lens_distortion")
        return u"lens_distortion 0 method 1 xc 0.4500 yc 0.5500 kappa 0.0000 scale 1.1000 a3 0.1000 a5 -0.0500 "
               u"display 1 sync_scroll 1 auto_preview 1";
    return {};
}

previews_bench &get_bench()
{
    static previews_bench b;
    return b;
}

void BM_preview(benchmark::State &state, const char16_t *command)
{
    previews_bench &b = get_bench();
    const transformation_entry *row = find_transformation(command);
    if (!b.ready || !row || !row->open || row->no_edit)
    {
        state.SkipWithError("no headless frame or no window");
        return;
    }
    select_image(b.photo);
    const std::u16string line = made_settings(command);
    uint8_t failed;
    if (line.empty())
        failed = row->open(b.photo, 0, nullptr);
    else
    {
        image *edited = nullptr;
        arg_list args;
        split_args(&args, line.c_str());
        failed = insert_image_after(&edited, b.photo, 1, 0, 0, 0, bypass_active, row->title) ||
                 row->run(b.photo, edited, args.count, args.tokens);
        if (!failed)
        {
            replace_text(&edited->command_line, line.c_str());
            select_image(edited);
            failed = row->open(edited, args.count, args.tokens);
        }
        free_args(&args);
    }
    if (failed)
    {
        state.SkipWithError("the window did not open");
        return;
    }
    b.pump();
    image *made = previews_bench::window_image();
    transformation_window *w =
        made && is_transformation_window(made->window) ? get_transformation_window(made->window) : nullptr;
    if (!w || !w->run.auto_preview)
    {
        // A window of its own (a tool, a file step, a page layout).
        if (made && made->window)
            SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
        b.pump();
        state.SkipWithError("not a transformation window");
        return;
    }
    amount_settings amount{};
    if (w->amount)
        get_amount_control_settings(w->amount, &amount);
    const int32_t base = amount.amount;
    const int32_t moved = base > amount_full / 2 ? base - 500 : base + 500;
    int64_t rounds = 0, deferred = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (w->amount)
        {
            amount.amount = rounds % 2 ? base : moved;
            set_amount_control_settings(w->amount, &amount);
        }
        state.ResumeTiming();
        if (w->amount && base >= 0)
            SendMessageW(made->window, amount_changed_message, amount_control_id, 0);
        else
            SendMessageW(made->window, image_bar_click_message, button_preview, 0);
        UpdateWindow(b.frame);
        // An in-window preview paints in the window itself.
        UpdateWindow(made->window);
        state.PauseTiming();
        deferred += previews_bench::full_output_deferred(made) ? 1 : 0;
        rounds++;
        state.ResumeTiming();
    }
    state.counters["deferred"] = double(deferred) / double(rounds ? rounds : 1);
    state.counters["threads"] = get_processor_count();
    if (made->window)
        SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    b.pump();
}

// One row per table row with an open entry; LUMORA_BENCH_PREVIEW_THREADS sets the thread count.
[[maybe_unused]] const bool previews_registered = []
{
    if (const char *threads = std::getenv("LUMORA_BENCH_PREVIEW_THREADS"))
        set_processor_count(std::atoi(threads));
    for (const transformation_entry *row = transformation_table; row->command; row++)
    {
        // The open entries are filled at start-up, after this: rows without one skip themselves.
        const std::string name = "BM_preview/" + utf16_to_utf8(row->command);
        benchmark::RegisterBenchmark(name.c_str(), BM_preview, row->command)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(4);
    }
    return true;
}();

} // namespace
