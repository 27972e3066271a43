#include "image/mask_slots.h"

#include <cstdlib>

#include "platform/win/win_window.h"

mask_slot_hooks mask_hooks = {};

void reset_mask_slot(mask_slot *slot)
{
    if (!slot)
        return;
    if (slot->mask_window)
    {
        HWND window = slot->mask_window;
        slot->mask_window = nullptr;
        if (IsWindow(window))
            SendMessageW(window, WM_CLOSE, 0, 0);
    }
    slot->failed = 0;
    slot->error_text[0] = 0;
    free_pixel_buffer(&slot->mask_pixels);
    free_pixel_buffer(&slot->mask_thumbnail);
    free(slot->mask_settings_text);
    slot->mask_settings_text = nullptr;
    slot->source_image = nullptr;
    slot->source_part = 0;
    slot->source_description[0] = 0;
}

bool is_mask_slot_empty(const mask_slot *slot)
{
    if (!slot)
        return true;
    if (slot->mask_settings_text || slot->source_image || slot->failed || slot->mask_pixels.type != pixel_type_none ||
        slot->mask_thumbnail.type != pixel_type_none)
        return false;
    return !slot->mask_window;
}

void notify_mask_windows_commit(image *img)
{
    if (!img)
        return;
    for (int k = 0; k < img->mask_count; k++)
    {
        mask_slot *slot = get_mask_slot(img, k);
        if (slot && slot->mask_window && IsWindow(slot->mask_window))
            SendMessageW(slot->mask_window, mask_commit_click_message, mask_commit_button, 0);
    }
}

bool rebuild_mask_from_settings(mask_slot *slot, image *over)
{
    return mask_hooks.rebuild_from_settings && mask_hooks.rebuild_from_settings(slot, over);
}
