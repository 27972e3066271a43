/*
 * Moves sharpening settings between the caller's fields and three window rows: halo limits,
 * thresholds and sharpen factor. add_sharpen_row creates the label and control of one row at a
 * time; show_sharpen_rows then writes the field values to the controls, so it needs every row to
 * exist. In the other direction take_sharpen_row_message decodes a slider message and stores
 * straight through the pointers in sharpen_fields. Both directions end in show_labels, which keeps
 * the text in step with the fields.
 */
#include "transformations/sharpen/sharpen_controls.h"

#include "controls/control_messages.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/transformation_window.h"

namespace
{

void set_label(transformation_window *w, int id, const char16_t *text)
{
    SetWindowTextW(GetDlgItem(w->window, id - 1), text);
}

void show_labels(transformation_window *w, const sharpen_rows &rows, const sharpen_fields &f)
{
    char16_t text[128];
    format_text(text, u"Halo Limit: %1f%% .. %1f%%", *f.maxundershoot * 100, *f.maxovershoot * 100);
    set_label(w, rows.halo_id, text);
    format_text(text, u"%s: %2f%% .. %2f%%", rows.threshold_caption, *f.thresholdb * 100, *f.thresholdw * 100);
    set_label(w, rows.threshold_id, text);
    if (rows.strength_percent)
        format_text(text, u"Sharpen Factor: %1f%%", *f.strength * 100);
    else
        format_text(text, u"Sharpen Factor: %2f", *f.strength);
    set_label(w, rows.strength_id, text);
}

// With strength_max 5 a strength of 1 gives 10008 / 5 = 2001.6, so position 2002. Reading that
// position back yields about 1.0002, so a dragged factor can miss the round value its label shows.
int strength_position(const sharpen_rows &rows, double strength)
{
    return round_to_int(strength * slider_scale / rows.strength_max);
}

} // namespace

void add_sharpen_row(transformation_window *w, int x, int *y, int *width, const sharpen_rows &rows, int id)
{
    static const char16_t *const widest[] = {u"Sharpen Threshold: 100.00% .. 100.00%", u"Halo Limit: 100.0% .. 100.0%",
                                             nullptr};
    add_label_row(w, x, y, width, u"", widest, id - 1);
    if (id != rows.threshold_id)
    {
        add_slider_row(w, x, y, width, 0, id);
        return;
    }
    // The threshold slider does not go through add_slider_row, so *y has to be advanced here.
    create_threshold_slider(x, *y, *width, w->window, id);
    *y += w->font.line_height + w->font.spacing;
}

void show_sharpen_rows(transformation_window *w, const sharpen_rows &rows, const sharpen_fields &f)
{
    set_slider_values(GetDlgItem(w->window, rows.halo_id), round_to_int(*f.maxundershoot * slider_scale),
                      round_to_int(*f.maxovershoot * slider_scale));
    // The low value is thresholdw and the high one thresholdb, the reverse of the label's order;
    // take_sharpen_row_message unpacks them the same way.
    set_threshold_slider_values(GetDlgItem(w->window, rows.threshold_id), round_to_int(*f.thresholdw * slider_scale),
                                round_to_int(*f.thresholdb * slider_scale));
    set_slider_values(GetDlgItem(w->window, rows.strength_id), strength_position(rows, *f.strength), -1);
    show_labels(w, rows, f);
}

bool take_sharpen_row_message(transformation_window *w, const sharpen_rows &rows, const sharpen_fields &f,
                              UINT message, WPARAM wparam, LPARAM lparam, bool *released)
{
    // *released is left unwritten on each false return, so the caller must initialise it.
    if (message != slider_moved_message && message != slider_released_message)
        return false;
    const int id = int(wparam);
    // Two signed 16-bit positions share lparam; the casts keep a negative one negative.
    const int low = int16_t(lparam & 0xFFFF), high = int16_t((lparam >> 16) & 0xFFFF);
    if (id == rows.halo_id)
        *f.maxundershoot = double(low) / slider_scale, *f.maxovershoot = double(high) / slider_scale;
    else if (id == rows.threshold_id)
        *f.thresholdw = double(low) / slider_scale, *f.thresholdb = double(high) / slider_scale;
    else if (id == rows.strength_id)
        *f.strength = low * rows.strength_max / slider_scale;
    else
        return false;
    show_labels(w, rows, f);
    *released = message == slider_released_message;
    return true;
}
