// Every transformation window as a user meets it, at 96 and 144 dpi: each popup choice taken,
// each slider at both ends and between, every visible label and button with room for its text,
// and every control inside its window where it can be seen and clicked.  The dialogs the
// choices open are checked on the way and closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "color/color_settings.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "masks/mask_window.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/window_room.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

// Controls of windows that show only on a settings line or after a step the walk does not take.
const struct
{
    const char16_t *command;
    const char16_t *line;
    void (*step)(HWND window);
    bool color_managed; // the window opens only with colour management on
} window_room_more[] = {
    {u"expand", u"expand 0 current_tab 1", nullptr, false},
    {u"frame", u"frame 0 current_tab 1", nullptr, false},
    {u"frame", u"frame 0 current_tab 2", nullptr, false},
    {u"frame", u"frame 0 current_tab 3", nullptr, false},
    // "Page Layout Details..." of the Settings menu.
    {u"print", nullptr, [](HWND window) { SendMessageW(window, WM_COMMAND, 126, 0); }, false},
    {u"create_profile", nullptr, nullptr, true},
};

constexpr int window_room_slices = 6;

struct window_room_case
{
    UINT dpi;
    int slice;
};

std::string window_room_case_name(const testing::TestParamInfo<window_room_case> &info)
{
    return std::to_string(info.param.dpi) + "dpi_" + std::to_string(info.param.slice);
}

class window_room_test : public control_test, public testing::WithParamInterface<window_room_case>
{
protected:
    void SetUp() override
    {
        control_test::SetUp();
        prepare_window_walk(GetParam().dpi);
        ASSERT_FALSE(create_image_root());
    }

    void TearDown() override
    {
        destroy_image_root();
        boxes.clear(); // the warnings some windows give at opening are not this test's concern
        control_test::TearDown();
    }
};

} // namespace

TEST_P(window_room_test, every_window_shows_its_texts_whole_and_its_controls_inside)
{
    std::vector<room_fault> faults;
    modal_room_guard guard(&faults);
    int opened = 0;
    std::vector<std::string> not_opened;
    // Opens the row's window (on a settings line where one is given), walks every window it
    // opened and closes them; false when nothing opened.
    auto walk = [&](const transformation_entry &row, const char16_t *line, void (*step)(HWND))
    {
        const std::vector<HWND> before = top_level_windows();
        // The windows the command opened: its own, and any beside it (a mask window, a palette).
        const std::vector<HWND> made = open_row_windows(row, line);
        for (HWND top : made)
        {
            if (!IsWindow(top))
                continue;
            // Previews cost time and change no control's room.
            if (transformation_window *w = get_transformation_window(top))
                w->run.auto_preview = 0;
            guard.walked = top;
            if (step && get_transformation_window(top))
            {
                step(top);
                pump();
            }
            exercise_window(top, [&] { check_window_room(top, &faults); });
        }
        guard.walked = nullptr;
        for (HWND top : made)
            if (IsWindow(top))
            {
                SendMessageW(top, WM_COMMAND, button_cancel, 1);
                pump();
            }
        for (HWND top : top_level_windows())
            if (std::find(before.begin(), before.end(), top) == before.end() && IsWindow(top))
                DestroyWindow(top);
        boxes.clear();
        return !made.empty();
    };
    for (int i = GetParam().slice; i < transformation_count; i += window_room_slices)
    {
        const transformation_entry &row = transformation_table[i];
        if (!row.open)
            continue;
        if (walk(row, nullptr, nullptr))
            opened++;
        else
            not_opened.push_back(utf16_to_utf8(row.command));
        for (const auto &more : window_room_more)
            if (std::u16string_view(more.command) == row.command)
            {
                color_settings.enabled = more.color_managed;
                EXPECT_TRUE(walk(row, more.line, more.step)) << utf16_to_utf8(row.command);
                color_settings.enabled = 0;
            }
    }
    EXPECT_GT(opened, 10);
    EXPECT_EQ(unexcused_faults(faults), "");
    std::string dialogs;
    for (const std::string &d : std::set<std::string>(guard.opened.begin(), guard.opened.end()))
        dialogs += d + "; ";
    RecordProperty("dialogs", dialogs);
    std::string missed;
    for (const std::string &c : not_opened)
        missed += c + " ";
    RecordProperty("not_opened", missed);
}

namespace
{

class mask_room_test : public control_test, public testing::WithParamInterface<UINT>
{
protected:
    void SetUp() override
    {
        control_test::SetUp();
        ASSERT_FALSE(create_image_root());
        const headless_monitor screen{{0, 0, 2560, 1600}, {0, 0, 2560, 1560}, GetParam()};
        headless_set_monitors(&screen, 1);
    }

    void TearDown() override
    {
        destroy_image_root();
        boxes.clear();
        control_test::TearDown();
    }
};

std::string mask_room_dpi_name(const testing::TestParamInfo<UINT> &info)
{
    return std::to_string(info.param) + "dpi";
}

} // namespace

// The mask window with each of its tools' panels.
TEST_P(mask_room_test, every_mask_tool_shows_its_texts_whole_and_its_controls_inside)
{
    image *top = nullptr, *masked = nullptr;
    ASSERT_FALSE(create_top_level_image(&top, 1, 0, 0, 0, bypass_top_level, u"Base"));
    ASSERT_FALSE(alloc_pixel_buffer(&top->output, pixel_type_rgb24, 40, 30, 72));
    fill_pattern(&top->output, 5);
    ASSERT_FALSE(insert_image_after(&masked, top, 1, 0, 1, 0, bypass_active, u"Masked"));
    mask_slot *slot = masked->mask_slots[0];
    ASSERT_NE(slot, nullptr);
    slot->owning_image = masked;
    slot->base_image = masked;
    slot->base_input_index = -1;
    masked->window = parent;
    HWND window = open_mask_window(masked, masked, -1, 0, nullptr, -1, 0, 0);
    ASSERT_NE(window, nullptr);
    slot->mask_window = window;
    std::vector<room_fault> faults;
    modal_room_guard guard(&faults);
    guard.walked = window;
    for (int tool = 0; tool < mask_tool_button_count && IsWindow(window); tool++)
    {
        SendMessageW(window, image_bar_click_message, mask_tool_bar_id, tool);
        pump();
        exercise_window(window, [&] { check_window_room(window, &faults); });
    }
    if (IsWindow(window))
        DestroyWindow(window);
    EXPECT_EQ(unexcused_faults(faults), "");
}

INSTANTIATE_TEST_SUITE_P(dpi, mask_room_test, testing::Values(96u, 144u), mask_room_dpi_name);

INSTANTIATE_TEST_SUITE_P(dpi, window_room_test,
                         testing::Values(window_room_case{96, 0}, window_room_case{96, 1}, window_room_case{96, 2},
                                         window_room_case{96, 3}, window_room_case{96, 4}, window_room_case{96, 5},
                                         window_room_case{144, 0}, window_room_case{144, 1}, window_room_case{144, 2},
                                         window_room_case{144, 3}, window_room_case{144, 4}, window_room_case{144, 5}),
                         window_room_case_name);
