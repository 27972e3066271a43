// Every transformation window against a table of what it should offer: the buttons of its row,
// the display mode it opens in, its Settings menu, and the kind, text and items of each control
// under each popup choice.  Then every button of every window's row, pressed as a user would,
// must answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/window_listing.h"
#include "tests/support/window_room.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

enum class menu_kind
{
    unchecked,
    plain,      // Reset, ..., the window-placement items
    with_masks, // Reset All, Reset All But Masks, ..., the window-placement items
    short_menu, // Reset, ..., Clear Default Settings
};

// A window's button row as its description gives it.
struct expected_row
{
    const char16_t *command;
    int display_buttons; // 0 none, 2 Off and On, 3 with Before and After
    bool sync;           // the synchronized-scrolling toggle, shown in Before and After only
    bool auto_preview;   // Auto Preview with Preview
    int opens_in;        // the display mode on a new image, -1 unchecked
    menu_kind menu;
};

const expected_row expected_rows[] = {
    {u"brightness", 3, true, true, 2, menu_kind::with_masks},
    {u"brightness_curve", 3, true, true, 2, menu_kind::unchecked},
    {u"change_profile", 3, true, true, 2, menu_kind::plain},
    {u"combine_channels", 3, true, true, 1, menu_kind::unchecked},
    {u"conformal_mapping", 3, true, true, 2, menu_kind::short_menu},
    {u"export", 3, true, true, 1, menu_kind::unchecked},
    {u"level", 3, false, true, 2, menu_kind::plain},
    {u"magnify", 3, false, true, 2, menu_kind::plain},
    {u"masks", 3, true, false, 1, menu_kind::plain},
    {u"notecard", 3, false, true, 2, menu_kind::unchecked},
    {u"raw_develop", -1, true, true, -1, menu_kind::plain},
    {u"redeye", 3, true, true, 2, menu_kind::plain},
    {u"ruler", 3, true, true, 2, menu_kind::plain},
    {u"split_mask", 3, true, true, 2, menu_kind::with_masks},
    {u"stack_images", 3, true, true, -1, menu_kind::plain},
    {u"stereo", 3, true, true, -1, menu_kind::plain},
    {u"watercolor", 3, true, false, 1, menu_kind::plain},
};

// A control as its description gives it.  The text of a label that shows a value is its format
// ("Tightness: %2f"): the part before the first '%' must match; null: a value a user types.  shown_for: "" always, or
// "<popup id>=<index>,<index>..." while that popup shows one of those items.
struct expected_control
{
    const char16_t *command;
    int id;
    const char *kind;
    const char *text;
    const char *items;
    const char *shown_for;
};

const expected_control expected_controls[] = {
    {u"brightness", 101, "popup", "Color Space:", "HSV|HSL|RGB", ""},
    {u"brightness", 102, "popup", "Preserve:", "Black and White|Black|White|Neither", ""},

    {u"arrow", 101, "label", "Line Width: %1f", "", ""},
    {u"arrow", 102, "slider", "", "", ""},
    {u"arrow", 103, "label", "Arrowhead size: %1f", "", ""},
    {u"arrow", 104, "slider", "", "", ""},
    {u"arrow", 105, "label", "Transparency: %1f%%", "", ""},
    {u"arrow", 106, "slider", "", "", ""},
    {u"arrow", 107, "swatch", nullptr, "", ""},
    {u"arrow", 108, "bar",
     "No arrowheads|Arrowhead at end of line|Arrowhead at beginning of line|Arrowhead at both ends of line", "", ""},
    {u"arrow", 109, "bar", "Broken Line|Curved Line", "", ""},
    {u"arrow", 110, "bar", "Normal arrowheads|Sharp arrowheads|Blunt arrowheads", "", ""},
    {u"arrow", 111, "bar", "Snap line slope to 45 degree increments", "", ""},
    {u"arrow", 112, "bar", "Add/Remove/Edit Text", "", ""},

    {u"color_remap", 101, "label", "Tightness: %2f", "", ""},
    {u"color_remap", 102, "slider", "", "", ""},

    {u"level", 100, "bar", "Align to Horizontal|Align to Vertical", "", ""},
    {u"level", 101, "bar", "Crop to Trim Border|Crop to Original Size|Crop to Include Entire Image", "", ""},
    {u"level", 102, "edit", nullptr, "", ""},
    {u"level", 0, "label", "Angle:", "", ""}, // the field's label, of no id of its own

    {u"magnify", 100, "popup", "Shape:", "Round|Square|Diamond", ""},
    {u"magnify", 101, "popup", "Edge:", "Smooth|Abrupt", ""},
    {u"magnify", 102, "slider", "", "", ""},
    {u"magnify", 103, "label", "Radius: %2zf", "", ""},
    {u"magnify", 104, "slider", "", "", ""},
    {u"magnify", 105, "label", "Scale Factor: %2zf", "", ""},

    {u"watercolor", 100, "edit", nullptr, "", ""},
    {u"watercolor", 150, "label", "Max Dimension", "", ""}, // the field's label, of no id of its own
    {u"watercolor", 101, "label", "Median Horizontal Radius: %d", "", ""},
    {u"watercolor", 102, "slider", "", "", ""},
    {u"watercolor", 103, "label", "Median Vertical Radius: %d", "", ""},
    {u"watercolor", 104, "slider", "", "", ""},
    {u"watercolor", 105, "label", "Median Threshold: %2f%%", "", ""},
    {u"watercolor", 106, "slider", "", "", ""},
    {u"watercolor", 107, "label", "Median Passes: %d", "", ""},
    {u"watercolor", 108, "slider", "", "", ""},
    {u"watercolor", 109, "label", "Sharpen Radius: %d", "", ""},
    {u"watercolor", 111, "slider", "", "", ""},
    {u"watercolor", 112, "label", "Sharpen Threshold: %2f%% .. %2f%%", "", ""},
    {u"watercolor", 113, "threshold slider", "", "", ""},
    {u"watercolor", 114, "label", "Sharpen Amount: %2f%%", "", ""},
    {u"watercolor", 115, "slider", "", "", ""},
    {u"watercolor", 116, "label", "Edge Darken: %2f%%", "", ""},
    {u"watercolor", 117, "slider", "", "", ""},
    {u"watercolor", 118, "bar", "Compute entire output image", "", ""},
};

// The windows whose every control the table lists: a control it does not list is a fault.
const char16_t *const complete_windows[] = {u"arrow", u"brightness", u"level", u"magnify", u"watercolor"};

// The ids of the button row and of the amount control, which the row table covers.
bool is_row_control(int id)
{
    return id == button_ok || id == button_cancel || id == button_apply || id == button_help || id == button_settings ||
           id == button_display_mode || id == button_sync_scroll || id == button_auto_preview || id == button_preview ||
           id == 100;
}

std::vector<std::string> standard_menu(menu_kind kind)
{
    std::vector<std::string> items;
    if (kind == menu_kind::with_masks)
        items = {"Reset All", "Reset All But Masks"};
    else
        items = {"Reset"};
    for (const char *item : {"~Reload Last Settings   Ctrl-R", "-", "Save Settings As...", "Load Settings...", "-",
                             "Save As Default Settings", "~Clear Default Settings"})
        items.push_back(item);
    if (kind != menu_kind::short_menu)
        for (const char *item : {"-", "Set Initial Window Placement", "~Reset Initial Window Placement"})
            items.push_back(item);
    return items;
}

bool shown_for_holds(const char *shown_for, HWND top)
{
    if (!*shown_for)
        return true;
    const int id = std::atoi(shown_for);
    const popup_list *p = get_popup_list(GetDlgItem(top, id));
    if (!p)
        return false;
    for (const char *at = std::strchr(shown_for, '='); at && *at; at = std::strchr(at, ','))
    {
        at++;
        if (std::atoi(at) == p->selected)
            return true;
    }
    return false;
}

// Other windows keep their own state where a transformation window keeps its record.
transformation_window *transformation_window_of(HWND top)
{
    return is_transformation_window(top) ? get_transformation_window(top) : nullptr;
}

bool text_matches(const std::string &shown, const char *expected)
{
    if (!expected)
        return true;
    const char *percent = std::strchr(expected, '%');
    if (!percent)
        return shown == expected;
    const size_t fixed = size_t(percent - expected);
    return shown.compare(0, fixed, expected, fixed) == 0;
}

class window_controls_test : public control_test
{
protected:
    std::vector<room_fault> guarded; // what the dialogs met on the way showed: not this test's concern

    void SetUp() override
    {
        control_test::SetUp();
        prepare_window_walk(96);
        ASSERT_FALSE(create_image_root());
    }

    void TearDown() override
    {
        destroy_image_root();
        boxes.clear();
        control_test::TearDown();
    }

    // Opens the command's window on a new photo, or on an image of that photo edited with the
    // line; the windows it opened (none when it failed).
    std::vector<HWND> open_command(const transformation_entry &row, const char16_t *line = nullptr)
    {
        std::vector<HWND> made = open_row_windows(row, line);
        // The command's own window first: the one with a button row.
        std::stable_partition(made.begin(), made.end(), [](HWND top) { return GetDlgItem(top, button_cancel); });
        return made;
    }

    void close_all_since(const std::vector<HWND> &before)
    {
        for (HWND top : top_level_windows())
            if (std::find(before.begin(), before.end(), top) == before.end() && IsWindow(top))
            {
                SendMessageW(top, WM_COMMAND, button_cancel, 1);
                pump();
                if (IsWindow(top))
                    DestroyWindow(top);
            }
        boxes.clear();
    }

    static const transformation_entry *row_of(const char16_t *command)
    {
        for (int i = 0; i < transformation_count; i++)
            if (std::u16string_view(transformation_table[i].command) == command && transformation_table[i].open)
                return &transformation_table[i];
        return nullptr;
    }
};

// The row, the opening display mode and the Settings menu of each window in the table.
TEST_F(window_controls_test, each_window_has_the_button_row_and_settings_menu_it_is_described_with)
{
    modal_room_guard guard(&guarded);
    for (const expected_row &e : expected_rows)
    {
        SCOPED_TRACE(utf16_to_utf8(e.command));
        const transformation_entry *row = row_of(e.command);
        ASSERT_NE(row, nullptr);
        const std::vector<HWND> before = top_level_windows();
        const std::vector<HWND> made = open_command(*row);
        ASSERT_FALSE(made.empty());
        HWND top = made[0];
        guard.walked = top;
        transformation_window *w = transformation_window_of(top);
        ASSERT_NE(w, nullptr);
        w->run.auto_preview = 0;
        if (e.opens_in >= 0)
            EXPECT_EQ(w->run.display, e.opens_in);
        HWND display = GetDlgItem(top, button_display_mode);
        if (e.display_buttons >= 0)
        {
            const image_bar *bar = display ? get_image_bar(display) : nullptr;
            EXPECT_EQ(bar ? bar->columns * bar->rows : 0, e.display_buttons);
        }
        EXPECT_EQ(GetDlgItem(top, button_auto_preview) != nullptr, e.auto_preview);
        EXPECT_EQ(GetDlgItem(top, button_preview) != nullptr, e.auto_preview);
        HWND sync = GetDlgItem(top, button_sync_scroll);
        EXPECT_EQ(sync != nullptr, e.sync);
        // The toggle shows in Before and After only.
        const image_bar *bar = display ? get_image_bar(display) : nullptr;
        for (int mode = 0; bar && sync && mode < bar->columns * bar->rows; mode++)
        {
            click_bar_button(display, mode);
            EXPECT_EQ(IsWindowVisible(sync) != 0, mode == 2) << "display mode " << mode;
        }
        if (e.menu != menu_kind::unchecked)
        {
            const std::vector<std::string> items = pressed_settings_menu(top, button_settings);
            const std::vector<std::string> standard = standard_menu(e.menu);
            EXPECT_EQ(std::vector<std::string>(items.begin(),
                                               items.begin() + std::ptrdiff_t(std::min(items.size(), standard.size()))),
                      standard);
            // What the window adds follows a separator and repeats none of the standard items.
            for (size_t i = standard.size(); i < items.size(); i++)
                for (const char *standard_only : {"Reset All But Masks", "Set Initial Window Placement"})
                    EXPECT_NE(items[i], standard_only);
        }
        guard.walked = nullptr;
        close_all_since(before);
    }
}

// The controls of each window in the table, under each choice of each of its popups.
TEST_F(window_controls_test, each_window_has_the_controls_it_is_described_with_under_every_choice)
{
    modal_room_guard guard(&guarded);
    std::set<std::u16string> commands;
    for (const expected_control &e : expected_controls)
        commands.insert(e.command);
    std::string faults;
    for (const std::u16string &command : commands)
    {
        const transformation_entry *row = row_of(command.c_str());
        ASSERT_NE(row, nullptr) << utf16_to_utf8(command);
        const std::vector<HWND> before = top_level_windows();
        const std::vector<HWND> made = open_command(*row);
        ASSERT_FALSE(made.empty()) << utf16_to_utf8(command);
        HWND top = made[0];
        guard.walked = top;
        if (transformation_window *w = transformation_window_of(top))
            w->run.auto_preview = 0;
        const bool complete = std::any_of(std::begin(complete_windows), std::end(complete_windows),
                                          [&](const char16_t *c) { return command == c; });
        const std::string name = utf16_to_utf8(command);
        auto compare = [&](const std::string &state)
        {
            const std::vector<listed_control> listed = list_controls(top);
            auto find = [&](int id) -> const listed_control *
            {
                for (const listed_control &l : listed)
                    if (l.id == id && l.shown)
                        return &l;
                return nullptr;
            };
            std::set<int> described;
            for (const expected_control &e : expected_controls)
            {
                if (command != e.command)
                    continue;
                described.insert(e.id);
                const listed_control *l = find(e.id);
                const bool wanted = shown_for_holds(e.shown_for, top);
                if (!wanted)
                {
                    if (l)
                        faults += name + state + ": " + describe_control(*l) + " shows\n";
                    continue;
                }
                if (!l)
                    faults += name + state + ": " + std::to_string(e.id) + " " + e.kind + " \"" +
                              (e.text ? e.text : "") + "\" is missing\n";
                else if (l->kind != e.kind || !text_matches(l->text, e.text) || l->items != e.items)
                    faults += name + state + ": " + describe_control(*l) + " instead of " + e.kind + " \"" +
                              (e.text ? e.text : "") + "\"" + (*e.items ? std::string(" [") + e.items + "]" : "") +
                              "\n";
            }
            if (complete)
                for (const listed_control &l : listed)
                    if (l.shown && !is_row_control(l.id) && !described.count(l.id))
                        faults += name + state + ": " + describe_control(l) + " is not described\n";
        };
        compare("");
        // Each popup's choices in turn, the others at their opening choice.
        for (const listed_control &l : list_controls(top))
        {
            HWND box = GetDlgItem(top, l.id);
            const popup_list *p = l.kind == "popup" && IsWindow(box) ? get_popup_list(box) : nullptr;
            if (!p)
                continue;
            const int was = p->selected, count = p->item_count;
            for (int i = 0; i < count && IsWindow(top); i++)
            {
                if (i == was)
                    continue;
                set_popup_list_selection(box, i);
                SendMessageW(top, popup_list_changed_message, WPARAM(l.id), LPARAM(i));
                pump();
                compare(" with " + std::to_string(l.id) + "=" + std::to_string(i));
            }
            if (IsWindow(top))
            {
                set_popup_list_selection(box, was);
                SendMessageW(top, popup_list_changed_message, WPARAM(l.id), LPARAM(was));
                pump();
            }
        }
        guard.walked = nullptr;
        close_all_since(before);
    }
    EXPECT_EQ(faults, "");
}

HWND find_descendant(HWND parent, int id)
{
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    {
        if (GetDlgCtrlID(c) == id)
            return c;
        if (HWND found = find_descendant(c, id))
            return found;
    }
    return nullptr;
}

// A slider of one value has one thumb: a second one at 0 would take the presses in its upper half.
TEST_F(window_controls_test, single_value_sliders_have_one_thumb)
{
    modal_room_guard guard(&guarded);
    const struct
    {
        const char16_t *command;
        std::vector<int> ids;
    } cases[] = {
        {u"arrow", {102, 104, 106}},
        {u"frame", {134, 154, 188}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command));
        const std::vector<HWND> before = top_level_windows();
        const std::vector<HWND> made = open_command(*row_of(c.command));
        ASSERT_FALSE(made.empty());
        for (int id : c.ids)
        {
            HWND slider = find_descendant(made[0], id);
            ASSERT_NE(slider, nullptr) << id;
            int first = 0, second = 0;
            get_slider_values(slider, &first, &second);
            EXPECT_EQ(second, -1) << id;
        }
        close_all_since(before);
    }
}

// An edited image's colour pairs show in their rows when its window opens again, and the
// Tightness slider spans 0..1.
TEST_F(window_controls_test, color_remap_shows_its_pairs_and_tightness_on_reopening)
{
    modal_room_guard guard(&guarded);
    const std::vector<HWND> before = top_level_windows();
    const std::vector<HWND> made =
        open_command(*row_of(u"color_remap"),
                     u"color_remap 0 ncolors 2 tightness 0.5000 probesize 2 currentcolor -1 display 2 sync_scroll 1 "
                     u"auto_preview 0 color1 3050c0 remappedcolor1 3080a0 chroma_radius1 0.3000 brightness_radius1 "
                     u"0.1000 color2 c08040 remappedcolor2 a08060 chroma_radius2 0.1000 brightness_radius2 1.0000 ");
    ASSERT_FALSE(made.empty());
    HWND top = made[0];
    guard.walked = top;
    auto text = [&](int id)
    {
        char16_t t[100] = u"";
        GetWindowTextW(GetDlgItem(top, id), t, 100);
        return std::u16string(t);
    };
    auto position = [&](int id)
    {
        int first = -2, second = -2;
        get_slider_values(GetDlgItem(top, id), &first, &second);
        return first;
    };
    EXPECT_EQ(text(500), u"Chroma Radius: 0.30");
    EXPECT_EQ(text(700), u"Brightness Radius: 0.10");
    EXPECT_EQ(text(501), u"Chroma Radius: 0.10");
    EXPECT_EQ(text(701), u"Brightness Radius: 1.00");
    EXPECT_EQ(position(600), 2995); // (0.3 - 0.001) x 10008 / 0.999
    EXPECT_EQ(position(801), slider_scale);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(top, 601)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(top, 602)));
    EXPECT_EQ(text(101), u"Tightness: 0.50");
    EXPECT_EQ(position(102), slider_scale / 2);

    const LPARAM quarter = LPARAM(uint32_t(0xFFFF) << 16 | uint32_t(slider_scale / 4));
    set_slider_values(GetDlgItem(top, 102), slider_scale / 4, -1);
    SendMessageW(top, slider_moved_message, 102, quarter);
    SendMessageW(top, slider_released_message, 102, quarter);
    pump();
    EXPECT_EQ(text(101), u"Tightness: 0.25");
    transformation_window *w = transformation_window_of(top);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->run.img->command_line, nullptr);
    EXPECT_NE(std::u16string_view(w->run.img->command_line).find(u" tightness 0.2500 "), std::u16string_view::npos)
        << utf16_to_utf8(w->run.img->command_line);
    guard.walked = nullptr;
    close_all_since(before);
}

// Split Mask offers Reset All But Masks beside Reset All, and having no masks gives it no effect.
TEST_F(window_controls_test, split_mask_reset_all_but_masks_changes_nothing)
{
    modal_room_guard guard(&guarded);
    const std::vector<HWND> before = top_level_windows();
    const std::vector<HWND> made = open_command(*row_of(u"split_mask"));
    ASSERT_FALSE(made.empty());
    HWND top = made[0];
    guard.walked = top;
    transformation_window *w = transformation_window_of(top);
    ASSERT_NE(w, nullptr);
    click_bar_button(GetDlgItem(top, button_display_mode), 0);
    ASSERT_EQ(w->run.display, 0);
    SendMessageW(top, WM_COMMAND, menu_reset_but_masks, 0);
    pump();
    EXPECT_EQ(w->run.display, 0);
    SendMessageW(top, WM_COMMAND, menu_reset, 0);
    pump();
    EXPECT_EQ(w->run.display, 2); // Reset All does reset
    guard.walked = nullptr;
    close_all_since(before);
}

constexpr int button_press_slices = 4;

class button_press_test : public window_controls_test, public testing::WithParamInterface<int>
{
};

// Every button of every window's row answers a press: Help shows its topic (or says it has
// none), Settings opens its menu, the display-mode buttons set the mode, the toggles change
// their setting, Preview computes what was pending, Apply keeps the settings as the last ones,
// OK and Cancel close the window.
TEST_P(button_press_test, every_button_of_every_row_answers)
{
    modal_room_guard guard(&guarded);
    std::string faults;
    int pressed = 0;
    for (int i = GetParam(); i < transformation_count; i += button_press_slices)
    {
        const transformation_entry &row = transformation_table[i];
        if (!row.open)
            continue;
        const std::string name = utf16_to_utf8(row.command);
        for (int closing : {button_ok, button_cancel})
        {
            const std::vector<HWND> before = top_level_windows();
            const std::vector<HWND> made = open_command(row);
            if (made.empty() || !GetDlgItem(made[0], button_cancel))
            {
                close_all_since(before);
                break;
            }
            HWND top = made[0];
            guard.walked = top;
            pressed++;
            auto fault = [&](const std::string &what) { faults += name + ": " + what + "\n"; };
            transformation_window *w = transformation_window_of(top);
            if (closing == button_ok)
            {
                if (HWND help = GetDlgItem(top, button_help))
                {
                    const size_t had = boxes.size(), dialogs = guard.opened.size();
                    const std::vector<HWND> open = top_level_windows();
                    click_bar_button(help, 0);
                    if (boxes.size() == had && windows_opened_since(open).empty() && guard.opened.size() == dialogs)
                        fault("Help does not answer");
                    boxes.clear();
                }
                if (GetDlgItem(top, button_settings) && pressed_settings_menu(top, button_settings).empty())
                    fault("Settings opens no menu");
                if (HWND display = GetDlgItem(top, button_display_mode))
                {
                    const image_bar *bar = get_image_bar(display);
                    for (int mode = bar ? bar->columns * bar->rows - 1 : -1; mode >= 0 && IsWindow(top); mode--)
                    {
                        display_mode = -1; // what the image is shown in
                        click_bar_button(display, mode);
                        if (display_mode != mode)
                            fault("display-mode button " + std::to_string(mode) + " does not answer");
                    }
                }
                // The toggle shows in Before and After, where the last press left the mode.
                if (HWND sync = GetDlgItem(top, button_sync_scroll); sync && w && IsWindowVisible(sync))
                {
                    const int was = w->run.sync_scroll;
                    click_bar_button(sync, 0);
                    if (w->run.sync_scroll == was)
                        fault("Synchronized Scrolling does not answer");
                }
                if (HWND automatic = GetDlgItem(top, button_auto_preview); automatic && w)
                {
                    const int was = w->run.auto_preview;
                    click_bar_button(automatic, 0);
                    if (w->run.auto_preview == was)
                        fault("Auto Preview does not answer");
                    if (w->run.auto_preview)
                        click_bar_button(automatic, 0);
                    HWND preview = GetDlgItem(top, button_preview);
                    if (preview && w->run.img && w->run.auto_preview == 0)
                    {
                        w->run.img->output_pending = 1;
                        click_bar_button(preview, 0);
                        if (w->run.img->output_pending)
                            fault("Preview does not answer");
                    }
                }
                if (HWND apply = GetDlgItem(top, button_apply); apply && IsWindow(top))
                {
                    click_push_button(apply);
                    boxes.clear();
                    if (!IsWindow(top))
                        fault("Apply closes the window");
                    else
                    {
                        const std::vector<std::string> items = pressed_settings_menu(top, button_settings);
                        if (std::find(items.begin(), items.end(), "Reload Last Settings   Ctrl-R") == items.end())
                            fault("Apply keeps no last settings");
                    }
                }
            }
            if (HWND button = IsWindow(top) ? GetDlgItem(top, closing) : nullptr)
            {
                click_push_button(button);
                boxes.clear();
                if (IsWindow(top) && IsWindowVisible(top))
                    fault(closing == button_ok ? "OK does not close the window" : "Cancel does not close the window");
            }
            guard.walked = nullptr;
            close_all_since(before);
        }
    }
    EXPECT_GT(pressed, 10);
    EXPECT_EQ(faults, "");
}

INSTANTIATE_TEST_SUITE_P(slices, button_press_test, testing::Range(0, button_press_slices));

} // namespace
