// A photograph shown in a pane at fit and at 1:1 on a real display: the screen shows the drawn
// bitmap pixel for pixel (no seams between the rendering strips), in the monitor's colours.
// The screenshots are kept for looking at.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_settings.h"
#include "color/image_color.h"
#include "display/pane_render.h"
#include "display/pane_zoom.h"
#include "files/png.h"
#include "foundation/preferences.h"
#include "image/buffer_drawing.h"
#include "platform/backend/gtk.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "shell/frame_state.h"
#include "tests/support/desktop_program.h"
#include "tests/support/test_output.h"

extern char **environ;

namespace
{

// The bitmap that pane_proc paints, owned by the image and not by the window. The test points it
// at the monitor copy once that is rendered, and sets it back to null before the window is
// destroyed and the image freed, so that a late paint never reads freed rows.
const pixel_buffer *shown_bitmap = nullptr;

LRESULT pane_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT)
    {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even when there is no bitmap: in the Win32 model they mark
        // the area as painted, and without them WM_PAINT would be asked for again and again.
        HDC dc = BeginPaint(hwnd, &ps);
        if (shown_bitmap)
            draw_rgb24_buffer(dc, shown_bitmap, 0, 0);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Keeps the window alive for at least ms milliseconds: each round empties the message queue, then
// calls desktop_sync. The deadline is looked at only between rounds, so a slow paint can make it
// run longer.
void pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        desktop_sync(20);
    }
}

// Mismatching pixels between the window's content on the screen and the bitmap.
int compare_screen(HWND window, const pixel_buffer *bitmap, const std::string &name)
{
    // The origin is in root window coordinates, the same ones in which the crop of the root window
    // below is given.
    GdkWindow *g = gtk_widget_get_window(desktop_window_widget(window));
    int x, y;
    gdk_window_get_origin(g, &x, &y);
    const std::string png = screenshot_path(name), raw = screenshot_path(name + ".rgb");
    const int w = bitmap->width, h = bitmap->height;
    // The second command runs only when the first succeeded. The rgb: output is bare 8-bit triples
    // without a header, so its length can be checked. Any failure gives -1, which the caller's
    // comparison with 0 also rejects.
    if (run_tool({"import", "-window", "root", "-crop",
                  std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y),
                  png}) != 0 ||
        run_tool({"convert", png, "-depth", "8", "rgb:" + raw}) != 0)
        return -1;
    std::ifstream f(raw, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove(raw);
    // A 640 x 480 bitmap needs 921600 bytes. A crop cut short at the screen's edge would give
    // fewer, and the loop below would read past the end.
    if (bytes.size() != size_t(w) * h * 3)
        return -1;
    int mismatches = 0;
    for (int r = 0; r < h; r++)
    {
        const uint8_t *row = bitmap->rows[h - 1 - r]; // the top screen row is the last bitmap row
        for (int c = 0; c < w; c++)
        {
            const unsigned char *p = &bytes[(size_t(r) * w + c) * 3];
            // The file holds R, G, B and the bitmap B, G, R, hence the crossed indices. A pixel
            // counts once however many channels differ, and there is no tolerance.
            if (p[0] != row[3 * c + 2] || p[1] != row[3 * c + 1] || p[2] != row[3 * c])
                mismatches++;
        }
    }
    return mismatches;
}

} // namespace

TEST(pane_screenshot, a_photograph_at_fit_and_at_1_to_1_shows_its_drawn_bitmap_exactly)
{
    ASSERT_TRUE(start_platform(nullptr, nullptr)) << "no display";
    // A photograph-like picture: a plasma fractal with detail at every scale.
    const std::string photo = test_scratch_path("plasma.png");
    // The fixed seed gives the same picture on each run. It is larger than the 640 x 480 pane both
    // ways, so the 1:1 view can fill the pane, as the size checks after the loop expect.
    ASSERT_EQ(run_tool({"convert", "-size", "1800x1200", "-seed", "5", "plasma:fractal", photo}), 0);
    image img{};
    ASSERT_FALSE(read_png_file(utf8_to_utf16(photo).c_str(), &img.output, nullptr));
    std::filesystem::remove(photo);

    const int32_t saved_border = preferences.border_width;
    preferences.border_width = 0;
    frame_font = ui_font{};
    side_by_side = false;
    single_pane_rect = RECT{0, 0, 640, 480};
    // A monitor profile of its own, so that the monitor transform runs.
    const profile_bytes srgb = get_builtin_srgb_profile();
    profile_slot &monitor = color_settings.monitorprofile;
    free_profile_slot(&monitor);
    // The slot gets a heap copy of its own, not a pointer to the built-in bytes, because
    // free_profile_slot is called on it at the end.
    monitor.bytes = static_cast<uint8_t *>(std::malloc(size_t(srgb.size)));
    std::memcpy(monitor.bytes, srgb.bytes, size_t(srgb.size));
    monitor.size = srgb.size;
    color_settings.enabled = 1;

    WNDCLASSW wc{};
    wc.lpfnWndProc = pane_proc;
    wc.lpszClassName = u"pane screenshot";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"pane screenshot", u"", WS_POPUP | WS_VISIBLE, 40, 40, 640, 480, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    struct
    {
        // Zero stands for fit in this table, where fit_view_to_pane works out the view; another
        // value goes into the view's zoom as it is.
        double zoom;
        const char *name;
    } views[] = {{0, "pane_fit.png"}, {1, "pane_1_to_1.png"}};
    for (const auto &v : views)
    {
        int32_t fw, fh;
        if (v.zoom == 0)
            fit_view_to_pane(&img, &img.own_view, &img.own_display, nullptr, nullptr, &single_pane_rect, &fw, &fh,
                             false);
        else
            img.own_view.zoom = v.zoom;
        render_display_view(&img, &single_pane_rect, &img.own_view, &img.own_display, nullptr, nullptr, nullptr, -1,
                            -1);
        update_display_bitmap(&img, 0, &img.own_display);
        shown_bitmap = &img.own_display.monitor_copy;
        ASSERT_TRUE(shown_bitmap->rows);
        // The window takes the bitmap's size, so that each compared pixel lies inside it;
        // SWP_NOMOVE makes the two zeros ignored. The size can stay the same from one view to the
        // next, so the repaint is asked for separately.
        SetWindowPos(window, nullptr, 0, 0, shown_bitmap->width, shown_bitmap->height, SWP_NOMOVE | SWP_NOZORDER);
        InvalidateRect(window, nullptr, FALSE);
        pump(400);
        EXPECT_EQ(compare_screen(window, shown_bitmap, v.name), 0) << v.name;
    }
    // The 1:1 view is the last in the table, so own_display still holds it here.
    EXPECT_EQ(img.own_display.monitor_copy.width, 640); // 1:1 fills the pane
    EXPECT_EQ(img.own_display.monitor_copy.height, 480);

    shown_bitmap = nullptr;
    DestroyWindow(window);
    pump(200); // gone from the screen before the next test looks at it
    color_settings.enabled = 0;
    free_profile_slot(&monitor);
    preferences.border_width = saved_border;
    single_pane_rect = RECT{};
    free_image_members(&img);
}
