// The Composite window on the headless backend: the alignment list sets the number of points,
// the point buttons move, turn and scale them, and the line reads back unchanged; its rows close
// up over the hidden ones, and the panes scroll together unless an overlay of another size shows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "transformations/transformation_window.h"

namespace
{

// Drives the Composite window without a user: each test gets a fresh image tree with one patterned
// RGB photo, opens the window through the composite entry and sends it the messages its controls
// would send. Results are read back from three places: the keys in the command line of the new
// image, the rectangles of the child controls, and the painted pixels. open_composite returns the
// new image, whose window field gives the handle for the rest of the test. The tests close the
// window with Cancel before TearDown destroys the tree that the image belongs to.
class composite_window_test : public control_test
{
protected:
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        // These two globals outlive a single test, so they are put back to no frame window and no
        // running batch before a window opens.
        frame_window = nullptr;
        batch_running = 0;
        // The image functions return false on success. A fatal failure in SetUp makes GoogleTest
        // skip the test body, so no test runs with a null photo.
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        // 41 x 21 pixels leave 40 steps across and 20 down between the outermost pixel centres.
        // The tests below rely on these two numbers when they turn fractions into pixels.
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 41, 21, 300.0));
        fill_pattern(&photo->output, 17);
    }

    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the tree goes first, while what
        // control_test set up still exists.
        destroy_image_root();
        control_test::TearDown();
    }

    image *open_composite()
    {
        // No arguments are passed, so the window opens with its defaults. The checks are EXPECT
        // and not ASSERT because ASSERT returns without a value and cannot be used in a function
        // that returns one; callers therefore test the result for null themselves.
        EXPECT_EQ(open_entry_of(u"composite")(photo, 0, nullptr), 0);
        image *made = photo->child_count > 0 ? photo->children[0] : nullptr;
        EXPECT_NE(made, nullptr);
        EXPECT_NE(made ? made->window : nullptr, nullptr);
        return made;
    }

    static double key_of(const image *img, const char16_t *key)
    {
        arg_list args;
        split_args(&args, img->command_line);
        // NAN compares unequal to every number and fails EXPECT_NEAR too, so a key that leaves the
        // value untouched cannot pass as a real 0.
        double value = NAN;
        get_double_arg(args.count, args.tokens, key, &value);
        free_args(&args);
        return value;
    }

    static RECT client_rect_of(HWND control)
    {
        RECT r{};
        GetWindowRect(control, &r);
        // GetWindowRect answers in screen coordinates. Both corners are converted to the client
        // area of the parent, so the edges of sibling controls can be compared directly wherever
        // the window stands.
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        for (POINT &p : corners)
            ScreenToClient(GetParent(control), &p);
        return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }

    // The height includes the frame, which is fine because the results are only compared with each
    // other.
    static int outer_height(HWND window)
    {
        RECT r{};
        GetWindowRect(window, &r);
        return r.bottom - r.top;
    }
};

TEST_F(composite_window_test, the_alignment_list_sets_the_points_and_the_buttons_move_them)
{
    image *img = open_composite();
    ASSERT_NE(img, nullptr);
    HWND window = img->window;
    // Points expected for each entry of the alignment list. The index is not the count: entries 2
    // and 3 both give two points, and entry 6 goes back to three after the four of entry 5.
    const int counts[] = {0, 1, 2, 2, 3, 4, 3};
    for (int kind = 0; kind < 7; kind++)
    {
        SendMessageW(window, popup_list_changed_message, 108, kind);
        EXPECT_EQ(key_of(img, u"nalign"), counts[kind]) << kind;
    }
    // Two points: the arrows move both (no point selected), the rotation turns point 2.
    SendMessageW(window, popup_list_changed_message, 108, 2);
    // Read after the list change, so the differences below measure the button clicks alone.
    const double iy1 = key_of(img, u"iy1"), ix2 = key_of(img, u"ix2");
    SendMessageW(window, image_bar_click_message, 111, 0); // up
    // One click moves by one pixel. The keys are fractions of the image, so that is 1/20 = 0.05 in
    // height and, below, 1/40 = 0.025 in width. Up increases iy, so the axis points upwards.
    EXPECT_NEAR(key_of(img, u"iy1") - iy1, 1.0 / 20, 1e-4);
    SendMessageW(window, image_bar_click_message, 111, 3); // right
    EXPECT_NEAR(key_of(img, u"ix2") - ix2, 1.0 / 40, 1e-4);
    const double before_y2 = key_of(img, u"iy2") * 20;
    SendMessageW(window, image_bar_click_message, 112, 0); // counterclockwise about point 1
    // The fractions are scaled back to pixels, 40 across and 20 down, because an angle taken from
    // the raw fractions would be distorted by the aspect ratio.
    const double turned = std::atan2(key_of(img, u"iy2") * 20 - key_of(img, u"iy1") * 20,
                                     key_of(img, u"ix2") * 40 - key_of(img, u"ix1") * 40);
    // A quarter of a degree is pi / 720, about 0.00436 radians. The angle is measured from the
    // horizontal and not from its earlier value, so the check relies on both points starting
    // level.
    EXPECT_NEAR(turned, M_PI / 720, 2e-4);
    EXPECT_GT(key_of(img, u"iy2") * 20, before_y2);

    // The window's line reads back into the same line.
    const std::u16string line = img->command_line;
    SendMessageW(window, WM_COMMAND, button_ok, 1);
    ASSERT_EQ(img->window, nullptr);
    arg_list args;
    split_args(&args, line.c_str());
    // Opened on the image itself this time, not on the photo, with its own line as the arguments.
    // The tokens are freed only after the entry has returned.
    ASSERT_EQ(open_entry_of(u"composite")(img, args.count, args.tokens), 0);
    free_args(&args);
    ASSERT_NE(img->window, nullptr);
    // Changing the operation and changing it back makes the window write its line anew from its
    // own state. Without this the comparison could merely see the text stored before OK.
    SendMessageW(img->window, popup_list_changed_message, 103, 7);
    SendMessageW(img->window, popup_list_changed_message, 103, 0);
    EXPECT_EQ(std::u16string(img->command_line), line);
    SendMessageW(img->window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(img->window, nullptr);
}

TEST_F(composite_window_test, hidden_rows_leave_no_gap_and_the_drag_mode_bar_ends_the_button_row)
{
    image *img = open_composite();
    ASSERT_NE(img, nullptr);
    HWND window = img->window;
    transformation_window *w = get_transformation_window(window);
    // The gap expected between two neighbouring rows. A hidden row that still took up room would
    // make the distance larger than this.
    const int s = w->font.spacing;
    HWND operation = GetDlgItem(window, 103), alignment = GetDlgItem(window, 108), exposure = GetDlgItem(window, 105);
    UpdateWindow(window);
    EXPECT_FALSE(headless_save_png(window, test_output_path("screenshots/composite_window.png").c_str(), true));

    // Blend shows neither exposure nor strength: Alignment follows Operation at once.
    const int closed_height = outer_height(window);
    EXPECT_EQ(client_rect_of(alignment).top, client_rect_of(operation).bottom + s);
    // Operation 3 brings in the exposure row, so Alignment has to move below it and the window has
    // to grow. Going back to 0 must undo both and restore exactly the first height.
    SendMessageW(window, popup_list_changed_message, 103, 3);
    ASSERT_TRUE(IsWindowVisible(exposure));
    EXPECT_EQ(client_rect_of(alignment).top, client_rect_of(exposure).bottom + s);
    EXPECT_GT(outer_height(window), closed_height);
    SendMessageW(window, popup_list_changed_message, 103, 0);
    EXPECT_FALSE(IsWindowVisible(exposure));
    EXPECT_EQ(client_rect_of(alignment).top, client_rect_of(operation).bottom + s);
    EXPECT_EQ(outer_height(window), closed_height);

    // Right of the row's last button, and inside the window.
    HWND bar = GetDlgItem(window, 119);
    ASSERT_NE(bar, nullptr);
    EXPECT_GE(client_rect_of(bar).left, client_rect_of(w->sync_bar).right);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_LE(client_rect_of(bar).right, client.right);
    const image_bar *bits = get_image_bar(bar);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(std::u16string(bits->tooltips[1]), u"Dragging moves all alignment points");
    // Button 0 is down when the window opens, so the mode described by the tooltip of button 1 is
    // not the initial one.
    EXPECT_EQ(get_image_bar_first_down(bar), 0);

    // Three points: refine, the arrows and the turns stand together right of the selector.
    SendMessageW(window, popup_list_changed_message, 108, 4);
    // Holds the left edge expected for the next control: one normal spacing after the selector,
    // then a small spacing after each control. The ids in the loop are therefore listed from left
    // to right.
    int right = client_rect_of(GetDlgItem(window, 101)).right + s;
    for (int id : {115, 111, 112})
    {
        const RECT r = client_rect_of(GetDlgItem(window, id));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, id))) << id;
        EXPECT_EQ(r.left, right) << id;
        right = r.right + w->font.small_spacing;
    }
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 114)));
    // The overlay amount spans the window as the base amount does.
    EXPECT_EQ(client_rect_of(GetDlgItem(window, 102)).right, client_rect_of(w->amount).right);
    UpdateWindow(window);
    EXPECT_FALSE(headless_save_png(window, test_output_path("screenshots/composite_window_points.png").c_str(), true));
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// An etched line across the window parts the base amount from the overlay's controls: a dark
// row with a light one under it, in the gap between the two.
TEST_F(composite_window_test, an_etched_line_parts_the_base_amount_from_the_overlay)
{
    image *img = open_composite();
    ASSERT_NE(img, nullptr);
    HWND window = img->window;
    const transformation_window *w = get_transformation_window(window);
    // Wider than it opens: the line follows the width.
    RECT outer{};
    GetWindowRect(window, &outer);
    // SWP_NOMOVE makes the two zeros for the position irrelevant; only the width changes, by 60
    // pixels.
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 60, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(window);
    pump();
    RECT client{};
    GetClientRect(window, &client);
    const int amount_bottom = client_rect_of(w->amount).bottom,
              select_top = client_rect_of(GetDlgItem(window, 101)).top;
    // -1 stands for not found and fails the ASSERT below, since the gap starts at a row of 0 or
    // more. The scan goes down the middle column from the amount to the selector.
    int dark = -1;
    for (int y = amount_bottom; y < select_top; y++)
        if (headless_get_pixel(window, client.right / 2, y) == COLORREF(0x404040))
            dark = y;
    ASSERT_GE(dark, amount_bottom) << "no dark line between the amount and the overlay select";
    EXPECT_LT(dark + 1, select_top);
    // The first, middle and last columns show that the line reaches both edges of the widened
    // window. From top to bottom the rows must read 808080, 404040, C0C0C0, 808080, so each half
    // of the line is one pixel high with plain background around it.
    for (int x : {0, int(client.right) / 2, int(client.right) - 1})
    {
        EXPECT_EQ(headless_get_pixel(window, x, dark), COLORREF(0x404040)) << x;
        EXPECT_EQ(headless_get_pixel(window, x, dark + 1), COLORREF(0xC0C0C0)) << x;
        EXPECT_EQ(headless_get_pixel(window, x, dark - 1), COLORREF(0x808080)) << x;
        EXPECT_EQ(headless_get_pixel(window, x, dark + 2), COLORREF(0x808080)) << x;
    }
    EXPECT_FALSE(headless_save_png(window, test_output_path("screenshots/composite_separator.png").c_str(), true));
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

TEST_F(composite_window_test, scrolling_together_stops_only_for_a_shown_overlay_of_another_size)
{
    image *same = nullptr, *small = nullptr;
    for (image **img : {&same, &small})
    {
        ASSERT_FALSE(create_top_level_image(img, 0, 0, 0, 0, bypass_top_level, u"Overlay"));
        // The first overlay matches the photo at 41 x 21; the second is 20 x 21, so it differs in
        // width alone.
        ASSERT_FALSE(alloc_pixel_buffer(&(*img)->output, pixel_type_rgb24, img == &same ? 41 : 20, 21, 300.0));
        fill_pattern(&(*img)->output, 5);
    }
    image *img = open_composite();
    ASSERT_NE(img, nullptr);
    HWND window = img->window;
    transformation_window *w = get_transformation_window(window);
    EXPECT_EQ(w->run.sync_scroll, 1);
    EXPECT_TRUE(is_image_bar_button_down(w->sync_bar, 0));

    // One combination and its outcome. In the table, scrolling together goes off only when the
    // narrower overlay is shown in display mode 2; the button is visible only in mode 2 with
    // scrolling together on.
    struct scroll_case
    {
        image *overlay;
        int display;
        bool overlay_shown;
        bool on, button_shown;
    };
    const scroll_case cases[] = {
        {same, 2, true, true, true},   {small, 2, false, true, true}, {small, 2, true, false, false},
        {small, 0, true, true, false}, {small, 1, true, true, false}, {same, 0, false, true, false},
    };
    for (const scroll_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.overlay == same ? "same size" : "narrower") << ", display "
                                        << c.display << (c.overlay_shown ? ", overlay shown" : ""));
        SendMessageW(window, set_display_mode_message, 0, 2);
        // The user's own choice lasts only until the next change.
        set_image_bar_button_down(w->sync_bar, 0, false);
        // Simulates a click that releases the button: its state is changed first, then the message
        // is sent. Each case thus starts with scrolling together off, and an expected "on" has to
        // come from the window itself.
        SendMessageW(window, image_bar_click_message, button_sync_scroll, 0);
        ASSERT_EQ(w->run.sync_scroll, 0);
        set_image_bar_button_down(w->sync_bar, 0, false);
        // The overlay is sent only when it differs from the connected one, so neighbouring cases
        // with the same overlay test just the change of view.
        if (img->inputs[0] != c.overlay)
        {
            set_image_select_choice(GetDlgItem(window, 101), -1, 0, 0, c.overlay);
            SendMessageW(window, image_select_changed_message, 101, 0);
        }
        SendMessageW(window, image_bar_click_message, 66, c.overlay_shown ? 1 : 0);
        // Confirms that the click really switched the view, since the expectations below mean
        // nothing if the wrong image is shown.
        ASSERT_EQ(current_image == img && shown_input == 0, c.overlay_shown);
        SendMessageW(window, set_display_mode_message, 0, c.display);
        EXPECT_EQ(w->run.sync_scroll, c.on ? 1 : 0);
        EXPECT_EQ(is_image_bar_button_down(w->sync_bar, 0), c.on);
        EXPECT_EQ(IsWindowVisible(w->sync_bar) != 0, c.button_shown);
    }
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

} // namespace
