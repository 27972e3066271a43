// A frame stand-in for the command, menu and toolbar tests: a window that carries out its
// WM_COMMAND through the command table, an image tree, and the message boxes shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "foundation/frame_window.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "display/image_browser.h"
#include "platform/unicode.h"
#include "shell/favorites.h"
#include "shell/frame_bars.h"
#include "shell/frame_commands.h"
#include "shell/frame_state.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "shell/theme.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/temp_folder.h"

struct menu_entry
{
    std::u16string text; // "---" for a separator, the title for a submenu
    int id;              // -1 for a submenu or separator
    bool grayed;
    bool checked;
    int depth;
};

// Every item of the menu and its submenus, in order, a submenu's items right after its title.
inline void flatten_menu(HMENU menu, std::vector<menu_entry> &out, int depth = 0)
{
    for (int i = 0; i < GetMenuItemCount(menu); i++)
    {
        const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        char16_t text[300] = {};
        GetMenuStringW(menu, i, text, 300, MF_BYPOSITION);
        HMENU submenu = GetSubMenu(menu, i);
        // A submenu's state carries its item count in the high byte.
        const bool separator = !submenu && (state & MF_SEPARATOR) != 0;
        const int id = submenu || separator ? -1 : static_cast<int>(GetMenuItemID(menu, i));
        out.push_back({separator ? u"---" : text, id, (state & MF_GRAYED) != 0, (state & MF_CHECKED) != 0, depth});
        if (submenu)
            flatten_menu(submenu, out, depth + 1);
    }
}

// Takes the menu over: flattened, then destroyed.
inline std::vector<menu_entry> take_menu(HMENU menu)
{
    std::vector<menu_entry> out;
    if (menu)
    {
        flatten_menu(menu, out);
        DestroyMenu(menu);
    }
    return out;
}

inline std::vector<int> available_ids(const std::vector<menu_entry> &items)
{
    std::vector<int> ids;
    for (const menu_entry &item : items)
        if (item.id >= 0 && !item.grayed)
            ids.push_back(item.id);
    return ids;
}

inline const menu_entry *find_menu_id(const std::vector<menu_entry> &items, int id)
{
    for (const menu_entry &item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

class frame_command_test : public window_test
{
protected:
    HWND frame = nullptr;
    temp_folder settings;
    std::vector<std::u16string> boxes;
    std::vector<int> answers; // given to the boxes in order, then OK

    static int record_box(HWND, const char16_t *text, const char16_t *, UINT, void *context)
    {
        auto *self = static_cast<frame_command_test *>(context);
        self->boxes.push_back(text);
        if (self->answers.empty())
            return 1;
        const int answer = self->answers.front();
        self->answers.erase(self->answers.begin());
        return answer;
    }

    void SetUp() override
    {
        window_test::SetUp();
        headless_set_message_box_hook(record_box, this);
        set_settings_folder(settings.wide().c_str());
        set_default_preferences();
        set_default_session_state();
        set_default_theme();
        ASSERT_FALSE(create_image_root());
        image_creation_counter = 1;
        current_image = nullptr;
        batch_running = 0;
        breakpoints_disabled = 0;
        auto_recalc = true;
        n_favorites = 0;
        side_by_side = false;
        frame = make_top(0, 0, 900, 600);
        frame_window = frame;
        init_ui_font(frame, &frame_font);
        test_state().handler = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM, LRESULT *)
        {
            if (message != WM_COMMAND || hwnd != frame_window)
                return false;
            run_frame_command(hwnd, LOWORD(wparam));
            return true;
        };
    }

    void TearDown() override
    {
        test_state().handler = nullptr;
        // The commands change the frame's own state; later tests expect it fresh.
        frame_bars = frame_bar_windows{};
        white_screen = false;
        frame_layout = 0;
        border_choice = 0;
        guide_setting = 0;
        destroy_image_root();
        current_image = nullptr;
        batch_running = 0;
        // A layout change made a browser inside the test's frame.
        if (image_browser_window && IsWindow(image_browser_window))
            DestroyWindow(image_browser_window);
        image_browser_window = nullptr;
        frame_window = nullptr;
        DeleteObject(frame_font.font);
        frame_font = ui_font{};
        set_default_session_state();
        window_test::TearDown();
    }

    image *top(uint32_t type = pixel_type_rgb24, const char16_t *command_line = nullptr)
    {
        image *img = nullptr;
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, u"Top"));
        alloc_pixel_buffer(&img->output, type, 4, 3, 72.0);
        if (command_line)
            replace_text(&img->command_line, command_line);
        return img;
    }

    image *after(image *parent)
    {
        image *img = nullptr;
        EXPECT_FALSE(insert_image_after(&img, parent, 1, 0, 0, 0, bypass_active, u"Step"));
        alloc_pixel_buffer(&img->output, pixel_type_rgb24, 4, 3, 72.0);
        return img;
    }

    // A splitter after an image, with its two side branches.
    image *splitter_after(image *parent)
    {
        EXPECT_FALSE(add_side_branch(parent));
        return peek_current_child(parent);
    }

    void command(int id) { SendMessageW(frame, WM_COMMAND, static_cast<WPARAM>(id), 0); }

    // The boxes shown so far; forgets them.
    std::vector<std::u16string> take_boxes()
    {
        std::vector<std::u16string> out;
        out.swap(boxes);
        return out;
    }
};
