// The small modal dialogs of the curve controls size themselves for the display's density:
// every control shows whole inside the client area, clear of the others.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/curve_editor.h"
#include "controls/curve_painting.h"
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
