// The amount control (class "amount"): a label with the value, one slider (two in range mode)
// and a swatch that stands for the amount mask.  It keeps its own amount_settings and tells its
// parent of every change with amount_changed_message.
#pragma once

#include <cstdint>

#include "framework/amount_settings.h"
#include "platform/win/win_types.h"

constexpr int amount_label_id = 1000;
constexpr int amount_first_slider_id = 1001;
constexpr int amount_second_slider_id = 1002;
constexpr int amount_mask_menu_id = 1004;
constexpr int mask_description_dialog_id = 3200;

// Mask-menu keys (mask_menu_choice_message wparam 1004, lparam the key).
enum amount_mask_key
{
    mask_key_help = 0,
    mask_key_reset = 1,
    mask_key_reopen = 3,
    mask_key_close = 4,
    mask_key_new = 5,
    mask_key_reverse = 6,
    // 100 + i: candidate i of the menu (another image's output, transparency or mask).
    mask_key_first_candidate = 100,
};

// What the mask editor adds; each member may be null (no mask window opens).
struct amount_mask_hooks
{
    // Opens a mask window for the slot of the record and returns it (null: none).
    HWND (*open_mask_window)(const amount_settings *record, mask_slot *slot);
};
extern amount_mask_hooks amount_hooks;

HWND create_amount_control(int x, int y, int width, HWND parent, int control_id, const amount_settings *record);
void get_amount_control_settings(HWND control, amount_settings *destination);
void set_amount_control_settings(HWND control, const amount_settings *record);
void reset_amount_control(HWND control);
void disable_amount_slider(HWND control, bool disabled);
void reopen_amount_mask_window(HWND control);
// Closes every open mask window of the image's slots; the masks stay.
void close_mask_windows(image *img);
// The label text of a record ("Amount: 100.0%"), into out of amount_text_size + 64 units.
void format_amount_label(const amount_settings *record, char16_t *out, int size);
// The height of the control for a record's mode, from the parent's font metrics.
int amount_control_height(int text_height, int line_height, int32_t mode);
