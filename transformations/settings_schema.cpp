/*
 * Drives a transformation's settings from a table of keys: the table sets defaults, reads and
 * writes the settings line, builds the window's controls, refreshes them and takes their messages.
 * The record at w->run.settings is the shared state; controls are filled from it, store their
 * changes in it and are found again by control_id. Defaults belong in the record before parsing,
 * as an absent key normally keeps its field. Creating the rows records key_rows_end, from which
 * closing up hidden rows later measures and which it moves.
 */
#include "transformations/settings_schema.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "controls/amount_control.h"
#include "controls/color_swatch.h"
#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/curve_record.h"
#include "controls/float_curve.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "controls/ui_font.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/transformation_window.h"

namespace
{

// Kinds stored as one int32_t; get_key_value and set_key_value pick the field's type by this.
bool is_int_kind(key_kind kind)
{
    return kind == key_kind::integer || kind == key_kind::choice || kind == key_kind::flag;
}

// Both ends count as inside. The finite test turns away infinity even where a key's limits are
// infinite themselves.
bool in_range(const setting_key &key, double value)
{
    return std::isfinite(value) && value >= key.min && value <= key.max;
}

} // namespace

// Returns true when the value refuses the whole line, false when it was stored or passed over. The
// name is passed apart from the key so that parse_keys can try an old name through the same code.
bool read_key_as_kind(void *settings, const setting_key &key, const char16_t *name, int count,
                      const char16_t *const *tokens)
{
    switch (key.kind)
    {
    case key_kind::integer:
    case key_kind::choice:
    case key_kind::flag:
    {
        // Stored lines with a choice out of range read as the default, as they always have.
        int value = 0;
        if (get_int_arg(count, tokens, name, &value))
        {
            // Such a key means its minimum when it is left out, so this overrides the default
            // already in the field.
            if (key.absent_reads_min)
                *key_field<int32_t>(settings, key) = int32_t(key.min);
            return false;
        }
        // Any nonzero number counts as set: 5 becomes 1 before the range test.
        if (key.kind == key_kind::flag)
            value = value != 0;
        // keep_outside wins over refuse_outside. With a range of 0..10 and 12 given, keep_outside
        // leaves the field as it was, refuse_outside alone refuses the line, and with neither the
        // fallback is stored.
        if (!in_range(key, value) && key.keep_outside)
            return false;
        if (!in_range(key, value) && key.refuse_outside)
            return true;
        *key_field<int32_t>(settings, key) = in_range(key, value) ? value : int32_t(key.fallback);
        return false;
    }
    case key_kind::real:
    {
        double value = 0;
        if (get_double_arg(count, tokens, name, &value))
        {
            if (key.absent_reads_min)
            {
                *key_field<double>(settings, key) = key.min;
                return false;
            }
            // A value given that is no number ("nan", "inf", beyond a double) is refused as
            // one out of range is.
            int at = 0;
            // find_arg returns zero when the name is there. An absent name therefore accepts the
            // line with the field unchanged, and only a name that is present goes on to the
            // keep_outside test.
            return !find_arg(count, tokens, name, &at) && !key.keep_outside;
        }
        // Unlike the integer kinds, a real out of range never turns into the fallback: the line is
        // refused, or with keep_outside the field stays.
        if (!in_range(key, value))
            return !key.keep_outside;
        *key_field<double>(settings, key) = value;
        return false;
    }
    case key_kind::color:
    {
        int32_t *rgb = key_field<int32_t>(settings, key);
        // The reader works on copies that are stored only after it succeeds, so a failed read
        // leaves all three components alone.
        int r = rgb[0], g = rgb[1], b = rgb[2];
        if (!get_color_arg(count, tokens, name, &r, &g, &b))
            rgb[0] = r, rgb[1] = g, rgb[2] = b;
        return false;
    }
    case key_kind::curve:
    {
        // With refuse_outside, a curve given that cannot be read or used refuses the line.
        curve_record *curve = key_field<curve_record>(settings, key);
        int at = 0;
        // A missing curve leaves before the validity test, so only a curve that was given can
        // refuse the line.
        if (find_arg(count, tokens, name, &at))
            return false;
        const bool unread = parse_curve_arg(count, tokens, name, curve);
        return key.refuse_outside && (unread || !is_curve_valid(curve, 255));
    }
    case key_kind::float_curve:
        parse_float_curve_arg(count, tokens, name, key_field<float_curve_record>(settings, key));
        return false;
    case key_kind::amount: parse_amount_settings(count, tokens, name, key_field<amount_settings>(settings, key)); return false;
    // For a text key max is the size handed to the reader, not a limit on a value.
    case key_kind::text: get_string_arg(count, tokens, name, key_field<char16_t>(settings, key), int(key.max)); return false;
    case key_kind::custom: return false;
    }
    return false;
}

namespace
{

// One name's value into the field; true when the line is refused.
bool parse_key(void *settings, const setting_key &key, const char16_t *name, int count,
               const char16_t *const *tokens)
{
    // A key's own reader replaces the reading by kind altogether and is not told which name is
    // being tried, which is why parse_keys skips the old name for such keys.
    return key.read ? key.read(settings, key, count, tokens) : read_key_as_kind(settings, key, name, count, tokens);
}

// Maps min..max linearly onto 0..slider_scale and clamps to the ends: with 0..200 a value of 50
// stands at a quarter of the scale. A key's own mapping is used as it comes, without the clamp.
int slider_position(const setting_key &key, double value)
{
    if (key.to_slider)
        return key.to_slider(value);
    // An empty range would divide by zero below. Written as a negation, the test also catches a
    // limit that is NaN.
    if (!(key.max > key.min))
        return 0;
    return clamp_int(round_to_int((value - key.min) * slider_scale / (key.max - key.min)), 0, slider_scale);
}

// The inverse of slider_position, up to rounding. The result may be fractional even for an integer
// key; set_key_value rounds it when it is stored.
double slider_value(const setting_key &key, int position)
{
    if (key.from_slider)
        return key.from_slider(position);
    return key.min + position * (key.max - key.min) / slider_scale;
}

// The slider's label for a value of its key.
void format_slider_label(const transformation_window *w, const setting_key &key, double value, char16_t (&text)[128],
                         bool moved = false)
{
    // The first that applies wins: moved_label after a slider message, positive_label for values
    // above zero, label_of, which may depend on the window's state, and last the fixed label.
    const char16_t *format = moved && key.moved_label          ? key.moved_label
                             : key.positive_label && value > 0 ? key.positive_label
                             : key.label_of                    ? key.label_of(w)
                                                               : key.label;
    // The argument's type has to match the key's format: an int for the integer kinds, a double
    // otherwise, or whatever label_value returns.
    if (key.label_value)
        format_text(text, format, key.label_value(value));
    else if (is_int_kind(key.kind))
        format_text(text, format, int(value));
    else
        format_text(text, format, value);
}

// The value comes from the settings, not from the slider, so a change must be stored before its
// label is refreshed.
void show_slider_label(transformation_window *w, const setting_key &key, bool moved = false)
{
    char16_t text[128];
    format_slider_label(w, key, get_key_value(w->run.settings, key), text, moved);
    SetWindowTextW(GetDlgItem(w->window, slider_label_id(key)), text);
}

bool is_shown(const transformation_window *w, const setting_key &key)
{
    return !key.shown || key.shown(w);
}

// A compass's units for a value of its key: the key's mapping, reduced into one turn.
int compass_units(const setting_key &key, double value)
{
    const int units = key.to_slider ? key.to_slider(value) : round_to_int(value * compass_full_turn / 360);
    // The remainder of a negative number is negative, so a full turn is added and the remainder
    // taken again: -90 degrees lands at three quarters of a turn.
    return (units % compass_full_turn + compass_full_turn) % compass_full_turn;
}

// Without a mapping of the key's own the result is in degrees, half of compass_full_turn giving
// 180. Nothing is wrapped here; set_key_value clamps the result to the key's range.
double compass_value(const setting_key &key, int units)
{
    return key.from_slider ? key.from_slider(units) : units * 360.0 / compass_full_turn;
}

// Packs red into the lowest byte, then green, then blue: 255, 128, 0 gives 0x0080FF.
// take_key_change compares this with the colour in a message, so the two orders must agree.
uint32_t key_rgb(const void *settings, const setting_key &key)
{
    const int32_t *rgb = key_field<int32_t>(settings, key);
    return uint32_t(rgb[0] & 255) | uint32_t(rgb[1] & 255) << 8 | uint32_t(rgb[2] & 255) << 16;
}

// A control of its own height at (x, *y): *y moves below it and *width widens to it.
HWND place_row(transformation_window *w, int x, int *y, int *width, HWND control, int height)
{
    // A control that could not be created takes no space, and the next row stands in its place.
    if (!control)
        return nullptr;
    *width = std::max(*width, get_control_right(w->window, control) - x);
    *y += height + w->font.spacing;
    return control;
}

int control_height(HWND control)
{
    // The zeroed rectangle gives height 0 when there is no window to measure; the callers raise
    // the result to the font's control height.
    RECT r{};
    GetWindowRect(control, &r);
    return int(r.bottom - r.top);
}

} // namespace

// A double holds every int32_t exactly. Kinds without a single number give 0, so show_key_rows can
// ask for a value before it looks at the control's type.
double get_key_value(const void *settings, const setting_key &key)
{
    if (is_int_kind(key.kind))
        return *key_field<int32_t>(settings, key);
    if (key.kind == key_kind::real)
        return *key_field<double>(settings, key);
    return 0;
}

// Clamps where the parser would refuse or fall back, and does so before rounding: with a maximum
// of 10, 10.7 is stored as 10, while 3.5 in an integer key becomes 4. Kinds without a single
// number are left alone.
void set_key_value(void *settings, const setting_key &key, double value)
{
    value = std::clamp(value, key.min, key.max);
    if (is_int_kind(key.kind))
        *key_field<int32_t>(settings, key) = int32_t(std::lround(value));
    else if (key.kind == key_kind::real)
        *key_field<double>(settings, key) = value;
}

void set_key_defaults(void *settings, const setting_key *keys, size_t key_count)
{
    for (size_t i = 0; i < key_count; i++)
    {
        const setting_key &key = keys[i];
        // The field keeps whatever the record held, so such a key needs its value from elsewhere.
        // This test comes before reset, which is then not called either.
        if (key.no_default)
            continue;
        if (key.reset)
        {
            key.reset(settings, key);
            continue;
        }
        switch (key.kind)
        {
        case key_kind::integer:
        case key_kind::choice:
        case key_kind::flag: *key_field<int32_t>(settings, key) = int32_t(key.fallback); break;
        case key_kind::real: *key_field<double>(settings, key) = key.fallback; break;
        case key_kind::color:
        {
            // The fallback of a colour is packed as key_rgb packs it: 0x0080FF gives red 255,
            // green 128, blue 0.
            const auto bgr = uint32_t(key.fallback);
            int32_t *rgb = key_field<int32_t>(settings, key);
            rgb[0] = int32_t(bgr & 255), rgb[1] = int32_t((bgr >> 8) & 255), rgb[2] = int32_t((bgr >> 16) & 255);
            break;
        }
        case key_kind::curve: set_identity_curve(key_field<curve_record>(settings, key)); break;
        case key_kind::float_curve: init_default_float_curve(key_field<float_curve_record>(settings, key)); break;
        // A zero first character empties the text; the rest of the buffer keeps its old contents.
        case key_kind::text: *key_field<char16_t>(settings, key) = 0; break;
        case key_kind::amount: // set up with the owning image by the transformation's defaults
        case key_kind::custom: break;
        }
    }
}

bool parse_keys(void *settings, const setting_key *keys, size_t key_count, int count, const char16_t *const *tokens)
{
    // A refusal does not end the loop. The keys after it are still read, so the record may have
    // changed even when true is returned.
    bool refused = false;
    for (size_t i = 0; i < key_count; i++)
    {
        // The old name is read first, so that in a line holding both the current name has the last
        // word.
        if (keys[i].old_name && !keys[i].read)
            refused |= parse_key(settings, keys[i], keys[i].old_name, count, tokens);
        refused |= parse_key(settings, keys[i], keys[i].name, count, tokens);
    }
    return refused;
}

// Writes the keys in the table's order and returns the count of characters, also when it stops
// early for want of room or memory. Keys marked read_only, and custom ones without a writer, leave
// no trace in the line.
int write_keys(const void *settings, const setting_key *keys, size_t key_count, char16_t *out, size_t size)
{
    int written = 0;
    if (size)
        out[0] = 0;
    for (size_t i = 0; i < key_count && size_t(written) + 1 < size; i++)
    {
        const setting_key &key = keys[i];
        if (key.read_only)
            continue;
        char16_t *at = out + written;
        const size_t left = size - size_t(written);
        if (key.write)
        {
            // key.write supplies only the value, so the name is put before it here. A name that
            // did not fit has to end the line, because left - name would wrap around and the
            // writer would start past the buffer.
            const int name = format_text(at, left, u" %s ", key.name);
            if (name < 0 || size_t(name) >= left)
                break;
            written += name + key.write(settings, key, at + name, left - size_t(name));
            continue;
        }
        switch (key.kind)
        {
        case key_kind::integer:
        case key_kind::choice:
        case key_kind::flag:
            written += format_text(at, left, u" %s %d", key.name, *key_field<int32_t>(settings, key));
            break;
        case key_kind::real:
        {
            char16_t form[32];
            // Builds the format for the line from the key's number format. The doubled percent
            // sign leaves one behind, so a key without a format gets " %s %4zf".
            format_text(form, u" %%s %s", key.format ? key.format : u"%4zf");
            written += format_text(at, left, form, key.name, *key_field<double>(settings, key));
            break;
        }
        case key_kind::color:
        {
            // Hexadecimal in the byte order of key_rgb: red 255, green 128, blue 0 is written as
            // 80ff.
            const int32_t *rgb = key_field<int32_t>(settings, key);
            written += format_text(at, left, u" %s %x", key.name,
                                   (rgb[0] & 255) | (rgb[1] & 255) << 8 | (rgb[2] & 255) << 16);
            break;
        }
        case key_kind::curve:
        {
            char16_t curve[curve_text_size];
            format_curve(curve, curve_text_size, key_field<curve_record>(settings, key));
            written += format_text(at, left, u" %s %s", key.name, curve);
            break;
        }
        case key_kind::float_curve:
        {
            std::unique_ptr<char16_t[]> curve(new (std::nothrow) char16_t[float_curve_text_size]);
            // Without memory for the text the line ends with the keys written so far.
            if (!curve)
                return written;
            format_float_curve(curve.get(), float_curve_text_size, key_field<float_curve_record>(settings, key));
            written += format_text(at, left, u" %s %s", key.name, curve.get());
            break;
        }
        case key_kind::amount:
        {
            char16_t amount[amount_settings_text_size];
            // The writer reads the record only; it takes it without const.
            format_amount_settings(amount, const_cast<amount_settings *>(key_field<amount_settings>(settings, key)));
            written += format_text(at, left, u" %s %s", key.name, amount);
            break;
        }
        case key_kind::text:
            // The text stands between double primes (U+2033), not plain quotation marks.
            written += format_text(at, left, u" %s \u2033%s\u2033", key.name, key_field<char16_t>(settings, key));
            break;
        case key_kind::custom: break;
        }
    }
    return written;
}

// Creates a key's control filled from the settings and returns its window, or null for a key
// without one. Where the control is made here directly, place_row moves *y on and widens *width.
HWND add_key_row(transformation_window *w, int x, int *y, int *width, const setting_key &key)
{
    void *settings = w->run.settings;
    switch (key.control)
    {
    case key_control::popup:
        return add_popup_list_row(w, x, y, width, int(get_key_value(settings, key)), key.label, key.control_id);
    case key_control::check:
        return add_check_row(w, x, y, width, key.label, get_key_value(settings, key) != 0, key.control_id);
    case key_control::slider:
    {
        // The label has room for the texts at both ends of the slider, and for the key's widest
        // text where one lies between them.
        char16_t ends[2][128];
        for (int end = 0; end < 2; end++)
        {
            // A key without a slider scale of its own may span more than any position shows.
            double value = std::clamp(slider_value(key, end * slider_scale), key.min, key.max);
            // Numbers from 1e9 up are measured as 0, since an integer label casts to int, which a
            // huge limit would overflow. The negated test sends NaN the same way.
            if (!(std::fabs(value) < 1e9))
                value = 0;
            format_slider_label(w, key, is_int_kind(key.kind) ? double(std::lround(value)) : value, ends[end]);
        }
        const char16_t *const widest[] = {ends[0], ends[1], key.widest, nullptr};
        // The label is created empty but wide enough for the texts measured above;
        // show_slider_label fills it in below.
        add_label_row(w, x, y, width, u"", widest, slider_label_id(key));
        HWND slider = add_slider_row(w, x, y, width, slider_position(key, get_key_value(settings, key)),
                                     key.control_id);
        show_slider_label(w, key);
        return slider;
    }
    case key_control::amount:
        return add_amount_row(w, x, y, width, key_field<amount_settings>(settings, key), key.control_id);
    case key_control::swatch:
    {
        const int32_t *rgb = key_field<int32_t>(settings, key);
        HWND swatch = create_color_swatch(x, *y, w->window, key.label, key.title, rgb[0] & 255, rgb[1] & 255,
                                          rgb[2] & 255, key.control_id, 1, 0);
        return place_row(w, x, y, width, swatch, std::max(control_height(swatch), w->font.control_height));
    }
    case key_control::integer:
    {
        const int edit_width =
            get_text_width(key.widest ? key.widest : u"9999", w->window, &w->font) + 2 * w->font.spacing;
        // A field_max of 0 means the field has no range of its own and takes the key's min..max.
        // Even with its own range, what the field reports is clamped to min..max by set_key_value.
        const bool own_range = key.field_max != 0;
        HWND field = create_integer_control(x, *y, edit_width, w->window, key.label,
                                            int(get_key_value(settings, key)), own_range ? key.field_min : int(key.min),
                                            own_range ? key.field_max : int(key.max), key.control_id);
        return place_row(w, x, y, width, field, std::max(control_height(field), w->font.control_height));
    }
    case key_control::compass:
    {
        const int side = 5 * w->font.button_size;
        HWND compass = create_compass_control(x, *y, side, side, w->window, key.control_id);
        set_compass_angle(compass, compass_units(key, get_key_value(settings, key)));
        return place_row(w, x, y, width, compass, side);
    }
    case key_control::image_bar:
    {
        int count = 0;
        // The images end with a null entry; a key without images gives a count of 0.
        while (key.images && key.images[count])
            count++;
        // The bar stands at the end of the button row, not at (x, *y), so it uses up no row and *y
        // stays.
        HWND bar = create_image_bar(get_button_row_end(w), w->font.spacing, image_bar_radio, w->font.button_size,
                                    count, 1, key.images, key.tips, w->window, key.control_id);
        select_image_bar_button(bar, int(get_key_value(settings, key)));
        // The window widens to hold it.
        if (bar)
            *width = std::max(*width, get_control_right(w->window, bar) - x);
        return bar;
    }
    case key_control::none: break;
    }
    return nullptr;
}

// Lays the rows out from y downwards and returns their height without the spacing after the last
// one, or 0 when nothing took a row. Two place_row controls 20 high with a spacing of 5 move y by
// 50 and return 45.
int create_key_rows(transformation_window *w, int x, int y, int *width, const setting_key *keys, size_t key_count)
{
    const int top = y;
    *width = 0;
    // The limits start crossed over so that the first key sets both. An empty table leaves them
    // crossed and the loop over the rows does not run.
    int8_t lowest = 127, highest = -128;
    for (size_t i = 0; i < key_count; i++)
        lowest = std::min(lowest, keys[i].row), highest = std::max(highest, keys[i].row);
    // Rows follow their numbers, and keys sharing a number are stacked in the table's order. The
    // int counter can step past a highest row of 127, which an int8_t could not.
    for (int row = lowest; row <= highest; row++)
        for (size_t i = 0; i < key_count; i++)
            if (keys[i].row == row && keys[i].control != key_control::none)
                add_key_row(w, x, &y, width, keys[i]);
    // Hidden keys have been given places like the others; this hides them but leaves their gaps,
    // which close_up_key_rows takes out.
    show_key_rows(w, keys, key_count);
    // The mark lies one spacing below the last row and still counts the hidden ones.
    w->key_rows_end = y;
    return y == top ? 0 : y - top - w->font.spacing;
}

// Carries the settings into the controls, the opposite way to take_key_message, and shows or hides
// each one. Nothing is moved here.
void show_key_rows(transformation_window *w, const setting_key *keys, size_t key_count)
{
    for (size_t i = 0; i < key_count; i++)
    {
        const setting_key &key = keys[i];
        if (key.control == key_control::none)
            continue;
        HWND control = GetDlgItem(w->window, key.control_id);
        const double value = get_key_value(w->run.settings, key);
        const int show = is_shown(w, key) ? SW_SHOW : SW_HIDE;
        ShowWindow(control, show);
        switch (key.control)
        {
        case key_control::popup: set_popup_list_selection(control, int(value)); break;
        case key_control::check: SendMessageW(control, BM_SETCHECK, value != 0 ? BST_CHECKED : BST_UNCHECKED, 0); break;
        case key_control::slider:
            set_slider_values(control, slider_position(key, value), -1);
            show_slider_label(w, key);
            // The label is a window of its own and does not vanish with its slider.
            ShowWindow(GetDlgItem(w->window, slider_label_id(key)), show);
            break;
        case key_control::amount:
            set_amount_control_settings(control, key_field<amount_settings>(w->run.settings, key));
            break;
        case key_control::swatch:
        {
            const uint32_t rgb = key_rgb(w->run.settings, key);
            // An open picker hears the colour and tells it back unchanged.
            set_color_swatch_rgb_ex(control, int(rgb & 255), int((rgb >> 8) & 255), int((rgb >> 16) & 255), false);
            break;
        }
        case key_control::integer: set_integer_control_value(control, int(value)); break;
        case key_control::compass: set_compass_angle(control, compass_units(key, value)); break;
        case key_control::image_bar: select_image_bar_button(control, int(value)); break;
        case key_control::none: break;
        }
    }
}

namespace
{

// One key's row as measured before anything moves. The box runs from the top left of first to the
// bottom right of last, so a slider's row includes its label.
struct key_block
{
    HWND first, last; // a slider's label and slider; else the one control
    RECT box;         // in the window's client area
    bool shown;
};

RECT client_rect_of(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its
    // parent's. Mapping two points converts both corners.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT *>(&r), 2);
    return r;
}

// Carried to move_lower_control through the single LPARAM. It points into the caller's locals,
// which outlive the enumeration because EnumChildWindows returns only when it is done.
struct lower_controls
{
    const key_block *blocks;
    size_t count;
    int from, delta;
};

// Shifts one control that stands below the key rows. It returns TRUE even for controls it skips,
// since FALSE would end the enumeration.
BOOL move_lower_control(HWND child, LPARAM lparam)
{
    const auto *lower = reinterpret_cast<const lower_controls *>(lparam);
    // EnumChildWindows also visits the children of children. Those travel with their parents, and
    // moving them too would shift them twice.
    if (GetParent(child) != GetParent(lower->blocks[0].first))
        return TRUE;
    // The keys' own controls already have their new places.
    for (size_t i = 0; i < lower->count; i++)
        if (child == lower->blocks[i].first || child == lower->blocks[i].last)
            return TRUE;
    const RECT r = client_rect_of(child);
    if (r.top >= lower->from)
        SetWindowPos(child, nullptr, r.left, r.top + lower->delta, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

} // namespace

// Closes the gaps of hidden rows, reopens them for rows shown again, and returns the change in
// height. With rows 20 high, a spacing of 5 and tops at 100, 125 and 150, hiding the second moves
// the third to 125, and the end goes from 175 to 150: -25.
int close_up_key_rows(transformation_window *w, const setting_key *keys, size_t key_count)
{
    key_block blocks[64];
    size_t count = 0;
    int8_t lowest = 127, highest = -128;
    for (size_t i = 0; i < key_count; i++)
        lowest = std::min(lowest, keys[i].row), highest = std::max(highest, keys[i].row);
    for (int row = lowest; row <= highest; row++)
        for (size_t i = 0; i < key_count && count < std::size(blocks); i++)
        {
            const setting_key &key = keys[i];
            // An image bar stands in the button row and has no part in the stacking.
            if (key.row != row || key.control == key_control::none || key.control == key_control::image_bar)
                continue;
            HWND last = GetDlgItem(w->window, key.control_id);
            HWND first = key.control == key_control::slider ? GetDlgItem(w->window, slider_label_id(key)) : last;
            if (!first || !last)
                continue;
            const RECT top = client_rect_of(first), bottom = client_rect_of(last);
            blocks[count++] = {first, last, {top.left, top.top, bottom.right, bottom.bottom}, is_shown(w, key)};
        }
    // blocks[0] is read from here on, also by move_lower_control, so an empty list must leave now.
    if (count == 0 || w->key_rows_end == 0)
        return 0;
    // The first block marks the top even when it is hidden, because a hidden row is kept where it
    // would appear.
    const int s = w->font.spacing, top = blocks[0].box.top;
    const int old_end = w->key_rows_end;
    int new_end = top;
    for (size_t i = 0; i < count; i++)
    {
        const key_block &b = blocks[i];
        const int height = b.box.bottom - b.box.top + s;
        const int dy = new_end - b.box.top;
        if (dy != 0)
        {
            const RECT f = client_rect_of(b.first);
            SetWindowPos(b.first, nullptr, f.left, f.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            // Label and slider move by the same dy and so keep their distance; for other controls
            // both handles are the same window, which must move only once.
            if (b.last != b.first)
            {
                const RECT l = client_rect_of(b.last);
                SetWindowPos(b.last, nullptr, l.left, l.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        // A hidden row is moved but adds no height, so the next row takes the same place.
        if (b.shown)
            new_end += height;
    }
    // Hidden rows wait where the next row stands.
    w->key_rows_end = new_end;
    const int delta = new_end - old_end;
    if (delta == 0)
        return 0;
    // Taking off the spacing after the last row gives that row's bottom edge, so a control
    // directly beneath the rows moves as well.
    lower_controls lower{blocks, count, old_end - s, delta};
    EnumChildWindows(w->window, move_lower_control, reinterpret_cast<LPARAM>(&lower));
    change_window_height(w, delta);
    return delta;
}

namespace
{

// Stores what a message changes in the settings and returns true once the change is complete.
// Messages that concern no key, or bring the value already stored, return false.
bool take_key_change(transformation_window *w, const setting_key *keys, size_t key_count, UINT message,
                     WPARAM wparam, LPARAM lparam)
{
    for (size_t i = 0; i < key_count; i++)
    {
        const setting_key &key = keys[i];
        if (key.control != key_control::amount)
            continue;
        // The slot's control follows its mask and reports the change as an amount change.
        HWND control = GetDlgItem(w->window, key.control_id);
        const int32_t slot = key_field<amount_settings>(w->run.settings, key)->mask_slot;
        if (message == amount_changed_message && wparam == WPARAM(key.control_id))
        {
            get_amount_control_settings(control, key_field<amount_settings>(w->run.settings, key));
            return true;
        }
        // Mask messages name a slot, not a control. The loop goes on after passing one along, so
        // each amount key using that slot hears of it.
        if (message == mask_changed_message && lparam == slot)
            SendMessageW(control, mask_changed_message, wparam, 0);
        else if (message == reopen_mask_message && wparam == WPARAM(slot))
            reopen_amount_mask_window(control);
    }
    for (size_t i = 0; i < key_count; i++)
    {
        const setting_key &key = keys[i];
        if (key.control == key_control::none || wparam != WPARAM(key.control_id))
            continue;
        void *settings = w->run.settings;
        switch (key.control)
        {
        case key_control::popup:
            if (message != popup_list_changed_message || get_key_value(settings, key) == double(lparam))
                return false;
            set_key_value(settings, key, double(lparam));
            return true;
        case key_control::slider:
            // The release carries the final position too.
            if (message != slider_moved_message && message != slider_released_message)
                return false;
            // The position is the low word of lparam read as signed, so 0xFFFF is -1 and not
            // 65535; set_key_value clamps what comes out of range.
            set_key_value(settings, key, slider_value(key, int16_t(lparam & 0xFFFF)));
            show_slider_label(w, key, true);
            // During a drag the setting and its label follow, but the change counts as complete
            // only at the release.
            return message == slider_released_message;
        case key_control::swatch:
        {
            if (message != color_changed_message)
                return false;
            const auto rgb = uint32_t(lparam) & 0xFFFFFF;
            // show_key_rows can make an open picker report the colour just set; that echo ends
            // here.
            if (rgb == key_rgb(settings, key))
                return false;
            int32_t *field = key_field<int32_t>(settings, key);
            field[0] = int32_t(rgb & 255), field[1] = int32_t((rgb >> 8) & 255), field[2] = int32_t((rgb >> 16) & 255);
            return true;
        }
        case key_control::integer:
            if (message != integer_changed_message || get_key_value(settings, key) == double(int32_t(lparam)))
                return false;
            set_key_value(settings, key, double(int32_t(lparam)));
            return true;
        case key_control::compass:
            // A drag previews at its end, as typed text does.
            if (message != compass_changed_message)
                return false;
            set_key_value(settings, key, compass_value(key, int32_t(lparam)));
            return true;
        case key_control::image_bar:
            // A push's release comes as -1 - index; a radio bar sends only presses.
            if (message != image_bar_click_message || lparam < 0 || get_key_value(settings, key) == double(lparam))
                return false;
            set_key_value(settings, key, double(lparam));
            return true;
        // A click's WM_COMMAND can match the id in this loop too, its notification code being 0.
        // Breaking out instead of returning lets it reach the check box loop below.
        case key_control::check:
        case key_control::amount:
        case key_control::none: break;
        }
    }
    // A check box tells its parent through WM_COMMAND with its id.
    if (message == WM_COMMAND)
        for (size_t i = 0; i < key_count; i++)
        {
            const setting_key &key = keys[i];
            // The high word of wparam holds the notification code, so only the low word is
            // compared. The new state is read from the box itself.
            if (key.control != key_control::check || LOWORD(wparam) != key.control_id)
                continue;
            const bool checked = SendMessageW(GetDlgItem(w->window, key.control_id), BM_GETCHECK, 0, 0) == BST_CHECKED;
            set_key_value(w->run.settings, key, checked ? 1 : 0);
            return true;
        }
    return false;
}

} // namespace

bool take_key_message(transformation_window *w, const setting_key *keys, size_t key_count, UINT message,
                      WPARAM wparam, LPARAM lparam)
{
    // A slider still being dragged gives false here, so labels that depend on it wait for the
    // release.
    if (!take_key_change(w, keys, key_count, message, wparam, lparam))
        return false;
    // A choice may rename the sliders that follow it.
    for (size_t i = 0; i < key_count; i++)
        if (keys[i].control == key_control::slider && keys[i].label_of)
            show_slider_label(w, keys[i]);
    return true;
}

// Fetches the numbers from the integer controls directly, without waiting for
// integer_changed_message, so that the settings match what the fields hold.
void commit_key_fields(transformation_window *w, const setting_key *keys, size_t key_count)
{
    for (size_t i = 0; i < key_count; i++)
    {
        const setting_key &key = keys[i];
        if (key.control != key_control::integer)
            continue;
        int value = int(get_key_value(w->run.settings, key));
        // Only a number that differs from the stored one marks the image's output as pending;
        // untouched fields cause no new work.
        if (fetch_integer_control_value(GetDlgItem(w->window, key.control_id), &value) &&
            value != int(get_key_value(w->run.settings, key)))
        {
            set_key_value(w->run.settings, key, value);
            if (w->run.img)
                w->run.img->output_pending = 1;
        }
    }
}

// Works on the amount records inside the settings, so it must run while they still exist.
void close_key_masks(transformation_window *w, const setting_key *keys, size_t key_count)
{
    for (size_t i = 0; i < key_count; i++)
        if (keys[i].control == key_control::amount)
            close_amount_mask(key_field<amount_settings>(w->run.settings, keys[i]));
}
