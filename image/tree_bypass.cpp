/*
 * Inserts a pass-through node after an image and fills its output with a copy of the effective
 * image's pixels, so that run_bypass has nothing to compute. Auxiliary inputs elsewhere in the
 * tree that point to the effective image can then be moved to the new node, if the user agrees.
 * Two visitors passed to for_each_image do the counting and the redirecting, each with a small
 * record as its context.
 */
#include "image/tree_bypass.h"

#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_dependencies.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"

// Counts references, not images: an image with two matching inputs adds 2.
bool count_inputs_referring_to(image *img, void *record)
{
    input_reference_count *r = static_cast<input_reference_count *>(record);
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && img->inputs[i] == r->target)
        {
            r->count++;
            r->holder = img;
        }
    return false;
}

bool redirect_inputs(image *img, void *record)
{
    input_redirect *r = static_cast<input_redirect *>(record);
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && img->inputs[i] == r->target)
            img->inputs[i] = r->replacement;
    return false;
}

uint8_t open_bypass(image *img, int, char16_t **)
{
    if (!img)
        return 1;
    // Taken before the insertion, since it supplies the pixels and is also the target whose
    // references are counted.
    image *effective = get_effective_image(img);
    image *node;
    if (insert_image_after(&node, img, 1, 0, 0, 0, bypass_pass_through, u"Bypass"))
        return 1;
    if (effective && effective->output.type && copy_pixel_buffer(&effective->output, &node->output))
    {
        splice_out_image(node);
        free_image(node);
        return 1;
    }
    if (replace_text(&node->command_line, u"bypass"))
    {
        splice_out_image(node);
        free_image(node);
        return 1;
    }
    notify_image_changed(node, true);

    input_reference_count references = {effective, 0, nullptr};
    for_each_image(count_inputs_referring_to, &references);
    // During a batch run no question is asked and the inputs keep pointing to the old image.
    if (references.count != 0 && !batch_running)
    {
        char16_t text[message_buffer_size];
        if (references.count == 1)
        {
            char16_t caption[400];
            format_image_caption(references.holder, caption);
            format_text(text, message_buffer_size, u"Update auxiliary input in [%s] that refers to bypassed image",
                        caption);
        }
        else
            format_text(text, message_buffer_size, u"Update all %d auxiliary inputs that refer to bypassed image",
                        references.count);
        if (show_message_box(frame_window, text, u"Confirm", MB_YESNO) == IDYES)
        {
            input_redirect redirect = {effective, node};
            for_each_image(redirect_inputs, &redirect);
            call_relayout_browser();
        }
    }
    select_image(node);
    call_recompute_downstream(node);
    return 0;
}

uint8_t run_bypass(image *, image *, int, char16_t **)
{
    return 0;
}
