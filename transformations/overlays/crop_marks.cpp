// Crop Marks: the image surrounded by a border with printer's trim marks at its four corners.
// The border is as wide as the mark length plus the setback plus the margin; the trim line lies
// the margin outside the image edge (inside for a negative margin), and each mark starts the
// setback beyond the trim corner and runs out to the output's edge.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "foundation/args.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/overlays/crop_marks_fields.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct crop_marks_record
{
    amount_settings amount; // unused: Crop Marks has no amount
    crop_marks_settings marks;
};

// Every callback that needs the marks goes through this cast, so settings must point at a whole
// crop_marks_record, the size crop_marks_steps announces. A pointer to the marks alone would be
// read at the wrong offset.
crop_marks_settings *marks_of(void *settings)
{
    return &static_cast<crop_marks_record *>(settings)->marks;
}

// ---- settings text ---------------------------------------------------------------------------

void set_crop_marks_defaults(void *settings)
{
    *marks_of(settings) = crop_marks_settings{};
}

// The result is constantly false because the parser reports no failure. Values outside the ranges
// of the typed fields come through as they are, and make_crop_marks has to deal with them.
bool parse_crop_marks_keys(void *settings, int count, const char16_t *const *tokens)
{
    parse_crop_marks_settings(count, tokens, marks_of(settings));
    return false;
}

// The marks come from the settings record, while the display and auto_preview values at the end of
// the line belong to the run.
int write_crop_marks_line(const transformation_window *w, char16_t *out, size_t size)
{
    return format_crop_marks_settings(marks_of(w->run.settings), w->run.display, w->run.auto_preview, out, size);
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_crop_marks(transformation_run *run)
{
    // Cleared so that its first character later tells whether make_crop_marks gave a reason. A
    // failed allocation or strip run leaves it empty, and then the image's error text is not
    // touched.
    char16_t problem[image_text_size] = {};
    const uint8_t failed = make_crop_marks(marks_of(run->settings), run->working_input, run->output, problem);
    if (problem[0] && run->img)
        copy_text(problem, run->img->error_text, image_text_size - 1);
    return failed;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps crop_marks_steps = {
    .command = u"crop_marks",
    .title = u"Crop Marks",
    .settings_size = sizeof(crop_marks_record),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_crop_marks_defaults,
    .parse_keys = parse_crop_marks_keys,
    .process = process_crop_marks,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int length_field_id = 100;
constexpr int crop_marks_units_list_id = 101;
constexpr int line_color_id = 102;
constexpr int thickness_field_id = 103;
constexpr int setback_field_id = 104;
constexpr int margin_field_id = 105;
constexpr int border_color_id = 106;
constexpr UINT_PTR crop_marks_timer = 107;
constexpr int crop_marks_text_size = 256;

// Zeroed and allocated by create_crop_marks_controls, held in w->own, and freed at WM_DESTROY. The
// handles belong to child windows; the block does not destroy them.
struct crop_marks_window
{
    HWND fields[4]; // line length, thickness, setback, margin
    HWND units_list, line_color, border_color;
    // Nonzero while the code itself writes the fields, so that the resulting change messages are
    // not taken for typing.
    uint8_t swallow;
    uint8_t timer_pending;
};

// Null until the controls are created and again after WM_DESTROY, so callers that can run at those
// times test it.
crop_marks_window *marks_window_of(const transformation_window *w)
{
    return static_cast<crop_marks_window *>(w->own);
}

// Pixels per inch, or 0 without a working input. With 0 a length in pixels is shown as 0, and
// typed pixel values are refused because they cannot be turned into inches.
double crop_marks_resolution(const transformation_window *w)
{
    return w->run.working_input ? w->run.working_input->resolution : 0;
}

// Converts the four stored lengths from inches to the chosen unit and writes them into the edit
// fields. The settings are only read here.
void show_crop_marks_fields(transformation_window *w, bool after_units_change)
{
    crop_marks_window *cw = marks_window_of(w);
    const crop_marks_settings *s = marks_of(w->run.settings);
    // The order has to match fields[], the texts gathered by apply_typed_crop_marks and the checks
    // table in check_crop_marks_fields.
    const double values[4] = {s->linelength, s->linewidth, s->setback, s->margin};
    // SetWindowTextW makes an edit control send EN_CHANGE before it returns. Without this flag
    // each refresh would start the typing timer, and the rounded text would then be read back over
    // the exact lengths.
    cw->swallow = 1;
    for (int i = 0; i < 4; i++)
    {
        char16_t text[crop_marks_text_size];
        format_crop_marks_length(values[i], s->units, crop_marks_resolution(w), after_units_change, text,
                                 crop_marks_text_size);
        SetWindowTextW(cw->fields[i], text);
    }
    cw->swallow = 0;
}

// Reads the four fields into the settings at once, both when the typing delay runs out and before
// confirming. Returns true when a value was refused, in which case the settings keep their earlier
// lengths.
bool apply_typed_crop_marks(transformation_window *w)
{
    crop_marks_window *cw = marks_window_of(w);
    // The timer would otherwise go on firing, as a Windows timer repeats until it is killed.
    // Stopping it here makes the delay run once per burst of typing.
    KillTimer(w->window, crop_marks_timer);
    cw->timer_pending = 0;
    char16_t texts[4][crop_marks_text_size];
    for (int i = 0; i < 4; i++)
        GetWindowTextW(cw->fields[i], texts[i], crop_marks_text_size);
    const char16_t *const order[4] = {texts[0], texts[1], texts[2], texts[3]};
    return check_crop_marks_fields(order, crop_marks_resolution(w), marks_of(w->run.settings));
}

void refresh_crop_marks_controls(transformation_window *w)
{
    // A refresh may come while there is no control block, and then there is nothing to show.
    crop_marks_window *cw = marks_window_of(w);
    if (!cw)
        return;
    const crop_marks_settings *s = marks_of(w->run.settings);
    show_crop_marks_fields(w, false);
    set_popup_list_selection(cw->units_list, s->units);
    set_color_swatch_rgb_ex(cw->line_color, s->line[0], s->line[1], s->line[2], false);
    set_color_swatch_rgb_ex(cw->border_color, s->border[0], s->border[1], s->border[2], false);
}

// Places a right-aligned label and its edit field on one row and moves *y down by a control
// height. A caller that wants something beside the field must therefore subtract that height
// again.
HWND make_crop_marks_field(transformation_window *w, int x, int *y, int label_w, int field_w, const char16_t *label,
                           int id)
{
    // The edit field is 4 pixels taller than the text, so starting the label 2 pixels lower
    // centres it on the field.
    HWND text = CreateWindowExW(0, u"static", label, WS_CHILD | WS_VISIBLE | SS_RIGHT, x, *y + 2, label_w,
                                w->font.text_height, w->window, nullptr, nullptr, nullptr);
    SendMessageW(text, WM_SETFONT, (WPARAM)w->font.font, 0);
    // For a child window the menu argument carries the control id, which comes back in the low
    // word of WM_COMMAND's wparam.
    HWND field = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL,
                                 x + label_w + w->font.spacing, *y, field_w, w->font.text_height + 4, w->window,
                                 (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(field, WM_SETFONT, (WPARAM)w->font.font, 0);
    *y += w->font.control_height;
    return field;
}

// Builds the rows from y downwards, stores the needed width in *width and returns the height used,
// or 0 when the block cannot be allocated.
int create_crop_marks_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        // Taken from calloc and so released with std::free. The zeroes matter: swallow starts
        // clear and handles not yet created are null.
        w->own = std::calloc(1, sizeof(crop_marks_window));
        if (!w->own)
            return 0;
    }
    crop_marks_window *cw = marks_window_of(w);
    const crop_marks_settings *s = marks_of(w->run.settings);
    const int top = y, sp = w->font.spacing;
    int label_w = 0;
    // The widest label sets the column width, so the four edit fields line up.
    for (const char16_t *l : {u"Line Length:", u"Line Thickness:", u"Setback:", u"Margin:"})
        label_w = std::max(label_w, get_text_width(l, w->window, &w->font));
    const int field_w = get_text_width(u"9999.999", w->window, &w->font) + 2 * sp;
    cw->fields[0] = make_crop_marks_field(w, x, &y, label_w, field_w, u"Line Length:", length_field_id);
    // make_crop_marks_field has already moved y to the next row, hence the step back to put the
    // list beside the line length. The unit names stand in the order of the units values, pixels,
    // in, cm, mm.
    cw->units_list = create_popup_list(x + label_w + 2 * sp + field_w, y - w->font.control_height, w->window,
                                       s->units, u"\0pixels\0in\0cm\0mm\0\u0001", crop_marks_units_list_id);
    *width = get_control_right(w->window, cw->units_list) + sp - x;
    cw->fields[1] = make_crop_marks_field(w, x, &y, label_w, field_w, u"Line Thickness:", thickness_field_id);
    cw->line_color = create_color_swatch(x, y, w->window, u"Line color:", u"Line Color", s->line[0], s->line[1],
                                         s->line[2], line_color_id, 0, 0);
    y += w->font.control_height + sp;
    cw->fields[2] = make_crop_marks_field(w, x, &y, label_w, field_w, u"Setback:", setback_field_id);
    cw->fields[3] = make_crop_marks_field(w, x, &y, label_w, field_w, u"Margin:", margin_field_id);
    cw->border_color = create_color_swatch(x, y, w->window, u"Border color:", u"Border Color", s->border[0],
                                           s->border[1], s->border[2], border_color_id, 0, 0);
    *width = std::max(*width, get_control_right(w->window, cw->border_color) - x);
    y += w->font.control_height + sp;
    // The fields were created empty; this fills them from the settings with change messages
    // swallowed.
    refresh_crop_marks_controls(w);
    return y - top;
}

// Takes the messages of the units list and the two colour swatches. Typing in the edit fields
// arrives in crop_marks_window_message instead.
bool crop_marks_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    crop_marks_window *cw = marks_window_of(w);
    crop_marks_settings *s = marks_of(w->run.settings);
    if (!cw)
        return false;
    switch (message)
    {
    case popup_list_changed_message:
        if (wparam != crop_marks_units_list_id)
            return false;
        s->units = int32_t(lparam);
        // The lengths stay in inches and only their text changes. The extra decimals keep small
        // values usable: 0.01 in shows as 0.25 mm here, where the usual single decimal would give
        // 0.3.
        show_crop_marks_fields(w, true);
        serialize_transformation(w);
        // make_crop_marks does not read the unit, so a new unit leaves the picture as it was; the
        // colour case below returns true.
        return false;
    case color_changed_message:
    {
        // wparam names the swatch that changed; a sender with another id leaves both colours
        // alone.
        int32_t *target = wparam == line_color_id ? s->line : wparam == border_color_id ? s->border : nullptr;
        if (!target)
            return false;
        // Red is in the low byte, then green, then blue: 0x336699 gives red 153, green 102, blue
        // 51.
        target[0] = int32_t(lparam & 255), target[1] = int32_t(lparam >> 8 & 255), target[2] = int32_t(lparam >> 16 & 255);
        return true;
    }
    default: return false;
    }
}

// Ties typing to the preview: a change in a field starts a timer, and when it fires the texts are
// checked, stored and previewed.
bool crop_marks_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    crop_marks_window *cw = marks_window_of(w);
    if (!cw)
        return false;
    *result = 0;
    switch (message)
    {
    case WM_DESTROY:
        // Stopped before the block is freed. Clearing w->own afterwards makes any later message
        // leave at the null test above.
        KillTimer(w->window, crop_marks_timer);
        std::free(cw);
        w->own = nullptr;
        return false;
    case WM_TIMER:
        if (wparam != crop_marks_timer)
            return false;
        // The result is ignored on purpose of the flow: a refused text leaves the old lengths in
        // place, and the preview runs with those.
        apply_typed_crop_marks(w);
        preview_transformation(w);
        return true;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        const bool field = id == length_field_id || id == thickness_field_id || id == setback_field_id ||
                           id == margin_field_id;
        if (!field || HIWORD(wparam) != EN_CHANGE)
            return false;
        // Changes written by show_crop_marks_fields are still reported as handled below, but start
        // no timer.
        if (!cw->swallow)
        {
            cw->timer_pending = 1;
            // Setting a timer with an id already in use replaces it, so each keystroke starts the
            // delay anew. The lower limit of 1 keeps a negative delay from turning into a huge
            // unsigned one.
            SetTimer(w->window, crop_marks_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
        }
        return true;
    }
    default: return false;
    }
}

// OK and Apply check the typed values first and go on whatever the check says: a refused value
// keeps the previous one.
bool crop_marks_before_confirm(transformation_window *w)
{
    // Picks up text typed so recently that the timer has not fired yet, and stops that timer.
    // Without a control block there are no fields to read.
    if (marks_window_of(w))
        apply_typed_crop_marks(w);
    return false;
}

// Joins the processing steps to the window's callbacks. The designated initialisers must stay in
// the order in which the members are declared.
const transformation_window_steps crop_marks_window_steps = {
    .steps = &crop_marks_steps,
    .class_name = u"crop marks",
    .help_topic = 880,
    .same_size = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .create_controls = create_crop_marks_controls,
    .refresh_controls = refresh_crop_marks_controls,
    .control_message = crop_marks_control_message,
    .window_message = crop_marks_window_message,
    .before_confirm = crop_marks_before_confirm,
    .write_line = write_crop_marks_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(crop_marks) = describe<crop_marks_window_steps>(menu_crop_marks);
