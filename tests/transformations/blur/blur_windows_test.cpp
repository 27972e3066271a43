// The blur windows on the headless backend: Gaussian Blur's preview inside its window (crop,
// panning, the divider, 2:1, the chrominance item), the full-size output computed only by Run
// or at OK, and Median Blur's radius shown only for its Variable method.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/transformation_entry.h"
#include "image/blur_engine.h"
#include "image/image_tree.h"
#include "image/strip_runner.h"
#include "image/tree_walk.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "transformations/split_preview.h"
#include "transformations/transformation_window.h"

namespace
{

int full_runs = 0;

// Counts the full-size runs: the crop's runs are too small to open a progress window, and
// the strip runner offers one only to runs of more rows than the preview shows.
void count_titled_run(progress_state *, int32_t total, const char16_t *title, bool)
{
    if (title && std::u16string(title) == u"Gaussian Blur" && total > 300)
        full_runs++;
}
int32_t low_threshold()
{
    return 1;
}

class blur_windows_test : public control_test
{
protected:
    image *photo = nullptr;
    strip_runner_hooks saved_hooks{};

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        saved_hooks = strip_hooks;
        strip_hooks.open_progress = count_titled_run;
        strip_hooks.progress_threshold = low_threshold;
        full_runs = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 900, 700, 300.0));
        fill_pattern(&photo->output, 3);
    }

    void TearDown() override
    {
        destroy_image_root();
        strip_hooks = saved_hooks;
        control_test::TearDown();
    }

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

    image *open_new(transformation_open_entry open)
    {
        EXPECT_EQ(open(photo, 0, nullptr), 0);
        image *made = window_image();
        EXPECT_NE(made, nullptr);
        return made;
    }

    static split_preview *preview(image *img) { return get_transformation_window(img->window)->split; }

    static void release_radius(HWND window, int radius)
    {
        const LPARAM value = LPARAM(radius * slider_scale / 256);
        SendMessageW(window, slider_moved_message, 103, value);
        SendMessageW(window, slider_released_message, 103, value);
    }

    static void drag(HWND window, int x0, int y0, int x1, int y1)
    {
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
        SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x1, y1));
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x1, y1));
    }

    // The blur of the photo by the engine, as the full output must be.
    void expect_full_blur(image *made, int radius)
    {
        pixel_buffer expected{};
        const int runs = full_runs;
        ASSERT_FALSE(gaussian_blur_image(&photo->output, &expected, radius, 0));
        full_runs = runs;
        EXPECT_TRUE(same_rows(expected, made->output));
        free_pixel_buffer(&expected);
    }
};

} // namespace

TEST_F(blur_windows_test, gaussian_previews_a_crop_and_runs_the_full_output_only_when_stale)
{
    image *made = open_new(open_entry_of(u"gaussian_blur"));
    split_preview *p = preview(made);
    ASSERT_NE(p, nullptr);
    // A new image starts as a copy of its input, stale; only the crop is blurred.
    EXPECT_TRUE(p->stale);
    EXPECT_TRUE(same_rows(photo->output, made->output));
    EXPECT_EQ(full_runs, 0);
    ASSERT_TRUE(has_pixels(&p->result_crop));
    EXPECT_LE(p->result_crop.width, p->rect.right - p->rect.left);
    EXPECT_FALSE(same_rows(p->input_crop, p->result_crop));

    SendMessageW(made->window, image_bar_click_message, run_bar_id, 0);
    EXPECT_EQ(full_runs, 1);
    EXPECT_FALSE(p->stale);
    expect_full_blur(made, 3);
    SendMessageW(made->window, image_bar_click_message, run_bar_id, 0);
    EXPECT_EQ(full_runs, 1) << "Run computes only a stale output";

    release_radius(made->window, 8);
    EXPECT_TRUE(p->stale);
    EXPECT_EQ(full_runs, 1);
    EXPECT_NE(std::u16string(made->command_line).find(u"radius 8"), std::u16string::npos);
    UpdateWindow(made->window);
    pump();
    EXPECT_FALSE(
        headless_save_png(made->window, test_output_path("screenshots/gaussian_blur_window.png").c_str(), true));
    // OK right after a change computes before closing.
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(full_runs, 2);
    expect_full_blur(made, 8);
}

TEST_F(blur_windows_test, the_preview_pans_inside_the_image_doubles_and_the_divider_moves)
{
    image *made = open_new(open_entry_of(u"gaussian_blur"));
    split_preview *p = preview(made);
    HWND window = made->window;
    SendMessageW(window, image_bar_click_message, run_bar_id, 0);
    ASSERT_FALSE(p->stale);
    const int cx = p->centre_x, cy = p->centre_y;
    const int x = (p->rect.left + p->rect.right) / 2, y = (p->rect.top + p->rect.bottom) / 2;
    // A short pan moves the centre against the mouse across and with it down.
    drag(window, x, y, x - 30, y + 20);
    EXPECT_EQ(p->centre_x, cx + 30);
    EXPECT_EQ(p->centre_y, cy + 20);
    // Far past the corner: the crop stays whole inside the image and the centre follows it.
    drag(window, x, y, x - 5000, y + 5000);
    const int crop_w = p->input_crop.width, crop_h = p->input_crop.height;
    EXPECT_EQ(p->centre_x, 900 - crop_w + crop_w / 2);
    EXPECT_EQ(p->centre_y, 700 - crop_h + crop_h / 2);
    EXPECT_FALSE(p->stale) << "panning changes no setting";

    ASSERT_FALSE(p->doubled);
    set_image_bar_button_down(p->double_bar, 0, true);
    SendMessageW(window, image_bar_click_message, double_bar_id, 0);
    EXPECT_TRUE(p->doubled);
    EXPECT_EQ(p->result_doubled.width, p->result_crop.width / 2 * 2);

    // Room to move the divider: the window opens at its least size.
    RECT frame{};
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + 200, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(p->stale) << "a new size previews again, marking the output stale";
    RECT client{};
    GetClientRect(window, &client);
    const int split = p->split_x, left = p->rect.left;
    drag(window, split, client.bottom / 2, split + 40, client.bottom / 2);
    EXPECT_EQ(p->split_x, split + 40);
    EXPECT_EQ(p->rect.left, left + 40);
    // Never left of the controls.
    drag(window, p->split_x, client.bottom / 2, 0, client.bottom / 2);
    EXPECT_EQ(p->split_x, p->panel_min_width);

    // The Settings menu's "Blur chrominance only" of a colour image.
    SendMessageW(window, image_bar_click_message, run_bar_id, 0);
    SendMessageW(window, WM_COMMAND, 104, 0);
    EXPECT_NE(std::u16string(made->command_line).find(u" what 1"), std::u16string::npos);
    EXPECT_TRUE(p->stale);
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

TEST_F(blur_windows_test, precise_gaussian_previews_in_its_window_too)
{
    image *made = open_new(open_entry_of(u"precise_gaussian_blur"));
    split_preview *p = preview(made);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->stale);
    EXPECT_FALSE(same_rows(p->input_crop, p->result_crop));
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_FALSE(same_rows(photo->output, made->output));
}

TEST_F(blur_windows_test, median_shows_its_radius_only_for_the_variable_method)
{
    image *made = open_new(open_entry_of(u"median_blur"));
    HWND slider_window = GetDlgItem(made->window, 103);
    EXPECT_FALSE(IsWindowVisible(slider_window));
    SendMessageW(made->window, popup_list_changed_message, 101, 2);
    EXPECT_TRUE(IsWindowVisible(slider_window));
    EXPECT_NE(std::u16string(made->command_line).find(u"kernel 2"), std::u16string::npos);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->output.type, pixel_type_rgb24);
}

TEST_F(blur_windows_test, precise_gaussian_takes_a_radius_amount_and_a_blur_mask_of_its_own)
{
    image *made = open_new(open_entry_of(u"precise_gaussian_blur"));
    HWND window = made->window;
    split_preview *p = preview(made);
    HWND radius_amount = GetDlgItem(window, 108), box = GetDlgItem(window, 110), blur_mask = GetDlgItem(window, 107);
    ASSERT_TRUE(radius_amount && box && blur_mask);
    EXPECT_TRUE(IsWindowVisible(radius_amount));
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(IsWindowVisible(blur_mask)) << "the amount mask serves as the blur mask";

    SendMessageW(window, image_bar_click_message, 109, 0);
    ASSERT_FALSE(p->stale);
    SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(110, BN_CLICKED), LPARAM(box));
    EXPECT_TRUE(IsWindowVisible(blur_mask));
    EXPECT_NE(std::u16string(made->command_line).find(u"same_mask 0"), std::u16string::npos);
    EXPECT_TRUE(p->stale);

    // A blur mask black on the left half: the crop about the middle is blurred on its right only,
    // exactly as the full output is there (but for the kernel's reach at the crop's edges).
    pixel_buffer &mask = made->mask_slots[2]->mask_pixels;
    ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, 900, 700, 300.0));
    for (int32_t y = 0; y < 700; y++)
        std::memset(mask.rows[y] + 450, 255, 450);
    SendMessageW(window, mask_changed_message, WPARAM(made), 2);
    SendMessageW(window, image_bar_click_message, 109, 0);
    ASSERT_FALSE(p->stale);
    const int32_t x0 = p->centre_x - p->result_crop.width / 2, y0 = p->centre_y - p->result_crop.height / 2;
    ASSERT_LT(x0, 450);
    ASSERT_GT(x0 + p->result_crop.width, 451);
    bool blurred_right = false;
    const int32_t reach = 2;
    for (int32_t y = reach; y < p->result_crop.height - reach; y++)
    {
        const uint8_t *full = made->output.rows[y0 + y] + 3 * x0;
        ASSERT_EQ(std::memcmp(p->result_crop.rows[y] + 3 * reach, full + 3 * reach,
                              size_t(3 * (p->result_crop.width - 2 * reach))),
                  0)
            << "row " << y;
        ASSERT_EQ(std::memcmp(full, photo->output.rows[y0 + y] + 3 * x0, size_t(3 * (450 - x0))), 0) << "row " << y;
        blurred_right |= std::memcmp(full + 3 * (450 - x0), photo->output.rows[y0 + y] + 3 * 450, 3) != 0;
    }
    EXPECT_TRUE(blurred_right);

    // No radius: nothing blurred anywhere.
    amount_settings none{};
    get_amount_control_settings(radius_amount, &none);
    none.amount = 0;
    set_amount_control_settings(radius_amount, &none);
    SendMessageW(window, amount_changed_message, 108, 0);
    EXPECT_NE(std::u16string(made->command_line).find(u"radius_amount v1 0 "), std::u16string::npos);
    EXPECT_TRUE(same_rows(p->input_crop, p->result_crop));

    // Reset All closes the blur mask and gives the amount mask its part back.
    SendMessageW(window, WM_COMMAND, menu_reset, 0);
    EXPECT_EQ(mask.type, pixel_type_none);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(IsWindowVisible(blur_mask));
    EXPECT_FALSE(same_rows(p->input_crop, p->result_crop)) << "the radius amount is back at 100%";
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

TEST_F(blur_windows_test, linear_blur_previews_an_edge_as_a_ramp_and_follows_the_compass)
{
    // Black left of column 450, white from it: at angle 0 the tent of radius 3 makes a ramp of
    // 4r + 1 pixels, the 4r inside it between black and white.
    for (int32_t y = 0; y < 700; y++)
        for (int32_t x = 0; x < 900; x++)
            std::memset(px8(photo->output, x, y), x < 450 ? 0 : 255, 3);
    image *made = open_new(open_entry_of(u"linear_blur"));
    split_preview *p = preview(made);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(has_pixels(&p->result_crop));
    const pixel_buffer &crop = p->result_crop;
    int between = 0;
    for (int32_t x = 0; x < crop.width; x++)
        between += crop.rows[crop.height / 2][3 * x] % 255 != 0;
    EXPECT_EQ(between, 12);

    // Dragging the compass turns the angle (half a turn from straight down is straight up) and
    // waits; letting go previews and wants a run.
    SendMessageW(made->window, image_bar_click_message, 106, 0);
    ASSERT_FALSE(p->stale);
    transformation_window *w = get_transformation_window(made->window);
    const double *angle =
        reinterpret_cast<const double *>(static_cast<const char *>(w->run.settings) + sizeof(amount_settings) + 8);
    SendMessageW(made->window, compass_dragged_message, 104, 10008 / 2);
    EXPECT_DOUBLE_EQ(*angle, 90);
    EXPECT_FALSE(p->stale);
    SendMessageW(made->window, compass_changed_message, 104, 10008 / 2);
    EXPECT_TRUE(p->stale);
    EXPECT_NE(std::u16string(made->command_line).find(u"angle 90"), std::u16string::npos);
    between = 0;
    for (int32_t x = 0; x < crop.width; x++)
        between += crop.rows[crop.height / 2][3 * x] % 255 != 0;
    EXPECT_EQ(between, 0) << "a vertical blur leaves a vertical edge";
    UpdateWindow(made->window);
    pump();
    EXPECT_FALSE(headless_save_png(made->window, test_output_path("screenshots/linear_blur_window.png").c_str(), true));
    // Back to the horizontal: OK computes the whole output with its ramp.
    SendMessageW(made->window, compass_changed_message, 104, 10008 * 3 / 4);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
    between = 0;
    for (int32_t x = 0; x < 900; x++)
        between += made->output.rows[350][3 * x] % 255 != 0;
    EXPECT_EQ(between, 12);
}

namespace
{
int spin_runs = 0;
void count_spin_run(progress_state *, int32_t, const char16_t *title, bool)
{
    if (title && (std::u16string(title) == u"Spin Blur" || std::u16string(title) == u"Zoom Blur"))
        spin_runs++;
}
} // namespace

TEST_F(blur_windows_test, spin_and_zoom_cancel_put_back_the_output_of_the_opening_without_a_run)
{
    strip_hooks.open_progress = count_spin_run;
    for (const char16_t *command : {u"spin_blur", u"zoom_blur"})
    {
        image *made = open_new(open_entry_of(command));
        SendMessageW(made->window, slider_moved_message, 102, 300);
        SendMessageW(made->window, slider_released_message, 102, 300);
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        ASSERT_EQ(made->window, nullptr);
        test_buffer opened;
        ASSERT_FALSE(copy_pixel_buffer(&made->output, opened.get()));
        ASSERT_FALSE(same_rows(photo->output, made->output));

        const std::u16string line = made->command_line;
        arg_list args;
        split_args(&args, line.c_str());
        ASSERT_EQ(open_entry_of(command)(made, args.count, args.tokens), 0);
        free_args(&args);
        SendMessageW(made->window, slider_moved_message, 102, 600);
        SendMessageW(made->window, slider_released_message, 102, 600);
        EXPECT_FALSE(same_rows(opened.b, made->output));
        spin_runs = 0;
        SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
        EXPECT_EQ(made->window, nullptr);
        EXPECT_EQ(spin_runs, 0) << "Cancel copies the kept output back";
        EXPECT_TRUE(same_rows(opened.b, made->output));
        EXPECT_EQ(std::u16string(made->command_line), line);
        boxes.clear(); // Cancel asks whether to abandon the changes
    }
}
