// Transformations whose masks are images of their own (Masks, Split Trimap): each mask sits in
// a holder, an amount record with the amount switched off that shows only its label and mask.
// The settings record's leading amount is the first holder, which the common window shows;
// these are the others, each with its own amount control.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/amount_settings.h"
#include "platform/win/win_types.h"

struct transformation_window;

struct mask_holder
{
    const char16_t *key;   // of its amount text in the line
    size_t offset;         // of its amount record in the settings
    int32_t control_id;    // 0 for the first holder, shown by the window's own amount control
    const char16_t *label; // "Mask 1: "
    const char16_t *name;  // "Mask 1"
};

inline amount_settings *get_mask_holder(void *settings, const mask_holder &h)
{
    return reinterpret_cast<amount_settings *>(static_cast<char *>(settings) + h.offset);
}

// Every holder at its slot (its index in the list) over the owner's input, without an amount.
void init_mask_holders(void *settings, const mask_holder *holders, int count);
// A line's mask tail into the slots of an image without a window (a replay), then the holders'
// texts; the holders are set up again, so their masks are rebuilt from the tail.
void parse_mask_holders(void *settings, const mask_holder *holders, int count, int token_count,
                        const char16_t *const *tokens);
// " key text" for each holder, in order; returns the characters written.
int write_mask_holders(void *settings, const mask_holder *holders, int count, char16_t *out, size_t size);
int create_mask_holder_controls(transformation_window *w, int x, int y, int *width, const mask_holder *holders,
                                int count);
void show_mask_holder_controls(transformation_window *w, const mask_holder *holders, int count);
// Amount, mask-changed and reopen messages of the holders' controls; true when a preview should
// follow.
bool take_mask_holder_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                              const mask_holder *holders, int count);
// Reset All empties every holder's mask.
void close_mask_holders(transformation_window *w, const mask_holder *holders, int count);
// Reset All But Masks (the Settings menu's WM_COMMAND): the settings to their defaults or the
// Default file's, every holder left as it was, then the controls and a preview.  False for any
// other message.
bool take_reset_but_masks(transformation_window *w, UINT message, WPARAM wparam, const mask_holder *holders,
                          int count);
