#include "masks/mask_windows.h"

#include "foundation/format_text.h"

// The mask window is not built yet: masks come from settings and ".mask" files only.
HWND open_mask_window(const amount_settings *, mask_slot *)
{
    report_not_available_yet(u"The mask window");
    return nullptr;
}

// No mask window can be open yet, so no shape is pending.
void notify_mask_windows_commit(image *)
{
}
