/*
 * Runs the mask amounts of a settings record from one table: the functions walk the table and find
 * the amount records by their byte offsets, so several transformations can share the code. Text
 * goes in through the parser and out through the writer, while the window functions create,
 * refresh and listen to the controls. These start at index 1, because entry 0 belongs to the
 * window's own amount control; setup, parsing, writing and the reset that keeps masks take in
 * entry 0 too.
 */
#include "transformations/masks/mask_holders.h"

#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/strings.h"
#include "framework/mask_settings.h"
#include "framework/run_entry.h"
#include "image/mask_slots.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/transformation_window.h"

void init_mask_holders(void *settings, const mask_holder *holders, int count)
{
    // Entry 0 supplies the owner for the whole table, so count must be at least 1. It is read
    // before the loop because the first pass sets up this same record again.
    image *owner = get_mask_holder(settings, holders[0])->owning_image;
    for (int k = 0; k < count; k++)
        init_amount_settings(get_mask_holder(settings, holders[k]), k, 0, amount_mode_percent, holders[k].label,
                             holders[k].name, owner, -1, owner);
}

void parse_mask_holders(void *settings, const mask_holder *holders, int count, int token_count,
                        const char16_t *const *tokens)
{
    image *owner = get_mask_holder(settings, holders[0])->owning_image;
    if (owner && !owner->window)
    {
        load_mask_settings_keys(token_count, tokens, owner);
        // The rebuild finds the slot through its owner.
        for (int k = 0; k < count; k++)
            if (mask_slot *slot = get_mask_slot(owner, k); slot && !slot->owning_image)
                slot->owning_image = owner;
    }
    // Setup comes after the slots are loaded and before the texts are parsed; done last, it would
    // set up again the records the texts had just filled.
    init_mask_holders(settings, holders, count);
    for (int k = 0; k < count; k++)
        parse_amount_settings(token_count, tokens, holders[k].key, get_mask_holder(settings, holders[k]));
}

int write_mask_holders(void *settings, const mask_holder *holders, int count, char16_t *out, size_t size)
{
    int n = 0;
    // The size test comes before each entry because size - size_t(n) is unsigned: with n past size
    // it would wrap to a huge room.
    for (int k = 0; k < count && size_t(n) < size; k++)
    {
        char16_t text[amount_settings_text_size];
        format_amount_settings(text, get_mask_holder(settings, holders[k]));
        n += format_text(out + n, size - size_t(n), u" %s %s", holders[k].key, text);
    }
    return n;
}

int create_mask_holder_controls(transformation_window *w, int x, int y, int *width, const mask_holder *holders,
                                int count)
{
    const int top = y;
    RECT r{};
    GetWindowRect(w->amount, &r);
    const int amount_width = r.right - r.left;
    if (amount_width > *width)
        *width = amount_width;
    for (int k = 1; k < count; k++)
    {
        HWND control = create_amount_control(x, y, amount_width, w->window, holders[k].control_id,
                                             get_mask_holder(w->run.settings, holders[k]));
        GetWindowRect(control, &r);
        y += r.bottom - r.top + w->font.spacing;
    }
    return y - top;
}

void show_mask_holder_controls(transformation_window *w, const mask_holder *holders, int count)
{
    for (int k = 1; k < count; k++)
        set_amount_control_settings(GetDlgItem(w->window, holders[k].control_id),
                                    get_mask_holder(w->run.settings, holders[k]));
}

bool take_mask_holder_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                              const mask_holder *holders, int count)
{
    for (int k = 1; k < count; k++)
    {
        HWND control = GetDlgItem(w->window, holders[k].control_id);
        // A break leaves the switch and not the loop, so the next holder is tried. An amount
        // change names its control in wparam, a reopen names the slot there, and a changed mask
        // names the slot in lparam.
        switch (message)
        {
        case amount_changed_message:
            if (int(wparam) != holders[k].control_id)
                break;
            get_amount_control_settings(control, get_mask_holder(w->run.settings, holders[k]));
            return true;
        case reopen_mask_message:
            if (int(wparam) == k)
                reopen_amount_mask_window(control);
            break;
        case mask_changed_message:
            if (lparam == k)
                SendMessageW(control, mask_changed_message, wparam, 0);
            break;
        default: break;
        }
    }
    return false;
}

void close_mask_holders(transformation_window *w, const mask_holder *holders, int count)
{
    for (int k = 1; k < count; k++)
        close_amount_mask(get_mask_holder(w->run.settings, holders[k]));
}

bool take_reset_but_masks(transformation_window *w, UINT message, WPARAM wparam, const mask_holder *holders,
                          int count)
{
    constexpr int most = 4;
    // The limit on count guards the fixed array below, which a fifth holder would overrun.
    if (message != WM_COMMAND || HIWORD(wparam) != 0 || LOWORD(wparam) != menu_reset_but_masks || count > most)
        return false;
    // The defaults set every holder up afresh; the masks and their texts stay.
    amount_settings kept[most];
    for (int k = 0; k < count; k++)
        kept[k] = *get_mask_holder(w->run.settings, holders[k]);
    reset_transformation_settings(&w->run, 0, nullptr, false);
    arg_list args;
    if (!load_default_settings(w->window_steps, &args) &&
        reset_transformation_settings(&w->run, args.count, args.tokens, false))
        report_error(u"Illegal %s command line", w->run.steps->title);
    // The copies go back after both resets, since either may rewrite the holders, and before the
    // refresh, so the controls and the preview see the kept masks.
    for (int k = 0; k < count; k++)
        *get_mask_holder(w->run.settings, holders[k]) = kept[k];
    w->window_steps->refresh_controls(w);
    preview_transformation(w);
    return true;
}
