// The Crop window: the proportions, the readouts and typed values of the cropping rectangle,
// the composition guide and shading choices, the resize of the final output, and the rectangle
// drawn over the input pane, where the mouse scales, moves and turns it.
#include <iterator>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "color/display_effects.h"
#include "display/composition_guides.h"
#include "display/pane_hooks.h"
#include "display/pane_zoom.h"
#include "foundation/batch_state.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/geometry/crop.h"
#include "transformations/geometry/crop_window.h"
#include "transformations/geometry/geometry.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// 180 divided by pi. drag() uses it to turn a difference of two atan2 results, in radians, into
// the degrees that the angle setting holds.
constexpr double degrees_per_radian = 57.29577951308232;

// ---- settings --------------------------------------------------------------------------------

crop_state *state_of_settings(void *settings)
{
    return static_cast<crop_state *>(settings);
}

// With no input both sides become 0. Code that scales by the size must allow for that, as press()
// does by taking at least 1 for width - 1 and height - 1.
void bind_crop_input(void *settings, const pixel_buffer *input)
{
    crop_state *state = state_of_settings(settings);
    state->width = input ? input->width : 0;
    state->height = input ? input->height : 0;
}

void set_crop_record_defaults(void *settings)
{
    set_crop_defaults(&state_of_settings(settings)->settings);
}

// The keys go straight into the state, and the return is false whatever parse_crop_keys did with
// them.
bool parse_crop_record_keys(void *settings, int count, const char16_t *const *tokens)
{
    parse_crop_keys(count, tokens, state_of_settings(settings));
    return false;
}

// The same routine serves preview and final runs, told apart by run->final. The error text is
// handed on only when the run has an image, so process_crop gets a null pointer there for a run
// without one.
uint8_t process_crop_run(transformation_run *run)
{
    const uint8_t result = process_crop(state_of_settings(run->settings), run->working_input, run->output,
                                        run->final != 0, run->img ? run->img->error_text : nullptr);
    // The panes drop the rectangle of the settings they showed.
    if (run->final)
        call_invalidate_image_panes();
    return result;
}

// settings_size covers the whole crop_state and not just the crop_settings inside it. The casts in
// state_of_settings rely on this: the run's settings block also holds the bound input size, the
// loaded guide, the owner pointer and the hook.
const transformation_steps crop_steps = {
    .command = u"crop",
    .title = u"Crop",
    .settings_version = 0,
    .settings_size = sizeof(crop_state),
    .default_display = 2,
    .bind_input = bind_crop_input,
    .set_defaults = set_crop_record_defaults,
    .parse_keys = parse_crop_record_keys,
    .process = process_crop_run,
};

// ---- window state ----------------------------------------------------------------------------

constexpr int proportions_id = 100;
constexpr int crop_window_orientation_id = 101;
// The ids 102 to 108, from here to angle_id, must stay together and belong to typed fields alone.
// The EN_CHANGE handler tests that range to decide whether an edit starts the typed timer.
constexpr int prop_width_id = 102;
constexpr int prop_height_id = 103;
// The four margin fields are created as left_id + i, with i running left, right, top, bottom. The
// same index selects c->margins, c->margin_bars and the edge passed to step_crop_margin, so these
// ids must stay consecutive and in this order.
constexpr int left_id = 104;
constexpr int right_id = 105;
constexpr int top_id = 106;
constexpr int bottom_id = 107;
constexpr int angle_id = 108;
constexpr int left_bar_id = 109; // 109..112 left, right, top, bottom
constexpr int custom_bar_id = 113;
constexpr int fit_bar_id = 120;
constexpr int mask_bar_id = 125;
constexpr int crop_window_mask_color_bar_id = 126;
constexpr int crop_window_width_field_id = 127;
constexpr int crop_window_height_field_id = 128;
constexpr int size_field_id = 129;
constexpr int crop_window_units_id = 130;
constexpr int grid_id = 131;
constexpr int n_id = 132;
constexpr int guide_id = 133;
constexpr int resize_box_id = 160;
constexpr int resample_box_id = 161;
constexpr int to_field_id = 162;
constexpr int size_units_id = 163;
constexpr int side_id = 164;
constexpr int dpi_field_id = 165;
constexpr int method_id = 166;
constexpr int tools_bar_id = 167;
constexpr int resample_label_id = 170;
constexpr int to_label_id = 171;
constexpr int at_label_id = 172;
constexpr int dpi_label_id = 173;
constexpr int method_label_id = 174;

// Started again by every edit of a typed field and stopped when apply_typed_values takes the text.
constexpr UINT_PTR crop_window_typed_timer = 200;
// Delays the preview while the output image is being panned. Each mouse move starts it again, and
// both its own tick and the release of the mouse stop it.
constexpr UINT_PTR recompute_timer = 201;

constexpr int command_reset_rect = 180;
constexpr int command_reset_angle = 181;
constexpr int command_batch_reset = 182;
// crop_command treats 300 to 317 as proportion commands and looks the id up in
// crop_menu_proportions, so a larger table would need a wider range there.
constexpr int command_first_proportion = 300;
constexpr int command_landscape = 400;
constexpr int command_portrait = 401;
// This id opens the editor for the custom list. The four ids after it, 501 to 504, stand for the
// custom slots 0 to 3, so they must stay free for them.
constexpr int command_edit_custom = 500;

// Lies outside the values hit_test returns, -1 to 8, so a pan of the output cannot be mistaken for
// a grip on the rectangle.
constexpr int handle_pan = 100;
constexpr int handle_move = 8;

// Allocated with calloc by create_crop_controls and released on WM_DESTROY, so it must stay a
// plain struct that is valid when all its bytes are zero. The back pointer w and last_corner_key
// are the two members that need another start value.
struct crop_window
{
    transformation_window *w;
    HWND proportions, orientation, prop_width, prop_height, custom_bar, tools_bar, fit_bar, mask_bar, color_bar;
    HWND grid, n, guide, width_field, height_field, size_field, units;
    HWND margins[4]; // left, right, top, bottom
    HWND margin_bars[4];
    HWND angle, resize_box, resample_box, to_field, size_units, side, dpi_field, method;
    HWND resample_label, to_label, at_label, dpi_label, method_label;
    // typed_pending and recompute_pending follow the two timers. updating is set while the code
    // itself fills controls, so that their change messages are not taken for the user's. rotating
    // has a meaning during a drag only and selects turning instead of scaling.
    uint8_t typed_pending, recompute_pending, updating, rotating, dragging;
    int32_t last_corner_key; // -1 none
    // Heights in the window at which WM_PAINT draws the etched lines. create_crop_controls records
    // them while it lays out the rows.
    int32_t separators[3];
    // The drag: corners and press point in window pixels, the rectangle at the press in image
    // pixels, the centre of the corners on the screen and the angle at the press.
    POINT corners[4];
    // Fixed for the length of a scaling, moving or turning drag, but carried along with the mouse
    // while the output is panned.
    POINT press;
    double press_cx, press_cy, press_gw, press_gh, press_distance, press_x, press_y;
    // Filled only when a turn begins, that is, when a corner is pressed with Shift held, and read
    // only while rotating is set.
    double corner_cx, corner_cy, press_angle;
    int32_t handle;
    // The shading of the cut-away area that the display lays over the input, and the program's
    // shading it stands in for while the window is open.
    mask_slot shading;
    // Written once by start_shading and put back by stop_shading. They hold the program's values
    // and must not be overwritten while the window is open.
    int32_t saved_transparency, saved_color;
    mask_overlay_settings saved_overlay;
};

// Null before create_crop_controls has allocated the window state and again after WM_DESTROY, so
// functions reached from the framework test the result before they use it.
crop_window *crop_of(transformation_window *w)
{
    return static_cast<crop_window *>(w->own);
}

crop_state *state_of(const crop_window *c)
{
    return state_of_settings(c->w->run.settings);
}

crop_settings *crop_window_settings_of(const crop_window *c)
{
    return &state_of(c)->settings;
}

constexpr const char16_t *proportion_items = u"Proportions:\0"
                                             u"Arbitrary\0"
                                             u"Preserve Original\0"
                                             u"Custom\0"
                                             u"Square\0"
                                             u"1x2, 6x12\0"
                                             u"1x3, 4x12\0"
                                             u"2x3, 4x6, 6x9, 8x12, 10x15, 20x30\0"
                                             u"2x5, 4x10\0"
                                             u"2\u00BDx3\u00BD, 5x7, 15x21, 20x28\0"
                                             u"3x4, 4\u00BDx6, 6x8, 9x12, 15x20\0"
                                             u"3x5, 6x10\0"
                                             u"3\u00BDx5, 7x10, 21x30\0"
                                             u"3\u00BDx10\0"
                                             u"4x5, 8x10, 16x20, 20x25\0"
                                             u"5x6, 10x12, 15x18\0"
                                             u"6x7\0"
                                             u"8\u00BDx11, 17x22\0"
                                             u"9x13\0"
                                             u"11x14\0"
                                             u"11x17\0"
                                             u"13x18\0"
                                             u"A\0"
                                             u"16x9\0"
                                             u"\u0001";

// Falls back to 72 pixels per inch without an input or with a resolution of zero or less, so the
// unit conversions that divide by it never divide by zero.
double input_resolution(const crop_window *c)
{
    const pixel_buffer *in = c->w->run.working_input;
    return in && in->resolution > 0 ? in->resolution : 72;
}

// Setting the text of an edit control sends EN_CHANGE before SetWindowTextW returns, and the flag
// stops that from starting the typed timer. The flag is cleared at the end, not restored, so a
// call inside a longer stretch with updating set would end that stretch early.
void set_field_text(crop_window *c, HWND field, const char16_t *text)
{
    c->updating = 1;
    SetWindowTextW(field, text);
    c->updating = 0;
}

void set_field_number(crop_window *c, HWND field, const char16_t *format, double value)
{
    char16_t text[64];
    format_text(text, 64, format, value);
    set_field_text(c, field, text);
}

// ---- readouts --------------------------------------------------------------------------------

void update_margin_fields(crop_window *c)
{
    // Typed margins and the one pixel steps are offered only while the angle is 0. Once the
    // rectangle is turned the fields still show the readout, but they become read-only and the
    // Minus and Plus bars disappear.
    const bool turned = crop_window_settings_of(c)->angle != 0;
    for (int i = 0; i < 4; i++)
    {
        SendMessageW(c->margins[i], EM_SETREADONLY, turned, 0);
        ShowWindow(c->margin_bars[i], turned ? SW_HIDE : SW_SHOW);
    }
}

// A length in pixels in the readout units.
void set_length_field(crop_window *c, HWND field, double pixels)
{
    // The resolution is in pixels per inch, so 600 pixels at 300 give 2 in, 600 * 2.54 / 300 =
    // 5.08 cm, or 50.8 mm. Pixels, unit 0, are rounded to a whole number instead.
    const double r = input_resolution(c);
    switch (crop_window_settings_of(c)->units)
    {
    case 0:
    {
        char16_t text[32];
        format_text(text, 32, u"%d", round_to_int(pixels));
        set_field_text(c, field, text);
        break;
    }
    case 1: set_field_number(c, field, u"%3zf", pixels / r); break;
    case 2: set_field_number(c, field, u"%3zf", pixels * 2.54 / r); break;
    default: set_field_number(c, field, u"%2zf", pixels * 25.4 / r); break;
    }
}

// The orientation list and the custom bar are created at the same place, so at most one may show:
// the list for fixed proportions above 2, the bar for Custom. Arbitrary and Preserve Original show
// neither. The two proportion fields accept typing only for Custom.
void show_proportion_controls(crop_window *c)
{
    const int32_t p = crop_window_settings_of(c)->proportions;
    EnableWindow(c->prop_width, p == 2);
    EnableWindow(c->prop_height, p == 2);
    ShowWindow(c->orientation, p > 2 ? SW_SHOW : SW_HIDE);
    ShowWindow(c->custom_bar, p == 2 ? SW_SHOW : SW_HIDE);
}

// Brings the fields and lists back in line with the settings, and is called after nearly every
// change to the rectangle. It rewrites the typed fields as well, so text that has not yet been
// applied is lost here.
void update_readouts(crop_window *c)
{
    crop_settings *s = crop_window_settings_of(c);
    crop_readout r{};
    get_crop_readout(state_of(c), c->w->run.working_input, &r);
    // Arbitrary proportions follow the rectangle, so here the readout also writes settings: the
    // measured ratio is stored and then shown in the two proportion fields. Other choices keep
    // their stored ratio.
    if (s->proportions == 0)
    {
        s->propwidth = r.propwidth;
        s->propheight = r.propheight;
    }
    set_length_field(c, c->width_field, r.width);
    set_length_field(c, c->height_field, r.height);
    set_length_field(c, c->margins[0], r.left);
    set_length_field(c, c->margins[1], r.right);
    set_length_field(c, c->margins[2], r.top);
    set_length_field(c, c->margins[3], r.bottom);
    set_field_number(c, c->size_field, u"%3zfMB", r.megabytes);
    set_field_number(c, c->prop_width, u"%3zf", s->propwidth);
    set_field_number(c, c->prop_height, u"%3zf", s->propheight);
    set_field_number(c, c->angle, u"%4zf", s->angle);
    set_popup_list_selection(c->proportions, s->proportions);
    set_popup_list_selection(c->orientation, s->orientation);
    show_proportion_controls(c);
    update_margin_fields(c);
}

void show_resize_controls(crop_window *c)
{
    const crop_settings *s = crop_window_settings_of(c);
    // Two levels of controls: the size row needs Resize alone, while dpi and method need both
    // Resize and Resample. The Resample box keeps its own setting while it is hidden.
    const int on = s->resize ? SW_SHOW : SW_HIDE, sampled = s->resize && s->resample ? SW_SHOW : SW_HIDE;
    for (HWND h : {c->resample_label, c->resample_box, c->to_label, c->to_field, c->size_units, c->side})
        ShowWindow(h, on);
    for (HWND h : {c->at_label, c->dpi_field, c->dpi_label, c->method_label, c->method})
        ShowWindow(h, sampled);
    SendMessageW(c->resize_box, BM_SETCHECK, s->resize ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(c->resample_box, BM_SETCHECK, s->resample ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The format depends on the unit: 0 is pixels, 3 is mm, and in and cm share the last one.
// checked_form is set only by check_crop_confirm, when it puts the stored size back after refusing
// a typed one.
void show_resize_size(crop_window *c, bool checked_form)
{
    const crop_settings *s = crop_window_settings_of(c);
    const char16_t *format = s->resampleunits == 0   ? u"%0f"
                             : s->resampleunits == 3 ? (checked_form ? u"%1f" : u"%1zf")
                                                     : (checked_form ? u"%3f" : u"%3zf");
    set_field_number(c, c->to_field, format, s->resamplesize);
}

void show_grid_controls(crop_window *c)
{
    // The N field and the guide list lie on the same spot, and no grid choice shows both. N serves
    // the N x N grid and the circular one, the list serves grids that come from a guide file.
    const int32_t grid = crop_window_settings_of(c)->grid;
    ShowWindow(c->n, grid == guide_n_by_n || grid == guide_circular ? SW_SHOW : SW_HIDE);
    ShowWindow(c->guide, grid == guide_file ? SW_SHOW : SW_HIDE);
}

// The field may not exist yet, so the setting is reset first and the list only when there is one.
void reset_guide_name(crop_window *c)
{
    copy_text(u"None", crop_window_settings_of(c)->grid_name, crop_grid_name_size - 1);
    if (c->guide)
        set_popup_list_selection(c->guide, 0);
}

void set_shading_choice(crop_window *c);
void update_mask(crop_window *c);

// Loads every control from the settings, both when the controls are first made and when the
// framework asks for it. It returns quietly when the window has no state yet.
void refresh_crop_controls(transformation_window *w)
{
    crop_window *c = crop_of(w);
    if (!c)
        return;
    crop_settings *s = crop_window_settings_of(c);
    // Changes reported by the lists while this is set are dropped by the
    // popup_list_changed_message handler, so filling them does not count as a choice. It is
    // cleared before the text fields below, which set and clear the flag for themselves.
    c->updating = 1;
    set_popup_list_selection(c->grid, s->grid);
    set_integer_control_value(c->n, s->n);
    // The position counts the heading and the None entry, while a list selection counts from None.
    // So None is found at 1 and selected as 0, and the first guide is found at 2 and selected as
    // 1. A name that is not in the list gives less than 1 and is replaced by None.
    const int guide = find_list_item(list_composition_guides(), s->grid_name);
    if (guide < 1)
        copy_text(u"None", s->grid_name, crop_grid_name_size - 1);
    set_popup_list_selection(c->guide, std::max(guide - 1, 0));
    select_image_bar_button(c->mask_bar, s->mask_transparency);
    select_image_bar_button(c->color_bar, s->mask_color);
    set_popup_list_selection(c->units, s->units);
    set_popup_list_selection(c->size_units, s->resampleunits);
    set_popup_list_selection(c->side, s->resampledimension);
    set_popup_list_selection(c->method, s->resamplemethod);
    c->updating = 0;
    show_resize_size(c, false);
    set_field_number(c, c->dpi_field, u"%2f", s->resampledpi);
    show_grid_controls(c);
    show_resize_controls(c);
    // Must come before update_mask, which looks at the session's opacity to decide whether there
    // is any shading to compute.
    set_shading_choice(c);
    update_mask(c);
    update_readouts(c);
}

// ---- preview ---------------------------------------------------------------------------------

// The input side shows the shading anew.
void drop_input_bitmaps(crop_window *c)
{
    image *img = c->w->run.img;
    if (!img)
        return;
    // The three bitmaps are dropped together, because each could still carry the old shading. The
    // panes are then told to paint again.
    free_pixel_buffer(&img->input_display.display_bitmap);
    free_pixel_buffer(&img->input_display.monitor_copy);
    free_pixel_buffer(&img->input_display.mask_overlay);
    call_invalidate_image_panes();
}

void update_mask(crop_window *c)
{
    // With opacity step 0 there is no shading to show, so the mask is not computed at all. A
    // caller that has just switched to step 0 has to drop the old bitmaps itself, as the mask bar
    // handler does.
    if (session.mask_transparency == 0 || !c->w->run.img)
        return;
    // Zero is the result on which the display is rebuilt. On any other result the bitmaps stay and
    // the input side keeps what it showed.
    if (!fill_crop_shading_mask(state_of(c), &c->shading.mask_pixels))
        drop_input_bitmaps(c);
}

// The program's shading opacity step and colour become the window's.
void set_shading_choice(crop_window *c)
{
    const crop_settings *s = crop_window_settings_of(c);
    // The ranges match the mask bar's five opacity buttons and the colour bar's four colours.
    // Settings can also come from parsed keys, so they are clamped here before the display uses
    // them, while the settings themselves stay as they are.
    session.mask_transparency = std::clamp(s->mask_transparency, 0, 4);
    session.mask_overlay_color = std::clamp(s->mask_color, 0, 3);
    mask_overlay.enabled = 1;
    mask_overlay.mask_transparency = session.mask_transparency;
    mask_overlay.mask_color = session.mask_overlay_color;
}

// The program's values have to be saved before set_shading_choice overwrites them. A second call
// with the window open would save the window's own choice as the program's, which is why
// create_crop_controls calls this only when it has just allocated the state.
void start_shading(crop_window *c)
{
    c->saved_transparency = session.mask_transparency;
    c->saved_color = session.mask_overlay_color;
    c->saved_overlay = mask_overlay;
    c->shading.base_image = c->w->run.img;
    c->shading.owning_image = c->w->run.img;
    c->shading.base_input_index = -1;
    set_shading_choice(c);
    shading_mode = 2;
    shading_source = &c->shading;
}

// Undoes start_shading. Opacity and colour go back first, so that the bitmaps dropped further down
// are rebuilt with the program's shading.
void stop_shading(crop_window *c)
{
    session.mask_transparency = c->saved_transparency;
    session.mask_overlay_color = c->saved_color;
    mask_overlay = c->saved_overlay;
    // The source may have been replaced since start_shading, and then it is left alone. If it is
    // still this window's, it must be cleared here, because WM_DESTROY frees the struct that
    // contains it right afterwards.
    if (shading_source == &c->shading)
    {
        shading_mode = 0;
        shading_source = nullptr;
    }
    drop_input_bitmaps(c);
    free_pixel_buffer(&c->shading.mask_pixels);
}

// The mask follows the preview so that the shading on the input side matches the rectangle just
// used. How far the preview goes depends on auto_preview, which the Preview button sets for a
// moment to force one.
void update_preview(crop_window *c)
{
    preview_transformation(c->w);
    update_mask(c);
}

// The overlay is repainted at once and the preview computed after it, so the rectangle already
// stands in its new place when the result appears.
void invalidate_panes_and_preview(crop_window *c)
{
    call_invalidate_image_panes();
    update_preview(c);
    call_refresh_current_display();
}

// ---- proportions -----------------------------------------------------------------------------

void show_proportion_fields(crop_window *c)
{
    set_field_number(c, c->prop_width, u"%3zf", crop_window_settings_of(c)->propwidth);
    set_field_number(c, c->prop_height, u"%3zf", crop_window_settings_of(c)->propheight);
}

// The common end of a change of proportion or orientation. Arbitrary, number 0, has no ratio to
// enforce, so the rectangle is fitted for the other choices only. The readouts come after the fit,
// because the fit can change the size and margins.
void finish_proportion_change(crop_window *c)
{
    show_proportion_fields(c);
    if (crop_window_settings_of(c)->proportions != 0)
        fit_crop_rect_to_proportions(state_of(c), crop_fit_general);
    update_readouts(c);
    invalidate_panes_and_preview(c);
}

void choose_proportion(crop_window *c, int32_t p)
{
    crop_settings *s = crop_window_settings_of(c);
    // This may also change the ratio and the orientation in the settings, so the two lists are set
    // from the settings after it and not before.
    choose_crop_proportion(state_of(c), p);
    set_popup_list_selection(c->proportions, p);
    set_popup_list_selection(c->orientation, s->orientation);
    show_proportion_controls(c);
    finish_proportion_change(c);
}

// The popup list passes keep_rect as false and starts again from the whole image, while the
// overlay menu passes true and refits the present rectangle.
void choose_orientation(crop_window *c, int32_t orientation, bool keep_rect)
{
    crop_settings *s = crop_window_settings_of(c);
    // Choosing the present orientation again must do nothing, since the swap below would otherwise
    // turn the ratio the wrong way round.
    if (orientation == s->orientation)
        return;
    // Orientation is kept as the order of the two numbers: 2 : 3 becomes 3 : 2, and a second
    // change brings 2 : 3 back.
    std::swap(s->propwidth, s->propheight);
    s->orientation = orientation;
    set_popup_list_selection(c->orientation, orientation);
    if (!keep_rect)
    {
        // The rectangle is held as fractions of the image, so a centre of 0.5, 0.5 with sides of 1
        // is the entire image. The fit in finish_proportion_change then cuts it to the new ratio.
        s->cx = s->cy = 0.5;
        s->w = s->h = 1;
    }
    finish_proportion_change(c);
}

// ---- typed values ----------------------------------------------------------------------------

void read_field(HWND field, char16_t *text)
{
    // At most nine characters are taken.
    GetWindowTextW(field, text, 10);
}

// All seven fields are read together, whichever one was edited, and apply_typed_crop_values
// decides what changed. The result tells the caller whether the settings changed. With preview
// false the caller does the preview itself, as the Preview button does.
bool apply_typed_values(crop_window *c, bool preview = true)
{
    // Windows timers repeat until they are killed, and this function is also reached from Tab, OK
    // and Preview before the timer has run out. Stopping it first keeps the same text from being
    // applied a second time.
    KillTimer(c->w->window, crop_window_typed_timer);
    c->typed_pending = 0;
    crop_typed_values typed{};
    read_field(c->prop_width, typed.prop_width);
    read_field(c->prop_height, typed.prop_height);
    for (int i = 0; i < 4; i++)
        read_field(c->margins[i], typed.margins[i]);
    read_field(c->angle, typed.angle);
    const bool changed = apply_typed_crop_values(state_of(c), &typed, input_resolution(c));
    // Also runs when nothing changed, so that the fields return to the normal form of the stored
    // values.
    update_readouts(c);
    call_invalidate_image_panes();
    if (changed && preview)
        update_preview(c);
    return changed;
}

// Button 0 of the bar is Minus and button 1 is Plus. The edge counts left, right, top, bottom,
// like the margin fields.
void step_margin(crop_window *c, int edge, int button)
{
    step_crop_margin(state_of(c), edge, button == 1);
    update_readouts(c);
    call_invalidate_image_panes();
    update_preview(c);
}

// ---- corner keys -----------------------------------------------------------------------------

void press_corner_key(crop_window *c, int key)
{
    // Display 1 shows the output alone, so there is no input pane in which a corner could be
    // shown.
    if (c->w->run.display == 1)
        return;
    double x, y;
    get_crop_corner_point(state_of(c), key, &x, &y);
    // The input lies in pane 1 when input and output are side by side (display 2), and in pane 0
    // otherwise.
    const int pane = c->w->run.display == 2 ? 1 : 0;
    // The same key again zooms in by the fourth root of two.
    zoom_display_at(pane, x, y, key == c->last_corner_key ? zoom_step : 1.0, false);
    // The first press of a key only brings the corner into view, at a factor of 1. Each repeat
    // multiplies the zoom by the fourth root of two, so pressing 2 five times in a row shows that
    // corner at twice the zoom. Another key in between starts again at 1.
    c->last_corner_key = key;
}

// ---- overlay ---------------------------------------------------------------------------------

void get_window_corners(crop_window *c, POINT corners[4])
{
    // The state yields the corners in input image pixels, turned by the angle. They are mapped to
    // whole window pixels with the present zoom and scroll, so the result holds only until the
    // view changes.
    double x[4], y[4];
    get_crop_rect_corner_points(state_of(c), x, y);
    for (int i = 0; i < 4; i++)
    {
        int wx, wy;
        map_input_to_window(x[i], y[i], &wx, &wy);
        corners[i] = POINT{wx, wy};
    }
}

// Draws only while the window's image is the current one and the input is visible. The drawing
// inverts what lies beneath it, so a line drawn twice on the same spot would vanish again.
void crop_window_draw_overlay(crop_window *c, HDC dc)
{
    if (!c->w->run.img || current_image != c->w->run.img || c->w->run.display == 1 || !dc)
        return;
    const ui_font *font = &c->w->font;
    POINT p[4];
    get_window_corners(c, p);
    xor_overlay_pen xor_pen(dc, font);
    MoveToEx(dc, p[0].x, p[0].y, nullptr);
    // The index wraps so that the fourth line returns to corner 0. LineTo leaves out its end
    // point, so neighbouring sides do not both invert the pixel at their shared corner.
    for (int i = 1; i <= 4; i++)
        LineTo(dc, p[i % 4].x, p[i % 4].y);
    // The corners array runs round the rectangle in the opposite direction to the numbers shown,
    // hence 1, 4, 3, 2.
    static const char16_t *const labels[4] = {u"1", u"4", u"3", u"2"};
    const int above = font->spacing + font->text_height;
    HWND window = WindowFromDC(dc);
    for (int i = 0; i < 4; i++)
    {
        draw_marker(dc, p[i].x, p[i].y, 1, font);
        xor_text(window, dc, p[i].x, p[i].y - above, labels[i], font);
    }
    // The mean of the four corners is the centre of the rectangle at any angle.
    draw_marker(dc, (p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4, 2, font);
    const crop_state *state = state_of(c);
    const crop_settings *s = &state->settings;
    if (s->grid != guide_none)
    {
        // The guide function is given room for 512 shapes, and the count is cut to the same
        // number, so the loop stays inside the array even if a larger count is returned.
        guide_shape shapes[512];
        const int count =
            std::min(get_composition_guide_shapes(s->grid, s->n, p, &state->guide, s->grid_name, shapes, 512), 512);
        // For a circle x1, y1 is the centre and x2 the radius: centre 100, 80 with radius 30 gives
        // the box 70, 50 to 130, 110. For a line the four values are its two end points.
        for (int i = 0; i < count; i++)
            if (shapes[i].circle)
                // The black brush leaves the inside unchanged under the XOR pen.
                Ellipse(dc, shapes[i].x1 - shapes[i].x2, shapes[i].y1 - shapes[i].x2, shapes[i].x1 + shapes[i].x2,
                        shapes[i].y1 + shapes[i].x2);
            else
            {
                MoveToEx(dc, shapes[i].x1, shapes[i].y1, nullptr);
                LineTo(dc, shapes[i].x2, shapes[i].y2);
            }
    }
}

// Display 1 is output everywhere, display 2 has the output in pane 2, and any other display has
// none. The right and bottom edges of the pane do not belong to it.
bool is_on_output(crop_window *c, int x, int y)
{
    if (c->w->run.display == 1)
        return true;
    if (c->w->run.display != 2)
        return false;
    const RECT out = get_pane_rect(2);
    return x >= out.left && x < out.right && y >= out.top && y < out.bottom;
}

// Tells the image itself from the empty pane around it. The window point is mapped back to output
// pixels, and for an output 800 wide, columns 0 to 799 count as inside.
bool is_on_output_image(crop_window *c, int x, int y)
{
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    pixel_buffer *overlay = nullptr;
    get_pane_own_view(c->w->run.img, -1, &shown, &view, &display, &overlay);
    if (!shown || !display)
        return false;
    const RECT pane = get_output_side_pane();
    double ix, iy;
    map_pane_window_to_image(shown, view, display, &pane, x, y, &ix, &iy, false);
    return ix >= 0 && iy >= 0 && ix <= shown->output.width - 1 && iy <= shown->output.height - 1;
}

// What a press at (x, y) on the input would take: 0..3 a corner, 4..7 an edge, 8 the inside, -1
// nothing.
int hit_test(crop_window *c, int x, int y)
{
    POINT p[4];
    get_window_corners(c, p);
    // The grip radius follows the button size of the window's font but is at least 2 pixels, so
    // small fonts still leave something to catch.
    const int r = std::max(c->w->font.half_button_size, 2);
    // Corners are tested first, then edges, then the inside, because a corner also lies on two
    // edges. The distance is compared squared and must be below the radius: with a radius of 5, an
    // offset of 3, 3 hits (18 < 25) and 3, 4 misses (25).
    for (int i = 0; i < 4; i++)
        if ((x - p[i].x) * (x - p[i].x) + (y - p[i].y) * (y - p[i].y) < r * r)
            return i;
    // Edge i joins corner i to the next one, so handle 4 is the side from corner 0 to corner 1,
    // and handle 7 closes the ring from corner 3 back to corner 0.
    for (int i = 0; i < 4; i++)
        if (is_point_near_segment(x, y, p[i].x, p[i].y, p[(i + 1) % 4].x, p[(i + 1) % 4].y, r))
            return 4 + i;
    if (is_point_in_quad(x, y, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y))
        return handle_move;
    return -1;
}

// Shift changes the pointer on corners only, in line with press(), which starts a turn only for
// handles below 4.
const char16_t *cursor_of(int handle, bool shift)
{
    switch (handle)
    {
    case 0:
    case 1:
    case 2:
    case 3: return shift ? u"IDROTATECURSOR" : u"IDCROSSCURSOR";
    // The sides from corner 0 to 1 and from 2 to 3 are the upright ones of an unturned rectangle,
    // so they are dragged sideways, and the other two up and down. The pointer does not follow the
    // angle.
    case 4:
    case 6: return IDC_SIZEWE;
    case 5:
    case 7: return IDC_SIZENS;
    case handle_move: return IDC_SIZEALL;
    case handle_pan: return u"IDHANDCURSOR";
    default: return IDC_ARROW;
    }
}

// Starts one of three drags: panning on the output, turning from a corner with Shift, or scaling
// and moving from any other grip. Whatever drag() needs from the moment of the press is stored
// here, since the settings change as the drag goes on.
void press(crop_window *c, HWND frame, int x, int y, bool shift)
{
    if (is_on_output(c, x, y))
    {
        if (!is_on_output_image(c, x, y))
            return;
        c->handle = handle_pan;
        c->dragging = 1;
        c->press = POINT{x, y};
        set_pane_cursor(cursor_of(handle_pan, false));
        // With the capture, moves and the release still arrive when the mouse leaves the frame.
        // release() gives it up again.
        SetCapture(frame);
        return;
    }
    crop_state *state = state_of(c);
    const crop_settings *s = &state->settings;
    c->press = POINT{x, y};
    get_window_corners(c, c->corners);
    map_window_to_input(x, y, &c->press_x, &c->press_y);
    // The settings hold fractions of width - 1 and height - 1, the span between the first and last
    // pixel centres. For a width of 801, cx 0.5 becomes pixel 400 and a w of 0.25 becomes 200. At
    // least 1 is used for a one pixel side or an unbound input.
    const double wm = std::max(state->width - 1, 1), hm = std::max(state->height - 1, 1);
    c->press_cx = s->cx * wm;
    c->press_cy = s->cy * hm;
    c->press_gw = s->w * wm;
    c->press_gh = s->h * hm;
    c->press_distance = std::hypot(c->press_x - c->press_cx, c->press_y - c->press_cy);
    c->rotating = 0;
    const int handle = hit_test(c, x, y);
    // A press outside the rectangle takes nothing. dragging is cleared so that later moves only
    // change the pointer.
    if (handle < 0)
    {
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        c->dragging = 0;
        return;
    }
    // Shift matters on corners alone; on an edge or the inside the press goes on as an ordinary
    // drag. The centre is taken in window pixels, because drag() measures the turn between mouse
    // positions in the window.
    if (handle < 4 && shift)
    {
        c->rotating = 1;
        c->press_angle = s->angle;
        c->corner_cx = (c->corners[0].x + c->corners[1].x + c->corners[2].x + c->corners[3].x) / 4.0;
        c->corner_cy = (c->corners[0].y + c->corners[1].y + c->corners[2].y + c->corners[3].y) / 4.0;
    }
    c->handle = handle;
    set_pane_cursor(cursor_of(handle, shift));
    SetCapture(frame);
    c->dragging = 1;
}

// Called for each mouse move while dragging is set. The overlay and the fields touched by the drag
// follow at once. The preview waits for release() or, while panning, for a pause of the mouse.
void drag(crop_window *c, int x, int y)
{
    crop_state *state = state_of(c);
    crop_settings *s = &state->settings;
    if (c->handle == handle_pan)
    {
        image *shown = nullptr;
        view_state *view = nullptr;
        display_state *display = nullptr;
        pixel_buffer *overlay = nullptr;
        get_pane_own_view(c->w->run.img, -1, &shown, &view, &display, &overlay);
        if (!shown || !display)
            return;
        const RECT pane = get_output_side_pane();
        double x0, y0, x1, y1;
        // Both points go through the same mapping, so only their difference in output image pixels
        // counts, whatever the zoom or scroll.
        map_pane_window_to_image(shown, view, display, &pane, c->press.x, c->press.y, &x0, &y0, false);
        map_pane_window_to_image(shown, view, display, &pane, x, y, &x1, &y1, false);
        pan_crop_rect(state, round_to_int(x1 - x0), round_to_int(y1 - y0));
        // The next move is measured from here, so each call adds only the latest step to the
        // rectangle.
        c->press = POINT{x, y};
        update_readouts(c);
        call_invalidate_image_panes();
        // Setting a timer that is already running starts its wait afresh, so the preview is
        // computed once the mouse has rested for 250 milliseconds and not at every move.
        SetTimer(c->w->window, recompute_timer, 250, nullptr);
        c->recompute_pending = 1;
        return;
    }
    if (c->rotating)
    {
        // The turn is the change in direction from the centre. Window y grows downwards, so going
        // from the right of the centre to straight below it adds 90 degrees: an angle of 10
        // becomes 100 before wrapping. The atan2 difference can jump by 360 left of the centre, so
        // the result goes through wrap_crop_angle.
        double a = c->press_angle + (std::atan2(y - c->corner_cy, x - c->corner_cx) -
                                     std::atan2(c->press.y - c->corner_cy, c->press.x - c->corner_cx)) *
                                        degrees_per_radian;
        s->angle = wrap_crop_angle(a);
        set_field_number(c, c->angle, u"%3f", s->angle);
        // The margins turn read-only as soon as the drag leaves angle 0, and editable again when
        // it comes back to exactly 0.
        update_margin_fields(c);
        call_invalidate_image_panes();
        return;
    }
    double ix, iy;
    map_window_to_input(x, y, &ix, &iy);
    // The start values are those of the press, not of the previous move, so the rectangle is
    // worked out anew from the whole distance each time and rounding does not add up.
    crop_drag_start start{c->press_cx, c->press_cy, c->press_gw, c->press_gh, c->press_x, c->press_y};
    drag_crop_rect(state, &start, c->handle, ix, iy);
    update_readouts(c);
    call_invalidate_image_panes();
}

void release(crop_window *c)
{
    // A release can arrive without a drag, after a press that took nothing, and then no preview is
    // needed. After a drag the waiting recompute timer is stopped first, because the full preview
    // is made right here.
    if (c->dragging)
    {
        KillTimer(c->w->window, recompute_timer);
        c->recompute_pending = 0;
        c->dragging = 0;
        update_preview(c);
        call_refresh_current_display();
    }
    c->rotating = 0;
    set_pane_cursor(IDC_ARROW);
    ReleaseCapture();
}

void show_overlay_menu(crop_window *c)
{
    const crop_settings *s = crop_window_settings_of(c);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, command_reset_rect, u"Reset cropping rectangle to entire image");
    AppendMenuW(menu, MF_STRING, command_reset_angle, u"Reset cropping rectangle rotation angle");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->orientation == 1 ? MF_CHECKED : 0), command_landscape, u"Landscape");
    AppendMenuW(menu, MF_STRING | (s->orientation == 0 ? MF_CHECKED : 0), command_portrait, u"Portrait");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The commands come from the same table that crop_command searches, and the tick goes to the
    // entry whose proportion is the present setting.
    for (const crop_menu_proportion &m : crop_menu_proportions)
        AppendMenuW(menu, MF_STRING | (s->proportions == m.proportion ? MF_CHECKED : 0), m.command, m.text);
    POINT pt;
    GetCursorPos(&pt);
    // The choice is not returned here. It reaches the window as WM_COMMAND with an lparam of 0,
    // and crop_window_message passes it to crop_command.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, c->w->window, nullptr);
    DestroyMenu(menu);
}

} // namespace

// Receives the pane frame's messages while the overlay is set, with the crop_window as data. It
// returns true for what it has dealt with. The pointer must stay valid as long as the overlay is
// set, so WM_DESTROY clears the overlay before it frees the state.
bool crop_overlay_proc(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *c = static_cast<crop_window *>(data);
    if (!c || !c->w->run.img)
        return false;
    // Coordinates are signed: while the mouse is captured it can be left of or above the frame.
    // The cast turns 0xFFFB into -5, where a plain LOWORD would give 65531.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    switch (message)
    {
    case WM_PAINT: crop_window_draw_overlay(c, (HDC)wparam); return true;
    case WM_RBUTTONDOWN: show_overlay_menu(c); return true;
    case WM_CHAR:
        // Escape and Enter act as Cancel and OK. They are posted, not sent, so whatever they do to
        // the window happens after this function has finished with c. The lparam of 1 keeps them
        // from being taken for menu commands, which have 0.
        if (wparam == 27)
            PostMessageW(c->w->window, WM_COMMAND, button_cancel, 1);
        else if (wparam == 13)
            PostMessageW(c->w->window, WM_COMMAND, button_ok, 1);
        else if (wparam >= '1' && wparam <= '4')
            press_corner_key(c, int(wparam - '1'));
        return true;
    case WM_LBUTTONDOWN: press(c, frame, x, y, (wparam & MK_SHIFT) != 0); return true;
    case WM_MOUSEMOVE:
        // Without a drag the pointer shows what a press at this spot would take, using the same
        // tests as press().
        if (c->dragging)
            drag(c, x, y);
        else if (is_on_output(c, x, y))
            set_pane_cursor(c->w->run.display == 1 && !is_on_output_image(c, x, y) ? IDC_ARROW : u"IDHANDCURSOR");
        else
            set_pane_cursor(cursor_of(hit_test(c, x, y), (wparam & MK_SHIFT) != 0));
        return true;
    case WM_LBUTTONUP: release(c); return true;
    default: return false;
    }
}

namespace
{

// ---- controls --------------------------------------------------------------------------------

HWND make_label(transformation_window *w, int x, int y, const char16_t *text, int width, int id = 0,
                DWORD align = SS_LEFT)
{
    HWND label = CreateWindowExW(0, u"static", text, WS_CHILD | WS_VISIBLE | align, x, y, width, w->font.text_height,
                                 w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    return label;
}

// The 4 pixels added to the text height are counted again wherever create_crop_controls moves on
// to the row below an edit field, so the two must change together.
HWND make_edit(transformation_window *w, int x, int y, int width, int id)
{
    HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, x, y, width,
                                w->font.text_height + 4, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(edit, WM_SETFONT, (WPARAM)w->font.font, 0);
    return edit;
}

HWND make_check_box(transformation_window *w, int x, int y, int id)
{
    const int size = w->font.text_height;
    // BS_CHECKBOX does not tick itself when clicked. The WM_COMMAND handler flips the setting, and
    // show_resize_controls draws the tick from it.
    return CreateWindowExW(0, u"button", u"", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, x, y, size, size, w->window,
                           (HMENU)(intptr_t)id, nullptr, nullptr);
}

// GetWindowRect gives screen coordinates, while controls are placed in those of their parent,
// hence the conversion.
int right_of(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    POINT p{r.right, r.top};
    ScreenToClient(GetParent(h), &p);
    return p.x;
}

int height_of(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    return r.bottom - r.top;
}

int text_width(transformation_window *w, const char16_t *text)
{
    return get_text_width(text, w->window, &w->font);
}

// Lays the controls out in rows from x, y, returns the height used and stores the width of the
// widest measured row. It returns 0 when the state cannot be allocated. Sizes derive from the font
// and text widths, so the layout scales with the font.
int create_crop_controls(transformation_window *w, int x, int y, int *width)
{
    // State that already exists is kept, so building the controls again neither loses it nor saves
    // the program's shading a second time.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(crop_window));
        if (!w->own)
            return 0;
        crop_of(w)->w = w;
        crop_of(w)->last_corner_key = -1;
        // Needs the back pointer w set above, since it reaches the image and the settings through
        // it.
        start_shading(crop_of(w));
    }
    crop_window *c = crop_of(w);
    crop_settings *s = crop_window_settings_of(c);
    const ui_font &f = w->font;
    const int sp = f.spacing, bs = f.button_size;
    const int top = y;
    int row_right = x;
    auto widen = [&row_right](HWND h) { row_right = std::max(row_right, right_of(h)); };

    static const char16_t *const tool_names[] = {u"Expand Crop Box.bmp", u"Reflect Horizontal.bmp",
                                                 u"Reflect Vertical.bmp", u"Fit.bmp"};
    static const char16_t *const tool_tips[] = {u"Set crop box to entire image", u"Center panel horizontally",
                                                u"Center panel vertically", u"Shrink crop box to match current view"};
    c->tools_bar = create_image_bar(x, y, image_bar_plain, bs, 4, 1, tool_names, tool_tips, w->window, tools_bar_id);
    static const char16_t *const fit_name[] = {u"No Crop.bmp"};
    static const char16_t *const fit_tip[] = {u"Make crop box just fit within image"};
    c->fit_bar = create_image_bar(right_of(c->tools_bar) + sp, y, image_bar_plain, bs, 1, 1, fit_name, fit_tip,
                                  w->window, fit_bar_id);
    widen(c->fit_bar);
    y += height_of(c->tools_bar) + sp;

    c->proportions = create_popup_list(x, y, w->window, s->proportions, proportion_items, proportions_id);
    widen(c->proportions);
    y += height_of(c->proportions) + sp;

    int cx = x;
    make_label(w, cx, y + 2, u"Width : Height:", text_width(w, u"Width : Height:"));
    cx += text_width(w, u"Width : Height:") + sp;
    const int prop_field = text_width(w, u"999.999") + 2 * sp;
    c->prop_width = make_edit(w, cx, y, prop_field, prop_width_id);
    cx += prop_field + sp / 2;
    make_label(w, cx, y + 2, u":", text_width(w, u":"));
    cx += text_width(w, u":") + sp / 2;
    c->prop_height = make_edit(w, cx, y, prop_field, prop_height_id);
    cx += prop_field + sp;
    // Shares its position with the custom bar made next; show_proportion_controls decides which of
    // them is visible. The row height allows for the taller one.
    c->orientation = create_popup_list(cx, y, w->window, s->orientation, u"\0Portrait\0Landscape\0\u0001",
                                       crop_window_orientation_id);
    static const char16_t *const edit_name[] = {u"Edit.bmp"};
    static const char16_t *const edit_tip[] = {u"Custom Proportions List"};
    c->custom_bar = create_image_bar(cx, y, image_bar_plain, bs, 1, 1, edit_name, edit_tip, w->window, custom_bar_id);
    widen(c->orientation);
    y += std::max(height_of(c->orientation), height_of(c->custom_bar)) + sp;

    static const char16_t *const mask_names[] = {u"Mask 0% Opaque.bmp", u"Mask 25% Opaque.bmp", u"Mask 50% Opaque.bmp",
                                                 u"Mask 75% Opaque.bmp", u"Mask 100% Opaque.bmp"};
    static const char16_t *const mask_tips[] = {u"Transparent Mask Overlay", u"75% Transparent Mask Overlay",
                                                u"50% Transparent Mask Overlay", u"25% Transparent Mask Overlay",
                                                u"Opaque Mask Overlay"};
    make_label(w, x, y + (bs - f.text_height) / 2, u"Mask:", text_width(w, u"Mask:"), 0, SS_RIGHT);
    cx = x + text_width(w, u"Mask:") + sp;
    c->mask_bar = create_image_bar(cx, y, image_bar_radio, bs, 5, 1, mask_names, mask_tips, w->window, mask_bar_id);
    static const char16_t *const color_names[] = {u"Red.bmp", u"Green.bmp", u"Blue.bmp", u"White.bmp"};
    static const char16_t *const color_tips[] = {u"Red Mask Overlay", u"Green Mask Overlay", u"Blue Mask Overlay",
                                                 u"White Mask Overlay"};
    c->color_bar = create_image_bar(right_of(c->mask_bar) + sp, y, image_bar_radio, bs, 4, 1, color_names, color_tips,
                                    w->window, crop_window_mask_color_bar_id);
    widen(c->color_bar);
    y += height_of(c->mask_bar) + sp;

    c->grid = create_popup_list(x, y, w->window, s->grid,
                                u"Grid:\0None\0N x N\0Custom\0Diagonal\0Golden Mean\0Westhoff Diagonal Method\0"
                                u"Golden Triangle Left\0Golden Triangle Right\0Circular\0Dynamic Symmetry\0\u0001",
                                grid_id);
    widen(c->grid);
    y += height_of(c->grid) + sp;
    c->n = create_integer_control(x, y, text_width(w, u"999") + 2 * sp, w->window, u"N:", s->n, 2, 999, n_id);
    // Without a list of guides a short one with just the heading and None takes its place, so the
    // control still has a valid entry 0.
    const char16_t *guides = list_composition_guides();
    c->guide = create_popup_list(x, y, w->window, 0, guides ? guides : u"Composition Guide:\0None\0\u0001", guide_id);
    widen(c->guide);
    y += std::max(height_of(c->n), height_of(c->guide)) + sp;

    c->separators[0] = y;
    y += sp;
    const int readout = text_width(w, u"999999999") + sp;
    cx = x;
    make_label(w, cx, y + 2, u"Width:", text_width(w, u"Width:"));
    cx += text_width(w, u"Width:") + sp;
    c->width_field = make_edit(w, cx, y, readout, crop_window_width_field_id);
    cx += readout + sp;
    make_label(w, cx, y + 2, u"Height:", text_width(w, u"Height:"));
    cx += text_width(w, u"Height:") + sp;
    c->height_field = make_edit(w, cx, y, readout, crop_window_height_field_id);
    cx += readout + sp;
    c->units = create_popup_list(cx, y, w->window, s->units, u"\0pixels\0in\0cm\0mm\0\u0001", crop_window_units_id);
    // Width and height are results only. Their ids lie outside 102 to 108, so filling them could
    // not start the typed timer in any case.
    SendMessageW(c->width_field, EM_SETREADONLY, 1, 0);
    SendMessageW(c->height_field, EM_SETREADONLY, 1, 0);
    widen(c->units);
    y += std::max(height_of(c->units), f.text_height + 4) + sp;
    make_label(w, x, y + 2, u"Image Size:", text_width(w, u"Image Size:"));
    c->size_field =
        make_edit(w, x + text_width(w, u"Image Size:") + sp, y, text_width(w, u"99999.999MB") + sp, size_field_id);
    SendMessageW(c->size_field, EM_SETREADONLY, 1, 0);
    y += f.text_height + 4 + sp;

    c->separators[1] = y;
    y += sp;
    make_label(w, x, y, u"Margins:", text_width(w, u"Margins:"));
    y += f.text_height + sp;
    // All five labels get the width of the longest one and are right-aligned, which puts the
    // margin fields and the angle field in straight columns whatever the font.
    int label_width = 0;
    for (const char16_t *t : {u"Left:", u"Right:", u"Top:", u"Bottom:", u"Angle:"})
        label_width = std::max(label_width, text_width(w, t));
    const int margin_field = text_width(w, u"99999.999") + sp;
    static const char16_t *const step_names[] = {u"Minus.bmp", u"Plus.bmp"};
    static const char16_t *const step_tips[] = {u"Decrease margin by one pixel", u"Increase margin by one pixel"};
    static const char16_t *const margin_labels[] = {u"Left:", u"Right:", u"Top:", u"Bottom:"};
    for (int row = 0; row < 2; row++)
    {
        cx = x;
        for (int col = 0; col < 2; col++)
        {
            // Counts left, right in the first row and top, bottom in the second. Row 1, column 0
            // gives 2: the Top field with id 106 and its step bar with id 111.
            const int i = row * 2 + col;
            make_label(w, cx, y + 2, margin_labels[i], label_width, 0, SS_RIGHT);
            cx += label_width + sp;
            c->margins[i] = make_edit(w, cx, y, margin_field, left_id + i);
            cx += margin_field + sp / 2;
            c->margin_bars[i] =
                create_image_bar(cx, y, image_bar_plain, bs, 2, 1, step_names, step_tips, w->window, left_bar_id + i);
            cx = right_of(c->margin_bars[i]) + sp;
            widen(c->margin_bars[i]);
        }
        y += std::max(height_of(c->margin_bars[0]), f.text_height + 4) + sp;
    }
    make_label(w, x, y + 2, u"Angle:", label_width, 0, SS_RIGHT);
    c->angle = make_edit(w, x + label_width + sp, y, margin_field, angle_id);
    y += f.text_height + 4 + sp;

    c->separators[2] = y;
    y += sp;
    cx = x;
    make_label(w, cx, y, u"Resize ", text_width(w, u"Resize "));
    cx += text_width(w, u"Resize ");
    c->resize_box = make_check_box(w, cx, y, resize_box_id);
    cx += f.text_height + 2 * sp;
    c->resample_label = make_label(w, cx, y, u"Resample ", text_width(w, u"Resample "), resample_label_id);
    cx += text_width(w, u"Resample ");
    c->resample_box = make_check_box(w, cx, y, resample_box_id);
    y += f.text_height + sp;
    cx = x;
    c->to_label = make_label(w, cx, y + 2, u"To:", text_width(w, u"To:"), to_label_id);
    cx += text_width(w, u"To:") + sp;
    c->to_field = make_edit(w, cx, y, text_width(w, u"99999.99") + sp, to_field_id);
    cx = right_of(c->to_field) + sp;
    c->size_units =
        create_popup_list(cx, y, w->window, s->resampleunits, u"\0pixels\0in\0cm\0mm\0\u0001", size_units_id);
    cx = right_of(c->size_units) + sp;
    c->side = create_popup_list(cx, y, w->window, s->resampledimension, u"\0wide\0tall\0short side\0long side\0\u0001",
                                side_id);
    cx = right_of(c->side) + sp;
    c->at_label = make_label(w, cx, y + 2, u"@", text_width(w, u"@"), at_label_id);
    cx += text_width(w, u"@") + sp / 2;
    c->dpi_field = make_edit(w, cx, y, text_width(w, u"9999.99") + sp, dpi_field_id);
    cx = right_of(c->dpi_field) + sp / 2;
    c->dpi_label = make_label(w, cx, y + 2, u"dpi", text_width(w, u"dpi"), dpi_label_id);
    widen(c->dpi_label);
    y += std::max(height_of(c->side), f.text_height + 4) + sp;
    c->method_label = make_label(w, x, y + 2, u"Method:", text_width(w, u"Method:"), method_label_id);
    c->method = create_popup_list(x + text_width(w, u"Method:") + sp, y, w->window, s->resamplemethod,
                                  u"\0Nearest Neighbor\0Bilinear\0Bicubic\0Lanczos 4x4\0Lanczos 6x6\0Lanczos 8x8\0"
                                  u"\u0001",
                                  method_id);
    y += height_of(c->method);

    // Pixels cannot be given without resampling.
    if (s->resampleunits == 0)
        s->resample = 1;
    // The hook below has no captured data, so it finds its way back to the window through this
    // pointer. Both are cleared on WM_DESTROY, since the state must not keep pointing at a freed
    // window.
    state_of(c)->owner = c;
    // Lets the crop code, which switches the grid off in the settings, bring the controls along:
    // the grid list goes to None and its extra fields hide. The guide list is reset only if the
    // file name was forgotten too.
    state_of(c)->hooks.guide_switched_off = [](crop_state *state, bool name_forgotten)
    {
        auto *cw = static_cast<crop_window *>(state->owner);
        if (!cw)
            return;
        set_popup_list_selection(cw->grid, 0);
        show_grid_controls(cw);
        if (name_forgotten)
            set_popup_list_selection(cw->guide, 0);
    };
    set_overlay(crop_overlay_proc, c, 2);
    // Comes last because it writes to nearly every control made above, and those must exist by
    // then.
    refresh_crop_controls(w);
    *width = row_right - x;
    return y - top;
}

// ---- OK and Apply ----------------------------------------------------------------------------

// True when OK or Apply must not go on.
bool check_crop_confirm(transformation_window *w)
{
    crop_window *c = crop_of(w);
    if (!c)
        return false;
    // Text still waiting for its timer is applied first. If it changed the rectangle, OK stops
    // here with the new preview showing, and pressing it again goes on. If nothing changed, it
    // carries on at once.
    if (c->typed_pending && apply_typed_values(c))
        return true;
    KillTimer(w->window, recompute_timer);
    c->recompute_pending = 0;
    crop_settings *s = crop_window_settings_of(c);
    char16_t text[64];
    GetWindowTextW(c->to_field, text, 64);
    double size = 0;
    // eval_expression returns true on failure, here as well as for the dpi below.
    const bool bad_size = eval_expression(text, &size);
    // The range test is skipped only when resampling is off and the field still holds the stored
    // size. Otherwise the size must be above 0 and at most 1000000; 1000000 itself passes, 0 does
    // not.
    if (!(!s->resample && !bad_size && size == s->resamplesize))
    {
        if (bad_size || !(size > 0 && size <= 1000000))
        {
            report_error(u"Invalid resize dimension: %s", text);
            // The stored size is put back in the field, so the refused text does not stay there.
            show_resize_size(c, true);
            return true;
        }
    }
    s->resamplesize = size;
    GetWindowTextW(c->dpi_field, text, 64);
    double dpi = 0;
    // The dpi has to be a valid expression even when resampling is off, but its range matters only
    // with resampling: above 1 and up to 20000, so 1 itself is refused.
    if (eval_expression(text, &dpi))
    {
        report_error(u"Invalid resize dpi: %s", text);
        return true;
    }
    if (s->resample && !(dpi > 1 && dpi <= 20000))
    {
        report_error(u"Resize dpi out of range: %s", text);
        return true;
    }
    s->resampledpi = dpi;
    // The final output differs from the preview whenever it is resized.
    if (s->resize || s->resample || batch_running)
        w->run.img->output_pending = 1;
    return false;
}

// ---- messages --------------------------------------------------------------------------------

void start_typed_timer(crop_window *c)
{
    c->typed_pending = 1;
    // Each further edit restarts the wait, so the text is applied only after the typing has paused
    // for the preferred delay. A delay of 0 or less becomes 1 millisecond.
    SetTimer(c->w->window, crop_window_typed_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
}

void show_custom_list_menu(crop_window *c)
{
    const crop_settings *s = crop_window_settings_of(c);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, command_edit_custom, u"Edit Custom Proportions List");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // Slots without a positive width and height are left out of the menu, but the command keeps
    // the slot's own number. Slot 2 is 503 even when slot 1 is empty, so crop_command can index
    // the arrays directly.
    for (int i = 0; i < 4; i++)
        if (s->custom_width[i] > 0 && s->custom_height[i] > 0)
        {
            char16_t text[64];
            format_text(text, 64, u"%3zf : %3zf", s->custom_width[i], s->custom_height[i]);
            AppendMenuW(menu, MF_STRING, command_edit_custom + 1 + i, text);
        }
    POINT pt;
    GetCursorPos(&pt);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, pt.x, pt.y, 0, c->w->window, nullptr);
    DestroyMenu(menu);
}

// The rectangle of what the input side shows.
void shrink_to_view(crop_window *c)
{
    input_mapping m;
    // A nonzero result means there is no mapping to read, and the rectangle is left as it was.
    if (get_input_mapping(&m))
        return;
    set_crop_rect_to_view(state_of(c), m.display->first_x, m.display->last_x, m.display->low_y, m.display->high_y);
}

void reset_rect(crop_window *c)
{
    reset_crop_rect_to_proportions(state_of(c));
    update_readouts(c);
    invalidate_panes_and_preview(c);
}

// Handles the commands of the overlay menu, the custom list menu and the settings menu entry.
// False means the id is none of these and may be handled elsewhere.
bool crop_command(crop_window *c, int id)
{
    crop_settings *s = crop_window_settings_of(c);
    if (id == command_reset_rect)
        reset_rect(c);
    else if (id == command_reset_angle)
    {
        s->angle = 0;
        update_readouts(c);
        invalidate_panes_and_preview(c);
    }
    else if (id == command_batch_reset)
    {
        s->batch_reset_crop_rect = !s->batch_reset_crop_rect;
        serialize_transformation(c->w);
    }
    else if (id == command_landscape || id == command_portrait)
        choose_orientation(c, id == command_landscape ? 1 : 0, true);
    else if (id >= command_first_proportion && id < command_first_proportion + 18)
    {
        for (const crop_menu_proportion &m : crop_menu_proportions)
            if (m.command == id)
                choose_proportion(c, m.proportion);
    }
    else if (id == command_edit_custom)
    {
        // The editor works on copies, which are stored only when it returns 0, so the stored list
        // stays untouched on any other result.
        double widths[4], heights[4];
        std::memcpy(widths, s->custom_width, sizeof widths);
        std::memcpy(heights, s->custom_height, sizeof heights);
        if (!edit_crop_custom_proportions(c->w->window, &c->w->font, widths, heights))
        {
            std::memcpy(s->custom_width, widths, sizeof widths);
            std::memcpy(s->custom_height, heights, sizeof heights);
            serialize_transformation(c->w);
        }
    }
    else if (id > command_edit_custom && id <= command_edit_custom + 4)
    {
        // Command 503 gives index 2. The menu opens from the custom bar, which shows only while
        // the proportions are Custom, so that choice needs no change here.
        s->propwidth = s->custom_width[id - command_edit_custom - 1];
        s->propheight = s->custom_height[id - command_edit_custom - 1];
        show_proportion_fields(c);
        fit_crop_rect_to_proportions(state_of(c), crop_fit_general);
        reset_rect(c);
    }
    else
        return false;
    return true;
}

// Also called when a unit, side or method is picked, so that choosing how to resize switches the
// resize on.
void set_resize(crop_window *c, bool on)
{
    crop_window_settings_of(c)->resize = on ? 1 : 0;
    show_resize_controls(c);
}

bool crop_list_changed(crop_window *c, int id, int32_t value)
{
    crop_settings *s = crop_window_settings_of(c);
    switch (id)
    {
    case proportions_id: choose_proportion(c, value); return true;
    case crop_window_orientation_id: choose_orientation(c, value, false); return true;
    case crop_window_units_id:
        s->units = value;
        update_readouts(c);
        return true;
    case grid_id:
        s->grid = value;
        show_grid_controls(c);
        // The name None means that no guide has been picked yet, so there is nothing to load. A
        // nonzero result from the loader is a failure: the grid is then switched off and the name
        // forgotten, so the settings do not keep a guide that cannot be drawn.
        if (value == guide_file && !is_same_text(s->grid_name, u"None") &&
            load_composition_guide_file(s->grid_name, &state_of(c)->guide))
        {
            report_error(u"Error loading composition guide: %s", s->grid_name);
            s->grid = 0;
            set_popup_list_selection(c->grid, 0);
            show_grid_controls(c);
            reset_guide_name(c);
        }
        call_invalidate_image_panes();
        serialize_transformation(c->w);
        return true;
    case guide_id:
        if (value == 0)
        {
            s->grid = 0;
            s->grid_name[0] = 0;
            set_popup_list_selection(c->grid, 0);
            show_grid_controls(c);
        }
        else
        {
            // The selection counts from None, the items from the heading, so selection 1 is item
            // 2, the first real guide. This reverses the subtraction in refresh_crop_controls.
            const char16_t *name = get_list_item(list_composition_guides(), value + 1);
            // The name is copied to the settings only after the file has loaded, so name and
            // loaded guide go together.
            if (load_composition_guide_file(name, &state_of(c)->guide))
            {
                report_error(u"Error loading composition guide: %s", name);
                s->grid = 0;
                s->grid_name[0] = 0;
                set_popup_list_selection(c->grid, 0);
                show_grid_controls(c);
            }
            else
                copy_text(name, s->grid_name, crop_grid_name_size - 1);
        }
        call_invalidate_image_panes();
        serialize_transformation(c->w);
        return true;
    case size_units_id:
        s->resampleunits = value;
        set_resize(c, true);
        if (value == 0 && !s->resample)
            s->resample = 1;
        // Shown again because set_resize drew the controls before resampling was forced on for
        // pixels; without this the dpi and method controls would stay hidden.
        show_resize_controls(c);
        show_resize_size(c, false);
        serialize_transformation(c->w);
        return true;
    case side_id:
    case method_id:
        (id == side_id ? s->resampledimension : s->resamplemethod) = value;
        set_resize(c, true);
        serialize_transformation(c->w);
        return true;
    default: return false;
    }
}

bool crop_bar_clicked(crop_window *c, int id, int button)
{
    crop_settings *s = crop_window_settings_of(c);
    // Preview takes what was typed first, then previews even without Auto Preview.
    if (id == button_preview)
    {
        if (button < 0)
            return true;
        // Skips its own preview, since the one forced below would repeat the work.
        apply_typed_values(c, false);
        transformation_window *w = c->w;
        const int32_t automatic = w->run.auto_preview;
        // Switched on for this single call and then put back, so the user's choice of automatic
        // preview is unchanged afterwards.
        w->run.auto_preview = 1;
        update_preview(c);
        w->run.auto_preview = automatic;
        if (!automatic)
            serialize_transformation(w);
        return true;
    }
    const bool own = id == tools_bar_id || id == fit_bar_id || id == custom_bar_id || id == mask_bar_id ||
                     id == crop_window_mask_color_bar_id || (id >= left_bar_id && id < left_bar_id + 4);
    // Other bars in the window are left to the framework.
    if (!own)
        return false;
    // A push bar reports its release too; the press did the work.
    if (button < 0)
        return true;
    switch (id)
    {
    case tools_bar_id:
        // The numbers follow the order of tool_names: entire image, centre horizontally, centre
        // vertically, shrink to the view. Centring moves one coordinate to the fraction 0.5 and
        // keeps the size.
        if (button == 0)
            reset_rect(c);
        else if (button == 1 || button == 2)
        {
            (button == 1 ? s->cx : s->cy) = 0.5;
            update_readouts(c);
            invalidate_panes_and_preview(c);
        }
        else if (button == 3)
        {
            shrink_to_view(c);
            update_readouts(c);
            invalidate_panes_and_preview(c);
        }
        return true;
    case fit_bar_id:
        fit_crop_rect_within_image(state_of(c));
        update_readouts(c);
        invalidate_panes_and_preview(c);
        return true;
    case custom_bar_id: show_custom_list_menu(c); return true;
    case mask_bar_id:
        s->mask_transparency = button;
        set_shading_choice(c);
        // At opacity 0 update_mask returns at once, so the bitmaps that still carry the old
        // shading are dropped directly.
        if (button > 0)
            update_mask(c);
        else
            drop_input_bitmaps(c);
        serialize_transformation(c->w);
        return true;
    case crop_window_mask_color_bar_id:
        s->mask_color = button;
        set_shading_choice(c);
        update_mask(c);
        serialize_transformation(c->w);
        return true;
    default:
        if (id >= left_bar_id && id < left_bar_id + 4)
        {
            step_margin(c, id - left_bar_id, button);
            return true;
        }
        return false;
    }
}

// Tab order of the typed fields; Shift+Tab goes back.
int next_typed_field(int id, bool back, bool custom)
{
    // With Custom the ring is width, height, angle and back to width. Otherwise it is left, right,
    // top, bottom, angle and back to left, as the proportion fields are disabled then. 0 means the
    // id is not a typed field.
    switch (id)
    {
    case prop_width_id: return back ? angle_id : prop_height_id;
    case prop_height_id: return back ? prop_width_id : angle_id;
    case left_id: return back ? (custom ? prop_height_id : angle_id) : right_id;
    case right_id: return back ? left_id : top_id;
    case top_id: return back ? right_id : bottom_id;
    case bottom_id: return back ? top_id : angle_id;
    case angle_id: return back ? (custom ? prop_height_id : bottom_id) : (custom ? prop_width_id : left_id);
    default: return 0;
    }
}

// Sees the window's messages with the framework; true means the message is finished with and
// *result holds the answer. Without a crop_window there is nothing to act on.
bool crop_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    crop_window *c = crop_of(w);
    if (!c)
        return false;
    *result = 0;
    switch (message)
    {
    case WM_DESTROY:
        // Whatever can still call back into the state goes before the memory does: the timers, the
        // overlay, the shading source and the hook. The return is false so that the framework's
        // own handling of WM_DESTROY still takes place.
        KillTimer(w->window, crop_window_typed_timer);
        KillTimer(w->window, recompute_timer);
        // Another window may own the overlay by now, and then it must stay.
        if (is_current_overlay(crop_overlay_proc))
            clear_overlay();
        stop_shading(c);
        state_of(c)->owner = nullptr;
        state_of(c)->hooks.guide_switched_off = nullptr;
        std::free(c);
        w->own = nullptr;
        return false;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        RECT client;
        GetClientRect(w->window, &client);
        draw_etched_lines(dc, 0, client.right, c->separators, int(std::size(c->separators)));
        EndPaint(w->window, &ps);
        return true;
    }
    case WM_TIMER:
        if (wparam == crop_window_typed_timer)
            apply_typed_values(c);
        else if (wparam == recompute_timer)
        {
            // Makes the repeating timer work as a single delay.
            KillTimer(w->window, recompute_timer);
            c->recompute_pending = 0;
            update_preview(c);
        }
        return true;
    case WM_CHAR:
        if (wparam >= '1' && wparam <= '4')
        {
            press_corner_key(c, int(wparam - '1'));
            return true;
        }
        return false;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        if (HIWORD(wparam) == EN_CHANGE)
        {
            // Edits of the typed fields start the timer unless the code itself is filling them.
            // The other fields are read when they are needed, the resize size and dpi by
            // check_crop_confirm.
            if (id >= prop_width_id && id <= angle_id && !c->updating)
                start_typed_timer(c);
            return true;
        }
        if (HIWORD(wparam) == BN_CLICKED && (id == resize_box_id || id == resample_box_id))
        {
            crop_settings *s = crop_window_settings_of(c);
            (id == resize_box_id ? s->resize : s->resample) ^= 1;
            show_resize_controls(c);
            serialize_transformation(w);
            return true;
        }
        // An lparam of 0 marks a menu choice; notifications from controls carry the control's
        // window handle instead.
        if (lparam == 0 && crop_command(c, id))
            return true;
        return false;
    }
    case tab_next_field_message:
    case tab_previous_field_message:
    {
        // Tab in a field: what was typed there counts at once, before the focus moves on.
        const int next = next_typed_field(int(wparam), message == tab_previous_field_message,
                                          crop_window_settings_of(c)->proportions == 2);
        if (!next)
            return false;
        if (c->typed_pending)
            apply_typed_values(c);
        HWND field = GetDlgItem(w->window, next);
        SetFocus(field);
        // Selects the whole text, so that typing replaces the old value.
        SendMessageW(field, EM_SETSEL, 0, -1);
        return true;
    }
    case popup_list_changed_message:
        // Lists also report changes made while refresh_crop_controls fills them, and those are
        // ignored here.
        if (!c->updating && crop_list_changed(c, int(wparam), int32_t(lparam)))
            return true;
        return false;
    case integer_changed_message:
        if (wparam == n_id)
        {
            crop_window_settings_of(c)->n = int32_t(lparam);
            call_invalidate_image_panes();
            serialize_transformation(w);
            return true;
        }
        return false;
    case image_bar_click_message: return crop_bar_clicked(c, int(wparam), int(lparam));
    case control_clicked_message:
        // If another window has taken the overlay in the meantime, a click on a control here takes
        // it back. The message is not used up, so the click still has its normal effect.
        if (!is_current_overlay(crop_overlay_proc))
            set_overlay(crop_overlay_proc, c, 2);
        return false;
    default: return false;
    }
}

// The menu can be asked for before the controls exist, and the entry then shows without a tick.
void extend_crop_settings_menu(transformation_window *w, HMENU menu)
{
    crop_window *c = crop_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (c && crop_window_settings_of(c)->batch_reset_crop_rect ? MF_CHECKED : 0),
                command_batch_reset, u"Reset cropping rectangle in batch mode");
}

// The rectangle keeps to a new input's size and proportions.
void crop_input_replaced(transformation_window *w, uint32_t)
{
    crop_state *state = state_of_settings(w->run.settings);
    // The new size has to be bound first, because the fit and the reset that follow work from the
    // width and height in the state.
    bind_crop_input(w->run.settings, w->run.working_input);
    if (batch_running)
        reset_crop_rect_for_batch(state);
    else
        fit_crop_rect_to_proportions(state, crop_fit_general);
    // In a run without an open window only the settings change, as there are no fields to fill.
    if (crop_window *c = crop_of(w))
        update_readouts(c);
}

// Connects the crop code to the framework's window. display_at is an offset into crop_state, the
// type of the run's settings block, and points to the member that records which sides are shown.
// before_confirm returning true keeps OK and Apply from going on.
const transformation_window_steps crop_window_steps = {
    .steps = &crop_steps,
    .class_name = u"crop",
    .help_topic = 870,
    .same_size = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .replay_reads_default = 1,
    .write_keys = write_crop_keys,
    .display_at = offsetof(crop_state, settings.shown),
    .create_controls = create_crop_controls,
    .refresh_controls = refresh_crop_controls,
    .extend_settings_menu = extend_crop_settings_menu,
    .window_message = crop_window_message,
    .input_replaced = crop_input_replaced,
    .before_confirm = check_crop_confirm,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

crop_state *get_crop_window_state(HWND window)
{
    transformation_window *w = window ? get_transformation_window(window) : nullptr;
    // The steps pointer tells whether the window really belongs to Crop. Another transformation's
    // settings have a different layout, so they must not be cast to crop_state, and null is
    // returned instead.
    return w && w->window_steps == &crop_window_steps ? state_of_settings(w->run.settings) : nullptr;
}

int rewrite_crop_line(image *input, int count, const char16_t *const *tokens, char16_t *out, size_t size)
{
    return rewrite_transformation_line(&crop_window_steps, input, count, tokens, out, size);
}

TRANSFORMATION_DESCRIPTOR(crop) = describe<crop_window_steps>(menu_crop);
