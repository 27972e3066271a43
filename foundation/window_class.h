// The program's own window classes: each registered once, with a pointer to its window's state
// record in the window's first extra slot.
#pragma once

#include <string>
#include <vector>

#include "platform/win/win.h"

struct window_class_info
{
    const char16_t *name;
    WNDPROC proc;
    UINT style = 0;
    int background = -1;    // a stock brush (GRAY_BRUSH, WHITE_BRUSH, ...), or none
    HBRUSH brush = nullptr; // a brush of the caller's, in place of a stock one
    int extra_bytes = sizeof(void *);
    bool arrow_cursor = true;
};

// Registers the class unless a class of that name exists; true on failure.
bool register_window_class(const window_class_info &info);
// The names registered through register_window_class, each once, in the order first registered.
std::vector<std::u16string> get_registered_window_classes();

void set_window_state(HWND window, void *state);

// The window's state record; none for no window.
template<typename T>
T *get_window_state(HWND window)
{
    return window ? reinterpret_cast<T *>(GetWindowLongPtrW(window, 0)) : nullptr;
}

// The same, only for a window of the named class: for entries that may be handed any window.
bool is_window_of_class(HWND window, const char16_t *class_name);
template<typename T>
T *get_window_state(HWND window, const char16_t *class_name)
{
    return is_window_of_class(window, class_name) ? get_window_state<T>(window) : nullptr;
}
