// The probe: averages under the pointer, one consumer at a time, and the events its owner gets.
#include "framework/probe.h"

#include <gtest/gtest.h>

#include <vector>

#include "image/pixel_buffer.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"

namespace
{

struct probe_log
{
    std::vector<UINT> messages;
    std::vector<probe_event> events;
};
probe_log log_of;

LRESULT owner_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message >= probe_down_message && message <= probe_released_message)
    {
        log_of.messages.push_back(message);
        if (wparam)
            log_of.events.push_back(*(const probe_event *)wparam);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

pixel_buffer image_pixels{};

// The whole frame is one pane showing the test image at 1:1, rows counted from the bottom.
bool in_pane(int32_t, int32_t x, int32_t y)
{
    return x >= -10 && y >= -10 && x < 100 && y < 100;
}

bool locate(int32_t, int32_t x, int32_t y, probe_event *event)
{
    event->pixels = &image_pixels;
    event->image_x = x;
    event->image_y = y;
    return x < 0 || y < 0 || x >= image_pixels.width || y >= image_pixels.height;
}

// A palette strip over the image's pixel (2, 1) and, beyond the pane, at x 200..209.
bool strip_at(int x, int y, int *r, int *g, int *b)
{
    if (!((x == 2 && y == 1) || (x >= 200 && x < 210 && y == 0)))
        return false;
    *r = 255, *g = 128, *b = 0;
    return true;
}

bool overlay_seen = false;
bool note_overlay(void *, HWND, UINT, WPARAM, LPARAM)
{
    overlay_seen = true;
    return true;
}

class probe_test : public testing::Test
{
protected:
    HWND owner = nullptr;
    HWND other = nullptr;

    void SetUp() override
    {
        headless_reset();
        log_of = {};
        WNDCLASSW wc{};
        wc.lpfnWndProc = owner_proc;
        wc.lpszClassName = u"probe owner";
        ASSERT_NE(RegisterClassW(&wc), 0);
        owner = CreateWindowExW(0, u"probe owner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        other = CreateWindowExW(0, u"probe owner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_FALSE(alloc_pixel_buffer(&image_pixels, pixel_type_rgb24, 4, 3, 72.0));
        // Red of pixel (x, y) is 10 x + y; green 1; blue 200.
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 4; x++)
            {
                image_pixels.rows[y][3 * x] = 200;
                image_pixels.rows[y][3 * x + 1] = 1;
                image_pixels.rows[y][3 * x + 2] = (uint8_t)(10 * x + y);
            }
        probe_frame_hooks = {in_pane, locate, nullptr, nullptr, nullptr};
    }
    void TearDown() override
    {
        reset_probe();
        probe_frame_hooks = {};
        free_pixel_buffer(&image_pixels);
        headless_reset();
    }
};

TEST_F(probe_test, averages_the_square_around_the_point_clipped_and_rounded)
{
    const struct
    {
        double x, y;
        int size;
        int32_t red;
        bool outside;
    } cases[] = {
        // 3 x 3 around (1, 1): reds 0..2, 10..12, 20..22 average 11.
        {1, 1, 1, 11 * 257, false},
        // The corner (0, 0): the 2 x 2 inside, reds 0, 1, 10, 11: (22 x 257 + 2) / 4.
        {0, 0, 1, (22 * 257 + 2) / 4, false},
        {3, 2, 0, 32 * 257, false},
        // Off the buffer: values at the clamped centre, reported as outside.
        {-5, 1, 0, 1 * 257, true},
    };
    for (const auto &c : cases)
    {
        int32_t r, g, b;
        EXPECT_EQ(average_probe_pixels(&image_pixels, c.x, c.y, c.size, &r, &g, &b), c.outside);
        EXPECT_EQ(r, c.red) << c.x << "," << c.y;
        EXPECT_EQ(g, 257);
        EXPECT_EQ(b, 200 * 257);
    }
}

TEST_F(probe_test, up_carries_the_last_press_or_move_and_a_press_off_the_image_starts_a_drag)
{
    set_probe_owner(owner, 0, 2);
    EXPECT_TRUE(is_probe_owner(owner));
    EXPECT_TRUE(send_probe_down(0x4, -3, 1)); // off the image: no down message
    EXPECT_TRUE(log_of.messages.empty());
    EXPECT_TRUE(send_probe_drag(0, 2, 1));
    EXPECT_TRUE(send_probe_up(0, 50, 50));
    ASSERT_EQ(log_of.messages, (std::vector<UINT>{probe_drag_message, probe_up_message}));
    EXPECT_EQ(log_of.events[1].mouse_x, 2);
    EXPECT_EQ(log_of.events[1].mouse_y, 1);
    EXPECT_EQ(log_of.events[1].red, 21 * 257);

    // Alt suspends probing; a point outside the pane is not the probe's.
    headless_key(VK_MENU, true);
    EXPECT_FALSE(is_probe_hit(1, 1));
    headless_key(VK_MENU, false);
    EXPECT_FALSE(send_probe_down(0, 500, 500));
}

TEST_F(probe_test, one_consumer_at_a_time)
{
    EXPECT_FALSE(is_probe_hit(1, 1)); // no owner
    set_probe_owner(owner, 1, 2);
    set_probe_owner(owner, 1, 2); // the owner itself is released first
    EXPECT_EQ(log_of.messages, (std::vector<UINT>{probe_released_message}));
    set_overlay(note_overlay, nullptr, 1);
    EXPECT_FALSE(is_probe_owner(owner));
    EXPECT_EQ(log_of.messages.size(), 2u);
    EXPECT_TRUE(is_current_overlay(note_overlay));
    EXPECT_TRUE(draw_overlay(nullptr, WM_PAINT, 0, 0));
    EXPECT_TRUE(overlay_seen);
    set_probe_owner(other, 0, 0);
    EXPECT_FALSE(is_current_overlay(note_overlay));
    EXPECT_FALSE(draw_overlay(nullptr, WM_PAINT, 0, 0));

    save_probe_state();
    set_probe_owner(owner, 0, 1);
    restore_probe_state();
    EXPECT_TRUE(is_probe_owner(other));
    reset_probe();
    EXPECT_FALSE(is_probe_point(1, 1)); // pane mode -1
}

TEST_F(probe_test, a_point_on_the_palette_strip_reads_the_swatch_in_any_pane)
{
    probe_frame_hooks.read_palette_strip = strip_at;
    set_probe_owner(owner, 1, 0);
    EXPECT_TRUE(send_probe_down(0, 2, 1));   // over the image: the swatch wins
    EXPECT_TRUE(send_probe_drag(0, 205, 0)); // outside every pane
    EXPECT_TRUE(send_probe_drag(0, 1, 1));   // back on the image
    ASSERT_EQ(log_of.messages, (std::vector<UINT>{probe_down_message, probe_drag_message, probe_drag_message}));
    for (int i = 0; i < 2; i++)
    {
        const probe_event &e = log_of.events[i];
        EXPECT_EQ(e.red, 255 * 257);
        EXPECT_EQ(e.green, 128 * 257);
        EXPECT_EQ(e.blue, 0);
        EXPECT_EQ(e.image_x, 0);
        EXPECT_EQ(e.image_y, 0);
    }
    EXPECT_EQ(log_of.events[1].mouse_x, 205);
    EXPECT_EQ(log_of.events[2].red, 11 * 257);
    send_probe_up(0, 1, 1);

    // Beside the strip and outside the pane the point is not the probe's.
    EXPECT_TRUE(is_probe_point(209, 0));
    EXPECT_FALSE(is_probe_point(210, 0));
}

} // namespace
