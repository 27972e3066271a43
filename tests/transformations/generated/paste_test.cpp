// Paste from the clipboard: a copy comes back with its profile, refused blocks and an empty
// clipboard are reported, a file list gives its first file, and recomputation keeps the pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/clipboard_images.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "tests/color/color_test_support.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/transformation_entries.h"
#include "transformations/generated/paste.h"

namespace
{

class paste_test : public control_test
{
protected:
    image *photo = nullptr;
    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        reset_clipboard();
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    }
    void TearDown() override
    {
        destroy_image_root();
        reset_clipboard();
        control_test::TearDown();
    }
    void put(UINT format, const void *bytes, size_t size)
    {
        HGLOBAL block = GlobalAlloc(GHND, size);
        std::memcpy(GlobalLock(block), bytes, size);
        GlobalUnlock(block);
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        SetClipboardData(format, block);
        CloseClipboard();
    }
};

} // namespace

TEST_F(paste_test, copy_then_paste_gives_the_image_back_with_its_profile)
{
    const std::vector<uint8_t> adobe = standard_profile(u"AdobeRGB1998.icc");
    ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 6, 4, 300.0));
    for (int32_t y = 0; y < 4; y++)
        for (int i = 0; i < 18; i++)
            photo->output.rows[y][i] = uint8_t(y * 50 + i * 7);
    ASSERT_FALSE(set_pixel_buffer_profile(&photo->output, adobe.data(), int32_t(adobe.size())));
    copy_image_to_clipboard(nullptr, &photo->output, true);
    EXPECT_TRUE(image_on_clipboard);

    ASSERT_EQ(open_entry_of(u"paste")(nullptr, 0, nullptr), 0);
    image *pasted = current_image;
    ASSERT_NE(pasted, photo);
    EXPECT_EQ(std::u16string(pasted->command_line), u"paste");
    EXPECT_EQ(pasted->output.resolution, 100);
    ASSERT_EQ(pasted->output.profile_size, int32_t(adobe.size()));
    for (int32_t y = 0; y < 4; y++)
        EXPECT_EQ(0, std::memcmp(pasted->output.rows[y], photo->output.rows[y], 18));

    // A recomputation keeps the pixels, whatever the clipboard holds by now.
    reset_clipboard();
    EXPECT_EQ(run_entry_of(u"paste")(nullptr, pasted, 1, nullptr), 0);
    EXPECT_EQ(pasted->output.width, 6);
    EXPECT_TRUE(boxes.empty());
}

// A load that replays Paste images onto an empty clipboard stops at no message per image: each
// gets the placeholder, and the load's end names them all in one message.
TEST_F(paste_test, a_load_names_every_paste_that_found_no_image_once)
{
    image *second = nullptr;
    ASSERT_FALSE(create_top_level_image(&second, 0, 0, 0, 0, bypass_top_level, u"Paste 2"));
    begin_paste_gathering();
    EXPECT_EQ(paste_clipboard_image(photo), 0);
    EXPECT_EQ(paste_clipboard_image(second), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(second->output.width, 320) << "the placeholder all the same";
    end_paste_gathering();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Error pasting image from clipboard into:\n\nPhoto\nPaste 2");

    // A load whose pastes all found an image says nothing; outside a load each one is told.
    begin_paste_gathering();
    end_paste_gathering();
    EXPECT_EQ(boxes.size(), 1u);
    paste_clipboard_image(second);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], u"Error pasting image from clipboard");
    boxes.clear();
}

TEST_F(paste_test, failures_are_reported)
{
    // An empty clipboard: the placeholder board.
    EXPECT_EQ(paste_clipboard_image(photo), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Error pasting image from clipboard");
    EXPECT_EQ(photo->output.width, 320);
    EXPECT_EQ(photo->output.height, 240);
    boxes.clear();

    // 16-bit BI_RGB: refused, a black image of its size.
    uint8_t dib[40 + 8] = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 16};
    std::memset(dib + 40, 0x55, 8);
    put(CF_DIB, dib, sizeof dib);
    paste_clipboard_image(photo);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Error pasting bitmap from clipboard");
    EXPECT_EQ(photo->output.width, 2);
    EXPECT_EQ(photo->output.rows[0][0], 0);
    boxes.clear();

    // Two copied files: the warning, then the first is read.
    const char16_t names[] = u"/nonexistent/a.png\0/nonexistent/b.png\0";
    uint8_t hdrop[20 + sizeof names] = {20, 0, 0, 0};
    hdrop[16] = 1;
    std::memcpy(hdrop + 20, names, sizeof names);
    put(CF_HDROP, hdrop, sizeof hdrop);
    paste_clipboard_image(photo);
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].substr(0, 38), u"Only one file can be pasted at a time ");
    EXPECT_EQ(boxes.back(), u"Cannot open file: /nonexistent/a.png");
    boxes.clear();
}
