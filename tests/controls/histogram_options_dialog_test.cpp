/*
 * Runs the options dialog twice with the same scripted choices, once cancelled and once confirmed,
 * and compares the global options. The dialog blocks its caller, so an idle hook installed
 * beforehand plays the user.
 */
#include <gtest/gtest.h>

#include "controls/curve_painting.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

struct options_script
{
    int end;
    bool done = false;
};

void answer_options(void *context)
{
    auto *script = (options_script *)context;
    HWND dialog = GetActiveWindow();
    // Marked done before any message is sent, so an idle call made while the dialog handles one
    // cannot answer twice.
    if (script->done || !dialog)
        return;
    script->done = true;
    // Show: Histograms, Expand: Yes, Heavy smoothing, 8x8 grid, 9x9 probe.
    const int choices[][2] = {{102, 1}, {103, 1}, {104, 2}, {105, 2}, {106, 4}};
    // The first number is the list's id, the second the entry chosen. Entries are not always the
    // stored values: grid entry 2 becomes 8 divisions.
    for (const auto &choice : choices)
        SendMessageW(dialog, popup_list_changed_message, (WPARAM)choice[0], (LPARAM)choice[1]);
    SendMessageW(dialog, WM_COMMAND, (WPARAM)script->end, 0);
}

class histogram_options_dialog_test : public control_test
{
protected:
    void TearDown() override
    {
        headless_set_idle_hook(nullptr, nullptr);
        control_test::TearDown();
    }

    bool run_dialog(int end)
    {
        options_script script{end};
        headless_set_idle_hook(answer_options, &script);
        const bool cancelled = open_histogram_options_dialog();
        // The script lives on this stack frame, so the hook must go before it does.
        headless_set_idle_hook(nullptr, nullptr);
        EXPECT_TRUE(script.done);
        return cancelled;
    }
};

TEST_F(histogram_options_dialog_test, cancel_keeps_every_option_and_ok_takes_the_choices)
{
    current_curve_display_options = default_curve_display_options;
    EXPECT_TRUE(run_dialog(IDCANCEL));
    const curve_display_options &o = current_curve_display_options;
    EXPECT_EQ((std::vector<int>{o.show, o.expand, o.smoothing, o.grid_divisions, o.probe_size}),
              (std::vector<int>{0, 0, 3, 10, 1}));

    EXPECT_FALSE(run_dialog(IDOK));
    EXPECT_EQ((std::vector<int>{o.show, o.expand, o.smoothing, o.grid_divisions, o.probe_size}),
              (std::vector<int>{1, 1, 2, 8, 4}));
    // Other tests read these options as defaults.
    current_curve_display_options = default_curve_display_options;
}

} // namespace
