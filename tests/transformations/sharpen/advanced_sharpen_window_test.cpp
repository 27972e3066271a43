// The Advanced Sharpen window on the headless backend: its pages behind the tab strip, the
// detail histogram and threshold ramp as painted, the markers dragged along the ramp, the probe
// on the image panes and the preview that follows the settings.
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/probe.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "transformations/sharpen/detail_stages.h"
#include "transformations/split_preview.h"
#include "transformations/transformation_window.h"

namespace
{

// The window's own view as its file lays it out.
struct advanced_view
{
    RECT histogram[3], ramp[3], tabs;
    int32_t separator_y;
    detail_histogram counts;
    int32_t probe, probe_low, probe_high, dragged;
    uint8_t counted;
};

class advanced_sharpen_window_test : public control_test
{
protected:
    image *photo = nullptr;
    image *made = nullptr;
    transformation_window *w = nullptr;
    advanced_view *v = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        make_photo(400, 300);
    }

    // Flat 50 but one pixel of 100 at the centre (4, 4) of a 3 x 3 block.
    void make_photo(int32_t width, int32_t height)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, width, height, 300.0));
        for (int32_t y = 0; y < height; y++)
            std::memset(photo->output.rows[y], 50, size_t(width) * 3);
        std::memset(px8(photo->output, 4, 4), 100, 3);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    void open()
    {
        ASSERT_EQ(open_entry_of(u"advanced_sharpen")(photo, 0, nullptr), 0);
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &made);
        ASSERT_NE(made, nullptr);
        w = get_transformation_window(made->window);
        v = static_cast<advanced_view *>(w->own);
        ASSERT_NE(v, nullptr);
    }

    COLORREF pixel(int x, int y)
    {
        UpdateWindow(made->window);
        pump();
        return headless_get_pixel(made->window, x, y);
    }

    // Client point of a histogram row counted from the bottom.
    static int row_y(const RECT &r, int row) { return int(r.bottom) - 1 - row; }
    static int value_x(const RECT &r, int value) { return int(r.left + (r.right - r.left) * value / 255); }

    void press(int x, int y) { SendMessageW(made->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
    void move(int x, int y) { SendMessageW(made->window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
    void release(int x, int y) { SendMessageW(made->window, WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }

    // Drags the marker drawn in the given third (1 black, 2 white) at value from to value to.
    void drag(int tab, int third, int from, int to)
    {
        const RECT &r = v->ramp[tab];
        const int y = r.top + third * w->font.button_size / 3 + 2;
        press(std::min(value_x(r, from), int(r.right) - 1), y);
        ASSERT_GE(v->dragged, 0);
        const int x = int(r.left) + (to * (r.right - r.left) + 254) / 255;
        move(x, y);
        release(x, y);
    }

    void select_tab(int tab)
    {
        const RECT &t = v->tabs;
        press(t.left + (t.right - t.left) * (2 * tab + 1) / 6, (t.top + t.bottom) / 2);
        release(t.left, t.top);
    }

    bool line_has(const char16_t *text) { return std::u16string(made->command_line).find(text) != std::u16string::npos; }

    void probe(double x, double y, bool shift, UINT message = probe_down_message)
    {
        probe_event event{};
        event.pixels = &photo->output;
        event.shift = shift ? 1 : 0;
        event.image_x = x, event.image_y = y;
        event.img = photo;
        SendMessageW(made->window, message, WPARAM(&event), 0);
    }

    void save_picture(const char *name)
    {
        UpdateWindow(made->window);
        pump();
        EXPECT_FALSE(headless_save_png(made->window, test_output_path(std::string("screenshots/") + name).c_str(), true));
    }
};

} // namespace

TEST_F(advanced_sharpen_window_test, pages_histograms_and_ramps_are_painted_per_tab)
{
    open();
    ASSERT_EQ(w->split != nullptr, true);
    // Noise Reduction: the flat picture fills bin 0 (full height, black); grid lines of 150 every
    // 20 rows and 32 columns on gray 128.
    const RECT &h = v->histogram[0];
    EXPECT_EQ(v->counts.bins[0], v->counts.largest);
    EXPECT_EQ(v->counts.bins[50], 1);
    EXPECT_EQ(pixel(h.left, row_y(h, 40)), 0x000000u);
    EXPECT_EQ(pixel(h.left + 33, row_y(h, 21)), 0x808080u);
    EXPECT_EQ(pixel(h.left + 32, row_y(h, 21)), 0x969696u);
    EXPECT_EQ(pixel(h.left + 33, row_y(h, 40)), 0x969696u);
    // A bin of one count beside one of thousands shows only with High Histogram Expansion.
    const int lone = int(h.left) + (int(h.right - h.left) - 1) * 50 / 256 + 1;
    EXPECT_NE(pixel(lone, row_y(h, 1)), 0x000000u);
    SendMessageW(made->window, WM_COMMAND, 143, 0);
    EXPECT_TRUE(line_has(u"linearhist 2"));
    EXPECT_EQ(pixel(lone, row_y(h, 1)), 0x000000u);
    // The ramp: white where the stage acts fully, on the light grey strip.
    const RECT &r = v->ramp[0];
    EXPECT_EQ(pixel(r.left + 5, r.top + 3), 0xFFFFFFu);
    EXPECT_EQ(pixel(r.left + 5, r.top + 12), 0xC0C0C0u);
    save_picture("advanced_sharpen_noise_reduction.png");

    // Blur radius controls only on the first page; the speck page shows its own.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(made->window, 121)));
    select_tab(1);
    EXPECT_TRUE(line_has(u"uimode 1"));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(made->window, 121)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(made->window, 125)));
    // The speck histogram counts the preview's crop: one centre per 3 x 3 block, all flat.
    EXPECT_GT(v->counts.bins[0], 0);
    // Both speck markers stand at 255, black in the middle third and white in the lowest.
    save_picture("advanced_sharpen_speck_removal.png");
    select_tab(2);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(made->window, 134)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(made->window, 125)));
    // The Sharpen ramp is black below the band: default thresholds 0, 0, 255, 255 make it white
    // across but for level 255.
    EXPECT_EQ(pixel(v->ramp[2].left + 5, v->ramp[2].top + 3), 0xFFFFFFu);
    save_picture("advanced_sharpen_sharpen.png");
    // Escape cancels: the new image goes with its window.
    HWND window = made->window;
    SendMessageW(window, WM_CHAR, 27, 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(advanced_sharpen_window_test, dragged_markers_keep_the_thresholds_in_order)
{
    open();
    // Noise Reduction: blurthresh1 (black) down to 150 lowers blurthresh0 with it; blurthresh0
    // (white) past it pushes it along.
    drag(0, 1, 255, 150);
    EXPECT_TRUE(line_has(u"blurthresh0 150 blurthresh1 150"));
    drag(0, 2, 150, 200);
    EXPECT_TRUE(line_has(u"blurthresh0 200 blurthresh1 200"));
    EXPECT_TRUE(get_transformation_window(made->window)->split->stale);
    // A white ramp up to blurthresh0, black from there.
    EXPECT_EQ(pixel(value_x(v->ramp[0], 100), v->ramp[0].top + 3), 0xFFFFFFu);
    EXPECT_EQ(pixel(value_x(v->ramp[0], 230), v->ramp[0].top + 3), 0x000000u);
    // The marker is drawn where its value stands: black in the middle third.
    EXPECT_EQ(pixel(value_x(v->ramp[0], 200), v->ramp[0].top + 2 * w->font.button_size / 3 - 2), 0x000000u);

    // Sharpen: sharpenthresh0 up to 80 raises sharpenthresh1; sharpenthresh1 down to 30 lowers
    // sharpenthresh0.
    select_tab(2);
    drag(2, 1, 0, 80);
    EXPECT_TRUE(line_has(u"sharpenthresh0 80 sharpenthresh1 80 sharpenthresh2 255"));
    drag(2, 2, 80, 30);
    EXPECT_TRUE(line_has(u"sharpenthresh0 30 sharpenthresh1 30 sharpenthresh2 255"));
    SendMessageW(made->window, WM_CHAR, 13, 0);
    EXPECT_EQ(made->window, nullptr);
}

TEST_F(advanced_sharpen_window_test, shift_probes_measure_and_plain_clicks_move_the_preview)
{
    make_photo(1200, 900);
    open();
    const RECT &h = v->histogram[0];
    // The centre pixel differs by 50 from all eight neighbours.
    probe(4, 4, true);
    EXPECT_EQ(v->probe, 50);
    EXPECT_EQ(pixel(value_x(h, 50), h.top + 3), 0x0000FFu);
    probe(10, 10, true, probe_drag_message);
    EXPECT_EQ(v->probe, 0);
    EXPECT_EQ(v->probe_low, 0);
    EXPECT_EQ(v->probe_high, 50);
    EXPECT_EQ(pixel(value_x(v->ramp[0], 25), v->ramp[0].top), 0x0000FFu);
    probe(10, 10, true, probe_up_message);
    EXPECT_EQ(v->probe, -1);
    // Within the radius of the edge: nothing to measure.
    probe(0, 5, true);
    EXPECT_EQ(v->probe, -1);
    // A plain click moves the preview centre and clears the range.
    probe(380, 420, false);
    EXPECT_EQ(w->split->centre_x, 380);
    EXPECT_EQ(w->split->centre_y, 420);
    EXPECT_EQ(v->probe_low, -1);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(advanced_sharpen_window_test, settings_on_earlier_pages_change_the_sharpen_preview)
{
    make_photo(1200, 900);
    fill_pattern(&photo->output, 9);
    open();
    split_preview *p = w->split;
    // Blur amount 100% on the first page, then the Sharpen page.
    SendMessageW(made->window, slider_moved_message, 123, LPARAM(slider_scale));
    SendMessageW(made->window, slider_released_message, 123, LPARAM(slider_scale));
    EXPECT_TRUE(line_has(u"bluramt 1"));
    select_tab(2);
    SendMessageW(made->window, slider_moved_message, 132, LPARAM(slider_scale / 2));
    SendMessageW(made->window, slider_released_message, 132, LPARAM(slider_scale / 2));
    EXPECT_TRUE(line_has(u"sharpenamt 1"));
    // A change on the Sharpen page sharpens the kept speck removal result again and runs no
    // earlier stage: a mark left in the kept results survives it.
    struct kept_stages
    {
        pixel_buffer noise, speck;
    } *kept = static_cast<kept_stages *>(w->run.state);
    ASSERT_TRUE(has_pixels(&kept->noise));
    ASSERT_TRUE(has_pixels(&kept->speck));
    kept->noise.rows[0][0] ^= 0x5A;
    kept->speck.rows[0][0] ^= 0x5A;
    const uint8_t noise_mark = kept->noise.rows[0][0], speck_mark = kept->speck.rows[0][0];
    SendMessageW(made->window, slider_released_message, 132, LPARAM(slider_scale / 3));
    EXPECT_EQ(kept->noise.rows[0][0], noise_mark);
    EXPECT_EQ(kept->speck.rows[0][0], speck_mark);
    SendMessageW(made->window, slider_released_message, 132, LPARAM(slider_scale / 2));
    pixel_buffer before{};
    ASSERT_FALSE(copy_pixel_buffer(&p->result_crop, &before));
    SendMessageW(made->window, WM_COMMAND, 145, 0);
    EXPECT_TRUE(line_has(u"blurflags 1"));
    EXPECT_FALSE(same_rows(before, p->result_crop));
    EXPECT_NE(kept->noise.rows[0][0], noise_mark) << "a noise setting runs every stage again";
    free_pixel_buffer(&before);
    // After Apply the whole output is current; a slider then previews the crop again.
    SendMessageW(made->window, WM_COMMAND, button_apply, 1);
    EXPECT_FALSE(p->stale);
    EXPECT_EQ(made->output.width, 1200);
    SendMessageW(made->window, slider_released_message, 132, LPARAM(slider_scale / 4));
    EXPECT_TRUE(p->stale);
    EXPECT_EQ(p->result_crop.width, p->input_crop.width);
    EXPECT_LT(p->input_crop.width, 1200);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}
