// Notecard's window on the headless backend: the typed resolution and its refusal, the caption
// applied by its Run button, the crop reset by the Crop list and the layout's sizes shown.
#include <gtest/gtest.h>

#include <string>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"

namespace
{

class notecard_window_test : public control_test
{
protected:
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 20, 300));
        fill_pattern(&photo->output, 3);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    static image *window_image()
    {
        image *found = nullptr;
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found;
    }

    static std::string line_of(image *img) { return img->command_line ? utf16_to_utf8(img->command_line) : ""; }
};

TEST_F(notecard_window_test, resolution_caption_and_crop)
{
    ASSERT_EQ(open_entry_of(u"notecard")(photo, 0, nullptr), 0);
    image *card = window_image();
    ASSERT_NE(card, nullptr);
    HWND win = card->window;
    // The built-in layout in inches.
    char16_t text[100] = {};
    HWND page_size = nullptr;
    for (HWND child = GetWindow(win, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        GetWindowTextW(child, text, 100);
        if (std::u16string(text) == u"11 x 8.5 in")
            page_size = child;
    }
    EXPECT_NE(page_size, nullptr);
    // The crop is fitted to the 10 x 8 image area: 25 x 20 of 40 x 20, from the left.
    EXPECT_NE(line_of(card).find("cx0 0 cy0 0 cx1 0.6154 cy1 1 "), std::string::npos) << line_of(card);

    SetWindowTextW(GetDlgItem(win, 101), u"0");
    SendMessageW(win, WM_TIMER, 200, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Illegal dpi value: 0");
    boxes.clear();
    SetWindowTextW(GetDlgItem(win, 101), u"150");
    SendMessageW(win, WM_TIMER, 200, 0);
    EXPECT_NE(line_of(card).find("page_dpi 150 "), std::string::npos) << line_of(card);
    EXPECT_EQ(card->output.width, 1575);

    // A typed caption waits for its Run button.
    SetWindowTextW(GetDlgItem(win, 103), u"Hello");
    EXPECT_FALSE(get_image_bar(GetDlgItem(win, 108))->button_disabled[0]);
    EXPECT_NE(line_of(card).find("caption \u2033\u2033"), std::string::npos);
    SendMessageW(win, image_bar_click_message, 108, 0);
    EXPECT_NE(line_of(card).find("caption \u2033Hello\u2033"), std::string::npos) << line_of(card);
    EXPECT_TRUE(get_image_bar(GetDlgItem(win, 108))->button_disabled[0]);

    // Scale to Image Area takes the whole input.
    SendMessageW(win, popup_list_changed_message, 102, 1);
    EXPECT_NE(line_of(card).find("cx1 1 cy1 1 "), std::string::npos) << line_of(card);
    SendMessageW(win, WM_COMMAND, 1, LPARAM(GetDlgItem(win, 1)));
    EXPECT_EQ(card->window, nullptr);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
