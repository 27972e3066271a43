// Two Zone: the input stretched between a black and a white point, then shadows and highlights
// each given their own brightness, contrast, saturation and colour balance, and blended back
// through one soft zone mask.  It has no amount and no amount masks.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/zone_engine.h"
#include "transformations/tone/zone_window.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct two_zone_settings
{
    amount_settings amount;
    int32_t whichtab; // 0 Highlight, 1 Shadow, 2 Blend
    int32_t display_mode;
    int32_t histexpand;
    int32_t hsl;
    // Points on a 0..255 scale of the input, whatever its depth: black, white, and the split
    // between shadows and highlights. process_two_zone hands bw to the engine as both low and
    // high, which leaves no room for a midtone zone.
    int32_t b, w, bw;
    int32_t blur;
    // All three run 0..255 and fall back to 255. The first two weigh their zone in the blend.
    // transition_amount1 works the other way round: 255 mixes in none of the unadjusted input, and
    // lower values let more of it through where the zone mask is soft.
    int32_t highlight_amount, shadow_amount, transition_amount1;
    zone_settings highlight, shadow;
};

// ---- settings text ---------------------------------------------------------------------------

const two_zone_settings *two_zone_of(const transformation_window *w)
{
    return static_cast<const two_zone_settings *>(w->run.settings);
}

// The tab is a template argument so that each instance is a plain function of the window, which
// the .shown slot of a key can hold.
template<int tab>
bool is_two_zone_tab(const transformation_window *w)
{
    return two_zone_of(w)->whichtab == tab;
}

// Saturation needs colour, so its sliders show only on their tab and for RGB input. The working
// input can be null and is tested before its type is read; the slider is then hidden.
template<int tab>
bool is_two_zone_colour_tab(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return is_two_zone_tab<tab>(w) && in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// One signed slider of a zone. The engine's scale is -255..255, where 255 is a full change; the
// labels present it as a percentage, the positive one with a plus sign. shown_if arrives as a bare
// template name and gets its tab here, and row 3 + tab puts highlights on row 3 and shadows on row
// 4.
#define TWO_ZONE_CHANGE(zone, field, key, id, text, tab, shown_if)                                                     \
    {                                                                                                                  \
        .name = key, .offset = offsetof(two_zone_settings, zone.field), .min = -255, .max = 255,                       \
        .control = key_control::slider, .control_id = id, .label = text u"%2f%%",                                      \
        .widest = u"Saturation Change: +100.00%", .to_slider = zone_change_to_slider,                                  \
        .from_slider = zone_change_from_slider, .shown = shown_if<tab>, .label_value = zone_percent,                   \
        .positive_label = text u"+%2f%%", .row = 3 + tab                                                               \
    }
// Colours fall back to white, 255 in each component, which is_zone_neutral counts as no change.
#define TWO_ZONE_COLOR(zone, field, key)                                                                               \
    {                                                                                                                  \
        .name = key, .kind = key_kind::color, .offset = offsetof(two_zone_settings, zone.field), .max = 255,           \
        .fallback = 0xffffff                                                                                           \
    }
// u## #field turns the member's name into a UTF-16 key, so renaming the member would also rename
// its key in the settings text. The sliders share row 5 and show only on tab 2, Blend.
#define TWO_ZONE_AMOUNT(field, id, text)                                                                               \
    {                                                                                                                  \
        .name = u## #field, .offset = offsetof(two_zone_settings, field), .max = 255, .fallback = 255,                 \
        .control = key_control::slider, .control_id = id, .label = text, .widest = u"Transition Amount: 100.00%",      \
        .to_slider = zone_amount_to_slider, .from_slider = zone_amount_from_slider, .shown = is_two_zone_tab<2>,       \
        .label_value = zone_percent, .row = 5                                                                          \
    }
#define TWO_ZONE_LEVEL(field, fallback_value)                                                                          \
    {.name = u## #field, .offset = offsetof(two_zone_settings, field), .max = 255, .fallback = fallback_value}

// One table drives defaults, parsing, writing and the window alike, so a member added to the
// struct without an entry here is unknown to all four. The fallbacks 0, 255 and 128 of b, w and bw
// mean no stretch and a split in the middle.
constexpr setting_key two_zone_keys[] = {
    {.name = u"whichtab", .kind = key_kind::choice, .offset = offsetof(two_zone_settings, whichtab), .max = 2},
    {.name = u"display_mode", .kind = key_kind::choice, .offset = offsetof(two_zone_settings, display_mode), .max = 2},
    {.name = u"histexpand", .offset = offsetof(two_zone_settings, histexpand), .max = 2},
    {.name = u"hsl", .kind = key_kind::choice, .offset = offsetof(two_zone_settings, hsl), .max = 1, .fallback = 1},
    TWO_ZONE_LEVEL(b, 0),
    TWO_ZONE_LEVEL(w, 255),
    TWO_ZONE_LEVEL(bw, 128),
    {.name = u"blur",
     .offset = offsetof(two_zone_settings, blur),
     .max = 200,
     .fallback = 25,
     .control = key_control::slider,
     .control_id = 200,
     .label_id = 201,
     .label = u"Blur Radius: %d",
     .widest = u"Blur Radius: 200",
     .to_slider = zone_blur_to_slider,
     .from_slider = zone_blur_from_slider,
     .row = 2},
    TWO_ZONE_AMOUNT(highlight_amount, 501, u"Highlight Amount: %2f%%"),
    TWO_ZONE_AMOUNT(shadow_amount, 503, u"Shadow Amount: %2f%%"),
    TWO_ZONE_AMOUNT(transition_amount1, 505, u"Transition Amount: %2f%%"),
    TWO_ZONE_CHANGE(highlight, brightness, u"highlight_brightness", 401, u"Brightness Change: ", 0, is_two_zone_tab),
    TWO_ZONE_CHANGE(highlight, contrast, u"highlight_contrast", 403, u"Contrast Change: ", 0, is_two_zone_tab),
    TWO_ZONE_CHANGE(highlight, saturation, u"highlight_saturation", 405, u"Saturation Change: ", 0,
                    is_two_zone_colour_tab),
    TWO_ZONE_COLOR(highlight, add, u"highlight_add"),
    TWO_ZONE_COLOR(highlight, remove, u"highlight_remove"),
    TWO_ZONE_CHANGE(shadow, brightness, u"shadow_brightness", 301, u"Brightness Change: ", 1, is_two_zone_tab),
    TWO_ZONE_CHANGE(shadow, contrast, u"shadow_contrast", 303, u"Contrast Change: ", 1, is_two_zone_tab),
    TWO_ZONE_CHANGE(shadow, saturation, u"shadow_saturation", 305, u"Saturation Change: ", 1, is_two_zone_colour_tab),
    TWO_ZONE_COLOR(shadow, add, u"shadow_add"),
    TWO_ZONE_COLOR(shadow, remove, u"shadow_remove"),
};

#undef TWO_ZONE_CHANGE
#undef TWO_ZONE_COLOR
#undef TWO_ZONE_AMOUNT
#undef TWO_ZONE_LEVEL

// A line without hsl means HSV highlights; one without transition_amount1 reads the older key.
bool parse_two_zone_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<two_zone_settings *>(settings);
    // Set before the parse, so that an hsl key in the line can still overwrite it. The schema's
    // fallback of 1 serves fresh settings.
    s->hsl = 0;
    // True means failure, and the older transition key is then not looked at.
    if (parse_schema_keys<two_zone_keys>(settings, count, tokens))
        return true;
    read_old_transition_key(count, tokens, u"transition_amount1", u"transition_amount", &s->transition_amount1);
    return false;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_two_zone(transformation_run *run)
{
    const auto *s = static_cast<const two_zone_settings *>(run->settings);
    // The engine also handles three zones, so the settings are spread over its fields: one
    // boundary and one blur fill both the low and the high slot, the third zone stays empty with
    // amount 0, and low_transition 255 gives a shadow band no weight. Highlight comes before
    // shadow in amounts and zones, matching tab numbers 0 and 1.
    const zone_setup setup = {
        .zone_count = 2,
        .tab = s->whichtab,
        .display_mode = s->display_mode,
        .hsl = s->hsl,
        .b = s->b,
        .w = s->w,
        .low = s->bw,
        .high = s->bw,
        .low_blur = s->blur,
        .high_blur = s->blur,
        .amounts = {s->highlight_amount, s->shadow_amount, 0},
        .low_transition = 255,
        .high_transition = s->transition_amount1,
        .zones = {s->highlight, s->shadow, {}},
    };
    // process_zones keeps the expanded input and the masks in this state, so a run that differs
    // only in the zone sliders can skip rebuilding both.
    return process_zones(run, setup, static_cast<zone_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps two_zone_steps = {
    .command = u"two_zone",
    .title = u"Two Zone",
    .settings_size = sizeof(two_zone_settings),
    .state_size = sizeof(zone_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<two_zone_keys>,
    .parse_keys = parse_two_zone_keys,
    .process = process_two_zone,
    .free_state = free_zone_run,
};

// ---- window ----------------------------------------------------------------------------------

constexpr zone_window_parts two_zone_parts = {
    .zone_count = 2,
    .tab = offsetof(two_zone_settings, whichtab),
    .display_mode = offsetof(two_zone_settings, display_mode),
    .histexpand = offsetof(two_zone_settings, histexpand),
    .hsl = offsetof(two_zone_settings, hsl),
    .levels = {offsetof(two_zone_settings, b), offsetof(two_zone_settings, bw), offsetof(two_zone_settings, w)},
    .blurs = {offsetof(two_zone_settings, blur)},
    .blur_count = 1,
    .amounts = {offsetof(two_zone_settings, highlight_amount), offsetof(two_zone_settings, shadow_amount),
                offsetof(two_zone_settings, transition_amount1)},
    .amount_count = 3,
    .zones = {offsetof(two_zone_settings, highlight), offsetof(two_zone_settings, shadow)},
    .tab_names = {u"Highlight", u"Shadow", u"Blend"},
    .display_tips = {u"Show Zones", u"Show Masks", u"Show Image After Adjustment"},
    .remove_ids = {406, 306},
    .add_ids = {407, 307},
    .remove_titles = {u"Highlight Remove Color", u"Shadow Remove Color"},
    .add_titles = {u"Highlight Add Color", u"Shadow Add Color"},
    .reset_items = {u"Reset &Mask Settings", u"Reset &Highlight Adjustment Settings",
                    u"Reset &Shadow Adjustment Settings", u"Reset &Blend Amount Settings"},
    .keys = two_zone_keys,
    .key_count = std::size(two_zone_keys),
};

// The window slots take plain functions with no argument for the parts; this wrapper and the three
// after it bind two_zone_parts to the shared zone window code.
int create_two_zone_controls(transformation_window *w, int x, int y, int *width)
{
    return create_zone_window_controls(w, two_zone_parts, x, y, width);
}

void refresh_two_zone_controls(transformation_window *w)
{
    refresh_zone_window_controls(w, two_zone_parts);
}

void extend_two_zone_menu(transformation_window *w, HMENU menu)
{
    extend_zone_settings_menu(w, two_zone_parts, menu);
}

bool take_two_zone_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    return take_zone_control_message(w, two_zone_parts, message, wparam, lparam);
}

// write_keys uses the same schema table as the parser, so key names and ranges stay in step.
// window_message is taken from the shared code directly, as it is not given the parts.
const transformation_window_steps two_zone_window = {
    .steps = &two_zone_steps,
    .class_name = u"two zone",
    .window_title = u"Two Zone Adjustment",
    .help_topic = 1520,
    .has_amount = 0,
    .fixed_height = 1,
    .write_keys = write_schema_keys<two_zone_keys>,
    .create_controls = create_two_zone_controls,
    .refresh_controls = refresh_two_zone_controls,
    .extend_settings_menu = extend_two_zone_menu,
    .control_message = take_two_zone_message,
    .window_message = take_zone_window_message,
};

} // namespace

// Everything above sits in the unnamed namespace, so this descriptor is the way in: it names the
// window, whose steps pointer leads on to the parser and the process function.
TRANSFORMATION_DESCRIPTOR(two_zone) = describe<two_zone_window>(menu_two_zone, u"Two-Zone");
