// Difference: a second image of the input's size, or a solid colour, subtracted from the input
// sample by sample, scaled by a strength and mapped plainly, reversed, about the middle gray or
// as its absolute value; then mixed back by the amount and its mask.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

#include "color/color_settings.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/color/image_conversion.h"
#include "transformations/compositing/compositing_operations.h"
#include "transformations/compositing/overlay_compositing.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct difference_settings
{
    // The settings reach the subtract image through this record's owning_image, so the image
    // itself is not stored here.
    amount_settings amount;
    // An index 0..4 into difference_operation_codes, in the order of the popup's entries; it is
    // not a shared operation code itself.
    int32_t operation;
    // A plain factor, 1 = 100%. The slider covers 0..10, but the settings text may hold values
    // outside that, negative ones included.
    double strength;
    int32_t color[3]; // red, green, blue of the subtract colour
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int difference_operation_list_id = 101;
constexpr int difference_select_id = 102;
constexpr int difference_strength_slider_id = 103;
constexpr int difference_strength_label_id = 104; // the first id free after the slider's

// The slider's 10008 steps cover strengths 0..10 linearly. The default 2 gives 2 * 0.1 * 10008 =
// 2001.6, so position 2002.
int difference_strength_to_slider(double s)
{
    return round_to_int(s * 0.1 * 10008);
}
// The inverse of difference_strength_to_slider, exact only to one step: position 2002 comes back
// as 2.0004. The leading 10.0 keeps the division in floating point.
double difference_strength_from_slider(int v)
{
    return 10.0 * v / 10008;
}
// Used for the label alone; the stored setting stays a factor, so 2 shows as 200.
double difference_strength_percent(double s)
{
    return s * 100;
}

// The largest finite double, used with both signs as the key's range, so that the bounds cut off
// no finite strength even though the slider ends at 10.
constexpr double difference_real_limit = std::numeric_limits<double>::max();

// One table drives the parsing, the writing and the controls. The popup's entries, the maximum of
// 4 and difference_operation_codes depend on each other: an operation added or moved in one must
// be added or moved in all three.
constexpr setting_key difference_keys[] = {
    {.name = u"operation",
     .kind = key_kind::choice,
     .offset = offsetof(difference_settings, operation),
     .max = 4,
     .control = key_control::popup,
     .control_id = difference_operation_list_id,
     .label = u"Operation:\0Difference\0Reverse Difference\0Offset Difference\0Offset Reverse Difference\0"
              u"Absolute Difference\0\u0001"},
    {.name = u"strength",
     .kind = key_kind::real,
     .offset = offsetof(difference_settings, strength),
     .min = -difference_real_limit,
     .max = difference_real_limit,
     .fallback = 2,
     .control = key_control::slider,
     .control_id = difference_strength_slider_id,
     .label_id = difference_strength_label_id,
     .label = u"Strength: %2f%%",
     .widest = u"Strength: 1000.00%",
     .format = u"%4f",
     .to_slider = difference_strength_to_slider,
     .from_slider = difference_strength_from_slider,
     .label_value = difference_strength_percent},
    // A new record subtracts black; the defaults leave the colour as it was.
    {.name = u"diff_color", .kind = key_kind::color, .offset = offsetof(difference_settings, color), .no_default = 1},
};

// The five operations as the shared operation codes.
constexpr int32_t difference_operation_codes[] = {11, 12, compositing_operation_difference_offset,
                                                  compositing_operation_reverse_difference_offset, 13};

// Null when the settings have no owning image, the image has no input slots or slot 0 is empty;
// the solid colour is then what is subtracted.
image *difference_subtract_image(const difference_settings *s)
{
    image *img = s->amount.owning_image;
    return img && img->input_count > 0 ? img->inputs[0] : nullptr;
}

// Slot 0 is tested first, so the lookup of the buffer is made only with an owning image whose
// first input is set.
const pixel_buffer *difference_subtract_buffer(const difference_settings *s)
{
    return difference_subtract_image(s) ? get_first_input_pixel_buffer(s->amount.owning_image) : nullptr;
}

// The key table supplies the values, except for the colour, which is marked as having no default
// and survives a reset. The caption of input slot 0 is set here too, where such a slot exists.
void set_difference_defaults(void *settings)
{
    auto *s = static_cast<difference_settings *>(settings);
    set_key_defaults(s, difference_keys, std::size(difference_keys));
    if (image *img = s->amount.owning_image; img && img->input_count > 0)
        set_input_caption(img, 0, u"Subtract");
}

// ---- state -----------------------------------------------------------------------------------

struct difference_state
{
    // Working buffers lent to combine_with_overlay at each run; they belong to the state and are
    // released in free_difference_state.
    pixel_buffer converted_base, converted_subtract;
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_difference(transformation_run *run)
{
    // Gathers the settings into one overlay_combination and leaves the conversion, the arithmetic
    // and the amount to combine_with_overlay. The colour is filled in whether or not there is an
    // image; a null overlay is what marks the solid colour case.
    auto *s = static_cast<difference_settings *>(run->settings);
    auto *st = static_cast<difference_state *>(run->state);
    overlay_combination c{};
    c.base = run->working_input;
    c.overlay = difference_subtract_buffer(s);
    c.red = s->color[0], c.green = s->color[1], c.blue = s->color[2];
    // An index out of range falls back to 0, Difference. Index 2 gives the offset difference:
    // 8-bit samples 100 and 90 at strength 2 make 20 + 128 = 148, while index 1 makes -20, clamped
    // to 0.
    c.operation = difference_operation_codes[s->operation >= 0 && s->operation <= 4 ? s->operation : 0];
    // Of the shared operations only the two filters read an exposure, and none of the five codes
    // used here is a filter, so 1 is just a neutral value.
    c.exposure = 1;
    c.strength = s->strength;
    c.amount = &s->amount;
    c.title = u"Difference";
    return combine_with_overlay(c, &st->converted_base, &st->converted_subtract, run->output,
                                run->img ? run->img->error_text : nullptr);
}

void free_difference_state(transformation_run *run)
{
    auto *st = static_cast<difference_state *>(run->state);
    free_pixel_buffer(&st->converted_base);
    free_pixel_buffer(&st->converted_subtract);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps difference_steps = {
    .command = u"difference",
    .title = u"Difference",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(difference_settings),
    .state_size = sizeof(difference_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_difference_defaults,
    .parse_keys = parse_schema_keys<difference_keys>,
    .process = process_difference,
    .free_state = free_difference_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int difference_subtract_types = (1 << pixel_type_bilevel) | (1 << pixel_type_gray8) |
                                          (1 << pixel_type_rgb24) | (1 << pixel_type_gray16) |
                                          (1 << pixel_type_rgb48);

difference_settings *difference_settings_of(transformation_window *w)
{
    return static_cast<difference_settings *>(w->run.settings);
}

// Stays silent when a solid colour is subtracted, when there is no working input yet, or when the
// mismatch setting is 1. The type and profile that choose_common_profile hands back are not used;
// its result alone decides on the warning.
void warn_difference_profiles(transformation_window *w)
{
    const pixel_buffer *subtract = difference_subtract_buffer(difference_settings_of(w));
    if (!subtract || !w->run.working_input || color_settings.ontransformationmismatch == 1)
        return;
    uint32_t type = 0;
    const uint8_t *profile = nullptr;
    int32_t profile_size = 0;
    if (choose_common_profile(w->run.working_input, subtract, &type, &profile, &profile_size))
        report_warning(u"Input and subtract image profile mismatch.\nThe output image will be in the working color space");
}

// Stacks the image selector above the controls of the key table. Returns the height used and
// stores the width of the wider of the two in *width.
int create_difference_controls(transformation_window *w, int x, int y, int *width)
{
    difference_settings *s = difference_settings_of(w);
    const int top = y;
    const pixel_buffer *in = w->run.working_input;
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Subtract Image: ", u"Subtract Color",
                                      s->color[0], s->color[1], s->color[2], difference_select_id, 1,
                                      difference_subtract_types, in ? in->width : -1, in ? in->height : -1,
                                      w->run.img, 0, nullptr);
    // The selector is created with the colour; this call then makes it show the image in slot 0,
    // if one is already set.
    set_image_select_choice(select, s->color[0], s->color[1], s->color[2], difference_subtract_image(s));
    RECT r{};
    GetWindowRect(select, &r);
    *width = r.right - r.left;
    y += r.bottom - r.top + w->font.spacing;
    int keys_width = 0;
    y += create_schema_controls<difference_keys>(w, x, y, &keys_width);
    if (keys_width > *width)
        *width = keys_width;
    // An image run from the command line gets no warning at this point.
    if (!w->run.img || !w->run.img->command_line)
        warn_difference_profiles(w);
    return y - top;
}

// Carries the settings back into the controls. The selector is not part of the key table's
// controls, so it needs its own call.
void refresh_difference_controls(transformation_window *w)
{
    difference_settings *s = difference_settings_of(w);
    show_schema_controls<difference_keys>(w);
    set_image_select_choice(GetDlgItem(w->window, difference_select_id), s->color[0], s->color[1], s->color[2],
                            difference_subtract_image(s));
}

bool difference_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    difference_settings *s = difference_settings_of(w);
    // The selector delivers a colour and an image together; both are stored, so the colour is
    // still there when the image is later taken away.
    if (message == image_select_changed_message && wparam == difference_select_id)
    {
        image *img = w->run.img;
        int r = 0, g = 0, b = 0;
        image *chosen = nullptr;
        get_image_select_choice(GetDlgItem(w->window, difference_select_id), &r, &g, &b, &chosen);
        // A negative red means no colour came with the choice, and the stored one stays. The mask
        // keeps each component within 0..255.
        if (r >= 0)
            s->color[0] = r & 255, s->color[1] = g & 255, s->color[2] = b & 255;
        if (img && img->input_count > 0)
        {
            // The slot is written before the caption and the input change are applied, since both
            // work on the image's input list. The last argument tells whether an image was chosen
            // or the slot was emptied.
            img->inputs[0] = chosen;
            set_input_caption(img, 0, u"Subtract");
            apply_input_change(w->window, img, 0, chosen != nullptr);
        }
        warn_difference_profiles(w);
        return true;
    }
    // The selector is brought in line with the slot, and the message still goes on to the key
    // table's handler below.
    if (message == input_removed_message)
        set_image_select_choice(GetDlgItem(w->window, difference_select_id), s->color[0], s->color[1], s->color[2],
                                difference_subtract_image(s));
    return take_schema_message<difference_keys>(w, message, wparam, lparam);
}

const input_toggle_look difference_toggle = {
    .bitmaps = {u"Input.bmp", u"Subtract.bmp"},
    .tips = {u"Display Input Image", u"Display Subtract Image"},
    .named_tip = u"Display Subtract Image (%s)",
    .preview_shows_main_input = 1,
};

const transformation_window_steps difference_window = {
    .steps = &difference_steps,
    .class_name = u"difference",
    .help_topic = 910,
    .mask_count = 1,
    .extra_input_count = 1,
    .keys_before_amount = 1,
    .reset_clears_inputs = 1,
    .write_keys = write_schema_keys<difference_keys>,
    .create_controls = create_difference_controls,
    .refresh_controls = refresh_difference_controls,
    .control_message = difference_control_message,
    .input_toggle = &difference_toggle,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(difference) = describe<difference_window>(menu_difference);
