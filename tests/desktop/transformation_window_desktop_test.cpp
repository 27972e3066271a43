// A transformation window on a real display: the standard button row, the amount control, the
// test transformation's labelled slider and the progress window of a run, kept as a screenshot.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controls/interface_bitmaps.h"
#include "controls/progress_windows.h"
#include "foundation/folders.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/strip_runner.h"
#include "platform/backend/gtk.h"
#include "platform/backend/gtk_internal.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "tests/support/desktop_program.h"
#include "tests/support/drawn_bitmaps.h"
#include "tests/support/add_level.h"
#include "tests/support/temp_folder.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_output.h"

// Opens a transformation window and a progress window in the test process, places one below the
// other and compares four points of a screenshot with the colours expected there. No
// transformation runs: the test sets the progress count itself and lets the window's tick draw it.
// The area to capture is worked out once, after both windows are placed and drawn, and pixel_at
// turns client points into offsets in that area. Moving or resizing a window after that would make
// the offsets wrong.
extern char **environ;

namespace
{

class transformation_window_desktop_test : public testing::Test
{
protected:
    temp_folder settings;

    static void SetUpTestSuite() { ASSERT_TRUE(start_platform(nullptr, nullptr)) << "no display"; }

    // The tests need the image root for their top-level image. If a step fails here, gtest skips
    // the test body and still calls TearDown.
    void SetUp() override
    {
        set_default_preferences();
        set_default_session_state();
        ASSERT_EQ(link_interface_bitmaps(settings), 0);
        init_progress_status();
        install_progress_hooks();
        frame_window = nullptr;
        ASSERT_FALSE(create_image_root());
    }

    void TearDown() override
    {
        destroy_image_root();
        reset_window_state();
    }

    // The window's client area on the screen.
    static RECT screen_content(HWND top)
    {
        RECT shown = desktop_shown_rect(top), wr;
        GetWindowRect(top, &wr);
        OffsetRect(&shown, wr.left, wr.top);
        return shown;
    }

    // 0x00RRGGBB of a client point in the screenshot whose top-left is origin.
    static uint32_t pixel_at(const std::vector<unsigned char> &rgb, int width, POINT origin, HWND top, int x, int y)
    {
        // The window's position is read now, so it must not have moved since the screenshot. With
        // the content at (80, 80), the origin at (40, 20) and a width of 400, client point (10, 5)
        // is column 50 of row 65, at byte (65 * 400 + 50) * 3 = 78150. The caller checks the
        // buffer's size first.
        const RECT content = screen_content(top);
        const size_t at = ((size_t)(content.top - origin.y + y) * width + (content.left - origin.x + x)) * 3;
        return (uint32_t)rgb[at] << 16 | (uint32_t)rgb[at + 1] << 8 | rgb[at + 2];
    }
};

TEST_F(transformation_window_desktop_test, window_shows_its_row_amount_slider_and_progress)
{
    image *top = nullptr;
    ASSERT_FALSE(create_top_level_image(&top, 0, 0, 0, 0, bypass_top_level, u"Top"));
    ASSERT_FALSE(alloc_pixel_buffer(&top->output, pixel_type_gray8, 64, 48, 72.0));
    ASSERT_EQ(open_add_level(top, 0, nullptr), 0);
    // top is newly made, so the window's image is its first child.
    image *made = top->children[0];
    ASSERT_NE(made->window, nullptr);
    HWND window = made->window;
    transformation_window *w = get_transformation_window(window);
    SetWindowPos(window, nullptr, 80, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

    progress_state progress{};
    open_transformation_progress(&progress, 100, u"Add Level", true);
    ASSERT_NE(progress.window, nullptr);
    RECT wr;
    GetWindowRect(window, &wr);
    // Placed 40 pixels below the transformation window so that neither covers the other in the
    // screenshot.
    SetWindowPos(progress.window, nullptr, wr.left, wr.bottom + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // 60 of the 100 rows given at opening, which puts the end of the black part at 60% of the bar.
    progress.rows_done = 60;
    ui_font font{};
    init_ui_font(progress.window, &font);
    // The bar keeps a spacing and 2 pixels free on both sides. With spacing 6 and button size 32
    // it starts at 8 and is 624 wide, so 60% ends near 382. The two points sampled later, at 320
    // and 447, lie clearly on either side.
    const int bar_left = font.spacing + 2, bar_width = 20 * font.button_size - 2 * font.spacing - 4;
    const int bar_y = font.spacing + font.button_size / 2;
    // The bar shows the rows done at the window's next tick (its ticking keeps the loop from
    // ever being idle): first in the window's own pixels, then with both windows on the screen.
    auto drawn_at = [](HWND top, int x, int y)
    {
        // Reads the window's own surface, with no screenshot involved; the mask drops the top
        // byte, leaving 0x00RRGGBB.
        const surface_record *s = top->surface;
        const RECT shown = desktop_shown_rect(top);
        return s->pixels[(size_t)(shown.top + y) * s->width + shown.left + x] & 0xFFFFFFu;
    };
    ASSERT_TRUE(pump_until([&]
                           { return drawn_at(progress.window, bar_left + bar_width / 2, bar_y) == 0u && !desktop_sync(0); }))
        << "the tick drew the bar and both windows are mapped and drawn";

    const RECT a = screen_content(window), b = screen_content(progress.window);
    // Leaves a margin around the two windows: 40 pixels left and right, 60 above and 20 below. The
    // height needs just b.bottom because the progress window is the lower one.
    const POINT origin{std::min(a.left, b.left) - 40, std::min(a.top, b.top) - 60};
    const int width = std::max(a.right, b.right) + 40 - origin.x, height = b.bottom + 20 - origin.y;
    const std::string png = screenshot_path("transformation_window_desktop.png");
    // The screen around both windows, row by row (empty when a tool failed).
    auto shoot = [&]
    {
        const std::string whole = screenshot_path("desktop_root.png");
        const std::string raw = test_scratch_path("transformation_window.rgb");
        const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(origin.x) + "+" + std::to_string(origin.y);
        std::vector<unsigned char> rgb;
        // The chain stops at the first tool that fails and leaves rgb empty. That is no test
        // failure by itself, so the caller can try again.
        if (run_tool({"import", "-window", "root", whole}) == 0 &&
            run_tool({"convert", whole, "-crop", crop, "+repage", png}) == 0 &&
            run_tool({"convert", png, "-depth", "8", "rgb:" + raw}) == 0)
        {
            std::ifstream f(raw, std::ios::binary);
            rgb.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        std::remove(whole.c_str());
        std::remove(raw.c_str());
        return rgb;
    };

    // On the screen: the gray window, the white swatch of a full amount, and the bar black to
    // 60% of its width and white beyond.
    RECT client;
    GetClientRect(window, &client);
    RECT amount;
    GetWindowRect(w->amount, &amount);
    // A point 8 pixels in from the top right corner of the amount control, where its swatch is
    // drawn.
    POINT swatch{amount.right - 8, amount.top + 8};
    ScreenToClient(window, &swatch);
    // Kept outside the lambda so that the expectations after a timeout report the last colours
    // read.
    struct seen
    {
        uint32_t gray, swatch, done, left;
    } shown{};
    std::vector<unsigned char> rgb;
    EXPECT_TRUE(pump_until(
        [&]
        {
            rgb = shoot();
            // An incomplete screenshot must not reach pixel_at, which indexes by the full width
            // and height.
            if (rgb.size() != (size_t)width * height * 3)
                return false;
            // The values fill the struct by position, so their order has to match its fields:
            // gray, swatch, done, left.
            shown = {pixel_at(rgb, width, origin, window, client.right - 2, client.bottom - 2),
                     pixel_at(rgb, width, origin, window, swatch.x, swatch.y),
                     pixel_at(rgb, width, origin, progress.window, bar_left + bar_width / 2, bar_y),
                     pixel_at(rgb, width, origin, progress.window, bar_left + bar_width * 7 / 10 + 3, bar_y)};
            return shown.gray == 0x808080u && shown.swatch == 0xFFFFFFu && shown.done == 0u &&
                   shown.left == 0xFFFFFFu;
        }));
    // Has to come before the colour checks: done starts at 0, the very value expected of it, and
    // would pass without a screenshot.
    ASSERT_EQ(rgb.size(), (size_t)width * height * 3);
    EXPECT_EQ(shown.gray, 0x808080u);
    EXPECT_EQ(shown.swatch, 0xFFFFFFu);
    EXPECT_EQ(shown.done, 0u);
    EXPECT_EQ(shown.left, 0xFFFFFFu);
    delete_gdi_object((HGDIOBJ *)&font.font);

    close_transformation_progress(&progress);
    // SendMessageW returns after the window has handled the command, so the next line can already
    // expect the window to be gone.
    SendMessageW(window, WM_COMMAND, 1, 1);
    EXPECT_EQ(made->window, nullptr);
}

} // namespace
