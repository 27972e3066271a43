// A transformation window opened on the photo, headless, and the means to read its controls and
// use them as a person would: type into an integer field, press a compass, open a swatch's
// picker, press an image bar's button.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "controls/color_swatch.h"
#include "controls/compass.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "foundation/preferences.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/photo_window_fixture.h"

class schema_window_test : public photo_window_test
{
protected:
    image *made = nullptr;

    explicit schema_window_test(int32_t width = 400, int32_t height = 300) : photo_window_test(width, height) {}

    void SetUp() override
    {
        photo_window_test::SetUp();
        // The typing delay and double clicks follow the clock the test moves.
        headless_use_virtual_clock(true);
    }

    void open(const char16_t *command)
    {
        ASSERT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        made = window_image();
        ASSERT_NE(made, nullptr);
        pump();
    }

    void TearDown() override
    {
        if (made && made->window)
            DestroyWindow(made->window);
        pump();
        headless_use_virtual_clock(false);
        photo_window_test::TearDown();
    }

    HWND control(int id) const { return GetDlgItem(made->window, id); }

    static std::u16string text_of(HWND h)
    {
        char16_t text[300] = u"";
        GetWindowTextW(h, text, 300);
        return text;
    }

    std::u16string text_of(int id) const { return text_of(control(id)); }
    bool shown(int id) const { return IsWindowVisible(control(id)) != 0; }

    // The client top of a control: the order of the rows.
    int top_of(int id) const
    {
        RECT r{};
        GetWindowRect(control(id), &r);
        POINT p{r.left, r.top};
        ScreenToClient(made->window, &p);
        return p.y;
    }

    bool line_has(const std::u16string &key_and_value) const
    {
        const std::u16string line = made->command_line ? made->command_line : u"";
        return (line + u" ").find(u" " + key_and_value + u" ") != std::u16string::npos;
    }
    std::string line() const { return made->command_line ? utf16_to_utf8(made->command_line) : std::string(); }

    // An integer field of that label and range.
    void expect_integer_field(int id, const char16_t *label, int minimum, int maximum) const
    {
        const integer_control *c = get_integer_control_state(control(id));
        ASSERT_NE(c, nullptr) << "no integer field " << id;
        EXPECT_EQ(std::u16string(c->label), label);
        EXPECT_EQ(c->minimum, minimum);
        EXPECT_EQ(c->maximum, maximum);
    }

    // Types over the field's text (taking the focus selects it all).
    void type_over(int id, const char16_t *text)
    {
        SetFocus(made->window);
        SetFocus(control(id));
        pump();
        headless_type_text(text);
        pump();
    }

    // Types over the field's text and lets the typing delay pass.
    void type_into(int id, const char16_t *text)
    {
        type_over(id, text);
        headless_advance_clock(uint32_t(preferences.text_delay) + 1);
        pump();
    }

    // A colour swatch of that label whose click opens its picker under that title; the picker
    // closes again.
    void expect_swatch_opens_picker(int id, const char16_t *label, const char16_t *title)
    {
        color_swatch *s = get_color_swatch(control(id));
        ASSERT_NE(s, nullptr) << "no swatch " << id;
        EXPECT_EQ(std::u16string(s->label), label);
        click(control(id), (s->box.left + s->box.right) / 2, (s->box.top + s->box.bottom) / 2);
        ASSERT_NE(s->picker, nullptr);
        EXPECT_EQ(text_of(s->picker), title);
        // Out of the way of the clicks that follow.
        close_color_swatch_picker(control(id));
        pump();
    }

    // The swatch as above, then a colour it reports as its picker does (0x00BBGGRR) written under
    // the key.
    void expect_swatch_sets(int id, const char16_t *label, const char16_t *title, uint32_t bgr,
                            const char16_t *key_and_value)
    {
        expect_swatch_opens_picker(id, label, title);
        pick_color(id, bgr);
        EXPECT_TRUE(line_has(key_and_value)) << line();
    }

    // Text typed into an integer field reaches the line as the key's value.
    void expect_typed_value_written(int id, const char16_t *text, const char16_t *key_and_value)
    {
        type_into(id, text);
        EXPECT_TRUE(line_has(key_and_value)) << line();
    }

    // The swatch reports a colour as its picker does (0x00BBGGRR).
    void pick_color(int id, uint32_t bgr)
    {
        SendMessageW(made->window, color_changed_message, WPARAM(id), LPARAM(bgr));
        pump();
    }

    // A press and release on the compass inside its dial, toward (dx, dy) from its centre (x
    // right, y down; each -1, 0 or 1).
    void press_compass(int id, int dx, int dy)
    {
        const compass *c = get_compass_state(control(id));
        ASSERT_NE(c, nullptr) << "no compass " << id;
        const int r = int(c->radius * 0.8);
        press(control(id), c->center_x + dx * r, c->center_y + dy * r);
        release(control(id), c->center_x + dx * r, c->center_y + dy * r);
        pump();
    }

    // A click on button i of an image bar.
    void press_bar_button(int id, int i)
    {
        const image_bar *b = get_image_bar(control(id));
        ASSERT_NE(b, nullptr) << "no image bar " << id;
        // Buttons stand 5 pixels apart inside a border of 2.
        const int cell = b->button_size + 5;
        const int x = (i % b->columns) * cell + 2 + b->button_size / 2, y = (i / b->columns) * cell + 2 + b->button_size / 2;
        click(control(id), x, y);
        pump();
    }

    void choose(int id, int index)
    {
        SendMessageW(made->window, popup_list_changed_message, WPARAM(id), LPARAM(index));
        pump();
    }
};
