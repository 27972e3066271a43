// The dialog after a cancelled run without a window, and the warning before an image that
// others depend on by size is replaced.
#include "controls/canceled_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "shell/frame_state.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

// These tests drive a modal dialog from inside its own wait. A test installs answer_dialog as the
// idle hook with a dialog_answer as context, then calls the function that may ask; the hook finds
// the active window, notes its caption and presses the chosen button. When the call returns, the
// test compares the result, the image's flags and the noted caption. The fixture supplies the
// frame window and the image root that the image trees need.
struct dialog_answer
{
    int command; // WM_COMMAND id to press, or 0 to close the dialog
    // Empty until a dialog has been answered, so it also serves as the "already done" mark.
    std::u16string caption;
};

void answer_dialog(void *context)
{
    auto *answer = (dialog_answer *)context;
    HWND dialog = GetActiveWindow();
    // The hook can run again while the dialog is closing. A filled caption stops a second press,
    // so one dialog_answer serves one dialog and each case needs a new one.
    if (!dialog || !answer->caption.empty())
        return;
    char16_t caption[200];
    GetWindowTextW(dialog, caption, 200);
    answer->caption = caption;
    // The message looks like a real button click: the id in the low word, BN_CLICKED (0) in the
    // high word, and the button's handle in lparam.
    if (answer->command)
        SendMessageW(dialog, WM_COMMAND, (WPARAM)answer->command, (LPARAM)GetDlgItem(dialog, answer->command));
    else
        SendMessageW(dialog, WM_CLOSE, 0, 0);
}

class canceled_dialog_test : public control_test
{
protected:
    void SetUp() override
    {
        control_test::SetUp();
        // Follows the base SetUp, because parent belongs to the base fixture.
        frame_window = parent;
        ASSERT_FALSE(create_image_root());
    }
    void TearDown() override
    {
        destroy_image_root();
        frame_window = nullptr;
        // The hook's context points to a local of the test body, which is gone by now; the
        // successful-run test leaves its hook installed until here.
        headless_set_idle_hook(nullptr, nullptr);
        control_test::TearDown();
    }
};

TEST_F(canceled_dialog_test, answer_decides_between_failure_and_passing_the_input_through)
{
    const struct
    {
        int command;
        uint8_t result, failed;
        int32_t bypass;
    } cases[] = {{103, 0, 0, 1}, {101, 1, 1, 0}, {0, 1, 1, 0}};
    // Button 103 passes the input through, while 101 and closing the dialog both give failure. A
    // fresh tree per round keeps the flags of one answer out of the next.
    for (const auto &c : cases)
    {
        image *top = nullptr, *blur = nullptr;
        ASSERT_FALSE(create_top_level_image(&top, 0, 0, 0, 0, bypass_top_level, u"Top"));
        ASSERT_FALSE(insert_image_after(&blur, top, 1, 0, 0, 0, bypass_active, u"Zoom Blur"));
        ASSERT_FALSE(alloc_pixel_buffer(&top->output, pixel_type_gray8, 3, 2, 72.0));
        // A marker value: finding 77 in the blur's output shows that the input's pixels were
        // passed on.
        top->output.rows[0][0] = 77;
        dialog_answer answer{c.command, {}};
        headless_set_idle_hook(answer_dialog, &answer);
        EXPECT_EQ(finish_cancelable_run(blur, &top->output, 1, u"Zoom Blur"), c.result);
        headless_set_idle_hook(nullptr, nullptr);
        EXPECT_EQ(answer.caption, u"Zoom Blur transformation was canceled");
        EXPECT_EQ(blur->failed, c.failed);
        EXPECT_EQ(blur->bypass_state, c.bypass);
        if (c.bypass)
        {
            EXPECT_EQ(blur->output.rows[0][0], 77);
        }
        delete_image(top, false);
    }
}

TEST_F(canceled_dialog_test, successful_run_asks_nothing)
{
    image *top = nullptr, *blur = nullptr;
    ASSERT_FALSE(create_top_level_image(&top, 0, 0, 0, 0, bypass_top_level, u"Top"));
    ASSERT_FALSE(insert_image_after(&blur, top, 1, 0, 0, 0, bypass_active, u"Spin Blur"));
    // If a dialog did open, 103 would close it and leave its caption here, so the test would fail
    // at the caption check rather than hang.
    dialog_answer answer{103, {}};
    headless_set_idle_hook(answer_dialog, &answer);
    EXPECT_EQ(finish_cancelable_run(blur, &top->output, 0, u"Spin Blur"), 0);
    EXPECT_TRUE(answer.caption.empty());
}

TEST_F(canceled_dialog_test, size_warning_only_when_an_image_below_depends_on_the_size)
{
    image *top = nullptr, *crop = nullptr, *below = nullptr, *beside = nullptr;
    ASSERT_FALSE(create_top_level_image(&top, 0, 0, 0, 0, bypass_top_level, u"Top"));
    ASSERT_FALSE(insert_image_after(&crop, top, 0, 0, 0, 0, bypass_active, u"Crop"));
    ASSERT_FALSE(insert_image_after(&below, crop, 1, 0, 0, 0, bypass_active, u"Gamma"));
    // An image below exists, but its size_specific flag is not set, so there is nothing to ask.
    EXPECT_EQ(confirm_size_dependents(crop), 0);
    EXPECT_TRUE(boxes.empty());

    ASSERT_FALSE(create_top_level_image(&beside, 0, 1, 0, 0, bypass_top_level, u"Other"));
    EXPECT_EQ(confirm_size_dependents(crop), 0);
    EXPECT_TRUE(boxes.empty());

    below->size_specific = 1;
    EXPECT_EQ(count_size_dependent_downstream(crop), 1);
    // The result is 0 with and without a warning, so the recorded box is what tells the two apart.
    EXPECT_EQ(confirm_size_dependents(crop), 0); // the hook answers OK
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"One or more downstream images depend on the size"), std::u16string::npos);
    boxes.clear();
}

} // namespace
