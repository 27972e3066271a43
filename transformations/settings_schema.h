// The keys of a transformation's settings line, described once: each key's name, kind, field,
// range, default and the control that shows it.  The schema sets the defaults, reads and
// writes the keys, and makes, fills and answers the controls of the window, so that none of
// them can disagree with the others.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "platform/win/win_types.h"

struct transformation_window;

enum class key_kind : uint8_t
{
    integer, // int32_t, written %d
    real,    // double, written %4zf unless the key gives its form
    choice,  // int32_t index into the labels of its popup
    color,   // int32_t[3] R, G, B, written as the hex of r | g << 8 | b << 16
    curve,   // curve_record
    flag,    // int32_t, any number but 0 reads as 1
    float_curve, // float_curve_record
    amount,  // amount_settings, as its own key; the transformation's defaults set it up
    text,    // char16_t[max + 1], written between the quotes of the settings line; empty by default
    custom,  // the key's read, write and reset hooks do it all
};

enum class key_control : uint8_t
{
    none,
    popup,  // a popup list of the key's labels
    slider, // a label (the key's format with the value) above a slider
    check,  // a check box with the key's label
    amount, // an amount control of an amount key (a further mask slot), as wide as the window's
    swatch, // a colour swatch of a colour key with the key's label, its picker titled by title
    // An integer field over the key's min..max with the key's label, its edit as wide as the
    // key's widest text and two spacings.
    integer,
    // A compass of a real key, five button sizes square, without a label: to_slider and
    // from_slider turn the value into the compass's units and back.
    compass,
    // A radio image bar of a choice key beside the button row, one button per name of images
    // with the tooltips of tips; it takes no row of its own.
    image_bar,
};

struct setting_key
{
    const char16_t *name = nullptr;
    key_kind kind = key_kind::integer;
    size_t offset = 0; // of the field in the settings record
    // A real read outside min..max (or not finite) refuses the line; an integer or a choice
    // outside it reads as the default.
    double min = 0;
    double max = 0;
    double fallback = 0; // the default; a curve's is the identity
    key_control control = key_control::none;
    int32_t control_id = 0; // a slider's label is one id below it, unless label_id gives its own
    int32_t label_id = 0;
    // popup: "Label:\0First\0Second\0\u0001"; slider: the label's format, the value its argument;
    // check: the box's text; swatch and integer: the label before the control.
    const char16_t *label = nullptr;
    // A slider's label as wide as this text at the widest.
    const char16_t *widest = nullptr;
    // An integer field's range where the line reads a wider one; field_max 0: the key's.
    int32_t field_min = 0;
    int32_t field_max = 0;
    // A swatch's picker title.
    const char16_t *title = nullptr;
    // An image bar's bitmap names and tooltips, null-ended, one per choice.
    const char16_t *const *images = nullptr;
    const char16_t *const *tips = nullptr;
    // The written form of a real, in place of "%4zf".
    const char16_t *format = nullptr;
    // An older name of the key, read before it, so that old lines keep their value.
    const char16_t *old_name = nullptr;
    // A slider's position for a value and back; null: linear over min..max.
    int (*to_slider)(double value) = nullptr;
    double (*from_slider)(int position) = nullptr;
    // Whether the control shows for the window's input and settings; null: always.
    bool (*shown)(const transformation_window *w) = nullptr;
    // The slider's label format for the window's settings, in place of label; may be null.
    const char16_t *(*label_of)(const transformation_window *w) = nullptr;
    // The number the slider's label shows for a value (a percentage, stops); null: the value.
    double (*label_value)(double value) = nullptr;
    // The slider's label format for a value above 0 (a sign shown), in place of label; may be null.
    const char16_t *positive_label = nullptr;
    // The label's format once the user moves the slider, in place of label; may be null.
    const char16_t *moved_label = nullptr;
    uint8_t no_default = 0; // the defaults leave the field as it is
    // An integer or a choice outside min..max refuses the line instead of reading as the default.
    uint8_t refuse_outside = 0;
    int8_t row = 0;         // controls stand in this order, ties in the schema's
    // A line without the key, or with a value that cannot be read, gives min: older lines
    // meant it, although a reset gives the default.
    uint8_t absent_reads_min = 0;
    // A value outside min..max (a real that is not finite) leaves the field as it was, instead
    // of refusing the line or reading as the default.
    uint8_t keep_outside = 0;
    uint8_t read_only = 0; // read from older lines, never written
    // Hooks for the forms the kinds do not cover, each in place of the kind's own: read (true
    // refuses the line), the value written after the name, and the default.
    bool (*read)(void *settings, const setting_key &key, int count, const char16_t *const *tokens) = nullptr;
    int (*write)(const void *settings, const setting_key &key, char16_t *out, size_t size) = nullptr;
    void (*reset)(void *settings, const setting_key &key) = nullptr;
};

// The id of a slider key's label.
constexpr int32_t slider_label_id(const setting_key &key)
{
    return key.label_id ? key.label_id : key.control_id - 1;
}

// The key with the control fields of shown (control, id, labels, slider scale, shown, row): a
// key shared by several transformations shows under each window's own id and look.
constexpr setting_key with_control(setting_key key, const setting_key &shown)
{
    key.control = shown.control;
    key.control_id = shown.control_id;
    key.label_id = shown.label_id;
    key.label = shown.label;
    key.widest = shown.widest;
    key.field_min = shown.field_min;
    key.field_max = shown.field_max;
    key.title = shown.title;
    key.images = shown.images;
    key.tips = shown.tips;
    key.to_slider = shown.to_slider;
    key.from_slider = shown.from_slider;
    key.shown = shown.shown;
    key.label_of = shown.label_of;
    key.label_value = shown.label_value;
    key.positive_label = shown.positive_label;
    key.moved_label = shown.moved_label;
    key.row = shown.row;
    return key;
}

template<typename T>
T *key_field(void *settings, const setting_key &key)
{
    return reinterpret_cast<T *>(static_cast<char *>(settings) + key.offset);
}
template<typename T>
const T *key_field(const void *settings, const setting_key &key)
{
    return reinterpret_cast<const T *>(static_cast<const char *>(settings) + key.offset);
}

// The key of that name in a list, found while compiling (a name not in it does not compile).
template<typename Keys>
constexpr const setting_key &named_key(const Keys &keys, std::u16string_view name)
{
    for (const setting_key &key : keys)
        if (name == key.name)
            return key;
    throw "no key of that name";
}

// Several lists of keys as one, in their order: parts shared between transformations.
template<size_t... n>
constexpr std::array<setting_key, (n + ...)> join_keys(const setting_key (&...parts)[n])
{
    std::array<setting_key, (n + ...)> keys{};
    size_t at = 0;
    ((std::copy(parts, parts + n, keys.begin() + at), at += n), ...);
    return keys;
}

// The label and slider ids of the schema's slider keys, 0-ended: a window whose slider rows
// follow its width names them as its wide_controls.
template<const auto &keys>
inline constexpr auto slider_row_ids = []
{
    constexpr auto n = size_t(std::count_if(std::begin(keys), std::end(keys),
                                            [](const setting_key &key) { return key.control == key_control::slider; }));
    std::array<int32_t, 2 * n + 1> ids{};
    size_t at = 0;
    for (const setting_key &key : keys)
        if (key.control == key_control::slider)
            ids[at++] = slider_label_id(key), ids[at++] = key.control_id;
    return ids;
}();

// The key read as its kind reads it, under the name given (a read hook's plain part).
bool read_key_as_kind(void *settings, const setting_key &key, const char16_t *name, int count,
                      const char16_t *const *tokens);

// Every field to its default.
void set_key_defaults(void *settings, const setting_key *keys, size_t key_count);
// Reads the keys that are present; missing or unreadable keys keep their fields.  True when a
// real lies outside its range (the line is refused).
bool parse_keys(void *settings, const setting_key *keys, size_t key_count, int count, const char16_t *const *tokens);
// " name value" for every key, in the schema's order; returns the characters written.
int write_keys(const void *settings, const setting_key *keys, size_t key_count, char16_t *out, size_t size);

// The value of a key's field as a double (integers, choices), and back, clamped to its range.
double get_key_value(const void *settings, const setting_key &key);
void set_key_value(void *settings, const setting_key &key, double value);

// The control rows of the keys that have controls, one under the other at (x, y): sets *width
// and returns their height.
int create_key_rows(transformation_window *w, int x, int y, int *width, const setting_key *keys, size_t key_count);
// The row of one key at (x, *y); moves *y below it.
HWND add_key_row(transformation_window *w, int x, int *y, int *width, const setting_key &key);
// Each control at its field's value, its label and whether it shows.
void show_key_rows(transformation_window *w, const setting_key *keys, size_t key_count);
// Moves the rows that show up over the hidden ones, the controls under them after, and the
// window's height with them; call after show_key_rows.  Returns the change of height.
int close_up_key_rows(transformation_window *w, const setting_key *keys, size_t key_count);
// A message of a key's control: its field follows.  True when a setting changed and a preview
// should follow (a slider's release, a popup or check box change, an amount control's change).
// An amount control also follows its mask slot's changes and reopens its mask window.
bool take_key_message(transformation_window *w, const setting_key *keys, size_t key_count, UINT message,
                      WPARAM wparam, LPARAM lparam);

// OK and Apply: typed text waiting in the keys' integer fields is taken, and the output is
// marked stale when a value changed.
void commit_key_fields(transformation_window *w, const setting_key *keys, size_t key_count);

// Reset All: the masks of the keys' amount controls close.
void close_key_masks(transformation_window *w, const setting_key *keys, size_t key_count);

// Step entries for a settings record described by one schema.
template<const auto &keys>
void set_schema_defaults(void *settings)
{
    set_key_defaults(settings, std::data(keys), std::size(keys));
}
template<const auto &keys>
bool parse_schema_keys(void *settings, int count, const char16_t *const *tokens)
{
    return parse_keys(settings, std::data(keys), std::size(keys), count, tokens);
}
template<const auto &keys>
int write_schema_keys(const void *settings, char16_t *out, size_t size)
{
    return write_keys(settings, std::data(keys), std::size(keys), out, size);
}
// The keys first .. last - 1 of a schema: a line that places the amount key among them writes
// the keys before it as write_leading_keys and the rest as write_keys.
template<const auto &keys, size_t first, size_t last = std::size(keys)>
int write_schema_key_range(const void *settings, char16_t *out, size_t size)
{
    static_assert(first <= last && last <= std::size(keys));
    return write_keys(settings, std::data(keys) + first, last - first, out, size);
}
// display, sync_scroll or auto_preview among a schema's own keys, written from the line_display
// the line's writer fills first (transformation_window_steps::display_at); the window reads them.
constexpr setting_key line_display_key(const char16_t *name, size_t offset)
{
    return {.name = name, .offset = offset, .min = INT32_MIN, .max = INT32_MAX, .no_default = 1};
}
template<const auto &keys>
int create_schema_controls(transformation_window *w, int x, int y, int *width)
{
    return create_key_rows(w, x, y, width, std::data(keys), std::size(keys));
}
template<const auto &keys>
void show_schema_controls(transformation_window *w)
{
    show_key_rows(w, std::data(keys), std::size(keys));
}
template<const auto &keys>
int close_up_schema_rows(transformation_window *w)
{
    return close_up_key_rows(w, std::data(keys), std::size(keys));
}
// A before_confirm step that commits the schema's integer fields and lets the command go on.
template<const auto &keys>
bool commit_schema_fields(transformation_window *w)
{
    commit_key_fields(w, std::data(keys), std::size(keys));
    return false;
}
template<const auto &keys>
void close_schema_masks(transformation_window *w)
{
    close_key_masks(w, std::data(keys), std::size(keys));
}
template<const auto &keys>
bool take_schema_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    return take_key_message(w, std::data(keys), std::size(keys), message, wparam, lparam);
}
