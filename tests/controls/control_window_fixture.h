// A parent window for the control tests: it logs what the controls send, and helpers inject
// mouse input at client points of a control.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "controls/control_messages.h"
#include "controls/interface_bitmaps.h"
#include "foundation/folders.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/drawn_bitmaps.h"
#include "tests/support/temp_folder.h"

struct sent_message
{
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    bool operator==(const sent_message &) const = default;
};

inline void PrintTo(const sent_message &m, std::ostream *os)
{
    *os << "{0x" << std::hex << m.message << std::dec << ", " << m.wparam << ", " << m.lparam << "}";
}

class control_test : public window_test
{
protected:
    HWND parent = nullptr;
    temp_folder settings;
    // The texts of the message boxes shown (each answered OK).
    std::vector<std::u16string> boxes;

    static int record_box(HWND, const char16_t *text, const char16_t *, UINT, void *context)
    {
        ((control_test *)context)->boxes.push_back(text);
        return 1;
    }

    void SetUp() override
    {
        window_test::SetUp();
        set_default_preferences();
        set_default_session_state();
        headless_set_message_box_hook(record_box, this);
        // A settings folder of the test's own, with the interface bitmaps.
        ASSERT_EQ(link_interface_bitmaps(settings), 0);
        parent = make_top(100, 100, 640, 400);
        ASSERT_NE(parent, nullptr);
    }

    void TearDown() override
    {
        EXPECT_TRUE(boxes.empty()) << "unexpected message box: "
                                   << (boxes.empty() ? std::string() : utf16_to_utf8(boxes.front()));
        window_test::TearDown();
    }

    // What the controls sent to the parent (the program's own messages, and Enter and Escape
    // passed on from a field), then forgets it.
    std::vector<sent_message> take_sent()
    {
        std::vector<sent_message> out;
        for (const logged_message &m : test_state().log)
        {
            const bool passed_key = m.message == WM_CHAR && (m.wparam == 13 || m.wparam == 27);
            if (m.hwnd == parent && ((m.message >= WM_APP && m.message < 0xC000) || passed_key))
                out.push_back({m.message, m.wparam, m.lparam});
        }
        test_state().log.clear();
        return out;
    }

    static POINT to_screen(HWND control, int x, int y)
    {
        POINT p{x, y};
        ClientToScreen(control, &p);
        return p;
    }

    void press(HWND control, int x, int y)
    {
        const POINT p = to_screen(control, x, y);
        headless_mouse_move(p.x, p.y);
        headless_mouse_button(0, true);
        pump();
    }

    void drag(HWND control, int x, int y)
    {
        const POINT p = to_screen(control, x, y);
        headless_mouse_move(p.x, p.y);
        pump();
    }

    void release(HWND control, int x, int y)
    {
        const POINT p = to_screen(control, x, y);
        POINT now{};
        GetCursorPos(&now);
        if (now.x != p.x || now.y != p.y)
            headless_mouse_move(p.x, p.y);
        headless_mouse_button(0, false);
        pump();
    }

    void click(HWND control, int x, int y)
    {
        press(control, x, y);
        release(control, x, y);
    }

    void with_key(int key, bool down)
    {
        headless_key(key, down);
        pump();
    }

    // Every pending paint done, so that pixels can be read.
    void paint_all()
    {
        UpdateWindow(parent);
        pump();
    }
};
