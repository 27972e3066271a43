/*
 * Guards a script load in two ways. Before the load, find_missing_script_files walks the script
 * text without building anything and counts the images its file_open commands name but that are
 * not there. During the load, read_script takes a snapshot of the colour settings first and passes
 * each color_management line to check_script_color_management, which compares, warns, asks, and
 * then either applies the line's values or goes back to the snapshot. In the functions that return
 * bool to the reader, true stops the load.
 */
#include "scripts/script_checks.h"

#include <cstdlib>
#include <string>

#include "color/color_management.h"
#include "color/color_management_file.h"
#include "color/color_settings.h"
#include "color/display_effects.h"
#include "color/profile_store.h"
#include "foundation/args.h"
#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/utilities.h"
#include "foundation/versioned_file.h"
#include "image/image_record.h"
#include "scripts/script_reader.h"

namespace
{

// Files beyond this number are still counted, but not named.
constexpr int max_listed_missing = 10;

// This array, profile_keys, profile_names and the snapshot's profiles are all indexed by the same
// 0 to 5. Reordering one without the others would write a path into the wrong slot.
profile_slot *script_profile_slots[6] = {&color_settings.acsprofile, &color_settings.gray_acsprofile,
                                         &color_settings.arprofile,  &color_settings.gray_arprofile,
                                         &color_settings.wcsprofile, &color_settings.gray_wcsprofile};
const char16_t *const profile_keys[6] = {u"acs_profile",     u"gray_acs_profile", u"ar_profile",
                                         u"gray_ar_profile", u"wcs_profile",      u"gray_wcs_profile"};
const char16_t *const profile_names[6] = {
    u"assumed color profile", u"assumed gray profile",        u"camera profile",
    u"gray camera profile",   u"working color space profile", u"gray working space profile"};

// With ignore_cm_changes on, the warning is dropped, but the callers still record the change,
// which later sends them to the snapshot.
void warn_changed(const char16_t *what)
{
    if (!preferences.ignore_cm_changes)
        report_warning(u"Color management setting was changed since script was created: %s", what);
}

// A policy value outside 0..2 reads as fallback.
int read_policy(int argc, char16_t **argv, const char16_t *key, int fallback, bool *present)
{
    // present tells whether the key could be read, not whether its value was in range:
    // on_batch_mismatch 7 gives the fallback 1 with present true, so that 1 is compared and may be
    // applied.
    int value = fallback;
    *present = !get_int_arg(argc, argv, key, &value);
    return value < 0 || value > 2 ? fallback : value;
}

} // namespace

// Paths are copied as text, so the snapshot stays good whatever a later script line writes into
// the slots.
void take_script_color_snapshot(script_color_snapshot *s)
{
    s->enabled = color_settings.enabled;
    s->on_mismatch = color_settings.onmismatch;
    s->on_batch_mismatch = color_settings.onbatchmismatch;
    s->on_multiple_mismatch = color_settings.onmultiplemismatch;
    for (int i = 0; i < 6; i++)
        copy_text_limited(s->profiles[i], script_profile_slots[i]->path, max_path_length);
    copy_text_limited(s->monitor_curves_file, color_settings.monitor_curves_file, max_path_length);
    s->monitor_curves_enabled = color_settings.monitor_curves_on_startup;
}

void restore_script_color_snapshot(const script_color_snapshot *s)
{
    color_settings.enabled = s->enabled;
    color_settings.onmismatch = s->on_mismatch;
    color_settings.onbatchmismatch = s->on_batch_mismatch;
    color_settings.onmultiplemismatch = s->on_multiple_mismatch;
    for (int i = 0; i < 6; i++)
        copy_text_limited(script_profile_slots[i]->path, s->profiles[i], max_path_length);
    copy_text_limited(color_settings.monitor_curves_file, s->monitor_curves_file, max_path_length);
    color_settings.monitor_curves_on_startup = s->monitor_curves_enabled;
}

// Expects the current folder to be the script's own already, as load_file arranges, so that
// relative names are looked up from there. A file named twice is counted twice.
int find_missing_script_files(const char16_t *path, std::u16string *list)
{
    list->clear();
    char16_t *text = nullptr;
    size_t length = 0;
    // An unreadable script counts as nothing missing; load_file has reported that case before it
    // calls this.
    if (read_text_file_by_name(path, &text, &length))
        return 0;
    int missing = 0;
    bool header_read = false;
    size_t position = 0;
    char16_t *line;
    arg_list args;
    // Paired with end_c_number_format after the loop. Inside the loop, faults leave by break
    // rather than return, so that the pairing and the free are reached.
    begin_c_number_format();
    // The file's faults (its header, a quote left open, a missing end) are the read's to report,
    // once: this count only stops at them.
    while (text && !get_next_line_quoted(text, length, &position, &line))
    {
        if (split_args_quietly(&args, line))
            break;
        if (args.count == 0)
            continue;
        if (!header_read)
        {
            // The first line with words on it must be one of the three header words and a version,
            // as in read_script; otherwise the count stops at 0.
            if (args.count != 2 ||
                (!is_same_text(args.tokens[0], u"script") && !is_same_text(args.tokens[0], u"workspace_script") &&
                 !is_same_text(args.tokens[0], u"snippet")))
                break;
            check_settings_version(args.tokens[1], 1.0, u"Script");
            header_read = true;
            continue;
        }
        if (is_same_text(args.tokens[0], u"end"))
            break;
        if (!is_same_text(args.tokens[0], u"image"))
            continue;
        int at;
        if (find_record_value(args.count, args.tokens, u"command", &at))
            break;
        arg_list command;
        // The command is one quoted value of the image line, so it is split again into words of
        // its own, in a second arg_list that leaves the line's words alone.
        if (split_args_quietly(&command, args.tokens[at]))
            break;
        int n_files = 0;
        if (command.count < 1 || !is_same_text(command.tokens[0], u"file_open") ||
            get_int_arg(command.count, command.tokens, u"n_files", &n_files))
            continue;
        // Names are numbered from 1: n_files 2 looks for file1 and file2. The limit of 10000
        // bounds the loop when the file states a huge count, and the first absent key ends it.
        for (int i = 1; i <= n_files && i <= 10000; i++)
        {
            char16_t key[24];
            format_text(key, u"file%d", i);
            int value_at;
            if (find_arg(command.count, command.tokens, key, &value_at))
                break;
            const char16_t *file = command.tokens[value_at];
            if (!file[0] || does_file_exist(file))
                continue;
            missing++;
            if (missing <= max_listed_missing)
            {
                // Each with the system's reason: gone, a folder, a device, a loop of links.
                char16_t entry[path_buffer_size];
                copy_text_limited(entry, file, max_path_length);
                // The line break goes before each entry but the first. With 12 missing files the
                // list holds ten names, the eleventh adds the dots, the twelfth adds nothing, and
                // the result is 12.
                if (missing > 1)
                    *list += u'\n';
                const std::u16string why = describe_unreadable_file(file);
                if (!why.empty())
                    *list += why + u": ";
                *list += entry;
            }
            else if (missing == max_listed_missing + 1)
                *list += u"\n...";
        }
    }
    end_c_number_format();
    free(text);
    return missing;
}

// Works in stages: compare the line with the current settings, stop at missing files, then ask and
// apply. Until the apply stage nothing is written to the settings, so a cancel leaves them as they
// were.
bool check_script_color_management(int argc, char16_t **argv, const script_color_snapshot *snapshot)
{
    bool changed = false, missing = false, present;
    int enabled = color_settings.enabled;
    const bool has_enabled = !get_int_arg(argc, argv, u"enabled", &enabled);
    // Both sides are reduced to on or off, so 2 in the script and 1 in the settings count as the
    // same.
    if (has_enabled && (enabled != 0) != (color_settings.enabled != 0))
    {
        changed = true;
        warn_changed(u"color management enabled");
    }
    // One row per policy: the script key, the value used when the script's is out of range, the
    // live setting and the name for the warning. The last two fields are filled by the loop and
    // read again when the values are applied.
    struct
    {
        const char16_t *key;
        int fallback;
        int32_t *setting;
        const char16_t *what;
        int value;
        bool present;
    } policies[] = {
        {u"on_mismatch", 0, &color_settings.onmismatch, u"on profile mismatch", 0, false},
        {u"on_batch_mismatch", 1, &color_settings.onbatchmismatch, u"on batch profile mismatch", 0, false},
        {u"on_multiple_mismatch", 1, &color_settings.onmultiplemismatch, u"on multiple profile mismatch", 0, false},
    };
    for (auto &p : policies)
    {
        p.value = read_policy(argc, argv, p.key, p.fallback, &present);
        p.present = present;
        if (present && p.value != *p.setting)
        {
            changed = true;
            warn_changed(p.what);
        }
    }
    // An entry stays empty when the script gives the key with an empty value; applying it then
    // clears that slot.
    char16_t profile_paths[6][path_buffer_size] = {};
    bool profile_present[6] = {};
    for (int i = 0; i < 6; i++)
    {
        char16_t value[path_buffer_size];
        if (get_string_arg(argc, argv, profile_keys[i], value, max_path_length))
            continue;
        profile_present[i] = true;
        // The script holds a name that is joined to the system colour folder, and the joined path
        // is what is tested and later stored.
        if (value[0])
        {
            join_path(profile_paths[i], system_color_folder, value);
            if (!does_file_exist(profile_paths[i]))
            {
                report_warning(u"Cannot find %s: %s", profile_names[i], profile_paths[i]);
                missing = true;
            }
        }
        else if (script_profile_slots[i]->path[0])
        {
            changed = true;
            char16_t what[64];
            copy_text_limited(what, profile_names[i], 63);
            warn_changed(what);
        }
    }
    char16_t curves[path_buffer_size] = {};
    const bool has_curves = !get_string_arg(argc, argv, u"monitor_curves_file", curves, max_path_length);
    if (has_curves)
    {
        if (curves[0])
        {
            char16_t folder[path_buffer_size], full[path_buffer_size];
            // The tests run in this order because full is not filled until both joins have
            // succeeded; a join that fails gives no warning.
            if (!join_path(folder, settings_folder, u"Monitor Curves") && !join_path(full, folder, curves) &&
                !does_file_exist(full))
            {
                report_warning(u"Cannot find monitor curves file: %s", curves);
                missing = true;
            }
        }
        // The bare name is compared and stored, not the full path built for the existence test.
        if (!is_same_text(curves, color_settings.monitor_curves_file))
        {
            changed = true;
            warn_changed(u"monitor curves file");
        }
    }
    int curves_on = color_settings.monitor_curves_on_startup;
    const bool has_curves_on = !get_int_arg(argc, argv, u"monitor_curves_enabled", &curves_on);
    if (has_curves_on && (curves_on != 0) != (color_settings.monitor_curves_on_startup != 0))
    {
        changed = true;
        warn_changed(u"monitor curves enabled");
    }

    // Missing files come before any offer to restore: OK goes on with the current settings
    // untouched, even if other values differed, and Cancel stops the load.
    if (missing)
    {
        beep();
        return show_message_box(nullptr,
                                u"Cannot restore color management settings at time script was saved because some "
                                u"files are missing.\n\n Ignore and continue?",
                                u"Confirm", MB_OKCANCEL) == IDCANCEL;
    }
    if (!changed)
        return false;
    // No question is asked here; the script's values are passed over and the load goes on.
    if (preferences.ignore_cm_changes)
    {
        restore_script_color_snapshot(snapshot);
        return false;
    }
    int answer = show_message_box(nullptr, u"Restore color management settings at time script was saved?", u"Confirm",
                                  MB_YESNOCANCEL);
    if (answer == IDCANCEL)
        return true;
    // A batch answers at once without asking; the settings then stay as they are.
    if (answer != IDYES)
    {
        // The snapshot dates from the start of the read, so this also takes back what an earlier
        // color_management line of the same script applied.
        restore_script_color_snapshot(snapshot);
        return false;
    }
    // Values the line did not carry keep their current setting.
    if (has_enabled)
        color_settings.enabled = enabled != 0;
    for (auto &p : policies)
        if (p.present)
            *p.setting = p.value;
    for (int i = 0; i < 6; i++)
        if (profile_present[i])
            copy_text_limited(script_profile_slots[i]->path, profile_paths[i], max_path_length);
    if (has_curves)
        copy_text_limited(color_settings.monitor_curves_file, curves, max_path_length);
    if (has_curves_on)
    {
        color_settings.monitor_curves_on_startup = curves_on != 0;
        // The line above changes the startup setting; this call is made as well, for the session
        // that is running.
        set_monitor_curves_enabled(curves_on != 0);
    }
    // Comes after the new paths are in their slots, so that the check sees them.
    check_color_management_profiles();
    // Without Yes the new settings are not saved here and hold in memory.
    if (show_message_box(nullptr, u"Save changes for future sessions?", u"Confirm", MB_YESNO) == IDYES)
        save_color_management_settings(settings_folder);
    return false;
}
