// Blend's window on a real display with an overlay chosen: the input toggle sits in the button
// row after Apply, its picture button showing while the input side is offered, and gone with the
// preview alone.  Screenshots of both are kept.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/interface_bitmaps.h"
#include "foundation/folders.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "platform/backend/gtk.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "transformations/transformation_window.h"

// Opens blend on one of two images inside the test process, picks the other as the overlay and
// judges the window by its pixels on the screen. Messages sent to the window change its state,
// pump_for gives it time to paint, and shoot_client hands raw RGB to count_pale_blue. The toggle's
// rectangle is measured once, while the input side is offered, and used again for the second shot,
// so both shots must have the same size. The tools timeout, import and convert have to be on the
// path.
extern char **environ;

namespace
{

// Gives the tool's exit code, or -1 when it could not be started or waited for, or when a signal
// ended it. Running it under timeout keeps a hung tool from blocking the test for more than about
// ten seconds.
int run_tool(std::vector<std::string> args)
{
    args.insert(args.begin(), {"timeout", "10"});
    // These pointers lead into the strings of args, so args must not change from here until the
    // tool is started.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "timeout", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// GetMessageW blocks while the queue is empty, so a 20 ms timer keeps waking the loop to look at
// the clock. A quit message ends the wait early.
void pump_for(int ms)
{
    UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        MSG msg;
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, timer);
    EXPECT_FALSE(desktop_sync(3000));
}

// The window's client area on the screen, saved as png; the pixels come back as RGB rows.
std::vector<unsigned char> shoot_client(HWND window, const std::string &png, RECT *content)
{
    // The shown rectangle is relative to the window's corner; adding the window's screen position
    // makes it fit a shot of the whole screen.
    RECT shown = desktop_shown_rect(window), wr;
    GetWindowRect(window, &wr);
    OffsetRect(&shown, wr.left, wr.top);
    *content = shown;
    const std::string whole = scratch_path("input_toggle_root.png");
    const std::string raw = scratch_path("input_toggle.rgb");
    if (run_tool({"import", "-window", "root", whole}) != 0)
        return {};
    // Size, then offset: a rectangle from 80,100 to 480,400 gives 400x300+80+100.
    const std::string crop = std::to_string(shown.right - shown.left) + "x" + std::to_string(shown.bottom - shown.top) +
                             "+" + std::to_string(shown.left) + "+" + std::to_string(shown.top);
    if (run_tool({"convert", whole, "-crop", crop, "+repage", png}) != 0 ||
        run_tool({"convert", png, "-depth", "8", "rgb:" + raw}) != 0)
        return {};
    std::remove(whole.c_str());
    std::ifstream f(raw, std::ios::binary);
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(raw.c_str());
    return rgb;
}

// Pixels of the picture's pale blue sky inside a client rectangle of the shot.
int count_pale_blue(const std::vector<unsigned char> &rgb, int width, RECT r)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++)
        {
            const size_t at = (size_t(y) * width + x) * 3;
            // Each channel may be at most 23 away from the sky's colour, so red passes from 135 to
            // 181. Pixels beyond the end of the data are not counted.
            if (at + 2 < rgb.size() && std::abs(rgb[at] - 158) < 24 && std::abs(rgb[at + 1] - 194) < 24 &&
                std::abs(rgb[at + 2] - 237) < 24)
                n++;
        }
    return n;
}

} // namespace

TEST(input_toggle_desktop, blend_offers_its_toggle_beside_the_input_and_hides_it_with_the_preview_alone)
{
    ASSERT_TRUE(start_platform(nullptr, nullptr)) << "no display";
    temp_folder settings;
    set_default_preferences();
    set_default_session_state();
    // The folder is set before the bitmaps are written, so that they go to the temporary one.
    set_settings_folder(settings.wide().c_str());
    ASSERT_EQ(write_missing_interface_bitmaps(), 0);
    frame_window = nullptr;
    ASSERT_FALSE(create_image_root());
    image *photo = nullptr, *overlay = nullptr;
    for (image **img : {&photo, &overlay})
    {
        ASSERT_FALSE(create_top_level_image(img, 0, 0, 0, 0, bypass_top_level, u"Shot"));
        ASSERT_FALSE(alloc_pixel_buffer(&(*img)->output, pixel_type_rgb24, 64, 48, 72.0));
    }
    ASSERT_EQ(open_entry_of(u"blend")(photo, 0, nullptr), 0);
    // Opening blend adds its result as a child of photo, and that child owns the window.
    image *made = photo->children[0];
    HWND window = made->window;
    ASSERT_NE(window, nullptr);
    SetWindowPos(window, nullptr, 80, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    set_image_select_choice(GetDlgItem(window, 101), -1, 0, 0, overlay);
    SendMessageW(window, image_select_changed_message, 101, 0);
    SendMessageW(window, set_display_mode_message, 0, 2);
    SendMessageW(window, image_bar_click_message, 66, 1);
    EXPECT_EQ(shown_input, 0);
    pump_for(800);

    HWND toggle = GetDlgItem(window, 66);
    ASSERT_NE(toggle, nullptr);
    RECT bar;
    GetWindowRect(toggle, &bar);
    // A RECT is passed as two points, turning screen into client coordinates, the ones in which
    // the shot is indexed.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&bar), 2);
    RECT content{};
    const std::vector<unsigned char> offered = shoot_client(window, screenshot_path("input_toggle_blend.png"), &content);
    const int width = content.right - content.left;
    ASSERT_EQ(offered.size(), size_t(width) * (content.bottom - content.top) * 3);
    // The left half of the bar alone, so that the other button cannot add to the count: a bar from
    // 10 to 74 is searched from 10 to 42.
    const RECT first{bar.left, bar.top, (bar.left + bar.right) / 2, bar.bottom};
    EXPECT_GT(count_pale_blue(offered, width, first), 20) << "the input picture on button 0";

    SendMessageW(window, set_display_mode_message, 0, 1);
    pump_for(800);
    const std::vector<unsigned char> alone =
        shoot_client(window, screenshot_path("input_toggle_blend_preview.png"), &content);
    // Equal sizes keep the old width and rectangle valid here; an empty shot would otherwise count
    // 0 and pass the next check.
    ASSERT_EQ(alone.size(), offered.size());
    EXPECT_EQ(count_pale_blue(alone, width, first), 0) << "no toggle with the preview alone";

    // Command 1 is IDOK; the window has to be gone before the images are destroyed.
    SendMessageW(window, WM_COMMAND, 1, 1);
    EXPECT_EQ(made->window, nullptr);
    destroy_image_root();
    reset_window_state();
}
