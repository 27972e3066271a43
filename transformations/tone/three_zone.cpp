// Three Zone: the input stretched between a black and a white point, then shadows, midtones
// and highlights each given their own brightness, contrast, saturation and colour balance, and
// blended back through soft zone masks.  It has no amount and no amount masks.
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

struct three_zone_settings
{
    // No row of three_zone_keys covers this field, in line with has_amount = 0 in
    // three_zone_window, so it is neither read from nor written to settings text through that
    // table.
    amount_settings amount;
    // Values 0 to 2 also index the zone lists: amounts and zones in the process setup, and the tab
    // names, colour ids and colour titles in three_zone_parts all run highlight, shadow, midtone.
    // Reordering one means reordering them all. Tab 3 has no zone of its own and shows the amount
    // sliders.
    int32_t whichtab; // 0 Highlight, 1 Shadow, 2 Midtone, 3 Blend
    int32_t display_mode;
    // Reaches the window through its offset in three_zone_parts; the zone_setup built in
    // process_three_zone does not carry it.
    int32_t histexpand;
    // Starts at 1 for fresh settings through the key's fallback, but at 0 when settings are parsed
    // from a line that lacks the key.
    int32_t hsl;
    // Each is limited to 0..255 on its own. The process setup takes bm as its low level and mw as
    // its high one, while the window lists all four in the order b, bm, mw, w.
    int32_t b, w, bm, mw;
    int32_t bmblur, mwblur;
    // 0..255, with 255 as the default. The first three scale the zones in tab order; the last two
    // are the transitions, bm_amount1 at the low level and mw_amount1 at the high one.
    int32_t highlight_amount, shadow_amount, midtone_amount, bm_amount1, mw_amount1;
    zone_settings highlight, shadow, midtone;
};

// ---- settings text ---------------------------------------------------------------------------

const three_zone_settings *three_zone_of(const transformation_window *w)
{
    // The run holds its settings untyped, so this cast is right only for a window whose steps are
    // three_zone_steps, where settings_size matches this record.
    return static_cast<const three_zone_settings *>(w->run.settings);
}

// The tab is a template argument because a key row's shown callback receives only the window; each
// instance is a plain function that already knows its tab.
template<int tab>
bool is_three_zone_tab(const transformation_window *w)
{
    return three_zone_of(w)->whichtab == tab;
}

// Narrows the tab test to 24 and 48 bit RGB input, so the saturation sliders stay hidden for gray
// images.
template<int tab>
bool is_three_zone_colour_tab(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    // The null test must come before the type is read; with no working input the control simply
    // counts as not shown.
    return is_three_zone_tab<tab>(w) && in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// Builds one zone slider row. Adjacent literals join, so u"Contrast Change: " becomes u"Contrast
// Change: %2f%%", and the positive label adds a plus sign. shown_if is passed as a bare template
// name and gets its tab here. Rows 3, 4 and 5 belong to highlight, shadow and midtone, leaving 6
// for the blend amounts.
#define THREE_ZONE_CHANGE(zone, field, key, id, text, tab, shown_if)                                                   \
    {                                                                                                                  \
        .name = key, .offset = offsetof(three_zone_settings, zone.field), .min = -255, .max = 255,                     \
        .control = key_control::slider, .control_id = id, .label = text u"%2f%%",                                      \
        .widest = u"Saturation Change: +100.00%", .to_slider = zone_change_to_slider,                                  \
        .from_slider = zone_change_from_slider, .shown = shown_if<tab>, .label_value = zone_percent,                   \
        .positive_label = text u"+%2f%%", .row = 3 + tab                                                               \
    }
// Names no control: the window reaches these colours through remove_ids and add_ids in
// three_zone_parts. The default is white, 0xffffff.
#define THREE_ZONE_COLOR(zone, field, key)                                                                             \
    {                                                                                                                  \
        .name = key, .kind = key_kind::color, .offset = offsetof(three_zone_settings, zone.field), .max = 255,         \
        .fallback = 0xffffff                                                                                           \
    }
// The key text is spelled from the field name, so renaming a field would change the saved key as
// well. The label takes the id after the slider's: 500 is followed by 501, which is why the ids
// passed in go up by two.
#define THREE_ZONE_AMOUNT(field, id, text)                                                                             \
    {                                                                                                                  \
        .name = u## #field, .offset = offsetof(three_zone_settings, field), .max = 255, .fallback = 255,               \
        .control = key_control::slider, .control_id = id, .label_id = id + 1, .label = text,                           \
        .widest = u"Midtone-Highlight Amount: 100.00%", .to_slider = zone_amount_to_slider,                            \
        .from_slider = zone_amount_from_slider, .shown = is_three_zone_tab<3>, .label_value = zone_percent, .row = 6   \
    }
// Only a key, range and default, with no slider; the window finds the levels by offset. The
// defaults 51 and 204 lie at 20% and 80% of 255.
#define THREE_ZONE_LEVEL(field, fallback_value)                                                                        \
    {.name = u## #field, .offset = offsetof(three_zone_settings, field), .max = 255, .fallback = fallback_value}
// Names no shown test, unlike the amount and change sliders, so the row itself does not tie the
// blur sliders to a tab.
#define THREE_ZONE_BLUR(field, id, text)                                                                               \
    {                                                                                                                  \
        .name = u## #field, .offset = offsetof(three_zone_settings, field), .max = 200, .fallback = 25,                \
        .control = key_control::slider, .control_id = id, .label_id = id + 1, .label = text,                           \
        .widest = u"Midtone-Highlight Blur Radius: 200", .to_slider = zone_blur_to_slider,                             \
        .from_slider = zone_blur_from_slider, .row = 2                                                                 \
    }

// One table drives the defaults, parsing, writing and the window's controls, so a new setting
// needs its row here to take part in any of them. The offsets are valid only within
// three_zone_settings.
constexpr setting_key three_zone_keys[] = {
    {.name = u"whichtab", .kind = key_kind::choice, .offset = offsetof(three_zone_settings, whichtab), .max = 3},
    {.name = u"display_mode",
     .kind = key_kind::choice,
     .offset = offsetof(three_zone_settings, display_mode),
     .max = 2},
    {.name = u"histexpand", .offset = offsetof(three_zone_settings, histexpand), .max = 2},
    {.name = u"hsl", .kind = key_kind::choice, .offset = offsetof(three_zone_settings, hsl), .max = 1, .fallback = 1},
    THREE_ZONE_LEVEL(b, 0),
    THREE_ZONE_LEVEL(w, 255),
    THREE_ZONE_LEVEL(bm, 51),
    THREE_ZONE_LEVEL(mw, 204),
    THREE_ZONE_BLUR(bmblur, 200, u"Shadow-Midtone Blur Radius: %d"),
    THREE_ZONE_BLUR(mwblur, 202, u"Midtone-Highlight Blur Radius: %d"),
    THREE_ZONE_AMOUNT(highlight_amount, 500, u"Highlight Amount: %2f%%"),
    THREE_ZONE_AMOUNT(shadow_amount, 502, u"Shadow Amount: %2f%%"),
    THREE_ZONE_AMOUNT(midtone_amount, 504, u"Midtone Amount: %2f%%"),
    THREE_ZONE_AMOUNT(bm_amount1, 506, u"Shadow-Midtone Amount: %2f%%"),
    THREE_ZONE_AMOUNT(mw_amount1, 508, u"Midtone-Highlight Amount: %2f%%"),
    THREE_ZONE_CHANGE(highlight, brightness, u"highlight_brightness", 407, u"Brightness Change: ", 0,
                      is_three_zone_tab),
    THREE_ZONE_CHANGE(highlight, contrast, u"highlight_contrast", 409, u"Contrast Change: ", 0, is_three_zone_tab),
    THREE_ZONE_CHANGE(highlight, saturation, u"highlight_saturation", 411, u"Saturation Change: ", 0,
                      is_three_zone_colour_tab),
    THREE_ZONE_COLOR(highlight, add, u"highlight_add"),
    THREE_ZONE_COLOR(highlight, remove, u"highlight_remove"),
    THREE_ZONE_CHANGE(shadow, brightness, u"shadow_brightness", 207, u"Brightness Change: ", 1, is_three_zone_tab),
    THREE_ZONE_CHANGE(shadow, contrast, u"shadow_contrast", 209, u"Contrast Change: ", 1, is_three_zone_tab),
    THREE_ZONE_CHANGE(shadow, saturation, u"shadow_saturation", 211, u"Saturation Change: ", 1,
                      is_three_zone_colour_tab),
    THREE_ZONE_COLOR(shadow, add, u"shadow_add"),
    THREE_ZONE_COLOR(shadow, remove, u"shadow_remove"),
    THREE_ZONE_CHANGE(midtone, brightness, u"midtone_brightness", 307, u"Brightness Change: ", 2, is_three_zone_tab),
    THREE_ZONE_CHANGE(midtone, contrast, u"midtone_contrast", 309, u"Contrast Change: ", 2, is_three_zone_tab),
    THREE_ZONE_CHANGE(midtone, saturation, u"midtone_saturation", 311, u"Saturation Change: ", 2,
                      is_three_zone_colour_tab),
    THREE_ZONE_COLOR(midtone, add, u"midtone_add"),
    THREE_ZONE_COLOR(midtone, remove, u"midtone_remove"),
};

#undef THREE_ZONE_CHANGE
#undef THREE_ZONE_COLOR
#undef THREE_ZONE_AMOUNT
#undef THREE_ZONE_LEVEL
#undef THREE_ZONE_BLUR

// A line without hsl means HSV highlights; one without the transition amounts reads their
// older keys.
bool parse_three_zone_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<three_zone_settings *>(settings);
    // Has to precede the parse: an hsl key in the line then overwrites the 0, whereas setting it
    // afterwards would discard what was read. The table's own fallback of 1 does not suit such
    // lines.
    s->hsl = 0;
    // A true result goes straight back to the caller, and the older keys are not looked at.
    if (parse_schema_keys<three_zone_keys>(settings, count, tokens))
        return true;
    // A second pass over the same tokens, since the table knows only the newer names. Both names
    // are passed along with the field to fill.
    read_old_transition_key(count, tokens, u"bm_amount1", u"bm_amount", &s->bm_amount1);
    read_old_transition_key(count, tokens, u"mw_amount1", u"mw_amount", &s->mw_amount1);
    return false;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_three_zone(transformation_run *run)
{
    const auto *s = static_cast<const three_zone_settings *>(run->settings);
    // Translates the record into the form the zone engine takes. The two transition amounts go in
    // fields of their own here, whereas the window's amounts list holds all five together.
    const zone_setup setup = {
        .zone_count = 3,
        .tab = s->whichtab,
        .display_mode = s->display_mode,
        .hsl = s->hsl,
        .b = s->b,
        .w = s->w,
        .low = s->bm,
        .high = s->mw,
        .low_blur = s->bmblur,
        .high_blur = s->mwblur,
        .amounts = {s->highlight_amount, s->shadow_amount, s->midtone_amount},
        .low_transition = s->bm_amount1,
        .high_transition = s->mw_amount1,
        .zones = {s->highlight, s->shadow, s->midtone},
    };
    // The cast relies on state_size in three_zone_steps being that of zone_state; free_zone_run is
    // the matching release.
    return process_zones(run, setup, static_cast<zone_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps three_zone_steps = {
    .command = u"three_zone",
    .title = u"Three Zone",
    .settings_size = sizeof(three_zone_settings),
    .state_size = sizeof(zone_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<three_zone_keys>,
    .parse_keys = parse_three_zone_keys,
    .process = process_three_zone,
    .free_state = free_zone_run,
};

// ---- window ----------------------------------------------------------------------------------

constexpr zone_window_parts three_zone_parts = {
    .zone_count = 3,
    .tab = offsetof(three_zone_settings, whichtab),
    .display_mode = offsetof(three_zone_settings, display_mode),
    .histexpand = offsetof(three_zone_settings, histexpand),
    .hsl = offsetof(three_zone_settings, hsl),
    .levels = {offsetof(three_zone_settings, b), offsetof(three_zone_settings, bm), offsetof(three_zone_settings, mw),
               offsetof(three_zone_settings, w)},
    .blurs = {offsetof(three_zone_settings, bmblur), offsetof(three_zone_settings, mwblur)},
    .blur_count = 2,
    .amounts = {offsetof(three_zone_settings, highlight_amount), offsetof(three_zone_settings, shadow_amount),
                offsetof(three_zone_settings, midtone_amount), offsetof(three_zone_settings, bm_amount1),
                offsetof(three_zone_settings, mw_amount1)},
    .amount_count = 5,
    .zones = {offsetof(three_zone_settings, highlight), offsetof(three_zone_settings, shadow),
              offsetof(three_zone_settings, midtone)},
    .tab_names = {u"Highlight", u"Shadow", u"Midtone", u"Blend"},
    .display_tips = {u"Display Zones", u"Display Masks", u"Show Image After Adjustment"},
    .remove_ids = {412, 212, 312},
    .add_ids = {413, 213, 313},
    .remove_titles = {u"Highlight Remove Color", u"Shadow Remove Color", u"Midtone Remove Color"},
    .add_titles = {u"Highlight Add Color", u"Shadow Add Color", u"Midtone Add Color"},
    .reset_items = {u"Reset &Mask Settings", u"Reset &Highlight Adjustment Settings",
                    u"Reset &Shadow Adjustment Settings", u"Reset M&idtone Adjustment Settings",
                    u"Reset &Blend Settings"},
    .keys = three_zone_keys,
    .key_count = std::size(three_zone_keys),
};

// The window callbacks have no parameter for the parts table, so this and the next three functions
// exist to bind three_zone_parts to the shared zone window code.
int create_three_zone_controls(transformation_window *w, int x, int y, int *width)
{
    return create_zone_window_controls(w, three_zone_parts, x, y, width);
}

void refresh_three_zone_controls(transformation_window *w)
{
    refresh_zone_window_controls(w, three_zone_parts);
}

void extend_three_zone_menu(transformation_window *w, HMENU menu)
{
    extend_zone_settings_menu(w, three_zone_parts, menu);
}

// The shared handler's result is returned unchanged, so the caller learns whether the message was
// taken.
bool take_three_zone_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    return take_zone_control_message(w, three_zone_parts, message, wparam, lparam);
}

// Writing uses the same key table as parsing, which keeps saved names and read names in step.
// take_zone_window_message is plugged in directly because, unlike the other callbacks, it gets no
// parts table.
const transformation_window_steps three_zone_window = {
    .steps = &three_zone_steps,
    .class_name = u"three zone",
    .window_title = u"Three Zone Adjustment",
    .help_topic = 1480,
    .has_amount = 0,
    .fixed_height = 1,
    .write_keys = write_schema_keys<three_zone_keys>,
    .create_controls = create_three_zone_controls,
    .refresh_controls = refresh_three_zone_controls,
    .extend_settings_menu = extend_three_zone_menu,
    .control_message = take_three_zone_message,
    .window_message = take_zone_window_message,
};

} // namespace

// Stands outside the unnamed namespace that keeps the rest local, and ties the menu id and caption
// to the window, which in turn leads to the processing steps.
TRANSFORMATION_DESCRIPTOR(three_zone) = describe<three_zone_window>(menu_three_zone, u"Three-Zone");
