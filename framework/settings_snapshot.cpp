/*
 * Records the command line, inputs and masks of an image, compares them later and puts them back
 * on request. A snapshot goes through take, then restore if wanted, then free; restore does its
 * own comparison first and asks the user outside a batch. Texts are duplicated in both directions,
 * so image and snapshot each own their copy. Images are stored as numbers and looked up again on
 * restore, where a missing one leads to a warning and not to a failure.
 */
#include "framework/settings_snapshot.h"

#include <cstdlib>
#include <cstring>

#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/strings.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "platform/win/win_window.h"

namespace
{

// Null matches only null, so a missing text and an empty one count as different.
bool same_optional_text(const char16_t *a, const char16_t *b)
{
    if (!a || !b)
        return !a && !b;
    return is_same_text(a, b);
}

} // namespace

void take_settings_snapshot(settings_snapshot *snapshot, const image *img)
{
    // Overwrites the record without freeing it, so a snapshot already filled must go through
    // free_settings_snapshot before it is taken again.
    std::memset(snapshot, 0, sizeof *snapshot);
    if (img->command_line)
        snapshot->command_line = duplicate_text(img->command_line);
    snapshot->input_count = img->input_count > 0 && img->inputs ? img->input_count : 0;
    if (snapshot->input_count)
    {
        snapshot->input_numbers = static_cast<int32_t *>(std::calloc(size_t(snapshot->input_count), sizeof(int32_t)));
        // Without memory the count drops to 0, which keeps later loops off the null array. An
        // image that has inputs then compares as changed.
        if (!snapshot->input_numbers)
            snapshot->input_count = 0;
        else
            for (int i = 0; i < snapshot->input_count; i++)
                snapshot->input_numbers[i] = get_image_index(img->inputs[i]);
    }
    snapshot->mask_count = img->mask_count > 0 && img->mask_slots ? img->mask_count : 0;
    if (snapshot->mask_count)
    {
        snapshot->masks =
            static_cast<snapshot_mask_entry *>(std::calloc(size_t(snapshot->mask_count), sizeof(snapshot_mask_entry)));
        if (!snapshot->masks)
        {
            snapshot->mask_count = 0;
            return;
        }
        for (int i = 0; i < snapshot->mask_count; i++)
        {
            snapshot_mask_entry *e = &snapshot->masks[i];
            // Set before the null test, because the zero left by calloc would read as an image
            // number and not as "none".
            e->source_number = -1;
            const mask_slot *slot = img->mask_slots[i];
            if (!slot)
                continue;
            e->source_number = get_image_index(slot->source_image);
            e->initial_level = slot->initial_level;
            copy_text_limited(e->mask_name, slot->name, 255);
            // Borrowed pointers, unlike mask_text, which is a copy the snapshot owns; freeing the
            // snapshot leaves these images alone.
            e->base_image = slot->base_image;
            e->base_input_index = slot->base_input_index;
            e->owning_image = slot->owning_image;
            if (slot->mask_settings_text)
                e->mask_text = duplicate_text(slot->mask_settings_text);
        }
    }
}

// Compares the command line, the input numbers in order, and each mask's source number and
// settings text. Swapping two different inputs therefore counts as a change.
bool is_settings_snapshot_unchanged(const settings_snapshot *snapshot, const image *img)
{
    if (!same_optional_text(snapshot->command_line, img->command_line))
        return false;
    // A missing array counts as zero entries, as it does when the snapshot is taken.
    int input_count = img->inputs ? img->input_count : 0;
    if (snapshot->input_count != input_count)
        return false;
    for (int i = 0; i < input_count; i++)
        if (get_image_index(img->inputs[i]) != snapshot->input_numbers[i])
            return false;
    int mask_count = img->mask_slots ? img->mask_count : 0;
    if (snapshot->mask_count != mask_count)
        return false;
    for (int i = 0; i < mask_count; i++)
    {
        const mask_slot *slot = img->mask_slots[i];
        if (!slot)
            return false;
        if (get_image_index(slot->source_image) != snapshot->masks[i].source_number)
            return false;
        if (!same_optional_text(slot->mask_settings_text, snapshot->masks[i].mask_text))
            return false;
    }
    return true;
}

snapshot_restore restore_settings_snapshot(const settings_snapshot *snapshot, image *img)
{
    if (is_settings_snapshot_unchanged(snapshot, img))
        return snapshot_restore::unchanged;
    // A batch has nobody to answer, so there the snapshot is put back without asking. Cancel
    // returns before anything in the image has been touched.
    if (!batch_running &&
        show_message_box(frame_window, u"Abandon changes to settings?", u"Confirm", MB_OKCANCEL) == IDCANCEL)
        return snapshot_restore::kept;

    std::free(img->command_line);
    // A fresh copy, since the snapshot keeps its own text until it is freed.
    img->command_line = snapshot->command_line ? duplicate_text(snapshot->command_line) : nullptr;

    // The image's own arrays bound what can be put back; the counts never change here.
    int inputs = snapshot->input_count < img->input_count ? snapshot->input_count : img->input_count;
    for (int i = 0; img->inputs && i < inputs; i++)
    {
        // -1 clears the input. Any other number that no longer finds an image leaves the present
        // input in place and warns.
        int number = snapshot->input_numbers[i];
        if (number == -1)
        {
            img->inputs[i] = nullptr;
        }
        else if (image *found = find_image_by_index(number))
        {
            img->inputs[i] = found;
        }
        else
        {
            report_warning(u"Cannot restore input image");
        }
    }

    int masks = snapshot->mask_count < img->mask_count ? snapshot->mask_count : img->mask_count;
    for (int i = 0; img->mask_slots && i < masks; i++)
    {
        const snapshot_mask_entry *e = &snapshot->masks[i];
        mask_slot *slot = img->mask_slots[i];
        if (slot)
        {
            // SendMessageW returns after the window has handled the message, so the window has
            // dealt with closing before its slot is reset. IsWindow guards against a handle whose
            // window is already gone.
            if (slot->mask_window && IsWindow(slot->mask_window))
                SendMessageW(slot->mask_window, close_mask_window_message, 0, 0);
            reset_mask_slot(slot);
        }
        else
        {
            // A slot that cannot be created is skipped, and the remaining masks are still
            // restored.
            if (create_mask_slot(&slot, e->mask_name))
                continue;
            slot->base_image = e->base_image;
            slot->base_input_index = e->base_input_index;
            slot->owning_image = e->owning_image;
            img->mask_slots[i] = slot;
        }
        // Cleared first, so a mask whose source was deleted ends up with none, while a lost input
        // keeps its present image.
        slot->source_image = nullptr;
        if (e->source_number != -1)
        {
            slot->source_image = find_image_by_index(e->source_number);
            if (!slot->source_image)
                report_warning(u"Cannot restore mask image");
        }
        slot->initial_level = e->initial_level;
        if (e->mask_text)
            replace_text(&slot->mask_settings_text, e->mask_text);
    }
    return snapshot_restore::restored;
}

void free_settings_snapshot(settings_snapshot *snapshot)
{
    std::free(snapshot->command_line);
    std::free(snapshot->input_numbers);
    // The texts go before the array that holds their pointers.
    for (int i = 0; snapshot->masks && i < snapshot->mask_count; i++)
        std::free(snapshot->masks[i].mask_text);
    std::free(snapshot->masks);
    // Zeroed so that a second free does nothing and the record can be taken again.
    std::memset(snapshot, 0, sizeof *snapshot);
}
