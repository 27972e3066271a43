// File New: the pixels its lines make, the typed sizes in their units, and its window's life on
// the headless backend (a new image dropped by Cancel, refused fields, the reference image).
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "transformations/generated/file_new.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/generated/generator_fields.h"

namespace
{

// Exercises File New two ways: run() feeds a typed line straight into the made image, while
// open_window() opens the real window and the tests then send it the messages a user's actions
// would cause. Both ways end in an image's output and command line, which the tests inspect. The
// image tree, the frame_window and batch_running globals and the inherited boxes are shared state,
// so SetUp builds or resets them and take_boxes() empties the boxes between checks.
class file_new_test : public control_test
{
protected:
    image *made = nullptr;

    void SetUp() override
    {
        // The base fixture goes first here and last in TearDown, so the image tree lives entirely
        // within its lifetime.
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&made, 0, 0, 0, 1, bypass_top_level, u"File New"));
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    // The keys are glued directly to the leading 0, so a non-empty string must begin with a space;
    // an empty one gives the bare line that tests the defaults.
    uint8_t run(const std::u16string &keys)
    {
        return run_line(run_entry_of(u"file_new"), nullptr, made, u"file_new 0" + keys);
    }

    // Clearing on each call makes a comparison cover just the boxes since the previous one, so a
    // missing or an extra message both fail.
    std::string take_boxes()
    {
        std::string text;
        for (const std::u16string &b : boxes)
            text += utf16_to_utf8(b) + "\n";
        boxes.clear();
        return text;
    }

    // Finds the new image as one that owns a window, since the call itself hands back no pointer.
    // Keep a single window open at a time, or the walk may settle on an older one. The result is
    // null if no image has a window, hence the callers' ASSERT_NE.
    static image *open_window()
    {
        EXPECT_EQ(open_file_new(nullptr, 0, nullptr), 0);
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

    static int count_images()
    {
        int n = 0;
        for_each_image(
            [](image *, void *context)
            {
                ++*(int *)context;
                // False keeps the walk going through the whole tree, whereas open_window() returns
                // true to end it at a match.
                return false;
            },
            &n);
        return n;
    }

    static std::u16string line_of(image *img) { return img->command_line ? img->command_line : u""; }
    static void type_into(image *img, int id, const char16_t *text)
    {
        // Setting the text counts as an edit: in the reference test this call alone is enough to
        // clear inputs[0], before a timer message is sent.
        SetWindowTextW(GetDlgItem(img->window, id), text);
    }
};

TEST_F(file_new_test, lines_make_flat_images_of_each_type)
{
    struct flat_case
    {
        const char16_t *keys;
        uint32_t type;
        int32_t width, height;
        double dpi;
        // Colours are hexadecimal with red in the lowest byte, while pixels store blue first, so
        // 30201 gives 0x03 then 0x02. For bilevel, nine pixels spill into a second packed byte,
        // which is expected to be filled completely, unused bits included.
        int first, second; // the first two samples (bytes for 8-bit and bilevel types)
    } cases[] = {
        {u"", pixel_type_rgb24, 100, 100, 100, 255, 255},
        {u" type 3 nx 7 ny 5 dpi 72 color 30201", pixel_type_rgb24, 7, 5, 72, 0x03, 0x02},
        // Luma of pure red is 76 (black), of pure green 149 (white).
        {u" type 1 nx 9 ny 2 color ff", pixel_type_bilevel, 9, 2, 100, 0x00, 0x00},
        {u" type 1 nx 9 ny 2 color ff00", pixel_type_bilevel, 9, 2, 100, 0xFF, 0xFF},
        {u" type 2 nx 3 ny 3 color ff00", pixel_type_gray8, 3, 3, 100, 149, 149},
        {u" type 4 nx 3 ny 3", pixel_type_gray16, 3, 3, 100, 65535, 65535},
        {u" type 5 nx 3 ny 3 color ff0080", pixel_type_rgb48, 3, 3, 100, 65535, 0},
        // Values the window never offers keep the defaults.
        {u" type 9 nx 1 ny 100001 dpi 0", pixel_type_rgb24, 100, 100, 100, 255, 255},
    };
    // The cases reuse one image, so the last one also shows that refused values fall back to the
    // defaults and not to the 3 by 3 RGB 48 output left by the case before it.
    for (const flat_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.keys));
        ASSERT_EQ(run(c.keys), 0);
        const pixel_buffer &out = made->output;
        ASSERT_EQ(out.type, c.type);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        EXPECT_EQ(out.resolution, c.dpi);
        const bool wide = c.type == pixel_type_gray16 || c.type == pixel_type_rgb48;
        // The last row is read because a fill that stopped early would still leave the first row
        // right.
        const uint8_t *last = out.rows[out.height - 1];
        EXPECT_EQ(wide ? reinterpret_cast<const uint16_t *>(last)[0] : last[0], c.first);
        EXPECT_EQ(wide ? reinterpret_cast<const uint16_t *>(last)[1] : last[1], c.second);
    }
}

TEST_F(file_new_test, typed_lengths_in_units)
{
    // Inches multiply by the resolution, 4 * 300 = 1200; millimetres divide by 25.4 first, 100 /
    // 25.4 * 254 = 1000. Pixels ignore the resolution, and the sum 12.5 rounds up to 13.
    struct length_case
    {
        const char16_t *text;
        int32_t units;
        double dpi;
        int32_t pixels;
    } cases[] = {
        {u"4", units_inches, 300, 1200},
        {u"100", units_mm, 254, 1000},
        {u"2.54", units_cm, 100, 100},
        {u"10+2.5", units_pixels, 72, 13},
    };
    for (const length_case &c : cases)
    {
        int32_t pixels = 0;
        EXPECT_FALSE(parse_length_in_units(c.text, c.units, c.dpi, &pixels));
        EXPECT_EQ(pixels, c.pixels) << utf16_to_utf8(c.text);
    }
    int32_t pixels = 7;
    EXPECT_TRUE(parse_length_in_units(u"4 apples", units_pixels, 100, &pixels));
    // A return of true means refused. 1 and 100001 lie just outside the limits; 2 and 100000 below
    // are not called illegal.
    for (const char16_t *refused : {u"1", u"100001", u"x"})
    {
        EXPECT_TRUE(check_size_text(refused, units_pixels, 100, false, &pixels));
        EXPECT_EQ(take_boxes(), "Illegal image width: " + utf16_to_utf8(refused) + "\n");
    }
    EXPECT_FALSE(check_size_text(u"2", units_pixels, 100, true, &pixels));
    EXPECT_EQ(pixels, 2);
    // Beyond the size preference the question is asked; any answer but Yes refuses.
    EXPECT_TRUE(check_size_text(u"100000", units_pixels, 100, false, &pixels));
    EXPECT_EQ(take_boxes(), "Image width exceeds 20000\nContinue anyway?\n");
    // Still the 2 accepted above: a refused size leaves the caller's value alone.
    EXPECT_EQ(pixels, 2);
}

TEST_F(file_new_test, window_makes_defaults_and_cancel_drops_the_image)
{
    // Counted after SetUp, so made is included and only the difference matters.
    const int before = count_images();
    image *img = open_window();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->output.type, pixel_type_rgb24);
    EXPECT_EQ(img->output.width, 100);
    EXPECT_EQ(img->output.resolution, 100);
    EXPECT_EQ(line_of(img), u"file_new 0 type 3 nx 100 ny 100 units 0 dpi 100 color ffffff");
    SendMessageW(img->window, WM_COMMAND, button_cancel, 1);
    // Cancel drops the image, so img must not be read from here on; the tree's count is compared
    // instead.
    EXPECT_EQ(count_images(), before);

    // Apply, then Cancel: the new image still goes.
    img = open_window();
    ASSERT_NE(img, nullptr);
    SendMessageW(img->window, WM_COMMAND, 52, 1);
    // Apply leaves the window open, which is what makes the following Cancel possible.
    ASSERT_NE(img->window, nullptr);
    SendMessageW(img->window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(count_images(), before);
}

TEST_F(file_new_test, typed_fields_are_checked_and_refusals_keep_the_window)
{
    image *img = open_window();
    ASSERT_NE(img, nullptr);
    type_into(img, 104, u"0");
    SendMessageW(img->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(take_boxes(), "Illegal image resolution: 0\n");
    ASSERT_NE(img->window, nullptr);
    // The refused 0 never reached the line, which still carries the old resolution. The spaces
    // around the number keep 1000 from matching.
    EXPECT_NE(line_of(img).find(u" dpi 100 "), std::u16string::npos);

    type_into(img, 101, u"1");
    // Sending the timer message by hand applies the typed fields at once, without waiting for a
    // real timer.
    SendMessageW(img->window, WM_TIMER, 200, 0);
    EXPECT_EQ(take_boxes(), "Illegal image width: 1\n");
    EXPECT_EQ(img->output.width, 100);

    // Inches at 300 dpi: 4 in is 1200 pixels.
    SendMessageW(img->window, popup_list_changed_message, 103, units_inches);
    // Resolution and both sizes are typed before one timer message, so they are converted
    // together: 0.5 in * 300 = 150 rows.
    type_into(img, 104, u"300");
    type_into(img, 101, u"4");
    type_into(img, 102, u"0.5");
    SendMessageW(img->window, WM_TIMER, 200, 0);
    EXPECT_EQ(img->output.width, 1200);
    EXPECT_EQ(img->output.height, 150);
    EXPECT_EQ(img->output.resolution, 300);
    SendMessageW(img->window, WM_COMMAND, button_ok, 1);
    // OK closes the window but keeps the image, so img stays readable, unlike after Cancel.
    EXPECT_EQ(img->window, nullptr);
    // The line records the sizes in pixels even though they were typed in inches; units 1 just
    // keeps the chosen unit.
    EXPECT_EQ(line_of(img), u"file_new 0 type 3 nx 1200 ny 150 units 1 dpi 300 color ffffff");
}

TEST_F(file_new_test, reference_image_gives_type_size_and_resolution_until_a_size_is_typed)
{
    image *reference = nullptr;
    ASSERT_FALSE(create_top_level_image(&reference, 0, 0, 0, 0, bypass_top_level, u"Reference"));
    // Type, size and resolution all differ from the window's defaults, so each check below proves
    // a value was taken over.
    ASSERT_FALSE(alloc_pixel_buffer(&reference->output, pixel_type_rgb48, 640, 480, 72));
    image *img = open_window();
    ASSERT_NE(img, nullptr);
    set_image_select_choice(GetDlgItem(img->window, 106), -1, 0, 0, reference);
    SendMessageW(img->window, image_select_changed_message, 106, 0);
    EXPECT_EQ(img->output.type, pixel_type_rgb48);
    EXPECT_EQ(img->output.width, 640);
    EXPECT_EQ(img->output.height, 480);
    EXPECT_EQ(img->output.resolution, 72);
    // A colour change keeps the reference; a typed width forgets it.
    SendMessageW(img->window, color_changed_message, 105, 0x0000FF);
    EXPECT_EQ(img->inputs[0], reference);
    type_into(img, 101, u"50");
    // The reference goes as soon as the text changes, before the timer applies the new width.
    EXPECT_EQ(img->inputs[0], nullptr);
    SendMessageW(img->window, WM_TIMER, 200, 0);
    EXPECT_EQ(img->output.width, 50);
    // Height and type taken from the reference outlive it; just the typed width is replaced.
    EXPECT_EQ(img->output.height, 480);
    EXPECT_EQ(img->output.type, pixel_type_rgb48);
    SendMessageW(img->window, WM_COMMAND, button_cancel, 1);
}

} // namespace
