// The Histogram window: what it computes for each kind of image and colour space, the
// waveform, the probe, and its life with the current image.
#include "controls/histogram_window.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/popup_list.h"
#include "display/tool_windows.h"
#include "foundation/session.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/tree_messages.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/display/display_test_support.h"
#include "tests/support/test_output.h"

namespace
{

// By default the histogram view is chosen, with a linear factor of 1. The fourth setting is fixed
// at 0 here.
histogram_view_settings settings_of(int space, int view = 0, double factor = 1, int bar_style = 0)
{
    return histogram_view_settings{space, view, factor, 0, bar_style};
}

// Frees the bitmaps when the scope ends, even if a failed assertion leaves the test early. The
// data starts zeroed, so a computation that fills nothing can be cleaned up as well.
struct computed
{
    histogram_window_data d{};
    ~computed() { free_histogram_window_data(&d); }
};

// Waveform level rows of a gray image 8 wide and 4 high: column 0 all black, column 1 half
// black and half white, the rest white.
void fill_half_columns(pixel_buffer *b)
{
    // For a gray buffer the value written through the red pointer is the pixel's level.
    fill_pixels(b, [](int x, int y, int *r, int *, int *) { *r = x == 0 || (x == 1 && y < 2) ? 0 : 255; });
}

} // namespace

TEST(histogram_window_data, names_what_it_shows_by_image_type_and_colour_space)
{
    test_buffer gray(pixel_type_gray8, 20, 10), rgb(pixel_type_rgb24, 20, 10), gray16(pixel_type_gray16, 20, 10),
        bilevel(pixel_type_bilevel, 20, 10), floats(pixel_type_float_rgb, 20, 10);
    fill_pixels(rgb.get(), [](int x, int y, int *r, int *g, int *b) { *r = x * 10, *g = y * 20, *b = 90; });
    struct
    {
        const pixel_buffer *p;
        int space, view;
        // Gray sources read "Brightness" whatever space is set. Bilevel and float images get no
        // label, so the loop must test for null before building a string.
        const char16_t *label; // null: nothing shown
    } cases[] = {
        {gray.get(), 10, 0, u"Brightness"},
        {gray16.get(), 3, 0, u"Brightness"},
        {rgb.get(), 0, 0, u"HSV - Hue"},
        {rgb.get(), 4, 0, u"HSV - Hue and Brightness"},
        {rgb.get(), 8, 0, u"HSL - Hue and Saturation"},
        {rgb.get(), 13, 0, u"RGB"},
        {rgb.get(), 14, 0, u"Luminance"},
        {rgb.get(), 5, 2, u"Cube"},
        {bilevel.get(), 2, 0, nullptr},
        {floats.get(), 2, 0, nullptr},
    };
    for (const auto &c : cases)
    {
        computed out;
        compute_histogram_window_data(&out.d, c.p, settings_of(c.space, c.view), 30, 20);
        if (!c.label)
            EXPECT_EQ(out.d.label, nullptr) << c.space;
        else
        {
            ASSERT_NE(out.d.label, nullptr) << c.space;
            EXPECT_EQ(std::u16string(out.d.label), c.label) << c.space;
        }
    }
    // The counts land where the component says: 200 pixels, red levels 0..190 in steps of 10.
    computed red;
    compute_histogram_window_data(&red.d, rgb.get(), settings_of(10), 30, 20);
    // Column 19 has red 190 in each of its 10 rows. Level 5 is no multiple of 10 and stays empty.
    EXPECT_EQ(red.d.bins[0].bins[1 + 190], 10);
    EXPECT_EQ(red.d.bins[0].bins[1 + 5], 0);
}

TEST(histogram_window_data, a_factor_of_one_draws_the_waveform_linearly_and_larger_factors_lift_small_counts)
{
    test_buffer gray(pixel_type_gray8, 8, 4);
    fill_half_columns(gray.get());
    struct
    {
        // The brightness is (2/4)^(1/factor) * 255: 127.5 rounds to 128 at factor 1, 180 at factor
        // 2 and 238 at factor 10. Full and empty points do not depend on the factor.
        double factor;
        int half; // the level-0 point of the half-black column
    } cases[] = {{1, 128}, {2, 180}, {10, 238}};
    for (const auto &c : cases)
    {
        computed out;
        compute_histogram_window_data(&out.d, gray.get(), settings_of(2, 1, c.factor), 8, 4);
        ASSERT_EQ(out.d.waveform.type, pixel_type_gray8);
        ASSERT_EQ(out.d.waveform.width, 8);
        ASSERT_EQ(out.d.waveform.height, 4);
        // Row 0 is the darkest level and the top row the brightest, so the black column lights row
        // 0.
        EXPECT_EQ(out.d.waveform.rows[0][0], 255) << c.factor; // all four black: the largest count
        EXPECT_EQ(out.d.waveform.rows[3][0], 0) << c.factor;
        EXPECT_EQ(out.d.waveform.rows[0][1], c.half) << c.factor;
        EXPECT_EQ(out.d.waveform.rows[3][1], c.half) << c.factor;
        EXPECT_EQ(out.d.waveform.rows[3][5], 255) << c.factor;
    }
}

TEST(histogram_window_data, hue_charts_have_a_black_waveform)
{
    test_buffer rgb(pixel_type_rgb24, 16, 16);
    fill_pixels(rgb.get(), [](int x, int y, int *r, int *g, int *b) { *r = x * 16, *g = y * 16, *b = 200; });
    // In these spaces the chart is two-dimensional. The bitmap must still be allocated at the
    // requested size, just without a bright pixel.
    for (int space : {3, 4, 8, 9})
    {
        computed out;
        compute_histogram_window_data(&out.d, rgb.get(), settings_of(space, 1), 12, 9);
        ASSERT_EQ(out.d.waveform.type, pixel_type_gray8) << space;
        ASSERT_EQ(out.d.waveform.width, 12);
        int bright = 0;
        for (int y = 0; y < 9; y++)
            for (int x = 0; x < 12; x++)
                bright += out.d.waveform.rows[y][x] != 0;
        EXPECT_EQ(bright, 0) << space;
    }
    // Other spaces show the picture's spread.
    computed value;
    compute_histogram_window_data(&value.d, rgb.get(), settings_of(2, 1), 12, 9);
    // A colour source in an ordinary space gives a 24-bit waveform, unlike the gray one above.
    ASSERT_EQ(value.d.waveform.type, pixel_type_rgb24);
}

TEST(histogram_window_data, the_probed_level_follows_the_colour_space)
{
    struct
    {
        // Space 2 takes the largest component, here 200, and 10 to 12 take red, green or blue
        // alone. Pure green has hue 84, about a third of the scale. The two-dimensional charts 3
        // and 9 have no single level and answer 0.
        int space, r, g, b, level;
    } cases[] = {
        {2, 10, 200, 40, 200},  {10, 10, 200, 40, 10},    {11, 10, 200, 40, 200}, {12, 10, 200, 40, 40},
        {13, 10, 200, 40, 200}, {14, 255, 255, 255, 255}, {14, 0, 0, 0, 0},       {0, 0, 255, 0, 84},
        {1, 255, 0, 0, 255},    {7, 255, 255, 255, 255},  {3, 10, 200, 40, 0},    {9, 10, 200, 40, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get_histogram_probe_level(c.space, c.r, c.g, c.b), c.level) << c.space;
}

namespace
{

// Sets up a gray current image and a separate colour image to act as its parent, so the label or
// waveform type shows which of them the window describes.
class histogram_window_test : public control_test
{
protected:
    image parent_image{};
    image img{};
    int tools_closed = 0;
    // The close hook is a lambda without captures, so it can reach the counter only through a
    // static pointer.
    static histogram_window_test *self;

    void SetUp() override
    {
        control_test::SetUp();
        self = this;
        // The session is global and outlives a test; starting values are set before any window can
        // read them.
        session.histogram_mode = 2;
        session.histogram_toggle = 0;
        session.histogram_expansion = 1;
        tool_frame_hooks.tool_closed = [] { self->tools_closed++; };
        ASSERT_FALSE(alloc_pixel_buffer(&img.output, pixel_type_gray8, 64, 48, 72));
        fill_pixels(&img.output, [](int x, int, int *r, int *, int *) { *r = x * 4; });
        ASSERT_FALSE(alloc_pixel_buffer(&parent_image.output, pixel_type_rgb24, 64, 48, 72));
        // Red falls from 255 to 66 and green stays below 240. The product for blue exceeds a byte
        // and is masked to wrap round.
        fill_pixels(&parent_image.output,
                    [](int x, int y, int *r, int *g, int *b) { *r = 255 - x * 3, *g = y * 5, *b = (x * y) & 255; });
        current_image = &img;
        display_mode = 1;
    }
    void TearDown() override
    {
        // The window goes first, while the image it describes still exists. A test may already
        // have closed it, hence the check.
        if (histogram_window)
            DestroyWindow(histogram_window);
        current_image = nullptr;
        img.parent = nullptr;
        free_pixel_buffer(&img.output);
        free_pixel_buffer(&parent_image.output);
        tool_frame_hooks = {};
        // Closing the window stores its placement, which must not position the window of the next
        // test.
        session.histogram_window_placement = WINDOWPLACEMENT{};
        control_test::TearDown();
    }
    // Looks at the window's own style bit. IsWindowVisible would also demand that its ancestors
    // are visible.
    static bool is_shown(HWND w) { return w && (GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE); }
};
histogram_window_test *histogram_window_test::self = nullptr;

} // namespace

TEST_F(histogram_window_test, a_gray_image_shows_brightness_without_the_colour_space_list)
{
    session.histogram_mode = 10;
    open_histogram_window();
    pump();
    histogram_window_state *s = get_histogram_window_state();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::u16string(s->data.label), u"Brightness");
    EXPECT_FALSE(is_shown(s->space_list));
    EXPECT_EQ(session.histogram_mode, 10) << "the setting stays for the next colour image";

    // A colour image brings the list back and shows the stored space.
    img.parent = &parent_image;
    current_image = &parent_image;
    // The window learns of the swapped image through this message.
    SendMessageW(histogram_window, input_replaced_message, 0, 0);
    EXPECT_EQ(std::u16string(s->data.label), u"Red");
    EXPECT_TRUE(is_shown(s->space_list));
    EXPECT_EQ(get_popup_list(s->space_list)->selected, 10);

    // Choosing a space recomputes.
    SendMessageW(histogram_window, popup_list_changed_message, histogram_space_list_id, 13);
    EXPECT_EQ(session.histogram_mode, 13);
    EXPECT_EQ(std::u16string(s->data.label), u"RGB");
    UpdateWindow(histogram_window);
    pump();
    EXPECT_FALSE(headless_save_png(histogram_window, screenshot_path("histogram_window.png").c_str(), true));
}

TEST_F(histogram_window_test, with_the_transformation_window_showing_its_input_the_parent_is_described)
{
    img.parent = &parent_image;
    img.window = parent;
    display_mode = 0;
    open_histogram_window();
    pump();
    histogram_window_state *s = get_histogram_window_state();
    ASSERT_NE(s, nullptr);
    // The gray image would have read "Brightness"; this label shows that the colour parent was
    // used.
    EXPECT_EQ(std::u16string(s->data.label), u"HSV - Value");
    // And after a resize in the waveform view.
    SendMessageW(histogram_window, image_bar_click_message, histogram_view_bar_id, 1);
    EXPECT_EQ(session.histogram_toggle, 1);
    // A new size calls for a new waveform, computed to fit the area, one pixel narrower than its
    // rectangle.
    SetWindowPos(histogram_window, nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    EXPECT_EQ(s->data.waveform.type, pixel_type_rgb24);
    EXPECT_EQ(s->data.waveform.width, s->area.right - s->area.left - 1);
    display_mode = 1;
    // Outside mode 0 the image's own output is the source, even though its parent and window are
    // still set.
    EXPECT_EQ(get_histogram_source(), &img.output);
    img.window = nullptr;
}

TEST_F(histogram_window_test, the_probe_marks_a_level_until_the_release_and_no_image_closes_the_window)
{
    open_histogram_window();
    pump();
    histogram_window_state *s = get_histogram_window_state();
    ASSERT_NE(s, nullptr);
    probe_event e{};
    // Probe colours are 16-bit, and multiplying by 257 spreads 0 to 255 over 0 to 65535. So 25700
    // comes back as level 100.
    e.red = e.green = e.blue = 100 * 257;
    // Sent before any press on purpose: only a press starts probing, and -1 means no level is
    // marked.
    SendMessageW(histogram_window, probe_drag_message, WPARAM(&e), 0);
    EXPECT_EQ(s->probe_level, -1) << "a drag without a press shows nothing";
    SendMessageW(histogram_window, probe_down_message, WPARAM(&e), 0);
    EXPECT_EQ(s->probe_level, 100);
    EXPECT_TRUE(s->probing);
    SendMessageW(histogram_window, probe_up_message, WPARAM(&e), 0);
    EXPECT_EQ(s->probe_level, -1);
    EXPECT_FALSE(s->probing);

    // The waveform view never shows a probe.
    session.histogram_toggle = 1;
    SendMessageW(histogram_window, probe_down_message, WPARAM(&e), 0);
    EXPECT_EQ(s->probe_level, -1);

    current_image = nullptr;
    SendMessageW(histogram_window, input_replaced_message, 0, 0);
    pump();
    // Closing clears the global handle and the state, so the pointer s must not be used from here
    // on.
    EXPECT_EQ(histogram_window, nullptr);
    EXPECT_EQ(get_histogram_window_state(), nullptr);
    EXPECT_EQ(tools_closed, 1);
    EXPECT_EQ(session.histogram_window_placement.length, sizeof(WINDOWPLACEMENT)) << "the placement is kept";
}

TEST_F(histogram_window_test, the_slider_sets_the_expansion_factor_and_its_label)
{
    open_histogram_window();
    pump();
    histogram_window_state *s = get_histogram_window_state();
    ASSERT_NE(s, nullptr);
    // The position is not the factor itself: 10008 stands for 10.00.
    SendMessageW(histogram_window, slider_moved_message, histogram_factor_slider_id, 10008);
    EXPECT_DOUBLE_EQ(session.histogram_expansion, 10.0);
    char16_t text[64] = {};
    GetWindowTextW(s->factor_label, text, 64);
    EXPECT_EQ(std::u16string(text), u"Expansion Factor: 10.00");
    // The release carries position 0 and brings the factor back to 1.
    SendMessageW(histogram_window, slider_released_message, histogram_factor_slider_id, 0);
    EXPECT_DOUBLE_EQ(session.histogram_expansion, 1.0);
}
