// The Magnifier window on a real display: its bitmaps for the probed point, the mode bar and
// the zoom wheel.
#include <gtest/gtest.h>

#include "color/color_settings.h"
#include "controls/interface_bitmaps.h"
#include "display/magnifier.h"
#include "foundation/folders.h"
#include "foundation/session.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "platform/backend/gtk.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "shell/frame_state.h"
#include "tests/display/display_test_support.h"
#include "tests/support/drawn_bitmaps.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

// Each test drives the real window through globals such as current_image, single_pane_rect and
// color_settings. SetUp gives them known values, and TearDown puts several back so that later
// tests in the same process do not inherit them.
struct magnifier_window : testing::Test
{
    image img{};
    image parent{};
    temp_folder settings;
    message_capture boxes;
    static void SetUpTestSuite() { ASSERT_TRUE(start_platform(nullptr, nullptr)) << "no display"; }
    void SetUp() override
    {
        // The controls' bitmaps come from a settings folder of the test's own.
        ASSERT_EQ(link_interface_bitmaps(settings), 0);
        side_by_side = false;
        single_pane_rect = RECT{0, 0, 800, 600};
        // Reset for every test, so that a value one test leaves in the session does not reach the
        // next.
        session.magnifier = 0;
        make_output(&img, pixel_type_rgb24, 120, 90);
        current_image = &img;
        shown_input = -1;
    }
    void TearDown() override
    {
        EXPECT_TRUE(boxes.texts.empty()) << "unexpected message box";
        // The window goes first, while current_image still points at a live image, because the
        // messages dispatched below may still reach code that reads it.
        if (magnifier.window)
            DestroyWindow(magnifier.window);
        // Gone from the screen before the next test looks at it.
        for (int i = 0; i < 20; i++)
        {
            MSG msg;
            // PeekMessageW does not wait, so this loop ends once the queue is empty; the outer
            // rounds pick up messages that arrive later.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            desktop_sync(10);
        }
        current_image = nullptr;
        // The parent is a fixture member with its own cleanup, so it is unlinked before the
        // image's members are freed. In tests that never fill it, it is still zeroed.
        img.parent = nullptr;
        free_image_members(&img);
        free_image_members(&parent);
        color_settings.enabled = 0;
        single_pane_rect = RECT{};
    }
    // Pixel (x, y) becomes (2x, 2y, 90), so a colour read back tells its position; at 120 x 90 the
    // largest values are 238 and 178, within 8 bits. An output already present must be freed by
    // the caller first.
    static void make_output(image *i, uint32_t type, int w, int h)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&i->output, type, w, h, 72));
        fill_pixels(&i->output,
                    [](int x, int y, int *r, int *g, int *b)
                    {
                        *r = x * 2;
                        *g = y * 2;
                        *b = 90;
                    });
    }
    // The event lives on the stack, which works because SendMessageW returns only after the window
    // has handled it; a posted message would outlive it.
    void probe(UINT message, double x, double y, bool in_input = false)
    {
        probe_event e{};
        e.image_x = x;
        e.image_y = y;
        e.in_input_pane = in_input;
        e.img = current_image;
        SendMessageW(magnifier.window, message, reinterpret_cast<WPARAM>(&e), 0);
    }
    int area_width() const { return magnifier.image_area.right - magnifier.image_area.left; }
    int area_height() const { return magnifier.image_area.bottom - magnifier.image_area.top; }
};

} // namespace

TEST_F(magnifier_window, shows_a_top_level_image_alone_and_the_wheel_stops_at_the_ends)
{
    open_magnifier();
    ASSERT_NE(magnifier.window, nullptr);
    EXPECT_EQ(magnifier.zoom_index, 5);
    EXPECT_EQ(magnifier.mode, 2);
    EXPECT_GT(area_width(), 0);
    EXPECT_EQ(magnifier.left.type, pixel_type_none); // no probe point yet

    probe(probe_down_message, 60, 45);
    EXPECT_FALSE(magnifier.mode_bar_shown);
    ASSERT_EQ(magnifier.left.width, area_width());
    ASSERT_EQ(magnifier.left.height, area_height());
    EXPECT_EQ(magnifier.right.type, pixel_type_none);
    // At 1X the middle of the bitmap is the probed pixel.
    int r, g, b;
    get_rgb(&magnifier.left, area_width() / 2, area_height() / 2, &r, &g, &b);
    EXPECT_EQ(r, 120);
    EXPECT_EQ(g, 90);

    // Starting at 5, five notches reach 10 and the other three must change nothing.
    for (int i = 0; i < 8; i++)
        SendMessageW(magnifier.window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(magnifier.zoom_index, 10);
    // The wheel delta travels in the high word, so -120 is cut to 16 bits. Fourteen notches
    // overrun the ten steps down to 0.
    for (int i = 0; i < 14; i++)
        SendMessageW(magnifier.window, WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-120)), 0);
    EXPECT_EQ(magnifier.zoom_index, 0);
    // One notch up must act at once: the surplus notches were not stored.
    SendMessageW(magnifier.window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(magnifier.zoom_index, 1);
}

TEST_F(magnifier_window, shows_input_and_output_side_by_side_unless_their_sizes_differ)
{
    make_output(&parent, pixel_type_rgb24, 120, 90);
    img.parent = &parent;
    open_magnifier();
    probe(probe_down_message, 10, 10);
    EXPECT_TRUE(magnifier.mode_bar_shown);
    // Each side gives up two pixels for the gap between them: an area 200 wide leaves 98 for each
    // bitmap.
    const int half = area_width() / 2 - 2;
    EXPECT_EQ(magnifier.left.width, half);
    EXPECT_EQ(magnifier.right.width, half);
    EXPECT_EQ(magnifier.right.height, area_height());

    // An output of another width: the side under the mouse alone, at full width.
    free_pixel_buffer(&img.output);
    make_output(&img, pixel_type_rgb24, 100, 90);
    probe(probe_drag_message, 10, 10, true);
    EXPECT_FALSE(magnifier.mode_bar_shown);
    EXPECT_EQ(magnifier.left.width, area_width());
    EXPECT_EQ(magnifier.right.type, pixel_type_none);
}

TEST_F(magnifier_window, a_new_pixel_type_of_the_same_image_gets_a_new_transform)
{
    color_settings.enabled = 1;
    free_pixel_buffer(&img.output);
    // The gray pixels are left unfilled, since only the presence of a bitmap is checked before the
    // type changes.
    ASSERT_FALSE(alloc_pixel_buffer(&img.output, pixel_type_gray8, 120, 90, 72));
    open_magnifier();
    probe(probe_down_message, 60, 45);
    ASSERT_TRUE(magnifier.left.rows);

    // The same image turns pure red: the gray transform must not read its rows.
    free_pixel_buffer(&img.output);
    // Size, image object and probe point stay the same, so the pixel type is the change that has
    // to be noticed.
    ASSERT_FALSE(alloc_pixel_buffer(&img.output, pixel_type_rgb24, 120, 90, 72));
    fill_pixels(&img.output, [](int, int, int *r, int *g, int *b) { *r = 255, *g = 0, *b = 0; });
    probe(probe_drag_message, 60, 45);
    int r, g, b;
    get_rgb(&magnifier.left, area_width() / 2, area_height() / 2, &r, &g, &b);
    // Bounds instead of exact values leave room for the colour conversion to shift pure red a
    // little.
    EXPECT_GT(r, 200);
    EXPECT_LT(g, 40);
    EXPECT_LT(b, 40);
}
