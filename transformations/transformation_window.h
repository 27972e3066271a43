// The window every transformation opens: the image it makes or edits, its settings as a
// command line, the standard button row, the amount control, previews, OK, Apply and Cancel,
// and the Settings menu.  A transformation's own file adds only its keys, its controls and its
// process routine, through a transformation_window_steps record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controls/ui_font.h"
#include "foundation/frame_window.h"
#include "framework/run_entry.h"
#include "framework/settings_snapshot.h"
#include "platform/win/win_types.h"

struct arg_list;
struct transformation_window;
struct split_preview;

// Program messages a transformation window answers besides those of the image tree and the
// frame (foundation/frame_window.h).
constexpr UINT shown_input_changing_message = WM_APP + 0x3F;
constexpr UINT reopen_mask_message = WM_APP + 0x41; // wparam the amount control (0 the first)

// What the frame adds to every transformation window; the shell fills the members at start-up.
// Each may be null: the window is not placed or kept on the monitor, no view is copied, a new
// image abandoned by Cancel is deleted here, and no mask window is asked to commit.
struct transformation_window_hooks
{
    // The saved initial placement of the command's window, or its place beside the frame.
    void (*place_tool_window)(HWND window, const char16_t *command);
    // Moves a popup of that size at (*x, *y) so that it lies on its monitor.
    void (*fit_popup_on_monitor)(HWND window, int width, int height, int *x, int *y);
    void (*set_sync_scroll)(image *img, bool on);
    // A new image opens at its input's zoom and scroll.
    void (*copy_view_from_image)(image *img, image *from);
    // Deletes a new image that Cancel abandons, makes its parent current and recomputes what
    // hung below it when recompute is set.
    void (*remove_image_and_reselect)(image *img, bool recompute);
    // Pending mask shapes of the image's open mask windows become part of their masks.
    void (*commit_mask_windows)(image *img);
};
extern transformation_window_hooks window_hooks;

// The in-window preview's Run and 2:1 bars, unless the transformation gives its own ids.
constexpr int run_bar_id = 105;
constexpr int double_bar_id = 106;

// The input toggle of a window with a second image: button 0 shows the main input on the
// input side, button 1 extra input 0.
struct input_toggle_look
{
    const char16_t *bitmaps[2] = {};
    const char16_t *tips[2] = {};
    // Button 1's tip while extra input 0 is set, with its caption for %s.
    const char16_t *named_tip = nullptr;
    // 1: display mode 1 (the preview alone) shows the main input again.
    uint8_t preview_shows_main_input = 0;
};

enum settings_menu_kind : uint8_t
{
    settings_menu_by_masks, // with the mask items when the window has masks
    settings_menu_plain,    // without them, masks or not
    settings_menu_masks,    // with them, masks or not
    settings_menu_short,    // without them and without the window-placement items
};

// Written with designated initializers; the omitted fields are zero.
struct transformation_window_steps
{
    const transformation_steps *steps = nullptr;
    const char16_t *class_name = nullptr;         // the settings-file extension is a point and this
    const char16_t *settings_extension = nullptr; // in place of that extension, when given
    const char16_t *window_title = nullptr;       // null: the steps' title
    // The settings title: the folder of the settings files, and the name in the file dialogs'
    // titles and file type unless dialog_name gives another.  Null: the steps' title.
    const char16_t *settings_title = nullptr;
    const char16_t *dialog_name = nullptr;
    // Where earlier versions kept these settings (a folder, or an extension in place of today's;
    // null: today's): their files move into the settings title's folder when the window opens.
    const char16_t *earlier_settings_title = nullptr;
    const char16_t *earlier_extension = nullptr;
    int32_t help_topic = 0;
    // As the transformation's table row.
    int32_t same_size = 1;
    int32_t size_specific = 0;
    int32_t mask_count = 0;
    // Which Settings menu the window offers (settings_menu_kind).
    uint8_t settings_menu = 0;
    int32_t extra_input_count = 0;
    uint8_t has_auto_preview = 1; // without it the line carries no auto_preview key either
    uint8_t has_display_mode = 1;
    uint8_t before_and_after = 1;
    // Offers the synchronized-scrolling toggle (shown in Before and After) even without the
    // side-by-side button or a same-size row.
    uint8_t sync_scroll_toggle = 0;
    // 1: no synchronized-scrolling toggle, though the row would offer one.
    uint8_t no_sync_scroll = 0;
    // 1: synchronized scrolling is switched on again at opening, after each display-mode change
    // and each change of the shown input, unless side by side the input side shows an image of
    // another size (then off); the user's own choice lasts until then.
    uint8_t sync_scroll_forced = 0;
    // 0: no amount control and no amount key in the line.
    uint8_t has_amount = 1;
    // 1: the transformation's own keys come before the amount key, not after it.
    uint8_t keys_before_amount = 0;
    // 1: the line ends with a blank after its last key, as the stored lines of its kind do.
    uint8_t ends_with_blank = 0;
    // 1: a window without a sizing border; minimize_box 0 leaves out the minimize box too.
    uint8_t fixed_size = 0;
    uint8_t minimize_box = 1;
    // 1: a maximize box, which a window without it refuses.
    uint8_t maximize_box = 0;
    // 1: the window may be widened but keeps its height.
    uint8_t fixed_height = 0;
    // 1: a new image is a top-level one with empty extra inputs, not a child of the image the
    // window was opened on; its pixels come through those inputs only.
    uint8_t top_level = 0;
    // 1: Reset without a "Default" file also empties the extra inputs.
    uint8_t reset_clears_inputs = 0;
    // 1: a replay without settings reads the "Default" file, as the window does when it opens.
    uint8_t replay_reads_default = 0;
    // Previews a crop inside the window, right of a divider, and computes the full-size output
    // only on request or at OK and Apply (transformations/split_preview.h).
    uint8_t in_window_preview = 0;
    // The ids of that preview's Run and 2:1 bars, apart from the transformation's own controls;
    // a 2:1 id of 0: the preview offers no 2:1 view.
    int32_t preview_run_id = run_bar_id;
    int32_t preview_double_id = double_bar_id;
    // The id of its Show Difference bar; 0: the preview offers none.
    int32_t preview_delta_id = 0;
    // Writes the transformation's own keys (placed by keys_before_amount, always before the
    // common keys), each preceded by a blank; returns the characters written.
    int (*write_keys)(const void *settings, char16_t *out, size_t size) = nullptr;
    // Keys that always come before the amount key, ahead of write_keys' own; may be null.
    int (*write_leading_keys)(const void *settings, char16_t *out, size_t size) = nullptr;
    // Where the settings keep a line_display when write_keys places display, sync_scroll and
    // auto_preview itself: the line is the command, the version and the keys, with the run's
    // values copied there first.  0: the line ends with them.
    size_t display_at = 0;
    // Makes the transformation's controls at (x, y); returns their height and sets *width.
    int (*create_controls)(transformation_window *w, int x, int y, int *width) = nullptr;
    // The controls that follow the window's width (ids, 0-ended): each keeps its left edge and
    // ends one spacing inside the client's right edge.  Null: only the amount control follows.
    const int32_t *wide_controls = nullptr;
    // One of them (a curve) that also takes the height left under it, down to one spacing above
    // the client's bottom, while it shows.  0: none.
    int32_t filling_control = 0;
    // Settings into the controls.
    void (*refresh_controls)(transformation_window *w) = nullptr;
    // Appends the transformation's own items to its Settings menu; their WM_COMMAND goes to
    // control_message.
    void (*extend_settings_menu)(transformation_window *w, HMENU menu) = nullptr;
    // A message of the transformation's controls, or a program message the common window leaves
    // to it (input_removed_message, layout_changed_message, input_replaced_message once the new
    // working input is in place, before its preview (the answer is not used), and for a second amount control its
    // amount_changed_message, reopen_mask_message and mask_changed_message); true when a setting
    // changed (a preview follows).  A click on the window or a control_clicked_message comes as
    // control_clicked_message after the probe was released (the answer is not used).
    bool (*control_message)(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam) = nullptr;
    // Reset All closes the masks of the transformation's own amount controls too.
    void (*close_own_masks)(transformation_window *w) = nullptr;
    // Sees every message before the common window (WM_CREATE excepted); true when it handled
    // it, with the result in *result.  Used by windows with messages of their own (timers,
    // keys, painting, bars).  A click on the window or a control_clicked_message comes as
    // control_clicked_message once the common click handling released the probe, before
    // control_message gets it (the answer is not used): the place to take an overlay back.
    bool (*window_message)(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                           LRESULT *result) = nullptr;
    // The input was replaced, before the preview follows it; previous_type is the working input's
    // pixel type before (pixel_type_none when there was none).
    void (*input_replaced)(transformation_window *w, uint32_t previous_type) = nullptr;
    // Checks at OK and Apply before anything is written; true stops the command.
    bool (*before_confirm)(transformation_window *w) = nullptr;
    // Cancel of an edited image puts back the output it had at opening instead of processing its
    // restored settings again; true when it could not, and the settings are processed.
    bool (*restore_output)(transformation_window *w) = nullptr;
    // Draws what the transformation paints in its control column itself, after the in-window
    // preview's own painting; may be null.
    void (*paint_column)(transformation_window *w, HDC dc) = nullptr;
    // Writes the whole command line in place of the common form; returns its length.
    int (*write_line)(const transformation_window *w, char16_t *out, size_t size) = nullptr;
    // The button row's input toggle; null: none.
    const input_toggle_look *input_toggle = nullptr;
    // The amount mask's name after Reload Last Settings and Load Settings; null: "Mask".
    const char16_t *loaded_mask_name = nullptr;
    // After each preview that ran the process, its result in the image's failed flag.
    void (*after_preview)(transformation_window *w) = nullptr;
    // Asked before anything is made; true: the window does not open (it has said why).
    bool (*refuse_open)() = nullptr;
    // 1: while the pane shows the whole image reduced, a preview processes the working input
    // reduced to the pane's scale and shows that; the full-size output follows when a view
    // renders the output again (a zoom, a scroll, another display mode) or at OK and Apply; the
    // transformation's result at a smaller scale must look like its full result reduced.
    uint8_t preview_at_pane_scale = 0;
    // Adapts settings measured in input pixels to an input reduced by factor (below 1); may be
    // null when no setting is.
    void (*scale_preview_settings)(void *settings, double factor) = nullptr;
    // Tells such a preview's settings the size of the full working input that the reduced one
    // stands for; may be null.
    void (*bind_preview_input)(void *settings, int32_t full_width, int32_t full_height) = nullptr;
};

struct transformation_window
{
    const transformation_window_steps *window_steps;
    transformation_run run; // settings, input, working input, image and output
    HWND window;
    ui_font font;
    settings_snapshot snapshot;
    uint8_t closing;
    uint8_t downstream_touched;
    uint8_t unchanged;
    uint8_t bypassed_at_open;
    uint8_t amount_just_changed;
    uint8_t failed_at_open;
    // The working input's pixel type when it was taken: the input's pixels may be replaced in
    // place before the window hears of it.
    uint32_t working_type;
    HWND cancel, ok, apply, help, settings_button, auto_preview_bar, preview_bar, display_bar, sync_bar, amount;
    HWND input_toggle;
    // Synchronized scrolling was switched off because the input side showed an image of
    // another size; it comes back on when the side shows one of the working input's size.
    uint8_t sync_forced_off;
    int32_t min_width;
    int32_t min_height;
    int32_t key_rows_end; // the client y under the last key row laid out, hidden rows included
    void *own;            // the transformation's own window state, if it keeps any
    split_preview *split; // the in-window preview, when the transformation has one
    // The pane shows a preview at its scale and the output does not yet match the settings.
    uint8_t full_output_pending;
};

constexpr int amount_control_id = 100;

// The open entry: without arguments a new image after img, with them img edited.  0 when the
// window was made, 1 when memory ran out or a size warning was declined (a transformation
// that can change the image's size, same_size 0, warns when images below depend on the size).
uint8_t open_transformation_window(const transformation_window_steps *window_steps, image *img, int count,
                                   char16_t **args);
// The folder (settings title) and the extension of the window's settings files.
const char16_t *settings_title_of(const transformation_window_steps *window_steps);
void extension_of(const transformation_window_steps *window_steps, char16_t *out);
// The "Default" settings file of the window's transformation into args; true when there is none
// or it cannot be read (args is then empty).
bool load_default_settings(const transformation_window_steps *window_steps, arg_list *args);
// The run entry of a described transformation: run_transformation, with the "Default" file in
// place of a missing line when the steps ask for it.
uint8_t run_window_transformation(const transformation_window_steps *window_steps, image *input, image *output,
                                  int count, char16_t **tokens);
// The line such a replay reads on input, written as the window writes it; returns its length.
int rewrite_transformation_line(const transformation_window_steps *window_steps, image *input, int count,
                                const char16_t *const *tokens, char16_t *out, size_t size);
// The settings as the image's command line.
void serialize_transformation(transformation_window *w);
// The command line of the settings, as long as they need.
std::u16string format_transformation_line(const transformation_window *w);
void preview_transformation(transformation_window *w);
// The process run on a stand-in of the working input (a crop or a reduction of it, of a type the
// process takes) with the given settings, at full strength, then blended with the stand-in by the
// amount and mask (the amount mask's matching part; null for none) into result.  origin is where
// the stand-in's first pixel lies in the image's masks.  The process result; result is left as
// it was on failure.
uint8_t process_proxy(transformation_window *w, const pixel_buffer *input, const pixel_buffer *mask, int32_t origin_x,
                      int32_t origin_y, void *settings, pixel_buffer *result);
transformation_window *get_transformation_window(HWND window);
// Whether the window is a transformation window (and not a tool's or a layout's own window).
bool is_transformation_window(HWND window);
