// Blend: the image combined sample by sample with a second image of its size, the overlay, or
// with a solid colour, by one of 22 operations, then mixed back by the amount and its mask.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

#include "color/color_settings.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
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

struct blend_settings
{
    // Also carries the owning image, through which the overlay is reached; these settings hold no
    // pointer to the overlay itself.
    amount_settings amount;
    // Position in the operation popup, 0 to 21. process_blend translates it to a compositing code,
    // so reordering the popup text changes what stored numbers mean.
    int32_t operation;
    int32_t color[3]; // red, green, blue of the overlay colour
    double exposure;
    double strength;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int blend_overlay_select_id = 101;
constexpr int blend_operation_list_id = 102;
constexpr int blend_exposure_slider_id = 104;
constexpr int blend_strength_slider_id = 106;

const blend_settings *blend_settings_of(const transformation_window *w)
{
    return static_cast<const blend_settings *>(w->run.settings);
}

// Operations 3 and 4 are Filter and Subtractive Filter, counted from 0 in the popup text of
// blend_keys.
bool blend_shows_exposure(const transformation_window *w)
{
    const int32_t op = blend_settings_of(w)->operation;
    return op == 3 || op == 4;
}

// Subtract, Reverse Subtract, Absolute Difference and Offset Difference are 11 to 14, and Increase
// Difference is 21. No operation shows both this slider and the exposure, which lets the two share
// a row.
bool blend_shows_strength(const transformation_window *w)
{
    const int32_t op = blend_settings_of(w)->operation;
    return (op >= 11 && op <= 14) || op == 21;
}

// Inverse of blend_exposure_from_slider: the base 2 logarithm over 4, raised to 2/3. An exposure
// of 4 gives 0.5 to the 2/3, or 0.63, and position 6305.
int blend_exposure_to_slider(double e)
{
    // Values up to 1, and NaN, go to the left end; below 1 the logarithm is negative and its
    // fractional power would be NaN.
    if (!(e > 1))
        return 0;
    return round_to_int(std::pow(std::log10(e) * 0.25 / std::log10(2.0), 2.0 / 3.0) * 10008);
}
// Runs from 1 at position 0 to 16 at 10008. The power of 1.5 gives small exposures finer control:
// the middle, 5004, is about 2.67.
double blend_exposure_from_slider(int v)
{
    return std::pow(2.0, 4 * std::pow(v / 10008.0, 1.5));
}
// Linear, with strength 10 at the right end. Positions are whole numbers, so a trip through the
// slider can shift a value slightly: 1 becomes 1001, which reads back as about 1.0002.
int blend_strength_to_slider(double s)
{
    return round_to_int(s * 0.1 * 10008);
}
double blend_strength_from_slider(int v)
{
    return 10.0 * v / 10008;
}
// Used for the label alone, so a stored strength of 1 reads as 100%.
double blend_strength_percent(double s)
{
    return s * 100;
}

// Exposures below 1 and strengths above 10 from a line are used as they stand.
constexpr double blend_real_limit = std::numeric_limits<double>::max();

// The one description of the settings that defaults, parsing, controls and writing are all
// generated from. A new setting needs its entry here as well as its field, and the popup entries
// must stay in step with the operation numbers tested above.
constexpr setting_key blend_keys[] = {
    {.name = u"operation",
     .kind = key_kind::choice,
     .offset = offsetof(blend_settings, operation),
     .max = 21,
     .control = key_control::popup,
     .control_id = blend_operation_list_id,
     .label = u"Operation:\0Blend\0Lighten\0Darken\0Filter\0Subtractive Filter\0Soft Light\0Reverse Soft Light\0"
              u"Hard Light\0Reverse Hard Light\0Negative\0Add\0Subtract\0Reverse Subtract\0Absolute Difference\0"
              u"Offset Difference\0Color Burn\0Color Dodge\0Linear Burn\0Linear Light\0Vivid Light\0Pin Light\0"
              u"Increase Difference\0\u0001",
     .row = 1},
    {.name = u"overlay_color",
     .kind = key_kind::color,
     .offset = offsetof(blend_settings, color),
     .fallback = 0xFFFFFF},
    {.name = u"exposure",
     .kind = key_kind::real,
     .offset = offsetof(blend_settings, exposure),
     .min = -blend_real_limit,
     .max = blend_real_limit,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = blend_exposure_slider_id,
     .label = u"Exposure Compensation: %2f",
     .widest = u"Exposure Compensation: 16.00",
     .to_slider = blend_exposure_to_slider,
     .from_slider = blend_exposure_from_slider,
     .shown = blend_shows_exposure,
     .row = 2},
    {.name = u"strength",
     .kind = key_kind::real,
     .offset = offsetof(blend_settings, strength),
     .min = -blend_real_limit,
     .max = blend_real_limit,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = blend_strength_slider_id,
     .label = u"Strength: %2f%%",
     .widest = u"Strength: 1000.00%",
     .to_slider = blend_strength_to_slider,
     .from_slider = blend_strength_from_slider,
     .shown = blend_shows_strength,
     .label_value = blend_strength_percent,
     .row = 2},
};

// The overlay is the owning image's first input. Null when there is no owning image, no input slot
// or no choice made.
image *blend_overlay_image(const blend_settings *s)
{
    image *img = s->amount.owning_image;
    return img && img->input_count > 0 ? img->inputs[0] : nullptr;
}

// Asks for the buffer only once an overlay is known to be there, so the owning image passed on is
// not null.
const pixel_buffer *blend_overlay_buffer(const blend_settings *s)
{
    return blend_overlay_image(s) ? get_first_input_pixel_buffer(s->amount.owning_image) : nullptr;
}

void set_blend_defaults(void *settings)
{
    // The owning image inside the settings is read after the defaults are applied, so
    // set_key_defaults must leave it alone; it fills in only what blend_keys lists.
    auto *s = static_cast<blend_settings *>(settings);
    set_key_defaults(s, blend_keys, std::size(blend_keys));
    if (image *img = s->amount.owning_image; img && img->input_count > 0)
        set_input_caption(img, 0, u"Overlay");
}

// ---- state -----------------------------------------------------------------------------------

// The base and overlay in their common type and profile, when either had to be converted.
struct blend_state
{
    pixel_buffer converted_base, converted_overlay;
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_blend(transformation_run *run)
{
    // Gathers settings, input and overlay into one request for combine_with_overlay, which returns
    // the result code. Buffers converted on the way are kept in the run's state until
    // free_blend_state.
    auto *s = static_cast<blend_settings *>(run->settings);
    auto *st = static_cast<blend_state *>(run->state);
    overlay_combination c{};
    c.base = run->working_input;
    // Null without an overlay, which leaves the colour set next as the second operand.
    c.overlay = blend_overlay_buffer(s);
    c.red = s->color[0], c.green = s->color[1], c.blue = s->color[2];
    c.operation = compositing_code_of_blend_operation(s->operation);
    c.exposure = s->exposure;
    c.strength = s->strength;
    c.amount = &s->amount;
    c.title = u"Blend";
    // A run without an image has nowhere to put error text, so null is passed.
    return combine_with_overlay(c, &st->converted_base, &st->converted_overlay, run->output,
                                run->img ? run->img->error_text : nullptr);
}

void free_blend_state(transformation_run *run)
{
    // Frees both buffers whether or not process_blend needed to fill them.
    auto *st = static_cast<blend_state *>(run->state);
    free_pixel_buffer(&st->converted_base);
    free_pixel_buffer(&st->converted_overlay);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps blend_steps = {
    .command = u"blend",
    .title = u"Blend",
    .amount_label = u"Amount:",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(blend_settings),
    .state_size = sizeof(blend_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_blend_defaults,
    .parse_keys = parse_schema_keys<blend_keys>,
    .process = process_blend,
    .free_state = free_blend_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int blend_overlay_types = (1 << pixel_type_bilevel) | (1 << pixel_type_gray8) | (1 << pixel_type_rgb24) |
                                    (1 << pixel_type_gray16) | (1 << pixel_type_rgb48);

// The writable counterpart of the accessor above; the const one serves the callbacks that decide
// which sliders are shown.
blend_settings *blend_settings_of(transformation_window *w)
{
    return static_cast<blend_settings *>(w->run.settings);
}

// The profile warning of a new overlay choice; a replay never warns.
void warn_blend_profiles(transformation_window *w)
{
    const pixel_buffer *overlay = blend_overlay_buffer(blend_settings_of(w));
    // Silent without an overlay or input to compare, or when the colour setting for mismatches is
    // 1.
    if (!overlay || !w->run.working_input || color_settings.ontransformationmismatch == 1)
        return;
    uint32_t type = 0;
    const uint8_t *profile = nullptr;
    int32_t profile_size = 0;
    // Only the yes or no matters here; the chosen type and profile are dropped.
    if (choose_common_profile(w->run.working_input, overlay, &type, &profile, &profile_size))
        report_warning(u"Input and overlay image profile mismatch.\nThe output image will be in the working color space");
}

// Stacks the overlay selector above the schema controls. Returns the height used and stores the
// wider of the two parts in *width.
int create_blend_controls(transformation_window *w, int x, int y, int *width)
{
    blend_settings *s = blend_settings_of(w);
    const int top = y;
    const pixel_buffer *in = w->run.working_input;
    // The input's size is passed as a limit for the choice, or -1 for both sides while there is no
    // input.
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Overlay: ", u"Overlay Color", s->color[0],
                                      s->color[1], s->color[2], blend_overlay_select_id, 1, blend_overlay_types,
                                      in ? in->width : -1, in ? in->height : -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, s->color[0], s->color[1], s->color[2], blend_overlay_image(s));
    RECT r{};
    // The selector's real size is read back from its window, because the controls below are placed
    // from it.
    GetWindowRect(select, &r);
    *width = r.right - r.left;
    y += r.bottom - r.top + w->font.spacing;
    int keys_width = 0;
    y += create_schema_controls<blend_keys>(w, x, y, &keys_width);
    if (keys_width > *width)
        *width = keys_width;
    // An image run from a command line gets no warning.
    if (!w->run.img || !w->run.img->command_line)
        warn_blend_profiles(w);
    return y - top;
}

// Carries settings into the controls, the opposite direction of choose_blend_overlay.
void refresh_blend_controls(transformation_window *w)
{
    blend_settings *s = blend_settings_of(w);
    show_schema_controls<blend_keys>(w);
    set_image_select_choice(GetDlgItem(w->window, blend_overlay_select_id), s->color[0], s->color[1], s->color[2],
                            blend_overlay_image(s));
}

void choose_blend_overlay(transformation_window *w)
{
    blend_settings *s = blend_settings_of(w);
    image *img = w->run.img;
    if (!img || img->input_count < 1)
        return;
    int r = 255, g = 255, b = 255;
    image *chosen = nullptr;
    get_image_select_choice(GetDlgItem(w->window, blend_overlay_select_id), &r, &g, &b, &chosen);
    // A negative red leaves the stored colour as it was, so it is still there if the overlay is
    // removed later.
    if (r >= 0)
        s->color[0] = r, s->color[1] = g, s->color[2] = b;
    // The new input must be stored first: the profile warning below looks the overlay up through
    // the image. A null choice clears the input and goes to apply_input_change as false.
    img->inputs[0] = chosen;
    set_input_caption(img, 0, u"Overlay");
    apply_input_change(w->window, img, 0, chosen != nullptr);
    warn_blend_profiles(w);
}

// True means the message was dealt with here. Messages not listed go to the schema, which looks
// after the controls made from blend_keys.
bool blend_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case image_select_changed_message:
        if (wparam != blend_overlay_select_id)
            return false;
        choose_blend_overlay(w);
        return true;
    case input_replaced_message:
    {
        // An overlay that no longer has the input's size gives way to the colour.
        blend_settings *s = blend_settings_of(w);
        const pixel_buffer *in = w->run.working_input;
        const pixel_buffer *overlay = blend_overlay_buffer(s);
        HWND select = GetDlgItem(w->window, blend_overlay_select_id);
        if (overlay && in && (overlay->width != in->width || overlay->height != in->height))
        {
            w->run.img->inputs[0] = nullptr;
            set_image_select_choice(select, s->color[0], s->color[1], s->color[2], nullptr);
        }
        // Later choices are held to the new input's size, whether or not the present overlay was
        // dropped.
        if (in)
            set_image_select_limits(select, 1, blend_overlay_types, in->width, in->height, w->run.img, 0);
        warn_blend_profiles(w);
        // False even though work was done, so the message is not claimed as handled.
        return false;
    }
    case popup_list_changed_message:
        // The schema has to store the new operation before the controls are shown again, since
        // visibility is decided from the settings. Going from Filter to Subtract swaps the
        // exposure slider for the strength slider.
        if (take_schema_message<blend_keys>(w, message, wparam, lparam))
        {
            show_schema_controls<blend_keys>(w);
            return true;
        }
        return false;
    default: break;
    }
    return take_schema_message<blend_keys>(w, message, wparam, lparam);
}

const input_toggle_look blend_toggle = {
    .bitmaps = {u"Input.bmp", u"Overlay.bmp"},
    .tips = {u"Display Input Image", u"Display Overlay Image"},
    .named_tip = u"Display Overlay Image (%s)",
};

const transformation_window_steps blend_window = {
    .steps = &blend_steps,
    .class_name = u"blend",
    .help_topic = 650,
    .mask_count = 1,
    .extra_input_count = 1,
    .keys_before_amount = 1,
    .fixed_height = 1,
    .reset_clears_inputs = 1,
    .write_keys = write_schema_keys<blend_keys>,
    .create_controls = create_blend_controls,
    .refresh_controls = refresh_blend_controls,
    .control_message = blend_control_message,
    .input_toggle = &blend_toggle,
    .loaded_mask_name = u"Base Mask",
};

} // namespace

// blend_window points to blend_steps, so this one descriptor publishes both the window and the
// processing under menu_blend.
TRANSFORMATION_DESCRIPTOR(blend) = describe<blend_window>(menu_blend);
