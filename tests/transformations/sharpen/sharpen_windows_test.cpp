// The Edge, Emboss, Contour and Halftone windows on the headless backend: what each shows for
// its input, the Halftone noise label and method changes, the Emboss compass that recomputes
// only when a drag ends, and Contour's OK that takes a number typed but not yet applied.
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/integer_field.h"
#include "controls/slider.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "transformations/transformation_window.h"

namespace
{

// Each test starts with one top-level photo that has no pixels yet. open_on gives it a picture of
// the wanted type, opens a command's window on it and returns the image that window belongs to;
// the tests then send the window the messages its controls would send and read the result from the
// image's command line.
class sharpen_windows_test : public control_test
{
protected:
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        // These are globals that outlive a test, so they are put back before any window opens.
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    }

    void TearDown() override
    {
        // The tree goes first, while the control fixture that was set up before it still stands.
        destroy_image_root();
        control_test::TearDown();
    }

    image *open_on(const char16_t *command, uint32_t type)
    {
        // The pixels must be there before the entry runs, because the windows choose their
        // controls by the input's type.
        EXPECT_FALSE(alloc_pixel_buffer(&photo->output, type, 60, 40, 72.0));
        fill_pattern(&photo->output, 9);
        EXPECT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        image *found = nullptr;
        // The new image is recognised by having a window, so only one may be open at a time; a
        // test that opens several has to close each before the next.
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        EXPECT_NE(found, nullptr);
        return found;
    }

    // An image without a command line yields an empty string, since a std::u16string cannot be
    // built from a null pointer.
    static std::u16string line_of(const image *img) { return img->command_line ? img->command_line : u""; }
    static std::u16string text_of(HWND window)
    {
        // Room for 127 characters and the terminator; a longer text would be cut and fail its
        // comparison.
        char16_t text[128] = {};
        GetWindowTextW(window, text, 128);
        return text;
    }
    static void close(image *img) { SendMessageW(img->window, WM_COMMAND, button_cancel, 1); }
};

} // namespace

TEST_F(sharpen_windows_test, edge_offers_its_colour_space_only_on_rgb)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_gray8, pixel_type_rgb48, pixel_type_gray16})
    {
        image *made = open_on(u"edge", type);
        const bool rgb = type == pixel_type_rgb24 || type == pixel_type_rgb48;
        // The visibility is turned into a bool first, as IsWindowVisible promises only nonzero for
        // a visible window.
        EXPECT_EQ(IsWindowVisible(GetDlgItem(made->window, 101)) != 0, rgb) << type;
        for (int id : {102, 103, 105})
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(made->window, id))) << id;
        // The strength slider at 150%: the label and the line follow the release.
        SendMessageW(made->window, slider_moved_message, 105, 7506);
        EXPECT_EQ(text_of(GetDlgItem(made->window, 104)), u"Strength: 150.0%");
        // Moving and releasing are separate messages: the label is read after the move alone, the
        // command line only once the release has been sent.
        SendMessageW(made->window, slider_released_message, 105, 7506);
        EXPECT_NE(line_of(made).find(u" strength 1.5 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
        // Closed in every round, or the next open_on could find this window's image instead of the
        // new one.
        close(made);
    }
}

TEST_F(sharpen_windows_test, halftone_noise_label_reads_noise_while_the_slider_moves)
{
    image *made = open_on(u"halftone", pixel_type_gray8);
    HWND window = made->window;
    // The untouched label has a wording of its own, "Add noise", which the first slider message
    // replaces with "Noise".
    EXPECT_EQ(text_of(GetDlgItem(window, 103)), u"Add noise: 0.00%");
    SendMessageW(window, slider_moved_message, 104, 2502);
    EXPECT_EQ(text_of(GetDlgItem(window, 103)), u"Noise: 25.00%");
    SendMessageW(window, slider_released_message, 104, 2502);
    // The label shows percent but the line stores a fraction: 25.00% becomes 0.2500. The spaces
    // around the searched text make it match a whole value, not the start of a longer one.
    EXPECT_NE(line_of(made).find(u" noise 0.2500 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    EXPECT_EQ(made->output.type, pixel_type_bilevel);
    close(made);
}

TEST_F(sharpen_windows_test, halftone_custom_shows_its_screen_select_and_another_method_forgets_the_screen)
{
    image *made = open_on(u"halftone", pixel_type_gray8);
    HWND window = made->window;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 101))) << "Ordered 8x8 offers no screen";
    // The popup message carries the list index, and the line writes it as the style: index 0 gives
    // style 0, the custom screen, and index 5 below gives style 5.
    SendMessageW(window, popup_list_changed_message, 100, 0);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, 101)));
    EXPECT_NE(line_of(made).find(u" style 0 cellsize 0 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    image *screen = nullptr;
    ASSERT_FALSE(create_top_level_image(&screen, 0, 0, 0, 0, bypass_top_level, u"Dots"));
    ASSERT_FALSE(alloc_pixel_buffer(&screen->output, pixel_type_gray8, 4, 4, 72.0));
    // The screen is put straight into the input slot instead of being picked in the select, so
    // that the next method change has something to forget.
    made->inputs[0] = screen;
    SendMessageW(window, popup_list_changed_message, 100, 5);
    // Only the reference is dropped here; the screen image is a top-level image and goes with the
    // tree in TearDown.
    EXPECT_EQ(made->inputs[0], nullptr);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 101)));
    EXPECT_NE(line_of(made).find(u" style 5 cellsize 6 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    close(made);
}

TEST_F(sharpen_windows_test, emboss_compass_recomputes_only_when_a_drag_ends)
{
    image *made = open_on(u"emboss", pixel_type_rgb24);
    HWND compass = GetDlgItem(made->window, 104);
    ASSERT_NE(compass, nullptr);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(made->window, 107))) << "colour space for every input";
    // A copy, because the line is to be compared again after the drag has gone on.
    const std::u16string before = line_of(made);
    RECT r{};
    GetClientRect(compass, &r);
    const int cx = r.right / 2, cy = r.bottom / 2;
    // The drag starts right of the centre and ends almost straight below it, a turn large enough
    // that the final angle must differ from the starting one.
    SendMessageW(compass, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx + 20, cy + 5));
    SendMessageW(compass, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(cx - 3, cy + 20));
    EXPECT_EQ(line_of(made), before) << "dragging recomputes nothing";
    SendMessageW(compass, WM_LBUTTONUP, 0, MAKELPARAM(cx - 3, cy + 20));
    // The angle is read back from the control, so the test does not depend on how a pointer
    // position is rounded to units. The remainder turns a full turn into 0.
    const int u = compass_units_of_angle(get_compass_state(compass)->angle) % compass_full_turn;
    char16_t angle[64];
    // The line's angle starts at -90 and runs against the compass units: 2502 units, a quarter of
    // 10008, would be written as -90 - 90 = -180.
    format_text(angle, u" angle %4f ", -90 - u * 360.0 / 10008);
    EXPECT_NE(line_of(made), before);
    EXPECT_NE(line_of(made).find(angle), std::u16string::npos) << utf16_to_utf8(line_of(made));
    close(made);
}

TEST_F(sharpen_windows_test, contour_ok_takes_a_number_typed_but_not_applied)
{
    image *made = open_on(u"contour", pixel_type_gray8);
    HWND window = made->window;
    for (int id : {103, 108, 109, 105, 107})
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, id))) << id;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 102))) << "no colour space on gray";
    integer_control *lines = get_integer_control_state(GetDlgItem(window, 101));
    ASSERT_NE(lines, nullptr);
    // Typed text goes to the window with the focus, so the field must have it before the key is
    // sent.
    SetFocus(GetDlgItem(window, 101));
    pump();
    headless_type_text(u"7");
    pump();
    // Proves the case under test: the 7 is in the field but still pending, and the line below
    // still says n 1. Without this check the test could pass with a number applied earlier.
    ASSERT_EQ(lines->text_pending, 1);
    EXPECT_NE(line_of(made).find(u"contour 0 n 1 "), std::u16string::npos);
    SendMessageW(window, WM_COMMAND, button_ok, 1);
    // The image outlives its window after OK, so its line and output can still be read.
    EXPECT_NE(line_of(made).find(u"contour 0 n 7 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    EXPECT_FALSE(made->failed);
    EXPECT_EQ(made->output.type, pixel_type_gray8);
}
