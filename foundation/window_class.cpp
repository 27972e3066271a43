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

bool register_window_class(const window_class_spec &spec)
{
    WNDCLASSEXW existing{};
    if (GetClassInfoExW(GetModuleHandleW(nullptr), spec.name, &existing))
        return false;
    WNDCLASSW wc{};
    wc.style = spec.style;
    wc.lpfnWndProc = spec.proc;
    wc.cbWndExtra = spec.extra_bytes;
    wc.hInstance = GetModuleHandleW(nullptr);
    if (spec.arrow_cursor)
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = spec.brush             ? spec.brush
                       : spec.background >= 0 ? (HBRUSH)GetStockObject(spec.background)
                                              : nullptr;
    wc.lpszClassName = spec.name;
    if (!RegisterClassW(&wc))
        return true;
    std::vector<std::u16string> &names = registered_names();
    if (std::find(names.begin(), names.end(), spec.name) == names.end())
        names.emplace_back(spec.name);
    return false;
}

std::vector<std::u16string> get_registered_window_classes()
{
    return registered_names();
}

void set_window_state(HWND window, void *state)
{
    SetWindowLongPtrW(window, 0, (LONG_PTR)state);
}

bool is_window_of_class(HWND window, const char16_t *class_name)
{
    char16_t name[64] = {};
    return window && GetClassNameW(window, name, 64) && std::u16string_view(name) == class_name;
}
