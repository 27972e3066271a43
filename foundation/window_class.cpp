/*
 * Registers window classes under the program's module and keeps a process-wide list of the names
 * registered here. A window's state pointer lives in its extra bytes at offset 0, where the
 * header's get_window_state templates read it back.
 */
#include "foundation/window_class.h"

#include <algorithm>

namespace
{

std::vector<std::u16string> &registered_names()
{
    static std::vector<std::u16string> names;
    return names;
}

} // namespace

bool register_window_class(const window_class_info &info)
{
    WNDCLASSEXW existing{};
    if (GetClassInfoExW(GetModuleHandleW(nullptr), info.name, &existing))
        return false;
    WNDCLASSW wc{};
    wc.style = info.style;
    wc.lpfnWndProc = info.proc;
    wc.cbWndExtra = info.extra_bytes;
    wc.hInstance = GetModuleHandleW(nullptr);
    if (info.arrow_cursor)
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = info.brush             ? info.brush
                       : info.background >= 0 ? (HBRUSH)GetStockObject(info.background)
                                              : nullptr;
    wc.lpszClassName = info.name;
    if (!RegisterClassW(&wc))
        return true;
    std::vector<std::u16string> &names = registered_names();
    // A name can already be listed if its class was unregistered and then registered again.
    if (std::find(names.begin(), names.end(), info.name) == names.end())
        names.emplace_back(info.name);
    return false;
}

std::vector<std::u16string> get_registered_window_classes()
{
    return registered_names();
}

void set_window_state(HWND window, void *state)
{
    // The class must reserve at least sizeof(void *) extra bytes, which is the default in
    // window_class_info.
    SetWindowLongPtrW(window, 0, (LONG_PTR)state);
}

bool is_window_of_class(HWND window, const char16_t *class_name)
{
    // GetClassNameW cuts what it returns to 63 characters and a terminator, so a longer class name
    // does not match.
    char16_t name[64] = {};
    return window && GetClassNameW(window, name, 64) && std::u16string_view(name) == class_name;
}
