// The input toggle of the windows that take a second image: which image the input side shows,
// the second button only with a second image and its tip naming it, the toggle hidden with the
// preview alone, and synchronized scrolling only while the shown image has the input's size.
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "transformations/transformation_window.h"

namespace
{

// Opens each window that takes a second image on a small photo and follows which image its input
// side shows. A test picks the second image, clicks the toggle or changes the display mode by
// message, then compares the global shown_input with the buttons. There -1 stands for the main
// input and 0 for inputs[0]. Both images are 40 x 30, so the second one can scroll together with
// the preview. Cancelling a window takes its child image away again, which lets one photo serve a
// whole series of windows.
class input_toggle_test : public control_test
{
protected:
    image *photo = nullptr, *second = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        for (image **img : {&photo, &second})
        {
            ASSERT_FALSE(create_top_level_image(img, 0, 0, 0, 0, bypass_top_level, u"Shot"));
            ASSERT_FALSE(alloc_pixel_buffer(&(*img)->output, pixel_type_rgb24, 40, 30, 72.0));
            // Different seeds give the two images different pixels.
            fill_pattern(&(*img)->output, img == &photo ? 3 : 11);
        }
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    // Takes the newest child as the window's image. ASSERT cannot be used in a function that
    // returns a value, so callers have to test the result before going on.
    image *open(const char16_t *command)
    {
        EXPECT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        image *made = photo->child_count > 0 ? photo->children[photo->child_count - 1] : nullptr;
        EXPECT_TRUE(made && made->window);
        return made;
    }

    static void choose(image *made, int id, image *img)
    {
        set_image_select_choice(GetDlgItem(made->window, id), -1, 0, 0, img);
        SendMessageW(made->window, image_select_changed_message, WPARAM(id), 0);
    }

    static void click(image *made, int button) { SendMessageW(made->window, image_bar_click_message, 66, button); }
    static void show_mode(image *made, int mode) { SendMessageW(made->window, set_display_mode_message, 0, mode); }
    // A button without a tip gives an empty string, because a string cannot be built from a null
    // pointer.
    static std::u16string tip(const image_bar *bar, int i) { return bar->tooltips[i] ? bar->tooltips[i] : u""; }
};

} // namespace

TEST_F(input_toggle_test, each_two_input_window_shows_the_image_its_toggle_asks_for)
{
    struct toggle_case
    {
        const char16_t *command;
        int select_id;
        const char16_t *first_tip, *second_tip;
        // What the preview alone leaves selected: true expects a return to the main input (-1),
        // false expects the second image to stay (0).
        bool preview_shows_main_input;
    };
    const toggle_case cases[] = {
        {u"blend", 101, u"Display Input Image", u"Display Overlay Image", false},
        {u"composite", 101, u"Display Input Image", u"Display Overlay Image", false},
        {u"difference", 102, u"Display Input Image", u"Display Subtract Image", true},
        {u"watermark", 110, u"Display Input Image", u"Display Overlay Image", false},
        {u"stereo", 110, u"Display Left) Image", u"Display Right Image", true},
        {u"filter", 101, u"Display Input Image", u"Display Filter Image", false},
        {u"match_reference", 101, u"Display Input Image", u"Display Reference Image", true},
    };
    for (const toggle_case &c : cases)
    {
        // Names the window in each failure of this round. The name is narrowed character by
        // character, which is enough for plain ASCII commands.
        SCOPED_TRACE(std::string(c.command, c.command + std::char_traits<char16_t>::length(c.command)));
        image *made = open(c.command);
        ASSERT_TRUE(made && made->window);
        HWND toggle = GetDlgItem(made->window, 66);
        ASSERT_NE(toggle, nullptr);
        const image_bar *bar = get_image_bar(toggle);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(tip(bar, 0), c.first_tip);
        EXPECT_EQ(tip(bar, 1), c.second_tip);
        EXPECT_TRUE(bar->button_disabled[1]) << "no second image yet";
        show_mode(made, 0);
        // A click on the disabled button has to leave shown_input at -1, as inputs[0] is still
        // empty.
        click(made, 1);
        EXPECT_EQ(shown_input, -1) << "nothing to show";

        choose(made, c.select_id, second);
        ASSERT_EQ(made->inputs[0], second);
        char16_t caption[360];
        format_image_caption(second, caption);
        EXPECT_FALSE(bar->button_disabled[1]);
        // The tip grows from the bare text to the text followed by the caption in parentheses,
        // built here with the same formatter.
        EXPECT_EQ(tip(bar, 1), std::u16string(c.second_tip) + u" (" + caption + u")");

        click(made, 1);
        EXPECT_EQ(current_image, made);
        EXPECT_EQ(shown_input, 0);
        EXPECT_TRUE(bar->button_down[1]);
        click(made, 0);
        EXPECT_EQ(shown_input, -1);
        EXPECT_TRUE(bar->button_down[0]);

        // The second image is selected again first, so that the change to the preview alone has
        // something to keep or to drop.
        click(made, 1);
        show_mode(made, 1);
        EXPECT_FALSE(IsWindowVisible(toggle)) << "hidden with the preview alone";
        EXPECT_EQ(shown_input, c.preview_shows_main_input ? -1 : 0);
        show_mode(made, 2);
        EXPECT_TRUE(IsWindowVisible(toggle));
        // Back side by side, the pressed button has to agree with the shown_input that the preview
        // mode left behind.
        EXPECT_TRUE(bar->button_down[c.preview_shows_main_input ? 0 : 1]);
        // Each round needs a photo without children, or the next one would start beside a leftover
        // window.
        SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
        EXPECT_EQ(photo->child_count, 0);
    }
}

TEST_F(input_toggle_test, side_by_side_scrolls_together_only_while_the_shown_image_fits)
{
    image *made = open(u"blend");
    ASSERT_TRUE(made && made->window);
    transformation_window *w = get_transformation_window(made->window);
    HWND sync = GetDlgItem(made->window, button_sync_scroll);
    ASSERT_NE(sync, nullptr);
    // Mode 2 shows both sides, which scrolling together needs.
    show_mode(made, 2);
    choose(made, 101, second);
    click(made, 1);
    EXPECT_EQ(shown_input, 0);
    EXPECT_TRUE(IsWindowVisible(sync));
    EXPECT_EQ(w->run.sync_scroll, 1);

    // The overlay image goes while it is shown: nothing there to scroll with.
    made->inputs[0] = nullptr;
    // The slot is emptied before the message, so the window finds no image when it looks at its
    // inputs again.
    SendMessageW(made->window, input_removed_message, 0, 0);
    EXPECT_FALSE(IsWindowVisible(sync));
    EXPECT_EQ(w->run.sync_scroll, 0);
    EXPECT_TRUE(get_image_bar(GetDlgItem(made->window, 66))->button_disabled[1]);

    // Back on the input, scrolling together comes back; a choice of the user's own stays.
    click(made, 0);
    EXPECT_TRUE(IsWindowVisible(sync));
    EXPECT_EQ(w->run.sync_scroll, 1);
    // The button is released first and the click reported after, in the order a real click has.
    // The layout message further down then checks that the window does not switch scrolling back
    // on by itself.
    set_image_bar_button_down(sync, 0, false);
    SendMessageW(made->window, image_bar_click_message, button_sync_scroll, 0);
    EXPECT_EQ(w->run.sync_scroll, 0);
    SendMessageW(made->window, layout_changed_message, 0, 0);
    EXPECT_EQ(w->run.sync_scroll, 0);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}
