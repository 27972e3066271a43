// Pen packets and proximity as the window that opened the pen receives them.
#include "platform/win/win_pen.h"
#include "tests/platform/window_fixture.h"

class pen_test : public window_test
{
protected:
    // The device is set outside the fixture and would stay for the next test, so it is removed
    // here, before the base class cleans up.
    void TearDown() override
    {
        pen_set_device(false, u"");
        window_test::TearDown();
    }
};

TEST_F(pen_test, no_device_means_no_context)
{
    HWND frame = make_top();
    pen_set_device(false, u"");
    // Starts with some text, so that the empty name below shows that the call cleared it.
    std::u16string name = u"x";
    EXPECT_FALSE(pen_device_present(&name));
    EXPECT_EQ(name, u"");
    EXPECT_EQ(pen_open(frame), 0u);
    pen_report(POINT{1, 2}, true, 0.5);
    pump();
    EXPECT_EQ(count_of(frame, WT_PACKET), 0);
}

TEST_F(pen_test, packets_and_proximity_reach_the_window)
{
    HWND frame = make_top();
    pen_set_device(true, u"Stylus");
    std::u16string name;
    ASSERT_TRUE(pen_device_present(&name));
    EXPECT_EQ(name, u"Stylus");
    uintptr_t context = pen_open(frame);
    ASSERT_NE(context, 0u);

    pen_set_proximity(true);
    // Pressure is clamped to 0..1; a pen without a pressure axis presses fully while down.
    struct
    {
        double pressure;
        bool down;
        UINT expected;
    } cases[] = {{0.5, true, 32768}, {1.7, true, 65535}, {-1, true, 65535}, {-1, false, 0}, {0.0, true, 0}};
    // Half of 65535 is 32767.5, rounded up to 32768, and 1.7 is cut to full pressure. The value -1
    // is not clamped to zero: it marks a pen without a pressure axis, which gives 65535 while down
    // and 0 while up.
    for (auto &c : cases)
        pen_report(POINT{40, 50}, c.down, c.pressure);
    pump();
    // Copies the packets out of the log in the order of the reports, so packet i belongs to case
    // i. The copies also stay usable after the log is cleared further down.
    std::vector<logged_message> packets;
    for (const logged_message &m : test_state().log)
    {
        if (m.hwnd == frame && m.message == WT_PACKET)
            packets.push_back(m);
    }
    ASSERT_EQ(packets.size(), std::size(cases));
    for (size_t i = 0; i < packets.size(); i++)
    {
        EXPECT_EQ((uintptr_t)packets[i].lparam, context);
        pen_packet p{};
        // The call returns zero on success. The message carries only the packet's serial in wParam
        // and the context in lParam; the data is fetched with both.
        ASSERT_FALSE(pen_read_packet(context, (uint32_t)packets[i].wparam, &p));
        EXPECT_EQ(p.pressure, cases[i].expected) << i;
        EXPECT_EQ(p.buttons, cases[i].down ? 1u : 0u);
        EXPECT_EQ(p.x, 40);
        EXPECT_EQ(p.y, 50);
    }
    // Another context, or an unknown serial, reads nothing.
    pen_packet p{};
    EXPECT_TRUE(pen_read_packet(context + 1, (uint32_t)packets[0].wparam, &p));
    EXPECT_TRUE(pen_read_packet(context, 0xFFFFFFF0u, &p));

    ASSERT_EQ(count_of(frame, WT_PROXIMITY), 1);
    pen_set_proximity(false);
    pump();
    logged_message last = test_state().log.back();
    EXPECT_EQ(last.message, (UINT)WT_PROXIMITY);
    // A low word of zero in lParam means that the pen has left.
    EXPECT_EQ(LOWORD(last.lparam), 0);

    // A disabled context (inactive window) gets nothing; a closed one reads nothing.
    pen_enable(context, false);
    test_state().log.clear();
    pen_report(POINT{1, 1}, true, 0.2);
    pump();
    EXPECT_EQ(count_of(frame, WT_PACKET), 0);
    pen_close(context);
    EXPECT_TRUE(pen_read_packet(context, (uint32_t)packets[0].wparam, &p));
}
