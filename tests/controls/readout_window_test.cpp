// The Readout: coordinates in every unit and origin, values in every colour space and number
// format, the clipping indicators, and the window's settings.
#include "controls/readout_window.h"

#include <gtest/gtest.h>

#include <string>

#include "display/tool_windows.h"
#include "foundation/session.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/tree_messages.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/display/display_test_support.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/test_output.h"

namespace
{

// Joins both texts with a space, so that one comparison covers the two axes.
std::u16string coordinates(double x, double y, int w, int h, double dpi, int origin, int units)
{
    char16_t a[64], b[64];
    format_readout_coordinates(x, y, w, h, dpi, origin, units, a, b, 64);
    return std::u16string(a) + u" " + b;
}

// The channels are on the 0 to 65535 scale whatever is16 says; the flag only affects how they are
// written.
std::u16string values(int r, int g, int b, bool is16, int space, int format, double gamma = 2.2222222222222223)
{
    const int32_t v[3] = {r, g, b};
    char16_t t[3][32];
    format_readout_values(v, is16, space, format, nullptr, 0, gamma, t);
    return std::u16string(t[0]) + u" " + t[1] + u" " + t[2];
}

} // namespace

// Origin 1 counts rows from the other edge: with a height of 50, y = 49 becomes 50 - 1 - 49 = 0.
// Units 1 to 3 divide by the resolution, so 300 pixels at 300 dpi are 25.4 mm, and a resolution of
// 0 gives N/A. Unit 4 is a percentage of the size less one, 50 / (101 - 1) = 50.00, so a width of
// 1 has no answer and both texts become N/A. Negative coordinates give dashes in either origin.
TEST(readout_texts, coordinates_follow_the_origin_and_units)
{
    struct
    {
        double x, y;
        int w, h;
        double dpi;
        int origin, units;
        const char16_t *text;
    } cases[] = {
        {10, 0, 100, 50, 300, 0, 0, u"10 0"},      {10, 49, 100, 50, 300, 1, 0, u"10 0"},
        {10, 0, 100, 50, 300, 1, 0, u"10 49"},     {-1, -1, 100, 50, 300, 0, 0, u"-- --"},
        {-1, -1, 100, 50, 300, 1, 3, u"-- --"},    {150, 300, 400, 400, 300, 0, 1, u"0.50 1.00"},
        {300, 0, 400, 400, 300, 0, 2, u"2.5 0.0"}, {300, 0, 400, 400, 300, 0, 3, u"25.4 0.0"},
        {0, 0, 1, 50, 300, 0, 4, u"N/A N/A"},      {50, 0, 101, 3, 300, 0, 4, u"50.00 0.00"},
        {5, 5, 10, 10, 0, 0, 1, u"N/A N/A"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(coordinates(c.x, c.y, c.w, c.h, c.dpi, c.origin, c.units), c.text) << c.x << ", " << c.units;
}

TEST(readout_texts, values_in_each_space_and_format)
{
    // Multiplying by 257 widens 8 bits to 16, so 128 becomes 32896 and reads back as 128, as hex
    // 80, or as 32896 / 65535 = 50.2 percent. In space 4 the text is -gamma * log10(v / 65535):
    // 2.2222 * 0.2993 = 0.665 for this value, 0 for white and infinity for black.
    const int white = 65535, mid = 128 * 257;
    struct
    {
        int r = 0, g = 0, b = 0;
        bool is16;
        int space, format;
        const char16_t *text;
    } cases[] = {
        {white, 0, mid, false, 0, 0, u"255 0 128"},
        {white, 0, mid, true, 0, 0, u"65535 0 32896"},
        {white, 0, mid, true, 0, 3, u"255 0 128"},
        {white, 0, mid, false, 0, 2, u"ff 0 80"},
        {white, 0, mid, false, 0, 1, u"100.0 0.0 50.2"},
        {white, 0, 0, false, 1, 0, u"100.0 100.0 100.0"},
        {white, white, white, false, 2, 0, u"0.0 0.0 100.0"},
        {white, white, white, false, 3, 0, u"100.0 0.0 0.0"},
        {0, white, mid, false, 4, 0, u"∞ 0.000 0.665"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(values(c.r, c.g, c.b, c.is16, c.space, c.format), c.text) << c.space << ", " << c.format;
}

namespace
{

// Opens the readout on a small image whose pixel values can be worked out from their coordinates.
// The image belongs to the fixture, so the window and current_image must let go of it before the
// fixture ends.
class readout_window_test : public control_test
{
protected:
    image img{};
    void SetUp() override
    {
        control_test::SetUp();
        // The settings live in the global session and would otherwise carry over from one test to
        // the next.
        for (int i = 0; i < 5; i++)
            session.readout[i] = 0;
        session.readout[readout_tracks] = 0;
        session.readout[readout_wheel] = 0;
        // A true result means failure, hence ASSERT_FALSE.
        ASSERT_FALSE(alloc_pixel_buffer(&img.output, pixel_type_rgb24, 120, 80, 72));
        // A photograph-like ramp with a white corner.
        fill_pixels(&img.output,
                    [](int x, int y, int *r, int *g, int *b)
                    {
                        // The corner is the 10 by 10 block at the far end of both axes. Elsewhere
                        // red reaches at most 40 + 119 = 159 and green 30 + 158 = 188, so no
                        // channel of the ramp gets to 255.
                        const bool corner = x >= 110 && y >= 70;
                        *r = corner ? 255 : 40 + x;
                        *g = corner ? 255 : 30 + 2 * y;
                        *b = corner ? 255 : 90;
                    });
        current_image = &img;
        open_readout();
        ASSERT_NE(readout_window, nullptr);
        pump();
    }
    void TearDown() override
    {
        // Some tests close the window themselves, which leaves this pointer null. The window goes
        // before the pixels are freed, because its state can hold a pointer to an image's buffer.
        if (readout_window)
            DestroyWindow(readout_window);
        current_image = nullptr;
        free_pixel_buffer(&img.output);
        control_test::TearDown();
    }
    void probe_at(double x, double y)
    {
        // The event can live on the stack because SendMessageW returns only after the window has
        // handled it.
        probe_event e{};
        e.image_x = x;
        e.image_y = y;
        e.img = &img;
        SendMessageW(readout_window, probe_down_message, WPARAM(&e), 0);
        SendMessageW(readout_window, probe_up_message, WPARAM(&e), 0);
    }
    static std::u16string text(HWND w)
    {
        char16_t t[64] = {};
        GetWindowTextW(w, t, 64);
        return t;
    }
};

} // namespace

TEST_F(readout_window_test, shows_the_probed_pixel_and_three_white_boxes_for_a_white_one)
{
    readout_state *s = get_readout_state();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(text(s->coords[0]), u"--");
    probe_at(10, 20);
    EXPECT_EQ(text(s->coords[0]), u"10");
    EXPECT_EQ(text(s->coords[1]), u"20");
    // The ramp at (10, 20) is 40 + 10 = 50, 30 + 2 * 20 = 70 and 90.
    EXPECT_EQ(text(s->outputs[0]), u"50");
    EXPECT_EQ(text(s->outputs[1]), u"70");
    EXPECT_EQ(text(s->outputs[2]), u"90");

    // The top row reads 0 with the origin at the top left.
    SendMessageW(readout_window, WM_COMMAND, readout_top_left_command, 0);
    probe_at(10, 79);
    EXPECT_EQ(text(s->coords[1]), u"0");

    probe_at(115, 75);
    UpdateWindow(readout_window);
    pump();
    const RECT &c = s->output_clips;
    // The indicators are squares as high as the strip, and the gap between them is a quarter of
    // the width they leave over. With a strip 100 wide and 20 high the gap is 10, so the boxes
    // start at 0, 30 and 60. Each sample is taken one pixel inside a box to miss its edge.
    const int h = c.bottom - c.top;
    int whites = 0;
    for (int i = 0; i < 3; i++)
        whites += headless_get_pixel(readout_window, c.left + i * (h + (c.right - c.left - 3 * h) / 4) + 1,
                                     c.top + 1) == RGB(255, 255, 255);
    EXPECT_EQ(whites, 3);
    EXPECT_FALSE(headless_save_png(readout_window, screenshot_path("readout_window.png").c_str(), true));
}

TEST_F(readout_window_test, reset_returns_to_rgb_decimal_pixels_and_keeps_tracking_and_the_wheel)
{
    session.readout[readout_space] = 3;
    session.readout[readout_format] = 2;
    session.readout[readout_units] = 4;
    session.readout[readout_origin] = 1;
    session.readout[readout_probe] = 4;
    session.readout[readout_tracks] = 1;
    SendMessageW(readout_window, WM_COMMAND, readout_reset_command, 0);
    // Relies on readout_probe being the last index that a reset clears; tracking and the wheel are
    // checked separately below.
    for (int i = 0; i <= readout_probe; i++)
        EXPECT_EQ(session.readout[i], 0) << i;
    EXPECT_EQ(session.readout[readout_tracks], 1);
    EXPECT_EQ(session.readout[readout_wheel], 0);

    // The colour wheel opens from the menu and, closed by itself, turns its setting off.
    SendMessageW(readout_window, WM_COMMAND, readout_wheel_command, 0);
    readout_state *s = get_readout_state();
    ASSERT_NE(s->wheel, nullptr);
    EXPECT_EQ(session.readout[readout_wheel], 1);
    // Destroys the wheel directly, as if the user had closed it, so the readout has to clear both
    // its pointer and the setting.
    DestroyWindow(s->wheel);
    pump();
    EXPECT_EQ(s->wheel, nullptr);
    EXPECT_EQ(session.readout[readout_wheel], 0);

    // With no current image left, the replacement message makes the readout close itself.
    current_image = nullptr;
    SendMessageW(readout_window, input_replaced_message, 0, 0);
    pump();
    EXPECT_EQ(readout_window, nullptr);
}

TEST_F(readout_window_test, another_image_going_leaves_no_pointer_into_it_and_the_current_one_going_closes_it)
{
    probe_at(20, 20);
    readout_state *s = get_readout_state();
    image other{};
    // Plants a pointer into the second image by hand, so that the first deletion message has
    // something to clear while the window stays open.
    s->input_pixels = &other.output;
    SendMessageW(readout_window, image_deleting_message, WPARAM(&other), 0);
    EXPECT_NE(readout_window, nullptr);
    EXPECT_EQ(s->input_pixels, nullptr);
    SendMessageW(readout_window, image_deleting_message, WPARAM(&img), 0);
    pump();
    EXPECT_EQ(readout_window, nullptr);
}
