// File New: a new top-level image of one colour, of a chosen pixel type, size and resolution,
// or of the type, size and resolution of a reference image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/popup_list.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/preferences.h"
#include "transformations/generated/file_new.h"
#include "framework/transformation_menu_ids.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "platform/win/win.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/generated/generator_fields.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct file_new_settings
{
    amount_settings amount; // unused: no amount
    int32_t type;           // pixel type 1..5
    int32_t width, height;  // pixels, 2..100,000
    // Changes how lengths are shown and typed; width and height stay in pixels whatever the unit.
    int32_t units;          // how the sizes read: 0 pixels, 1 in, 2 mm, 3 cm
    double resolution;      // dpi
    int32_t red, green, blue;
};

file_new_settings *file_new_settings_of(void *settings)
{
    return static_cast<file_new_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

void set_file_new_defaults(void *settings)
{
    // The defaults give a white 24-bit image of 100 by 100 pixels, one inch square at 100 dpi.
    file_new_settings *s = file_new_settings_of(settings);
    s->type = pixel_type_rgb24;
    s->width = s->height = 100;
    s->units = units_pixels;
    s->resolution = 100.0;
    s->red = s->green = s->blue = 255;
}

// Values only a line can bring are held to what the window offers.
bool parse_file_new_keys(void *settings, int count, const char16_t *const *tokens)
{
    file_new_settings *s = file_new_settings_of(settings);
    // The locals start from the present settings, so a key that is absent leaves its setting
    // alone. units is the exception: it starts at 0, and a line without it reads in pixels.
    int32_t type = s->type, width = s->width, height = s->height, units = 0;
    double dpi = s->resolution;
    get_int_arg(count, tokens, u"type", &type);
    get_int_arg(count, tokens, u"nx", &width);
    get_int_arg(count, tokens, u"ny", &height);
    get_int_arg(count, tokens, u"units", &units);
    get_double_arg(count, tokens, u"dpi", &dpi);
    get_color_arg(count, tokens, u"color", &s->red, &s->green, &s->blue);
    // The range test relies on the pixel types being numbered without gaps from bilevel to rgb48.
    if (type >= int32_t(pixel_type_bilevel) && type <= int32_t(pixel_type_rgb48))
        s->type = type;
    // A size out of range is dropped, not clamped: nx 200000 leaves the width as it was.
    if (width >= 2 && width <= 100000)
        s->width = width;
    if (height >= 2 && height <= 100000)
        s->height = height;
    s->units = units >= units_pixels && units <= units_cm ? units : units_pixels;
    // A NaN fails both comparisons and is dropped like any other bad resolution.
    if (dpi > 0 && dpi <= 1000000)
        s->resolution = dpi;
    return false;
}

int write_file_new_line(const transformation_window *w, char16_t *out, size_t size)
{
    const file_new_settings *s = file_new_settings_of(w->run.settings);
    begin_c_number_format();
    // The colour is packed with red in the low byte: red 255, green 128, blue 0 becomes 0x80FF.
    // file_new_control_message unpacks the swatch's colour in the same order.
    const int n = format_text_c(out, size, u"file_new 0 type %d nx %d ny %d units %d dpi %5zf color %x", s->type,
                                s->width, s->height, s->units, s->resolution,
                                s->red | s->green << 8 | s->blue << 16);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

// The reference image, when it has pixels, gives type, size and resolution.
void take_file_new_reference(image *img, file_new_settings *s)
{
    const pixel_buffer *reference = img && img->input_count > 0 ? get_input_pixel_buffer(img, 0) : nullptr;
    // Without usable pixels, or with a type outside the five offered here, the settings stay as
    // typed.
    if (!has_pixels(reference) || reference->type < pixel_type_bilevel || reference->type > pixel_type_rgb48)
        return;
    // The values are written into the settings themselves, so they remain when the reference is
    // later removed. Units and colour are not taken from it.
    s->type = int32_t(reference->type);
    s->width = reference->width, s->height = reference->height;
    s->resolution = reference->resolution;
}

// Returns true on failure, with the output freed; process_file_new turns that into 1.
bool create_file_new_image(const file_new_settings *s, pixel_buffer *out)
{
    const bool rgb = s->type == pixel_type_rgb24 || s->type == pixel_type_rgb48;
    // A bilevel image gets no profile; the others get the working profile for gray or RGB to match
    // their channels.
    const profile_view profile = s->type == pixel_type_bilevel ? profile_view{} : get_working_profile(rgb);
    // The first row is filled and copied to every other, spare bytes as the allocator left them.
    if (alloc_pixel_buffer_with_profile_for_overwrite(out, uint32_t(s->type), s->width, s->height, s->resolution,
                                                      profile.bytes, profile.bytes ? profile.size : 0, nullptr))
    {
        free_pixel_buffer(out);
        return true;
    }
    // The one-channel types draw this brightness; the RGB types use the three components directly.
    const int luma = get_luma8(s->red, s->green, s->blue);
    const int64_t row_bytes = get_pixel_row_bytes(out->type, out->width);
    uint8_t *first = out->rows[0];
    // The same row seen as 16-bit samples, used by the two 16-bit types below.
    uint16_t *first16 = reinterpret_cast<uint16_t *>(first);
    switch (s->type)
    {
    // Pixels are packed into bits, so whole bytes are set, including the unused bits at the row's
    // end. A brightness of 128 or more gives white, all bits set.
    case pixel_type_bilevel: std::memset(first, luma >= 128 ? 0xFF : 0x00, size_t(row_bytes)); break;
    case pixel_type_gray8: std::memset(first, luma, size_t(out->width)); break;
    // Samples lie in the order blue, green, red, here and in the 48-bit case.
    case pixel_type_rgb24:
        for (int32_t x = 0; x < out->width; x++)
            first[3 * x] = uint8_t(s->blue), first[3 * x + 1] = uint8_t(s->green), first[3 * x + 2] = uint8_t(s->red);
        break;
    // The factor 257 maps 0..255 exactly onto 0..65535: 255 * 257 = 65535, and 128 becomes 32896.
    case pixel_type_gray16: std::fill(first16, first16 + out->width, uint16_t(luma * 257)); break;
    case pixel_type_rgb48:
        for (int32_t x = 0; x < out->width; x++)
            first16[3 * x] = uint16_t(s->blue * 257), first16[3 * x + 1] = uint16_t(s->green * 257),
                        first16[3 * x + 2] = uint16_t(s->red * 257);
        break;
    default: break;
    }
    // Row 0 is the source, so copying starts at row 1. Each target is reached through its own row
    // pointer, with no assumption about the distance between rows.
    for (int32_t y = 1; y < out->height; y++)
        std::memcpy(out->rows[y], first, size_t(row_bytes));
    return false;
}

uint8_t process_file_new(transformation_run *run)
{
    file_new_settings *s = file_new_settings_of(run->settings);
    // The reference is applied again before drawing, to the run's own settings rather than a copy,
    // so these settings describe the image that was made.
    take_file_new_reference(run->img, s);
    return create_file_new_image(s, run->output) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps file_new_steps = {
    .command = u"file_new",
    .title = u"File New",
    .settings_size = sizeof(file_new_settings),
    .set_defaults = set_file_new_defaults,
    .parse_keys = parse_file_new_keys,
    .process = process_file_new,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int file_new_type_list_id = 100;
constexpr int file_new_width_field_id = 101;
constexpr int file_new_height_field_id = 102;
constexpr int units_list_id = 103;
constexpr int file_new_resolution_field_id = 104;
constexpr int file_new_color_swatch_id = 105;
constexpr int file_new_reference_select_id = 106;

// Typed fields: width, height, resolution.
struct file_new_window
{
    // These child windows go away with their parent, so WM_DESTROY frees this struct and leaves
    // the handles alone.
    HWND type_list, units_list, swatch, reference;
    typed_field_group typed;
};

file_new_window *file_new_of(transformation_window *w)
{
    // Null until create_file_new_controls has made the struct and again after WM_DESTROY, hence
    // the tests in the callers.
    return static_cast<file_new_window *>(w->own);
}

int file_new_right_of(HWND h)
{
    // The right edge of a control in its parent's client coordinates, the ones in which controls
    // are placed; 0 when there is no control to measure.
    RECT r{};
    if (!h || !GetWindowRect(h, &r))
        return 0;
    // GetWindowRect answers in screen coordinates, which would shift the next control by the
    // window's position if used as they are.
    POINT p{r.right, r.top};
    ScreenToClient(GetParent(h), &p);
    return p.x;
}

void refresh_file_new_controls(transformation_window *w)
{
    file_new_window *fw = file_new_of(w);
    if (!fw)
        return;
    file_new_settings *s = file_new_settings_of(w->run.settings);
    // The reference comes first, so that the fields below show its type, size and resolution
    // instead of the stored ones it replaces.
    take_file_new_reference(w->run.img, s);
    // Types count from 1 and list entries from 0; file_new_control_message adds the 1 back.
    set_popup_list_selection(fw->type_list, s->type - 1);
    set_popup_list_selection(fw->units_list, s->units);
    char16_t text[64];
    // The unit and the resolution decide the text: 100 pixels at 100 dpi read as 1 in inches and
    // 2.54 in cm.
    format_length_in_units(s->width, s->units, s->resolution, text, 64);
    set_typed_text(&fw->typed, 0, text);
    format_length_in_units(s->height, s->units, s->resolution, text, 64);
    set_typed_text(&fw->typed, 1, text);
    format_text_c(text, 64, u"%3zf", s->resolution);
    set_typed_text(&fw->typed, 2, text);
    set_color_swatch_rgb(fw->swatch, s->red, s->green, s->blue);
    // The choice shown follows the image's actual input, so it also clears after the input is
    // removed.
    image *reference = w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
    set_image_select_choice(fw->reference, -1, 0, 0, reference);
}

int create_file_new_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        // calloc leaves the handles and the typed fields' state zeroed. When it fails no control
        // is made and the height is 0.
        w->own = std::calloc(1, sizeof(file_new_window));
        if (!w->own)
            return 0;
    }
    file_new_window *fw = file_new_of(w);
    const file_new_settings *s = file_new_settings_of(w->run.settings);
    const int sp = w->font.spacing, row_h = w->font.control_height;
    const int field_w = get_text_width(u"9999999", w->window, &w->font) + 2 * sp;
    // right is kept relative to x and becomes the width reported to the caller.
    int yy = y, right = 0;
    fw->reference = create_image_select(x, yy, w->window, w->run.img, u"Reference Image:", u"", -1, 0, 0,
                                        file_new_reference_select_id, -1, -1, -1, -1, w->run.img, 0, nullptr);
    right = std::max(right, file_new_right_of(fw->reference) - x);
    yy += row_h;
    // The entries are separated by null characters. Before a digit the null is written with three
    // octal digits, because an escape takes up to three: \024 would be a single character, while
    // \00024 is a null followed by 24.
    fw->type_list = create_popup_list(x, yy, w->window, s->type - 1,
                                      u"Type:\0Binary\0008-bit Black and White\00024-bit Color\000"
                                      u"16-bit Black and White\00048-bit Color\0\u0001",
                                      file_new_type_list_id);
    right = std::max(right, file_new_right_of(fw->type_list) - x);
    yy += row_h;
    HWND width_field = add_typed_field(w, &fw->typed, 0, x, yy, u"Width:", 0, field_w, file_new_width_field_id);
    // Placed after the width field, but the unit applies to the height as well.
    fw->units_list = create_popup_list(file_new_right_of(width_field) + sp, yy, w->window, s->units,
                                       u"\0pixels\0in\0mm\0cm\0\u0001", units_list_id);
    right = std::max(right, file_new_right_of(fw->units_list) - x);
    yy += row_h;
    add_typed_field(w, &fw->typed, 1, x, yy, u"Height:", 0, field_w, file_new_height_field_id);
    yy += row_h;
    HWND resolution = add_typed_field(w, &fw->typed, 2, x, yy, u"Resolution (dpi): ", 0, field_w,
                                      file_new_resolution_field_id);
    right = std::max(right, file_new_right_of(resolution) - x);
    yy += row_h;
    fw->swatch = create_color_swatch(x, yy, w->window, u"Image Color: ", u"Image Color", s->red, s->green, s->blue,
                                     file_new_color_swatch_id, 1, 0);
    right = std::max(right, file_new_right_of(fw->swatch) - x);
    yy += row_h + sp;
    *width = right;
    // Runs last because it writes to the controls made above; the typed fields get their text
    // here.
    refresh_file_new_controls(w);
    return yy - y;
}

// Resolution, then width and height in the new resolution; each accepted value is kept even
// when a later one is refused.  True at the first refusal.
bool check_file_new_fields(transformation_window *w)
{
    // fw is used without a test, so callers must have checked that the struct exists.
    file_new_window *fw = file_new_of(w);
    file_new_settings *s = file_new_settings_of(w->run.settings);
    char16_t text[256];
    // The resolution must be settled first because lengths in physical units are converted with
    // it: 2 in is 600 pixels at 300 dpi but 200 at 100 dpi.
    GetWindowTextW(fw->typed.fields[2], text, 256);
    if (check_resolution_text(text, &s->resolution))
        return true;
    GetWindowTextW(fw->typed.fields[0], text, 256);
    if (check_size_text(text, s->units, s->resolution, false, &s->width))
        return true;
    GetWindowTextW(fw->typed.fields[1], text, 256);
    return check_size_text(text, s->units, s->resolution, true, &s->height);
}

// Typed fields still waiting for their timer are checked first; a refusal keeps the window.
bool file_new_before_confirm(transformation_window *w)
{
    file_new_window *fw = file_new_of(w);
    // With no typed text pending the settings are already current, and confirmation goes on
    // without another check.
    if (!fw || !take_pending_typed(w, &fw->typed))
        return false;
    const bool refused = check_file_new_fields(w);
    // Done after a refusal too: values accepted before it are shown, and the refused text gives
    // way to the stored value.
    refresh_file_new_controls(w);
    if (!refused)
        w->run.img->output_pending = 1;
    return refused;
}

bool file_new_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    file_new_window *fw = file_new_of(w);
    file_new_settings *s = file_new_settings_of(w->run.settings);
    if (!fw)
        return false;
    switch (message)
    {
    case popup_list_changed_message:
        if (wparam == file_new_type_list_id)
        {
            // Choosing the type already set is no change, and the reference is kept.
            if (int32_t(lparam) + 1 == s->type)
                return false;
            // The reference has to go first. While it is attached, take_file_new_reference would
            // put its type back over the new one.
            forget_generator_reference(w, fw->reference);
            s->type = int32_t(lparam) + 1;
            return true;
        }
        if (wparam == units_list_id)
        {
            // The pixels do not change with the unit, so the reference stays; the refresh rewrites
            // the lengths in the new unit.
            s->units = std::clamp(int32_t(lparam), 0, 3);
            refresh_file_new_controls(w);
            return true;
        }
        return false;
    case color_changed_message:
        if (wparam != file_new_color_swatch_id)
            return false;
        // Red is the low byte, then green, then blue. The reference gives no colour, so it is left
        // attached.
        s->red = int(lparam & 255), s->green = int((lparam >> 8) & 255), s->blue = int((lparam >> 16) & 255);
        return true;
    case image_select_changed_message:
    {
        if (wparam != file_new_reference_select_id || !take_generator_reference(w, fw->reference))
            return false;
        refresh_file_new_controls(w);
        return true;
    }
    case input_removed_message:
    // A replaced reference passes its type, size and resolution on through the refresh; after a
    // removal the last values remain.
    case input_replaced_message: refresh_file_new_controls(w); return true;
    default: return false;
    }
}

bool file_new_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    file_new_window *fw = file_new_of(w);
    if (!fw)
        return false;
    *result = 0;
    // The typed fields look at each message first; the switch further down gets what they leave.
    switch (take_typed_message(w, &fw->typed, message, wparam, lparam))
    {
    case typed_event::own: return true;
    // Typing overrules the reference. If it stayed attached, the next refresh would replace the
    // typed text with its values.
    case typed_event::edited: forget_generator_reference(w, fw->reference); return true;
    case typed_event::timer:
        // The timer marks the end of typing. A preview follows when the three texts are accepted,
        // but the fields are rewritten either way.
        if (!check_file_new_fields(w))
            preview_transformation(w);
        refresh_file_new_controls(w);
        return true;
    case typed_event::none: break;
    }
    switch (message)
    {
    case WM_DESTROY:
        std::free(fw);
        // Clearing the pointer makes later messages and refreshes find no struct and return,
        // instead of using freed memory.
        w->own = nullptr;
        return false;
    default: return false;
    }
}

// The one extra input is the reference image. The output need not match its size, as the settings
// may be typed instead.
const transformation_window_steps file_new_window_steps = {
    .steps = &file_new_steps,
    .class_name = u"file new",
    .help_topic = 260,
    .same_size = 0,
    .extra_input_count = 1,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .top_level = 1,
    .create_controls = create_file_new_controls,
    .refresh_controls = refresh_file_new_controls,
    .control_message = file_new_control_message,
    .window_message = file_new_window_message,
    .before_confirm = file_new_before_confirm,
    .write_line = write_file_new_line,
};

} // namespace

uint8_t open_file_new(image *img, int count, char16_t **args)
{
    // The window steps are private to the unnamed namespace, so callers elsewhere open the window
    // through this function.
    return open_transformation_window(&file_new_window_steps, img, count, args);
}

TRANSFORMATION_DESCRIPTOR(file_new) = describe<file_new_window_steps>(menu_file_new);
