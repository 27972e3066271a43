// The program's pen state from the packets and proximity messages the frame receives.
#include "foundation/preferences.h"
#include "foundation/tablet.h"
#include "platform/win/win_pen.h"
#include "tests/platform/window_fixture.h"

namespace
{

// Runs each test with a window and puts the pen device and the preference back afterwards, since
// both are global and would otherwise reach the next test.
class tablet_test : public window_test
{
protected:
    void TearDown() override
    {
        // The tablet is closed while its device still exists; only then is the device taken away.
        close_tablet();
        pen_set_device(false, u"");
        preferences.use_tablet = 1;
        window_test::TearDown();
    }

    // The last packet message the window got, read as the frame reads it.
    bool read_last_packet()
    {
        pump();
        // Searches from the newest message back. With no packet in the log the result is true, the
        // same as a failed read.
        for (auto m = test_state().log.rbegin(); m != test_state().log.rend(); ++m)
            if (m->message == WT_PACKET)
                return read_tablet_packet(uint32_t(m->wparam), uintptr_t(m->lparam));
        return true;
    }
};

TEST_F(tablet_test, no_device_or_no_preference_means_no_pressure)
{
    HWND frame = make_top();
    pen_set_device(false, u"");
    EXPECT_FALSE(open_tablet(frame));
    EXPECT_FALSE(is_tablet_open());
    EXPECT_EQ(get_pen_pressure(), -1.0);
    // With no tablet open there is nothing to read from, so the packet is refused.
    EXPECT_TRUE(read_tablet_packet(1, 1));
    pen_set_device(true, u"Stylus");
    // A device is present now, so only the preference keeps the tablet closed. The pressure stays
    // at -1, the value for no pen, which differs from a real pressure of 0.
    preferences.use_tablet = 0;
    EXPECT_FALSE(open_tablet(frame));
    pen_report(POINT{1, 1}, true, 0.5);
    EXPECT_TRUE(read_last_packet());
    EXPECT_EQ(get_pen_pressure(), -1.0);
}

TEST_F(tablet_test, packets_set_the_pressure_and_leaving_releases_the_capture)
{
    HWND frame = make_top();
    pen_set_device(true, u"Stylus");
    preferences.use_tablet = 1;
    ASSERT_TRUE(open_tablet(frame));
    EXPECT_TRUE(is_tablet_open());
    pen_set_proximity(true);
    pen_report(POINT{5, 5}, true, 0.5);
    ASSERT_FALSE(read_last_packet());
    // Pressure travels as a whole number up to 65535. Half of that is 32767.5, sent as 32768, so
    // the result is slightly above 0.5.
    EXPECT_DOUBLE_EQ(get_pen_pressure(), 32768 / 65535.0);
    EXPECT_TRUE(is_pen_in_proximity());
    // Another context's proximity changes nothing.
    uintptr_t context = 0;
    // The packet message carries its context in lparam, the only place where this test can learn
    // it.
    for (const logged_message &m : test_state().log)
        if (m.message == WT_PACKET)
            context = uintptr_t(m.lparam);
    set_pen_proximity(context + 1, 0);
    EXPECT_TRUE(is_pen_in_proximity());
    // The capture is taken first so that its release when the pen leaves can be seen.
    SetCapture(frame);
    set_pen_proximity(context, 0);
    EXPECT_FALSE(is_pen_in_proximity());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(get_pen_pressure(), -1.0);
}

} // namespace
