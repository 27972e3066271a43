/*
 * Keeps a transformation's amount record in step with the mask slot it refers to, and turns the
 * record into settings text and back. The slot is looked up by number in the owning image at every
 * use, so the record holds no pointer to it. The mask queries build on each other: slot found,
 * slot has pixels, mask in use, mask image. The text carries neither the slot number nor the
 * owning image, so both must be set before parsing if the mask is to be found.
 */
#include "framework/amount_settings.h"

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "image/tree_hooks.h"
#include "platform/win/win_window.h"

// Without an owning image the slot lookup returns null, so this record counts as having no mask.
const amount_settings default_amount_settings = {
    0, -1, 0, 1, u"Amount: ", u"Mask", u"", 0, nullptr, -1, nullptr,
};

namespace
{

// Any amount read from text is kept on the scale so that level tables are never indexed
// outside it.
int32_t clamp_amount(double scaled)
{
    // Rounding comes first, then the limits: 1.2 read from text gives 12009.6, then 12010, and
    // ends as 10008. A negative result becomes 0, so this function cannot produce the -1 marker.
    int v = round_to_int(scaled);
    if (v < 0)
        return 0;
    if (v > amount_full)
        return amount_full;
    return v;
}

// The comparison is on text, not value: "-1" is the marker for no amount, while "-1.0" is read as
// a number and clamped to 0.
bool is_minus_one(const char16_t *token)
{
    return is_same_text(token, u"-1");
}

// A renamed slot shows its new name in the frame's panes and the workspace tree.
void repaint_after_mask_rename()
{
    // InvalidateRect with a null window would invalidate every window on the desktop, hence the
    // test.
    if (frame_window)
        InvalidateRect(frame_window, nullptr, TRUE);
    call_invalidate_browser(true);
}

// A second amount has no meaning once the mask has no pixels. The first amount then goes back to
// full for the mode (10008, or 5004 when bipolar) whatever it was, except that -1 is kept.
void drop_second_amount_without_mask(amount_settings *record)
{
    if (!has_amount_mask(record))
    {
        record->second_amount = -1;
        if (record->amount != -1)
            record->amount = full_amount_for_mode(record->mode);
    }
}

} // namespace

// Null means no owner, no slot array, a number outside 0..mask_count - 1, or an empty array entry.
// Callers must test the result before using it.
mask_slot *get_amount_mask_slot(const amount_settings *record)
{
    const image *owner = record->owning_image;
    if (!owner || owner->mask_count <= 0 || !owner->mask_slots)
        return nullptr;
    if (record->mask_slot < 0 || record->mask_slot >= owner->mask_count)
        return nullptr;
    return owner->mask_slots[record->mask_slot];
}

// A slot can exist without a mask; only pixels of a real type count.
bool has_amount_mask(const amount_settings *record)
{
    mask_slot *slot = get_amount_mask_slot(record);
    return slot && slot->mask_pixels.type != pixel_type_none;
}

// A mask takes effect in two cases: a second amount is set, or the amount is -1 and the mask
// stands alone. With amount 10008 and second amount -1 the mask is present but ignored.
bool is_amount_mask_in_use(const amount_settings *record)
{
    return has_amount_mask(record) && (record->second_amount != -1 || record->amount == -1);
}

pixel_buffer *get_amount_mask_image(const amount_settings *record)
{
    if (!is_amount_mask_in_use(record))
        return nullptr;
    // The slot needs no null test here, because the in-use check has already found it. The buffer
    // still belongs to the slot, so resetting the slot changes what the caller sees.
    return &get_amount_mask_slot(record)->mask_pixels;
}

// Neutral is 0, or 5004 in bipolar mode. The second amount must be neutral too, but only when it
// is set and there is a base image for it to act on.
bool is_amount_neutral(const amount_settings *record)
{
    int32_t neutral = neutral_amount_for_mode(record->mode);
    if (record->amount != neutral)
        return false;
    return record->second_amount == -1 || !record->base_image || record->second_amount == neutral;
}

void close_amount_mask(amount_settings *record)
{
    mask_slot *slot = get_amount_mask_slot(record);
    if (!slot)
        return;
    if (slot->mask_window && IsWindow(slot->mask_window))
    {
        // The handle is copied so that both messages go to the same window even if a handler
        // changes the slot. SendMessageW returns after the window has handled the message, so the
        // window is finished with the slot before it is reset below.
        HWND window = slot->mask_window;
        SendMessageW(window, discard_mask_message, 0, 0);
        SendMessageW(window, WM_CLOSE, 0, 0);
    }
    slot->mask_window = nullptr;
    reset_mask_slot(slot);
    record->second_amount = -1;
}

// The slot number and the owning image are stored first because the slot lookup further down reads
// them from the record. Null texts fall back to "Amount: " and "Mask".
void init_amount_settings(amount_settings *record, int32_t mask_slot_number, uint8_t amount_enabled, int32_t mode,
                          const char16_t *label, const char16_t *mask_name, image *base_image, int32_t input_index,
                          image *owning_image)
{
    record->mask_slot = mask_slot_number;
    record->mode = mode;
    record->owning_image = owning_image;
    record->version_flag = 1;
    record->amount = amount_enabled ? full_amount_for_mode(mode) : -1;
    record->second_amount = -1;
    record->base_image = base_image;
    record->input_index = input_index;
    copy_text_limited(record->label, label ? label : u"Amount: ", amount_text_size - 1);
    copy_text_limited(record->mask_name, mask_name ? mask_name : u"Mask", amount_text_size - 1);
    record->description[0] = 0;

    mask_slot *slot = get_amount_mask_slot(record);
    if (base_image && owning_image)
    {
        // A negative index stands for the parent image, others for an extra input; an index past
        // the end gives no input and skips the size check.
        image *input = input_index < 0                           ? owning_image->parent
                       : input_index < owning_image->input_count ? get_image_input(owning_image, input_index)
                                                                 : nullptr;
        // The second amount was just set to -1, so the mask counts as in use here only when the
        // amount is -1 too. The in-use check also guarantees that slot is not null.
        if (input && input->output.type != pixel_type_none && is_amount_mask_in_use(record) &&
            (slot->mask_pixels.width != input->output.width || slot->mask_pixels.height != input->output.height))
        {
            report_warning(u"Image and mask size mismatch (%s and %s %s) - mask is being reset", input->caption,
                           slot->owning_image ? slot->owning_image->caption : u"", slot->name);
            reset_mask_slot(slot);
        }
    }
    if (owning_image && base_image && slot)
    {
        // A slot made with its image has no name yet, and an emptied one keeps the name of the
        // mask it held: the record's own name stands until the amount control gives it one.
        if (slot->name[0] && !is_mask_slot_empty(slot))
            copy_text_limited(record->mask_name, slot->name, amount_text_size - 1);
        // The slot may hold only the text of its mask, so the pixels are rebuilt from it, over the
        // parent's effective image or over the base image of an extra input.
        if (slot->mask_settings_text)
        {
            if (input_index < 0)
            {
                if (owning_image->parent)
                    rebuild_mask_from_settings(slot, get_effective_image(owning_image->parent));
            }
            else if (input_index < owning_image->input_count && owning_image->inputs &&
                     owning_image->inputs[input_index])
            {
                rebuild_mask_from_settings(slot, base_image);
            }
        }
    }
    drop_second_amount_without_mask(record);
}

void init_default_amount_settings(amount_settings *record, image *img)
{
    // Slot 0, full amount 10008, and the image as both base and owner, with its parent as the
    // input.
    init_amount_settings(record, 0, 1, amount_mode_percent, nullptr, nullptr, img, -1, img);
}

int format_amount_settings(char16_t *out, amount_settings *record)
{
    record->version_flag = 1;
    if (record->second_amount != -1)
        return format_text(out, amount_settings_text_size,
                           u"v1 %5zf %5zf %d %d \u2033%s\u2033 \u2033%s\u2033 \u2033%s\u2033",
                           record->amount / double(amount_full), record->second_amount / double(amount_full),
                           record->mode, 1, record->label, record->mask_name, record->description);
    // The marker is written as the literal "-1" because the parser recognizes it only by that
    // exact text. Other amounts go out as fractions: 5004 becomes 0.5 and is read back as 5004.
    if (record->amount == -1)
        return format_text(out, amount_settings_text_size,
                           u"v1 -1 -1 %d %d \u2033%s\u2033 \u2033%s\u2033 \u2033%s\u2033", record->mode, 1,
                           record->label, record->mask_name, record->description);
    return format_text(out, amount_settings_text_size, u"v1 %5zf -1 %d %d \u2033%s\u2033 \u2033%s\u2033 \u2033%s\u2033",
                       record->amount / double(amount_full), record->mode, 1, record->label, record->mask_name,
                       record->description);
}

// Fields are read by position, and each step first checks that a token is left. The amount, second
// amount and mode replace the old values even when their tokens are unreadable.
bool parse_amount_settings(int count, const char16_t *const *tokens, const char16_t *key, amount_settings *record)
{
    int index = 0;
    if (find_arg(count, tokens, key, &index))
        return true;
    int i = index;
    bool has_description = false;
    // Only text that starts with "v1" has a description at its end; without it, a token after the
    // mask name is left alone.
    if (i < count && is_same_text(tokens[i], u"v1"))
    {
        has_description = true;
        i++;
    }
    if (i < count)
    {
        if (is_minus_one(tokens[i]))
        {
            record->amount = -1;
        }
        else
        {
            double v = 0;
            parse_double(tokens[i], &v);
            record->amount = clamp_amount(v * amount_full);
        }
        i++;
    }
    if (i < count)
    {
        double v = 0;
        if (is_minus_one(tokens[i]) || parse_double(tokens[i], &v))
            record->second_amount = -1;
        else
            record->second_amount = clamp_amount(v * amount_full);
        i++;
    }
    if (i < count)
    {
        int mode = 0;
        // Out-of-range modes would select a control layout that does not exist.
        if (parse_int(tokens[i], &mode) || mode < 0 || mode > amount_mode_range)
            mode = 0;
        record->mode = mode;
        i++;
    }
    // Steps over the constant 1 that the formatter writes after the mode; its value is not used.
    if (i < count)
        i++;
    record->version_flag = 1;
    if (i < count)
        copy_text_limited(record->label, tokens[i++], amount_text_size - 1);
    if (i < count)
        copy_text_limited(record->mask_name, tokens[i++], amount_text_size - 1);
    if (has_description && i < count)
    {
        copy_text_limited(record->description, tokens[i++], amount_text_size - 1);
        mask_slot *slot = get_amount_mask_slot(record);
        // An empty description must not erase the slot's name, and an unchanged one needs no
        // repaint.
        if (record->description[0] && slot && !is_same_text(record->description, slot->name))
        {
            copy_text_limited(slot->name, record->description, image_text_size - 1);
            if (slot->mask_window && IsWindow(slot->mask_window))
                SetWindowTextW(slot->mask_window, record->description);
            repaint_after_mask_rename();
        }
    }
    // The test protects a plain amount: "0.5 -1" must stay 5004, and without it the call would
    // raise the amount to full whenever there is no mask.
    if (record->second_amount != -1)
        drop_second_amount_without_mask(record);
    return false;
}
