// The brush tool window: brush controls and files, the outline over the panes, strokes from the
// mouse and pen painted dab by dab with only the dab's rectangle re-rendered, and Undo and Redo.
#include "tools/brush_tool_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "controls/color_swatch.h"
#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "display/pane_render.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/tablet.h"
#include "foundation/window_drawing.h"
#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "framework/mask_settings.h"
#include "framework/probe.h"
#include "framework/settings_files.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/buffer_drawing.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "masks/brush_tip.h"
#include "masks/mask_brush.h"
#include "platform/win/win.h"
#include "tools/blur_tool.h"
#include "tools/lctool.h"
#include "tools/lctool_window.h"
#include "tools/click_tool_window.h"
#include "tools/clone.h"
#include "tools/detail.h"
#include "tools/source_dab.h"
#include "tools/paint.h"
#include "tools/smudge.h"
#include "transformations/control_rows.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- records ---------------------------------------------------------------------------------

// The settings record of the common window: the amount, then the engine that holds the brush
// and the strokes.
struct brush_window_settings
{
    amount_settings amount;
    // Set by both bind_brush_window_input and set_brush_window_defaults, so it is valid whichever
    // of the two runs first.
    const brush_window_kind *k;
    // Owned here: set_brush_window_defaults allocates it and free_brush_window deletes it. It
    // stays null when the allocation fails, which is why the entry points test it first.
    brush_engine *engine;
    // Borrowed. It is kept here as well as in the engine so that an engine made later can still be
    // given it.
    const pixel_buffer *working_input;
    uint8_t brush_only_load; // Shift was held at Reload or Load: the brush, not the strokes
    uint8_t show_blurred; // Detail shows its blurred input in place of the result
};

// What the open window keeps beside the engine.
struct brush_window_state
{
    // Filled in by create_brush_controls. free_brush_window reads null here as a run that never
    // had a window.
    HWND window;
    // Set from begin_stroke_at to end_brush_stroke. Meanwhile mouse moves add points to the stroke
    // and a second press is swallowed.
    uint8_t painting;
    // Set when the window opens on an image that is not being edited, and used up by the first
    // stroke in begin_stroke_at.
    uint8_t first_press;
    // Keeps a second run of create_brush_controls from loading the default brush over changes the
    // user has made since.
    uint8_t defaults_taken;
    int32_t mouse_x, mouse_y; // frame pixels of the cursor, -99999 when it is off the image
    int32_t source_state;     // source tools: 0 no source point, 1 set, 2 offset fixed
    uint8_t source_unpainted; // Clone: a pick filled the last source slot, no stroke has used it
    RECT preview;             // the tip preview in the window's client area
    int32_t separator_y;      // under a tool's band, -1 none
    // Set by lay_out_brush_columns when the window gets its size.
    int32_t split_x;          // between the brush column and the tool's
};

// The controls and menu items as Paint's window numbers them; a tool that numbers one otherwise
// says so in its kind's ids.
constexpr int radius_label_id = 101, radius_slider_id = 102;
constexpr int transparency_label_id = 103, transparency_slider_id = 104;
constexpr int softness_label_id = 105, softness_slider_id = 106;
constexpr int fade_label_id = 107, fade_slider_id = 108;
constexpr int spacing_label_id = 109, spacing_slider_id = 110;
// mode_list_id stands for two kinds of control: an image bar when the tool's kind has
// mode_bitmaps, otherwise a popup list. Code that touches it must tell the two apart.
constexpr int mode_list_id = 111, single_list_id = 112, shape_bar_id = 113;
constexpr int width_label_id = 114, width_slider_id = 115, compass_id = 116, mirror_bar_id = 117;
constexpr int color_swatch_id = 118, pressure_list_id = 119, undo_bar_id = 120;
constexpr int load_brush_id = 121, save_brush_id = 122, save_default_brush_id = 123, clear_default_brush_id = 124;
constexpr int custom_select_id = 125, blur_radius_list_id = 126;
constexpr int link_list_id = 127, tiled_list_id = 128, recycle_list_id = 129, source_select_id = 130;
constexpr int detail_blur_label_id = 131, detail_blur_slider_id = 132, blurred_bar_id = 133;
// Five menu items, 500 to 504, follow from here and stand for the probe sizes 1 to 5.
constexpr int first_probe_item_id = 500;
// Marks both the mouse position and the source point as absent, so tests must compare with this
// exact value.
constexpr int off_image = -99999;

// The cast holds for windows opened through brush_window_steps_of, whose steps give the size of
// this record as their settings size.
brush_window_settings *brush_settings_of(const transformation_window *w)
{
    return static_cast<brush_window_settings *>(w->run.settings);
}
brush_window_state *brush_state_of(const transformation_window *w)
{
    return static_cast<brush_window_state *>(w->run.state);
}
// May return null when the engine could not be allocated, so callers at the edge of the window's
// code test the result.
brush_engine *engine_of(const transformation_window *w)
{
    return brush_settings_of(w)->engine;
}
const brush_window_kind *kind_of(const transformation_window *w)
{
    return brush_settings_of(w)->k;
}

// The code names each control and menu item by its id in Paint's window; a tool may give it
// another.
constexpr int id_in(const brush_window_kind &k, int paint_id)
{
    // The scan ends at a zero paint_id, so an ids table must close with {0, 0}. A tool without a
    // table goes straight to the return.
    for (const brush_control_id *at = k.ids; at && at->paint_id; at++)
        if (at->paint_id == paint_id)
            return at->id;
    // An id that the table does not list keeps Paint's number. In Smudge the pressure list 119
    // becomes 117, while the radius slider stays 102.
    return paint_id;
}
int id_of(const transformation_window *w, int paint_id)
{
    return id_in(*kind_of(w), paint_id);
}
// What a tool's id names in Paint's window; 0 when it names nothing the brush window made.
int paint_id_of(const transformation_window *w, int id)
{
    // The tool's own numbers are searched first because a number can stand in both columns: in
    // Smudge 117 is the pressure list, though in Paint it is the mirror bar.
    const brush_control_id *ids = kind_of(w)->ids;
    for (const brush_control_id *at = ids; at && at->paint_id; at++)
        if (at->id == id)
            return at->paint_id;
    // The number was not one of the tool's own. If the table moved Paint's control of that number
    // elsewhere, it means nothing here: Smudge has its custom image select at 123, so 125 gives 0.
    for (const brush_control_id *at = ids; at && at->paint_id; at++)
        if (at->paint_id == id)
            return 0;
    return id;
}
// Takes Paint's id, not the tool's. The result is null for a control this tool does not create.
HWND brush_item(const transformation_window *w, int paint_id)
{
    return GetDlgItem(w->window, id_of(w, paint_id));
}

// The engine follows the run's images, amount and display before it paints or writes.
void bind_brush_engine(brush_engine *e, transformation_run *run)
{
    // These are borrowed pointers that may differ from one call to the next, so the window's code
    // binds again before it paints, undoes, blends or writes a line.
    e->img = run->img;
    e->input = run->working_input;
    e->output = run->output;
    // The amount is copied by value, so a change in the run reaches the engine at the next bind
    // and not before.
    e->amount = *run_amount(run);
    e->display = run->display;
    e->sync_scroll = run->sync_scroll;
    // Input slot 0 holds the image of the custom brush shape; Clone's source images start at slot
    // 1.
    e->custom = run->img && run->img->input_count > 0 ? get_first_input_pixel_buffer(run->img) : nullptr;
}

// ---- steps -----------------------------------------------------------------------------------

void bind_brush_window_input(const brush_window_kind &k, void *settings, const pixel_buffer *working_input)
{
    // May run before set_brush_window_defaults has made an engine, so the input is stored in the
    // record first and handed to the engine if there is one.
    auto *s = static_cast<brush_window_settings *>(settings);
    s->k = &k;
    s->working_input = working_input;
    if (s->engine)
    {
        s->engine->input = working_input;
        // The blurred copy was made from the earlier input. A radius of -1 matches no real one and
        // so forces a new blur when it is next needed.
        s->engine->blurred_radius = -1;
    }
}

void set_brush_window_defaults(const brush_window_kind &k, void *settings)
{
    auto *s = static_cast<brush_window_settings *>(settings);
    s->k = &k;
    // An engine from an earlier call is reused and reset, so a repeated call neither leaks it nor
    // leaves pointers to a deleted one.
    if (!s->engine)
        s->engine = new (std::nothrow) brush_engine;
    // The working input is all that is known at this point; bind_brush_engine supplies the image
    // and the output once there is a run.
    if (s->engine)
        init_brush_engine(s->engine, k.kind, nullptr, s->working_input, nullptr);
}

// Returns true on failure, here when there is no engine to hold the brush and strokes.
bool parse_brush_window_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<brush_window_settings *>(settings);
    if (!s->engine)
        return true;
    // No run is at hand while keys are parsed, so the input is set directly instead of through
    // bind_brush_engine.
    s->engine->input = s->working_input;
    // The common reader has checked the version already; Clone reads its version itself.
    std::vector<const char16_t *> t(tokens, tokens + count);
    // Holds the version text that the parser will see. It starts as the tool's own version and
    // gives way to the line's number when that is older.
    char16_t version[16];
    format_text(version, 16, u"%d", s->engine->kind->version);
    // An older line keeps its number: its stroke forms depend on it.
    double read = 0;
    // parse_double returns false on success. With a tool version of 2, a line marked 1.5 keeps
    // 1.5, while one marked 3 is read as 2.
    if (count >= 2 && !parse_double(tokens[1], &read) && read < s->engine->kind->version)
        format_text(version, 16, u"%s", tokens[1]);
    // t is a copy of the token pointers, so the caller's array stays as it was. The replacement
    // points at the local buffer and is good for the parse call below.
    if (count >= 2 && !s->engine->kind->skips_version_check)
        t[1] = version;
    parse_brush_tool_line(s->engine, count, t.data(), false, s->brush_only_load != 0);
    // The flag serves one load. Left set, it would make the next load without Shift drop its
    // strokes too.
    s->brush_only_load = 0;
    return false;
}

// Returns 1 on failure and 0 on success. The strokes are processed even when the blurred view will
// cover their result.
uint8_t process_brush_window(transformation_run *run)
{
    brush_engine *e = static_cast<brush_window_settings *>(run->settings)->engine;
    if (!e || !run->output)
        return 1;
    // The engine may still point at the output of an earlier run, so it is bound before the
    // strokes are processed.
    bind_brush_engine(e, run);
    const bool failed = process_brush_strokes(e);
    // ensure_detail_blur returns false when the blurred input is ready. If it fails, the output
    // keeps the result of the strokes and the run still counts as successful.
    if (!failed && static_cast<brush_window_settings *>(run->settings)->show_blurred && !ensure_detail_blur(e))
        copy_pixel_buffer(&e->blurred, e->output);
    return failed ? 1 : 0;
}

// Declared early because free_brush_window and create_brush_controls compare or install the
// overlay before its definition.
bool brush_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

void free_brush_window(transformation_run *run)
{
    auto *s = static_cast<brush_window_settings *>(run->settings);
    auto *state = static_cast<brush_window_state *>(run->state);
    // The overlay goes before the engine, since it is called with the window and looks up the
    // engine from there. An overlay that another tool has installed since then is left in place.
    if (state && state->window && is_current_overlay(brush_overlay))
        clear_overlay();
    delete s->engine;
    // The record outlives this call, so the pointer is cleared: a second call then deletes null,
    // which does nothing.
    s->engine = nullptr;
}

// Returns the length of the whole line even when the buffer was too short, and -1 without an
// engine or a buffer. With a size of 10, a line of 25 characters leaves 9 in the buffer plus the
// zero and returns 25.
int write_brush_window_line(const transformation_window *w, char16_t *out, size_t size)
{
    brush_engine *e = engine_of(w);
    if (!e || size == 0)
        return -1;
    // The cast is needed because bind_brush_engine takes a run that can be changed, though it
    // assigns to the engine alone.
    bind_brush_engine(e, const_cast<transformation_run *>(&w->run));
    const std::u16string line = write_brush_tool_line(e, false);
    const size_t n = std::min(line.size(), size - 1);
    std::memcpy(out, line.data(), n * sizeof(char16_t));
    out[n] = 0;
    return int(line.size());
}

// ---- controls --------------------------------------------------------------------------------

constexpr double brush_percent = slider_scale / 100.0;

// id is Paint's number; brush_item translates it for the tool.
void set_label(transformation_window *w, int id, const char16_t *format, double value)
{
    char16_t text[80];
    format_text(text, format, value);
    SetWindowTextW(brush_item(w, id), text);
}

// Radius, transparency, softness and spacing are shown from the engine's base fields, the same
// four that go into saved brush files. Fade and width have no base field and come from the brush.
void show_brush_labels(transformation_window *w)
{
    const brush_settings &b = engine_of(w)->brush;
    const brush_engine *e = engine_of(w);
    set_label(w, radius_label_id, u"Radius: %1f", e->base_radius);
    set_label(w, transparency_label_id, u"Transparency: %1f%%", e->base_transparency);
    set_label(w, softness_label_id, u"Softness: %1f%%", e->base_softness);
    // Spacing, fade and width are fractions, so 0.25 shows as 25%. Transparency and softness
    // already count in percent.
    set_label(w, spacing_label_id, u"Spacing: %1f%%", e->base_spacing * 100);
    set_label(w, fade_label_id, u"Fadeout: %1f%%", b.fade * 100);
    set_label(w, width_label_id, u"Brush Width: %0f%%", b.width * 100);
    if (kind_of(w)->has_detail_blur)
    {
        char16_t text[80];
        format_text(text, u"Blur Radius: %d", int(e->blur_radius));
        SetWindowTextW(brush_item(w, detail_blur_label_id), text);
    }
}

// Turns a brush angle in degrees into the compass's units, slider_scale of which make a full turn.
// Angle -90 is unit 0, and angle 0 comes out at minus a quarter turn, which is wrapped to three
// quarters.
int compass_units_of_brush_angle(double angle)
{
    int units = round_to_int((angle + 90) * -slider_scale / 360) % slider_scale;
    // The remainder of a negative number is negative in C++, so a full turn is added to bring it
    // into range.
    return units < 0 ? units + slider_scale : units;
}

// No erasing is asked for, because paint_brush_preview fills the whole rectangle itself and
// erasing first would flicker.
void invalidate_preview(transformation_window *w)
{
    InvalidateRect(w->window, &brush_state_of(w)->preview, FALSE);
}

// Brings the controls in line with the engine after the brush changed from outside them.
// create_brush_controls calls it last, because it reaches nearly all the controls made there.
void refresh_brush_controls(transformation_window *w)
{
    brush_engine *e = engine_of(w);
    const brush_window_kind *k = kind_of(w);
    if (!e || !k)
        return;
    const brush_settings &b = e->brush;
    // The radius goes through a mapping with the parameters 1000 and 4. take_brush_slider uses the
    // same two in the other direction, so they must change together.
    set_slider_values(brush_item(w, radius_slider_id), map_brush_value_to_slider(e->base_radius, 1000, 4), -1);
    set_slider_values(brush_item(w, transparency_slider_id), round_to_int(e->base_transparency * brush_percent), -1);
    set_slider_values(brush_item(w, softness_slider_id), round_to_int(e->base_softness * brush_percent), -1);
    // 5004 slider units stand for a spacing of 1, so 0.25 sits at 1251. take_brush_slider divides
    // by the same number.
    set_slider_values(brush_item(w, spacing_slider_id), round_to_int(e->base_spacing * 5004), -1);
    set_slider_values(brush_item(w, fade_slider_id), round_to_int(b.fade * slider_scale), -1);
    set_slider_values(brush_item(w, width_slider_id), round_to_int(b.width * slider_scale), -1);
    // The shape can come from a file with no range check, while the bar has four buttons, so it is
    // clamped for display and the brush keeps its value.
    select_image_bar_button(brush_item(w, shape_bar_id), std::clamp(b.shape1, 0, 3));
    set_compass_angle(brush_item(w, compass_id), compass_units_of_brush_angle(b.angle));
    HWND mirror = brush_item(w, mirror_bar_id);
    set_image_bar_button_down(mirror, 0, b.mirror != 0);
    set_image_bar_button_down(mirror, 1, b.flip != 0);
    // The mirror bar and the image select exist for all shapes but apply to the custom one, so
    // they are shown and hidden with it.
    const int custom = b.shape1 == brush_shape_custom ? SW_SHOW : SW_HIDE;
    ShowWindow(mirror, custom);
    ShowWindow(brush_item(w, custom_select_id), custom);
    // The same id is an image bar here and a popup list in the other branch. The bar has three
    // buttons, hence the clamp to 0..2.
    if (k->mode_bitmaps)
        select_image_bar_button(brush_item(w, mode_list_id), std::clamp(b.mode, 0, 2));
    else if (k->mode_list)
        set_popup_list_selection(brush_item(w, mode_list_id), b.mode);
    if (k->has_single)
        set_popup_list_selection(brush_item(w, single_list_id), b.single);
    if (k->has_blur_radius)
        set_popup_list_selection(brush_item(w, blur_radius_list_id), e->blur_radius);
    if (k->has_clone_lists)
    {
        // Link is an index into four list entries; Tiled and Recycle are yes or no, so a value
        // other than 0 selects the second entry.
        set_popup_list_selection(brush_item(w, link_list_id), std::clamp(b.link, 0, 3));
        set_popup_list_selection(brush_item(w, tiled_list_id), b.tiled != 0);
        set_popup_list_selection(brush_item(w, recycle_list_id), b.overlapped != 0);
    }
    if (k->has_detail_blur)
    {
        // Uses the same mapping as the brush radius, which take_detail_blur_slider reverses.
        set_slider_values(brush_item(w, detail_blur_slider_id), map_brush_value_to_slider(e->blur_radius, 1000, 4), -1);
        set_image_bar_button_down(brush_item(w, blurred_bar_id), 0, brush_settings_of(w)->show_blurred != 0);
    }
    // This changes the brush and not just its display: without a tablet, a pressure setting from a
    // file or a command line is switched off here.
    if (!is_tablet_open())
        e->brush.pressure_controls = 0;
    set_popup_list_selection(brush_item(w, pressure_list_id), e->brush.pressure_controls);
    if (k->has_color)
        set_color_swatch_rgb_ex(brush_item(w, color_swatch_id), b.color[0], b.color[1], b.color[2], false);
    HWND undo = brush_item(w, undo_bar_id);
    // current is an index into strokes. Undo needs it above 0 and Redo needs an entry after it:
    // with three entries, current 1 allows both and current 2 turns Redo off.
    set_image_bar_button_disabled(undo, 0, e->current == 0);
    set_image_bar_button_disabled(undo, 1, e->current + 1 >= e->strokes.size());
    show_brush_labels(w);
    invalidate_preview(w);
    // The tool's own column is refreshed after the common controls.
    if (k->refresh_column)
        k->refresh_column(w);
}

// Repeats the two button tests of refresh_brush_controls so that the end of a stroke need not
// reset the sliders or repaint the preview.
void update_undo_buttons(transformation_window *w)
{
    const brush_engine *e = engine_of(w);
    HWND undo = brush_item(w, undo_bar_id);
    set_image_bar_button_disabled(undo, 0, e->current == 0);
    set_image_bar_button_disabled(undo, 1, e->current + 1 >= e->strokes.size());
}

// Adds a label and the slider below it, moving y down and letting width grow. widest is the
// longest text the label will carry, passed as a null-ended list beside its starting text.
HWND add_brush_slider(transformation_window *w, int x, int *y, int *width, const char16_t *text,
                      const char16_t *widest, int label_id, int slider_id)
{
    const char16_t *const texts[] = {widest, nullptr};
    add_label_row(w, x, y, width, text, texts, id_of(w, label_id));
    return add_slider_row(w, x, y, width, 0, id_of(w, slider_id));
}

// If the handle is null, GetWindowRect fails, the rectangle keeps its zeros and the height is 0.
// Screen coordinates do no harm because just their difference is used.
int control_height(HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    return r.bottom - r.top;
}

int control_width(HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    return r.right - r.left;
}

// Clone's brush files carry its linking, tiling and recycling.
bool brush_file_keeps_links(transformation_window *w)
{
    return kind_of(w)->has_clone_lists != 0;
}

// A brush file for the tool's "Default.brush" in its settings folder.
bool default_brush_path(const brush_window_kind *k, char16_t *path)
{
    // Returns true when the path cannot be built, so callers go on when the result is false.
    return build_settings_path(path, k->title, u"Default", u".brush");
}

// Works on a copy, because the file reader keeps the fields it read before a failure. A tool
// without a mode list gets mode 0, and so does Clone for a mode above 2, since its list has three
// entries.
void take_brush_file(transformation_window *w, const char16_t *path)
{
    brush_engine *e = engine_of(w);
    brush_settings b = e->brush;
    // The copy starts from the base values, so a key missing from the file keeps what the controls
    // show.
    b.radius = e->base_radius, b.transparency = e->base_transparency;
    b.softness = e->base_softness, b.spacing = e->base_spacing;
    // A file that does not read whole changes nothing: half a brush is no brush the user made.
    if (load_brush_settings(path, &b))
    {
        report_error(u"Cannot read brush file: %s", path);
        return;
    }
    // The other tools keep modes 0..6 only.
    if (!kind_of(w)->mode_list || (kind_of(w)->has_clone_lists && b.mode > 2))
        b.mode = 0;
    set_engine_brush(e, b);
    if (!is_tablet_open())
        e->brush.pressure_controls = 0;
    // The tip image depends on the brush, so it is rebuilt after the brush and the pressure
    // setting are in place.
    rebuild_brush_tip(e);
}

// Lays the controls out from the top down: y is the next free position and width grows to the
// widest row. The return value is the height used, measured from the y passed in.
int create_brush_controls(transformation_window *w, int x, int y, int *width)
{
    brush_window_state *state = brush_state_of(w);
    brush_engine *e = engine_of(w);
    state->window = w->window;
    // Until the mouse moves over the image there is no cursor position, and this value keeps an
    // outline from being drawn.
    state->mouse_x = state->mouse_y = off_image;
    if (kind_of(w)->has_source)
    {
        // A source point does not survive the making of new controls: the next press has to set
        // one again.
        state->source_state = 0;
        e->source_x = e->source_y = off_image;
    }
    SetWindowTextW(w->window, kind_of(w)->window_title);
    // A new image takes the tool's default brush when it has no Default settings.
    if (!state->defaults_taken && w->run.img && !w->run.img->editing)
    {
        char16_t extension[300];
        format_text(extension, 300, u"%s", kind_of(w)->extension);
        char16_t path[path_buffer_size];
        // Both helpers count against the plain reading: has_default_settings_file must be false
        // and default_brush_path must return false, which means that the path was built.
        if (!has_default_settings_file(kind_of(w)->title, extension) && !default_brush_path(kind_of(w), path) &&
            does_file_exist(path))
            take_brush_file(w, path);
        // Set for an image not being edited, with or without a default brush file.
        state->first_press = 1;
    }
    state->defaults_taken = 1;
    const int sp = w->font.spacing, top = y;
    *width = 0;
    // A negative x tells the code below that the tool's band has not placed the Undo bar, so it
    // goes into the shape bar's row.
    POINT undo_at{-1, -1};
    int band_width = 0;
    state->separator_y = -1;
    if (kind_of(w)->create_band)
    {
        state->separator_y = kind_of(w)->create_band(w, x, y, &undo_at, &band_width);
        // Leaves room for the two pixels of the etched line before the first row.
        y = state->separator_y + 2 + sp;
    }
    // Kept so that the tool's own column starts level with the brush column, under the band if
    // there is one.
    const int column_top = y;
    if (kind_of(w)->has_detail_blur)
    {
        // Right of the button row, on its line.
        const char16_t *const blurred[] = {u"Mask Blur.bmp"};
        const char16_t *const blurred_tips[] = {u"Display Blurred Input Image"};
        // This bar shares the line of the common button row, so y does not move.
        const int bar_x = get_button_row_end(w);
        HWND bar = create_image_bar(bar_x, sp, image_bar_toggle, w->font.button_size, 1, 1, blurred, blurred_tips,
                                    w->window, id_of(w, blurred_bar_id));
        *width = std::max(*width, bar_x + control_width(bar) - x);
    }
    add_brush_slider(w, x, &y, width, u"Radius: 0.0", u"Radius: 1000.0", radius_label_id, radius_slider_id);
    add_brush_slider(w, x, &y, width, u"Transparency: 0.0%", u"Transparency: 100.0%", transparency_label_id,
                     transparency_slider_id);
    add_brush_slider(w, x, &y, width, u"Softness: 0.0%", u"Softness: 100.0%", softness_label_id, softness_slider_id);
    add_brush_slider(w, x, &y, width, u"Spacing: 0.0%", u"Spacing: 200.0%", spacing_label_id, spacing_slider_id);
    add_brush_slider(w, x, &y, width, u"Fadeout: 0.0%", u"Fadeout: 100.0%", fade_label_id, fade_slider_id);
    const brush_window_kind *own = kind_of(w);
    // The pressure list stands in one of two places depending on the tool, so both places call the
    // same code.
    auto add_pressure_list = [&]
    {
        // A list text is a label and its items, each ended by a zero, with the character 1 as the
        // end of the list. Without a tablet, four items carry a leading minus and the message
        // handler holds the setting at 0.
        add_popup_list_row(w, x, &y, width, 0,
                           is_tablet_open() ? u"Stylus Pressure:\0Ignore\0Controls Opacity\0Controls Radius\0"
                                              u"Controls Hardness\0Controls Flow\0\u0001"
                                            : u"Stylus Pressure:\0Ignore\0-Controls Opacity\0-Controls Radius\0"
                                              u"-Controls Hardness\0-Controls Flow\0\u0001",
                           id_of(w, pressure_list_id));
    };
    auto add_blur_radius_list = [&]
    {
        // Each item is a literal of its own. In one long literal the \0 in front of a digit would
        // be read as a longer octal escape, such as \05 before "5 x 5".
        add_popup_list_row(w, x, &y, width, 0,
                           u"Blur Radius:\0"
                           u"3 x 3\0"
                           u"5 x 5\0"
                           u"7 x 7\0"
                           u"9 x 9\0\u0001",
                           id_of(w, blur_radius_list_id));
    };
    // Tools with this flag get the lists here; the same flag skips the later place, so no list is
    // created twice.
    if (own->pressure_under_fadeout)
    {
        add_pressure_list();
        if (own->has_blur_radius)
            add_blur_radius_list();
    }

    const int b = w->font.button_size;
    const char16_t *const shapes[] = {u"Round Brush.bmp", u"Square Brush.bmp", u"Diamond Brush.bmp", u"C.bmp"};
    const char16_t *const shape_tips[] = {u"Round Brush", u"Square Brush", u"Diamond Brush", u"Custom Brush Shape"};
    HWND shape_bar =
        create_image_bar(x, y, image_bar_radio, b, 4, 1, shapes, shape_tips, w->window, id_of(w, shape_bar_id));
    const char16_t *const undo[] = {u"Undo.bmp", u"Redo.bmp"};
    const char16_t *const undo_tips[] = {u"Undo last operation", u"Redo last operation"};
    // A bar is wider than its buttons (each has a frame): the next one starts past its real edge.
    const bool undo_in_row = undo_at.x < 0;
    if (undo_in_row)
        undo_at = POINT{x + control_width(shape_bar) + sp, y};
    // Placed in the tool's band when create_band gave a position, otherwise next to the shape bar.
    HWND undo_bar = create_image_bar(undo_at.x, undo_at.y, image_bar_push, b, 2, 1, undo, undo_tips, w->window,
                                     id_of(w, undo_bar_id));
    // The custom shape's image stands beside the bars, so that no row stays empty while it is
    // hidden.
    int select_x = x + 6 * b + 4 * sp;
    // The estimate counts six buttons and four gaps, which can fall short of the real edge of the
    // Undo bar.
    if (undo_in_row)
        select_x = std::max(select_x, int(undo_at.x) + control_width(undo_bar) + sp);
    // The select is created for all shapes; refresh_brush_controls hides it unless the custom
    // shape is chosen.
    HWND custom = create_image_select(select_x, y, w->window, w->run.img, u"", u"Custom Brush", -1, -1, -1,
                                      id_of(w, custom_select_id), -1, 1 << pixel_type_gray8, custom_brush_side,
                                      custom_brush_side, w->run.img, 0, nullptr);
    *width = std::max(*width, select_x - x + control_width(custom));
    // The row is as high as the taller of the buttons and the image select, so the next slider
    // touches neither.
    y += std::max(b, control_height(custom)) + sp;

    add_brush_slider(w, x, &y, width, u"Brush Width: 0%", u"Brush Width: 100%", width_label_id, width_slider_id);
    // The compass is a square five text lines high, and the mirror bar shares its row.
    const int side = 5 * w->font.line_height;
    create_compass_control(x, y, side, side, w->window, id_of(w, compass_id));
    const char16_t *const mirrors[] = {u"Mirror.bmp", u"Sort.bmp"};
    const char16_t *const mirror_tips[] = {u"Mirror left/right", u"Mirror up/down"};
    create_image_bar(x + side + sp, y, image_bar_toggle, b, 2, 1, mirrors, mirror_tips, w->window,
                     id_of(w, mirror_bar_id));
    y += side + sp;
    if (kind_of(w)->has_clone_lists)
    {
        HWND source = create_image_select(
            x, y, w->window, w->run.img, u"Source Image: ", u"Source Image", -1, -1, -1, id_of(w, source_select_id), -1,
            (1 << pixel_type_gray8) | (1 << pixel_type_rgb24) | (1 << pixel_type_gray16) | (1 << pixel_type_rgb48), -1,
            -1, w->run.img, 0, nullptr);
        y += control_height(source) + sp;
        *width = std::max(*width, control_width(source));
    }

    if (kind_of(w)->mode_bitmaps)
    {
        // The list's items, after its label, are the bar's tips.
        const char16_t *tips[3] = {};
        // item starts at the label. Adding its length and one steps over the closing zero: "Mode:"
        // has 5 characters, so the first tip starts at offset 6. The list must have at least three
        // items for the three buttons.
        const char16_t *item = kind_of(w)->mode_list;
        for (auto &tip : tips)
            tip = item += std::char_traits<char16_t>::length(item) + 1;
        create_image_bar(x, y, image_bar_radio, b, 3, 1, kind_of(w)->mode_bitmaps, tips, w->window,
                         id_of(w, mode_list_id));
        y += b + sp;
        *width = std::max(*width, 3 * b);
    }
    else if (kind_of(w)->mode_list)
        add_popup_list_row(w, x, &y, width, 0, kind_of(w)->mode_list, id_of(w, mode_list_id));
    if (kind_of(w)->has_single)
        add_popup_list_row(w, x, &y, width, 0, u"Brush:\0Continuous\0One Shot\0\u0001", id_of(w, single_list_id));
    if (kind_of(w)->has_clone_lists)
    {
        add_popup_list_row(w, x, &y, width, 0, u"Cursors:\0Linked\0Repeat\0One to One\0Fixed\0\u0001",
                           id_of(w, link_list_id));
        add_popup_list_row(w, x, &y, width, 0, u"Tiled:\0No\0Yes\0\u0001", id_of(w, tiled_list_id));
        add_popup_list_row(w, x, &y, width, 0, u"Recycle:\0No\0Yes\0\u0001", id_of(w, recycle_list_id));
    }
    if (kind_of(w)->has_detail_blur)
        add_brush_slider(w, x, &y, width, u"Blur Radius: 20", u"Blur Radius: 1000", detail_blur_label_id,
                         detail_blur_slider_id);
    // The other place of the pressure list, for tools that do not keep it under Fadeout.
    if (!own->pressure_under_fadeout)
        add_pressure_list();
    // The tool's own rows continue at the same y and may widen the column.
    if (own->create_brush_rows)
        own->create_brush_rows(w, x, &y, width);
    if (own->has_blur_radius && !own->pressure_under_fadeout)
        add_blur_radius_list();
    if (kind_of(w)->has_color)
    {
        HWND swatch = create_color_swatch(x, y, w->window, u"Color:", u"Paint Color", e->brush.color[0],
                                          e->brush.color[1], e->brush.color[2], id_of(w, color_swatch_id), 0, 0);
        y += control_height(swatch) + sp;
        *width = std::max(*width, control_width(swatch));
    }
    SIZE x_size{};
    HDC dc = GetDC(w->window);
    HGDIOBJ old = SelectObject(dc, w->font.font);
    // The text is measured in the window's font. The old font is selected again before the release
    // so that the device context goes back as it came.
    GetTextExtentPoint32W(dc, u"X", 1, &x_size);
    SelectObject(dc, old);
    ReleaseDC(w->window, dc);
    // The preview is 20 letters wide. The maximum with 1 keeps it from collapsing to nothing if
    // the measurement fails and leaves zero.
    const int preview_side = 20 * std::max<int>(x_size.cx, 1);
    state->preview = RECT{x, y, x + preview_side, y + preview_side};
    y += preview_side;
    *width = std::max(*width, preview_side);
    if (kind_of(w)->create_column)
    {
        int column = 0;
        // With a brush column of 200, a tool column of 260 and a spacing of 6, the total is 200 +
        // 12 + 260 = 472. Under a band both columns get the wider size, 2 x 260 + 12 = 532, or the
        // band's width if that is larger.
        const int height = kind_of(w)->create_column(w, x + *width + 2 * sp, column_top, &column);
        y = std::max(y, column_top + height);
        // Two equal columns under a band; WM_SIZE places them.
        if (kind_of(w)->create_band)
            *width = std::max(band_width, 2 * std::max(*width, column) + 2 * sp);
        else
            *width += 2 * sp + column;
    }
    // From here on the panes send their mouse, key and paint messages to brush_overlay with this
    // window as data.
    set_overlay(brush_overlay, w, kind_of(w)->pane_mode);
    refresh_brush_controls(w);
    // Turns the last position into a height, because y began at top and not at zero.
    return y - top;
}

// ---- the outline -----------------------------------------------------------------------------

// Whether the mouse belongs to the brush now: not while the image is bypassed with only the
// output shown.
bool is_brush_live(transformation_window *w)
{
    image *img = w->run.img;
    // The panes show the current image, so mouse positions mean nothing to a window that belongs
    // to another one.
    return img && img == current_image && w->run.working_input && has_pixels(w->run.working_input) &&
           (!is_image_bypassed(img) || is_side_by_side_display());
}

// The radius stays in image pixels here; the zoom is applied when the outline is drawn.
brush_tip_shape outline_shape_of(const brush_engine *e)
{
    brush_tip_shape shape;
    shape.shape = e->brush.shape1;
    shape.angle = e->brush.angle;
    shape.width = e->brush.width;
    shape.radius = e->brush.radius;
    return shape;
}

void point_to_image(transformation_window *w, int x, int y, double *ix, double *iy)
{
    *ix = *iy = 0;
    // Without the hook the point stays at 0, 0.
    if (pane_hooks.map_window_to_image_auto)
        pane_hooks.map_window_to_image_auto(w->run.img, x, y, ix, iy, false);
}

// Where an image point of the own output (index -1) or of a shown extra input lies on its pane.
struct outline_place
{
    RECT pane{};
    int x = 0, y = 0;
    double zoom = 1;
    // While this is false the position and the zoom mean nothing and must not be used.
    bool found = false;
};

outline_place place_outline(transformation_window *w, int32_t index, int32_t ix, int32_t iy)
{
    outline_place p;
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    if (index >= 0)
    {
        // An extra input's point shows on the input pane, while that input is shown.
        if (!is_side_by_side_display() || shown_input != index)
            return p;
        // Maps through the input's own view, whose scroll and zoom may differ from those of the
        // output.
        get_pane_input_view(w->run.img, index, &shown, &view, &display, nullptr);
        p.pane = get_input_side_pane();
    }
    else
    {
        get_pane_image_view(w->run.img, -1, &shown, &view, &display, nullptr);
        p.pane = get_output_side_pane();
    }
    // A missing view leaves found false, and the callers then draw and invalidate nothing.
    if (!shown || !view || !display)
        return p;
    map_pane_image_to_window(shown, view, display, &p.pane, ix, iy, &p.x, &p.y);
    // A zoom of zero or below counts as 1, so that sizes multiplied by it do not vanish.
    p.zoom = view->zoom > 0 ? view->zoom : 1;
    p.found = true;
    return p;
}

void draw_outline_at(transformation_window *w, HDC dc, const outline_place &p, int marker)
{
    brush_engine *e = engine_of(w);
    // marks has to be a named local: its scope covers both drawing calls below.
    const click_tool_marks marks(dc, p.pane, NULL_BRUSH);
    draw_brush_outline(dc, p.x, p.y, outline_shape_of(e), p.zoom, &e->plain_tip);
    // Marker 2, the cursor's, is drawn at all sizes; the source circle appears when the scaled
    // radius exceeds the marker size. Radius 10 at zoom 2 gives 21, which passes for a
    // half_button_size of 8 (limit 16) and not for 12 (limit 24).
    if (marker == 2 || std::max(1, int((e->brush.radius + 0.9999) * p.zoom)) > 2 * w->font.half_button_size)
        draw_marker(dc, p.x, p.y, marker, &w->font);
}

// The cursor's outline, and for the source tools the source point's with a circle; the cursor's
// shows only once a source point is set.
void draw_outline(transformation_window *w, HDC dc)
{
    brush_window_state *state = brush_state_of(w);
    brush_engine *e = engine_of(w);
    // No mouse position means nothing to outline. WM_PAINT gets here before the overlay's own live
    // test, so that test is made here.
    if (!dc || !e || state->mouse_x == off_image || !is_brush_live(w))
        return;
    if (kind_of(w)->has_source)
    {
        // Drawn first and independently of the cursor's outline, since the source may lie on the
        // input pane or have no shown place at all.
        const outline_place source = place_outline(w, e->source.index, e->source_x, e->source_y);
        if (source.found && e->source_x != off_image)
            draw_outline_at(w, dc, source, 0);
        if (state->source_state == 0)
            return;
    }
    // Index -1 is the own output: painting happens there even when the source comes from another
    // image.
    const outline_place cursor = place_outline(w, -1, e->cursor_x, e->cursor_y);
    if (cursor.found)
        draw_outline_at(w, dc, cursor, 2);
}

void invalidate_outline_at(transformation_window *w, int32_t index, int32_t ix, int32_t iy)
{
    brush_engine *e = engine_of(w);
    const outline_place p = place_outline(w, index, ix, iy);
    if (!p.found)
        return;
    const int line = std::max(1, get_frame_line_width());
    // The square root of 2 covers the corners of a turned square brush, and the second value
    // covers the marker. Radius 10 at zoom 1 gives 15; with a half_button_size of 4 and a line of
    // 1, half is 15 + 1 + 1 = 17.
    const int half =
        std::max(int((e->brush.radius * std::sqrt(2.0) + 0.9999) * p.zoom), 2 * w->font.half_button_size) + line + 1;
    // The right and bottom edges of a rectangle are exclusive, hence the extra 1: with half at 17
    // it is 35 pixels wide, centred on the point.
    RECT r{p.x - half, p.y - half, p.x + half + 1, p.y + half + 1};
    InvalidateRect(frame_window, &r, FALSE);
}

// The squares around the outlines are invalidated without erasing: the outlines go with them and
// are drawn again at the next paint.
void invalidate_outline(transformation_window *w)
{
    // Call this both before and after a change of cursor, source point, radius or width. The first
    // call covers the old outline, the second the new one; without the first the old outline would
    // stay on the screen.
    brush_window_state *state = brush_state_of(w);
    brush_engine *e = engine_of(w);
    if (!frame_window || !e || state->mouse_x == off_image)
        return;
    invalidate_outline_at(w, -1, e->cursor_x, e->cursor_y);
    if (kind_of(w)->has_source && e->source_x != off_image)
        invalidate_outline_at(w, e->source.index, e->source_x, e->source_y);
}

// Source tools: the source point as the brush moves without painting.  Before a source point is
// set it follows the brush; once strokes fixed the offset it keeps it (Clone's linking rules).
void follow_source_point(transformation_window *w)
{
    brush_engine *e = engine_of(w);
    const int32_t state = brush_state_of(w)->source_state;
    // Tools without Clone's lists behave as Linked, whatever link value their brush record holds.
    const int32_t link = kind_of(w)->has_clone_lists ? e->brush.link : clone_link_linked;
    if (state == 0)
    {
        e->source_x = e->cursor_x, e->source_y = e->cursor_y;
        return;
    }
    // A source point is set but no stroke has used it: it stays where it was put while the brush
    // moves, except in One to One, where it lies under the cursor.
    if (state == 1)
    {
        if (link == clone_link_one_to_one)
            e->source_x = e->cursor_x, e->source_y = e->cursor_y;
        return;
    }
    // The offset is fixed from here on. In the linked case a source at 100 and a first press at
    // 160 give -60, so the cursor at 200 shows the source at 140.
    if (link == clone_link_one_to_one)
        e->source_x = e->cursor_x, e->source_y = e->cursor_y;
    else if (link == clone_link_fixed)
        e->source_x = e->source.x, e->source_y = e->source.y;
    else
        e->source_x = e->cursor_x + e->offset_x, e->source_y = e->cursor_y + e->offset_y;
    // Tiled applies to Clone alone. Without a source buffer, or with an empty one, the point is
    // left unwrapped.
    const pixel_buffer *src = kind_of(w)->has_clone_lists && e->brush.tiled ? get_clone_source_buffer(e) : nullptr;
    if (src && src->width > 0 && src->height > 0)
        e->source_x = wrap_source_coordinate(e->source_x, src->width),
        e->source_y = wrap_source_coordinate(e->source_y, src->height);
}

// A press that starts a stroke from a set source point fixes the offset by the linking rule;
// the stroke remembers where its source and its cursor began.
void fix_stroke_source(transformation_window *w, int32_t x, int32_t y)
{
    brush_engine *e = engine_of(w);
    brush_window_state *state = brush_state_of(w);
    // The cursor is stored first because follow_source_point, called further down, works from it.
    e->cursor_x = x, e->cursor_y = y;
    // State 1 means that the offset has yet to be chosen. Later strokes arrive in state 2 and take
    // the point from follow_source_point.
    if (state->source_state == 1)
    {
        const int32_t link = kind_of(w)->has_clone_lists ? e->brush.link : clone_link_linked;
        if (link == clone_link_one_to_one)
            e->offset_x = e->offset_y = 0;
        else if (link == clone_link_fixed)
            e->offset_x = e->source.x - x, e->offset_y = e->source.y - y;
        else
            e->offset_x = e->source_x - x, e->offset_y = e->source_y - y;
        // Set once the offset is known, so later presses keep it until a new source point is
        // chosen or Repeat returns the state to 1.
        state->source_state = 2;
        // The source point from the offset, wrapped by Tiled.
        e->source_x = x + e->offset_x, e->source_y = y + e->offset_y;
        const pixel_buffer *src = kind_of(w)->has_clone_lists && e->brush.tiled ? get_clone_source_buffer(e) : nullptr;
        if (src && src->width > 0 && src->height > 0)
            e->source_x = wrap_source_coordinate(e->source_x, src->width),
            e->source_y = wrap_source_coordinate(e->source_y, src->height);
    }
    else
        follow_source_point(w);
    // Recorded after the wrap, so the stroke holds the point that is really read from.
    e->source.x = e->source_x, e->source.y = e->source_y;
    e->source.target_x = x, e->source.target_y = y;
    // The replay's offset is the start's: keep them the same live.
    e->offset_x = e->source.x - x, e->offset_y = e->source.y - y;
}

// A press with no source point yet, or with Shift: the press sets the source point, in the shown
// extra input when it falls on the input pane (Clone), else in the own input.
bool set_source_point(transformation_window *w, WPARAM keys, int x, int y)
{
    // Returns true when the press is used up, and the caller then starts no stroke.
    brush_window_state *state = brush_state_of(w);
    brush_engine *e = engine_of(w);
    int32_t index = -1;
    double ix = 0, iy = 0;
    const RECT input_pane = get_input_side_pane();
    const POINT pt{x, y};
    // The input pane is tested before the Shift rule: in Clone a press there picks a source point
    // even when one is set and Shift is not held.
    if (kind_of(w)->has_clone_lists && is_side_by_side_display() && shown_input >= 1 && PtInRect(&input_pane, pt))
    {
        image *shown = nullptr;
        view_state *view = nullptr;
        display_state *display = nullptr;
        get_pane_input_view(w->run.img, shown_input, &shown, &view, &display, nullptr);
        // The press is still used up, because falling through would start a stroke from a point on
        // the wrong pane.
        if (!shown || !view || !display)
            return true;
        map_pane_window_to_image(shown, view, display, &input_pane, x, y, &ix, &iy, false);
        index = shown_input;
    }
    else
    {
        // With a source point in place and no Shift, the press belongs to painting.
        if (state->source_state != 0 && !(keys & MK_SHIFT))
            return false;
        point_to_image(w, x, y, &ix, &iy);
        if (kind_of(w)->has_clone_lists && e->source.index >= 1 && shown_input == e->source.index)
            index = e->source.index; // a single pane showing the source input
    }
    invalidate_outline(w);
    // Changed between two invalidations, because the index decides on which pane the source
    // outline lies.
    e->source.index = index;
    e->source_x = e->source.x = round_to_int(ix);
    e->source_y = e->source.y = round_to_int(iy);
    // State 1 makes the next press work out a fresh offset, even when earlier strokes had fixed
    // one.
    state->source_state = 1;
    e->last_x = e->last_y = -1;
    invalidate_outline(w);
    return true;
}

// ---- strokes ---------------------------------------------------------------------------------

// The pen cursor while a pen is near the tablet; otherwise none while painting, else the arrow.
void set_brush_cursor(bool painting)
{
    // A null cursor hides the arrow while painting, when the brush outline shows the position.
    if (is_pen_in_proximity())
        SetCursor(LoadCursorW(GetModuleHandleW(nullptr), u"IDPENCURSOR"));
    else
        SetCursor(painting ? nullptr : LoadCursorW(nullptr, IDC_ARROW));
}

// The engine calls this after a dab through its dab_drawn pointer, which is set for the length of
// a stroke. Index -1 is the own output.
void brush_dab_drawn(brush_engine *e, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    update_display_rect(e->img, -1, x0, y0, x1, y1);
}

} // namespace

// The common ending of Undo and Redo. It stands outside the unnamed namespace, so other files can
// call it too. The whole frame is redrawn because the strokes concerned may lie anywhere in the
// image.
void show_brush_history(transformation_window *w)
{
    image *img = w->run.img;
    serialize_transformation(w);
    w->unchanged = 0;
    notify_image_changed(img, false);
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
    update_undo_buttons(w);
}

namespace
{

void beep()
{
    MessageBeep(MB_OK);
}

void undo_brush(transformation_window *w)
{
    brush_engine *e = engine_of(w);
    bind_brush_engine(e, &w->run);
    // A false result means that there was no stroke to take back, so the image and the window are
    // left as they are.
    if (!undo_brush_stroke(e))
    {
        beep();
        return;
    }
    // The image no longer counts as failed once a stroke has been taken back.
    w->run.img->failed = 0;
    // With no strokes left the source point goes as well, so the next press sets a new one. The
    // outline is invalidated first, while its old place is still known.
    if (kind_of(w)->has_source && e->current == 0)
    {
        invalidate_outline(w);
        brush_state_of(w)->source_state = 0;
        e->source_x = e->source_y = off_image;
    }
    show_brush_history(w);
}

void redo_brush(transformation_window *w)
{
    brush_engine *e = engine_of(w);
    bind_brush_engine(e, &w->run);
    // As with Undo, false means that there was nothing to do. The source point is left alone here,
    // because Redo adds a stroke and cannot empty the list.
    if (!redo_brush_stroke(e))
    {
        beep();
        return;
    }
    show_brush_history(w);
}

void end_brush_stroke(transformation_window *w, HWND frame)
{
    brush_window_state *state = brush_state_of(w);
    brush_engine *e = engine_of(w);
    state->painting = 0;
    // Cleared before the stroke is finished, so finishing it does not update the panes piece by
    // piece; the whole frame is invalidated below.
    e->dab_drawn = nullptr;
    finish_brush_stroke(e);
    // Repeat goes back to where the stroke's source began and asks for a new offset. With the
    // source at 100, a press at 160 uses -60 and the next press at 300 uses -200.
    if (kind_of(w)->has_clone_lists && e->brush.link == clone_link_repeat)
    {
        e->source_x = e->source.x, e->source_y = e->source.y;
        state->source_state = 1;
    }
    serialize_transformation(w);
    // Released just when the frame holds the capture; otherwise the call could take it from
    // another window.
    if (frame && GetCapture() == frame)
        ReleaseCapture();
    set_brush_cursor(false);
    w->unchanged = 0;
    notify_image_changed(w->run.img, false);
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
    // The finished stroke may turn Undo on and leave nothing to redo.
    update_undo_buttons(w);
}


// Shift+click: the averaged colour under the mouse becomes the paint colour.
void pick_brush_color(transformation_window *w, WPARAM keys, int x, int y)
{
    brush_engine *e = engine_of(w);
    probe_event event{};
    // A true result means that there was no colour to read, and the paint colour stays as it is.
    if (read_probe(brush_probe_radius(e), keys, x, y, &event))
        return;
    // The probe gives 16-bit channels and the table has an entry for each of the 65536 values, so
    // the clamp keeps the index inside it.
    e->brush.color[0] = bit_depth_16_to_8[std::clamp(event.red, 0, 65535)];
    e->brush.color[1] = bit_depth_16_to_8[std::clamp(event.green, 0, 65535)];
    e->brush.color[2] = bit_depth_16_to_8[std::clamp(event.blue, 0, 65535)];
    set_color_swatch_rgb_ex(brush_item(w, color_swatch_id), e->brush.color[0], e->brush.color[1], e->brush.color[2],
                            false);
}

void begin_stroke_at(transformation_window *w, HWND frame, int x, int y)
{
    brush_window_state *state = brush_state_of(w);
    brush_engine *e = engine_of(w);
    // Pending mask edits are committed before the engine is bound, so that the stroke starts from
    // the current mask.
    if (window_hooks.commit_mask_windows)
        window_hooks.commit_mask_windows(w->run.img);
    bind_brush_engine(e, &w->run);
    // The layer has to match the input in type and size before a dab can be added. If it does not,
    // for example before the first stroke, it is built again from the strokes recorded so far.
    if (!has_pixels(&e->layer) || e->layer.type != e->input->type || e->layer.width != e->input->width ||
        e->layer.height != e->input->height)
        process_brush_strokes(e);
    double ix = 0, iy = 0;
    point_to_image(w, x, y, &ix, &iy);
    // The source is fixed before the stroke begins, so the offset and the starting points are in
    // place when the engine starts it.
    if (kind_of(w)->has_source)
        fix_stroke_source(w, round_to_int(ix), round_to_int(iy));
    // Painting from the last slot means that Cancel must not give that slot back, so the mark left
    // by choose_clone_source is cleared.
    if (e->source.index > 0 && e->img && e->source.index == e->img->input_count - 1)
        state->source_unpainted = 0;
    begin_brush_stroke(e);
    state->painting = 1;
    // Set after the stroke has begun and before its first point, so that the first dab already
    // shows on the panes.
    e->dab_drawn = brush_dab_drawn;
    double pressure = get_pen_pressure();
    if (state->first_press)
    {
        // The first stroke does not start with the pressure read from the pen: it gets 0 when a
        // tablet is open and pressure controls something, and -1 otherwise.
        pressure = is_tablet_open() && e->brush.pressure_controls != 0 ? 0.0 : -1.0;
        state->first_press = 0;
    }
    add_stroke_point(e, x, y, ix, iy, pressure, true);
    update_undo_buttons(w);
    // One Shot paints with the press alone. The stroke ends here, and the button release later
    // finds painting cleared and is passed on.
    if (e->brush.single == 1)
        end_brush_stroke(w, frame);
}

// Receives the frame's messages while this overlay is installed. True means that the message was
// dealt with here, false that it is left to others.
bool brush_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    brush_window_state *state = brush_state_of(w);
    brush_engine *e = engine_of(w);
    if (!e)
        return false;
    // For this message wparam carries the device context. It is handled before the live test
    // because draw_outline makes that test itself.
    if (message == WM_PAINT)
    {
        draw_outline(w, reinterpret_cast<HDC>(wparam));
        return false;
    }
    if (!is_brush_live(w))
        return false;
    // These macros keep the sign, which matters when the mouse goes past the left or top edge
    // during a stroke.
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    switch (message)
    {
    case WM_MOUSEMOVE:
    {
        // The tool's own handler is asked when no stroke is running, so it cannot take moves away
        // from a stroke in progress.
        if (!state->painting && kind_of(w)->take_mouse && kind_of(w)->take_mouse(w, frame, message, wparam, x, y))
            return true;
        double ix = 0, iy = 0;
        point_to_image(w, x, y, &ix, &iy);
        // Invalidated here for the old position and again below for the new one.
        invalidate_outline(w);
        state->mouse_x = x, state->mouse_y = y;
        e->cursor_x = round_to_int(ix), e->cursor_y = round_to_int(iy);
        set_brush_cursor(state->painting != 0);
        // The stroke gets the unrounded image position, while the outline uses the rounded one.
        if (state->painting)
            add_stroke_point(e, x, y, ix, iy, get_pen_pressure(), true);
        else if (kind_of(w)->has_source)
            follow_source_point(w);
        invalidate_outline(w);
        return true;
    }
    case WM_LBUTTONDOWN:
        if (state->painting)
            return true;
        // The tool's handler comes first, ahead of colour picking, source points and strokes.
        if (kind_of(w)->take_mouse && kind_of(w)->take_mouse(w, frame, message, wparam, x, y))
            return true;
        if ((wparam & MK_SHIFT) && kind_of(w)->has_color)
        {
            pick_brush_color(w, wparam, x, y);
            return false;
        }
        set_brush_cursor(true);
        // True means that the press set a source point. Shift reaches this place because the
        // colour pick above is limited to tools with a paint colour.
        if (kind_of(w)->has_source && set_source_point(w, wparam, x, y))
            return true;
        begin_stroke_at(w, frame, x, y);
        invalidate_outline(w);
        return true;
    case WM_LBUTTONUP:
        // Asked even during a stroke, unlike for moves, so a handler that returns true here keeps
        // the stroke from ending.
        if (kind_of(w)->take_mouse && kind_of(w)->take_mouse(w, frame, message, wparam, x, y))
            return true;
        // No stroke is open, for instance after One Shot or a press that set a source point.
        if (!state->painting)
            return false;
        end_brush_stroke(w, frame);
        return true;
    case WM_MOUSEWHEEL:
    {
        // Invalidated before the wheel changes the brush, while the size of the old outline is
        // still known.
        invalidate_outline(w);
        const int keys = LOWORD(wparam);
        // The result tells which value was turned: 0 the angle, 1 the width, 2 the radius. The
        // matching control is updated below.
        const int changed = turn_brush_wheel(&e->brush, GET_WHEEL_DELTA_WPARAM(wparam), (keys & MK_SHIFT) != 0,
                                             (keys & MK_CONTROL) != 0);
        if (changed == 0)
            set_compass_angle(brush_item(w, compass_id), compass_units_of_brush_angle(e->brush.angle));
        else if (changed == 1)
            // Only the label follows: the slider keeps its place.
            set_label(w, width_label_id, u"Brush Width: %0f%%", e->brush.width * 100);
        else
        {
            // The wheel changes the brush's own radius, so the base radius must follow; labels,
            // sliders and saved files are taken from the base.
            e->base_radius = e->brush.radius;
            set_label(w, radius_label_id, u"Radius: %1f", e->base_radius);
            set_slider_values(brush_item(w, radius_slider_id), map_brush_value_to_slider(e->base_radius, 1000, 4), -1);
        }
        // Unlike a slider the wheel has no release message, so the tip is rebuilt at each turn.
        rebuild_brush_tip(e);
        invalidate_preview(w);
        invalidate_outline(w);
        return true;
    }
    case WM_CHAR:
        // Windows delivers Ctrl+Z as character 26 and Ctrl+Y as 25.
        if (wparam == 26)
            undo_brush(w);
        else if (wparam == 25)
            redo_brush(w);
        else
            return false;
        return true;
    default: return false;
    }
}

// ---- control messages ------------------------------------------------------------------------

void save_brush_file(transformation_window *w)
{
    brush_engine *e = engine_of(w);
    char16_t path[path_buffer_size] = u"";
    // Asks again until the name has the right extension or the dialog is cancelled.
    for (;;)
    {
        // The dialog is enclosed in a begin and end pair. The answer is kept in a variable so that
        // the end runs after a cancel as well.
        begin_modal_box();
        const bool cancelled =
            !settings_dialogs.save_file_dialog ||
            settings_dialogs.save_file_dialog(path, u"Brush Files", u"*.brush", u"Brushes", u"Save Brush File", true);
        end_modal_box();
        if (cancelled)
            return;
        // check_extension returns false when the extension is the right one.
        if (!check_extension(path, u".brush"))
            break;
        report_error(u"Brush files must have an extension of .brush");
        // The corrected name is offered when the dialog opens again: "soft.txt" comes back as
        // "soft.brush".
        strip_extension(path);
        add_default_extension(path, u".brush");
    }
    brush_settings b = e->brush;
    // The four base fields replace the brush's own, so the file holds the values that the labels
    // show.
    b.radius = e->base_radius, b.transparency = e->base_transparency;
    b.softness = e->base_softness, b.spacing = e->base_spacing;
    // Other tools leave these at 0 so that their files do not carry settings they have no controls
    // for.
    if (!brush_file_keeps_links(w))
        b.link = b.tiled = b.overlapped = 0;
    save_brush_settings(path, &b);
}

void load_brush_file(transformation_window *w)
{
    char16_t path[path_buffer_size] = u"";
    begin_modal_box();
    // A missing dialog hook counts as a cancel.
    const bool cancelled =
        !settings_dialogs.open_file_dialog || settings_dialogs.open_file_dialog(path, path_buffer_size, u"Brush Files",
                                                                                u"*.brush", u"Brushes", u"Load Brush File");
    end_modal_box();
    if (cancelled)
        return;
    // The new brush may have another radius, so the old outline is invalidated first and the new
    // one after the load.
    invalidate_outline(w);
    take_brush_file(w, path);
    refresh_brush_controls(w);
    invalidate_outline(w);
}

// id is Paint's number, already translated by the caller.
void brush_file_command(transformation_window *w, int id)
{
    brush_engine *e = engine_of(w);
    const brush_window_kind *k = kind_of(w);
    char16_t path[path_buffer_size];
    switch (id)
    {
    case load_brush_id: load_brush_file(w); break;
    case save_brush_id: save_brush_file(w); break;
    case save_default_brush_id:
        // False means that the path was built; otherwise nothing is saved.
        if (!default_brush_path(k, path))
        {
            brush_settings b = e->brush;
            b.radius = e->base_radius, b.transparency = e->base_transparency;
            b.softness = e->base_softness, b.spacing = e->base_spacing;
            if (!brush_file_keeps_links(w))
                b.link = b.tiled = b.overlapped = 0;
            // The default brush of a source tool starts with pressure ignored, whatever is set
            // now.
            if (kind_of(w)->has_source)
                b.pressure_controls = 0;
            // The last argument marks this as the program's own file, unlike a file saved under a
            // name the user chose.
            save_brush_settings(path, &b, true);
        }
        break;
    case clear_default_brush_id:
        if (!default_brush_path(k, path))
            delete_file(path);
        break;
    default:
        // Items 500 to 504 become the sizes 1 to 5. Item 502 gives 3, which the menu lists as 5x5.
        if (id >= first_probe_item_id && id < first_probe_item_id + 5)
            e->probe_size = id - first_probe_item_id + 1;
        break;
    }
}

void extend_brush_menu(transformation_window *w, HMENU menu)
{
    const brush_window_kind *k = kind_of(w);
    char16_t path[path_buffer_size];
    // Clear Default Brush is greyed unless the path can be built and a file is there.
    const bool has_default = !default_brush_path(k, path) && does_file_exist(path);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, id_of(w, load_brush_id), u"Load Brush...");
    AppendMenuW(menu, MF_STRING, id_of(w, save_brush_id), u"Save Brush...");
    AppendMenuW(menu, MF_STRING, id_of(w, save_default_brush_id), u"Save as Default Brush");
    AppendMenuW(menu, MF_STRING | (has_default ? 0u : MF_GRAYED), id_of(w, clear_default_brush_id),
                u"Clear Default Brush");
    // The probe sizes matter to a tool that picks a colour or says that it uses the probe.
    if (!k->has_color && !k->has_probe_sizes)
        return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const char16_t *const probes[] = {u"1x1 Color Probe", u"3x3 Color Probe", u"5x5 Color Probe", u"7x7 Color Probe",
                                      u"9x9 Color Probe"};
    // The probe items use their ids untranslated; the tools' id tables do not list them, so
    // paint_id_of gives them back unchanged.
    for (int i = 0; i < 5; i++)
        AppendMenuW(menu, MF_STRING | (engine_of(w)->probe_size == i + 1 ? MF_CHECKED : 0u), first_probe_item_id + i,
                    probes[i]);
}

// A slider's value into the brush; the tip waits for the release.
void take_brush_slider(transformation_window *w, int id, int value, bool released)
{
    brush_engine *e = engine_of(w);
    brush_settings &b = e->brush;
    // Radius and width change the outline, so it is invalidated before and after the new value is
    // stored.
    const bool outline = id == radius_slider_id || id == width_slider_id;
    if (outline)
        invalidate_outline(w);
    switch (id)
    {
    // Brush and base are set together. A change to one alone would make the labels or the saved
    // file disagree with what is painted.
    case radius_slider_id: b.radius = e->base_radius = map_slider_to_brush_value(value, 1000, 4); break;
    case transparency_slider_id: b.transparency = e->base_transparency = value * 100.0 / slider_scale; break;
    case softness_slider_id: b.softness = e->base_softness = value * 100.0 / slider_scale; break;
    // The reverse of refresh_brush_controls: 1251 / 5004 gives 0.25.
    case spacing_slider_id: b.spacing = e->base_spacing = value / 5004.0; break;
    case fade_slider_id: b.fade = value / double(slider_scale); break;
    case width_slider_id: b.width = value / double(slider_scale); break;
    default: return;
    }
    show_brush_labels(w);
    // Spacing and fade leave the tip's image as it is, so they need no rebuild. For the other
    // sliders the labels follow the drag and the tip follows at the release.
    if (released && id != spacing_slider_id && id != fade_slider_id)
    {
        rebuild_brush_tip(e);
        invalidate_preview(w);
    }
    if (outline)
        invalidate_outline(w);
}

// Used when the shape, its mirroring, its angle or its custom image changes. Outline, tip and
// controls depend on them, and the refresh also shows or hides the controls of the custom shape.
void retip(transformation_window *w)
{
    invalidate_outline(w);
    brush_engine *e = engine_of(w);
    // Fetched again because the image in slot 0 may have been replaced or removed since the last
    // bind.
    e->custom = w->run.img && w->run.img->input_count > 0 ? get_first_input_pixel_buffer(w->run.img) : nullptr;
    rebuild_brush_tip(e);
    refresh_brush_controls(w);
    invalidate_outline(w);
}

// The blur radius maps like the brush radius; the blurred input is made again when next needed,
// at once while it is shown.
void take_detail_blur_slider(transformation_window *w, int value, bool released)
{
    brush_engine *e = engine_of(w);
    // Rounded, since the blur radius is a whole number, as its label shows.
    e->blur_radius = round_to_int(map_slider_to_brush_value(value, 1000, 4));
    show_brush_labels(w);
    if (!released)
        return;
    // Marks the blurred copy as out of date. Moves before the release do not come this far, so a
    // drag does not blur at each step.
    e->blurred_radius = -1;
    if (brush_settings_of(w)->show_blurred)
        preview_transformation(w);
}

// A pick in "Source Image: ": an image already in a source slot takes that slot, another takes
// a new last slot (or the last one while nothing was painted from it); the own image, or none,
// makes the own input the source.
// Synchronized scrolling under Clone: always on while one pane shows; side by side on while no
// extra input shows, else the setting (sync, or 1 for -1) where the source has the working
// input's size and off where it has not, the button shown only then.
void update_clone_sync_scroll(transformation_window *w, int sync)
{
    image *img = w->run.img;
    bool on = true, button = false;
    // Display 2 is the side by side view. In the others run.sync_scroll is left as it was and just
    // the hook is told that scrolling is on.
    if (w->run.display == 2)
    {
        button = true;
        const image *source = shown_input > 0 && shown_input < img->input_count ? img->inputs[shown_input] : nullptr;
        const pixel_buffer *in = w->run.working_input;
        if (!source)
            w->run.sync_scroll = 1;
        else if (in && source->output.width == in->width && source->output.height == in->height)
            w->run.sync_scroll = sync == -1 ? 1 : sync, on = w->run.sync_scroll != 0;
        else
            w->run.sync_scroll = 0, on = false, button = false;
    }
    // The hook and the button get the same state, so the button cannot show something other than
    // what the panes do.
    if (window_hooks.set_sync_scroll)
        window_hooks.set_sync_scroll(img, on);
    if (w->sync_bar)
    {
        set_image_bar_button_down(w->sync_bar, 0, on);
        ShowWindow(w->sync_bar, button ? SW_SHOW : SW_HIDE);
    }
}

// The panes follow Clone's source: side by side for another image, the output alone for the own
// input.
void show_clone_source(transformation_window *w, int sync)
{
    image *img = w->run.img;
    // An index of 0 or below counts as the own input, because slot 0 belongs to the custom brush
    // shape.
    const int source = engine_of(w)->source.index > 0 ? engine_of(w)->source.index : -1;
    // Switches between displays 1 and 2 when the source calls for it; a display with another
    // number is kept.
    if (w->run.display == 1 && source > 0)
        w->run.display = 2;
    else if (w->run.display == 2 && source < 0)
        w->run.display = 1;
    set_display_mode(img, w->run.display);
    if (w->display_bar)
        select_image_bar_button(w->display_bar, w->run.display);
    update_clone_sync_scroll(w, sync);
}

// Resolves the choice in the source select to an input slot, then brings the panes in line with
// it.
void choose_clone_source(transformation_window *w)
{
    brush_engine *e = engine_of(w);
    image *img = w->run.img;
    if (!img)
        return;
    int r = 0, g = 0, b = 0;
    image *chosen = nullptr;
    get_image_select_choice(brush_item(w, source_select_id), &r, &g, &b, &chosen);
    // A pick throws the source point away, because its position belonged to the earlier source.
    brush_state_of(w)->source_state = 0;
    if (!chosen || chosen == img)
    {
        e->source.index = -1;
        select_image_input(img, -1);
    }
    else
    {
        int slot = -1;
        // Starts at 1 since slot 0 holds the custom shape's image. If the image stands in several
        // slots, the last one is taken.
        for (int i = 1; i < img->input_count; i++)
            if (img->inputs[i] == chosen)
                slot = i;
        if (slot < 0)
        {
            // With slot 0 alone there is no source slot to reuse, so a new one is needed from the
            // start.
            bool last_used = img->input_count < 2;
            for (size_t i = 0; i < e->strokes.size() && !last_used; i++)
                last_used = e->strokes[i].source.index == img->input_count - 1;
            // A slot that a recorded stroke names must keep its image, or the stroke would be
            // replayed from another picture. With three inputs and a stroke naming slot 2, the new
            // image goes into slot 3; without such a stroke it replaces the one in slot 2.
            if (last_used)
                add_image_inputs(img, 1);
            slot = img->input_count - 1;
            img->inputs[slot] = chosen;
            set_input_caption(img, slot, chosen->caption);
            // Lets cancel_brush_window give the slot back. begin_stroke_at clears the mark when a
            // stroke uses the last slot.
            brush_state_of(w)->source_unpainted = 1;
            call_relayout_browser();
        }
        e->source.index = slot;
        apply_input_change(w->window, img, slot, true);
    }
    show_clone_source(w, -1);
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
}

// The panes were turned to another input: Clone paints from what they show, from a new source
// point.
void follow_shown_clone_input(transformation_window *w)
{
    brush_engine *e = engine_of(w);
    image *img = w->run.img;
    if (!img || img != current_image)
        return;
    // A shown index that is out of range or has no image counts as the own input.
    const int shown = shown_input > 0 && shown_input < img->input_count && img->inputs[shown_input] ? shown_input : -1;
    // When the panes already show the source there is nothing to follow, and the source point is
    // kept.
    if (shown == (e->source.index > 0 ? e->source.index : -1))
        return;
    e->source.index = shown;
    set_image_select_choice(brush_item(w, source_select_id), -1, -1, -1, shown > 0 ? img->inputs[shown] : nullptr);
    // The old source point lay in another image, so a new one has to be set before painting goes
    // on.
    brush_state_of(w)->source_state = 0;
    e->source_x = e->source_y = off_image;
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
    show_clone_source(w, -1);
    call_refresh_current_display();
}

bool brush_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    brush_engine *e = engine_of(w);
    if (!e)
        return false;
    // The tool's column sees the messages first and stops them here by returning true. This
    // function itself returns false in all cases.
    if (kind_of(w)->column_message && kind_of(w)->column_message(w, message, wparam, lparam))
        return false;
    // For control messages wparam is the tool's own id, translated here so that the comparisons
    // below can use Paint's names.
    const int id = paint_id_of(w, int(wparam));
    switch (message)
    {
    case control_clicked_message:
        // Another tool may have taken over the panes. A click in this window takes them back, and
        // source tools then start without a source point.
        if (!is_current_overlay(brush_overlay))
        {
            set_overlay(brush_overlay, w, kind_of(w)->pane_mode);
            if (kind_of(w)->has_source)
            {
                brush_state_of(w)->source_state = 0;
                e->source_x = e->source_y = off_image;
            }
        }
        return false;
    // Here wparam also carries a notification code in its high word, so the id is translated
    // afresh from the low word.
    case WM_COMMAND: brush_file_command(w, paint_id_of(w, LOWORD(wparam))); return false;
    case slider_moved_message:
    case slider_released_message:
        if (id == detail_blur_slider_id)
        {
            // The slider's value is the low 16 bits of lparam, read with their sign.
            take_detail_blur_slider(w, int(int16_t(lparam & 0xFFFF)), message == slider_released_message);
            return false;
        }
        take_brush_slider(w, id, int(int16_t(lparam & 0xFFFF)), message == slider_released_message);
        return false;
    case image_bar_click_message:
        if (id == blurred_bar_id)
        {
            brush_settings_of(w)->show_blurred = is_image_bar_button_down(brush_item(w, blurred_bar_id), 0);
            preview_transformation(w);
        }
        else if (id == mode_list_id && lparam >= 0)
            e->brush.mode = std::max(0, get_image_bar_first_down(brush_item(w, mode_list_id)));
        else if (id == shape_bar_id)
        {
            // A bar with no button down may report a negative index, which is taken as the first
            // shape.
            e->brush.shape1 = std::max(0, get_image_bar_first_down(brush_item(w, shape_bar_id)));
            retip(w);
        }
        else if (id == mirror_bar_id)
        {
            HWND bar = brush_item(w, mirror_bar_id);
            e->brush.mirror = is_image_bar_button_down(bar, 0) ? 1 : 0;
            e->brush.flip = is_image_bar_button_down(bar, 1) ? 1 : 0;
            retip(w);
        }
        else if (id == undo_bar_id)
        {
            // A press tells the button; the release comes as -1 - button.
            if (lparam == 0)
                undo_brush(w);
            else if (lparam == 1)
                redo_brush(w);
        }
        return false;
    case compass_dragged_message:
    case compass_changed_message:
        if (id != compass_id)
            return false;
        invalidate_outline(w);
        // The reverse of compass_units_of_brush_angle: unit 0 gives -90 and a quarter of
        // slider_scale gives -180.
        e->brush.angle = -(double(int32_t(lparam)) * 360 / slider_scale) - 90;
        retip(w);
        return false;
    case popup_list_changed_message:
        // For these lists lparam is the index of the chosen item and is stored as it comes. The
        // pressure list is the exception: without a tablet it is held at 0.
        if (id == mode_list_id)
            e->brush.mode = int32_t(lparam);
        else if (id == single_list_id)
            e->brush.single = int32_t(lparam);
        else if (id == blur_radius_list_id)
            e->blur_radius = int32_t(lparam);
        else if (id == pressure_list_id)
            e->brush.pressure_controls = is_tablet_open() ? int32_t(lparam) : 0;
        else if (id == link_list_id)
            e->brush.link = int32_t(lparam);
        else if (id == tiled_list_id)
            e->brush.tiled = int32_t(lparam);
        else if (id == recycle_list_id)
            e->brush.overlapped = int32_t(lparam);
        return false;
    case color_changed_message:
        if (id == color_swatch_id)
        {
            // The colour is packed with red in the low byte, then green, then blue: 0x0080FF gives
            // red 255, green 128, blue 0.
            e->brush.color[0] = int32_t(lparam & 255);
            e->brush.color[1] = int32_t((lparam >> 8) & 255);
            e->brush.color[2] = int32_t((lparam >> 16) & 255);
        }
        return false;
    case image_select_changed_message:
        if (id == source_select_id)
        {
            choose_clone_source(w);
            return false;
        }
        if (id == custom_select_id && w->run.img && w->run.img->input_count > 0)
        {
            int r = 0, g = 0, b = 0;
            image *chosen = nullptr;
            get_image_select_choice(brush_item(w, custom_select_id), &r, &g, &b, &chosen);
            // Slot 0 is the custom shape's image. retip fetches its pixels again, so the slot has
            // to be filled first.
            w->run.img->inputs[0] = chosen;
            apply_input_change(w->window, w->run.img, 0, false);
            retip(w);
        }
        return false;
    case layout_changed_message:
        if (kind_of(w)->has_clone_lists)
            follow_shown_clone_input(w);
        return false;
    case input_removed_message:
        // A deleted source image: Clone falls back to the own input, whichever slot it was.
        if (kind_of(w)->has_clone_lists && int(wparam) > 0)
        {
            // Setting the select to no image first makes choose_clone_source read an empty choice
            // and take the own input.
            set_image_select_choice(brush_item(w, source_select_id), -1, -1, -1, nullptr);
            choose_clone_source(w);
            return false;
        }
        if (w->run.img && w->run.img->input_count > 0)
        {
            // Reached for slot 0 or for tools other than Clone: the select is set to what slot 0
            // now holds, and the tip is rebuilt from it.
            set_image_select_choice(brush_item(w, custom_select_id), -1, -1, -1, w->run.img->inputs[0]);
            retip(w);
        }
        return false;
    default: return false;
    }
}

// The band's separator across the window and the line between the columns, each etched.
void paint_brush_band_lines(transformation_window *w, HDC dc)
{
    const brush_window_state *state = brush_state_of(w);
    // Tools without a band have -1 here and get no lines.
    if (state->separator_y < 0)
        return;
    RECT client{};
    GetClientRect(w->window, &client);
    // A dark line with a light one a pixel below it gives the etched look; the vertical pair does
    // the same from left to right.
    RECT line{0, state->separator_y - 1, client.right, state->separator_y};
    fill_rect_color(dc, &line, 0x404040);
    OffsetRect(&line, 0, 1);
    fill_rect_color(dc, &line, 0xC0C0C0);
    line = {state->split_x - 1, state->separator_y + 1, state->split_x, client.bottom};
    fill_rect_color(dc, &line, 0x404040);
    OffsetRect(&line, 1, 0);
    fill_rect_color(dc, &line, 0xC0C0C0);
}

// The brush column's labels and sliders take half the width; the tool's column stands right of
// the split.
void lay_out_brush_columns(transformation_window *w, int width, int height)
{
    brush_window_state *state = brush_state_of(w);
    const int sp = w->font.spacing;
    // A window 600 wide with a spacing of 6 splits at 300, and a column is 300 - 12 = 288 wide.
    // The minimum of 1 covers a window too narrow for the margins.
    state->split_x = width / 2;
    const int column = std::max(1, state->split_x - 2 * sp);
    for (int id : {radius_label_id, radius_slider_id, transparency_label_id, transparency_slider_id,
                   softness_label_id, softness_slider_id, fade_label_id, fade_slider_id, spacing_label_id,
                   spacing_slider_id, width_label_id, width_slider_id})
        if (HWND c = brush_item(w, id))
        {
            RECT r{};
            GetWindowRect(c, &r);
            // Just the width changes. The rows keep the position and height that
            // create_brush_controls gave them.
            SetWindowPos(c, nullptr, 0, 0, column, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    // Called without a test; the WM_SIZE case checks that the tool has this function before it
    // comes here.
    kind_of(w)->lay_out_column(w, state->split_x + sp, column, height - sp);
    InvalidateRect(w->window, nullptr, TRUE);
}

void paint_brush_preview(transformation_window *w, HDC dc)
{
    const brush_window_state *state = brush_state_of(w);
    const brush_engine *e = engine_of(w);
    HBRUSH gray = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &state->preview, gray);
    DeleteObject(gray);
    // A sunken edge sets the preview apart from the window's own gray.
    const RECT &edge = state->preview;
    HPEN dark = CreatePen(PS_SOLID, 1, RGB(0x40, 0x40, 0x40)), light = CreatePen(PS_SOLID, 1, RGB(0xC0, 0xC0, 0xC0));
    HGDIOBJ old_pen = SelectObject(dc, dark);
    // One dark path runs up the left side and along the top, then a light one down the right side
    // and back along the bottom.
    MoveToEx(dc, edge.left, edge.bottom - 1, nullptr);
    LineTo(dc, edge.left, edge.top);
    LineTo(dc, edge.right - 1, edge.top);
    SelectObject(dc, light);
    LineTo(dc, edge.right - 1, edge.bottom - 1);
    LineTo(dc, edge.left, edge.bottom - 1);
    // A pen must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, old_pen);
    DeleteObject(dark);
    DeleteObject(light);
    if (!e || !has_pixels(&e->tip))
        return;
    const RECT &r = state->preview;
    // A tip larger than the preview would otherwise be drawn over the controls around it.
    HRGN clip = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    SelectClipRgn(dc, clip);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    draw_gray8_buffer(dc, &e->tip, cx - e->tip.width / 2, cy - e->tip.height / 2);
    // Clipping is lifted so that later drawing in the same device context is not cut off.
    // SelectClipRgn works with a copy, so the region is deleted here as well.
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
}

// Cancel: Clone gives back the source slot its last pick took when nothing was painted from it.
void cancel_brush_window(transformation_window *w)
{
    brush_window_settings *s = brush_settings_of(w);
    brush_window_state *state = brush_state_of(w);
    image *img = w->run.img;
    if (!s || !s->engine || !state || !img || !kind_of(w)->has_clone_lists)
        return;
    // The panes go back to the own input before a slot is emptied, so they do not keep showing an
    // input that is gone.
    select_image_input(img, -1);
    bind_brush_engine(s->engine, &w->run);
    // The mark is tested first, so a slot that a stroke has used is not offered up for emptying.
    if (state->source_unpainted && empty_unused_last_clone_source(s->engine))
        call_relayout_browser();
    state->source_unpainted = 0;
}

bool brush_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    brush_engine *e = engine_of(w);
    if (!e || !kind_of(w))
        return false;
    // Before the common Cancel.
    if ((message == WM_COMMAND && LOWORD(wparam) == button_cancel && lparam) || message == WM_CLOSE)
        cancel_brush_window(w);
    // Clone's display mode button leaves scrolling to the source's size and processes nothing.
    if (message == image_bar_click_message && int(wparam) == button_display_mode && kind_of(w)->has_clone_lists &&
        w->display_bar && w->run.img)
    {
        // The bar already shows the new choice; the run and the panes are brought in line with it.
        w->run.display = get_image_bar_first_down(w->display_bar);
        set_display_mode(w->run.img, w->run.display);
        update_clone_sync_scroll(w, -1);
        *result = 0;
        // True keeps the common window from handling the click a second time.
        return true;
    }
    switch (message)
    {
    // Returns false after the columns are placed, so the common handling of the size follows.
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED && kind_of(w)->create_band && kind_of(w)->lay_out_column &&
            brush_state_of(w)->separator_y >= 0)
            lay_out_brush_columns(w, LOWORD(lparam), HIWORD(lparam));
        return false;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        // BeginPaint also marks the window as painted; without it Windows would go on sending this
        // message.
        HDC dc = BeginPaint(w->window, &ps);
        paint_brush_band_lines(w, dc);
        paint_brush_preview(w, dc);
        EndPaint(w->window, &ps);
        *result = 0;
        return true;
    }
    case WM_CHAR:
        // The same two characters as in brush_overlay, for the time when the window and not the
        // frame has the keyboard.
        if (wparam != 26 && wparam != 25)
            return false;
        if (wparam == 26)
            undo_brush(w);
        else
            redo_brush(w);
        *result = 0;
        return true;
    case amount_changed_message:
        // The strokes stay: the output is blended again from the layer.
        if (wparam != amount_control_id || !w->amount || !w->run.img)
            return false;
        // The control's value goes into the run first, because bind_brush_engine copies the amount
        // from there.
        get_amount_control_settings(w->amount, run_amount(&w->run));
        bind_brush_engine(e, &w->run);
        // Blending again needs a layer. Without one the strokes are processed from the start.
        if (has_pixels(&e->layer))
            w->run.img->failed = reblend_brush_output(e) ? 1 : 0;
        else
            w->run.img->failed = process_brush_strokes(e) ? 1 : 0;
        serialize_transformation(w);
        notify_image_changed(w->run.img, false);
        if (frame_window)
            InvalidateRect(frame_window, nullptr, FALSE);
        *result = 0;
        return true;
    case WM_COMMAND:
        // Shift held at Reload Last Settings or Load Settings loads the brush alone.
        if ((LOWORD(wparam) == menu_reload_last || LOWORD(wparam) == menu_load) && HIWORD(wparam) == 0 && !lparam)
            brush_settings_of(w)->brush_only_load = GetKeyState(VK_SHIFT) < 0 ? 1 : 0;
        // Save As Default keeps the brush without strokes.
        if (LOWORD(wparam) == menu_save_default && HIWORD(wparam) == 0 && !lparam && w->run.img)
        {
            const brush_window_kind *k = kind_of(w);
            bind_brush_engine(e, &w->run);
            if (window_hooks.commit_mask_windows)
                window_hooks.commit_mask_windows(w->run.img);
            // The image's command line serves as the text of the settings file. It is replaced by
            // a line without strokes for the save, so serialize_transformation must run again
            // afterwards.
            replace_text(&w->run.img->command_line, write_brush_tool_line(e, true).c_str());
            append_mask_settings(w->run.img, true);
            save_image_settings_file(w->run.img, u"Default", k->title, k->extension, nullptr);
            serialize_transformation(w);
            *result = 0;
            return true;
        }
        return false;
    default: return false;
    }
}

// OK and Apply: Clone drops the source slots no stroke names; Detail keeps the result, not the
// blurred input shown in its place.
bool confirm_brush_window(transformation_window *w)
{
    brush_window_settings *s = brush_settings_of(w);
    if (s && s->engine && kind_of(w)->has_clone_lists)
    {
        // Slots are dropped before the output is finished, so the steps below see the final list
        // of inputs.
        bind_brush_engine(s->engine, &w->run);
        if (drop_unused_clone_sources(s->engine))
            call_relayout_browser();
    }
    // The blurred view is written into the output itself, so it is turned off and the result
    // processed again before the output is kept.
    if (s && s->show_blurred)
    {
        s->show_blurred = 0;
        set_image_bar_button_down(brush_item(w, blurred_bar_id), 0, false);
        preview_transformation(w);
    }
    // Comes last, when the output holds the result. The false returned below lets the confirmation
    // go on.
    if (s && s->engine && kind_of(w)->finish_output)
        kind_of(w)->finish_output(w);
    return false;
}

// ---- the tools -------------------------------------------------------------------------------

template<const brush_window_kind &K>
void bind_input_of(void *settings, const pixel_buffer *working_input)
{
    // The step tables hold plain function pointers that have no place for the tool's kind, so the
    // template argument carries it.
    bind_brush_window_input(K, settings, working_input);
}
template<const brush_window_kind &K>
void set_defaults_of(void *settings)
{
    set_brush_window_defaults(K, settings);
}

// One table for a tool, made at compile time. The two sizes must be those of the records that
// brush_settings_of and brush_state_of cast to.
template<const brush_window_kind &K, uint8_t any_version>
constexpr transformation_steps brush_steps_of = {
    .command = K.class_name,
    .title = K.title,
    // No version compares with NaN: Clone reads every version alike, without a warning.
    .settings_version = any_version ? std::numeric_limits<double>::quiet_NaN() : double(K.version),
    .amount_enabled = 1,
    .settings_size = sizeof(brush_window_settings),
    .state_size = sizeof(brush_window_state),
    .default_display = 1,
    .bind_input = bind_input_of<K>,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_defaults_of<K>,
    .parse_keys = parse_brush_window_keys,
    .process = process_brush_window,
    .free_state = free_brush_window,
};

// The label and slider rows that follow the width of a window of one column; a window of two
// columns lays them out itself.
constexpr int32_t brush_wide_controls[] = {
    radius_label_id,    radius_slider_id, transparency_label_id, transparency_slider_id, softness_label_id,
    softness_slider_id, fade_label_id,    fade_slider_id,        spacing_label_id,       spacing_slider_id,
    width_label_id,     width_slider_id,  detail_blur_label_id,  detail_blur_slider_id,  0};

// The same rows under the tool's own ids.
template<const brush_window_kind &K>
constexpr auto brush_wide_controls_of = []
{
    std::array<int32_t, std::size(brush_wide_controls)> ids{};
    // Translates the rows at compile time, so Smudge's width slider 115 is listed as 114. The
    // closing 0 is copied through because it ends the list.
    for (size_t i = 0; i < ids.size(); i++)
        ids[i] = brush_wide_controls[i] ? id_in(K, brush_wide_controls[i]) : 0;
    return ids;
}();

// Both template tables are constants with static storage, so the pointers between them stay valid
// while a window is open. A tool with a band passes no wide controls, because
// lay_out_brush_columns sizes those rows.
template<const brush_window_kind &K, uint8_t any_version>
constexpr transformation_window_steps brush_window_steps_of = {
    .steps = &brush_steps_of<K, any_version>,
    .class_name = K.class_name,
    .settings_extension = K.extension,
    .help_topic = K.help_topic,
    .mask_count = 1,
    .extra_input_count = 1,
    .has_auto_preview = 0,
    .fixed_height = K.fixed_height,
    .create_controls = create_brush_controls,
    .wide_controls = K.create_band ? nullptr : brush_wide_controls_of<K>.data(),
    .refresh_controls = refresh_brush_controls,
    .extend_settings_menu = extend_brush_menu,
    .control_message = brush_control_message,
    .window_message = brush_window_message,
    .before_confirm = confirm_brush_window,
    .write_line = write_brush_window_line,
};

// Clone reads every version of its lines alike.
template<const brush_window_kind &K, uint8_t any_version = 0>
uint8_t open_brush_window(image *img, int count, char16_t **args)
{
    return open_transformation_window(&brush_window_steps_of<K, any_version>, img, count, args);
}

} // namespace

// Smudge and the Blur Tool keep their lists under the Fadeout slider and number the rest from there.
constexpr brush_control_id smudge_ids[] = {{pressure_list_id, 117},
                                           {shape_bar_id, 112},
                                           {custom_select_id, 123},
                                           {undo_bar_id, 118},
                                           {width_label_id, 113},
                                           {width_slider_id, 114},
                                           {compass_id, 115},
                                           {mirror_bar_id, 116},
                                           {load_brush_id, 119},
                                           {save_brush_id, 120},
                                           {save_default_brush_id, 121},
                                           {clear_default_brush_id, 122},
                                           {blur_radius_list_id, 124},
                                           {0, 0}};

// Each pair is Paint's number followed by the tool's. A new entry must not give two controls of
// the tool the same number, counting those that keep Paint's.
constexpr brush_control_id clone_ids[] = {{pressure_list_id, 111},
                                          {mode_list_id, 112},
                                          {single_list_id, 113},
                                          {tiled_list_id, 114},
                                          {recycle_list_id, 115},
                                          {link_list_id, 116},
                                          {source_select_id, 117},
                                          {shape_bar_id, 118},
                                          {width_label_id, 119},
                                          {width_slider_id, 120},
                                          {compass_id, 121},
                                          {mirror_bar_id, 122},
                                          {undo_bar_id, 123},
                                          {load_brush_id, 124},
                                          {save_brush_id, 125},
                                          {save_default_brush_id, 126},
                                          {clear_default_brush_id, 127},
                                          {custom_select_id, 128},
                                          {0, 0}};

// The Undo bar and the four brush file items are not listed, so they keep Paint's numbers 120 to
// 124, which the entries here leave free.
constexpr brush_control_id detail_ids[] = {{blurred_bar_id, 125},
                                           {shape_bar_id, 115},
                                           {custom_select_id, 126},
                                           {width_label_id, 116},
                                           {width_slider_id, 117},
                                           {compass_id, 118},
                                           {mirror_bar_id, 119},
                                           {detail_blur_label_id, 113},
                                           {detail_blur_slider_id, 114},
                                           {pressure_list_id, 111},
                                           {0, 0}};

// The pressure list takes 121, so the Undo bar and the file items move up to 122 to 126 to make
// room.
constexpr brush_control_id lctool_ids[] = {{custom_select_id, 400},
                                           {pressure_list_id, 121},
                                           {undo_bar_id, 122},
                                           {load_brush_id, 123},
                                           {save_brush_id, 124},
                                           {save_default_brush_id, 125},
                                           {clear_default_brush_id, 126},
                                           {0, 0}};

// The list has sixteen modes, indices 0 to brush_mode_max. A mode is stored by its index, so their
// order must not change. No ids table is given, because the numbers are Paint's own.
constexpr brush_window_kind paint_window_kind = {
    .kind = &paint_tool_kind,
    .class_name = u"paint",
    .extension = u".paint",
    .title = u"Paint",
    .window_title = u"Paint Tool",
    .help_topic = 1250,
    .pane_mode = 2,
    .mode_list = u"Mode:\0Copy\0Lighten Only\0Darken Only\0HSV Hue Only\0HSL Hue Only\0"
                 u"HSV Hue and Saturation Only\0HSL Hue and Saturation Only\0Soft Light\0Hard Light\0"
                 u"Color Burn\0Color Dodge\0Linear Light\0Vivid Light\0Pin Light\0Add\0Subtract\0\u0001",
    .has_single = 1,
    .has_color = 1,
    .has_blur_radius = 0,
};

// Without a mode list, take_brush_file sets the mode of a loaded brush to 0.
constexpr brush_window_kind smudge_window_kind = {
    .kind = &smudge_tool_kind,
    .class_name = u"smudge",
    .extension = u".smudge",
    .title = u"Smudge",
    .window_title = u"Smudge Tool",
    .help_topic = 1390,
    .pane_mode = 1,
    .mode_list = nullptr,
    .has_single = 0,
    .has_color = 0,
    .has_blur_radius = 0,
    .pressure_under_fadeout = 1,
    .ids = smudge_ids,
};

// Shares Smudge's id table, whose blur radius entry is used here because this tool has that list.
constexpr brush_window_kind blur_tool_window_kind = {
    .kind = &blur_tool_kind,
    .class_name = u"blur_tool",
    .extension = u".blur tool",
    .title = u"Blur Tool",
    .window_title = u"Blur Tool",
    .help_topic = 1780,
    .pane_mode = 1,
    .mode_list = nullptr,
    .has_single = 0,
    .has_color = 0,
    .has_blur_radius = 1,
    .pressure_under_fadeout = 1,
    .ids = smudge_ids,
};

// With mode_bitmaps set the modes appear as three buttons, and mode_list supplies their tips.
// create_band and lay_out_column go together: WM_SIZE places the two columns when both are there.
constexpr brush_window_kind lctool_window_kind = {
    .kind = &lctool_tool_kind,
    .class_name = u"lctool",
    .extension = u".lctool",
    .title = u"Levels and Color Tool",
    .window_title = u"Levels and Color Tool",
    .help_topic = 1630,
    .pane_mode = 2,
    .mode_list = u"Mode:\0Brush strokes accumulate\0Brush strokes don't accumulate\0Brush strokes remove mask\0\u0001",
    .has_single = 1,
    .has_color = 0,
    .has_blur_radius = 0,
    .create_column = create_lctool_column,
    .refresh_column = refresh_lctool_column,
    .column_message = lctool_column_message,
    .take_mouse = take_lctool_mouse,
    .create_brush_rows = create_lctool_brush_rows,
    .create_band = create_lctool_band,
    .lay_out_column = lay_out_lctool_column,
    .finish_output = finish_lctool_output,
    .version = 1,
    .mode_bitmaps = lctool_mode_bitmaps,
    .has_probe_sizes = 1,
    .fixed_height = 1,
    .ids = lctool_ids,
};

// The three modes here are the reason take_brush_file turns a mode above 2 into 0.
constexpr brush_window_kind clone_window_kind = {
    .kind = &clone_tool_kind,
    .class_name = u"clone",
    .extension = u".clone",
    .title = u"Clone",
    .window_title = u"Clone Tool",
    .help_topic = 730,
    .pane_mode = 2,
    .mode_list = u"Mode:\0Copy\0Lighten Only\0Darken Only\0\u0001",
    .has_single = 1,
    .has_color = 0,
    .has_blur_radius = 0,
    .has_source = 1,
    .has_clone_lists = 1,
    .has_detail_blur = 0,
    .ids = clone_ids,
};

// Has a source point but not Clone's lists, so its source follows the Linked rule, reads the own
// input and is not tiled.
constexpr brush_window_kind detail_window_kind = {
    .kind = &detail_tool_kind,
    .class_name = u"detail",
    .extension = u".detail",
    .title = u"Detail",
    .window_title = u"Detail Tool",
    .help_topic = 1840,
    .pane_mode = 2,
    .mode_list = nullptr,
    .has_single = 1,
    .has_color = 0,
    .has_blur_radius = 0,
    .has_source = 1,
    .has_clone_lists = 0,
    .has_detail_blur = 1,
    .ids = detail_ids,
};

uint8_t open_clone(image *img, int count, char16_t **args)
{
    // The 1 selects the step table whose version is NaN.
    return open_brush_window<clone_window_kind, 1>(img, count, args);
}
uint8_t open_detail(image *img, int count, char16_t **args)
{
    return open_brush_window<detail_window_kind>(img, count, args);
}
uint8_t open_paint(image *img, int count, char16_t **args)
{
    return open_brush_window<paint_window_kind>(img, count, args);
}
uint8_t open_smudge(image *img, int count, char16_t **args)
{
    return open_brush_window<smudge_window_kind>(img, count, args);
}
uint8_t open_blur_tool(image *img, int count, char16_t **args)
{
    return open_brush_window<blur_tool_window_kind>(img, count, args);
}
uint8_t open_lctool(image *img, int count, char16_t **args)
{
    return open_brush_window<lctool_window_kind>(img, count, args);
}

// Null for a null window, for one without settings, and when the engine could not be allocated.
brush_engine *get_brush_window_engine(transformation_window *w)
{
    return w && w->run.settings ? engine_of(w) : nullptr;
}

// Returns which value changed, so the caller can update the matching control. Shift wins over Ctrl
// when both are held.
int turn_brush_wheel(brush_settings *brush, int delta, bool shift, bool ctrl)
{
    if (shift)
    {
        // One notch of 120 turns the brush by 4 degrees. The angle is not wrapped here;
        // compass_units_of_brush_angle does that for display.
        brush->angle += delta / 30.0;
        return 0;
    }
    if (ctrl)
    {
        // The step is 0.05 whatever the size of delta, and the lower limit keeps the wheel from
        // closing the brush to nothing.
        brush->width = std::clamp(brush->width + (delta > 0 ? 0.05 : -0.05), 0.05, 1.0);
        return 1;
    }
    // A notch of 120 gives 4 steps: radius 10 grows by 1.03 to the fourth power to about 11.26 and
    // shrinks by 0.97 likewise to about 8.85. A delta below 30 gives 0 steps and a factor of 1. Up
    // and then down does not return exactly to the start.
    const int n = delta / 30;
    brush->radius *= std::pow(n > 0 ? 1.03 : 0.97, std::abs(n));
    brush->radius = std::clamp(brush->radius, 0.5, 1000.0);
    return 2;
}
