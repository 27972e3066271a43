// Window layouts on the headless backend: each window as its menu opens it, with no empty band
// left between its controls or under the last of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/transformations/photo_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "transformations/transformation_window.h"

namespace
{

struct child_box
{
    HWND hwnd;
    RECT r;
};

class window_layouts_test : public photo_window_test
{
protected:

    // The window edits an image made by this line.
    image *open_line(const char16_t *command, const std::u16string &line)
    {
        image *made = nullptr;
        EXPECT_FALSE(insert_image_after(&made, photo, 1, 0, 0, 0, bypass_active, u"Edited"));
        replace_text(&made->command_line, line.c_str());
        arg_list args;
        split_args(&args, line.c_str());
        EXPECT_EQ(open_entry_of(command)(made, args.count, args.tokens), 0);
        free_args(&args);
        EXPECT_NE(made->window, nullptr);
        return made;
    }

    void close_window(image *made)
    {
        if (made->window)
            SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
        pump();
    }

    static RECT client_rect_of(HWND window, HWND child)
    {
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
        return r;
    }

    image *open_new(const char16_t *command)
    {
        EXPECT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        image *made = window_image();
        EXPECT_NE(made, nullptr);
        return made;
    }

    void save_picture(image *made, const std::string &name)
    {
        UpdateWindow(made->window);
        pump();
        EXPECT_FALSE(headless_save_png(made->window, test_output_path("screenshots/" + name).c_str(), true));
    }

    // The visible controls, in the window's client coordinates.
    static std::vector<child_box> visible_children(HWND window)
    {
        std::vector<child_box> found;
        for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        {
            if (!IsWindowVisible(c))
                continue;
            found.push_back({c, client_rect_of(window, c)});
        }
        return found;
    }

    // The tallest horizontal band of the client area that no visible control reaches into,
    // counting the one under the lowest control.
    static int widest_empty_band(HWND window, int *where)
    {
        std::vector<child_box> boxes = visible_children(window);
        std::sort(boxes.begin(), boxes.end(), [](const child_box &a, const child_box &b) { return a.r.top < b.r.top; });
        RECT client;
        GetClientRect(window, &client);
        int reached = 0, widest = 0;
        for (const child_box &b : boxes)
        {
            if (b.r.top - reached > widest)
                widest = b.r.top - reached, *where = reached;
            reached = std::max(reached, int(b.r.bottom));
        }
        if (client.bottom - reached > widest)
            widest = client.bottom - reached, *where = reached;
        return widest;
    }
};

} // namespace

// Each window as it opens, with its optional controls hidden and shown: no band of the window
// is left without a control, between rows or under the last one, beyond the spacing the window
// keeps (a spacing and a button size under the Text window's last field).
TEST_F(window_layouts_test, windows_leave_no_empty_band_whichever_controls_show)
{
    const struct
    {
        const char16_t *command;
        std::u16string one, other; // the line holds one of them; the other shows other controls
    } windows[] = {
        {u"selective_correction", u"current -1", u"current 2"},
        {u"redeye", u"mode 1", u"mode 0"},
        {u"hotspot", u"shape 0", u"shape 1"},
        {u"lens_distortion", u"method 1", u"method 0"},
        {u"text", u"location 0", u"location 1"},
    };
    for (const auto &win : windows)
    {
        const std::string name = utf16_to_utf8(win.command);
        image *made = open_new(win.command);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made->command_line, nullptr);
        std::u16string line = made->command_line;
        save_picture(made, name + "_new.png");
        close_window(made);
        const size_t at = line.find(win.one), other_at = line.find(win.other);
        ASSERT_TRUE(at != std::u16string::npos || other_at != std::u16string::npos) << name;
        const std::u16string first = line;
        if (at != std::u16string::npos)
            line.replace(at, win.one.size(), win.other);
        else
            line.replace(other_at, win.other.size(), win.one);
        const std::u16string lines[] = {first, line};
        for (const std::u16string &each : lines)
        {
            SCOPED_TRACE(name + ": " + utf16_to_utf8(each));
            made = open_line(win.command, each);
            ASSERT_NE(made->window, nullptr);
            save_picture(made, name + (&each == lines ? "_first.png" : "_second.png"));
            const transformation_window *w = get_transformation_window(made->window);
            ASSERT_NE(w, nullptr);
            int where = 0;
            EXPECT_LE(widest_empty_band(made->window, &where), 2 * w->font.spacing + w->font.button_size)
                << "empty from y " << where;
            close_window(made);
        }
    }
}

// Choosing the option that shows a control makes room for it, and choosing the other gives the
// room back.
TEST_F(window_layouts_test, hotspot_window_grows_for_the_custom_curve_and_shrinks_back)
{
    image *made = open_new(u"hotspot");
    ASSERT_NE(made, nullptr);
    RECT closed{};
    GetClientRect(made->window, &closed);
    SendMessageW(made->window, popup_list_changed_message, 104, 1);
    RECT open{};
    GetClientRect(made->window, &open);
    HWND curve = GetDlgItem(made->window, 105);
    ASSERT_TRUE(IsWindowVisible(curve));
    const RECT c = client_rect_of(made->window, curve);
    EXPECT_GE(open.bottom, c.bottom) << "the curve shows whole";
    EXPECT_EQ(open.bottom - closed.bottom, c.bottom - c.top + get_transformation_window(made->window)->font.spacing);
    save_picture(made, "hotspot_custom_curve.png");
    SendMessageW(made->window, popup_list_changed_message, 104, 0);
    RECT again{};
    GetClientRect(made->window, &again);
    EXPECT_EQ(again.bottom, closed.bottom);
    close_window(made);
}

// The selected point's sliders take room under the Selective Color Correction pane only while a
// point is selected, and its check boxes stand right under them.
TEST_F(window_layouts_test, selective_correction_pane_keeps_no_room_for_hidden_sliders)
{
    image *made = open_new(u"selective_correction");
    ASSERT_NE(made, nullptr);
    std::u16string line = made->command_line;
    close_window(made);
    const size_t at = line.find(u"current -1");
    ASSERT_NE(at, std::u16string::npos);
    int column_height[2] = {}, line_height = 0;
    for (int selected = 0; selected < 2; selected++)
    {
        if (selected)
            line.replace(at, 10, u"current 2");
        made = open_line(u"selective_correction", line);
        HWND pane = GetDlgItem(made->window, 120);
        ASSERT_NE(pane, nullptr);
        const transformation_window *w = get_transformation_window(made->window);
        const RECT p = client_rect_of(made->window, pane);
        // The pane, and the point's sliders under it while they show.
        HWND weight = GetDlgItem(made->window, 106);
        ASSERT_NE(weight, nullptr);
        const int bottom = IsWindowVisible(weight) ? int(client_rect_of(made->window, weight).bottom) + w->font.spacing
                                                   : int(p.bottom);
        column_height[selected] = bottom - p.top;
        line_height = w->font.line_height;
        RECT client{};
        GetClientRect(made->window, &client);
        if (!selected)
            EXPECT_EQ(client.bottom, p.bottom + w->font.spacing) << "nothing shows under the pane";
        else
        {
            HWND affected = GetDlgItem(made->window, 102);
            ASSERT_TRUE(IsWindowVisible(affected));
            EXPECT_EQ(client_rect_of(made->window, affected).top, bottom);
        }
        close_window(made);
    }
    // Two labels and two sliders.
    EXPECT_GE(column_height[1] - column_height[0], 4 * line_height);
}

// The Font: label's grey runs down its whole control, which is as tall as its list box: nothing
// lighter stands under the label.
TEST_F(window_layouts_test, text_window_font_label_leaves_no_bar_under_it)
{
    image *made = open_new(u"text");
    ASSERT_NE(made, nullptr);
    UpdateWindow(made->window);
    pump();
    HWND font = GetDlgItem(made->window, 100);
    ASSERT_NE(font, nullptr);
    const RECT r = client_rect_of(made->window, font);
    // The label's bottom rows, under its text.
    for (int y = r.bottom - 2; y < r.bottom; y++)
        EXPECT_EQ(headless_get_pixel(made->window, r.left + 1, y), COLORREF(0x808080)) << "y " << y - r.top;
    close_window(made);
}

// Complement stands right of the Filter image select, on its height; Method follows the select at
// once, and the exposure label stands over its slider.
TEST_F(window_layouts_test, filter_complement_stands_right_of_the_image_select)
{
    image *made = open_new(u"filter");
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    const transformation_window *w = get_transformation_window(window);
    ASSERT_NE(w, nullptr);
    const int s = w->font.spacing;
    HWND select = GetDlgItem(window, 101), complement = GetDlgItem(window, 104), method = GetDlgItem(window, 105);
    HWND label = GetDlgItem(window, 103), slider = GetDlgItem(window, 102);
    ASSERT_TRUE(select && complement && method && label && slider);
    for (HWND c : {select, complement, method, label, slider})
        EXPECT_TRUE(IsWindowVisible(c));
    const RECT sel = client_rect_of(window, select), box = client_rect_of(window, complement);
    EXPECT_EQ(box.left, sel.right + s);
    EXPECT_GE(box.top, sel.top);
    EXPECT_LE(box.bottom, sel.bottom);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_LE(box.right, client.right - s) << "the window is wide enough for it";
    EXPECT_EQ(client_rect_of(window, method).top, sel.bottom + s);
    EXPECT_EQ(client_rect_of(window, label).top, client_rect_of(window, method).bottom + s);
    EXPECT_LT(client_rect_of(window, label).bottom, client_rect_of(window, slider).top + 1);
    int where = 0;
    EXPECT_LE(widest_empty_band(window, &where), 2 * s) << "empty from y " << where;
    save_picture(made, "filter_new.png");

    // The box beside the select still turns the setting on.
    SendMessageW(complement, BM_CLICK, 0, 0);
    pump();
    EXPECT_NE(std::u16string(made->command_line).find(u" complement 1 "), std::u16string::npos)
        << utf16_to_utf8(made->command_line);
    close_window(made);
}

// Fan's Method popup shows its own rows and hides the other method's, in the same place, and
// the window leaves no band for the hidden ones.
TEST_F(window_layouts_test, fan_rows_follow_the_method_chosen)
{
    image *made = open_new(u"fan");
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    const transformation_window *w = get_transformation_window(window);
    ASSERT_NE(w, nullptr);
    const int inner = 101, size = 104, rotation = 105;
    auto shown = [&](int id) { return IsWindowVisible(GetDlgItem(window, id)) != 0; };
    ASSERT_TRUE(shown(inner));
    EXPECT_FALSE(shown(size) || shown(rotation));
    const int inner_label_top = client_rect_of(window, GetDlgItem(window, inner - 1)).top;
    for (int method : {1, 0, 1})
    {
        SCOPED_TRACE("method " + std::to_string(method));
        SendMessageW(window, popup_list_changed_message, 103, method);
        pump();
        EXPECT_EQ(shown(inner), method == 0);
        EXPECT_EQ(shown(size), method == 1);
        EXPECT_EQ(shown(rotation), method == 1);
        EXPECT_EQ(shown(inner - 1), method == 0) << "the label goes with its slider";
        const int first_label = method == 0 ? inner - 1 : size;
        EXPECT_EQ(client_rect_of(window, GetDlgItem(window, first_label)).top, inner_label_top)
            << "the rows of either method stand in the same place";
        int where = 0;
        EXPECT_LE(widest_empty_band(window, &where), 2 * w->font.spacing + w->font.button_size)
            << "empty from y " << where;
    }
    save_picture(made, "fan_full_circle.png");
    close_window(made);
}
