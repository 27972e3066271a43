// The Video window on the headless backend: its controls, the typed duration that is checked at
// Apply, and the pathname buttons.
#include <gtest/gtest.h>

#include <string>

#include "controls/control_messages.h"
#include "files/file_dialogs.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "scripts/batch/video.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/test_output.h"

namespace
{

std::u16string video_window_answer;

// Returning true refuses the dialog. That happens for an unexpected title, which catches a button
// opening the wrong chooser, and for an answer that would leave no room for the terminator.
bool answer_video_path(const char16_t *title, char16_t *path, size_t size)
{
    if (std::u16string(title) != u"Save Image Sequence as Video" || video_window_answer.size() >= size)
        return true;
    std::copy(video_window_answer.begin(), video_window_answer.end(), path);
    path[video_window_answer.size()] = 0;
    return false;
}

class video_window_test : public control_test
{
protected:
    // The photo that open_video is started on.
    image *source = nullptr;
    // The image open_video made, found by its window. The tests reach controls and command line
    // through it.
    image *made = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 16, 12, 72));
        current_image = source;
        file_dialog_answer_hook = answer_video_path;
        ASSERT_EQ(open_video(source, 0, nullptr), 0);
        // open_video returns only a status, so the tree is searched for the image that has a
        // window. The lambda captures nothing and hands its find back through the context pointer.
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &made);
        // A fatal failure in SetUp keeps the test body from running, where a null pointer would be
        // followed.
        ASSERT_NE(made, nullptr);
    }

    void TearDown() override
    {
        file_dialog_answer_hook = nullptr;
        destroy_image_root();
        control_test::TearDown();
    }

    // The buffer starts zeroed, so a missing control reads as empty text. At most 299 characters
    // come back.
    std::u16string field(int id)
    {
        char16_t text[300] = {};
        GetWindowTextW(GetDlgItem(made->window, id), text, 300);
        return text;
    }

    // A missing command line reads as empty, so a comparison fails instead of crashing.
    std::u16string line() { return made->command_line ? made->command_line : u""; }
};

TEST_F(video_window_test, shows_its_settings_in_a_window_of_fixed_size)
{
    EXPECT_EQ(line(), u"video 0 video_format 0 video_type 4 frame_rate 24 duration 1 blend 0 pathname \u2033\u2033 "
                      u"display 1 sync_scroll 1 auto_preview 1");
    EXPECT_EQ(field(video_duration_field_id), u"1");
    // Without the thick frame there is no border to drag, which is what fixes the size.
    EXPECT_EQ(GetWindowLongW(made->window, GWL_STYLE) & WS_THICKFRAME, 0);
    EXPECT_EQ(made->output.width, 16);
    for (int id : {video_rate_list_id, video_format_list_id, video_type_list_id, video_pathname_field_id,
                   video_path_bar_id, video_blend_box_id})
        EXPECT_NE(GetDlgItem(made->window, id), nullptr) << id;
    // Painting has to happen before the picture is taken.
    UpdateWindow(made->window);
    pump();
    EXPECT_FALSE(headless_save_png(made->window, screenshot_path("video_window.png").c_str(), true));
}

TEST_F(video_window_test, apply_takes_a_duration_in_range_and_keeps_the_old_one_otherwise)
{
    // The cases build on each other: the 100 accepted in the third is the duration that the three
    // refused texts must leave in place. Both limits, 0.01 and 100, are themselves allowed. An
    // expression such as 2*0.5 is worked out to 1 for the command line, while the field keeps what
    // was typed.
    const struct
    {
        const char16_t *typed;
        const char16_t *message; // null: taken
        const char16_t *duration;
    } cases[] = {
        {u"2*0.5", nullptr, u"1"},
        {u"0.01", nullptr, u"0.01"},
        {u"100", nullptr, u"100"},
        {u"0.009", u"Duration out of range: 0.009", u"100"},
        {u"100.01", u"Duration out of range: 100.01", u"100"},
        {u"abc", u"Illegal duration: abc", u"100"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.typed));
        SetWindowTextW(GetDlgItem(made->window, video_duration_field_id), c.typed);
        SendMessageW(made->window, WM_COMMAND, 52, 1);
        // Apply must leave the window open, as the next case types into it.
        ASSERT_NE(made->window, nullptr);
        EXPECT_EQ(boxes, c.message ? std::vector<std::u16string>{c.message} : std::vector<std::u16string>{});
        // Cleared so that the next case sees only its own messages.
        boxes.clear();
        // A refused text is replaced by the duration kept.
        EXPECT_EQ(field(video_duration_field_id), c.message ? c.duration : c.typed);
        // The blanks around the number make the match exact; without the closing one, 1 would also
        // be found in 100.
        EXPECT_NE(line().find(u" duration " + std::u16string(c.duration) + u" "), std::u16string::npos) << utf16_to_utf8(line());
    }
}

TEST_F(video_window_test, the_folder_button_sets_the_pathname_and_the_close_button_clears_it)
{
    video_window_answer = u"/videos/a \"b\".wmv";
    // The last argument tells the bar's buttons apart: 0 opens the dialog, 1 clears the pathname.
    SendMessageW(made->window, image_bar_click_message, video_path_bar_id, 0);
    EXPECT_EQ(field(video_pathname_field_id), video_window_answer);
    EXPECT_NE(line().find(u"pathname \u2033/videos/a \"b\".wmv\u2033"), std::u16string::npos);

    // A cancelled dialog changes nothing.
    video_window_answer = u"";
    SendMessageW(made->window, image_bar_click_message, video_path_bar_id, 0);
    EXPECT_EQ(field(video_pathname_field_id), u"/videos/a \"b\".wmv");

    SendMessageW(made->window, image_bar_click_message, video_path_bar_id, 1);
    EXPECT_EQ(field(video_pathname_field_id), u"");
    EXPECT_NE(line().find(u"pathname \u2033\u2033"), std::u16string::npos);
}

} // namespace
