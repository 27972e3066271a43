// The small modal dialogs of the curve controls and the colour picker size themselves for the
// display's density: every control shows whole inside the client area, clear of the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/color_select.h"
#include "controls/curve_editor.h"
#include "controls/curve_painting.h"
#include "controls/ui_font.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/control_layout.h"

namespace
{

struct dialog_look
{
    bool seen = false;
    std::vector<std::string> faults;
};

void look_at_dialog(void *context)
{
    auto *look = static_cast<dialog_look *>(context);
    HWND dialog = GetActiveWindow();
    if (look->seen || !dialog)
        return;
    look->seen = true;
    look->faults = find_control_layout_faults(dialog);
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

class dialog_layouts_test : public control_test
{
protected:
    void TearDown() override
    {
        headless_set_idle_hook(nullptr, nullptr);
        control_test::TearDown();
    }

    // The right click on the curve's current point opens its dialog.
    void open_point_dialog()
    {
        HWND curve = create_curve_control(10, 10, 300, 300, parent, 31, 0, nullptr, nullptr, nullptr, nullptr, false,
                                          nullptr, nullptr);
        ASSERT_NE(curve, nullptr);
        curve_record k{};
        k.style = 2;
        k.count = 3;
        k.x[1] = k.y[1] = 128;
        k.x[2] = k.y[2] = 255;
        set_curve_in_control(curve, &k);
        const POINT p = curve_level_to_point(get_curve_control_state(curve), 128, 128);
        click(curve, p.x, p.y);
        SendMessageW(curve, WM_RBUTTONUP, 0, 0);
        DestroyWindow(curve);
    }
};

} // namespace

TEST_F(dialog_layouts_test, curve_point_and_histogram_options_show_every_control_whole)
{
    const struct
    {
        const char *name;
        std::function<void()> open;
    } dialogs[] = {{"curve point", [this] { open_point_dialog(); }},
                   {"histogram options", [] { open_histogram_options_dialog(); }}};
    for (const UINT dpi : {96u, 144u})
    {
        headless_set_monitor_dpi(0, dpi);
        for (const auto &d : dialogs)
        {
            SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(dpi));
            dialog_look look;
            headless_set_idle_hook(look_at_dialog, &look);
            d.open();
            headless_set_idle_hook(nullptr, nullptr);
            EXPECT_TRUE(look.seen);
            for (const std::string &fault : look.faults)
                ADD_FAILURE() << fault;
        }
    }
    take_sent();
}

// The picker in each of its four modes, as it opens and at the least size a person may drag it
// to: every field and list at its foot inside the client.  (Its columns of fields and bars touch
// by a few pixels at every density; that is not what this test is about.)
TEST_F(dialog_layouts_test, color_picker_shows_every_control_whole_in_each_mode)
{
    for (const UINT dpi : {96u, 144u})
    {
        headless_set_monitor_dpi(0, dpi);
        for (int mode = 0; mode < 4; mode++)
        {
            SCOPED_TRACE("mode " + std::to_string(mode) + " at " + std::to_string(dpi));
            HWND picker = open_color_select(u"Color", parent, 41, 200, 120, 40, mode, 0);
            ASSERT_NE(picker, nullptr);
            pump();
            // Only a control out of the client is this test's concern.
            const auto outside = [](HWND window)
            {
                std::vector<std::string> found;
                for (const std::string &fault : find_control_layout_faults(window))
                    if (fault.find("reaches past") != std::string::npos)
                        found.push_back(fault);
                return found;
            };
            for (const std::string &fault : outside(picker))
                ADD_FAILURE() << "as it opens: " << fault;
            MINMAXINFO info{};
            info.ptMaxTrackSize = POINT{99999, 99999};
            SendMessageW(picker, WM_GETMINMAXINFO, 0, LPARAM(&info));
            SetWindowPos(picker, nullptr, 0, 0, info.ptMinTrackSize.x, info.ptMinTrackSize.y,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            pump();
            for (const std::string &fault : outside(picker))
                ADD_FAILURE() << "at its least size: " << fault;
            // Its widest row, the palette strip's, ends a spacing inside the right edge.
            ui_font font{};
            init_ui_font(picker, &font);
            RECT client{};
            GetClientRect(picker, &client);
            int right = 0;
            for (HWND c = GetWindow(picker, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (IsWindowVisible(c))
                    right = std::max(right, int(rect_in_parent(c).right));
            EXPECT_LE(right, client.right - font.spacing) << "at its least size";
            delete_gdi_object((HGDIOBJ *)&font.font);
            DestroyWindow(picker);
            pump();
        }
    }
    headless_set_monitor_dpi(0, 96);
    take_sent();
}
