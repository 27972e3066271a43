// The mask window (class "mask"): where the amount mask of one mask slot is built, with its
// bars of fills, depth, combine modes, overlay and tools, the panel of the current tool, the
// pending operation and its commit, and the history that undo and redo walk.
#pragma once

#include <cstdint>

#include "framework/amount_settings.h"
#include "masks/mask_state.h"

// The most recently created mask window and its slot number; null and -1 when none is open.
extern HWND current_mask_window;
extern int32_t current_mask_slot_index;

// Messages other windows send a mask window (besides WM_CLOSE, discard_mask_message,
// close_mask_window_message, the Run button's click and the frame's F3 and F4).
constexpr UINT reactivate_mask_window_message = WM_APP + 0x24;
// The base-mask select control chose a new base: wparam its id, lparam the key or gray colour.
constexpr UINT base_mask_changed_message = WM_APP + 0x42;

// Bars and controls of the window.
enum mask_window_id
{
    mask_help_bar_id = 53,
    mask_settings_bar_id = 54,
    mask_undo_bar_id = 100,
    mask_fill_bar_id = 101,
    mask_compute_area = 108,
    mask_save_image = 109,
    mask_store_image = 110,
    mask_combine_stored = 111,
    mask_depth_bar_id = 115,
    mask_base_select_id = 117,
    mask_run_bar_id = 150,
    mask_combine_bar_id = 200,
    mask_tool_bar_id = 201,
    mask_overlay_color_bar_id = 202,
    mask_overlay_opacity_bar_id = 203,
    mask_auto_update_item = 204,
    mask_input_only_item = 205,
    mask_split_screen_item = 206,
    mask_range_space_id = 400,
    mask_contract_id = 401,
    mask_apply_to_id = 510,
    mask_pressure_id = 512,
    mask_texture_method_id = 1500,
    mask_texture_size_id = 1501,
    mask_colorline_id = 1600,
    mask_oval_shape_list_id = 1609,
};
constexpr UINT_PTR mask_wheel_timer = 151;
constexpr int mask_tool_button_count = 22;

// What the frame adds; the shell fills it at start-up.  A null member does nothing.
struct mask_window_frame_hooks
{
    // Where a new tool window goes (screen coordinates).
    void (*get_new_window_position)(int *x, int *y);
    // Just above the current image's transformation window.
    void (*place_near_transformation_window)(HWND window);
    void (*keep_window_on_monitor)(HWND window);
    // Makes mask slot n of the image the one the frame shows (-1 none).
    void (*select_mask_slot)(image *img, int n);
    // Whether the frame shows input and output side by side.
    bool (*is_side_by_side)();
    void (*invalidate_input_pane)();
};
extern mask_window_frame_hooks mask_frame_hooks;

// Opens the window over the slot's mask: the base mask is the image's buffer (what: -1 its
// output, -99 its transparency, n its mask n) or, without an image, the solid level.  Null when
// memory runs out or the base mask does not fit (reported).
HWND open_mask_window(image *owner_image, image *masked_image, int32_t input_index, int32_t slot_index,
                      image *base_mask_image, int32_t base_mask_what, int32_t base_level, int32_t mask_16bit);
// The amount control's entry: the record's images and slot, and the slot's source as base.
HWND open_amount_mask_window(const amount_settings *record, mask_slot *slot);

mask_window_state *get_mask_window_state(HWND window);

// The kind a button of the tool bar selects, and the button showing a kind (0 for none).
int32_t get_tool_button_kind(int button);
int get_kind_tool_button(int32_t kind);
// The height the kind's panel adds below the bars (0 for kinds without a panel).
int get_mask_panel_extra_height(const ui_font *font, int32_t kind, uint32_t base_type);

// The pending operation.
void commit_pending_mask_operation(mask_window_state *state);
void finalize_pending_mask_operation(mask_window_state *state, bool ask);
void update_undo_redo_buttons(mask_window_state *state);
// The Run bar hidden while every change is published at once, else shown; active or idle.
void show_run_bar(mask_window_state *state);
void set_run_button_active(mask_window_state *state, bool active);
void show_combine_mode(mask_window_state *state);

// Kinds whose operation is a re-run of the whole mask with the panel's settings.
bool is_parameter_kind(int32_t kind);

// The panel of a kind below the bars; see the window's source for the flags.
void build_mask_panel(int32_t kind, mask_window_state *state, bool finalize_first, bool run_now);
void refresh_mask_panel(mask_window_state *state);
// A parameter tool gives way to the freehand outline (false); any other changes nothing (true).
bool leave_parameter_tool(mask_window_state *state);
// The panel's slider moved or released (wparam the slider id).
void handle_mask_panel_slider(mask_window_state *state, UINT message, WPARAM id, LPARAM values);
// A colour line or list of the panel changed (wparam its id, lparam a list's new index).
void handle_mask_panel_change(mask_window_state *state, UINT message, WPARAM id, LPARAM value);
// A click on an image bar of the panel (hue-saturation selection bars, brush accumulation);
// false for other bars.
bool handle_mask_panel_bar(mask_window_state *state, int bar, int button);
// The Color Range panel's "Contract": every limit onto the sampled colour, and the range run.
void contract_color_range(mask_window_state *state);
// The wheel over the window or the panes: n steps of 30.
void handle_mask_wheel(mask_window_state *state, int delta, bool shift);

// Makes the current tool receive the frame's pane events.
void activate_mask_tool(mask_window_state *state);

// History and publishing.  The undo result is true when a mask copy failed.
bool undo_mask_operation(mask_window_state *state);
void redo_mask_operation(mask_window_state *state);
bool reopen_mask_operation(mask_window_state *state);
// The working mask and its text into the slot; the owner's window told or its image re-run.
void publish_mask(mask_window_state *state);
// A new result: published with automatic update, else shown on the panes as pending.
void show_mask_result(mask_window_state *state);
// Computes the working mask from the committed mask by the kind's engine with the window's
// settings; true on failure.
bool run_mask_kind_engine(mask_window_state *state, int32_t kind);
void load_panel_from_operation(mask_window_state *state, const mask_operation *op);
// The pending operation again from the committed mask with the window's settings.
bool reapply_mask_operation(mask_window_state *state);
