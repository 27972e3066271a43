/*
 * Connects image select controls to the extra inputs of the window's image: entry k of the table
 * stands for input k throughout. Creation stacks the controls and captions the inputs, a refresh
 * copies the inputs into the controls, and a choice in a control is written back to the image and
 * then applied. The image's input list is the state both directions share.
 */
#include "transformations/masks/matting_inputs.h"

#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "transformations/transformation_window.h"

namespace
{

constexpr int matting_any_type = (1 << pixel_type_bilevel) | (1 << pixel_type_gray8) | (1 << pixel_type_rgb24) |
                                 (1 << pixel_type_gray16) | (1 << pixel_type_rgb48);

// Null covers both a window without an image and an image with fewer inputs than the table has
// entries.
image *matting_input_image(transformation_window *w, int k)
{
    image *img = w->run.img;
    return img && k < img->input_count ? img->inputs[k] : nullptr;
}

} // namespace

void caption_matting_inputs(transformation_window *w, const matting_input *inputs, int count)
{
    for (int k = 0; k < count; k++)
        if (w->run.img && k < w->run.img->input_count)
            set_input_caption(w->run.img, k, inputs[k].caption);
}

int create_matting_inputs(transformation_window *w, int x, int y, int *width, const matting_input *inputs, int count)
{
    const int top = y;
    const pixel_buffer *in = w->run.working_input;
    for (int k = 0; k < count; k++)
    {
        const matting_input &m = inputs[k];
        // A trimap must match the working input's width and height; when there is no working
        // input, -1 is passed for both.
        HWND select = m.trimap ? create_image_select(x, y, w->window, w->run.img, m.label, u"", -1, -1, -1, m.id, -1,
                                                     1 << pixel_type_gray8, in ? in->width : -1, in ? in->height : -1,
                                                     nullptr, 0, nullptr)
                               : create_image_select(x, y, w->window, w->run.img, m.label, u"", -1, -1, -1, m.id, -1,
                                                     matting_any_type, -1, -1, w->run.img, 0, nullptr);
        RECT r{};
        GetWindowRect(select, &r);
        if (r.right - r.left > *width)
            *width = r.right - r.left;
        y += r.bottom - r.top + w->font.spacing;
    }
    caption_matting_inputs(w, inputs, count);
    return y - top;
}

void show_matting_inputs(transformation_window *w, const matting_input *inputs, int count)
{
    for (int k = 0; k < count; k++)
        set_image_select_choice(GetDlgItem(w->window, inputs[k].id), -1, -1, -1, matting_input_image(w, k));
}

bool take_matting_input_message(transformation_window *w, UINT message, WPARAM wparam, const matting_input *inputs,
                                int count)
{
    if (message != image_select_changed_message)
        return false;
    image *img = w->run.img;
    for (int k = 0; k < count; k++)
    {
        // An entry whose input does not exist is passed over, so inputs[k] is not indexed past
        // input_count and the message ends as not taken.
        if (int(wparam) != inputs[k].id || !img || k >= img->input_count)
            continue;
        int r = -1, g = -1, b = -1;
        image *chosen = nullptr;
        get_image_select_choice(GetDlgItem(w->window, inputs[k].id), &r, &g, &b, &chosen);
        // The new input and its caption are in place before the change is applied, so whatever
        // follows from it already finds them.
        img->inputs[k] = chosen;
        set_input_caption(img, k, inputs[k].caption);
        apply_input_change(w->window, img, k, false);
        return true;
    }
    return false;
}
