// Convert: changes an image's pixel type (bilevel, 8-bit gray, 8-bit RGB, 16-bit gray, 16-bit
// RGB) in either direction, without a target profile.  No amount and no mask.
#include <cstddef>
#include <cstdint>

#include "controls/popup_list.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"
#include "transformations/color/image_conversion.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct convert_settings
{
    amount_settings amount; // unused: this transformation has no amount
    int32_t otype;          // the target pixel type 1..5; 0 until chosen from the input's type
};

constexpr int32_t otype_from_input = 0;

// ---- settings text ---------------------------------------------------------------------------

// A type outside the list keeps the default, which follows the input.  The popup lists the
// types from 1, so the window shows it itself.
constexpr setting_key convert_keys[] = {
    {.name = u"otype", .offset = offsetof(convert_settings, otype), .min = pixel_type_bilevel,
     .max = pixel_type_rgb48, .fallback = otype_from_input},
};

// ---- preparation -----------------------------------------------------------------------------

// The default target proposes the other common form of the input: 8-bit gray for bilevel,
// 24-bit colour and 16-bit gray, 24-bit colour for 8-bit gray and 48-bit colour.
void choose_default_otype(convert_settings *s, const pixel_buffer *input)
{
    if (s->otype != otype_from_input || !input)
        return;
    switch (input->type)
    {
    case pixel_type_bilevel:
    case pixel_type_rgb24:
    case pixel_type_gray16: s->otype = pixel_type_gray8; break;
    case pixel_type_gray8:
    case pixel_type_rgb48: s->otype = pixel_type_rgb24; break;
    default: break;
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t convert_types = pixel_type_bit(pixel_type_bilevel) | pixel_type_bit(pixel_type_gray8) |
                                   pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_gray16) |
                                   pixel_type_bit(pixel_type_rgb48);

// Not a row kernel: the conversion makes an output of another type in one go.
uint8_t process_convert(transformation_run *run)
{
    if (refuse_input_type(run, convert_types))
        return 1;
    const pixel_buffer *in = run->working_input;
    auto *s = static_cast<convert_settings *>(run->settings);
    choose_default_otype(s, in);
    return convert_image_type(in, run->output, uint32_t(s->otype)) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps convert_steps = {
    .command = u"convert",
    .title = u"Convert",
    .settings_size = sizeof(convert_settings),
    .set_defaults = set_schema_defaults<convert_keys>,
    .parse_keys = parse_schema_keys<convert_keys>,
    .process = process_convert,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int target_list_id = 101;
constexpr int source_label_id = 102;

// Indexed by pixel type.
constexpr const char16_t *source_labels[] = {
    u"Convert from:",
    u"Convert from: 1-bit Binary",
    u"Convert from: 8-bit Black and White",
    u"Convert from: 24-bit Color",
    u"Convert from: 16-bit Black and White",
    u"Convert from: 48-bit Color",
    nullptr,
};

convert_settings *convert_settings_of(transformation_window *w)
{
    return static_cast<convert_settings *>(w->run.settings);
}

const char16_t *source_label_of(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && in->type <= pixel_type_rgb48 ? source_labels[in->type] : source_labels[0];
}

int create_convert_controls(transformation_window *w, int x, int y, int *width)
{
    choose_default_otype(convert_settings_of(w), w->run.working_input);
    const int top = y;
    *width = 0;
    add_label_row(w, x, &y, width, source_label_of(w), source_labels, source_label_id);
    add_popup_list_row(w, x, &y, width, convert_settings_of(w)->otype - 1,
                       u"Convert To:\0"
                       u"1-bit Binary\0"
                       u"8-bit Black and White\0"
                       u"24-bit Color\0"
                       u"16-bit Black and White\0"
                       u"48-bit Color\0"
                       u"\u0001",
                       target_list_id);
    return y - top - w->font.spacing;
}

void refresh_convert_controls(transformation_window *w)
{
    choose_default_otype(convert_settings_of(w), w->run.working_input);
    SetWindowTextW(GetDlgItem(w->window, source_label_id), source_label_of(w));
    set_popup_list_selection(GetDlgItem(w->window, target_list_id), convert_settings_of(w)->otype - 1);
}

bool convert_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != popup_list_changed_message || wparam != target_list_id)
        return false;
    const int32_t otype = int32_t(lparam) + 1;
    if (otype == convert_settings_of(w)->otype)
        return false;
    convert_settings_of(w)->otype = otype;
    return true;
}

const transformation_window_steps convert_window = {
    .steps = &convert_steps,
    .class_name = u"convert",
    .help_topic = 840,
    .has_amount = 0,
    .fixed_size = 1,
    .minimize_box = 0,
    .write_keys = write_schema_keys<convert_keys>,
    .create_controls = create_convert_controls,
    .refresh_controls = refresh_convert_controls,
    .control_message = convert_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(convert) = describe<convert_window>(menu_convert);
