// The Show Dependencies window: the rows of one image's relations in kind order, navigating
// through them with the back history, and the history forgetting images that go.
#include <gtest/gtest.h>

#include "controls/image_bar.h"
#include "controls/popup_windows.h"
#include "display/tool_windows.h"
#include "image/tree_walk.h"
#include "shell/show_dependencies.h"
#include "tests/shell/frame_command_fixture.h"
#include "tests/shell/shell_window_steps.h"
#include "tests/support/test_output.h"

namespace
{

// The helpers read two sides of the window: row_texts takes what its controls show, row_kinds what
// the shared dependencies record holds. Tests build a tree with named_top and step, then open the
// window with open_on, which sets current_image first because the command acts on it.
class show_dependencies_test : public frame_command_test
{
protected:
    void SetUp() override
    {
        frame_command_test::SetUp();
        init_popup_window_list();
        link_interface_bitmaps(settings);
    }

    image *step(image *parent, const char16_t *caption, int masks = 0, int inputs = 0)
    {
        image *img = nullptr;
        EXPECT_FALSE(insert_image_after(&img, parent, 1, 0, masks, inputs, bypass_active, caption));
        return img;
    }
    image *named_top(const char16_t *caption)
    {
        image *img = nullptr;
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, caption));
        return img;
    }
    // Row controls that are missing or hidden are passed over, so rows left from a longer list do
    // not count.
    std::vector<std::u16string> row_texts()
    {
        std::vector<std::u16string> texts;
        for (int i = 0; i < dependency_row_limit; i++)
        {
            HWND row = GetDlgItem(dependencies.window, dependency_first_row_id + i);
            if (row && IsWindowVisible(row))
                texts.push_back(window_text(row));
        }
        return texts;
    }
    std::vector<int> row_kinds()
    {
        std::vector<int> kinds;
        for (int i = 0; i < dependencies.row_count; i++)
            kinds.push_back(dependencies.rows[i].kind);
        return kinds;
    }
    void open_on(image *img)
    {
        current_image = img;
        command(1140);
        pump();
    }
    void click_row(int i)
    {
        click_button(dependencies.window, dependency_first_row_id + i);
        pump();
    }
    bool back_enabled()
    {
        image_bar *bar = get_image_bar(GetDlgItem(dependencies.window, dependency_back_id));
        return bar && !bar->button_disabled[0];
    }
};

} // namespace

TEST_F(show_dependencies_test, rows_come_in_kind_order_with_the_mask_described)
{
    image *t = named_top(u"Top");
    image *other = named_top(u"Other");
    image *source = named_top(u"Source");
    image *a = step(t, u"A");
    // B gets one mask slot and one input, pointed below at Source and Other, so that its rows
    // cover a parent, a mask source, an input and a child.
    image *b = step(a, u"B", 1, 1);
    image *c = step(b, u"C");
    b->inputs[0] = other;
    mask_slot *slot = get_mask_slot(b, 0);
    ASSERT_NE(slot, nullptr);
    slot->source_image = source;
    copy_text(u"Edge", slot->name, 10);
    copy_text(u"Luminance", slot->source_description, 20);

    open_on(b);
    ASSERT_NE(dependencies.window, nullptr);
    EXPECT_EQ(show_dependencies_window, dependencies.window);
    EXPECT_EQ(row_kinds(),
              (std::vector<int>{dependency_parent, dependency_mask_source, dependency_input, dependency_child}));
    char16_t caption[400];
    std::vector<std::u16string> expected;
    // The same order as the kinds above. The mask source stands at index 1, and only that row has
    // the mask's name and source description added to its caption.
    for (image *img : {a, source, other, c})
    {
        format_image_caption(img, caption);
        expected.push_back(caption);
    }
    expected[1] += u" - Edge from: Luminance";
    EXPECT_EQ(row_texts(), expected);
    pump();
    EXPECT_FALSE(headless_save_png(dependencies.window, screenshot_path("show_dependencies.png").c_str(), true));

    // From the input's side: used twice by one transformation, listed once; no parent row.
    add_image_inputs(b, 1);
    b->inputs[1] = other;
    current_image = other;
    // The open window rebuilds its rows for the new current image on this call, without being
    // opened again.
    notify_tool_windows();
    EXPECT_EQ(row_kinds(), std::vector<int>{dependency_input_user});
    EXPECT_EQ(dependencies.rows[0].img, b);
}

TEST_F(show_dependencies_test, rows_navigate_and_back_retraces_until_the_frame_moves_elsewhere)
{
    image *t = named_top(u"Top");
    image *a = step(t, u"A");
    image *b = step(a, u"B");
    open_on(a);
    EXPECT_FALSE(back_enabled());
    ASSERT_EQ(row_kinds(), (std::vector<int>{dependency_parent, dependency_child}));
    // Row 0 is the parent and row 1 the child. The click moves both the frame and the window to b
    // and puts a on the back stack.
    click_row(1);
    EXPECT_EQ(current_image, b);
    EXPECT_EQ(dependencies.shown, b);
    EXPECT_EQ(dependencies.back_count, 1);
    EXPECT_TRUE(back_enabled());
    SendMessageW(dependencies.window, image_bar_click_message, dependency_back_id, 0);
    EXPECT_EQ(current_image, a);
    EXPECT_EQ(dependencies.back_count, 0);
    EXPECT_FALSE(back_enabled());

    // Leaves an entry in the history again, so that there is one to lose when b is selected from
    // outside the window. The window then follows to b and drops the history.
    click_row(0);
    EXPECT_EQ(current_image, t);
    EXPECT_TRUE(row_kinds() == std::vector<int>{dependency_child});
    select_image(b);
    notify_tool_windows();
    EXPECT_EQ(dependencies.back_count, 0);
    EXPECT_EQ(dependencies.shown, b);
}

TEST_F(show_dependencies_test, the_history_is_bounded_and_forgets_closed_images)
{
    image *t = named_top(u"Top");
    image *a = step(t, u"A");
    image *b = step(a, u"B");
    open_on(a);
    // Fills the stack directly, with t at even places and b at odd ones. The click still navigates
    // to b, but a is not recorded and the count stays at its limit.
    for (int i = 0; i < dependency_back_limit; i++)
        dependencies.back_stack[i] = (i % 2) ? b : t;
    dependencies.back_count = dependency_back_limit;
    click_row(1);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Too many levels for back button"});
    EXPECT_EQ(dependencies.back_count, dependency_back_limit);
    EXPECT_EQ(current_image, b);

    // Closing b takes it out of the history and the rows.
    current_image = a;
    delete_image(b, false);
    for (int i = 0; i < dependencies.back_count; i++)
        ASSERT_NE(dependencies.back_stack[i], b);
    // The odd places held b, which is half of them as the limit is even, and the rest have closed
    // up: t b t b would become t t.
    EXPECT_EQ(dependencies.back_count, dependency_back_limit / 2);
    for (int i = 0; i < dependencies.row_count; i++)
        EXPECT_NE(dependencies.rows[i].img, b);
}

TEST_F(show_dependencies_test, a_splitter_lists_its_parent_and_the_first_branches_that_fit)
{
    image *t = named_top(u"Top");
    image *a = step(t, u"A");
    image *splitter = splitter_after(a);
    ASSERT_NE(splitter, nullptr);
    // Forty branches and the parent make 41 relations, more than the rows take. The assertion also
    // ends the loop when a branch cannot be added.
    while (splitter->child_count < 40)
        ASSERT_FALSE(add_side_branch(splitter));
    // Set and built directly, as the command does not open the window on a splitter.
    dependencies.shown = splitter;
    build_dependency_list();
    ASSERT_EQ(dependencies.row_count, dependency_row_limit);
    EXPECT_EQ(dependencies.rows[0].img, a);
    // With the parent in row 0, row i holds child i - 1, so row 31 is children[30].
    EXPECT_EQ(dependencies.rows[31].img, splitter->children[30]);

    // The command itself refuses a splitter.
    current_image = splitter;
    command(1140);
    EXPECT_EQ(dependencies.window, nullptr);
}
