/*
 * Builds, fills and frees the records that make up the image tree, and tracks which of them hold
 * display caches. init_image zeroes a record and allocates its mask slots and input arrays;
 * free_image_members releases what the record owns, and free_image then frees the record itself.
 * The functions that can run out of memory keep counts and arrays in agreement, so that loops
 * bounded by a count stay inside the arrays. The holder lists contain plain pointers, so a record
 * or slot must leave them before it is freed.
 */
#include "image/image_record.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/format_text.h"
#include "image/tree_hooks.h"
#include "platform/win/win_window.h"

int32_t image_creation_counter = 1;
uint32_t output_change_serial = 0;
uint64_t images_freed = 0;

void copy_text_limited(char16_t *dest, const char16_t *text, int max_chars)
{
    int n = 0;
    if (text)
        for (; n < max_chars && text[n]; n++)
            dest[n] = text[n];
    // Reached with n at most max_chars, hence the extra unit in the buffer; null text gives an
    // empty string.
    dest[n] = 0;
}

char16_t *duplicate_text(const char16_t *text)
{
    if (!text)
        return nullptr;
    size_t n = 0;
    while (text[n])
        n++;
    char16_t *copy = static_cast<char16_t *>(std::malloc((n + 1) * sizeof(char16_t)));
    if (copy)
        std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
    return copy;
}

bool replace_text(char16_t **slot, const char16_t *text)
{
    // Copied before the old text is freed, so text may point into the very string being replaced.
    // When memory runs out the old text is still gone and the slot is null; null text just clears
    // the slot and counts as success.
    char16_t *copy = duplicate_text(text);
    std::free(*slot);
    *slot = copy;
    return text && !copy;
}

void init_image(image *img, int same_size, int size_specific, int mask_count, int input_count, int bypass_state,
                const char16_t *caption)
{
    // Overwrites every pointer without freeing it, so this is for fresh memory only; a record in
    // use needs free_image_members first.
    std::memset(static_cast<void *>(img), 0, sizeof(image));
    img->own_view.center_x = img->own_view.center_y = -1.0;
    img->input_view.center_x = img->input_view.center_y = -1.0;
    img->own_display.owner = img->input_display.owner = img;
    img->bypass_state = img->initial_bypass_state = bypass_state;
    img->file_type = -1;
    img->associated_original_file_type = -1;
    img->kind = image_kind_image;
    img->index = image_creation_counter++;
    // Incremented before use, so the first version handed out is 1 and differs from the 0 of
    // zeroed memory.
    img->output_version = ++output_change_serial;
    img->same_size = static_cast<uint8_t>(same_size != 0);
    img->size_specific = static_cast<uint8_t>(size_specific != 0);
    img->current_branch = -1;
    img->current_mask = -1;

    // A failed array leaves the count at 0, so that no user reads past it.
    if (mask_count > 0)
    {
        img->mask_slots = static_cast<mask_slot **>(std::calloc(mask_count, sizeof(mask_slot *)));
        if (img->mask_slots)
        {
            img->mask_count = mask_count;
            // A slot that cannot be allocated stays null while mask_count still includes it, so
            // users of the array test the entry as well as the index.
            for (int i = 0; i < mask_count; i++)
                if (!create_mask_slot(&img->mask_slots[i], u""))
                    img->mask_slots[i]->slot_number = i;
        }
    }
    if (input_count > 0)
    {
        img->inputs = static_cast<image **>(std::calloc(input_count, sizeof(image *)));
        img->input_captions = static_cast<char16_t **>(std::calloc(input_count, sizeof(char16_t *)));
        // Both arrays or neither: input_count bounds the two together, so one without the other is
        // freed and the image has no inputs.
        if (img->inputs && img->input_captions)
            img->input_count = input_count;
        else
        {
            std::free(img->inputs);
            std::free(img->input_captions);
            img->inputs = nullptr;
            img->input_captions = nullptr;
        }
    }
    copy_text_limited(img->caption, caption, max_caption_copy);
    img->window = nullptr;
}

bool create_mask_slot(mask_slot **result, const char16_t *name)
{
    mask_slot *slot = static_cast<mask_slot *>(std::calloc(1, sizeof(mask_slot)));
    *result = slot;
    if (!slot)
        return true;
    copy_text_limited(slot->name, name, image_text_size - 1);
    return false;
}

namespace
{

void free_display_state(display_state *d)
{
    free_pixel_buffer(&d->display_bitmap);
    free_pixel_buffer(&d->monitor_copy);
    free_pixel_buffer(&d->mask_overlay);
    free_pixel_buffer(&d->thumbnail);
    free_pixel_buffer(&d->spare);
}

} // namespace

display_cache_holders cache_holders{};

namespace
{

template <typename T> void add_holder(std::vector<T *> &list, T *item)
{
    // A linear search keeps the list free of duplicates, which lets remove_holder stop at its
    // first match.
    for (T *held : list)
        if (held == item)
            return;
    list.push_back(item);
}

template <typename T> void remove_holder(std::vector<T *> &list, const T *item)
{
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == item)
        {
            // The last entry fills the gap, so removal moves no others but does not keep the
            // order.
            list[i] = list.back();
            list.pop_back();
            return;
        }
}

} // namespace

void note_display_caches(display_state *display)
{
    if (!display)
        return;
    // Without an owner there is no image to list, so the flag tells the sweeps that the list alone
    // is not enough.
    if (!display->owner)
        cache_holders.untracked = true;
    else
        add_holder(cache_holders.images, display->owner);
}

void note_mask_thumbnail(mask_slot *slot)
{
    if (slot)
        add_holder(cache_holders.slots, slot);
}

void forget_cache_holder(image *img)
{
    remove_holder(cache_holders.images, img);
}

void forget_mask_thumbnail_holders()
{
    cache_holders.slots.clear();
}

// Frees what the image owns, but not the record or its children. Freed pointers and counts are
// reset.
void free_image_members(image *img)
{
    if (!img)
        return;
    forget_cache_holder(img);
    free_pixel_buffer(&img->output);
    free_pixel_buffer(&img->transparency);
    free_display_state(&img->own_display);
    free_display_state(&img->input_display);
    call_free_display_transforms(img);

    if (img->mask_slots)
    {
        for (int i = 0; i < img->mask_count; i++)
        {
            mask_slot *slot = img->mask_slots[i];
            if (!slot)
                continue;
            // The window goes while its slot and pixels still exist, since destroying it runs its
            // message handler.
            if (slot->mask_window && IsWindow(slot->mask_window))
                DestroyWindow(slot->mask_window);
            free_pixel_buffer(&slot->mask_pixels);
            free_pixel_buffer(&slot->mask_thumbnail);
            // The list would otherwise keep a pointer to the slot freed just below.
            remove_holder(cache_holders.slots, slot);
            std::free(slot->mask_settings_text);
            std::free(slot);
        }
        std::free(img->mask_slots);
        img->mask_slots = nullptr;
    }
    img->mask_count = 0;

    std::free(img->command_line);
    img->command_line = nullptr;
    std::free(img->comment);
    img->comment = nullptr;
    // Only the array is owned; the images it points to are nodes of their own and stay.
    std::free(img->inputs);
    img->inputs = nullptr;
    if (img->input_captions)
    {
        // Needs input_count, which is therefore zeroed only after the captions are freed.
        for (int i = 0; i < img->input_count; i++)
        {
            std::free(img->input_captions[i]);
            img->input_captions[i] = nullptr;
        }
        std::free(img->input_captions);
        img->input_captions = nullptr;
    }
    img->input_count = 0;
}

void free_image(image *img)
{
    if (!img)
        return;
    free_image_members(img);
    std::free(img);
    images_freed++;
}

void add_image_inputs(image *img, int n)
{
    if (!img || n <= 0)
        return;
    int count = img->input_count + n;
    // Zeroed memory makes the n added inputs and captions null until they are set.
    image **inputs = static_cast<image **>(std::calloc(count, sizeof(image *)));
    char16_t **captions = static_cast<char16_t **>(std::calloc(count, sizeof(char16_t *)));
    if (!inputs || !captions)
    {
        // Keep the old arrays: a shorter list is still a consistent one.
        std::free(inputs);
        std::free(captions);
        return;
    }
    for (int i = 0; i < img->input_count; i++)
    {
        inputs[i] = img->inputs[i];
        // The caption strings change hands by pointer, so only the old array is freed below, not
        // the strings.
        captions[i] = img->input_captions[i];
    }
    std::free(img->inputs);
    std::free(img->input_captions);
    img->inputs = inputs;
    img->input_captions = captions;
    img->input_count = count;
}

bool set_input_caption(image *img, int input_number, const char16_t *text)
{
    // True means failure, here for a bad index as well as for memory running out in replace_text.
    if (!img || input_number < 0 || input_number >= img->input_count || !img->input_captions)
        return true;
    return replace_text(&img->input_captions[input_number], text);
}

mask_slot *get_mask_slot(const image *img, int n)
{
    if (!img || !img->mask_slots || n < 0 || n >= img->mask_count)
        return nullptr;
    return img->mask_slots[n];
}

pixel_buffer *get_mask_pixel_buffer(const image *img, int n)
{
    mask_slot *slot = get_mask_slot(img, n);
    return slot ? &slot->mask_pixels : nullptr;
}

int get_image_index(const image *img)
{
    return img ? img->index : -1;
}

void format_image_caption(const image *img, char16_t *text)
{
    text[0] = 0;
    // The longest result fits: 11 characters of number, 3 of separator, 341 of caption and the NUL
    // make 356 of the 360 units.
    if (img)
        format_text(text, 360, u"%d - %s", img->index, img->caption);
}
