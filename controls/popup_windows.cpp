/*
 * Keeps an ordered array of window handles, without duplicates, together with a count of nested
 * modal boxes. Windows are added and removed as they open and close; the first disable turns off
 * every window listed at that moment and the last enable turns on those listed by then. The array
 * has a fixed capacity and holds plain handles: nothing here creates or destroys a window.
 */
#include "controls/popup_windows.h"

#include <cstdlib>

#include "foundation/format_text.h"
#include "platform/win/win.h"

int32_t modal_depth = 0;
uint8_t modal_box_up = 0;

namespace
{

HWND *popup_window_list = nullptr;
int popup_window_count = 0;

} // namespace

void init_popup_window_list()
{
    if (!popup_window_list)
        popup_window_list = (HWND *)calloc(popup_window_list_capacity, sizeof(HWND));
    // An array that already exists is reused; setting the count to 0 is enough to empty it.
    popup_window_count = 0;
}

void free_popup_window_list()
{
    if (popup_window_count > 0)
        report_error(u"Internal error: popup window list not empty");
    free(popup_window_list);
    popup_window_list = nullptr;
    popup_window_count = 0;
}

void add_popup_window(HWND window)
{
    if (!window)
    {
        report_error(u"Internal error: adding NULL to popup window list");
        return;
    }
    // A list that was never set up gets its array now rather than writing through null.
    if (!popup_window_list)
        init_popup_window_list();
    if (!popup_window_list || popup_window_count >= popup_window_list_capacity)
    {
        report_error(u"Internal error: popup window list full");
        return;
    }
    for (int i = 0; i < popup_window_count; i++)
        if (popup_window_list[i] == window)
        {
            report_error(u"Internal error: window already in popup window list");
            return;
        }
    // Entries 0 to count - 1 are the valid ones, so the new window goes at the old count.
    popup_window_list[popup_window_count++] = window;
}

void remove_popup_window(HWND window)
{
    for (int i = 0; i < popup_window_count; i++)
        if (popup_window_list[i] == window)
        {
            // Later entries move down one place, which keeps the order and leaves no gap.
            for (int j = i + 1; j < popup_window_count; j++)
                popup_window_list[j - 1] = popup_window_list[j];
            popup_window_list[--popup_window_count] = nullptr;
            return;
        }
    report_error(u"Internal error: window missing from popup window list");
}

int get_popup_window_count()
{
    return popup_window_count;
}

HWND get_popup_window(int index)
{
    return index >= 0 && index < popup_window_count ? popup_window_list[index] : nullptr;
}

void disable_popup_windows()
{
    // The test sees the count before the increment, so nested calls only raise it.
    if (modal_depth++ == 0)
    {
        modal_box_up = 1;
        for (int i = 0; i < popup_window_count; i++)
            EnableWindow(popup_window_list[i], FALSE);
    }
}

void enable_popup_windows()
{
    // An unmatched enable leaves the count at 0 instead of going negative.
    if (modal_depth <= 0)
        return;
    // Going from 2 to 1 leaves the windows disabled; only the step from 1 to 0 enables them.
    if (modal_depth-- == 1)
    {
        for (int i = 0; i < popup_window_count; i++)
            EnableWindow(popup_window_list[i], TRUE);
        modal_box_up = 0;
    }
}
