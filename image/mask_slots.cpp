/*
 * Empties mask slots, asks open mask windows to commit, and answers questions about what a slot
 * holds. Windows are reached through SendMessageW, which returns after the message has been
 * handled, so a slot may change during such a call. Rebuilding is passed on to mask_hooks, while
 * the size test parses the settings text itself.
 */
#include "image/mask_slots.h"

#include <cstdlib>
#include <string_view>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"

#include "platform/win/win_window.h"

mask_slot_hooks mask_hooks = {};

void reset_mask_slot(mask_slot *slot)
{
    if (!slot)
        return;
    if (slot->mask_window)
    {
        // The field is cleared before WM_CLOSE is sent, so code that runs during the close no
        // longer finds the window in the slot. The freeing below comes after the close and
        // therefore also removes what the window may still have stored.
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
    // The owner's transformation previews without the mask.
    if (slot->owning_image && slot->owning_image->window)
        SendMessageW(slot->owning_image->window, mask_changed_message, 0, 0);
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

bool mask_depends_on_image_size(const mask_slot *slot)
{
    if (!slot)
        return false;
    if (slot->source_image)
        return true;
    if (!slot->mask_settings_text)
        return false;
    arg_list args;
    split_args(&args, slot->mask_settings_text);
    int n_op = 0;
    get_int_arg(args.count, args.tokens, u"n_op", &n_op);
    // One pass over the tokens: the blocks are the "command<k>" tokens with k up to n_op.
    for (int i = 0; i < args.count; i++)
    {
        const std::u16string_view token(args.tokens[i]);
        int k = 0;
        if (!token.starts_with(u"command") || parse_int(args.tokens[i] + 7, &k) || k < 1 || k > n_op)
            continue;
        char16_t key[40];
        format_text(key, u"command%d", k);
        // Rebuilding the key and comparing it rejects other spellings of the number, such as
        // "command01" for block 1.
        if (token != key)
            continue;
        // The block's operation: the first "operation" key from the block on.
        int at = 0, kind = -1;
        // The search starts at token i, so the position it gives is relative to i. A block with no
        // operation key after it is skipped.
        if (find_arg(args.count - i, args.tokens + i, u"operation", &at))
            continue;
        parse_int(args.tokens[i + at], &kind);
        // Touch points (31) are stored in pixels.
        if (kind == 0 || kind == 1 || kind == 2 || kind == 3 || kind == 8 || kind == 10 || kind == 31)
            return true;
    }
    return false;
}
