// Driving the shell's dialogs and tool windows in tests: steps run one per idle turn of a modal
// loop, and small readers of what a window shows.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/interface_bitmaps.h"
#include "foundation/folders.h"
#include "foundation/strings.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "shell/tool_window_parts.h"
#include "tests/support/drawn_bitmaps.h"
#include "tests/support/temp_folder.h"

// One step per idle turn of a modal loop, on the active window (the dialog), so that what a
// step sends lands between steps.
struct modal_steps
{
    std::vector<std::function<void(HWND)>> steps;
    size_t next = 0;

    static void run(void *context)
    {
        auto *s = static_cast<modal_steps *>(context);
        HWND dialog = GetActiveWindow();
        if (!dialog || s->next >= s->steps.size())
            return;
        s->steps[s->next++](dialog);
    }
    void install() { headless_set_idle_hook(run, this); }
    ~modal_steps() { headless_set_idle_hook(nullptr, nullptr); }
};

inline std::u16string window_text(HWND window)
{
    char16_t text[1000] = {};
    GetWindowTextW(window, text, 1000);
    return text;
}

inline std::u16string item_text(HWND window, int id)
{
    return window_text(GetDlgItem(window, id));
}

inline void click_button(HWND window, int id)
{
    SendMessageW(window, WM_COMMAND, (WPARAM)id, (LPARAM)GetDlgItem(window, id));
}

inline void choose_item(HWND window, int id, int index)
{
    SendMessageW(window, popup_list_changed_message, (WPARAM)id, (LPARAM)index);
}

