// Previews at the pane's scale, in the frame headless: a window allowed to preview on the input
// reduced to the pane shows there what its full-size result looks like reduced, the full-size
// output follows only when a view renders the output or at OK and Apply, and is the run entry's,
// and a view that does not show the whole image reduced gets the full-size output at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/area_average.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "shell/display_modes.h"
#include "shell/frame.h"
#include "shell/frame_state.h"
#include "shell/theme.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/headless_frame.h"
#include "transformations/transformation_window.h"

namespace
{

constexpr int32_t pane_scale_photo_width = 2400, pane_scale_photo_height = 1600;

// Smooth ramps and waves with a hard-edged disc: the detail a photo has at the pane's scale,
// without texture finer than a pane pixel (which no reduced preview can show alike).
void pane_scale_fill_photo(pixel_buffer *b)
{
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t x = 0; x < b->width; x++)
        {
            uint8_t *p = b->rows[y] + size_t(3) * x;
            const double dx = x - b->width * 0.6, dy = y - b->height * 0.4;
            const bool disc = dx * dx + dy * dy < 250.0 * 250.0;
            p[0] = uint8_t(std::lround(127 + 100 * std::sin(x / 61.0) * std::cos(y / 47.0)));
            p[1] = uint8_t(x * 255 / (b->width - 1));
            p[2] = disc ? 230 : uint8_t(y * 200 / (b->height - 1));
        }
}

class pane_scale_preview_test : public control_test
{
protected:
    HWND frame = nullptr;
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        frame = create_headless_frame();
        ASSERT_TRUE(frame);
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, pane_scale_photo_width, pane_scale_photo_height, 300.0));
        pane_scale_fill_photo(&photo->output);
        select_image(photo);
        notify_image_changed(photo, true);
        pump_frame();
        // Time moves only when a test says so: the full-size output comes when it is let.
        headless_use_virtual_clock(true);
    }

    void TearDown() override
    {
        destroy_headless_frame();
        destroy_image_root();
        control_test::TearDown();
    }

    void pump_frame() { pump_headless_frame(frame); }

    // A window editing an image the run entry made with the line.
    image *open_edited(const char16_t *command, const std::u16string &line)
    {
        image *made = nullptr;
        EXPECT_FALSE(insert_image_after(&made, photo, 1, 0, 0, 0, bypass_active, u"Edited"));
        arg_list args;
        split_args(&args, line.c_str());
        EXPECT_EQ(run_entry_of(command)(photo, made, args.count, args.tokens), 0);
        replace_text(&made->command_line, line.c_str());
        select_image(made);
        EXPECT_EQ(open_entry_of(command)(made, args.count, args.tokens), 0);
        free_args(&args);
        pump_frame();
        EXPECT_NE(made->window, nullptr);
        return made;
    }

    // A window on a new image after the photo, with its default settings.
    image *open_new(const char16_t *command)
    {
        select_image(photo);
        EXPECT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        pump_frame();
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

    // The run entry's output of the line on the photo, into an image outside the tree.
    pixel_buffer full_result(const char16_t *command, const std::u16string &line)
    {
        image out{};
        arg_list args;
        split_args(&args, line.c_str());
        EXPECT_EQ(run_entry_of(command)(photo, &out, args.count, args.tokens), 0);
        free_args(&args);
        return out.output;
    }

    static void preview_by_button(image *made)
    {
        SendMessageW(made->window, image_bar_click_message, button_preview, 0);
    }
};

struct pane_scale_difference
{
    double mean;
    int largest;
    double share_over_8; // of the samples
};

// The pane's bitmap (bottom row first, as the buffers) against a buffer of its size.
pane_scale_difference pane_scale_compare(const pixel_buffer &shown, const pixel_buffer &expected)
{
    pane_scale_difference d{0, 0, 0};
    int64_t sum = 0, over = 0, count = 0;
    for (int32_t y = 0; y < shown.height; y++)
        for (int32_t x = 0; x < 3 * shown.width; x++)
        {
            const int e = std::abs(int(shown.rows[y][x]) - int(expected.rows[y][x]));
            sum += e;
            over += e > 8;
            d.largest = std::max(d.largest, e);
            count++;
        }
    d.mean = double(sum) / double(count);
    d.share_over_8 = double(over) / double(count);
    return d;
}

struct pane_scale_case
{
    const char16_t *command;
    std::u16string line;
    // Of the samples more than 8 levels off: more where the map squeezes the photo many times
    // into a pane pixel, whose reduced full result is itself the mean of scattered points.
    double share_over_8 = 0.01;
};

std::u16string pane_scale_motion_line()
{
    std::u16string line = u"motion_blur 0 stepsize 20 amt 1.0000 noffsets 12 offsets";
    for (int i = 0; i < 12; i++)
        line += u" " + utf8_to_utf16(std::to_string(3 * i)) + u" " + utf8_to_utf16(std::to_string(i));
    return line + u" display 1 sync_scroll 1 auto_preview 1";
}

} // namespace

// What the pane shows right after a change is the full-size result reduced to the pane, within
// what reducing before rather than after the process can change: the two orders differ only by
// sampling (a bilinear sample between reduced pixels against the mean of full-size samples), a
// level or two on average over smooth detail, and more only along hard edges (the disc's, a
// spiral's seams), which are a small share of the pane.  Nothing computes the full-size output
// while the pane shows the reduced one, however long the user looks; zoomed in, the pane renders
// the output, which then follows and is exactly the run entry's for the window's line.
TEST_F(pane_scale_preview_test, the_pane_shows_the_full_result_reduced_and_the_full_output_follows)
{
    const pane_scale_case cases[] = {
        // An output of another size, which follows the input's (first: no image below it yet
        // depends on the size it changes).
        {u"kaleidoscope", u"kaleidoscope 0 xc 0.5 yc 0.5 xc1 0.8 yc1 0.5 n 6 style 2 circular 0 display 2 "
                          u"auto_preview 1"},
        {u"motion_blur", pane_scale_motion_line()},
        {u"lens_distortion", u"lens_distortion 0 method 1 xc 0.4500 yc 0.5500 kappa 0.0000 scale 1.1000 a3 0.1000 "
                             u"a5 -0.0500 display 1 sync_scroll 1 auto_preview 1"},
        {u"spiral", u""},
        {u"chromatic_aberration", u""},
        {u"distort", u""},
        {u"light_falloff", u"light_falloff 0 curve_info 2 2 0 128 255 255 curve_info16 2 2 0 32768 65535 65535 "
                           u"darken_lighten 2 display 2 sync_scroll 1 auto_preview 1"},
        // Squeezed towards the left and stretched towards the right, off centre, with the input
        // ending inside the pane (the fallback's edge).
        {u"conformal_mapping", u"conformal_mapping 0 code 2 tile 0 antialias 0 power1 1.5000 power2 0.8000 xc 0.4000 "
                               u"yc 0.5000 display 2 sync_scroll 1 auto_preview 1"},
        // The defaults: the inverse tiled, squeezed everywhere and most at the centre.
        {u"conformal_mapping", u"", 0.05},
    };
    for (const pane_scale_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command));
        image *made = c.line.empty() ? open_new(c.command) : open_edited(c.command, c.line);
        ASSERT_TRUE(made && made->window);
        ASSERT_EQ(current_image, made);
        ASSERT_LT(made->own_view.zoom, 0.5);
        // The output is spoilt first so that only a new full-size run can make it right again.
        std::fill(made->output.rows[0], made->output.rows[0] + made->output.row_bytes, uint8_t(1));
        preview_by_button(made);
        ASSERT_TRUE(made->output_pending) << "the preview was not made at the pane's scale";
        const pixel_buffer &shown = made->own_display.display_bitmap;
        ASSERT_EQ(shown.type, pixel_type_rgb24);
        pixel_buffer full = full_result(c.command, made->command_line);
        pixel_buffer reduced{};
        ASSERT_FALSE(area_average_image(&full, &reduced, shown.width, shown.height));
        const pane_scale_difference d = pane_scale_compare(shown, reduced);
        EXPECT_LT(d.mean, 1.5);
        EXPECT_LT(d.share_over_8, c.share_over_8);
        const auto version = made->output_version;
        pump_frame();
        headless_advance_clock(60000);
        pump_frame();
        EXPECT_TRUE(made->output_pending);
        EXPECT_EQ(made->output_version, version);
        made->own_view.zoom = 1;
        free_pixel_buffer(&made->own_display.display_bitmap);
        InvalidateRect(frame, nullptr, FALSE);
        pump_frame();
        EXPECT_FALSE(made->output_pending);
        EXPECT_TRUE(same_rows(made->output, full));
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        pump_frame();
        free_pixel_buffer(&reduced);
        free_pixel_buffer(&full);
    }
}

// Apply right after a preview at the pane's scale keeps the run entry's full-size output, and
// the full output is not computed a second time when a view renders it.
TEST_F(pane_scale_preview_test, apply_after_a_scaled_preview_keeps_the_full_result)
{
    const std::u16string line = pane_scale_motion_line();
    pixel_buffer full = full_result(u"motion_blur", line);
    image *made = open_edited(u"motion_blur", line);
    ASSERT_TRUE(made->window);
    std::fill(made->output.rows[0], made->output.rows[0] + made->output.row_bytes, uint8_t(1));
    preview_by_button(made);
    ASSERT_TRUE(made->output_pending);
    SendMessageW(made->window, WM_COMMAND, button_apply, 1);
    EXPECT_FALSE(made->output_pending);
    EXPECT_TRUE(same_rows(made->output, full));
    const auto version = made->output_version;
    made->own_view.zoom = 1;
    free_pixel_buffer(&made->own_display.display_bitmap);
    InvalidateRect(frame, nullptr, FALSE);
    pump_frame();
    EXPECT_EQ(made->output_version, version);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    pump_frame();
    free_pixel_buffer(&full);
}

// Zoomed in so that the pane shows a part of the image at full size, there is nothing to reduce:
// the preview is the full-size output at once.
TEST_F(pane_scale_preview_test, a_view_at_full_size_previews_the_full_output_at_once)
{
    const std::u16string line = pane_scale_motion_line();
    pixel_buffer full = full_result(u"motion_blur", line);
    image *made = open_edited(u"motion_blur", line);
    made->own_view.zoom = 1;
    free_pixel_buffer(&made->own_display.display_bitmap);
    pump_frame();
    std::fill(made->output.rows[0], made->output.rows[0] + made->output.row_bytes, uint8_t(1));
    preview_by_button(made);
    EXPECT_FALSE(made->output_pending);
    EXPECT_TRUE(same_rows(made->output, full));
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    pump_frame();
    free_pixel_buffer(&full);
}

// Three changes of Motion Blur's strength on a 24-megapixel photo, as a user moves the slider and
// looks: each shows its reduced preview, and once the last is shown the window computes nothing
// more while the user only looks (its timers run out, the frame repaints), far below one
// full-size pass of several CPU-seconds.
TEST_F(pane_scale_preview_test, strength_changes_cost_only_their_reduced_previews)
{
    ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 6000, 4000, 300.0));
    pane_scale_fill_photo(&photo->output);
    notify_image_changed(photo, true);
    pump_frame();
    // A stroke of 30 points over 60 by 20 pixels; the edited image already holds its output.
    std::u16string line = u"motion_blur 0 stepsize 20 amt 1.0000 noffsets 30 offsets";
    for (int i = 0; i < 30; i++)
        line += u" " + utf8_to_utf16(std::to_string(2 * i)) + u" " + utf8_to_utf16(std::to_string(2 * i / 3));
    line += u" display 1 sync_scroll 1 auto_preview 1";
    image *made = nullptr;
    ASSERT_FALSE(insert_image_after(&made, photo, 1, 0, 0, 0, bypass_active, u"Edited"));
    ASSERT_FALSE(copy_pixel_buffer(&photo->output, &made->output));
    replace_text(&made->command_line, line.c_str());
    select_image(made);
    arg_list args;
    split_args(&args, line.c_str());
    ASSERT_EQ(open_entry_of(u"motion_blur")(made, args.count, args.tokens), 0);
    free_args(&args);
    pump_frame();
    ASSERT_TRUE(made->window);
    ASSERT_LT(made->own_view.zoom, 0.5);

    constexpr int strength_slider_id = 105;
    timespec before{};
    for (const int percent : {150, 200, 120})
    {
        SendMessageW(made->window, slider_released_message, strength_slider_id, percent * slider_scale / 500);
        ASSERT_TRUE(made->output_pending) << "the preview was not made at the pane's scale";
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        pump_frame();
    }
    const auto version = made->output_version;
    headless_advance_clock(60000);
    pump_frame();
    headless_advance_clock(60000);
    pump_frame();
    timespec after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double seconds = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
    RecordProperty("cpu_ms_after_last_preview", int(seconds * 1000));
    EXPECT_LT(seconds, 3.0);
    EXPECT_TRUE(made->output_pending);
    EXPECT_EQ(made->output_version, version);
    // Closed without the full-size pass that OK would make.
    SendMessageW(made->window, close_without_restore_message, 0, 0);
    pump_frame();
}
