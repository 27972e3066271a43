/*
 * Runs a text control in a test window and checks when its owner is told of a change. Edits in the
 * box stay pending until Run copies them into the settings, while colour, shadow and angle changes
 * go into the settings at once. The fixture keeps a pointer to the control's own state, so tests
 * can compare the settings with the messages sent. The modal symbol dialog is answered from an
 * idle hook.
 */
#include <gtest/gtest.h>

#include <memory>

#include "controls/drop_shadow_control.h"
#include "controls/font_select.h"
#include "controls/image_bar.h"
#include "controls/text_control.h"
#include "foundation/strings.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int text_id = 9;

struct symbol_clicks
{
    // Set by the first call that finds a dialog, since the idle hook can fire again before the
    // dialog is gone; the test also reads it as proof that the dialog opened.
    bool done = false;
};

void click_symbol_a(void *context)
{
    auto *clicks = (symbol_clicks *)context;
    HWND dialog = GetActiveWindow();
    if (clicks->done || !dialog)
        return;
    clicks->done = true;
    // Scrolling to row 4 puts 4 * 16 = 0x40 at the top left, so column 1 of the first row is 0x41,
    // the letter A.
    SendMessageW(dialog, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 4), 0);
    RECT client;
    GetClientRect(dialog, &client);
    ui_font font;
    init_ui_font(dialog, &font);
    const int m = get_text_width(u"M", dialog, &font);
    delete_gdi_object(&font.font);
    // The middle of column 1 in the first character row.
    const int head = 5 * m, x = head + (client.right - head) * 3 / 32, y = client.bottom * 3 / 34;
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(dialog, WM_CLOSE, 0, 0);
}

class text_control_test : public control_test
{
protected:
    HWND w = nullptr;
    // Belongs to the window w, so it must not be used once w is destroyed.
    text_control_state *s = nullptr;
    std::unique_ptr<text_settings> start = std::make_unique<text_settings>();

    void SetUp() override
    {
        control_test::SetUp();
        build_font_list();
        init_default_text_settings(start.get());
        // A face that is installed here, so that the font select has nothing to report.
        const std::u16string face = get_list_item(installed_font_list, 1);
        face.copy(start->font, face.size());
        // The string's copy writes no terminator, so it is added by hand.
        start->font[face.size()] = 0;
        w = open_text_control(30, 30, parent, text_id, start.get());
        ASSERT_NE(w, nullptr);
        s = get_text_control_state(w);
        ASSERT_NE(s, nullptr);
        pump();
        take_sent();
    }

    void TearDown() override
    {
        headless_set_idle_hook(nullptr, nullptr);
        if (IsWindow(w))
            DestroyWindow(w);
        free_font_list();
        control_test::TearDown();
    }

    // The message carries the address of the control's own settings, so a comparison checks which
    // record was reported, not what it contains.
    sent_message changed() const { return {text_control_changed_message, text_id, (LPARAM)&s->settings}; }

    void run() { SendMessageW(w, image_bar_click_message, text_run_id, 0); }
};

TEST_F(text_control_test, typed_text_waits_for_run_and_run_reports_once)
{
    SetFocus(s->edit);
    headless_type_text(u"Hello");
    pump();
    EXPECT_TRUE(take_sent().empty());
    EXPECT_TRUE(s->pending);
    EXPECT_EQ(std::u16string(s->settings.text), u"");
    run();
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
    EXPECT_EQ(std::u16string(s->settings.text), u"Hello");
    EXPECT_FALSE(s->pending);

    // Setting the settings fills the box without making anything pending.
    std::unique_ptr<text_settings> other = std::make_unique<text_settings>(*start);
    std::u16string(u"Set").copy(other->text, 3);
    set_text_settings(w, other.get());
    EXPECT_FALSE(s->pending);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(text_control_test, text_over_the_limit_is_reported_and_cut)
{
    const std::u16string long_text(text_settings_max_text + 10, u'x');
    SetWindowTextW(s->edit, long_text.c_str());
    EXPECT_TRUE(s->pending);
    run();
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Text exceeds 32000 character limit and will be truncated"});
    boxes.clear();
    EXPECT_EQ(std::u16string(s->settings.text).size(), (size_t)text_settings_max_text);
    EXPECT_EQ(GetWindowTextLengthW(s->edit), text_settings_max_text);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
}

// A colour is stored in any case but reported only if it can be seen: the text colour is held back
// at text opacity 0, the background colour at background opacity 0. In 0x00336699 red is the low
// byte, so element 0 becomes 0x99 and element 2 becomes 0x33.
TEST_F(text_control_test, colour_changes_reach_the_owner_when_they_show)
{
    const struct
    {
        int id;
        int text_opacity, background_opacity;
        bool told;
    } rows[] = {
        {text_color_id, 0, 0, false},
        {text_color_id, 255, 0, true},
        {text_background_color_id, 255, 0, false},
        {text_background_color_id, 255, 128, true},
        {text_outline_color_id, 255, 0, true}, // the outline shows without a box
    };
    for (const auto &r : rows)
    {
        s->settings.text_opacity = r.text_opacity;
        s->settings.background_opacity = r.background_opacity;
        SendMessageW(w, color_changed_message, (WPARAM)r.id, 0x00336699);
        EXPECT_EQ(take_sent().size(), r.told ? 1u : 0u) << r.id << " " << r.background_opacity;
    }
    EXPECT_EQ(s->settings.text_color[0], 0x99) << "stored even when not told";
    EXPECT_EQ(s->settings.outline_color[2], 0x33);
}

TEST_F(text_control_test, the_shadow_window_turns_the_shadow_on_and_its_close_box_off)
{
    SendMessageW(w, image_bar_click_message, text_shadow_id, 0);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
    ASSERT_NE(s->shadow_window, nullptr);
    EXPECT_EQ(s->settings.shadow_on, 1);
    SendMessageW(s->shadow_window, WM_CLOSE, 0, 0);
    EXPECT_EQ(s->shadow_window, nullptr);
    EXPECT_EQ(s->settings.shadow_on, 0);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});

    // Closing the text control itself leaves the owner's shadow setting alone.
    SendMessageW(w, image_bar_click_message, text_shadow_id, 0);
    take_sent();
    DestroyWindow(w);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{text_control_closed_message, text_id, 0}}));
}

// The scale of 10008 is a full turn, counted backwards from -90 degrees: 5004 is half a turn,
// giving -90 - 180 = -270.
TEST_F(text_control_test, the_compass_turns_the_angle_a_quarter_back)
{
    SendMessageW(w, compass_changed_message, text_angle_id, 0);
    EXPECT_DOUBLE_EQ(s->settings.angle, -90);
    SendMessageW(w, compass_changed_message, text_angle_id, 5004);
    EXPECT_DOUBLE_EQ(s->settings.angle, -270);
    EXPECT_EQ(take_sent().size(), 2u);
}

TEST_F(text_control_test, insert_symbol_puts_the_clicked_character_into_the_box)
{
    // The grid: a heading column five "M" wide, then 16 columns; a heading row, then 16 rows.
    EXPECT_EQ(insert_symbol_code_at(100 + 1 * 400 / 16 + 2, 3 * 340 / 34, 500, 340, 4, 20), 0x41);
    EXPECT_EQ(insert_symbol_code_at(99, 3 * 340 / 34, 500, 340, 4, 20), -1) << "in the heading column";
    EXPECT_EQ(insert_symbol_code_at(300, 5, 500, 340, 4, 20), -1) << "in the heading row";
    // With row 4080 at the top, the last cell is 15 rows down and 15 columns across: (4080 + 15) *
    // 16 + 15 = 0xFFFF.
    EXPECT_EQ(insert_symbol_code_at(499, 339, 500, 340, 4080, 20), 0xFFFF);

    symbol_clicks clicks;
    headless_set_idle_hook(click_symbol_a, &clicks);
    // The send returns only after the dialog has closed, so the hook must be in place beforehand.
    // It is removed right after because it points to a local.
    SendMessageW(w, WM_COMMAND, MAKEWPARAM(text_unicode_id, BN_CLICKED), 0);
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_TRUE(clicks.done);
    char16_t text[8] = {};
    GetWindowTextW(s->edit, text, 8);
    EXPECT_EQ(std::u16string(text), u"A");
    EXPECT_TRUE(s->pending);
    EXPECT_TRUE(take_sent().empty());
}

} // namespace
