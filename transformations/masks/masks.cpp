// Masks: amount masks as images.  Its image carries four masks drawn over the input; the output
// is a copy of the input, one of the masks, or masks 1 and 2 combined sample by sample by their
// maximum, their clamped difference or their minimum.
#include <cstddef>
#include <cstdint>

#include "foundation/format_text.h"
#include "foundation/strings.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "transformations/masks/mask_holders.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct masks_settings
{
    amount_settings amount1; // the first holder, shown by the window's amount control
    amount_settings amount2, amount3, amount4;
    int32_t output; // 0 the input, 1..4 a mask, 5 max, 6 difference, 7 min of masks 1 and 2
};

// The order is the slot order: entry k goes with slot k, and output value k + 1 shows it, so
// output 3 reads entry 2, amount3. The ids 101 to 103 share the window with the popup's 104 and
// must stay distinct from it.
constexpr mask_holder masks_holders[] = {
    {u"amount1", offsetof(masks_settings, amount1), 0, u"Mask 1: ", u"Mask 1"},
    {u"amount2", offsetof(masks_settings, amount2), 101, u"Mask 2: ", u"Mask 2"},
    {u"amount3", offsetof(masks_settings, amount3), 102, u"Mask 3: ", u"Mask 3"},
    {u"amount4", offsetof(masks_settings, amount4), 103, u"Mask 4: ", u"Mask 4"},
};

// The popup entries stand in the order of the stored values, 0 to 7, so a new entry needs max, the
// kernel and process_masks to follow. The labels for 5 and 7 are not plain arithmetic: Mask 1 +
// Mask 2 takes the larger sample and Mask 1 & Mask 2 the smaller.
constexpr setting_key masks_keys[] = {
    {.name = u"output",
     .kind = key_kind::choice,
     .offset = offsetof(masks_settings, output),
     .max = 7,
     .control = key_control::popup,
     .control_id = 104,
     .label = u"Output:\0Copy of Input Image\0Mask 1\0Mask 2\0Mask 3\0Mask 4\0Mask 1 + Mask 2\0Mask 1 - Mask 2\0"
              u"Mask 1 & Mask 2\0\u0001",
     .refuse_outside = 1},
};

void set_masks_defaults(void *settings)
{
    set_schema_defaults<masks_keys>(settings);
    init_mask_holders(settings, masks_holders, 4);
}

bool parse_masks_keys(void *settings, int count, const char16_t *const *tokens)
{
    // The result tells of the schema keys alone, as the holder parser returns nothing.
    parse_mask_holders(settings, masks_holders, 4, count, tokens);
    return parse_schema_keys<masks_keys>(settings, count, tokens);
}

// ---- row kernel ------------------------------------------------------------------------------

struct masks_job
{
    // Mask 2 travels here because the kernel is handed a single input, which is mask 1.
    const pixel_buffer *second;
    int32_t output;
};

// One pass serves three outputs: 5 keeps the larger sample, 7 the smaller, and anything else is
// the difference. With a = 200 and b = 50 they give 200, 50 and 150. With a = 50 and b = 200 the
// difference is 0: the comparison comes before the subtraction, as -150 cast to eight bits would
// wrap to 106.
template<typename T>
void combine_mask_row(const T *a, const T *b, T *out, int32_t width, int32_t output)
{
    for (int32_t x = 0; x < width; x++)
        out[x] = output == 5   ? (a[x] > b[x] ? a[x] : b[x])
                 : output == 7 ? (a[x] < b[x] ? a[x] : b[x])
                 : a[x] > b[x] ? T(a[x] - b[x])
                               : T(0);
}

// Input mask 1, output of its type.
uint8_t combine_mask_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                          int32_t last, void *data)
{
    const masks_job &j = *static_cast<masks_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        // Anything that is not 8-bit gray is read as 16-bit samples, which holds because
        // process_masks lets just the two gray types through.
        if (input->type == pixel_type_gray8)
            combine_mask_row<uint8_t>(input->rows[y], j.second->rows[y], output->rows[y], input->width, j.output);
        else
            combine_mask_row<uint16_t>((const uint16_t *)input->rows[y], (const uint16_t *)j.second->rows[y],
                                       (uint16_t *)output->rows[y], input->width, j.output);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t fail_masks(transformation_run *run, const char16_t *message)
{
    copy_text_limited(run->img->error_text, message, image_text_size - 1);
    return 1;
}

// A holder without a mask image and one whose image has no pixel type both come back as null, so
// callers have one test to make. k must be 0 to 3.
const pixel_buffer *get_holder_mask(masks_settings *s, int k)
{
    const pixel_buffer *mask = get_amount_mask_image(get_mask_holder(s, masks_holders[k]));
    return mask && mask->type != pixel_type_none ? mask : nullptr;
}

uint8_t process_masks(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (refuse_input_type(run, pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                   pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48)))
        return 1;
    auto *s = static_cast<masks_settings *>(run->settings);
    static const char16_t *const missing[4] = {u"Missing Mask 1", u"Missing Mask 2", u"Missing Mask 3",
                                               u"Missing Mask 4"};
    // The range is checked before the value becomes an index: output - 1 picks both the holder and
    // its message below, and both tables have four entries. Without the check, 8 would reach the
    // combining branch and be drawn as a difference.
    if (s->output < 0 || s->output > 7)
        return fail_masks(run, u"Unknown Masks output");
    if (s->output == 0)
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    if (s->output <= 4)
    {
        const pixel_buffer *mask = get_holder_mask(s, s->output - 1);
        if (!mask)
            return fail_masks(run, missing[s->output - 1]);
        return copy_pixel_buffer(mask, run->output) ? 1 : 0;
    }
    const pixel_buffer *first = get_holder_mask(s, 0), *second = get_holder_mask(s, 1);
    if (!first)
        return fail_masks(run, missing[0]);
    if (!second)
        return fail_masks(run, missing[1]);
    // The kernel picks one sample width from mask 1 and reads mask 2 the same way, so the types
    // have to match.
    if (first->type != second->type)
        return fail_masks(run, u"Masks 1 and 2 have different bit depths");
    // Rows and columns are counted from mask 1 alone, so a smaller mask 2 would be read past its
    // end. Two color masks of equal type pass the check before and are turned away here.
    if (first->width != second->width || first->height != second->height ||
        (first->type != pixel_type_gray8 && first->type != pixel_type_gray16))
        return fail_masks(run, u"Masks 1 and 2 must be gray masks of the same size");
    // The result takes its type, size and resolution from mask 1 rather than from the input: a
    // 16-bit pair gives 16-bit output over an 8-bit image.
    const profile_view gray = get_working_profile(false);
    // The combined rows set every sample.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, first->type, first->width, first->height,
                                                      first->resolution, gray.bytes, gray.size, nullptr))
        return 1;
    masks_job job = {second, s->output};
    return run_strips(combine_mask_rows, u"Masks", first, run->output, &job, 1);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps masks_steps = {
    .command = u"masks",
    .title = u"Masks",
    .amount_label = u"Mask 1: ",
    .settings_size = sizeof(masks_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_masks_defaults,
    .parse_keys = parse_masks_keys,
    .process = process_masks,
};

// ---- window ----------------------------------------------------------------------------------

int write_masks_line(const transformation_window *w, char16_t *out, size_t size)
{
    void *settings = w->run.settings;
    int n = format_text(out, size, u"masks 0");
    // Each part starts at out + n with the room that is left, so n must be the running total and
    // must not pass size, or the unsigned subtraction wraps.
    n += write_mask_holders(settings, masks_holders, 4, out + n, size - size_t(n));
    n += write_schema_keys<masks_keys>(settings, out + n, size - size_t(n));
    n += format_text(out + n, size - size_t(n), u" display %d sync_scroll %d", w->run.display, w->run.sync_scroll);
    return n;
}

int create_masks_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    y += create_mask_holder_controls(w, x, y, width, masks_holders, 4);
    y += create_schema_controls<masks_keys>(w, x, y, width);
    return y - top;
}

void show_masks_controls(transformation_window *w)
{
    show_schema_controls<masks_keys>(w);
    show_mask_holder_controls(w, masks_holders, 4);
}

bool take_masks_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The holders are asked first, and a true answer keeps the message from the popup. Their
    // reopen and mask-changed messages return false and so go on to the schema as well.
    return take_mask_holder_message(w, message, wparam, lparam, masks_holders, 4) ||
           take_schema_message<masks_keys>(w, message, wparam, lparam);
}

void close_masks_masks(transformation_window *w)
{
    close_mask_holders(w, masks_holders, 4);
}

bool take_masks_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    // The result is written only when the message was taken; otherwise *result stays untouched.
    if (!take_reset_but_masks(w, message, wparam, masks_holders, 4))
        return false;
    *result = 0;
    return true;
}

const transformation_window_steps masks_window = {
    .steps = &masks_steps,
    .class_name = u"masks",
    .help_topic = 1180,
    .mask_count = 4,
    .settings_menu = settings_menu_plain,
    .has_auto_preview = 0,
    .fixed_size = 1,
    .create_controls = create_masks_controls,
    .refresh_controls = show_masks_controls,
    .control_message = take_masks_message,
    .close_own_masks = close_masks_masks,
    .window_message = take_masks_window_message,
    .write_line = write_masks_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(masks) = describe<masks_window>(menu_masks);
