// The life of a transformation window, the same for every transformation.
#include "transformations/transformation_window.h"

#include <cstdlib>
#include <cstring>

#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_windows.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/numbers.h"
#include "framework/recompute.h"
#include "framework/settings_files.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/transformation_table.h"

namespace
{

constexpr size_t line_size = 4096;
constexpr DWORD window_style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
constexpr COLORREF gray = 0x808080;
constexpr COLORREF light_gray = 0xC0C0C0;

const transformation_steps *steps_of(const transformation_window *w)
{
    return w->window_steps->steps;
}

amount_settings *amount_of(transformation_window *w)
{
    return run_amount(&w->run);
}

void extension_of(const transformation_window_steps *ws, char16_t *out)
{
    format_text_c(out, 300, u".%s", ws->class_name);
}

uint8_t process(transformation_window *w)
{
    if (!w->run.img)
        return 1;
    return steps_of(w)->process(&w->run);
}

void refresh_controls(transformation_window *w)
{
    set_amount_control_settings(w->amount, amount_of(w));
    if (w->window_steps->refresh_controls)
        w->window_steps->refresh_controls(w);
    if (w->display_bar)
        select_image_bar_button(w->display_bar, w->run.display);
    if (w->sync_bar)
    {
        set_image_bar_button_down(w->sync_bar, 0, w->run.sync_scroll != 0);
        ShowWindow(w->sync_bar, w->run.display == 2 ? SW_SHOW : SW_HIDE);
    }
    if (w->auto_preview_bar)
    {
        set_image_bar_button_down(w->auto_preview_bar, 0, w->run.auto_preview != 0);
        set_image_bar_button_disabled(w->preview_bar, 0, w->run.auto_preview != 0);
    }
}

// Defaults and then the "Default" file, when there is one.
void reset_to_defaults(transformation_window *w, bool with_amount)
{
    reset_transformation_settings(&w->run, 0, nullptr, with_amount);
    const char16_t *title = steps_of(w)->title;
    char16_t extension[300];
    extension_of(w->window_steps, extension);
    if (!has_default_settings_file(title, extension))
        return;
    arg_list args;
    if (load_settings_file(&args, steps_of(w)->command, u"Default", title, extension, nullptr) != outcome::ok)
        return;
    if (with_amount)
        init_default_amount_settings(amount_of(w), w->run.img);
    if (reset_transformation_settings(&w->run, args.count, args.tokens, with_amount))
        report_error(u"Illegal %s command line", title);
}

void load_named_settings(transformation_window *w, const char16_t *name)
{
    const char16_t *title = steps_of(w)->title;
    char16_t extension[300], dialog_title[300];
    extension_of(w->window_steps, extension);
    format_text_c(dialog_title, 300, u"Load %s Settings", title);
    arg_list args;
    if (load_settings_file(&args, steps_of(w)->command, name, title, extension, dialog_title) != outcome::ok)
        return;
    close_amount_mask(amount_of(w));
    init_default_amount_settings(amount_of(w), w->run.img);
    if (reset_transformation_settings(&w->run, args.count, args.tokens, true))
    {
        report_error(u"Error in settings file");
        reset_to_defaults(w, true);
    }
    refresh_controls(w);
    preview_transformation(w);
}

void save_named_settings(transformation_window *w, const char16_t *name)
{
    const char16_t *title = steps_of(w)->title;
    char16_t extension[300], dialog_title[300];
    extension_of(w->window_steps, extension);
    format_text_c(dialog_title, 300, u"Save %s Settings", title);
    serialize_transformation(w);
    save_image_settings_file(w->run.img, name, title, extension, dialog_title);
}

void show_settings_menu(transformation_window *w)
{
    const char16_t *title = steps_of(w)->title;
    char16_t extension[300];
    extension_of(w->window_steps, extension);
    const bool has_default = has_default_settings_file(title, extension);
    const bool has_previous = has_previous_settings_file(title, extension);
    const char16_t *command = find_transformation(steps_of(w)->command) ? steps_of(w)->command : nullptr;
    HMENU menu = w->window_steps->mask_count > 0 ? create_settings_menu_with_masks(has_default, has_previous, command)
                                                 : create_settings_menu(has_default, has_previous, command);
    POINT p;
    GetCursorPos(&p);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, p.x, p.y, 0, w->window, nullptr);
    DestroyMenu(menu);
}

void settings_command(transformation_window *w, int id)
{
    switch (id)
    {
    case menu_reset:
        reset_to_defaults(w, true);
        close_amount_mask(amount_of(w));
        break;
    case menu_reset_but_masks: reset_to_defaults(w, false); break;
    case menu_reload_last: load_named_settings(w, u"Previous"); return;
    case menu_save_as:
        save_named_settings(w, nullptr);
        serialize_transformation(w);
        return;
    case menu_load: load_named_settings(w, nullptr); return;
    case menu_save_default:
        save_named_settings(w, u"Default");
        serialize_transformation(w);
        return;
    case menu_clear_default:
    {
        char16_t extension[300];
        extension_of(w->window_steps, extension);
        clear_default_settings(steps_of(w)->title, extension);
        return;
    }
    case menu_set_placement:
    {
        WINDOWPLACEMENT placement{};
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
    const char16_t *title = steps_of(w)->title;
    char16_t extension[300];
    extension_of(w->window_steps, extension);
    serialize_transformation(w);
    // "Previous" is written before any processing.
    save_settings_file(img->command_line, u"Previous", title, extension, nullptr);
    set_image_bypass(img, false);
    if (img->output_pending)
        img->failed = process(w);
    notify_image_changed(img, true);
    if (!w->unchanged || w->bypassed_at_open || w->failed_at_open)
        recompute_downstream(img);
    if (!apply)
    {
        DestroyWindow(w->window);
        return;
    }
    close_mask_windows(img);
    w->downstream_touched = 1;
    w->unchanged = 1;
}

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
            const bool touched = w->downstream_touched;
            image *above = img->parent;
            // The image goes; what hung below it is recomputed when it may have seen the output.
            img->window = nullptr;
            w->run.img = nullptr;
            delete_image(img, false);
            if (touched && above && above != image_root)
                recompute_downstream(above);
        }
        DestroyWindow(w->window);
        return;
    }
    if (img && !without_restore)
    {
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
            img->failed = process(w);
            notify_image_changed(img, false);
            if (w->downstream_touched)
                recompute_downstream(img);
        }
        if ((is_image_bypassed(img) ? 1 : 0) != w->bypassed_at_open)
            set_image_bypass(img, w->bypassed_at_open);
    }
    DestroyWindow(w->window);
}

void create_window_controls(HWND window, transformation_window *w)
{
    const transformation_window_steps *ws = w->window_steps;
    const int s = w->font.spacing;
    int row_width = create_button_row(s, s, window, &w->cancel, &w->ok, &w->apply, &w->help, &w->settings_button,
                                      &w->display_bar, ws->has_display_mode ? w->run.display : -1, &w->sync_bar,
                                      ws->has_display_mode && ws->before_and_after ? w->run.sync_scroll : -1,
                                      ws->before_and_after, &w->auto_preview_bar, &w->preview_bar,
                                      ws->has_auto_preview ? w->run.auto_preview : -1, &w->font);
    if (w->sync_bar)
        ShowWindow(w->sync_bar, w->run.display == 2 ? SW_SHOW : SW_HIDE);
    int y = 2 * s + w->font.button_size;
    const int amount_width = row_width - 2 * s;
    w->amount = create_amount_control(s, y, amount_width, window, amount_control_id, amount_of(w));
    RECT r{};
    GetWindowRect(w->amount, &r);
    y += (r.bottom - r.top) + s;
    int own_width = 0;
    if (ws->create_controls)
        y += ws->create_controls(w, s, y, &own_width) + s;
    const int width = row_width > own_width + 2 * s ? row_width : own_width + 2 * s;
    RECT client{0, 0, width, y};
    AdjustWindowRectExForDpi(&client, 0x80CC0000u, FALSE, 0, GetDpiForWindow(window));
    SetWindowPos(window, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    w->min_width = client.right - client.left;
    w->min_height = client.bottom - client.top;
}

LRESULT transformation_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    transformation_window *w = get_transformation_window(window);
    switch (message)
    {
    case WM_CREATE:
    {
        w = (transformation_window *)((CREATESTRUCTW *)lparam)->lpCreateParams;
        SetWindowLongPtrW(window, 0, (LONG_PTR)w);
        w->window = window;
        init_ui_font(window, &w->font);
        create_window_controls(window, w);
        image *img = w->run.img;
        set_image_bypass(img, true);
        notify_image_changed(img, false);
        w->failed_at_open = img->failed;
        set_image_bypass(img, false);
        if (!img->editing || batch_running || w->failed_at_open)
        {
            img->output_pending = 1;
            preview_transformation(w);
        }
        else
            img->output_pending = 0;
        take_settings_snapshot(&w->snapshot, img);
        w->closing = w->downstream_touched = w->amount_just_changed = 0;
        w->unchanged = img->editing;
        return 0;
    }
    case WM_DESTROY:
        if (w)
        {
            delete_gdi_object((HGDIOBJ *)&w->font.font);
            remove_popup_window(window);
            free_pixel_buffer(&w->run.working_copy);
            if (w->run.img)
            {
                close_mask_windows(w->run.img);
                w->run.img->window = nullptr;
            }
            if (steps_of(w)->free_state)
                steps_of(w)->free_state(&w->run);
            free_settings_snapshot(&w->snapshot);
            std::free(w->run.settings);
            std::free(w->run.state);
            std::free(w);
            SetWindowLongPtrW(window, 0, 0);
        }
        return 0;
    case WM_COMMAND:
        if (!w)
            break;
        if ((LOWORD(wparam) == button_ok || LOWORD(wparam) == button_apply) && lparam)
            confirm(w, LOWORD(wparam) == button_apply);
        else if (LOWORD(wparam) == button_cancel && lparam)
            cancel(w, false);
        else if (HIWORD(wparam) == 0 && LOWORD(wparam) >= menu_reset && LOWORD(wparam) <= menu_reset_placement)
            settings_command(w, LOWORD(wparam));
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
            if (w->run.display != 0 && w->run.img && w->run.img->output_pending)
                preview_transformation(w);
            if (w->sync_bar)
                ShowWindow(w->sync_bar, w->run.display == 2 ? SW_SHOW : SW_HIDE);
            break;
        case button_sync_scroll: w->run.sync_scroll = is_image_bar_button_down(w->sync_bar, 0) ? 1 : 0; break;
        case button_auto_preview:
            w->run.auto_preview = is_image_bar_button_down(w->auto_preview_bar, 0) ? 1 : 0;
            set_image_bar_button_disabled(w->preview_bar, 0, w->run.auto_preview != 0);
            if (w->run.img && w->run.img->output_pending)
                preview_transformation(w);
            break;
        case button_preview:
            if (w->run.auto_preview == 0)
            {
                w->run.auto_preview = 1;
                preview_transformation(w);
                w->run.auto_preview = 0;
                serialize_transformation(w);
            }
            else
                preview_transformation(w);
            break;
        }
        return 0;
    case amount_changed_message:
        if (w && wparam == amount_control_id)
        {
            get_amount_control_settings(w->amount, amount_of(w));
            w->amount_just_changed = 1;
            preview_transformation(w);
        }
        return 0;
    case mask_changed_message:
        if (w && (image *)wparam == w->run.img && lparam == 0)
            SendMessageW(w->amount, mask_changed_message, wparam, 0);
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, light_gray);
        return (LRESULT)GetStockObject(LTGRAY_BRUSH);
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, gray);
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    default:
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

transformation_window *get_transformation_window(HWND window)
{
    return (transformation_window *)GetWindowLongPtrW(window, 0);
}

int format_transformation_line(const transformation_window *w, char16_t *out, size_t size)
{
    const transformation_steps *steps = steps_of(w);
    char16_t amount_text[amount_settings_text_size];
    format_amount_settings(amount_text, (amount_settings *)w->run.settings);
    char16_t own[line_size] = u"";
    if (w->window_steps->write_keys)
        w->window_steps->write_keys(w->run.settings, own, line_size);
    char16_t version[48];
    if (steps->settings_version == (double)(int)steps->settings_version)
        format_int((int)steps->settings_version, version);
    else
        format_double(steps->settings_version, version, 48, 4, true);
    begin_c_number_format();
    const int n =
        format_text_c(out, size, u"%s %s amount %s%s display %d sync_scroll %d auto_preview %d", steps->command,
                      version, amount_text, own, w->run.display, w->run.sync_scroll, w->run.auto_preview);
    end_c_number_format();
    return n;
}

void serialize_transformation(transformation_window *w)
{
    if (!w->run.img)
        return;
    char16_t line[line_size];
    format_transformation_line(w, line, line_size);
    replace_text(&w->run.img->command_line, line);
}

void preview_transformation(transformation_window *w)
{
    image *img = w->run.img;
    if (!img)
        return;
    w->unchanged = 0;
    w->amount_just_changed = 0;
    serialize_transformation(w);
    if (w->run.auto_preview == 0 || is_image_bypassed(img))
    {
        img->output_pending = 1;
        return;
    }
    img->failed = process(w);
    notify_image_changed(img, false);
    img->output_pending = 0;
}

uint8_t open_transformation_window(const transformation_window_steps *ws, image *img, int count, char16_t **args)
{
    const transformation_steps *steps = ws->steps;
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = transformation_window_proc;
    wc.cbWndExtra = 8;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = ws->class_name;
    RegisterClassW(&wc); // a second registration fails harmlessly

    auto *w = (transformation_window *)std::calloc(1, sizeof(transformation_window));
    void *settings =
        std::calloc(1, steps->settings_size < sizeof(amount_settings) ? sizeof(amount_settings) : steps->settings_size);
    void *state = steps->state_size ? std::calloc(1, steps->state_size) : nullptr;
    if (!w || !settings || (steps->state_size && !state))
    {
        std::free(w);
        std::free(settings);
        std::free(state);
        return 1;
    }
    w->window_steps = ws;
    w->run.steps = steps;
    w->run.settings = settings;
    w->run.state = state;
    if (count > 0)
    {
        w->run.input = img->parent ? get_effective_image(img->parent) : nullptr;
        w->run.img = img;
        img->editing = 1;
    }
    else
    {
        image *made = nullptr;
        if (insert_image_after(&made, img, ws->same_size, ws->size_specific, ws->mask_count, ws->extra_input_count,
                               bypass_active, steps->title))
        {
            std::free(w);
            std::free(settings);
            std::free(state);
            return 1;
        }
        w->run.input = get_effective_image(img);
        w->run.img = made;
        made->editing = 0;
    }
    w->bypassed_at_open = is_image_bypassed(w->run.img) ? 1 : 0;
    clear_pixel_buffer(&w->run.working_copy);
    if (w->run.input && w->run.input->output.type != pixel_type_none)
        w->run.working_input = steps->convert_input ? steps->convert_input(&w->run.input->output, &w->run.working_copy)
                                                    : &w->run.input->output;
    w->run.output = &w->run.img->output;
    if (count > 0)
    {
        if (reset_transformation_settings(&w->run, count, args, true))
            report_error(u"Illegal %s command line", steps->title);
    }
    else
        reset_to_defaults(w, true);

    HWND window = CreateWindowExW(WS_EX_APPWINDOW, ws->class_name, steps->title, window_style, 100, 100, 100, 100,
                                  frame_window, nullptr, nullptr, w);
    if (!window)
        return 1;
    w->run.img->window = window;
    add_popup_window(window);
    return 0;
}
