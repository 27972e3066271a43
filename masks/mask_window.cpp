// The mask window: opening over a mask slot, its three rows of bars, its commands and
// messages, the commit of the pending operation and closing.
#include "masks/mask_window.h"
#include "masks/mask_panel_pictures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "color/display_effects.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/tool_windows.h"
#include "files/file_dialogs.h"
#include "files/save_image.h"
#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "framework/probe.h"
#include "framework/recompute.h"
#include "framework/settings_files.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "image/point_samplers.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "masks/base_mask_select.h"
#include "masks/mask_pane_tools.h"
#include "masks/mask_shape_files.h"
#include "masks/mask_replay.h"
#include "masks/mask_text.h"
#include "platform/win/win_window.h"

// Runs the popup window that edits one mask slot of an image. open_mask_window fills a heap state,
// which WM_CREATE stores in the window's extra bytes and mask_window_proc fetches again for later
// messages. Clicks, menu commands and panel changes alter working_mask. Committing records the
// operation in op_list, publishes the mask and copies working_mask to committed_mask, the ground
// for the next operation. Commands that add a record of their own finalize a pending operation
// first. WM_DESTROY commits what is still pending, formats the settings text unless the mask is
// being discarded, and frees the state.
LRESULT mask_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Set while WM_CREATE runs and cleared in destroy_mask_window only when it still names the closing
// window, so a mask window opened in the meantime keeps its entry.
HWND current_mask_window = nullptr;
int32_t current_mask_slot_index = -1;
// All hooks start null, and the calls here test the pointer first, so a hook that is not installed
// just skips its step.
mask_window_frame_hooks mask_frame_hooks = {};

namespace
{

constexpr int mask_help_topic = 440;

// Maps a position in the tool row to an operation kind and must keep the order of tool_bitmaps and
// tool_tips. Button 8 (HSV.bmp) is kind 28 and button 11 (Mask Paint.bmp) is kind 8, so a button
// index must not be used as a kind.
const int32_t tool_button_kinds[mask_tool_button_count] = {0,  1,  2,  3,  4,  5,  6,  7,  28, 29, 30,
                                                           8,  9,  10, 11, 12, 13, 14, 15, 16, 26, 31};

// Frees a state that never got its window.
struct mask_state_holder
{
    mask_window_state *state = nullptr;
    ~mask_state_holder()
    {
        if (!state)
            return;
        // free_mask_state releases what the state holds; the struct itself came from calloc and
        // needs its own free. destroy_mask_window uses the same pair for a state that did get its
        // window.
        free_mask_state(state);
        std::free(state);
    }
    // Gives up ownership: the holder's pointer becomes null, so its destructor leaves the state to
    // the new owner.
    mask_window_state *release()
    {
        mask_window_state *s = state;
        state = nullptr;
        return s;
    }
};

// Tells finalize_pending_mask_operation that a kind has nothing to commit or ask about. Kind 0,
// the first tool button, falls under k < 1. The range test relies on the numeric order of the
// enumerators from mask_op_all to mask_op_combine_stored, so inserting a kind between them changes
// the answer.
bool is_kind_without_pending(int32_t k)
{
    return k < 1 || k > 31 || k == mask_op_paint || (k >= mask_op_all && k <= mask_op_combine_stored) ||
           k == mask_op_gray;
}

void call_invalidate_input_pane()
{
    if (mask_frame_hooks.invalidate_input_pane)
        mask_frame_hooks.invalidate_input_pane();
}

void set_bar_disabled(HWND bar, int button, bool disabled)
{
    // A bar whose creation failed is null in the state, and its button is skipped.
    if (bar)
        set_image_bar_button_disabled(bar, button, disabled);
}

// ---- Bars ----

struct bar_spec
{
    // A pointer to member naming the state field that receives the bar, so that one loop can fill
    // different fields from a table.
    HWND mask_window_state::*handle;
    int id;
    int mode;
    // Must equal the number of entries in bitmaps and tips, which are bare pointers without a
    // length.
    int count;
    const char16_t *const *bitmaps;
    const char16_t *const *tips;
};

const char16_t *const settings_bitmaps[] = {u"Settings.bmp"};
const char16_t *const settings_tips[] = {u"Settings"};
const char16_t *const help_bitmaps[] = {u"Help.bmp"};
const char16_t *const help_tips[] = {u"Help"};
// handle_bar_click takes button 0 as undo and any other as redo.
const char16_t *const undo_bitmaps[] = {u"Undo.bmp", u"Redo.bmp"};
const char16_t *const undo_tips[] = {u"Undo last operation", u"Redo last operation"};
// The order must match the kinds table in apply_fill, which is indexed with the clicked button.
const char16_t *const fill_bitmaps[] = {u"All White.bmp", u"All Black.bmp",  u"All Gray.bmp", u"Invert.bmp",
                                        u"Left Half.bmp", u"Right Half.bmp", u"Top Half.bmp", u"Bottom Half.bmp"};
const char16_t *const fill_tips[] = {u"Mask All",        u"Clear Mask",      u"Set Mask to 50% Gray", u"Invert Mask",
                                     u"Mask Left Half", u"Mask Right Half", u"Mask Top Half",        u"Mask Bottom Half"};
// The button index is stored directly as mask_16bit: 0 for 8 bits, 1 for 16 bits.
const char16_t *const depth_bitmaps[] = {u"8.bmp", u"16.bmp"};
const char16_t *const depth_tips[] = {u"Create 8-bit mask", u"Create 16-bit mask"};
const char16_t *const run_bitmaps[] = {u"Run.bmp"};
const char16_t *const run_tips[] = {u"Perform pending mask operation and update transformation"};
// The button index is stored directly as combine_mode, so this order must follow the mode values.
const char16_t *const combine_bitmaps[] = {u"Mask Add.bmp", u"Mask Subtract.bmp", u"Mask Overlap.bmp",
                                           u"Mask Invert.bmp"};
const char16_t *const combine_tips[] = {u"Add (F3)", u"Subtract (F4)", u"Overlap", u"Invert"};
const char16_t *const color_bitmaps[] = {u"Red.bmp", u"Green.bmp", u"Blue.bmp", u"White.bmp"};
const char16_t *const color_tips[] = {u"Red Overlay", u"Green Overlay", u"Blue Overlay", u"White Overlay"};
// The pictures name opacity while the tips name transparency: button 1 is 25% opaque and therefore
// 75% transparent. The index itself is what session.mask_transparency keeps.
const char16_t *const opacity_bitmaps[] = {u"Mask 0% Opaque.bmp",  u"Mask 25% Opaque.bmp",  u"Mask 50% Opaque.bmp",
                                           u"Mask 75% Opaque.bmp", u"Mask 100% Opaque.bmp", u"Mask Only.bmp"};
const char16_t *const opacity_tips[] = {u"Transparent Mask Overlay",     u"75% Transparent Mask Overlay",
                                        u"50% Transparent Mask Overlay", u"25% Transparent Mask Overlay",
                                        u"Opaque Mask Overlay",          u"Mask Only"};
// Entry i here, tip i and tool_button_kinds[i] describe the same button; insert or move an entry
// in all three together.
const char16_t *const tool_bitmaps[] = {
    u"Mask Lasso.bmp",   u"Mask Rectangle.bmp", u"Mask Oval.bmp",       u"Mask Polygon.bmp",  u"Mask Spline.bmp",
    u"Mask Feather.bmp", u"Mask Blur.bmp",      u"Mask Range.bmp",      u"HSV.bmp",           u"HS Hist.bmp",
    u"Hue Diff.bmp",     u"Mask Paint.bmp",     u"Mask Curve.bmp",      u"Mask Flood Fill.bmp", u"Mask Separate.bmp",
    u"Mask Texture.bmp", u"Linear Gradient.bmp", u"Oval Gradient.bmp",  u"Speck.bmp",         u"Median.bmp",
    u"Spline.bmp",       u"Touch.bmp"};
const char16_t *const tool_tips[] = {u"Freehand Outline",
                                     u"Rectangle",
                                     u"Oval",
                                     u"Polygon",
                                     u"Spline",
                                     u"Feather",
                                     u"Blur",
                                     u"Color Range",
                                     u"Hue and Saturation",
                                     u"Hue Saturation Histogram",
                                     u"Complement Difference",
                                     u"Paint",
                                     u"Curve",
                                     u"Flood Fill",
                                     u"Separate Based on 2 Colors",
                                     u"Texture",
                                     u"Linear Gradient",
                                     u"Oval Gradient",
                                     u"Remove Pinholes",
                                     u"Median Filter",
                                     u"Mask Brightness Curve",
                                     u"Sample Match"};

// create_mask_window_bars passes the row length as a literal, 6 here and 3 for the second row, so
// a new entry also needs that number changed.
const bar_spec row1_bars[] = {
    {&mask_window_state::settings_bar, mask_settings_bar_id, image_bar_plain, 1, settings_bitmaps, settings_tips},
    {&mask_window_state::help_bar, mask_help_bar_id, image_bar_plain, 1, help_bitmaps, help_tips},
    {&mask_window_state::undo_bar, mask_undo_bar_id, image_bar_plain, 2, undo_bitmaps, undo_tips},
    {&mask_window_state::fill_bar, mask_fill_bar_id, image_bar_plain, 8, fill_bitmaps, fill_tips},
    {&mask_window_state::depth_bar, mask_depth_bar_id, image_bar_radio, 2, depth_bitmaps, depth_tips},
    {&mask_window_state::run_bar, mask_run_bar_id, image_bar_plain, 1, run_bitmaps, run_tips},
};
const bar_spec row2_bars[] = {
    {&mask_window_state::combine_bar, mask_combine_bar_id, image_bar_radio, 4, combine_bitmaps, combine_tips},
    {&mask_window_state::overlay_color_bar, mask_overlay_color_bar_id, image_bar_radio, 4, color_bitmaps, color_tips},
    {&mask_window_state::overlay_opacity_bar, mask_overlay_opacity_bar_id, image_bar_radio, 6, opacity_bitmaps,
     opacity_tips},
};

// The right edge of a child in its parent's client coordinates.
int child_right(HWND child, HWND parent)
{
    RECT r{};
    GetWindowRect(child, &r);
    POINT p{r.right, r.bottom};
    // GetWindowRect answers in screen coordinates, while the bars are placed in client
    // coordinates.
    ScreenToClient(parent, &p);
    return p.x;
}

// Creates a row's bars left to right from x; returns the row's right edge.
int create_bar_row(mask_window_state *s, const bar_spec *bars, int n, int x, int y)
{
    const ui_font &f = s->font;
    for (int i = 0; i < n; i++)
    {
        const bar_spec &b = bars[i];
        HWND bar = create_image_bar(x, y, b.mode, f.button_size, b.count, 1, b.bitmaps, b.tips, s->window, b.id);
        // Stored even when creation failed, so that later code finds null instead of an old
        // handle.
        s->*b.handle = bar;
        // Advances by the bar's real width, measured after creation. The x returned at the end
        // therefore already includes one spacing after the last bar, and a failed bar leaves no
        // gap.
        if (bar)
            x = child_right(bar, s->window) + f.spacing;
    }
    return x;
}

// Lays out the three rows, measures the widest one and leaves the needed client size in top_width
// and top_height for the caller to apply. Selections are read back from the state and the session,
// so the function serves both first creation and the rebuild after a DPI change.
void create_mask_window_bars(mask_window_state *s)
{
    const ui_font &f = s->font;
    const int sp = f.spacing;
    // With a button size of 24 and a spacing of 4, a row is 31 high: the rows start at y = 4, 39
    // and 74, and top_height becomes 109.
    const int row_height = f.button_size + 7;
    int y = sp;
    // The lower limit for the window's width, even when all rows turn out narrower.
    int width = f.wide_field_width + 2 * sp;
    int right = create_bar_row(s, row1_bars, 6, sp, y);
    width = right > width ? right : width;
    y += row_height + sp;
    right = create_bar_row(s, row2_bars, 3, sp, y);
    // Placed at right without extra spacing, since create_bar_row already added it.
    s->base_select = create_base_mask_select(right, y, s->window, s->masked_image, u"", u"Base Gray Level",
                                             mask_base_select_id, s->base_width, s->base_height);
    if (s->base_select)
    {
        // A negative base_level marks a base taken from an image; the control is then given level
        // 0 beside the image.
        set_base_mask_selection(s->base_select, s->base_level < 0 ? 0 : s->base_level, s->base_mask_image,
                                s->base_mask_what);
        right = child_right(s->base_select, s->window) + sp;
    }
    width = right > width ? right : width;
    y += row_height + sp;
    s->tool_bar = create_image_bar(sp, y, image_bar_radio, f.button_size, mask_tool_button_count, 1, tool_bitmaps,
                                   tool_tips, s->window, mask_tool_bar_id);
    if (s->tool_bar)
    {
        right = child_right(s->tool_bar, s->window) + sp;
        width = right > width ? right : width;
    }
    y += row_height + sp;
    s->top_width = width;
    s->top_height = y;
    select_image_bar_button(s->depth_bar, s->mask_16bit ? 1 : 0);
    select_image_bar_button(s->combine_bar, s->combine_mode);
    select_image_bar_button(s->overlay_color_bar, session.mask_overlay_color);
    select_image_bar_button(s->overlay_opacity_bar, session.mask_transparency);
    // A kind that has no button of its own, such as a fill, selects button 0.
    select_image_bar_button(s->tool_bar, get_kind_tool_button(s->current_kind));
    show_run_bar(s);
    set_run_button_active(s, false);
    update_undo_redo_buttons(s);
}

// Destroys the bars and the base mask control through their state fields. Nulling the fields
// matters because create_mask_window_bars runs next during a DPI rebuild, and a control it fails
// to create must not leave a dead handle behind.
void destroy_mask_window_bars(mask_window_state *s)
{
    HWND mask_window_state::*const bars[] = {
        &mask_window_state::settings_bar, &mask_window_state::help_bar,          &mask_window_state::undo_bar,
        &mask_window_state::fill_bar,     &mask_window_state::depth_bar,         &mask_window_state::run_bar,
        &mask_window_state::combine_bar,  &mask_window_state::overlay_color_bar, &mask_window_state::overlay_opacity_bar,
        &mask_window_state::tool_bar,     &mask_window_state::base_select};
    for (HWND mask_window_state::*b : bars)
    {
        if (s->*b)
            DestroyWindow(s->*b);
        s->*b = nullptr;
    }
}

// ---- Opening ----

void register_mask_class()
{
    WNDCLASSEXW existing{};
    // The class stays registered after a mask window closes, so later openings find it and return
    // here.
    if (GetClassInfoExW(GetModuleHandleW(nullptr), u"mask", &existing))
        return;
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    // Room for the state pointer that create_mask_window stores at offset 0; 8 bytes hold a 64-bit
    // pointer.
    wc.cbWndExtra = 8;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = u"mask";
    wc.lpfnWndProc = mask_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    RegisterClassW(&wc);
}

// Finds the image whose pixels lie under the mask. Input index -1 stands for the main input, the
// effective image of the parent; other indexes go to get_image_input. The result is null without a
// masked image, or for index -1 without a parent.
image *find_base_image(image *masked_image, int32_t input_index)
{
    if (!masked_image)
        return nullptr;
    if (input_index == -1)
        return masked_image->parent ? get_effective_image(masked_image->parent) : nullptr;
    return get_image_input(masked_image, input_index);
}

// The base mask must be a gray buffer of the base image's size.
bool check_base_mask(const mask_window_state *s)
{
    if (!s->base_mask_image)
        return false;
    bool illegal = false;
    const pixel_buffer *b = get_base_mask_buffer(s->base_mask_image, s->base_mask_what, &illegal);
    if (!b || !has_pixels(b) || (b->type != pixel_type_gray8 && b->type != pixel_type_gray16))
    {
        report_error(u"Initial mask image is not an 8- or 16-bit black and white image");
        return true;
    }
    if (b->width != s->base_width || b->height != s->base_height)
    {
        report_error(u"Initial mask image does not match base image dimensions");
        return true;
    }
    return false;
}

// Every buffer the window starts from, at the base size.
bool has_all_masks(const mask_window_state *s)
{
    const mask_operation_list *list = s->op_list;
    return list && list->first && has_pixels(&list->first->result) && has_pixels(&s->working_mask) &&
           has_pixels(&s->committed_mask) && s->working_mask.width == s->base_width &&
           s->committed_mask.width == s->base_width;
}

// Brings the owner's window into the display chosen for startup. The settings menu sets mode 0 for
// the input image alone and 2 for a split screen; other values are passed on unchanged.
void set_initial_display(const mask_window_state *s)
{
    image *owner = s->owner_image;
    if (!owner || !owner->window || !IsWindow(owner->window))
        return;
    const bool side = mask_frame_hooks.is_side_by_side && mask_frame_hooks.is_side_by_side();
    const int32_t mode = session.mask_initial_display;
    if (mode == 2)
    {
        // With the frame already side by side, a split inside the owner's window is not requested;
        // the present display is refreshed instead.
        if (side)
            call_refresh_current_display();
        else
            SendMessageW(owner->window, set_display_mode_message, 0, 2);
    }
    else if (mode == 0)
    {
        // When the frame is not side by side and the owner is bypassed, the mode is left as it is.
        if (side || !is_image_bypassed(owner))
            SendMessageW(owner->window, set_display_mode_message, 0, 0);
    }
    else
        SendMessageW(owner->window, set_display_mode_message, 0, mode);
}

// The 16 extra characters cover the 7 of " from: " and the closing null.
constexpr size_t caption_size = image_text_size + mask_source_description_size + 16;

// Builds the title from the slot's name, or "Mask" when there is no slot or its name is empty, and
// adds the source description if there is one. The caller's buffer must hold caption_size
// characters.
void format_window_caption(const mask_window_state *s, char16_t *caption)
{
    const mask_slot *slot = get_mask_slot(s->owner_image, s->slot_index);
    const char16_t *name = slot && slot->name[0] ? slot->name : u"Mask";
    if (slot && slot->source_description[0])
        format_text(caption, caption_size, u"%s from: %s", name, slot->source_description);
    else
        format_text(caption, caption_size, u"%s", name);
}

// ---- Commands ----

void record_and_publish(mask_window_state *s, int32_t kind)
{
    record_mask_operation(s, kind);
    update_undo_redo_buttons(s);
    publish_mask(s);
}

// Applies one of the eight whole-mask operations at once, without a pending stage.
void apply_fill(mask_window_state *s, int button)
{
    static const int32_t kinds[8] = {mask_op_all,       mask_op_clear,      mask_op_gray,     mask_op_invert,
                                     mask_op_left_half, mask_op_right_half, mask_op_top_half, mask_op_bottom_half};
    if (button < 0 || button >= 8)
        return;
    // Settles an unrecorded operation first. If the user declines it, working_mask goes back to
    // the last recorded state, so the fill starts from there.
    finalize_pending_mask_operation(s, true);
    mask_operation op{};
    op.kind = op.tool = kinds[button];
    // Goes through the function table used for replaying, with working_mask as both source and
    // target, so that a later replay of this record gives the same pixels.
    mask_replay_table[op.kind](s, &op, &s->working_mask, &s->working_mask);
    record_and_publish(s, op.kind);
    // Makes the result the ground over which the next operation is combined.
    copy_pixel_buffer(&s->working_mask, &s->committed_mask);
}

// Changes the mask's depth by recomputing rather than converting: the buffers are allocated again
// in the new type and the recorded operations are run over them.
void switch_depth(mask_window_state *s, int button)
{
    if (button < 0 || button > 1 || button == s->mask_16bit)
        return;
    // Must come before the buffers are freed, so that the pending operation is in the list and
    // survives the replay.
    commit_pending_mask_operation(s);
    s->mask_16bit = button;
    // Asked for after mask_16bit has changed; earlier it would still give the old type.
    const uint32_t type = get_mask_type(s);
    const pixel_buffer *base = s->base_pixels;
    free_pixel_buffer(&s->working_mask);
    free_pixel_buffer(&s->committed_mask);
    // alloc_pixel_buffer returns nonzero on failure, and the second allocation is not tried once
    // the first has failed.
    if (alloc_pixel_buffer(&s->working_mask, type, base->width, base->height, base->resolution) ||
        alloc_pixel_buffer(&s->committed_mask, type, base->width, base->height, base->resolution))
        report_error(u"Out of memory");
    // The slot keeps its own copy of the mask, which must change type along with the working
    // buffers.
    if (pixel_buffer *slot_pixels = get_mask_pixel_buffer(s->owner_image, s->slot_index))
    {
        free_pixel_buffer(slot_pixels);
        alloc_pixel_buffer(slot_pixels, type, base->width, base->height, base->resolution);
    }
    // The replay walks every record; the window keeps its tool and mode.
    const int32_t kind = s->current_kind, mode = s->combine_mode;
    replay_mask_operations(s);
    s->current_kind = kind, s->combine_mode = mode;
    select_image_bar_button(s->depth_bar, s->mask_16bit);
    publish_mask(s);
}

void set_combine_mode(mask_window_state *s, int mode)
{
    if (mode < 0 || mode > 3)
        return;
    const bool changed = mode != s->combine_mode;
    s->combine_mode = mode;
    select_image_bar_button(s->combine_bar, mode);
    // Only an unrecorded operation is computed again in the new mode; recorded ones keep the mode
    // they were made with.
    if (changed && s->pending)
        reapply_mask_operation(s);
}

// Keeps a copy of the current mask for combine_with_stored. The step is recorded so that a replay
// can store the mask at the same point. Nothing is published, since the mask itself does not
// change.
void store_mask(mask_window_state *s)
{
    finalize_pending_mask_operation(s, true);
    // A nonzero result means the copy failed, and then no store is recorded.
    if (copy_pixel_buffer(&s->working_mask, &s->stored_mask))
        return;
    record_mask_operation(s, mask_op_store);
    update_undo_redo_buttons(s);
    format_mask_settings(s, false);
}

void combine_with_stored(mask_window_state *s)
{
    finalize_pending_mask_operation(s, true);
    // Without a usable stored mask nothing is recorded: a replay would only report again.
    if (combine_stored_mask(s, &s->committed_mask, &s->working_mask))
        return;
    record_and_publish(s, mask_op_combine_stored);
    copy_pixel_buffer(&s->working_mask, &s->committed_mask);
}

// Reports the gray sum as an area. A mask of 100 by 50 with a sum of 1250 gives 1250 pixels and
// 1250 * 100 / 5000 = 25 percent; a mask without pixels gives 0 instead of a division by zero.
void compute_area(mask_window_state *s)
{
    const double sum = sum_gray_area(&s->working_mask);
    const double pixels = double(s->working_mask.width) * s->working_mask.height;
    char16_t text[200];
    format_text(text, u"%2f pixels\n%2f percent coverage", sum, pixels > 0 ? sum * 100 / pixels : 0.0);
    show_message_box(s->window, text, u"Selected Area", MB_OK);
}

// Asks for a file name until the mask can be written or the user gives up. It writes working_mask,
// so an operation still pending is included in the file.
void save_mask_image(mask_window_state *s)
{
    // Path and type live outside the loop, so after a refused name the dialog is handed the
    // previous entry again.
    char16_t path[path_buffer_size] = u"";
    int type = save_type_none;
    for (;;)
    {
        if (save_image_as_dialog(path, &type, u"*.*", nullptr, u"Save Mask Image as File", false) || !path[0])
            return;
        // A nonzero result rejects the extension and leads back to the dialog.
        if (check_save_extension(path, type))
            continue;
        if (find_top_level_image_by_path(path))
        {
            show_message_box(s->window, u"Cannot save mask - image file is currently open", u"Error", MB_OK);
            continue;
        }
        if (does_file_exist(path))
        {
            const int answer =
                show_message_box(s->window, u"File already exists - Save anyway?", u"Error", MB_YESNOCANCEL);
            // Cancel ends the whole command, while No leads back to the dialog for another name.
            if (answer == IDCANCEL)
                return;
            if (answer != IDYES)
                continue;
        }
        write_image_by_type(path, &s->working_mask, type);
        return;
    }
}

void reset_mask_window(mask_window_state *s)
{
    if (show_message_box(s->window, u"Reset Mask?\nAll mask operations for this mask will be discarded.", u"Confirm",
                         MB_OKCANCEL) != IDOK)
        return;
    // Set before the reset, so that the type check below compares against the 8-bit type.
    s->mask_16bit = 0;
    build_mask_panel(0, s, false, false);
    // Zero arguments means no saved settings to parse, as for a mask opened without a settings
    // text.
    reset_mask_settings(s, 0, nullptr);
    // If the reset left no pixels or pixels of the former depth, an empty list is replayed to make
    // the buffers anew. open_mask_window has the same fallback.
    if (!has_pixels(&s->working_mask) || s->working_mask.type != get_mask_type(s))
    {
        clear_mask_operations(s);
        replay_mask_operations(s);
    }
    build_mask_panel(s->current_kind, s, false, false);
    refresh_mask_panel(s);
    publish_mask(s);
}

void load_mask_settings(mask_window_state *s)
{
    arg_list args;
    // A cancelled or failed load returns before anything in the state is touched.
    if (load_settings_file(&args, u"mask", nullptr, u"Mask", u".mask", u"Load Mask Settings") != outcome::ok)
        return;
    // A loaded mask starts from the solid level, not from another image.
    s->base_mask_image = nullptr;
    s->base_mask_what = -1;
    // A level of -1 may remain from an image base, and a solid base needs a real gray level.
    if (s->base_level < 0)
        s->base_level = 0;
    parse_mask_settings(args.count, args.tokens, s, false);
    // Brings the control into line with the base set above, so that it no longer shows an image.
    if (s->base_select)
        set_base_mask_selection(s->base_select, s->base_level, nullptr, -1);
    build_mask_panel(s->current_kind, s, false, false);
    refresh_mask_panel(s);
    publish_mask(s);
}

// The message about the base image is only a notice; the settings are saved after it in either
// case.
void save_mask_settings(mask_window_state *s, bool as_default)
{
    if (s->base_mask_image)
        show_message_box(s->window,
                         u"This mask was built based on another image or mask. This base image will not be saved with "
                         u"the other mask settings.\nYou can save the current image as a script file instead.",
                         u"Warning", MB_OK);
    // Formats the text from the present state first, so that the file gets the latest operations.
    format_mask_settings(s, false);
    save_mask_settings_file(s, as_default ? u"Default" : nullptr, as_default);
}

// With auto update on, the run button is hidden and commit_pending_mask_operation goes ahead even
// without the pending flag. The flag is therefore dropped here, and turning the option on
// publishes the working mask at once.
void toggle_auto_update(mask_window_state *s)
{
    s->auto_update = !s->auto_update;
    show_run_bar(s);
    set_run_button_active(s, false);
    s->pending = 0;
    if (s->auto_update)
        publish_mask(s);
}

// Receives both the item chosen in the settings menu and the ids of panel buttons from WM_COMMAND.
// Ids it does not know go on to the panel.
void handle_mask_command(mask_window_state *s, int id)
{
    switch (id)
    {
    case menu_reset: reset_mask_window(s); break;
    case menu_save_as: save_mask_settings(s, false); break;
    case menu_load: load_mask_settings(s); break;
    case menu_save_default: save_mask_settings(s, true); break;
    case menu_clear_default: clear_default_settings(u"Mask", u".mask"); break;
    case mask_compute_area: compute_area(s); break;
    case mask_save_image: save_mask_image(s); break;
    case mask_store_image: store_mask(s); break;
    case mask_combine_stored: combine_with_stored(s); break;
    case mask_auto_update_item: toggle_auto_update(s); break;
    // Only stores the preference; set_initial_display applies it the next time a mask window
    // opens.
    case mask_input_only_item: session.mask_initial_display = 0; break;
    case mask_split_screen_item: session.mask_initial_display = 2; break;
    // The Load... and Save... buttons of the polygon, spline and gradient panels.
    case 901:
    case 1001:
    case 1603:
    case 1606: load_shape_file(s); break;
    case 902:
    case 1002:
    case 1602:
    case 1605: save_shape_file(s); break;
    case mask_contract_id: contract_color_range(s); break;
    default: handle_mask_panel_menu_command(s, id); break;
    }
}

void show_mask_settings_menu(mask_window_state *s)
{
    HMENU menu = create_short_settings_menu(has_default_settings_file(u"Mask", u".mask"), false);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, mask_save_image, u"Save mask as image file...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, mask_store_image, u"Store mask image");
    AppendMenuW(menu, MF_STRING, mask_combine_stored, u"Combine stored mask image");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, mask_compute_area, u"Compute Area...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->auto_update ? MF_CHECKED : 0), mask_auto_update_item,
                u"Update transformation with mask");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (session.mask_initial_display == 0 ? MF_CHECKED : 0), mask_input_only_item,
                u"Input image only on startup");
    AppendMenuW(menu, MF_STRING | (session.mask_initial_display == 2 ? MF_CHECKED : 0), mask_split_screen_item,
                u"Split screen on startup");
    POINT p{};
    GetCursorPos(&p);
    // With TPM_RETURNCMD the chosen id comes back as the result, and no WM_COMMAND is sent.
    // Closing the menu without a choice gives 0, which runs nothing.
    const int chosen = (int)TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTBUTTON, p.x, p.y, 0, s->window, nullptr);
    // Destroyed before the command runs, as the command may open dialogs or rebuild the panel.
    DestroyMenu(menu);
    if (chosen > 0)
        handle_mask_command(s, chosen);
}

// Dispatches a click by the bar's id and the zero-based button index. Bars it does not know belong
// to the current tool's panel.
void handle_bar_click(mask_window_state *s, int bar, int button)
{
    switch (bar)
    {
    case mask_help_bar_id: show_help_topic(mask_help_topic); break;
    case mask_settings_bar_id: show_mask_settings_menu(s); break;
    case mask_undo_bar_id:
        if (button == 0)
            undo_mask_operation(s);
        else
            redo_mask_operation(s);
        update_undo_redo_buttons(s);
        publish_mask(s);
        break;
    case mask_fill_bar_id: apply_fill(s, button); break;
    case mask_depth_bar_id: switch_depth(s, button); break;
    case mask_run_bar_id: commit_pending_mask_operation(s); break;
    case mask_combine_bar_id: set_combine_mode(s, button); break;
    case mask_tool_bar_id:
    {
        activate_mask_tool(s);
        // The index is turned into a kind first. This is the one call of build_mask_panel here
        // with true as its third argument; the others pass false.
        build_mask_panel(get_tool_button_kind(button), s, true, false);
        RECT r{};
        GetClientRect(s->window, &r);
        // The window has not changed size, so WM_SIZE is sent by hand to stretch the new panel's
        // controls. The client rectangle starts at 0, so right and bottom are its width and
        // height.
        SendMessageW(s->window, WM_SIZE, 0, MAKELPARAM(r.right, r.bottom));
        break;
    }
    case mask_overlay_color_bar_id:
        // The session value serves mask windows opened later, and mask_overlay changes the display
        // that is showing now.
        session.mask_overlay_color = button;
        mask_overlay.mask_color = button;
        refresh_current_input_display();
        break;
    case mask_overlay_opacity_bar_id:
        session.mask_transparency = button;
        mask_overlay.mask_transparency = button;
        refresh_current_input_display();
        break;
    default: handle_mask_panel_bar(s, bar, button); break;
    }
}

// Switches the mask to the base chosen in the control, renames the slot's source and the window
// title, and restarts the mask from that base with an empty operation list.
void change_base_mask(mask_window_state *s)
{
    int32_t level = 0, what = -1;
    image *img = nullptr;
    get_base_mask_selection(s->base_select, &level, &img, &what);
    // Keeps the pair consistent: an image base has level -1, a solid base has no image and part
    // -1.
    s->base_level = img ? -1 : level;
    s->base_mask_image = img;
    s->base_mask_what = img ? what : -1;
    if (mask_slot *slot = get_mask_slot(s->owner_image, s->slot_index))
    {
        slot->source_description[0] = 0;
        if (img)
        {
            char16_t caption[image_caption_size];
            format_image_caption(img, caption);
            char16_t text[image_caption_size + 40];
            // Part -1 is the image itself and -99 its transparency. Other parts are mask slots
            // counted from 0 but shown from 1, so part 0 reads "Mask 1".
            if (what == -1)
                format_text(text, u"%s", caption);
            else if (what == -99)
                format_text(text, u"%s - Transparency", caption);
            else
                format_text(text, u"%s - Mask %d", caption, what + 1);
            copy_text_limited(slot->source_description, text, mask_source_description_size);
        }
    }
    char16_t caption[caption_size];
    format_window_caption(s, caption);
    SetWindowTextW(s->window, caption);
    // The operations were made over the old base: the mask becomes the new base.
    clear_mask_operations(s);
    update_undo_redo_buttons(s);
    const int32_t kind = s->current_kind, mode = s->combine_mode;
    replay_mask_operations(s);
    // The replay may change the tool and combine mode, and the user should keep both.
    s->current_kind = kind, s->combine_mode = mode;
    publish_mask(s);
}

// Throws the mask away and closes the window. tell_owner is true for discard_mask_message, where
// the owner must compute again without the mask, and false for close_mask_window_message.
void discard_mask(mask_window_state *s, bool tell_owner)
{
    clear_mask_operations(s);
    s->pending = 0;
    s->slider_op_applied = 0;
    mask_slot *slot = get_mask_slot(s->owner_image, s->slot_index);
    if (slot)
    {
        // Without the text and the pixels the slot is empty, so the next opening finds no earlier
        // operations to rebuild.
        std::free(slot->mask_settings_text);
        slot->mask_settings_text = nullptr;
        free_pixel_buffer(&slot->mask_pixels);
        free_pixel_buffer(&slot->mask_thumbnail);
    }
    // Only the main input has its overlay in input_display of the masked image.
    if (s->masked_image && s->input_index == -1)
        free_pixel_buffer(&s->masked_image->input_display.mask_overlay);
    activate_mask_tool(s);
    if (mask_frame_hooks.select_mask_slot)
        mask_frame_hooks.select_mask_slot(s->masked_image, s->slot_index);
    refresh_current_input_display();
    if (frame_window && IsWindow(frame_window))
        InvalidateRect(frame_window, nullptr, FALSE);
    if (tell_owner)
    {
        image *owner = s->owner_image;
        if (owner && owner->window && IsWindow(owner->window))
            SendMessageW(owner->window, mask_changed_message, reinterpret_cast<WPARAM>(s->masked_image), s->slot_index);
        else if (s->masked_image)
            rerun_transformation(s->masked_image->parent, s->masked_image);
    }
    // Must be set before DestroyWindow, which runs WM_DESTROY before it returns. Without the flag,
    // destroy_mask_window would format the settings text again. The state is freed by then, so
    // nothing may use s after the call.
    s->discarding = 1;
    DestroyWindow(s->window);
}

void reactivate_mask_window(mask_window_state *s)
{
    activate_mask_tool(s);
    if (mask_frame_hooks.select_mask_slot)
        mask_frame_hooks.select_mask_slot(s->masked_image, s->slot_index);
    refresh_current_input_display();
    if (frame_window && IsWindow(frame_window))
        InvalidateRect(frame_window, nullptr, FALSE);
}

// ---- Creation and closing ----

void create_mask_window(HWND window, mask_window_state *s)
{
    // Comes first because the sizing and child creation below send messages to this window, and
    // mask_window_proc finds the state only through this pointer.
    SetWindowLongPtrW(window, 0, (LONG_PTR)s);
    init_ui_font(window, &s->font);
    s->window = window;
    current_mask_window = window;
    current_mask_slot_index = s->slot_index;
    // Claims the shading for this slot; destroy_mask_window gives it back if it is still the
    // holder.
    shading_mode = 1;
    shading_source = get_mask_slot(s->masked_image, s->slot_index);
    mask_overlay.enabled = 1;
    mask_overlay.mask_color = session.mask_overlay_color;
    mask_overlay.mask_transparency = session.mask_transparency;
    create_mask_window_bars(s);
    // Sized to the bars alone and measured before the panel is built, so the stored minimum
    // excludes the panel. answer_min_max adds the panel's height for the current tool.
    set_tool_client_size(window, s->top_width, s->top_height);
    RECT r{};
    GetWindowRect(window, &r);
    s->min_window_width = r.right - r.left;
    s->min_window_height = r.bottom - r.top;
    build_mask_panel(s->current_kind, s, false, false);
    if (mask_frame_hooks.place_near_transformation_window)
        mask_frame_hooks.place_near_transformation_window(window);
    publish_mask(s);
    if (mask_frame_hooks.select_mask_slot)
        mask_frame_hooks.select_mask_slot(s->masked_image, s->slot_index);
    if (s->masked_image)
        select_image_input(s->masked_image, s->input_index);
    activate_mask_tool(s);
    refresh_current_input_display();
    call_invalidate_browser(true);
    s->drag_mode = 0;
    s->drag_handle = -1;
    s->slider_op_applied = 0;
    s->wheel_timer_slider = -1;
}

// Undoes create_mask_window. The order matters: the commit and the settings text need the
// operation list, so they precede free_mask_state, while the struct's own fields are read until
// the final free.
void destroy_mask_window(HWND window, mask_window_state *s)
{
    if (s->wheel_timer_slider != -1)
        KillTimer(window, mask_wheel_timer);
    s->wheel_timer_slider = -1;
    // Closing counts as accepting the pending operation, unless the mask is being discarded.
    if (s->pending && !s->discarding)
        commit_pending_mask_operation(s);
    // Ends the event handler that activate_mask_tool may have installed with s as its data, before
    // s is freed.
    reset_probe();
    delete_gdi_object(reinterpret_cast<HGDIOBJ *>(&s->font.font));
    remove_popup_window(window);
    mask_slot *overlay_slot = get_mask_slot(s->masked_image, s->slot_index);
    // Only releases shading that belongs to this slot or to no slot; another mask's shading stays.
    if (shading_mode == 1 && (!shading_source || shading_source == overlay_slot))
    {
        shading_mode = 0;
        shading_source = nullptr;
    }
    if (!s->discarding)
        format_mask_settings(s, false);
    free_mask_state(s);
    if (mask_slot *slot = get_mask_slot(s->owner_image, s->slot_index))
        if (slot->mask_window == window)
            slot->mask_window = nullptr;
    refresh_current_input_display();
    if (current_image && current_image->window && IsWindow(current_image->window))
        SendMessageW(current_image->window, control_clicked_message, 0, 0);
    if (mask_frame_hooks.select_mask_slot && s->masked_image)
        mask_frame_hooks.select_mask_slot(s->masked_image, -1);
    if (current_mask_window == window)
    {
        current_mask_window = nullptr;
        current_mask_slot_index = -1;
    }
    // WM_NCDESTROY still arrives after this. With a null pointer it goes to DefWindowProcW instead
    // of reaching the freed state.
    SetWindowLongPtrW(window, 0, 0);
    std::free(s);
}

// Bars and panel again in the font of the new DPI.
void rebuild_for_dpi(mask_window_state *s)
{
    destroy_mask_window_bars(s);
    // The bars are gone before their font is deleted, and the new font is ready before they are
    // created again.
    delete_gdi_object(reinterpret_cast<HGDIOBJ *>(&s->font.font));
    init_ui_font(s->window, &s->font);
    create_mask_window_bars(s);
    set_tool_client_size(s->window, s->top_width, s->top_height);
    // Measures the minimum again, as in create_mask_window, because bars and title bar have other
    // sizes at the new DPI.
    RECT r{};
    GetWindowRect(s->window, &r);
    s->min_window_width = r.right - r.left;
    s->min_window_height = r.bottom - r.top;
    build_mask_panel(s->current_kind, s, false, false);
    if (mask_frame_hooks.keep_window_on_monitor)
        mask_frame_hooks.keep_window_on_monitor(s->window);
}

// Sets the smallest size the user can drag to. With a bar part of 150 and a panel needing 60 more,
// the height stops at 210. A negative extra leaves the system's own minimum height in place.
void answer_min_max(const mask_window_state *s, MINMAXINFO *info)
{
    info->ptMinTrackSize.x = s->min_window_width;
    const uint32_t base_type = s->base_pixels ? s->base_pixels->type : pixel_type_none;
    const int extra = get_mask_panel_extra_height(&s->font, s->current_kind, base_type);
    if (extra >= 0)
        info->ptMinTrackSize.y = s->min_window_height + extra;
}

} // namespace

// Besides window messages it handles those of the bars, sliders and other child controls and the
// requests sent to a mask window from outside. Cases that break instead of returning go on to
// DefWindowProcW.
LRESULT mask_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    mask_window_state *s = get_mask_window_state(window);
    if (message == WM_CREATE)
    {
        auto *cs = reinterpret_cast<CREATESTRUCTW *>(lparam);
        create_mask_window(window, static_cast<mask_window_state *>(cs->lpCreateParams));
        return 0;
    }
    // There is no state before WM_CREATE has run or after WM_DESTROY, and messages then get the
    // default handling.
    if (!s)
        return DefWindowProcW(window, message, wparam, lparam);
    switch (message)
    {
    case WM_DESTROY: destroy_mask_window(window, s); return 0;
    case WM_GETMINMAXINFO: answer_min_max(s, reinterpret_cast<MINMAXINFO *>(lparam)); return 0;
    case WM_SIZE:
        // A minimized window has no useful client size to lay out, so it is just placed again.
        if (wparam == SIZE_MINIMIZED)
        {
            if (mask_frame_hooks.place_near_transformation_window)
                mask_frame_hooks.place_near_transformation_window(window);
            return 0;
        }
        // Only the full-width controls follow; buttons and bars keep their size.  The panel's
        // tallest control, the hue-saturation control or the curve, also grows down to the
        // bottom (the hue-saturation control lays its wheel out again).
        for (HWND control : s->panel_controls)
            if (control)
            {
                RECT r = {};
                GetWindowRect(control, &r);
                // A control counts as full width when it is exactly as wide as the last
                // panel_width. With a spacing of 4 and a client width of 308 that is 300; at 408
                // such controls become 400 wide, and narrower ones are skipped.
                if (r.right - r.left != s->panel_width)
                    continue;
                POINT p{r.left, r.top};
                ScreenToClient(window, &p);
                int height = r.bottom - r.top;
                const int id = GetDlgCtrlID(control);
                if ((s->current_kind == mask_op_hue_saturation && id == 450) ||
                    (s->current_kind == mask_op_curve && id == 1102) ||
                    (s->current_kind == mask_op_brightness_curve && id == 1151))
                    height = std::max(1, HIWORD(lparam) - p.y - s->font.spacing);
                MoveWindow(control, p.x, p.y, LOWORD(lparam) - 2 * s->font.spacing, height, TRUE);
            }
        // Updated after the loop, which still needs the old width for its comparison, and with the
        // same formula, so that the next resize recognises the same controls.
        s->panel_width = LOWORD(lparam) - 2 * s->font.spacing;
        place_mask_panel_pictures(s);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_DPICHANGED:
    {
        const RECT *r = reinterpret_cast<const RECT *>(lparam);
        // lParam holds the rectangle Windows suggests for the new DPI. It is taken first, and the
        // rebuild then fits the client size to the new bars.
        SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        rebuild_for_dpi(s);
        return 0;
    }
    // A press on the title bar also makes this mask's tool active, then goes on to the default
    // handling that lets the window be moved.
    case WM_NCLBUTTONDOWN:
        activate_mask_tool(s);
        break;
    case WM_LBUTTONDOWN:
        activate_mask_tool(s);
        s->drag_handle = -1;
        // The casts keep the sign, since coordinates can be negative to the left of or above the
        // client area: 0xFFFB is -5.
        press_mask_panel(s, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        return 0;
    case WM_MOUSEMOVE:
        move_mask_panel(s, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam), (wparam & MK_LBUTTON) != 0);
        return 0;
    case WM_LBUTTONUP: release_mask_panel(s, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam)); return 0;
    case WM_RBUTTONDOWN: right_click_mask_panel(s, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam)); return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(window, &ps);
        if (dc)
            paint_mask_panel(s, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_COMMAND:
        // Menu choices and plain button clicks have 0 in the high word; other control
        // notifications are ignored.
        if (HIWORD(wparam) == 0)
            handle_mask_command(s, LOWORD(wparam));
        return 0;
    case WM_TIMER:
        // The wheel sends no button release, so this timer stands in for one: when it fires, the
        // slider it belongs to is treated as released. It is stopped and its slider id cleared
        // first, so that it acts once.
        if (wparam == mask_wheel_timer)
        {
            KillTimer(window, mask_wheel_timer);
            const int32_t id = s->wheel_timer_slider;
            s->wheel_timer_slider = -1;
            if (id != -1)
                handle_mask_panel_slider(s, slider_released_message, id, 0);
        }
        return 0;
    case WM_MOUSEWHEEL:
        handle_mask_wheel(s, GET_WHEEL_DELTA_WPARAM(wparam), (LOWORD(wparam) & MK_SHIFT) != 0);
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, 0);
        // The same gray as GRAY_BRUSH, so that label text has no visible box around it.
        SetBkColor((HDC)wparam, RGB(128, 128, 128));
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case slider_moved_message:
    case slider_released_message: handle_mask_panel_slider(s, message, wparam, lparam); return 0;
    case colorline_changed_message:
    case curve_changed_message:
    case huesat_changed_message:
    case dynamic_range_moved_message:
    case dynamic_range_released_message:
    case popup_list_changed_message: handle_mask_panel_change(s, message, wparam, lparam); return 0;
    case color_picker_closed_message:
    case control_clicked_message: activate_mask_tool(s); return 0;
    case image_bar_click_message: handle_bar_click(s, (int)wparam, (int)lparam); return 0;
    case discard_mask_message: discard_mask(s, true); return 0;
    case close_mask_window_message: discard_mask(s, false); return 0;
    case reactivate_mask_window_message: reactivate_mask_window(s); return 0;
    case mask_key_f3_message:
        // A key for the mode already active is ignored, which also avoids an extra redraw of the
        // bar.
        if (s->combine_mode != mask_combine_add)
            set_combine_mode(s, mask_combine_add);
        return 0;
    case mask_key_f4_message:
        if (s->combine_mode != mask_combine_subtract)
            set_combine_mode(s, mask_combine_subtract);
        return 0;
    case base_mask_changed_message:
        if (wparam == mask_base_select_id)
            change_base_mask(s);
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Gives null for a null window and for a mask window whose state is not stored yet or already
// cleared. The window must be of the "mask" class, since offset 0 means something else in others.
mask_window_state *get_mask_window_state(HWND window)
{
    return window ? reinterpret_cast<mask_window_state *>(GetWindowLongPtrW(window, 0)) : nullptr;
}

// An index outside the row gives kind 0, the first tool.
int32_t get_tool_button_kind(int button)
{
    return button >= 0 && button < mask_tool_button_count ? tool_button_kinds[button] : 0;
}

// The reverse of get_tool_button_kind: kind 26 gives button 20, and button 20 gives kind 26. A
// result of 0 can mean either kind 0 or a kind without a button.
int get_kind_tool_button(int32_t kind)
{
    for (int i = 0; i < mask_tool_button_count; i++)
        if (tool_button_kinds[i] == kind)
            return i;
    return 0;
}

// Prepares the whole state, including the masks rebuilt from the slot's settings text, before any
// window exists. Every early return gives null, and the holder frees what was built up to then.
HWND open_mask_window(image *owner_image, image *masked_image, int32_t input_index, int32_t slot_index,
                      image *base_mask_image, int32_t base_mask_what, int32_t base_level, int32_t mask_16bit)
{
    register_mask_class();
    mask_state_holder holder;
    holder.state = static_cast<mask_window_state *>(std::calloc(1, sizeof(mask_window_state)));
    mask_window_state *s = holder.state;
    if (!s)
        return nullptr;
    s->op_list = static_cast<mask_operation_list *>(std::calloc(1, sizeof(mask_operation_list)));
    if (!s->op_list)
        return nullptr;
    s->owner_image = owner_image;
    s->masked_image = masked_image;
    s->input_index = input_index;
    s->slot_index = slot_index;
    s->base_mask_image = base_mask_image;
    s->base_mask_what = base_mask_image ? base_mask_what : -1;
    // Without a base image the level is cut to one byte, so 300 becomes 44 and -1 becomes 255.
    // With one, the level is kept as given, including a negative value.
    s->base_level = base_mask_image ? base_level : (base_level & 0xFF);
    s->mask_16bit = mask_16bit ? 1 : 0;
    // The calloc leaves the rest at zero; these fields need -1 because 0 would be a valid id or
    // index.
    s->wheel_timer_slider = -1;
    s->drag_handle = -1;
    s->gradient_drag = s->vertex_drag = -1;
    s->new_stroke = 1;
    image *base = find_base_image(masked_image, input_index);
    if (!base || !has_pixels(&base->output))
        return nullptr;
    // Points into the base image and copies nothing, so the state does not own these pixels.
    s->base_pixels = &base->output;
    s->base_width = base->output.width;
    s->base_height = base->output.height;
    if (check_base_mask(s))
        return nullptr;
    reset_pending_shape(s);

    arg_list args;
    const mask_slot *slot = get_mask_slot(owner_image, slot_index);
    // An earlier session's operations come back through this text, which reset_mask_settings
    // receives as tokens below.
    if (slot && slot->mask_settings_text && slot->mask_settings_text[0])
        split_args(&args, slot->mask_settings_text);
    set_initial_display(s);
    reset_mask_settings(s, args.count, args.count ? args.tokens : nullptr);
    if (!has_pixels(&s->working_mask))
    {
        clear_mask_operations(s);
        replay_mask_operations(s);
    }
    if (!has_all_masks(s))
        return nullptr;

    char16_t caption[caption_size];
    format_window_caption(s, caption);
    int x = 0, y = 0;
    if (mask_frame_hooks.get_new_window_position)
        mask_frame_hooks.get_new_window_position(&x, &y);
    // WM_CREATE runs within this call and takes s from the last argument. The size of 100 by 100
    // is temporary; create_mask_window sets the real one.
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, u"mask", caption,
                                  WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, x, y,
                                  100, 100, frame_window, nullptr, nullptr, s);
    if (!window)
        return nullptr;
    // From here the window owns the state and frees it in WM_DESTROY; without this, the holder
    // would free it on return.
    holder.release();
    add_popup_window(window);
    call_relayout_frame();
    call_invalidate_browser(true);
    call_invalidate_image_panes();
    return window;
}

// Opens the window for an amount setting, with the base that the slot itself names. The final 0
// asks for an 8-bit mask.
HWND open_amount_mask_window(const amount_settings *record, mask_slot *slot)
{
    if (!record || !slot)
        return nullptr;
    return open_mask_window(record->owning_image, record->base_image, record->input_index, record->mask_slot,
                            slot->source_image, slot->source_part, slot->initial_level, 0);
}

// ---- The pending operation ----

void show_run_bar(mask_window_state *s)
{
    if (s->run_bar)
        ShowWindow(s->run_bar, s->auto_update ? SW_HIDE : SW_SHOW);
}

void set_run_button_active(mask_window_state *s, bool active)
{
    if (s->run_bar)
        set_run_button_state(s->run_bar, !active);
}

void show_combine_mode(mask_window_state *s)
{
    select_image_bar_button(s->combine_bar, s->combine_mode);
}

// Redo is off at the last record. Undo is off at the first one, except for flood fill and the
// parameter kinds, whose effect can be on the mask before it is recorded: a curve panel open at
// the first record still offers undo.
void update_undo_redo_buttons(mask_window_state *s)
{
    const mask_operation_list *list = s->op_list;
    if (!s->undo_bar || !list)
        return;
    bool keeps_undo = false;
    switch (s->current_kind)
    {
    case mask_op_flood_fill: keeps_undo = true; break;
    default: keeps_undo = is_parameter_kind(s->current_kind); break;
    }
    set_bar_disabled(s->undo_bar, 0, list->current == list->first && !keeps_undo);
    set_bar_disabled(s->undo_bar, 1, list->current == list->last);
}

// Turns the operation on display into a record, publishes the mask and makes it the ground for the
// next one. Operations with too little input leave without a record, and so do shapes and
// gradients whose engine fails; either way the pending flag is already cleared.
void commit_pending_mask_operation(mask_window_state *s)
{
    // A slider release still waiting on the wheel timer would otherwise arrive after its operation
    // was recorded.
    if (s->wheel_timer_slider != -1)
    {
        if (s->window)
            KillTimer(s->window, mask_wheel_timer);
        s->wheel_timer_slider = -1;
    }
    // Auto update goes on without the flag, so the checks per kind below must catch the cases with
    // nothing to record.
    if (!s->pending && !s->auto_update)
        return;
    show_run_bar(s);
    set_run_button_active(s, false);
    s->pending = 0;
    const int32_t k = s->current_kind;
    switch (k)
    {
    case mask_op_rectangle:
    case mask_op_oval:
    case mask_op_polygon:
    case mask_op_spline:
        // Shapes are computed now from their stored outline; a nonzero result means failure.
        if (run_mask_kind_engine(s, k))
        {
            report_error(k == mask_op_rectangle ? u"Error creating rectangular mask"
                         : k == mask_op_oval    ? u"Error creating oval mask"
                         : k == mask_op_polygon ? u"Error creating polygon mask"
                                                : u"Error creating spline mask");
            update_undo_redo_buttons(s);
            return;
        }
        break;
    case mask_op_linear_gradient:
    case mask_op_oval_gradient:
        // Equal start and end points give a gradient no length or direction. For example, (40, 25)
        // to (40, 25) records nothing.
        if (s->shape_x0 == s->shape_x1 && s->shape_y0 == s->shape_y1)
        {
            update_undo_redo_buttons(s);
            return;
        }
        if (run_mask_kind_engine(s, k))
        {
            report_error(k == mask_op_linear_gradient ? u"Error creating linear gradient" : u"Error creating oval gradient");
            update_undo_redo_buttons(s);
            return;
        }
        break;
    case mask_op_sample_match:
        if (s->touch.count <= 0)
        {
            update_undo_redo_buttons(s);
            return;
        }
        run_mask_kind_engine(s, k);
        s->slider_op_applied = 0;
        break;
    default:
        // Parameter kinds and flood fill already have their result in working_mask and need no
        // engine run. Any other kind has nothing to record here.
        if (!is_parameter_kind(k) && k != mask_op_flood_fill)
        {
            update_undo_redo_buttons(s);
            return;
        }
        s->slider_op_applied = 0;
        break;
    }
    record_mask_operation(s, k);
    publish_mask(s);
    // The seed goes once the fill is recorded, which needs it.
    if (k == mask_op_flood_fill)
        s->flood_x = s->flood_y = s->flood_x1 = s->flood_y1 = -1;
    if (k == mask_op_sample_match)
        s->touch.count = 0;
    // Relies on the drawn shapes having the lowest kind values, up to mask_op_spline. Their
    // outline is cleared so that it is not recorded a second time.
    if (k <= mask_op_spline || k == mask_op_linear_gradient || k == mask_op_oval_gradient)
        reset_pending_shape(s);
    call_invalidate_input_pane();
    show_run_bar(s);
    set_run_button_active(s, false);
    // Comes after the record; from now on new operations combine over this result.
    copy_pixel_buffer(&s->working_mask, &s->committed_mask);
    if (is_parameter_kind(k) || (k >= mask_op_texture && k <= mask_op_median) || k == mask_op_sample_match)
    {
        // Closes the tool's panel, so its controls no longer refer to the operation just recorded.
        build_mask_panel(0, s, false, false);
        format_mask_settings(s, false);
    }
    else if (k == mask_op_flood_fill)
        format_mask_settings(s, false);
    update_undo_redo_buttons(s);
}

// Settles an unrecorded operation before another step changes the mask. Without ask, or with auto
// update, it commits directly; otherwise the user chooses between committing and returning to the
// current record.
void finalize_pending_mask_operation(mask_window_state *s, bool ask)
{
    if (is_kind_without_pending(s->current_kind))
        return;
    if (!ask || s->auto_update)
    {
        commit_pending_mask_operation(s);
        return;
    }
    // Nothing shown and not recorded: nothing to ask about.
    if (!s->pending)
        return;
    const int answer = show_message_box(s->window, u"Finalize pending mask operation?", u"Confirm", MB_YESNO);
    if (answer == IDYES)
    {
        commit_pending_mask_operation(s);
        return;
    }
    // Any answer other than Yes or No, such as a message box that could not be shown, leaves the
    // operation pending.
    if (answer != IDNO)
        return;
    mask_operation_list *list = s->op_list;
    mask_operation *c = list ? list->current : nullptr;
    if (!c)
        return;
    build_mask_panel(c->tool, s, false, false);
    // A record holds the mask after its operation and the one before it. Restoring both removes
    // the declined change from the working mask and puts the committed mask back under the
    // recorded operation.
    copy_pixel_buffer(&c->result, &s->working_mask);
    copy_pixel_buffer(&c->before, &s->committed_mask);
    if (mask_slot *slot = get_mask_slot(s->owner_image, s->slot_index))
    {
        copy_pixel_buffer(&s->working_mask, &slot->mask_pixels);
        // Drops the thumbnail, which no longer matches the restored pixels.
        free_pixel_buffer(&slot->mask_thumbnail);
    }
    refresh_current_input_display();
    // For a parameter kind the list steps back to the previous record, in line with
    // committed_mask, which now holds the mask from before this one. The record stays in the list,
    // so redo can reach it. The first record has no predecessor and stays current.
    if (is_parameter_kind(c->kind) && c->prev)
        list->current = c->prev;
    update_undo_redo_buttons(s);
}

// Directs pointer events in the image panes to this mask's tool. It accepts a null state or one
// without a window and then does nothing.
void activate_mask_tool(mask_window_state *s)
{
    if (!s || !s->window)
        return;
    // The curve and hue-saturation panels show the level or colour under the cursor: their
    // controls own the probe.  A control that already owns it keeps its press going.
    const bool curve = s->current_kind == mask_op_curve || s->current_kind == mask_op_brightness_curve;
    if (curve || s->current_kind == mask_op_hue_saturation)
    {
        // The ids are the same ones that WM_SIZE uses to find the controls that grow.
        HWND control = GetDlgItem(s->window, curve ? (s->current_kind == mask_op_curve ? 1102 : 1151) : 450);
        if (control && is_probe_owner(control))
            return;
        reset_probe();
        if (control)
            SendMessageW(control, curve ? activate_control_message : control_clicked_message, 0,
                         (LPARAM)s->base_pixels);
        return;
    }
    reset_probe();
    // The handler gets s as its data, so it must be taken down before s is freed;
    // destroy_mask_window does that through reset_probe.
    set_overlay(handle_mask_pane_event, s, 0);
    refresh_current_input_display();
    if (frame_window && IsWindow(frame_window))
        InvalidateRect(frame_window, nullptr, FALSE);
}
