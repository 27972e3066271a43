// Text: a block of styled text (font, style, colour, box, outline, shadow, rotation) written onto
// a copy of the input at an anchor, centred in a border band at the bottom or top, or over a
// custom box.  The window edits the text in a box of its own; typed text reaches the image only
// when it is processed, previewed or confirmed.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/font_select.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/text_control.h"
#include "controls/text_settings.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/tree_hooks.h"
#include "image/image_record.h"
#include "platform/win/win.h"
#include "transformations/overlays/text_overlay.h"
#include "transformations/overlays/text_rendering.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

// text_transformation_settings (text_rendering.h): line labels and ruler numbers render it too.

void set_text_defaults(void *record)
{
    // The amount is saved across the clearing, so a reset to the defaults leaves it alone. What is
    // not set below stays 0: empty text, the custom location, black letters, a box of opacity 0
    // and no rotation.
    auto *s = static_cast<text_transformation_settings *>(record);
    const amount_settings amount = s->amount;
    std::memset(s, 0, sizeof *s);
    s->amount = amount;
    s->dropshadow = {0, 0, 0, 0.0, -45.0, 50.0, 0.0};
    s->text_opacity = 255;
    copy_text(u"Arial", s->font_name, text_max_font_name);
    s->font_size = 80;
    // rasterize_styled_text turns a line spacing of 4 into a factor of 1, and a line alignment of
    // 2 into centred lines.
    s->leading = 4;
    s->text_alignment = 2;
    s->ax = s->ay = 0.5;
    for (int i = 0; i < 3; i++)
        s->bg_color[i] = 255;
    s->bg_margins = 8;
    // With cx0 and cy0 left at 0, the custom box runs from 0 to 1 in both directions.
    s->cx1 = s->cy1 = 1.0;
    s->outline_width = 2;
}

// ---- settings text ---------------------------------------------------------------------------

int write_text_keys(const void *record, char16_t *out, size_t size)
{
    // Writes the settings as key and value pairs that parse_text_keys reads back, so a key renamed
    // or added here needs the same change there.
    const auto *s = static_cast<const text_transformation_settings *>(record);
    const std::u16string text = quote_token(s->text, text_max_characters);
    const std::u16string font = quote_token(s->font_name, text_max_font_name);
    char16_t shadow[drop_shadow_text_size];
    format_drop_shadow(shadow, drop_shadow_text_size, &s->dropshadow);
    // Packs a colour with red in the lowest byte: 255, 128, 0 is written as 80ff. The masks keep
    // an out-of-range component from spilling into its neighbours.
    auto color = [](const int32_t *c) { return (c[0] & 255) | (c[1] & 255) << 8 | (c[2] & 255) << 16; };
    // The arguments are matched to the format by position alone, so a new key must go into the
    // same place in both. The quoted strings are locals because their characters must last until
    // this call is done.
    return format_text_c(
        out, size,
        u" string %s location %d border_width %d ax %4zf ay %4zf font_name %s font_size %d bold %d italic %d leading %d"
        u" isdropshadow %d dropshadow %s enlarge_text %d text_color %x text_opacity %d alignment %d text_alignment %d"
        u" angle %8zf offset %d cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf bg_opacity %d bg_margins %d bg_color %x"
        u" outline_color %x outline_width %d",
        text.c_str(), s->location, s->border_width, s->ax, s->ay, font.c_str(), s->font_size, s->bold, s->italic,
        s->leading, s->isdropshadow, shadow, s->enlarge_text, color(s->text_color), s->text_opacity, s->alignment,
        s->text_alignment, s->angle, s->offset, s->cx0, s->cy0, s->cx1, s->cy1, s->bg_opacity, s->bg_margins,
        color(s->bg_color), color(s->outline_color), s->outline_width);
}

// A key's value replaces the field only when it reads whole; true when the key is missing.
bool read_text_int(int count, const char16_t *const *tokens, const char16_t *key, int32_t *field)
{
    // A missing key and an unreadable value are told apart: the first returns true, so that the
    // caller can choose a fallback for it, while the second returns false and leaves the field as
    // it was.
    int index;
    if (find_arg(count, tokens, key, &index))
        return true;
    int value;
    if (!parse_int(tokens[index], &value))
        *field = value;
    return false;
}

void read_text_real(int count, const char16_t *const *tokens, const char16_t *key, double *field)
{
    int index;
    double value;
    // The helpers return true on failure, hence the negations. Infinities and NaN are refused too;
    // an infinite angle, for one, would never leave the wrapping loops of refresh_text_controls.
    if (!find_arg(count, tokens, key, &index) && !parse_double(tokens[index], &value) && std::isfinite(value))
        *field = value;
}

void read_text_color(int count, const char16_t *const *tokens, const char16_t *key, int32_t *c)
{
    // Parsed into copies, so a colour that fails to read cannot leave the field half changed.
    int r = c[0], g = c[1], b = c[2];
    if (!get_color_arg(count, tokens, key, &r, &g, &b))
        c[0] = r, c[1] = g, c[2] = b;
}

// Every line is accepted: a missing key keeps its value, a bad one leaves the field alone.
bool parse_text_keys(void *record, int count, const char16_t *const *tokens)
{
    // Three keys do not simply keep their value when missing: text_alignment, offset and
    // bg_margins get a fallback below. The result is false whatever the line holds.
    auto *s = static_cast<text_transformation_settings *>(record);
    get_string_arg(count, tokens, u"string", s->text, text_max_characters);
    read_text_int(count, tokens, u"location", &s->location);
    read_text_int(count, tokens, u"border_width", &s->border_width);
    get_string_arg(count, tokens, u"font_name", s->font_name, text_max_font_name);
    // The check follows the reading of font_name and also covers a name kept from before, so the
    // settings leave here with an installed font's name or with Arial.
    if (!is_font_installed(s->font_name))
    {
        report_warning(u"Referenced font is not installed: %s\nArial will be substituted.", s->font_name);
        copy_text(u"Arial", s->font_name, text_max_font_name);
    }
    read_text_int(count, tokens, u"enlarge_text", &s->enlarge_text);
    read_text_int(count, tokens, u"font_size", &s->font_size);
    read_text_int(count, tokens, u"leading", &s->leading);
    read_text_int(count, tokens, u"bold", &s->bold);
    read_text_int(count, tokens, u"italic", &s->italic);
    read_text_real(count, tokens, u"ax", &s->ax);
    read_text_real(count, tokens, u"ay", &s->ay);
    read_text_int(count, tokens, u"isdropshadow", &s->isdropshadow);
    parse_drop_shadow_arg(count, tokens, u"dropshadow", &s->dropshadow);
    read_text_color(count, tokens, u"text_color", s->text_color);
    read_text_int(count, tokens, u"text_opacity", &s->text_opacity);
    read_text_int(count, tokens, u"alignment", &s->alignment);
    read_text_real(count, tokens, u"angle", &s->angle);
    // alignment has to be read before this point, since the fallback is derived from it: a line
    // with alignment 7 and no text_alignment gets 1, right-aligned lines, and one with alignment 0
    // gets 2, centred lines.
    if (read_text_int(count, tokens, u"text_alignment", &s->text_alignment))
    {
        // Older lines aligned the lines with the block's side.
        switch (s->alignment)
        {
        case 1:
        case 5:
        case 6: s->text_alignment = 0; break;
        case 2:
        case 7:
        case 8: s->text_alignment = 1; break;
        default: s->text_alignment = 2; break;
        }
    }
    // An absent offset means 0 here, not the value the settings held before the line was read.
    if (read_text_int(count, tokens, u"offset", &s->offset))
        s->offset = 0;
    read_text_real(count, tokens, u"cx0", &s->cx0);
    read_text_real(count, tokens, u"cy0", &s->cy0);
    read_text_real(count, tokens, u"cx1", &s->cx1);
    read_text_real(count, tokens, u"cy1", &s->cy1);
    read_text_int(count, tokens, u"bg_opacity", &s->bg_opacity);
    // Lines from before the margins key drew the custom box.
    if (read_text_int(count, tokens, u"bg_margins", &s->bg_margins))
        s->bg_margins = -1;
    read_text_color(count, tokens, u"bg_color", s->bg_color);
    read_text_color(count, tokens, u"outline_color", s->outline_color);
    read_text_int(count, tokens, u"outline_width", &s->outline_width);
    return false;
}

// ---- process ---------------------------------------------------------------------------------

// No row kernel: the text block is rendered once and blended where it lands, on the
// user-interface thread (the rasteriser draws through the platform's text layer).
uint8_t process_text(transformation_run *run)
{
    // The error text belongs to the image record, so without a record the renderer is given a null
    // pointer for it.
    const text_render_target target{run->input, run->working_input, run->output,
                                    run->img ? run->img->error_text : nullptr};
    return render_text_image(static_cast<const text_transformation_settings *>(run->settings), &target) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps text_steps = {
    .command = u"text",
    .title = u"Text",
    .settings_version = 0,
    .settings_size = sizeof(text_transformation_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_text_defaults,
    .parse_keys = parse_text_keys,
    .process = process_text,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int text_location_id = 124;
// text_control_message tells the location list and the border field apart by these ids, and
// GetDlgItem finds them by the same ids, so they must differ from each other and from the ids of
// the window's other children.
constexpr int text_border_width_id = 125;

text_transformation_settings *text_settings_of(transformation_window *w)
{
    return static_cast<text_transformation_settings *>(w->run.settings);
}

// Null until create_text_controls has allocated the state and again after WM_DESTROY, so code that
// can run outside that span has to test the result.
text_window_state *text_state_of(transformation_window *w)
{
    return static_cast<text_window_state *>(w->own);
}

// The record the shared text children show, from the settings and back.
void show_text_record(transformation_window *w)
{
    // Fills the whole record from the settings, then overwrites the margins and the background
    // opacity with the stored values. The order matters, as fill_text_record would otherwise have
    // the last word on both. take_text_record is the way back.
    const text_transformation_settings *s = text_settings_of(w);
    text_settings &t = text_state_of(w)->control.settings;
    fill_text_record(s, w->run.input, &t);
    // The children show the margins as stored: -1 is the custom box.
    t.margins = s->bg_margins;
    t.background_opacity = s->bg_opacity;
}

void take_text_record(transformation_window *w)
{
    // Copies back what the shared children can edit. The location, border width, anchor and custom
    // box corners have no place in it and keep their values. The placement of the block goes to
    // alignment, that of the lines within it to text_alignment.
    text_transformation_settings *s = text_settings_of(w);
    const text_settings &t = text_state_of(w)->control.settings;
    std::memcpy(s->text, t.text, sizeof s->text);
    std::memcpy(s->font_name, t.font, sizeof s->font_name);
    s->bold = t.bold, s->italic = t.italic, s->isdropshadow = t.shadow_on, s->dropshadow = t.shadow;
    s->text_opacity = t.text_opacity, s->font_size = t.size, s->leading = t.line_spacing;
    s->alignment = t.placement, s->text_alignment = t.multiline_alignment, s->offset = t.offset;
    s->angle = t.angle, s->bg_opacity = t.background_opacity, s->bg_margins = t.margins;
    s->outline_width = t.outline_width;
    for (int i = 0; i < 3; i++)
    {
        s->text_color[i] = t.text_color[i];
        s->bg_color[i] = t.background_color[i];
        s->outline_color[i] = t.outline_color[i];
    }
    // Enlarging is held in the control's state and not in the text record, so it is copied
    // separately here, and also at the end of text_window_message.
    s->enlarge_text = text_state_of(w)->control.enlarge;
}

// The anchor of the bottom or top band, kept in ax and ay so that the marker follows it.
void place_text_in_band(transformation_window *w)
{
    text_transformation_settings *s = text_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    // The border width matters for a band alone, so its field is hidden at the custom location.
    ShowWindow(GetDlgItem(w->window, text_border_width_id), s->location != 0 ? SW_SHOW : SW_HIDE);
    // A custom anchor is left as it is. The height test also guards the divisions by height - 1
    // below.
    if (s->location == 0 || !in || in->height < 2)
        return;
    s->ax = 0.5;
    // The anchor is the middle of the band as a fraction of height - 1, counted from the bottom.
    // With height 1001 and border width 100, the bottom band gives 50 / 1000 = 0.05 and the top
    // band 950 / 1000 = 0.95.
    s->ay = s->location == 1 ? s->border_width * 0.5 / (in->height - 1)
                             : double(in->height - s->border_width / 2 - 1) / (in->height - 1);
}

void refresh_text_controls(transformation_window *w)
{
    text_transformation_settings *s = text_settings_of(w);
    text_window_state *state = text_state_of(w);
    // Brings the angle into -180..180, both ends allowed: 270 becomes -90. It is done before the
    // record is filled so that the children show the wrapped value.
    while (s->angle > 180)
        s->angle -= 360;
    while (s->angle < -180)
        s->angle += 360;
    // The record and the enlarge flag must be current before fill_text_control_children, which
    // shows the control's state in the children.
    show_text_record(w);
    state->control.enlarge = s->enlarge_text;
    fill_text_control_children(&state->control);
    // The list has three entries, so an out-of-range location is clamped for display; the stored
    // value is not changed.
    set_popup_list_selection(GetDlgItem(w->window, text_location_id), std::clamp(s->location, 0, 2));
    set_integer_control_value(GetDlgItem(w->window, text_border_width_id), s->border_width);
    place_text_in_band(w);
    if (s->isdropshadow)
        open_text_control_shadow(&state->control);
    else
        close_text_control_shadow(&state->control), state->control.closing = 0;
    measure_text_box(w);
}

int create_text_controls(transformation_window *w, int x, int y, int *width)
{
    text_transformation_settings *s = text_settings_of(w);
    // The state starts zeroed, so created is 0 and text_window_message ignores messages for now.
    // Without memory no controls are made and the height returned is 0.
    if (!w->own)
        w->own = std::calloc(1, sizeof(text_window_state));
    text_window_state *state = text_state_of(w);
    if (!state)
        return 0;
    text_control_state &c = state->control;
    c.window = c.owner = w->window;
    c.id = 0;
    c.font = w->font;
    c.enlarge = s->enlarge_text;
    // The record has to hold the settings before make_text_control_children below creates the
    // children from the same state.
    show_text_record(w);
    const int top = y, spacing = w->font.spacing;
    // The order of the entries after the label is the meaning of location: 0 custom, 1 bottom, 2
    // top. place_text_in_band and the list's change message rely on it.
    HWND location = create_popup_list(x, y, w->window, std::clamp(s->location, 0, 2),
                                      u"Location:\0Custom\0Bottom Center\0Top Center\0\u0001", text_location_id);
    RECT r{};
    GetWindowRect(location, &r);
    // The border field goes to the right of the list, whose real size is known only once it
    // exists. GetWindowRect answers in screen coordinates, so the corner is converted to the
    // window's own.
    POINT p{r.right, r.bottom};
    ScreenToClient(w->window, &p);
    create_integer_control(p.x + spacing, y, get_text_width(u"99999", w->window, &w->font) + 2 * spacing, w->window,
                           u"Border Width:", s->border_width, 0, 10000, text_border_width_id);
    // The shared children start below the list; top keeps the first y for the height returned at
    // the end.
    y = p.y + spacing;
    make_text_control_children(&c, y);
    // The Text window's margins reach down to -1, the custom box.
    if (integer_control *margins = get_integer_control_state(c.margins_field))
        margins->minimum = -1;
    *width = std::max(c.minimum_width - x, int(p.x - x));
    // From here on text_window_message acts on messages. Those sent while the children were being
    // made were ignored, which kept half-built controls from being read back into the settings.
    state->created = 1;
    refresh_text_controls(w);
    set_text_overlay(w);
    // Focus with all the text selected lets the first typing replace it.
    SetFocus(c.edit);
    SendMessageW(c.edit, EM_SETSEL, 0, -1);
    return c.minimum_height - top - spacing;
}

// A change of the shared children: the settings follow, the box is measured and the image
// previewed.
bool text_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    text_transformation_settings *s = text_settings_of(w);
    switch (message)
    {
    case popup_list_changed_message:
        // A message from another control, or one that repeats the stored value, is reported as no
        // change, so setting a control to its present value causes no redraw.
        if (int(wparam) != text_location_id || s->location == int(lparam))
            return false;
        s->location = int32_t(lparam);
        // Choosing a band overwrites ax and ay with the band's middle. Going back to the custom
        // location keeps that anchor; the earlier custom one is not restored.
        place_text_in_band(w);
        call_invalidate_image_panes();
        return true;
    case integer_changed_message:
        if (int(wparam) != text_border_width_id || s->border_width == int(lparam))
            return false;
        s->border_width = int32_t(lparam);
        // The middle of the band moves with its width, so the anchor is worked out again before
        // the panes are redrawn.
        place_text_in_band(w);
        call_invalidate_image_panes();
        return true;
    // A click sets the overlay up again but changes no setting, hence false.
    case control_clicked_message: set_text_overlay(w); return false;
    default: return false;
    }
}

bool text_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    // Messages can arrive before the controls are complete and after WM_DESTROY has freed the
    // state; both are passed over here.
    text_window_state *state = text_state_of(w);
    if (!state || !state->created)
        return false;
    text_control_state &c = state->control;
    if (message == text_control_changed_message)
    {
        // The settings have to take the record first, because the preview works from the settings
        // and not from the children.
        take_text_record(w);
        measure_text_box(w);
        preview_transformation(w);
        *result = 0;
        return true;
    }
    // A minimized window reports a client width of 0, which would squash the children. The low
    // word of lparam is the new client width, and false leaves the message to the further
    // handling.
    if (message == WM_SIZE && wparam != SIZE_MINIMIZED)
    {
        stretch_text_control_children(&c, LOWORD(lparam));
        return false;
    }
    if (message == WM_DESTROY)
    {
        // The flag is set before the teardown starts. The overlay, the shadow window and the font
        // are let go while the state still exists, then the state is freed and own cleared, so
        // that later messages stop at the test above.
        state->destroying = 1;
        clear_text_overlay(w);
        close_text_control_shadow(&c);
        if (c.edit_font)
            DeleteObject(c.edit_font);
        std::free(state);
        w->own = nullptr;
        return false;
    }
    // Preview reads the box first, as OK and Apply do (before_confirm).
    if (message == image_bar_click_message && lparam >= 0 && int(wparam) == button_preview)
    {
        // Returning false lets the click go on to the preview itself, which then finds the typed
        // text already applied.
        apply_text_control_typing(&c);
        return false;
    }
    // Remembered so that a change made by the shared handler can be seen afterwards. The other
    // edits come back through text_control_changed_message; enlarging is stored directly, and only
    // when the handler took the message.
    const int enlarge = c.enlarge;
    if (!take_text_control_message(&c, message, wparam, lparam))
        return false;
    if (c.enlarge != enlarge)
        text_settings_of(w)->enlarge_text = c.enlarge;
    *result = 0;
    return true;
}

bool before_text_confirm(transformation_window *w)
{
    // Typing still in the edit box is applied before the settings are used. There is no state to
    // read if its allocation failed, and the answer is false either way.
    if (text_window_state *state = text_state_of(w))
        apply_text_control_typing(&state->control);
    return false;
}

// Ties the window to text_steps, which holds the defaults, the parser and the processing.
// write_keys sits here and its counterpart parse_keys there, so a change to the saved keys touches
// both tables.
const transformation_window_steps text_window = {
    .steps = &text_steps,
    .class_name = u"text",
    .help_topic = 1460,
    .has_amount = 0,
    .fixed_height = 1,
    .replay_reads_default = 1,
    .write_keys = write_text_keys,
    .create_controls = create_text_controls,
    .refresh_controls = refresh_text_controls,
    .control_message = text_control_message,
    .window_message = text_window_message,
    .before_confirm = before_text_confirm,
};

} // namespace

// text_window is passed as a template argument, so it must remain an object with static storage
// and cannot become a local or be built at run time.
TRANSFORMATION_DESCRIPTOR(text) = describe<text_window>(menu_text);
