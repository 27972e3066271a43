#include "shell/startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "color/color_management.h"
#include "color/color_management_file.h"
#include "controls/color_select.h"
#include "controls/font_select.h"
#include "controls/help_topics.h"
#include "controls/popup_windows.h"
#include "display/composition_guides.h"
#include "display/image_browser.h"
#include "display/tool_windows.h"
#include "files/clipboard_images.h"
#include "files/missing_file.h"
#include "files/exiftool.h"
#include "files/file_metadata_reads.h"
#include "files/open_image.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "foundation/tablet.h"
#include "foundation/temporary_files.h"
#include "foundation/versioned_file.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"
#include "platform/backend/gtk.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "platform/win/win_modal.h"
#include "scripts/plugins.h"
#include "scripts/script_commands.h"
#include "scripts/script_state.h"
#include "scripts/workspace_scripts.h"
#include "shell/autosave.h"
#include "shell/display_modes.h"
#include "shell/favorites.h"
#include "shell/favorites_window.h"
#include "shell/frame.h"
#include "shell/frame_bars.h"
#include "shell/frame_state.h"
#include "shell/hand_over.h"
#include "shell/hand_over_files.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "shell/theme.h"
#include "shell/version.h"
#include "shell/window_position.h"

locale_tables locale_names{};

namespace
{

// A file named on a command line failed to open, so that the run ends with a failure status.
bool command_line_failed = false;

bool has_extension(const char16_t *path, const char16_t *extension)
{
    char16_t found[path_buffer_size];
    get_extension(path, found);
    return is_same_string(found, extension);
}

// How long a second copy waits for a copy that holds the lock and does not answer at all.
const int hand_over_limit_ms = 5 * 60 * 1000;
// After how long a second copy still waiting says what it waits for.
const int hand_over_note_ms = 10 * 1000;

bool is_existing_workspace(const char16_t *path)
{
    return does_file_exist(path) && has_extension(path, u".workspace");
}

bool load_script_file(const char16_t *path)
{
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    return is_same_text_nocase(extension, u".workspace") ? load_workspace_script(path, true) : load_script(path, true);
}

void place_frame_from_session(HWND frame)
{
    const WINDOWPLACEMENT &saved = session.window_placement;
    if (saved.length != sizeof(WINDOWPLACEMENT))
    {
        ShowWindow(frame, SW_SHOW);
        return;
    }
    SetWindowPlacement(frame, &saved);
    const RECT &r = saved.rcNormalPosition;
    switch (saved.showCmd)
    {
    case SW_MINIMIZE: ShowWindow(frame, SW_SHOWNORMAL); break;
    case SW_SHOWNORMAL:
        SetWindowPos(frame, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
        break;
    case SW_SHOWMAXIMIZED:
    {
        ShowWindow(frame, SW_SHOWNORMAL);
        HMONITOR monitor = MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(monitor, &info);
        if (info.dwFlags & MONITORINFOF_PRIMARY)
            ShowWindow(frame, SW_SHOWMAXIMIZED);
        else
            SetWindowPos(frame, nullptr, info.rcWork.left, info.rcWork.top, info.rcWork.right - info.rcWork.left,
                         info.rcWork.bottom - info.rcWork.top, SWP_NOZORDER);
        break;
    }
    default: ShowWindow(frame, SW_SHOW); break;
    }
}

void restore_frame_state_from_session()
{
    frame_layout = session.current_view >= 0 && session.current_view <= 3 ? session.current_view : 0;
    browser_fraction = session.separator >= 0.1 && session.separator <= 0.9 ? session.separator : 0.25;
    border_choice = session.border_color >= 0 && session.border_color <= 2 ? session.border_color : 0;
    split_setting = session.horizontal_split >= 0 && session.horizontal_split <= 2 ? session.horizontal_split : 0;
    split_orientation = split_setting == 1 ? 1 : 0;
    show_clipped_highlights = session.show_clipped_highlights != 0;
    show_clipped_shadows = session.show_clipped_shadows != 0;
}

// A settings file that was unreadable has been reset to its defaults (written back, so that the
// next start says nothing) and the program goes on: a person is told by an error box, a run with
// nobody to answer warns without failing.  file is its place in the settings folder.
void report_settings_reset(const char16_t *text, const char16_t *file)
{
    char16_t path[path_buffer_size];
    if (join_path(path, settings_folder, file))
        copy_text(file, path, max_path_length);
    // What the user had set in it is kept beside it; without that copy it was left as it was.
    const std::u16string damaged = damaged_settings_file_name(path);
    char16_t kept[path_buffer_size + 64] = {};
    if (does_file_exist(damaged.c_str()))
        format_text(kept, path_buffer_size + 64, u"\nThe damaged file is kept as %s", damaged.c_str());
    if (is_unattended())
        report_warning(u"%s\n%s%s", text, path, kept);
    else
        report_error(u"%s\n%s%s", text, path, kept);
}

// Fatal start-up errors end the program with a message; the caller returns 1.
bool start_tables()
{
    if (build_product_table())
        return report_error(u"Error initializing mul8"), true;
    load_composition_guides();
    init_bit_depth_tables();
    if (build_hsl_tables())
        return report_error(u"Error initializing hsv/hsl"), true;
    if (build_hue_chroma_tables())
        return report_error(u"Error initializing xy to rgb lut"), true;
    if (init_color_management())
        return report_error(u"Error initializing color management"), true;
    return false;
}

// A desktop test names a file in LUMORA_IDLE_FILE and asks by SIGUSR1 whether the program is
// idle: the file holds the number of questions answered, "0" once it listens.
std::u16string idle_file;

bool answer_idle_question(unsigned questions)
{
    // A line taken from a second copy that the frame is free to act on is work about to start.
    if (is_frame_working() || (count_handed_over_lines() > 0 && is_frame_free_for_line()))
        return false;
    const std::string text = std::to_string(questions) + "\n";
    write_own_file(idle_file.c_str(), text.data(), text.size());
    return true;
}

void listen_for_idle_questions_of_tests()
{
    const char *file = std::getenv("LUMORA_IDLE_FILE");
    if (!file || !*file || !desktop_backend_active())
        return;
    idle_file = utf8_to_utf16(file);
    set_person_wait_listener(note_person_wait);
    listen_for_idle_questions(answer_idle_question);
    write_own_file(idle_file.c_str(), "0\n", 2);
}

} // namespace

void append_command_line_token(std::u16string *line, const std::u16string &arg)
{
    if (!line->empty())
        *line += u' ';
    // Quoted when a blank or a quote character would cut or change it: every argument is split
    // off again whole, whatever quotes it holds.
    if (arg.find_first_of(u" \t\"\u2033\u2034") == std::u16string::npos)
        *line += arg;
    else
        *line += quote_token(arg.c_str());
}

void join_command_line(int argc, char **argv, char16_t *line, int size)
{
    std::u16string text;
    for (int i = 1; i < argc; i++)
        append_command_line_token(&text, utf8_to_utf16(argv[i]));
    copy_text_limited(line, text.c_str(), size - 1);
}

bool refuse_run_without_display(const char16_t *command_line)
{
    if (desktop_backend_active() || is_unattended_line(command_line))
        return false;
    // Tests drive a copy that keeps running without a display on purpose.
    const char *headless = std::getenv("LUMORA_HEADLESS");
    if (headless && std::strcmp(headless, "1") == 0)
        return false;
    std::fputs("Lumora: no display could be opened, and the program needs one for its windows.\n"
               "A script or an image runs without a display when the command line ends with exit_when_done:\n"
               "    lumora file.script exit_when_done\n",
               stderr);
    return true;
}

bool open_image_file_or_queue(const char16_t *path)
{
    if (is_frame_busy())
    {
        queue_file_open(path);
        return false;
    }
    return open_image_file(path, nullptr, false) != outcome::ok;
}

bool open_script_or_workspace(const char16_t *path)
{
    if (!has_extension(path, u".script") && !has_extension(path, u".workspace"))
        return false;
    if (!does_file_exist(path))
        report_error(has_extension(path, u".script") ? u"Cannot open script file: %s"
                                                     : u"Cannot open workspace script file: %s",
                     path);
    else
        load_script_file(path);
    return true;
}

bool open_command_line_files(const char16_t *command_line)
{
    exit_when_done = false;
    arg_list args;
    split_args(&args, command_line);
    // The word may stand anywhere on the line: every file of it is then handled with nobody
    // to answer.
    for (int i = 0; i < args.count; i++)
        if (is_same_text_nocase(args.tokens[i], u"exit_when_done"))
            exit_when_done = true;
    const bool was_unattended = exit_when_done ? set_unattended(true) : is_unattended();
    bool failed = false;
    for (int i = 0; i < args.count; i++)
    {
        const char16_t *token = args.tokens[i];
        if (is_same_text_nocase(token, u"exit_when_done"))
            continue;
        if (!does_file_exist(token))
        {
            report_cannot_open_file(token);
            failed = true;
            continue;
        }
        char16_t extension[path_buffer_size];
        get_extension(token, extension);
        if (is_same_text_nocase(extension, u".script") || is_same_text_nocase(extension, u".workspace"))
        {
            if (load_script_file(token))
                failed = true;
            continue;
        }
        if (open_image_file_or_queue(token))
            failed = true;
        else
            get_folder_of(token, session.last_file_open_folder);
    }
    if (!is_image_tree_empty())
        autosave_workspace();
    set_unattended(was_unattended);
    if (failed)
        command_line_failed = true;
    return failed;
}

void recover_or_open(const char16_t *command_line)
{
    char16_t recovery[path_buffer_size];
    if (join_path(recovery, data_folder, u"Crash Recovery.workspace"))
        return;
    // The recovery file stays until a clean exit or until the user declines it: a second crash
    // before the next edit must find it again.
    if (is_existing_workspace(recovery) && (is_unattended() || is_unattended_line(command_line)))
    {
        // Nobody is there to answer, and the run's own line is what was asked for.
        recovery_file_kept = true;
        std::fprintf(stderr,
                     "Lumora: %s is left for the next start with a person to answer; this unattended run does "
                     "not restore it.\n",
                     utf16_to_utf8(recovery).c_str());
    }
    else if (is_existing_workspace(recovery))
    {
        if (show_message_box(frame_window, u"Last session terminated abnormally -- restore last autosaved workspace?",
                             u"Alert", MB_YESNO) == IDYES)
        {
            load_script_file(recovery);
            return;
        }
        delete_file(recovery);
    }
    arg_list args;
    split_args(&args, command_line);
    if (args.count == 0)
    {
        copy_text_limited(script_pathname, session.prev_workspace, max_path_length);
        if (preferences.restore_workspace == 0)
            set_workspace_title(u"");
        else if (preferences.restore_workspace == 1)
        {
            const workspace_choice answer = choose_workspace_script(0);
            if (answer != workspace_choice::chosen)
                set_workspace_title(u"");
            else
            {
                char16_t chosen[path_buffer_size];
                copy_text_limited(chosen, script_pathname, max_path_length);
                if (!open_script_or_workspace(chosen))
                    report_error(u"Illegal script pathname: %s", chosen);
                else
                    set_workspace_title(chosen);
                autosave_workspace();
            }
        }
    }
    open_command_line_files(command_line);
}

namespace
{

bool ask_before_closing(HWND frame)
{
    if (batch_running)
    {
        report_error(u"Please terminate batch job before shutting down");
        return true;
    }
    session.favorites_window_open = 0;
    if (!is_image_tree_empty())
    {
        save_previous_workspace();
        if (exit_when_done)
        {
            close_favorites_for_shutdown();
            save_session_state();
            save_favorites();
            return false;
        }
        if (preferences.save_workspace_on_exit == 1)
        {
            const int answer =
                show_message_box(frame, u"Save current workspace before exiting?", u"Confirm", MB_YESNOCANCEL);
            if (answer == IDCANCEL)
                return true;
            if (answer == IDYES)
            {
                const workspace_choice chosen = choose_workspace_script(1);
                if (chosen == workspace_choice::cancelled)
                    return true;
                if (chosen == workspace_choice::chosen)
                    save_workspace_script(script_pathname);
            }
        }
    }
    if (!exit_when_done && (program_clipboard || image_on_clipboard) &&
        show_message_box(frame, u"Leave image on clipboard?", u"Confirm", MB_YESNO) == IDNO && OpenClipboard(frame))
    {
        EmptyClipboard();
        CloseClipboard();
    }
    close_favorites_for_shutdown();
    save_session_state();
    save_favorites();
    save_search_list();
    return false;
}

} // namespace

bool confirm_frame_close(HWND frame)
{
    // Closing has begun: a line handed over now is offered again by its sender, which runs it
    // itself once this copy is gone, or taken once the close is refused.
    const bool was_taking = take_handed_over_lines(false);
    const bool refused = ask_before_closing(frame);
    if (refused)
        take_handed_over_lines(was_taking);
    return refused;
}

void release_frame(HWND frame)
{
    KillTimer(frame, frame_timer_id);
    RemoveClipboardFormatListener(frame);
    close_tablet();
    frame_shutting_down = true;
    stop_file_metadata_reads();
    for (HWND *tool :
         {&magnifier_window, &readout_window, &histogram_window, &measure_window, &preview_window, &image_info_window})
    {
        if (*tool && IsWindow(*tool))
            DestroyWindow(*tool);
        *tool = nullptr;
    }
    if (image_browser_window && IsWindow(image_browser_window))
        DestroyWindow(image_browser_window);
    image_browser_window = nullptr;
    close_all_images(false);
    current_image = nullptr;
    free_product_table();
    free_composition_guides();
    free_locale_tables();
    free_color_management();
    free_popup_window_list();
    free_font_list();
    destroy_frame_bars();
    delete_gdi_object((HGDIOBJ *)&frame_font.font);
    free_hsl_tables();
    free_hue_chroma_tables();
    DragAcceptFiles(frame, FALSE);
    char16_t recovery[path_buffer_size];
    if (!recovery_file_kept && !join_path(recovery, data_folder, u"Crash Recovery.workspace"))
        delete_file(recovery);
    recovery_file_kept = false;
    give_back_handed_over_lines();
    frame_window = nullptr;
    session_frame_window = nullptr;
    set_message_owner(nullptr);
    PostQuitMessage(0);
}

void load_locale_tables()
{
    locale_tables &t = locale_names;
    t = locale_tables{};
    for (int m = 1; m <= 12; m++)
    {
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + m - 1, t.month_names[m], 80);
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVMONTHNAME1 + m - 1, t.short_month_names[m], 80);
    }
    // Sunday first and last, Monday to Saturday between.
    for (int d = 0; d < 8; d++)
    {
        const LCTYPE day = d == 0 || d == 7 ? 6 : d - 1;
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDAYNAME1 + day, t.day_names[d], 80);
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVDAYNAME1 + day, t.short_day_names[d], 80);
    }
    char16_t text[80];
    t.decimal_separator = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, 80) ? text[0] : u'.';
    t.list_separator = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SLIST, text, 80) ? text[0] : u',';
    t.thousands_separator = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, text, 80) ? text[0] : u',';
}

void free_locale_tables()
{
    locale_names = locale_tables{};
}

int get_exit_status()
{
    return command_line_failed || get_unattended_failures() > 0 ? 2 : 0;
}

int run_main(const char16_t *given_line)
{
    exit_when_done = false;
    command_line_failed = false;
    // Each name as meant in the folder this copy started in, wherever it is used or recorded
    // later (a script's loading moves the working folder; another copy may act on the line).
    const std::u16string whole_line = make_paths_absolute(given_line);
    const char16_t *command_line = whole_line.c_str();
    // A run that ends when done waits for nobody from its first message on, a desktop too.
    const bool unattended_line = is_unattended_line(command_line);
    if (unattended_line)
        set_unattended(true);
    frame_font = ui_font{};
    if (register_frame_class())
        return 1;
    clear_file_error();
    if (init_program_folders())
    {
        report_file_failure(u"Cannot create settings folder: %s", settings_folder);
        return 1;
    }
    HANDLE mutex = nullptr;
    for (bool claimed = false; !claimed;)
    {
        switch (claim_single_instance(command_line, &mutex, hand_over_limit_ms, hand_over_note_ms))
        {
        case instance_start::first: claimed = true; break;
        case instance_start::failed: return 1;
        // The running copy does the work: an unattended line ends as it went there, or is
        // offered again when that copy closed before it ran it.
        case instance_start::handed_over:
            if (!unattended_line)
                return 0;
            if (const int status = wait_for_hand_over_result((uint32_t)getpid(), hand_over_note_ms);
                status != hand_over_given_back)
                return status;
            break;
        }
    }
    struct mutex_holder
    {
        HANDLE handle;
        ~mutex_holder()
        {
            if (handle)
                CloseHandle(handle);
        }
    } holder{mutex};

    // What killed copies left in the folders the program writes to.
    remove_stale_hand_over_files();
    remove_stale_exiftool_folders();
    init_html_help();
    load_locale_tables();
    move_documents_settings();
    // Where this session keeps its settings, which the move may have changed.
    remove_stale_temporaries(settings_folder);
    remove_stale_temporaries(data_folder);
    char16_t workspace_scripts[path_buffer_size];
    if (!join_path(workspace_scripts, settings_folder, u"Workspace Scripts"))
        remove_stale_temporaries(workspace_scripts);
    if (load_theme(nullptr))
        report_settings_reset(u"Error loading theme.\nTheme settings reset to defaults.", u"Themes/Default.theme");
    if (load_session_state())
        report_settings_reset(u"Error loading settings from last session.\nSettings reset to defaults.",
                              u"Session State/Session.state");
    if (load_preferences(false))
        report_settings_reset(u"Error loading preferences.\nPreferences read before the error kept, the others reset "
                              u"to defaults.",
                              u"Preferences/Settings.Preferences");
    detect_plugins();
    if (load_favorites())
        report_settings_reset(u"Error loading favorites file.\nFavorites reset to defaults.",
                              u"Favorites/Default.favorites");
    if (load_color_management_settings(settings_folder))
        report_settings_reset(u"Error loading color management settings.\nColor management reset to defaults.",
                              u"Color Management/Settings.Color Management");
    if (load_search_list())
        report_settings_reset(u"Error loading search list.\nSearch list reset to defaults.",
                              u"Search List/Default.search list");
    side_by_side = false;
    end_c_number_format();
    if (create_image_root())
        return 1;
    image_creation_counter = 1;
    current_image = nullptr;
    shown_input = -1;
    init_popup_window_list();
    build_font_list();
    if (start_tables())
        return 1;
    restore_frame_state_from_session();

    char16_t title[64];
    format_text(title, u"Lumora %d.%d.%d", lumora_version_major, lumora_version_minor, lumora_version_build);
    HWND frame = CreateWindowExW(0, frame_class_name, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, CW_USEDEFAULT,
                                 CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!frame)
    {
        report_error(u"Error creating main window");
        return 1;
    }
    // The running copy takes its second copies' numbered hand-over message, whatever it does.
    ChangeWindowMessageFilterEx(frame, second_instance_message, MSGFLT_ALLOW, nullptr);
    answer_second_copies_at_once();
    place_frame_from_session(frame);
    if (session.favorites_window_open)
        show_favorites(false);
    keep_window_on_monitor(frame);
    HDC dc = GetDC(frame);
    RECT client{};
    GetClientRect(frame, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    ReleaseDC(frame, dc);
    UpdateWindow(frame);
    // The frame reaches the screen before the command line's files are read: until the message
    // loop runs the desktop would show nothing at all.
    if (desktop_backend_active())
        desktop_sync(2000);
    frame_accelerators = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    listen_for_idle_questions_of_tests();

    // Lines handed over while this copy works on its own line (or its start-up question is up)
    // are taken at once and acted on after it, as during any other run.
    take_handed_over_lines(true);
    recover_or_open(command_line);
    if (exit_when_done)
    {
        CloseWindow(frame);
        // A clean end like the message loop's: the frame's release frees what it holds and
        // deletes the recovery file, whose presence at the next start means a crash.
        DestroyWindow(frame);
        return get_exit_status();
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        if (!(frame_accelerators && frame_window && TranslateAcceleratorW(frame_window, frame_accelerators, &msg)) &&
            !handle_tab_key(&msg))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Here no other loop runs: a line handed over is acted on once the frame is free.
        act_on_handed_over_lines();
    }
    close_html_help();
    return get_exit_status();
}
