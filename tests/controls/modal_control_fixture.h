// A window fixture for the program's controls: a settings folder of its own holding the
// interface bitmaps, message boxes recorded, and a script of steps run whenever a modal
// loop would wait.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controls/interface_bitmaps.h"
#include "foundation/folders.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/drawn_bitmaps.h"
#include "tests/support/temp_folder.h"

class control_window_test : public window_test
{
protected:
    temp_folder settings;
    std::vector<std::u16string> boxes;
    std::vector<std::function<void()>> steps;
    size_t next_step = 0;
    int idle_calls = 0;

    static int record_box(HWND, const char16_t *text, const char16_t *, UINT, void *context)
    {
        ((control_window_test *)context)->boxes.push_back(text);
        return 1;
    }
    HWND wake_window = nullptr;

    // Runs the next step.  When none is left, a press far outside ends an open list, and a
    // posted null message ends a loop that waits for one more message to drop.
    static void idle(void *context)
    {
        control_window_test *t = (control_window_test *)context;
        if (t->next_step < t->steps.size())
        {
            t->steps[t->next_step++]();
            return;
        }
        if (++t->idle_calls > 1000)
        {
            ADD_FAILURE() << "a modal loop did not end";
            PostQuitMessage(0);
            return;
        }
        headless_click(1900, 10);
        HWND wake = t->wake_window ? t->wake_window : FindWindowW(u"test window", nullptr);
        if (wake)
            PostMessageW(wake, WM_NULL, 0, 0);
    }

    void SetUp() override
    {
        window_test::SetUp();
        headless_set_message_box_hook(record_box, this);
        headless_set_idle_hook(idle, this);
        ASSERT_EQ(link_interface_bitmaps(settings), 0);
    }

    POINT screen_point(HWND hwnd, int x, int y)
    {
        POINT p{x, y};
        ClientToScreen(hwnd, &p);
        return p;
    }
    void click_at(HWND hwnd, int x, int y, int button = 0)
    {
        POINT p = screen_point(hwnd, x, y);
        headless_click(p.x, p.y, button);
    }
    void move_to(HWND hwnd, int x, int y)
    {
        POINT p = screen_point(hwnd, x, y);
        headless_mouse_move(p.x, p.y);
    }
    void key(int vk)
    {
        headless_key(vk, true);
        headless_key(vk, false);
    }
    // The messages of one kind the window got, as (wparam, lparam) pairs.
    std::vector<std::pair<WPARAM, LPARAM>> params_of(HWND hwnd, UINT message)
    {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const logged_message &m : test_state().log)
        {
            if (m.hwnd == hwnd && m.message == message)
                out.push_back({m.wparam, m.lparam});
        }
        return out;
    }
};
