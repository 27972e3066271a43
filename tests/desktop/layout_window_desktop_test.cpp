// The Layout window on a real display with two image panels: white rulers on the black preview
// area, the tab strip's lines and the current panel's gray outline drawn by XOR over the preview.
// The screenshot is kept for looking at.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/interface_bitmaps.h"
#include "foundation/args.h"
#include "foundation/folders.h"
#include "image/image_tree.h"
#include "platform/backend/gtk.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "tests/support/drawn_bitmaps.h"
#include "tests/support/desktop_program.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "transformations/generated/layout_window.h"
#include "transformations/transformation_descriptor.h"

// Opens the layout transformation from a command line with two flat gray inputs, then checks
// regions of one screenshot against colours worked out beforehand. The fixture starts the platform
// once for the suite and builds a new image root for each test. The preview rectangle ties the
// checks together: it is read in client coordinates after the window has its final size, and the
// ruler, outline and tab strip are all located from it, from the client height and from the
// window's screen origin.
TRANSFORMATION_DESCRIPTOR(layout);

namespace
{

// Message boxes are captured in boxes, and TearDown fails the test if one came up, so an error
// reported that way does not go unnoticed.
struct layout_window_desktop : testing::Test
{
    temp_folder settings;
    message_capture boxes;
    static void SetUpTestSuite() { ASSERT_TRUE(start_platform(nullptr, nullptr)) << "no display"; }
    void SetUp() override
    {
        ASSERT_EQ(link_interface_bitmaps(settings), 0);
        ASSERT_FALSE(create_image_root());
    }
    void TearDown() override
    {
        EXPECT_TRUE(boxes.texts.empty()) << "unexpected message box";
        destroy_image_root();
    }
    static void pump(int rounds)
    {
        // Each round empties the queue without blocking and then syncs with the display; messages
        // arriving meanwhile are dispatched in the next round.
        for (int i = 0; i < rounds; i++)
        {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            desktop_sync(20);
        }
    }
    static image *gray_source(int value)
    {
        image *img = nullptr;
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, u"Source"));
        EXPECT_FALSE(alloc_pixel_buffer(&img->output, pixel_type_gray8, 300, 200, 100));
        // With one byte a pixel, filling a row's bytes with value makes every pixel that gray.
        for (int32_t y = 0; y < 200; y++)
            std::memset(img->output.rows[y], value, size_t(img->output.row_bytes));
        return img;
    }
};

TEST_F(layout_window_desktop, rulers_tabs_and_the_xor_outline)
{
    image *page = nullptr;
    ASSERT_FALSE(create_top_level_image(&page, 0, 0, layout_max_panels, layout_input_count, bypass_top_level,
                                        u"Layout"));
    page->inputs[1] = gray_source(64);
    page->inputs[2] = gray_source(200);
    replace_text(&page->command_line, u"layout 0");
    arg_list args;
    // Panel 0 spans 1,1 to 5,5 and panel 1 spans 3,5 to 7,9. They meet only at height 5, so panel
    // 0's bottom edge at height 1 lies over gray 64 alone. Panel 0 is the current one and gets the
    // outline.
    split_args(&args, u"layout 0 nobjects 2 curobject 0 dx00 1 dy00 1 dx10 5 dy10 5 dx01 3 dy01 5 dx11 7 dy11 9 "
                      u"proportions0 0 proportions1 0");
    ASSERT_EQ(layout_transformation.open(page, args.count, args.tokens), 0);
    free_args(&args);
    ASSERT_NE(page->window, nullptr);
    SetWindowPos(page->window, nullptr, 20, 20, 900, 640, SWP_NOZORDER);
    pump(60);
    layout_preview_rect r{};
    ASSERT_TRUE(get_layout_preview_rect(page->window, &r));
    POINT origin{0, 0};
    ClientToScreen(page->window, &origin);
    const std::string png = test_output_path("screenshots/layout_window.png");
    ASSERT_TRUE(take_screenshot(png));

    // The left ruler: white ticks and numbers on black left of the preview.
    const std::vector<screen_rgb> ruler =
        screenshot_pixels(png, origin.x + r.left - 40, origin.y + r.top, 40, r.height);
    int white = 0, black = 0;
    for (const screen_rgb &c : ruler)
        white += c.r > 240 && c.g > 240 && c.b > 240, black += c.r < 16 && c.g < 16 && c.b < 16;
    EXPECT_GT(white, 20);
    // More black than white tells white marks on a black ruler from the reverse.
    EXPECT_GT(black, white);

    // The outline of panel 0 (gray 64 under it) turns its bottom edge to 64 XOR 128 = 192.
    layout_settings *s = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
    s->nx = 2400, s->ny = 3000, s->dpi = 300;
    int x0 = 0, yb = 0, x1 = 0, yt = 0;
    page_to_preview_point(s, &r, 1, 1, &x0, &yb);
    page_to_preview_point(s, &r, 5, 5, &x1, &yt);
    std::free(s);
    // A patch around the middle of the bottom edge, reaching three rows above and below it, so
    // that a small rounding difference still catches the line.
    const std::vector<screen_rgb> edge = screenshot_pixels(png, origin.x + (x0 + x1) / 2 - 3, origin.y + yb - 3, 6, 7);
    int outlined = 0;
    for (const screen_rgb &c : edge)
        outlined += c.r == 192 && c.g == 192 && c.b == 192;
    EXPECT_GT(outlined, 0);

    // The tab strip under the text field: black lines and labels on the gray column.
    RECT client;
    GetClientRect(page->window, &client);
    // Starts at three tenths of the client height and covers a fifth: at height 600, rows 180 to
    // 299. The width ends 76 pixels short of the preview, clear of the ruler strip read above.
    const std::vector<screen_rgb> tabs = screenshot_pixels(png, origin.x + 4, origin.y + int(client.bottom) * 3 / 10,
                                                           r.left - 80, int(client.bottom) / 5);
    int lines = 0;
    for (const screen_rgb &c : tabs)
        lines += c.r < 16 && c.g < 16 && c.b < 16;
    EXPECT_GT(lines, 10);

    // OK must close the window and clear the image's handle to it.
    SendMessageW(page->window, WM_COMMAND, IDOK, 0);
    pump(5);
    EXPECT_EQ(page->window, nullptr);
}

} // namespace
