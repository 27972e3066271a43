// The mask windows of the amount controls' mask slots.
#pragma once

#include "platform/win/win_types.h"

struct amount_settings;
struct image;
struct mask_slot;

// Opens the mask window for the record's slot; null when none was opened.
HWND open_mask_window(const amount_settings *record, mask_slot *slot);
// Pending shapes of the image's open mask windows become part of their masks.
void notify_mask_windows_commit(image *img);
