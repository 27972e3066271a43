// The life of a transformation window, the same for every transformation.
#include "transformations/transformation_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_windows.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/numbers.h"
#include "framework/amount_settings.h"
#include "framework/mask_settings.h"
#include "framework/probe.h"
#include "framework/recompute.h"
#include "framework/settings_files.h"
#include "controls/canceled_dialog.h"
#include "display/pane_hooks.h"
#include "display/pane_render.h"
#include "framework/amount_blend.h"
#include "image/area_average.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/generated/generator_fields.h"
#include "transformations/split_preview.h"
#include "transformations/transformation_table.h"

// Runs the window in which a transformation's settings are edited, with the parts that differ
// supplied by a transformation_window_steps record of flags and callbacks.
// open_transformation_window builds the record, binds it to an image and creates the window; from
// WM_CREATE on the window owns the record, and WM_DESTROY frees it. A changed control reaches the
// window procedure, which updates the run's settings and calls preview_transformation; that
// rewrites the image's command line and then computes the output, defers it or shows a reduced
// one. confirm and cancel end the edit, using the pending, unchanged and touched flags to decide
// what must still be computed.
transformation_window_hooks window_hooks = {};

// A window may keep its settings files under a title of its own; otherwise the title of the
// transformation serves. Loading, saving, clearing and testing for files all go through here, so
// they agree on the same files.
const char16_t *settings_title_of(const transformation_window_steps *ws)
{
    return ws->settings_title ? ws->settings_title : ws->steps->title;
}

// The out buffer must hold 300 characters. An extension given by the window is used as it stands,
// so it has to bring its own dot, while the fallback puts a dot before the class name.
void extension_of(const transformation_window_steps *ws, char16_t *out)
{
    if (ws->settings_extension)
        format_text_c(out, 300, u"%s", ws->settings_extension);
    else
        format_text_c(out, 300, u".%s", ws->class_name);
}

namespace
{

// A command line has no fixed length: its writers are called with a larger buffer until the
// text fits in it with room to spare.  A writer that answers the whole length it needs is
// called once more with that much, so that long lines (a lookup table's) are written twice at
// most.
template<typename writer> std::u16string write_growing(writer write)
{
    // The buffer starts at 4096 characters. A writer that answers a negative number ends the loop
    // with an empty text.
    std::u16string text;
    for (size_t size = 4096;;)
    {
        text.assign(size, u'\0');
        const int n = write(text.data(), size);
        if (n < 0)
            return std::u16string();
        // An answer of size - 1 could also mean a text that was cut, so one more free place is
        // demanded. With size 4096 an answer of 4094 is accepted (4095 < 4096), but 4095 leads to
        // another round. At the ceiling of 1 << 28 the text is accepted as it is, cut to size - 1
        // when it is longer.
        if (size_t(n) + 1 < size || size >= (size_t(1) << 28))
        {
            text.resize(size_t(n) < size ? size_t(n) : size - 1);
            return text;
        }
        // The buffer at least doubles and goes straight to n + 2 when the writer answered more. An
        // answer of 10000 at size 4096 gives 10002, since 2 * 4096 is less, and the next round
        // passes because 10001 < 10002. A writer that only reports a full buffer still gets there
        // by doubling.
        size = size_t(n) + 2 > 2 * size ? size_t(n) + 2 : 2 * size;
        if (size > (size_t(1) << 28))
            size = size_t(1) << 28;
    }
}

// Used both to create the window and to work out its outer size from the client size in
// create_window_controls. The two must agree, or the controls would not fit the client area.
DWORD window_style_of(const transformation_window_steps *ws)
{
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    if (!ws->fixed_size)
        style |= WS_THICKFRAME;
    if (ws->minimize_box)
        style |= WS_MINIMIZEBOX;
    if (ws->maximize_box)
        style |= WS_MAXIMIZEBOX;
    return style;
}
constexpr COLORREF gray = 0x808080;
constexpr COLORREF light_gray = 0xC0C0C0;

const char16_t *dialog_name_of(const transformation_window_steps *ws)
{
    return ws->dialog_name ? ws->dialog_name : settings_title_of(ws);
}

// The out buffer must hold 300 characters. A verb of "Load" and a dialog name of "Blur" give "Load
// Blur Settings".
void format_dialog_title(const transformation_window_steps *ws, const char16_t *verb, char16_t *out)
{
    format_text_c(out, 300, u"%s %s Settings", verb, dialog_name_of(ws));
}

const transformation_steps *steps_of(const transformation_window *w)
{
    return w->window_steps->steps;
}

// The result can be null: load_named_settings tests it before writing a mask name into it.
amount_settings *amount_of(transformation_window *w)
{
    return run_amount(&w->run);
}


// The full-size output of the settings, and everything that shows it told.
void preview_full_output(transformation_window *w);

// Zero means success and anything else failure, the same sense as img->failed, into which callers
// store the answer. A run without an image counts as failed.
uint8_t process(transformation_window *w)
{
    if (!w->run.img)
        return 1;
    return steps_of(w)->process(&w->run);
}

void commit_mask_windows(image *img)
{
    if (img && window_hooks.commit_mask_windows)
        window_hooks.commit_mask_windows(img);
}

// Scrolling together makes sense when input and output have the same size, hence the pair
// before_and_after and same_size; sync_scroll_toggle lets a window offer it regardless. Without a
// display mode, or with no_sync_scroll set, it is not offered at all.
bool offers_sync_scroll(const transformation_window_steps *ws)
{
    return ws->has_display_mode && !ws->no_sync_scroll &&
           ((ws->before_and_after && ws->same_size) || ws->sync_scroll_toggle);
}

void apply_sync_scroll(transformation_window *w)
{
    // Without the toggle the panes never scroll together.
    if (w->run.img && window_hooks.set_sync_scroll)
        window_hooks.set_sync_scroll(w->run.img, w->run.sync_scroll != 0 && offers_sync_scroll(w->window_steps));
}

// Only the first extra input is looked at. The count, the array and the slot are each tested
// because a slot may be empty, as after clear_inputs_without_default; null then means that there
// is no second image to show.
image *extra_input_of(const transformation_window *w)
{
    image *img = w->run.img;
    return img && img->input_count > 0 && img->inputs && img->inputs[0] ? get_image_input(img, 0) : nullptr;
}

// The input side shows an extra input that is missing or not of the working input's size.
bool shown_input_misfits(const transformation_window *w)
{
    image *img = w->run.img;
    // A negative shown_input means that the working input itself is on show, which cannot misfit.
    // The question also concerns only the image currently displayed, so for another image the
    // answer is false.
    if (!img || current_image != img || shown_input < 0)
        return false;
    const image *shown =
        shown_input < img->input_count && img->inputs && img->inputs[shown_input] ? get_image_input(img, shown_input)
                                                                                    : nullptr;
    const pixel_buffer *in = w->run.working_input;
    // With a working input of 1024 x 768, an extra input of 800 x 600 misfits, and so does an
    // empty slot or a missing working input.
    return !shown || !in || shown->output.width != in->width || shown->output.height != in->height;
}

// Hidden with the preview alone; button 1 only with a second image, its tip naming it.
void show_input_toggle(transformation_window *w)
{
    const input_toggle_look *look = w->window_steps->input_toggle;
    HWND bar = w->input_toggle;
    image *img = w->run.img;
    if (!look || !bar || !img)
        return;
    image *extra = extra_input_of(w);
    ShowWindow(bar, w->run.display == 1 ? SW_HIDE : SW_SHOW);
    // Button 1 is down only while this image is current and one of its extra inputs is shown; -1
    // stands for the main input.
    select_image_bar_button(bar, current_image == img && shown_input != -1 ? 1 : 0);
    set_image_bar_button_disabled(bar, 1, extra == nullptr);
    if (extra && look->named_tip)
    {
        char16_t caption[360], tip[480];
        format_image_caption(extra, caption);
        format_text_c(tip, 480, look->named_tip, caption);
        set_image_bar_tooltip(bar, 1, tip);
    }
    else
        set_image_bar_tooltip(bar, 1, look->tips[1]);
}

// The display-mode bar, the input toggle, and the synchronized-scrolling toggle, shown only side
// by side and only while the input side shows an image that can scroll with the output.
void show_display_mode(transformation_window *w)
{
    if (w->display_bar)
        select_image_bar_button(w->display_bar, w->run.display);
    // Display mode 2 is side by side, the only mode with two panes to scroll. A misfitting input
    // hides the toggle rather than disabling it.
    if (w->sync_bar)
        ShowWindow(w->sync_bar, w->run.display == 2 && !shown_input_misfits(w) ? SW_SHOW : SW_HIDE);
    show_input_toggle(w);
}

// Side by side, the panes scroll together only while the input side shows an image of the
// working input's size.  What the user chose comes back when it does again.
void follow_shown_input(transformation_window *w)
{
    // With no extra inputs the input side cannot come to show an image of another size, so there
    // is nothing to follow.
    if (!w->run.img || !w->sync_bar || w->window_steps->extra_input_count == 0)
        return;
    if (w->window_steps->sync_scroll_forced)
    {
        // When scrolling is forced there is no user choice to remember: it is derived afresh each
        // time, and is off only side by side with a misfitting input.
        w->run.sync_scroll = w->run.display == 2 && shown_input_misfits(w) ? 0 : 1;
        w->sync_forced_off = 0;
    }
    else if (!shown_input_misfits(w))
    {
        // sync_forced_off records that the window, not the user, switched scrolling off. Take
        // scrolling on in mode 2: choosing a misfitting input sets sync_scroll to 0 and the flag
        // to 1; choosing a fitting one sets sync_scroll back to 1 and clears the flag. If the user
        // had it off before, the flag stays 0 and scrolling stays off.
        if (w->sync_forced_off)
            w->run.sync_scroll = 1;
        w->sync_forced_off = 0;
    }
    else if (w->run.display == 2 && w->run.sync_scroll)
    {
        w->run.sync_scroll = 0;
        w->sync_forced_off = 1;
    }
    // The button, the visible bars and the panes are brought into line only after sync_scroll is
    // settled, since all three read it.
    set_image_bar_button_down(w->sync_bar, 0, w->run.sync_scroll != 0);
    show_display_mode(w);
    apply_sync_scroll(w);
}

// A display mode chosen in the window; the preview alone may show the main input again.
void display_mode_chosen(transformation_window *w)
{
    image *img = w->run.img;
    const input_toggle_look *look = w->window_steps->input_toggle;
    // Applies only when the preview is shown alone and the window asks for it. The main input is
    // selected before follow_shown_input runs, so that the misfit test already sees the new input.
    if (img && w->run.display == 1 && look && look->preview_shows_main_input && current_image == img &&
        shown_input != -1)
        select_image_input(img, -1);
    follow_shown_input(w);
    show_display_mode(w);
}

// Carries the settings record into the controls and never the other way, so it must follow each
// change made to the record behind the controls' back, such as a reset, a load or a cancel. It
// starts no preview; callers do that afterwards when they need one.
void refresh_controls(transformation_window *w)
{
    if (w->amount)
        set_amount_control_settings(w->amount, amount_of(w));
    if (w->window_steps->refresh_controls)
        w->window_steps->refresh_controls(w);
    show_display_mode(w);
    if (w->sync_bar)
        set_image_bar_button_down(w->sync_bar, 0, w->run.sync_scroll != 0);
    if (w->auto_preview_bar)
    {
        set_image_bar_button_down(w->auto_preview_bar, 0, w->run.auto_preview != 0);
        // While the preview is automatic the manual preview button has nothing to do and is
        // disabled.
        set_image_bar_button_disabled(w->preview_bar, 0, w->run.auto_preview != 0);
    }
    if (w->run.img)
    {
        set_display_mode(w->run.img, w->run.display);
        apply_sync_scroll(w);
    }
}

// Defaults and then the "Default" file, when there is one.
void reset_to_defaults(transformation_window *w, bool with_amount)
{
    // The built-in defaults are applied first with no arguments, so that a Default file which
    // lacks some keys still leaves each setting defined.
    reset_transformation_settings(&w->run, 0, nullptr, with_amount);
    arg_list args;
    // load_default_settings answers true when nothing was loaded; the built-in defaults then
    // stand.
    if (load_default_settings(w->window_steps, &args))
        return;
    if (with_amount)
    {
        // The file's masks are put into the image's slots before the amount defaults are set,
        // because those defaults take the names of masks that are present. The file's own keys are
        // parsed last and so win over both.
        load_mask_settings_keys(args.count, args.tokens, w->run.img);
        init_default_amount_settings(amount_of(w), w->run.img);
    }
    if (reset_transformation_settings(&w->run, args.count, args.tokens, with_amount))
        report_error(u"Illegal %s command line", steps_of(w)->title);
}

// Loads a settings file under the given name; a null name comes from the menu's Load entry. When
// the load does not succeed the function returns before it has touched the masks, the settings or
// the controls.
void load_named_settings(transformation_window *w, const char16_t *name)
{
    const char16_t *title = settings_title_of(w->window_steps);
    char16_t extension[300], dialog_title[300];
    extension_of(w->window_steps, extension);
    format_dialog_title(w->window_steps, u"Load", dialog_title);
    arg_list args;
    if (load_settings_file(&args, steps_of(w)->command, name, title, extension, dialog_title,
                           dialog_name_of(w->window_steps)) != outcome::ok)
        return;
    // The old amount mask is closed before the file's masks take the slots, and the amount
    // defaults are set after them. A line that fails to parse has by then changed part of the
    // settings, which is why the error path goes back to complete defaults.
    close_amount_mask(amount_of(w));
    load_mask_settings_keys(args.count, args.tokens, w->run.img);
    init_default_amount_settings(amount_of(w), w->run.img);
    // A file without the display keys leaves the display as the user has it.
    const int32_t display = w->run.display, sync_scroll = w->run.sync_scroll;
    if (reset_transformation_settings(&w->run, args.count, args.tokens, true))
    {
        report_error(u"Error in settings file");
        reset_to_defaults(w, true);
    }
    else
    {
        int at = 0;
        // The loaded amount takes the window's own mask name unless the file names one.
        if (w->window_steps->loaded_mask_name && amount_of(w))
        {
            copy_text_limited(amount_of(w)->mask_name, w->window_steps->loaded_mask_name, amount_text_size - 1);
            // The whole line was parsed before the window's mask name was copied in, so the amount
            // key is parsed a second time; otherwise the window's name would hide one given by the
            // file.
            parse_amount_settings(args.count, args.tokens, u"amount", amount_of(w));
        }
        if (find_arg(args.count, args.tokens, u"display", &at))
            w->run.display = display;
        if (find_arg(args.count, args.tokens, u"sync_scroll", &at))
            w->run.sync_scroll = sync_scroll;
    }
    refresh_controls(w);
    preview_transformation(w);
}

// Open mask windows are committed first so that their latest strokes are in the slots when the
// masks are appended. The command line carries the masks only for the time of the save and is then
// written again without them.
void save_named_settings(transformation_window *w, const char16_t *name)
{
    const char16_t *title = settings_title_of(w->window_steps);
    char16_t extension[300], dialog_title[300];
    extension_of(w->window_steps, extension);
    format_dialog_title(w->window_steps, u"Save", dialog_title);
    commit_mask_windows(w->run.img);
    serialize_transformation(w);
    append_mask_settings(w->run.img, true);
    save_image_settings_file(w->run.img, name, title, extension, dialog_title, dialog_name_of(w->window_steps));
    // The masks live in the slots; the stored line never keeps their tail.
    serialize_transformation(w);
}

// Builds the menu afresh for each click, because its entries depend on which files exist at that
// moment. The choice comes back to this window as WM_COMMAND with a zero lparam and goes on to
// settings_command, or to the transformation for entries it added itself.
void show_settings_menu(transformation_window *w)
{
    const char16_t *title = settings_title_of(w->window_steps);
    char16_t extension[300];
    extension_of(w->window_steps, extension);
    const bool has_default = has_default_settings_file(title, extension);
    const bool has_previous = has_previous_settings_file(title, extension);
    // A command without a row in the transformation table is passed as null, as the window
    // placement entries have no row in which to keep anything.
    const char16_t *command = find_transformation(steps_of(w)->command) ? steps_of(w)->command : nullptr;
    const transformation_window_steps *ws = w->window_steps;
    // An explicit menu kind wins. Otherwise the mask count decides: a window with 2 masks gets the
    // menu with mask entries, one with 0 the plain menu.
    const uint8_t kind = ws->settings_menu != settings_menu_by_masks ? ws->settings_menu
                         : ws->mask_count > 0                        ? uint8_t(settings_menu_masks)
                                                                     : uint8_t(settings_menu_plain);
    HMENU menu = kind == settings_menu_masks ? create_settings_menu_with_masks(has_default, has_previous, command)
                 : kind == settings_menu_short ? create_short_settings_menu(has_default, has_previous)
                                               : create_settings_menu(has_default, has_previous, command);
    if (w->window_steps->extend_settings_menu)
        w->window_steps->extend_settings_menu(w, menu);
    POINT p;
    GetCursorPos(&p);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, p.x, p.y, 0, w->window, nullptr);
    DestroyMenu(menu);
}

// The extra inputs chosen in the window go with a Reset that has no Default file to read them from.
void clear_inputs_without_default(transformation_window *w)
{
    image *img = w->run.img;
    char16_t extension[300];
    extension_of(w->window_steps, extension);
    // With a Default file the inputs stay, since that file may name them. The slots are only
    // emptied here; the images they pointed to are not deleted.
    if (!img || !w->window_steps->reset_clears_inputs ||
        has_default_settings_file(settings_title_of(w->window_steps), extension))
        return;
    for (int i = 0; i < img->input_count; i++)
        img->inputs[i] = nullptr;
}

void close_window_masks(transformation_window *w)
{
    close_amount_mask(amount_of(w));
    if (w->window_steps->close_own_masks)
        w->window_steps->close_own_masks(w);
}

// Entries that change the settings leave the switch with break and reach the common refresh and
// preview at the end. Entries that only touch files or the window placement return, as do the load
// entries, which have refreshed and previewed by themselves.
void settings_command(transformation_window *w, int id)
{
    if (id == menu_reset || id == menu_reset_but_masks)
        clear_inputs_without_default(w);
    switch (id)
    {
    case menu_reset:
        // The masks go before the defaults, which would take their names, and again after, for
        // the masks a Default file brings.  A closed mask makes its amount control report its
        // record: the control holds the reset one by then.
        close_window_masks(w);
        reset_to_defaults(w, true);
        refresh_controls(w);
        close_window_masks(w);
        break;
    case menu_reset_but_masks:
        // A window without masks offers it with nothing to keep.
        if (w->window_steps->mask_count == 0)
            return;
        reset_to_defaults(w, false);
        break;
    case menu_reload_last: load_named_settings(w, u"Previous"); return;
    case menu_save_as: save_named_settings(w, nullptr); return;
    case menu_load: load_named_settings(w, nullptr); return;
    case menu_save_default: save_named_settings(w, u"Default"); return;
    case menu_clear_default:
    {
        char16_t extension[300];
        extension_of(w->window_steps, extension);
        clear_default_settings(settings_title_of(w->window_steps), extension);
        return;
    }
    case menu_set_placement:
    {
        WINDOWPLACEMENT placement{};
        // GetWindowPlacement needs the length field filled in beforehand; 44 is the size of a
        // WINDOWPLACEMENT.
        placement.length = 44;
        GetWindowPlacement(w->window, &placement);
        set_initial_window_placement(steps_of(w)->command, &placement);
        return;
    }
    case menu_reset_placement: reset_initial_window_placement(steps_of(w)->command); return;
    default: return;
    }
    refresh_controls(w);
    preview_transformation(w);
}

// OK (apply false) or Apply.
void confirm(transformation_window *w, bool apply)
{
    image *img = w->run.img;
    if (!img)
        return;
    // A before_confirm that answers true stops the confirmation: the window stays open and nothing
    // has been saved or computed.
    if (w->window_steps->before_confirm && w->window_steps->before_confirm(w))
        return;
    const char16_t *title = settings_title_of(w->window_steps);
    char16_t extension[300];
    extension_of(w->window_steps, extension);
    // Strokes in open mask windows must reach the slots before the line and the masks are written
    // and before the output is processed.
    commit_mask_windows(img);
    serialize_transformation(w);
    // "Previous" is written with the masks, before any processing.
    append_mask_settings(img, false);
    save_settings_file(img->command_line, u"Previous", title, extension, nullptr);
    // The line is written a second time to drop the masks that append_mask_settings added for the
    // "Previous" file.
    serialize_transformation(w);
    set_image_bypass(img, false);
    if (w->split)
        compute_split_output(w);
    else if (img->output_pending)
    {
        // The final flag is raised only around this run, so a transformation can tell the
        // confirmed output from a preview. An output that is not pending already matches the
        // settings and is not computed again.
        w->run.final = 1;
        img->failed = process(w);
        w->run.final = 0;
        img->output_pending = 0;
        w->full_output_pending = 0;
    }
    notify_image_changed(img, true);
    select_image(img);
    // Images below are recomputed unless the edited image was opened with a good, unbypassed
    // output and nothing was previewed since. A new image has unchanged at 0, so they are
    // recomputed for it in any case.
    if (!w->unchanged || w->bypassed_at_open || w->failed_at_open)
        recompute_downstream(img);
    call_autosave_workspace();
    if (!apply)
    {
        // DestroyWindow frees the record through WM_DESTROY, so w must not be used after it.
        DestroyWindow(w->window);
        return;
    }
    close_mask_windows(img);
    // After Apply the images below have seen this output, so a later Cancel has to recompute them.
    // The settings count as unchanged from here, so an OK straight after Apply does not recompute
    // them again.
    w->downstream_touched = 1;
    w->unchanged = 1;
}

// Ends the window without confirming. A newly made image is deleted; an edited one gets its
// snapshot back and is recomputed where needed. With without_restore the window is just destroyed,
// but WM_DESTROY still writes to the image, so the image must exist until that is done.
void cancel(transformation_window *w, bool without_restore)
{
    w->closing = 1;
    if (batch_running)
        batch_stop_request = 1;
    image *img = w->run.img;
    if (img && !img->editing)
    {
        if (!without_restore)
        {
            // The flag is read before anything is torn down, because the record is gone after
            // DestroyWindow. Clearing run.img keeps WM_DESTROY from touching the deleted image.
            const bool touched = w->downstream_touched;
            // The image goes; what hung below it is recomputed when it may have seen the output.
            img->window = nullptr;
            w->run.img = nullptr;
            if (window_hooks.remove_image_and_reselect)
                window_hooks.remove_image_and_reselect(img, touched);
            else
            {
                // The parent is fetched before the image is deleted. The tree's root is not an
                // image to select or recompute, so a top-level image simply goes.
                image *above = img->parent;
                delete_image(img, false);
                if (above && above != image_root)
                {
                    select_image(above);
                    if (touched)
                        recompute_downstream(above);
                }
            }
        }
        DestroyWindow(w->window);
        return;
    }
    if (img && !without_restore)
    {
        set_display_mode(img, 1);
        // A snapshot that answers kept leaves this window open, since the function returns before
        // DestroyWindow. Only the answer restored makes the settings be parsed again from the
        // image's command line and the output be rebuilt.
        const snapshot_restore restored = restore_settings_snapshot(&w->snapshot, img);
        if (restored == snapshot_restore::kept)
            return;
        if (restored == snapshot_restore::restored)
        {
            init_default_amount_settings(amount_of(w), img);
            arg_list args;
            split_args(&args, img->command_line);
            if (reset_transformation_settings(&w->run, args.count, args.tokens, true))
            {
                report_error(u"Error in command line");
                reset_to_defaults(w, true);
            }
            refresh_controls(w);
            // A transformation can put its old output back by itself; processing is skipped when
            // its restore_output answers false, and runs when it answers true or is absent.
            if (!w->window_steps->restore_output || w->window_steps->restore_output(w))
            {
                w->run.final = 1;
                img->failed = process(w);
                w->run.final = 0;
            }
            w->full_output_pending = 0;
            notify_image_changed(img, false);
            if (w->downstream_touched)
                recompute_downstream(img);
            if (frame_window)
                InvalidateRect(frame_window, nullptr, FALSE);
        }
        // Settings put back as they were when a preview at the pane's scale had shown others:
        // the output still has to follow them.
        if (w->full_output_pending)
        {
            // The block above clears full_output_pending, so the output is not computed twice when
            // the snapshot was restored.
            img->failed = process(w);
            w->full_output_pending = 0;
            img->output_pending = 0;
            notify_image_changed(img, false);
        }
        // The frame flips the bypass back, as its own bypass command would; without a frame
        // there is nothing else to refresh.
        if ((is_image_bypassed(img) ? 1 : 0) != w->bypassed_at_open)
        {
            if (frame_window)
                PostMessageW(frame_window, bypass_changed_message, 0, 0);
            else
                set_image_bypass(img, w->bypassed_at_open);
        }
    }
    DestroyWindow(w->window);
}

// Stacks the controls from the top down: the button row, the amount control, the transformation's
// own controls and the split preview. It then sizes the window around them. It runs at WM_CREATE
// and again after a density change, so it must take its values from the record and not from
// earlier controls.
void create_window_controls(HWND window, transformation_window *w)
{
    const transformation_window_steps *ws = w->window_steps;
    const int s = w->font.spacing;
    int row_width = create_button_row_with_input_toggle(
        s, s, window, &w->cancel, &w->ok, &w->apply, &w->help, &w->settings_button, &w->display_bar,
        ws->has_display_mode ? w->run.display : -1, &w->sync_bar,
        offers_sync_scroll(ws) ? w->run.sync_scroll : -1,
        ws->before_and_after, &w->auto_preview_bar, &w->preview_bar, ws->has_auto_preview ? w->run.auto_preview : -1,
        &w->font, ws->input_toggle ? &w->input_toggle : nullptr);
    if (w->input_toggle)
        for (int i = 0; i < 2; i++)
        {
            set_image_bar_button_bitmap(w->input_toggle, i, ws->input_toggle->bitmaps[i]);
            set_image_bar_tooltip(w->input_toggle, i, ws->input_toggle->tips[i]);
        }
    if (ws->sync_scroll_forced)
        follow_shown_input(w);
    show_display_mode(w);
    // With a spacing of 8 and buttons of 32, the first control below the row starts at 2 * 8 + 32
    // = 48.
    int y = 2 * s + w->font.button_size;
    if (ws->has_amount)
    {
        const int amount_width = row_width - 2 * s;
        w->amount = create_amount_control(s, y, amount_width, window, amount_control_id, amount_of(w));
        // The amount control decides its own height, so it is measured after creation before y
        // moves on.
        RECT r{};
        GetWindowRect(w->amount, &r);
        y += (r.bottom - r.top) + s;
    }
    int own_width = 0;
    if (ws->create_controls)
        y += ws->create_controls(w, s, y, &own_width) + s;
    // The wider of the two parts sets the width: a row of 400 with own controls of 390 and spacing
    // 8 gives 390 + 16 = 406. The split preview may then enlarge both width and y.
    int width = row_width > own_width + 2 * s ? row_width : own_width + 2 * s;
    if (ws->in_window_preview)
        create_split_preview(w, width, y, &width, &y);
    RECT client{0, 0, width, y};
    AdjustWindowRectExForDpi(&client, window_style_of(ws), FALSE, 0, GetDpiForWindow(window));
    SetWindowPos(window, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The size that just holds the controls becomes the smallest size the user may drag the window
    // to, as answered to WM_GETMINMAXINFO.
    w->min_width = client.right - client.left;
    w->min_height = client.bottom - client.top;
}

// TRUE tells EnumChildWindows to go on with the next child; FALSE would end the walk there.
BOOL destroy_child(HWND child, LPARAM)
{
    DestroyWindow(child);
    return TRUE;
}

// A new monitor density: the font and every control made again, the window sized to them.
void transformation_window_rebuild_for_dpi(transformation_window *w, const RECT *suggested)
{
    HWND window = w->window;
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The amount control's state is copied into the record before the control is destroyed,
    // because the new control is created from that record.
    if (w->amount)
        get_amount_control_settings(w->amount, amount_of(w));
    EnumChildWindows(window, destroy_child, 0);
    // The handles are cleared at once. Creating and resizing send messages to this window, and
    // handlers such as WM_SIZE use w->amount whenever it is not null.
    w->cancel = w->ok = w->apply = w->help = w->settings_button = nullptr;
    w->auto_preview_bar = w->preview_bar = w->display_bar = w->sync_bar = w->amount = w->input_toggle = nullptr;
    delete_gdi_object((HGDIOBJ *)&w->font.font);
    init_ui_font(window, &w->font);
    create_window_controls(window, w);
    RECT r;
    GetWindowRect(window, &r);
    int x = r.left, y = r.top;
    if (window_hooks.fit_popup_on_monitor)
        window_hooks.fit_popup_on_monitor(window, r.right - r.left, r.bottom - r.top, &x, &y);
    // Only the position is changed here, as create_window_controls has already set the size. The
    // fit on the monitor has to follow that sizing because it needs the new width and height.
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    refresh_controls(w);
    InvalidateRect(window, nullptr, TRUE);
}

// The display mode as the input now stands: its input when bypassed, else its output.
void follow_input(transformation_window *w)
{
    image *img = w->run.img;
    if (!img)
        return;
    // A stale output is brought up to date before the panes are told to show it.
    if (img->output_pending)
        preview_transformation(w);
    if (batch_running)
        call_refresh_current_display();
    else
        w->run.display = is_image_bypassed(img) ? 0 : 1;
    set_display_mode(img, w->run.display);
    show_display_mode(w);
    call_invalidate_image_panes();
}

// Swaps the input under an open window. The old pixel type is kept first so that input_replaced
// can compare it with the new one, and the output is marked pending because follow_input computes
// it only then.
void replace_input(transformation_window *w, image *parent)
{
    const uint32_t previous_type = w->working_type;
    take_working_input(&w->run, parent);
    w->working_type = w->run.working_input ? w->run.working_input->type : pixel_type_none;
    if (w->window_steps->input_replaced)
        w->window_steps->input_replaced(w, previous_type);
    if (w->run.img)
        w->run.img->output_pending = 1;
    // The transformation's own view of the input (histograms, limits) comes before the preview.
    if (w->window_steps->control_message)
        w->window_steps->control_message(w, input_replaced_message, (WPARAM)parent, 0);
    follow_input(w);
}

// A pressed button (or check box) keeps the focus, and Esc and Enter would go to it and be lost:
// the window takes the focus back once the click is answered (the window may be gone by then).
void take_focus_from_button(HWND window, WPARAM wparam, LPARAM lparam)
{
    HWND from = reinterpret_cast<HWND>(lparam);
    // The notification must be a click from a live window that has the focus and calls itself a
    // button; an edit field keeps its focus. Esc and Enter arrive here with an lparam of 1, which
    // is no window, and fall out at the IsWindow test.
    if (HIWORD(wparam) != BN_CLICKED || !IsWindow(window) || !IsWindow(from) || GetFocus() != from ||
        !(SendMessageW(from, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON))
        return;
    SetFocus(window);
}

// Offers each message first to the split preview and then to the transformation's window_message;
// either can claim it by answering true, which skips the common handling. A window_message must
// therefore not claim WM_CREATE or WM_DESTROY, on which the record's binding and release depend.
// Before WM_CREATE and after WM_DESTROY w is null, hence the tests throughout.
LRESULT transformation_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    transformation_window *w = get_transformation_window(window);
    if (w && w->split)
    {
        LRESULT result = 0;
        if (split_preview_message(w, message, wparam, lparam, &result))
            return result;
    }
    // A control's click reaches the transformation after the common click handling below.
    if (w && w->window_steps->window_message && message != control_clicked_message)
    {
        LRESULT result = 0;
        if (w->window_steps->window_message(w, message, wparam, lparam, &result))
            return result;
    }
    switch (message)
    {
    case WM_CREATE:
    {
        // The record arrives as the creation parameter and is kept in the window's extra bytes,
        // where get_transformation_window finds it for each later message. It must be stored
        // before the controls are made, since they send messages here already.
        w = (transformation_window *)((CREATESTRUCTW *)lparam)->lpCreateParams;
        SetWindowLongPtrW(window, 0, (LONG_PTR)w);
        w->window = window;
        init_ui_font(window, &w->font);
        create_window_controls(window, w);
        if (window_hooks.place_tool_window)
            window_hooks.place_tool_window(window, steps_of(w)->command);
        image *img = w->run.img;
        set_image_bypass(img, true);
        notify_image_changed(img, false);
        // Read before the first preview, which overwrites img->failed with its own result. An
        // image that failed at opening is computed afresh even if its settings stay as they were.
        w->failed_at_open = img->failed;
        set_image_bypass(img, false);
        if (w->split && (!img->editing || batch_running || w->failed_at_open))
        {
            // The full-size output starts as the input, waiting for Run or OK.
            img->failed = copy_pixel_buffer(w->run.working_input, w->run.output) ? 1 : 0;
            preview_transformation(w);
        }
        else if (!img->editing || batch_running || w->failed_at_open)
        {
            // A new image, a batch run or a failed output needs computing now. Marking it pending
            // first keeps it so when the automatic preview is off and preview_transformation
            // returns early.
            img->output_pending = 1;
            preview_transformation(w);
        }
        else
        {
            // An edited image with a good output keeps it, as it already fits the settings the
            // window opens with, and opening costs no run.
            img->output_pending = 0;
            if (w->split)
                refresh_split_preview(w, false);
        }
        select_image(img);
        set_display_mode(img, w->run.display);
        apply_sync_scroll(w);
        show_display_mode(w);
        if (img->editing)
            call_fit_image_display(img);
        else if (window_hooks.copy_view_from_image && w->run.input)
            window_hooks.copy_view_from_image(img, w->run.input);
        // Taken after the opening preview, as that may have rewritten the command line. This is
        // the state Cancel returns an edited image to.
        take_settings_snapshot(&w->snapshot, img);
        w->closing = w->downstream_touched = w->amount_just_changed = 0;
        // Set after the opening preview, which clears the flag. An edited image starts as
        // unchanged, a new one does not, so confirming a new one recomputes what lies below it.
        w->unchanged = img->editing;
        return 0;
    }
    case WM_DESTROY:
        if (w)
        {
            delete_gdi_object((HGDIOBJ *)&w->font.font);
            remove_popup_window(window);
            free_pixel_buffer(&w->run.working_copy);
            if (w->split)
            {
                if (is_probe_owner(window))
                    release_probe();
                free_split_preview(w->split);
                w->split = nullptr;
            }
            // Skipped when cancel has already removed the image and cleared run.img. Otherwise the
            // image outlives its window, so the panes go back to the output, its mask windows
            // close and its pointer to this window is dropped.
            if (w->run.img)
            {
                w->run.display = 1;
                set_display_mode(w->run.img, 1);
                close_mask_windows(w->run.img);
                w->run.img->window = nullptr;
            }
            // The transformation releases what its state holds before the state and settings
            // blocks are freed; the record itself goes after them, because it holds the pointers.
            if (steps_of(w)->free_state)
                steps_of(w)->free_state(&w->run);
            free_settings_snapshot(&w->snapshot);
            std::free(w->run.settings);
            std::free(w->run.state);
            std::free(w);
            SetWindowLongPtrW(window, 0, 0);
        }
        return 0;
    case WM_SIZE:
        if (!w)
            break;
        if (wparam == SIZE_MINIMIZED)
        {
            if (window_hooks.place_tool_window)
                window_hooks.place_tool_window(window, steps_of(w)->command);
        }
        else
        {
            if (w->amount)
            {
                // The amount control follows the width; its height is its mode's.
                RECT r;
                GetWindowRect(w->amount, &r);
                // A client width of 400 with a spacing of 8 gives the control 384, one margin on
                // each side. The lower bound of 1 keeps a very narrow window from passing zero or
                // a negative width.
                const int width = (int)LOWORD(lparam) - 2 * w->font.spacing;
                SetWindowPos(w->amount, nullptr, 0, 0, width > 1 ? width : 1, r.bottom - r.top,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            const transformation_window_steps *ws = w->window_steps;
            const int right = (int)LOWORD(lparam) - w->font.spacing;
            extend_controls(w, ws->wide_controls, right);
            // The style bit is read instead of calling IsWindowVisible, which would also be false
            // while this window itself is hidden. A filling control that has been hidden is left
            // alone.
            HWND filling = ws->filling_control ? GetDlgItem(window, ws->filling_control) : nullptr;
            if (filling && (GetWindowLongW(filling, GWL_STYLE) & WS_VISIBLE))
            {
                const int32_t fill[] = {ws->filling_control, 0};
                extend_controls(w, fill, right, (int)HIWORD(lparam) - w->font.spacing);
            }
        }
        return 0;
    case WM_DPICHANGED:
        if (w)
            transformation_window_rebuild_for_dpi(w, (const RECT *)lparam);
        return 0;
    case WM_COMMAND:
        if (!w)
            break;
        // Buttons of the row come with a non-zero lparam, menu entries with zero, so a menu id can
        // not pass for OK or Cancel. Control messages need a non-zero lparam too, unless the
        // window extends the settings menu, whose added entries then reach control_message. A true
        // answer there asks for a preview.
        if ((LOWORD(wparam) == button_ok || LOWORD(wparam) == button_apply) && lparam)
            confirm(w, LOWORD(wparam) == button_apply);
        else if (LOWORD(wparam) == button_cancel && lparam)
            cancel(w, false);
        else if (HIWORD(wparam) == 0 && LOWORD(wparam) >= menu_reset && LOWORD(wparam) <= menu_reset_placement)
            settings_command(w, LOWORD(wparam));
        else if ((lparam || w->window_steps->extend_settings_menu) && w->window_steps->control_message &&
                 w->window_steps->control_message(w, message, wparam, lparam))
            preview_transformation(w);
        // OK or Cancel may have destroyed the window and freed w by now, so only the handle is
        // passed on.
        take_focus_from_button(window, wparam, lparam);
        return 0;
    case WM_CLOSE:
        if (w)
            cancel(w, false);
        return 0;
    case close_without_restore_message:
        // The image is being deleted or abandoned: close at once, restoring nothing.
        if (w)
            cancel(w, true);
        return 0;
    case WM_CHAR:
        // 27 is Esc and 13 is Enter. The lparam of 1 makes the message pass for a button click, as
        // WM_COMMAND ignores these ids when lparam is zero.
        if (wparam == 27)
            SendMessageW(window, WM_COMMAND, button_cancel, 1);
        else if (wparam == 13)
            SendMessageW(window, WM_COMMAND, button_ok, 1);
        return 0;
    case WM_GETMINMAXINFO:
        if (w)
        {
            auto *info = (MINMAXINFO *)lparam;
            info->ptMinTrackSize.x = w->min_width;
            info->ptMinTrackSize.y = w->min_height;
            // Not before the controls have given the window its height.
            if (w->window_steps->fixed_height && w->min_height > 0)
                info->ptMaxTrackSize.y = w->min_height;
        }
        return 0;
    case image_bar_click_message:
        if (!w)
            break;
        switch ((int)wparam)
        {
        case button_help: show_help_topic(w->window_steps->help_topic); break;
        case button_settings: show_settings_menu(w); break;
        case button_display_mode:
            w->run.display = get_image_bar_first_down(w->display_bar);
            if (w->run.img)
                set_display_mode(w->run.img, w->run.display);
            // An output left pending while only the input was shown is computed now that it comes
            // into view, unless the automatic preview is off.
            if (w->run.display != 0 && w->run.img && w->run.img->output_pending)
                preview_transformation(w);
            display_mode_chosen(w);
            break;
        case button_input_toggle:
            if (w->run.img && w->input_toggle && lparam >= 0)
            {
                // Mask windows are closed before the input side changes. Button 1 selects extra
                // input 0 if there is one; everything else goes back to the main input, -1. The
                // message sent afterwards lets the scrolling and the bars follow the new input.
                close_mask_windows(w->run.img);
                select_image_input(w->run.img, lparam == 1 && extra_input_of(w) ? 0 : -1);
                SendMessageW(window, layout_changed_message, 0, 0);
            }
            break;
        case button_sync_scroll:
            w->run.sync_scroll = is_image_bar_button_down(w->sync_bar, 0) ? 1 : 0;
            apply_sync_scroll(w);
            serialize_transformation(w);
            break;
        case button_auto_preview:
            w->run.auto_preview = is_image_bar_button_down(w->auto_preview_bar, 0) ? 1 : 0;
            set_image_bar_button_disabled(w->preview_bar, 0, w->run.auto_preview != 0);
            // Switching the automatic preview on catches up with changes made while it was off.
            if (w->run.img && w->run.img->output_pending)
                preview_transformation(w);
            break;
        case button_preview:
            if (w->run.auto_preview == 0)
            {
                // preview_transformation stops early when auto_preview is 0, so the flag is raised
                // for this one call. The line written during the call then says 1, and it is
                // written again once the flag is back at 0.
                w->run.auto_preview = 1;
                preview_transformation(w);
                w->run.auto_preview = 0;
                serialize_transformation(w);
            }
            else
                preview_transformation(w);
            break;
        default:
            // The transformation's own bars.
            if (w->window_steps->control_message && w->window_steps->control_message(w, message, wparam, lparam))
                preview_transformation(w);
            break;
        }
        return 0;
    case amount_changed_message:
        if (w && w->amount && wparam == amount_control_id)
        {
            get_amount_control_settings(w->amount, amount_of(w));
            // Makes the next preview skip committing the mask windows, which a mere change of the
            // amount does not call for. The flag lasts for one preview.
            w->amount_just_changed = 1;
            preview_transformation(w);
            call_invalidate_browser(true);
        }
        else if (w && w->window_steps->control_message && w->window_steps->control_message(w, message, wparam, lparam))
        {
            w->amount_just_changed = 1;
            preview_transformation(w);
            call_invalidate_browser(true);
        }
        return 0;
    case set_display_mode_message:
        // A mode equal to the present one is ignored, which spares a redraw and a possible
        // preview.
        if (w && w->run.img && (int32_t)lparam != w->run.display)
        {
            w->run.display = (int32_t)lparam;
            set_display_mode(w->run.img, w->run.display);
            if (w->run.img->output_pending)
                preview_transformation(w);
            display_mode_chosen(w);
        }
        return 0;
    case input_changed_message:
        if (w)
            follow_input(w);
        return 0;
    case input_replaced_message:
        if (w)
            replace_input(w, (image *)wparam);
        return 0;
    case image_inserted_after_message:
        if (w && w->run.working_input && w->run.output)
        {
            // An image put in below may already have used this output. The present flag goes in as
            // the starting value, and a Cancel later recomputes below when the flag is set.
            bool differ = w->downstream_touched != 0;
            mark_if_pixel_buffers_differ(w->run.working_input, w->run.output, &differ);
            w->downstream_touched = differ ? 1 : 0;
        }
        return 0;
    case control_clicked_message:
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        if (w && w->run.img)
        {
            // A click in the window ends work in the panes: the probe is released and the mask
            // strokes are committed before the display mode and the scrolling are applied again.
            release_probe();
            commit_mask_windows(w->run.img);
            set_display_mode(w->run.img, w->run.display);
            apply_sync_scroll(w);
            // A transformation that probes takes the probe back, as does a previewed crop.
            if (w->split)
                take_split_preview_probe(w);
        }
        // Only after the release can a window take its overlay back: taken before, the release
        // would drop it and the figure would vanish from the panes.
        if (w && w->window_steps->window_message)
        {
            LRESULT result = 0;
            // The message is passed as control_clicked_message even for a plain mouse press, so
            // the transformation has one case to handle. Its result is dropped, because the
            // default handling must still run for a press.
            w->window_steps->window_message(w, control_clicked_message, wparam, 0, &result);
        }
        if (w && w->run.img && w->window_steps->control_message)
            w->window_steps->control_message(w, control_clicked_message, wparam, 0);
        // Mouse presses go on to DefWindowProcW, which a press on the caption needs for moving the
        // window; the application's own message is finished here.
        if (message == control_clicked_message)
            return 0;
        break;
    case image_deselected_message:
        if (w && w->run.img)
        {
            close_mask_windows(w->run.img);
            if (w->closing && !w->run.img->editing)
                SendMessageW(window, WM_COMMAND, button_ok, 1);
        }
        return 0;
    case toggle_display_message:
        if (w && w->run.img)
        {
            commit_mask_windows(w->run.img);
            // Switches between input and output: 0 becomes 1, while 1 and 2 both become 0. Side by
            // side is thus left but never entered by this toggle.
            w->run.display = w->run.display == 0 ? 1 : 0;
            set_display_mode(w->run.img, w->run.display);
            if (w->run.display != 0 && w->run.img->output_pending)
                preview_transformation(w);
            display_mode_chosen(w);
        }
        return 0;
    case shown_input_changing_message:
        if (w && w->run.img)
            close_mask_windows(w->run.img);
        return 0;
    case layout_changed_message:
    case input_removed_message:
        // The shown input or the extra inputs changed: the toggle and the scrolling follow.
        if (w && w->window_steps->control_message && w->window_steps->control_message(w, message, wparam, lparam))
            preview_transformation(w);
        if (w)
        {
            // Runs after the transformation has answered, so that any change it made to its inputs
            // is already counted in the misfit test.
            follow_shown_input(w);
            show_display_mode(w);
            call_invalidate_image_panes();
        }
        return 0;
    case reopen_mask_message:
        // For this message wparam is the mask slot; slot 0 belongs to the common amount control
        // when the window has one, any other slot to the transformation.
        if (w && w->amount && wparam == 0)
            reopen_amount_mask_window(w->amount);
        else if (w && w->window_steps->control_message && w->window_steps->control_message(w, message, wparam, lparam))
            preview_transformation(w);
        return 0;
    case mask_changed_message:
        // Slot 0 without the common amount control belongs to the transformation's own.
        if (w && (image *)wparam == w->run.img && lparam == 0 && w->amount)
            SendMessageW(w->amount, mask_changed_message, wparam, 0);
        else if (w && (image *)wparam == w->run.img && w->window_steps->control_message)
            w->window_steps->control_message(w, message, wparam, lparam);
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, light_gray);
        // The returned brush paints the control's background and matches the text background set
        // above. It is a stock object, so nobody has to delete it.
        return (LRESULT)GetStockObject(LTGRAY_BRUSH);
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, gray);
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    default:
        // Only messages from WM_APP upwards are offered here, so ordinary system messages go
        // straight to the default handling. A true answer means handled and asks for a preview.
        if (w && w->window_steps->control_message && message >= WM_APP &&
            w->window_steps->control_message(w, message, wparam, lparam))
        {
            preview_transformation(w);
            return 0;
        }
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

// Valid only for windows of this kind, as the extra bytes of another class mean something else;
// test an unknown handle with is_transformation_window first. The answer is null before WM_CREATE
// and after WM_DESTROY.
transformation_window *get_transformation_window(HWND window)
{
    return (transformation_window *)GetWindowLongPtrW(window, 0);
}

// Recognizes the window by its procedure, not by its class name, because each transformation
// registers a class of its own with the same procedure. A window that has been subclassed would
// not be recognized.
bool is_transformation_window(HWND window)
{
    return window && GetWindowLongPtrW(window, GWLP_WNDPROC) == (LONG_PTR)transformation_window_proc;
}

// True means that nothing was loaded, because there is no Default file or it could not be read;
// args is to be used only after false.
bool load_default_settings(const transformation_window_steps *window_steps, arg_list *args)
{
    const transformation_steps *steps = window_steps->steps;
    char16_t extension[300];
    extension_of(window_steps, extension);
    const char16_t *title = settings_title_of(window_steps);
    if (!has_default_settings_file(title, extension))
        return true;
    return load_settings_file(args, steps->command, u"Default", title, extension, nullptr) != outcome::ok;
}

// Runs a transformation without a window. An empty argument list takes the Default file when the
// window's steps ask for it; otherwise the arguments go through as given. The loaded args live
// until the run has returned, since its tokens point into them.
uint8_t run_window_transformation(const transformation_window_steps *window_steps, image *input, image *output,
                                  int count, char16_t **tokens)
{
    arg_list args;
    if (count <= 0 && window_steps->replay_reads_default && !load_default_settings(window_steps, &args))
        return run_transformation(window_steps->steps, input, output, args.count, args.tokens);
    return run_transformation(window_steps->steps, input, output, count, tokens);
}

int rewrite_transformation_line(const transformation_window_steps *window_steps, image *input, int count,
                                const char16_t *const *tokens, char16_t *out, size_t size)
{
    arg_list args;
    if (count <= 0 && window_steps->replay_reads_default && !load_default_settings(window_steps, &args))
        return rewrite_transformation_line(window_steps, input, args.count, args.tokens, out, size);
    replay_run replay;
    // A replay that can not be prepared yields 0, and nothing is written to out.
    if (prepare_replay(&replay, window_steps->steps, input, nullptr))
        return 0;
    reset_transformation_settings(&replay.run, count, tokens, true);
    // A bare record with just the run and the steps filled in, enough for
    // format_transformation_line. A write_line callback therefore must not count on a window or
    // controls: their handles are null here.
    transformation_window w{};
    w.window_steps = window_steps;
    w.run = replay.run;
    const std::u16string line = format_transformation_line(&w);
    return format_text_c(out, size, u"%s", line.c_str());
}

// Builds the line in the order command, version, leading keys, then amount and own keys, then the
// display keys. A write_line callback replaces all of this, version included.
std::u16string format_transformation_line(const transformation_window *w)
{
    const transformation_window_steps *ws = w->window_steps;
    if (ws->write_line)
        return write_growing([w, ws](char16_t *out, size_t size) { return ws->write_line(w, out, size); });
    const transformation_steps *steps = steps_of(w);
    char16_t version[48];
    // A whole version is written as an integer, so 2.0 gives "2"; a version such as 2.5 goes
    // through format_double.
    if (steps->settings_version == (double)(int)steps->settings_version)
        format_int((int)steps->settings_version, version);
    else
        format_double(steps->settings_version, version, 48, 4, true);
    // Numbers are written in C format whatever the user's locale, so that the line can be read
    // back anywhere. The matching end_c_number_format comes after the last number, and a return
    // added in between would leave the format switched.
    begin_c_number_format();
    char16_t amount_text[amount_settings_text_size + 8] = u"";
    if (ws->has_amount)
    {
        char16_t value[amount_settings_text_size];
        format_amount_settings(value, (amount_settings *)w->run.settings);
        format_text_c(amount_text, amount_settings_text_size + 8, u" amount %s", value);
    }
    // display_at is a byte offset into the settings block. The current display values are copied
    // there before write_keys runs, so that it writes them at a place of its own choosing; the
    // common display keys are then left out of the line. A zero offset means the window does not
    // do this.
    if (ws->display_at)
        *reinterpret_cast<line_display *>(static_cast<char *>(w->run.settings) + ws->display_at) = {
            w->run.display, w->run.sync_scroll, w->run.auto_preview};
    std::u16string own, leading;
    if (ws->write_keys)
        own = write_growing([w, ws](char16_t *out, size_t size) { return ws->write_keys(w->run.settings, out, size); });
    if (ws->write_leading_keys)
        leading = write_growing([w, ws](char16_t *out, size_t size)
                                { return ws->write_leading_keys(w->run.settings, out, size); });
    // The format puts no blank between these parts, so each non-empty one must begin with its own,
    // as the amount text does.
    const char16_t *first = ws->keys_before_amount ? own.c_str() : amount_text;
    const char16_t *second = ws->keys_before_amount ? amount_text : own.c_str();
    std::u16string line = write_growing(
        [&](char16_t *out, size_t size)
        {
            int n = format_text_c(out, size, u"%s %s%s%s%s", steps->command, version, leading.c_str(), first, second);
            if (ws->display_at)
                return n;
            // Each addition is made only if the text so far fits, which keeps size - n from
            // wrapping round. When it does not fit, the length goes back to write_growing, which
            // calls again with a larger buffer.
            if (n >= 0 && size_t(n) < size)
                n += format_text_c(out + n, size - size_t(n), u" display %d sync_scroll %d", w->run.display,
                                   w->run.sync_scroll);
            if (ws->has_auto_preview && n >= 0 && size_t(n) < size)
                n += format_text_c(out + n, size - size_t(n), u" auto_preview %d", w->run.auto_preview);
            if (ws->ends_with_blank && n >= 0 && size_t(n) < size)
                n += format_text_c(out + n, size - size_t(n), u" ");
            return n;
        });
    end_c_number_format();
    return line;
}

// Stores the current settings as the image's command line, from which the image can be recomputed
// or its window opened again. Call it after changes to run that happen outside
// preview_transformation.
void serialize_transformation(transformation_window *w)
{
    if (!w->run.img)
        return;
    replace_text(&w->run.img->command_line, format_transformation_line(w).c_str());
}

uint8_t process_proxy(transformation_window *w, const pixel_buffer *input, const pixel_buffer *mask, int32_t origin_x,
                      int32_t origin_y, void *settings, pixel_buffer *result)
{
    // A copy of the run is redirected to the given input, settings and a local output, so the
    // window's own run and the image's output stay as they are. Pointers inside the copy, such as
    // its state, are still shared with the original.
    transformation_run proxy_run = w->run;
    pixel_buffer processed{};
    proxy_run.working_input = input;
    proxy_run.output = &processed;
    proxy_run.origin_x = origin_x;
    proxy_run.origin_y = origin_y;
    proxy_run.settings = settings;
    amount_settings *amount = static_cast<amount_settings *>(settings);
    // The amount is switched off only during processing and put back right after, because the
    // blend below needs its real value. The caller's settings block thus comes back with its
    // amount restored.
    const amount_settings kept = *amount;
    amount->amount = -1; // a disabled amount: the result at full strength, not blended
    const uint8_t failed = w->run.steps->process(&proxy_run);
    *amount = kept;
    if (!failed && (!w->window_steps->has_amount || processed.width != input->width ||
                    processed.height != input->height || processed.type != input->type))
        copy_pixel_buffer(&processed, result); // nothing to blend it with
    else if (!failed)
    {
        // An amount of -1 counts as full strength and a second amount of -1 as equal to the first:
        // 50 and -1 blend with 50 and 50.
        const int32_t level = amount->amount == -1 ? amount_full : amount->amount;
        const int32_t second = amount->second_amount == -1 ? level : amount->second_amount;
        blend_by_amount(input, &processed, mask, level, second, result);
    }
    // After a failed run result is left untouched. The caller owns result and frees it.
    free_pixel_buffer(&processed);
    return failed;
}

namespace
{

// The preview that a user waits on, at the scale the pane shows: the working input reduced to
// the pane's size of the whole image, processed, and drawn in place of the output.  False when
// the window or the view does not allow it (the full-size output is then computed at once).
bool preview_at_pane_scale(transformation_window *w)
{
    const transformation_window_steps *ws = w->window_steps;
    image *img = w->run.img;
    const pixel_buffer *in = w->run.working_input;
    // A window whose output has another size opts in only when that size follows the input's:
    // the input is then reduced as the pane reduces the output.
    const bool input_sized = img && in && img->output.width == in->width && img->output.height == in->height;
    if (!ws->preview_at_pane_scale || (ws->same_size && !input_sized) || ws->top_level || ws->extra_input_count ||
        !img || img != current_image || w->run.display == 0 || !in || !can_area_average(in->type) ||
        !has_pixels(&img->output))
        return false;
    // The reduced preview needs this image's own view in the output pane. Another image shown
    // there, or an overlay with pixels, rules it out.
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    pixel_buffer *overlay = nullptr;
    get_pane_own_view(img, -1, &shown, &view, &display, &overlay);
    if (shown != img || !view || !display || (overlay && has_pixels(overlay)))
        return false;
    const RECT pane = get_output_side_pane();
    // The size the whole image takes in the pane is compared by area, in 64 bits so that the
    // product can not overflow. An output of 4000 x 3000 shown at 1000 x 750 gives 3,000,000
    // against 12,000,000 and goes ahead; shown at 2400 x 1800 it gives 17,280,000 and is refused.
    int32_t zw, zh;
    // Only a reduction by half or more gains enough to be worth a second run.
    if (!get_whole_view_size(img, &pane, view, &zw, &zh) ||
        int64_t(zw) * zh * 4 > int64_t(img->output.width) * img->output.height)
        return false;
    // The input reduced as the pane reduces the output.
    const double factor = double(zw) / img->output.width;
    const int32_t rw = input_sized ? zw : std::max(2, int32_t(std::lround(in->width * factor)));
    const int32_t rh = input_sized ? zh : std::max(2, int32_t(std::lround(in->height * factor)));
    amount_settings *amount = run_amount(&w->run);
    // The mask is reduced to the same size as the input, which lines up only if both had the same
    // size before. Any other mask leaves the work to the full-size run.
    const pixel_buffer *mask = is_amount_mask_in_use(amount) ? get_amount_mask_image(amount) : nullptr;
    if (mask && (mask->type != pixel_type_gray8 || mask->width != in->width || mask->height != in->height))
        return false;

    pixel_buffer reduced{}, reduced_mask{}, result{};
    void *settings = std::malloc(w->run.steps->settings_size);
    bool shown_scaled = false;
    if (settings && !area_average_image(in, &reduced, rw, rh) &&
        (!mask || !area_average_image(mask, &reduced_mask, rw, rh)))
    {
        // The work is done on a byte copy, so scaling and binding leave the window's settings
        // alone. Pointers inside the block are shared with the original, and the copy is therefore
        // freed without freeing anything it points to.
        std::memcpy(settings, w->run.settings, w->run.steps->settings_size);
        // Settings measured in pixels must shrink with the image: an input of 1600 reduced to 400
        // passes 0.25. The full input size is bound afterwards for settings that need to know it.
        if (ws->scale_preview_settings)
            ws->scale_preview_settings(settings, double(rw) / in->width);
        if (ws->bind_preview_input)
            ws->bind_preview_input(settings, in->width, in->height);
        if (!process_proxy(w, &reduced, mask ? &reduced_mask : nullptr, 0, 0, settings, &result))
            shown_scaled = render_display_stand_in(img, &pane, view, display, &result);
    }
    std::free(settings);
    free_pixel_buffer(&reduced);
    free_pixel_buffer(&reduced_mask);
    free_pixel_buffer(&result);
    // Any failure on the way, from memory to drawing, ends here, and the caller then computes the
    // full-size output instead.
    if (!shown_scaled)
        return false;
    img->failed = 0;
    call_invalidate_output_pane();
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
    return true;
}

void preview_full_output(transformation_window *w)
{
    image *img = w->run.img;
    // Cleared before the work, not after: bring_full_output acts only while this flag is set, so a
    // redraw caused by the notification below can not start the same computation again.
    w->full_output_pending = 0;
    img->failed = process(w);
    if (w->window_steps->after_preview)
        w->window_steps->after_preview(w);
    // A new image of its own size is fitted to the pane again.
    notify_image_changed(img, w->window_steps->top_level != 0);
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
    img->output_pending = 0;
}

// A view is about to render the output that a preview at the pane's scale stood in for: it is
// computed now, once for these settings.  Nothing else computes it before OK or Apply, so that
// changes in a row cost only their reduced previews.
void bring_full_output(image *img)
{
    // Reached from rendering, for whatever image is drawn, so the window is first checked to be a
    // transformation window before its extra bytes are read as a record.
    if (!img || !img->window || !is_transformation_window(img->window))
        return;
    transformation_window *w = get_transformation_window(img->window);
    if (w && w->full_output_pending && w->run.img == img && img->output_pending && w->run.auto_preview &&
        !is_image_bypassed(img))
        preview_full_output(w);
}

} // namespace

// The common path after any change of settings. The command line is rewritten in each case but the
// split one, which hands over to refresh_split_preview. The output is then left pending, shown
// reduced with the full size owed, or computed in full.
void preview_transformation(transformation_window *w)
{
    image *img = w->run.img;
    if (!img)
        return;
    // From here on OK recomputes the images below, whether or not the settings really differ.
    w->unchanged = 0;
    if (w->split)
    {
        refresh_split_preview(w, true);
        return;
    }
    if (w->amount_just_changed)
        w->amount_just_changed = 0;
    else
        commit_mask_windows(img);
    serialize_transformation(w);
    if (w->run.auto_preview == 0 || is_image_bypassed(img))
    {
        // With the preview off, or the image bypassed, the output is only marked stale. confirm,
        // follow_input or a later change of display mode picks the mark up.
        img->output_pending = 1;
        return;
    }
    // The full-size output waits until a view needs it or OK or Apply.
    if (w->window && preview_at_pane_scale(w))
    {
        // Both marks are needed: output_pending makes OK and Apply compute the output, and
        // full_output_pending tells bring_full_output and cancel that a reduced preview is on
        // show.
        img->output_pending = 1;
        w->full_output_pending = 1;
        output_render.bring_output_up_to_date = bring_full_output;
        return;
    }
    preview_full_output(w);
}

// True means the text was refused and an error reported; dpi is then left as it was. Accepted
// values lie above 0 and up to 1000000.
bool check_resolution_text(const char16_t *text, double *dpi)
{
    double v;
    // Written as !(v > 0) so that a value that is not a number is refused too, which v <= 0 would
    // let through.
    if (!text || eval_expression(text, &v) || !(v > 0) || v > 1000000)
    {
        report_error_c(u"Illegal image resolution: %s", text ? text : u"");
        return true;
    }
    *dpi = v;
    return false;
}

namespace
{

// The window's record until the window takes it over: freed with what it holds, and the image
// made for it taken out again (or an edited one left), when the window is not made.
struct pending_window
{
    transformation_window *w = nullptr;
    image *made = nullptr;
    image *edited = nullptr;

    pending_window() = default;
    // Copying is ruled out because two owners would free the same record twice and delete the same
    // image twice.
    pending_window(const pending_window &) = delete;
    pending_window &operator=(const pending_window &) = delete;
    ~pending_window()
    {
        if (!w)
            return;
        // The same order as in WM_DESTROY: what the state holds goes first, then the blocks, then
        // the record.
        if (w->run.steps->free_state && w->run.state)
            w->run.steps->free_state(&w->run);
        free_pixel_buffer(&w->run.working_copy);
        std::free(w->run.settings);
        std::free(w->run.state);
        std::free(w);
        // At most one of the two pointers is set. An image made for this window is deleted again;
        // an existing one stays and only loses its editing mark.
        if (made)
            delete_image(made, false);
        else if (edited)
            edited->editing = 0;
    }
};

} // namespace

// With arguments (count above 0) an existing image is opened for editing; without them a new image
// is made, after img or at the top level. Each return of 1 before the window exists lets pending
// undo what was done so far.
uint8_t open_transformation_window(const transformation_window_steps *ws, image *img, int count, char16_t **args)
{
    const transformation_steps *steps = ws->steps;
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = transformation_window_proc;
    // Room for the one pointer to the window's record, 8 bytes in a 64-bit program.
    wc.cbWndExtra = 8;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = ws->class_name;
    RegisterClassW(&wc); // a second registration fails harmlessly
    if (ws->refuse_open && ws->refuse_open())
        return 1;

    pending_window pending;
    pending.w = (transformation_window *)std::calloc(1, sizeof(transformation_window));
    transformation_window *w = pending.w;
    if (!w)
        return 1;
    clear_pixel_buffer(&w->run.working_copy);
    w->window_steps = ws;
    w->run.steps = steps;
    if (alloc_run_records(&w->run, steps))
        return 1;
    image *input = nullptr;
    if (count > 0)
    {
        // An edited image takes its input from its parent, a new one from the image it is put
        // after. A top-level transformation has no input.
        input = img->parent && !ws->top_level ? img->parent : nullptr;
        w->run.img = img;
        img->editing = 1;
        pending.edited = img;
    }
    else
    {
        // The made image is handed to pending right after creation, so that each later failure
        // takes it out of the tree again.
        image *made = nullptr;
        if (ws->top_level ? create_top_level_image(&made, ws->same_size, ws->size_specific, ws->mask_count,
                                                   ws->extra_input_count, bypass_top_level, steps->title)
                          : insert_image_after(&made, img, ws->same_size, ws->size_specific, ws->mask_count,
                                               ws->extra_input_count, bypass_active, steps->title))
            return 1;
        input = ws->top_level ? nullptr : img;
        w->run.img = made;
        made->editing = 0;
        pending.made = made;
    }
    // An image of another size may break what depends on this one's size below it.
    if (!ws->same_size && confirm_size_dependents(w->run.img))
        return 1;
    // Remembered so that cancel can tell whether the bypass has to be switched back.
    w->bypassed_at_open = is_image_bypassed(w->run.img) ? 1 : 0;
    take_working_input(&w->run, input);
    w->working_type = w->run.working_input ? w->run.working_input->type : pixel_type_none;
    w->run.output = &w->run.img->output;
    if (ws->earlier_settings_title || ws->earlier_extension)
    {
        // Settings files kept under an earlier title or extension are moved before the defaults
        // are read below, so that a Default file among them is found.
        char16_t extension[300];
        extension_of(ws, extension);
        move_earlier_settings_files(settings_title_of(ws), extension, ws->earlier_settings_title,
                                    ws->earlier_extension);
    }
    if (count > 0)
    {
        // A line that does not parse is reported, but the window still opens.
        if (reset_transformation_settings(&w->run, count, args, true))
            report_error(u"Illegal %s command line", steps->title);
    }
    else
        reset_to_defaults(w, true);

    call_invalidate_browser(true);
    // WM_CREATE runs inside this call and uses the image, the input, the output and the settings,
    // so all of them are set up above. The size of 100 by 100 is provisional;
    // create_window_controls replaces it.
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, ws->class_name, ws->window_title ? ws->window_title : steps->title, WS_VISIBLE | window_style_of(ws), 100,
                                  100, 100, 100, frame_window, nullptr, nullptr, w);
    if (!window)
        return 1;
    // The window owns the record from WM_CREATE on and frees it at WM_DESTROY.
    pending.w = nullptr;
    // The image points to its window only after creation has succeeded, and WM_DESTROY clears the
    // pointer again.
    w->run.img->window = window;
    add_popup_window(window);
    return 0;
}
