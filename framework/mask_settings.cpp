// The mask tail of settings files.
#include "framework/mask_settings.h"

#include <string>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "image/mask_slots.h"

namespace
{

// A slot that has only settings text or a source image counts as filled even before it has pixels,
// so the counting below does not miss it.
bool is_slot_empty(const mask_slot *slot)
{
    return !slot->mask_settings_text && !slot->source_image && is_mask_slot_empty(slot);
}

// Masks that cannot be rebuilt from their text alone (taken from another image, or laid over an
// extra input); a slot can count twice.
int count_dependent_masks(const image *img)
{
    int n = 0;
    for (int k = 0; k < img->mask_count; k++)
    {
        const mask_slot *slot = get_mask_slot(img, k);
        if (!slot || is_slot_empty(slot))
            continue;
        // A base input index of -1 means the main input, which does not count as a dependency. A
        // slot with a source image and base input 2 adds 2.
        n += (slot->source_image ? 1 : 0) + (slot->base_input_index != -1 ? 1 : 0);
    }
    return n;
}

int count_set_inputs(const image *img)
{
    int n = 0;
    // The input array may be null or have gaps, so only entries that are really set are counted.
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && img->inputs[i])
            n++;
    return n;
}

void warn_of_left_out(int inputs, int masks)
{
    char16_t sentence[300];
    const int in = inputs > 2 ? 2 : inputs, ma = masks > 2 ? 2 : masks;
    // Both counts are capped at 2 (none, one, several) and combined into one key. One input and
    // five masks give 1 * 3 + 2 = 5, and the sentence still prints the real count, 5. Key 0 does
    // not occur because the caller requires a sum above 0; the default is 8, several of both.
    switch (in * 3 + ma)
    {
    case 1: format_text_c(sentence, 300, u"This transformation uses a mask that depends on another image."); break;
    case 2: format_text_c(sentence, 300, u"This transformation uses %d masks that depend other images.", masks); break;
    case 3: format_text_c(sentence, 300, u"This transformation depends on an auxiliary input."); break;
    case 4:
        format_text_c(sentence, 300,
                      u"This transformation depends on an auxiliary input and uses a mask that depends on another "
                      u"image.");
        break;
    case 5:
        format_text_c(sentence, 300,
                      u"This transformation depends on an auxiliary input and uses %d masks that depend other images.",
                      masks);
        break;
    case 6: format_text_c(sentence, 300, u"This transformation depends on %d auxiliary inputs.", inputs); break;
    case 7:
        format_text_c(sentence, 300,
                      u"This transformation depends on %d auxiliary inputs and uses a mask that depends on another "
                      u"image.",
                      inputs);
        break;
    default:
        format_text_c(sentence, 300,
                      u"This transformation depends on %d auxiliary inputs and uses %d masks that depend other "
                      u"images.",
                      inputs, masks);
        break;
    }
    report_warning(u"%s\nThe saved settings file will omit this information; to save inputs or masks that depend on "
                   u"other images, use script files instead.",
                   sentence);
}

} // namespace

// Changes the stored command line in place, so a second call on the same line would add a second
// tail. The counts are written even when both are 0.
void append_mask_settings(image *img, bool warn)
{
    if (!img)
        return;
    const int masks = count_dependent_masks(img), inputs = count_set_inputs(img);
    if (warn && masks + inputs > 0)
        warn_of_left_out(inputs, masks);
    std::u16string line = img->command_line ? img->command_line : u"";
    char16_t piece[64];
    format_text_c(piece, 64, u" mask_nm_ni %d %d", masks, inputs);
    line += piece;
    for (int k = 0; k < img->mask_count; k++)
    {
        const mask_slot *slot = get_mask_slot(img, k);
        // Skips slots whose text alone is not enough to rebuild them; they appear only in the
        // counts above.
        if (!slot || slot->source_image || !slot->mask_settings_text || slot->base_input_index != -1)
            continue;
        // The key number is the slot index plus 1, so a skipped slot leaves a gap: slots 0 and 2
        // give mask_settings1 and mask_settings3. The loader relies on this to put each text back
        // in its own slot.
        format_text_c(piece, 64, u" mask_settings%d ", k + 1);
        line += piece;
        // The mask text holds no quote of any kind, so the tokenizer keeps it whole.
        line += u'\u2033';
        line += slot->mask_settings_text;
        line += u'\u2033';
    }
    // The line was built in a separate string, so the old text can be replaced without disturbing
    // its own source.
    replace_text(&img->command_line, line.c_str());
}

// Slots whose key is missing keep what they have, and keys numbered above the image's mask count
// are ignored. The image must therefore have its slots before this call.
void load_mask_settings_keys(int count, const char16_t *const *tokens, image *img)
{
    if (!img)
        return;
    int at = 0;
    // find_arg returns false when the key is present and sets at to the index of its value.
    if (!find_arg(count, tokens, u"mask_nm_ni", &at))
    {
        int masks = 0, inputs = 0;
        parse_int(tokens[at], &masks);
        if (at + 1 < count)
            parse_int(tokens[at + 1], &inputs);
        if (masks + inputs > 0)
            report_warning(u"Settings file was saved from a transformation that depends on other images.\nThese "
                           u"dependencies will not be restored.");
    }
    for (int k = 0; k < img->mask_count; k++)
    {
        char16_t key[40];
        format_text_c(key, 40, u"mask_settings%d", k + 1);
        // A missing key is normal, since the writer leaves gaps, so the search goes on with the
        // next slot.
        if (find_arg(count, tokens, key, &at))
            continue;
        mask_slot *slot = get_mask_slot(img, k);
        if (!slot)
            break;
        replace_text(&slot->mask_settings_text, tokens[at]);
        // Only masks over the main input travel in a file; an unlinked slot takes that input.
        if (!slot->base_image)
            slot->base_input_index = -1;
    }
}
