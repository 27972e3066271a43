/*
 * Reads and writes the colour management settings as a text file: a version header, one key with
 * its values per line, and a closing "end". Loading first resets the global color_settings and
 * then lets each line overwrite its own fields. Profiles are stored by description; loading turns
 * a description into a slot path but does not read the profile itself. Saving takes the
 * descriptions from the bytes held in the slots, so the slots have to be filled from their paths
 * before the settings are saved.
 */
#include "color/color_management_file.h"

#include <cstdlib>
#include <string_view>

#include "color/color_settings.h"
#include "color/profile_reader.h"
#include "color/profile_store.h"
#include "framework/settings_files.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/versioned_file.h"

namespace
{

int read_int(const char16_t *token)
{
    // Starting at 0 gives a defined result when parse_int stores nothing.
    int value = 0;
    parse_int(token, &value); // the digits read count, whatever follows
    return value;
}

// Finds the path of a slot by description; "None" leaves no profile without a message.
void find_slot_path(profile_slot *slot, const char16_t *description, const char16_t *message)
{
    slot->path[0] = 0;
    if (load_profile_by_description(description, slot->path))
    {
        // Cleared again, so that nothing a failed lookup left in the buffer is taken for a path.
        slot->path[0] = 0;
        report_error(message, description);
    }
}

// Ties a key to its slot through a member pointer. Reading and writing both walk this table, so
// one new row covers both. The monitor and proofing profiles are handled apart because their lines
// carry further values.
struct profile_file_key
{
    const char16_t *key;
    profile_slot color_management_settings::*slot;
    const char16_t *message;
};

const profile_file_key profile_keys[] = {
    {u"wcsprofile", &color_management_settings::wcsprofile, u"Cannot find color working space profile: %s"},
    {u"gray_wcsprofile", &color_management_settings::gray_wcsprofile, u"Cannot find gray working space profile: %s"},
    {u"acsprofile", &color_management_settings::acsprofile, u"Cannot find assumed color profile: %s"},
    {u"gray_acsprofile", &color_management_settings::gray_acsprofile, u"Cannot find assumed gray profile: %s"},
    {u"arprofile", &color_management_settings::arprofile, u"Cannot find assumed camera profile: %s"},
    {u"gray_arprofile", &color_management_settings::gray_arprofile, u"Cannot find assumed gray camera profile: %s"},
};

// Out-of-range values become the fallback, not the nearest bound: with 0 to 2 and fallback 1, both
// 7 and -1 give 1.
int clamp_policy(int value, int low, int high, int fallback)
{
    return value < low || value > high ? fallback : value;
}

// Applies one line; true for the "end" line.  Lines without the values their key needs
// are ignored.
bool apply_line(int n, const char16_t *const *t)
{
    color_management_settings &s = color_settings;
    // Needs at least one token on the line. A key that matches nothing below changes no setting,
    // so unknown keys do not stop the load.
    std::u16string_view key = t[0];
    if (key == u"end")
        return true;
    for (auto &k : profile_keys)
        if (key == k.key)
        {
            if (n >= 2)
                find_slot_path(&(s.*k.slot), t[1], k.message);
            return false;
        }
    if (n < 2)
        return false;
    if (key == u"enabled")
        s.enabled = read_int(t[1]);
    else if (key == u"onmismatch")
        s.onmismatch = clamp_policy(read_int(t[1]), 0, 2, 0);
    else if (key == u"onbatchmismatch")
        s.onbatchmismatch = clamp_policy(read_int(t[1]), 0, 2, 1);
    else if (key == u"onmultiplemismatch")
        s.onmultiplemismatch = clamp_policy(read_int(t[1]), 0, 2, 1);
    else if (key == u"ontransformationmismatch")
        s.ontransformationmismatch = clamp_policy(read_int(t[1]), 0, 1, 0);
    else if (key == u"cm_thumbnails")
        s.cm_thumbnails = read_int(t[1]);
    else if (key == u"gamutalarm")
        s.gamutalarm = read_int(t[1]);
    else if (key == u"monitorprofile" && n >= 3)
    {
        // Token 1 is the description, token 2 the intent, then the proofing intent and the source.
        // The last two are optional, and the values already in force stay when they are absent.
        // The source must be read before the test that decides on the lookup.
        s.monitor_intent = read_int(t[2]);
        if (n >= 4)
            s.monitor_proofing_intent = read_int(t[3]);
        if (n >= 5)
            s.monitor_source = read_int(t[4]);
        s.monitorprofile.path[0] = 0;
        // With the system's profile the description is not looked up: the profile comes from
        // the display when the profiles are checked.
        if (s.monitor_source != 0)
            find_slot_path(&s.monitorprofile, t[1], u"Monitor profile not found: %s");
    }
    else if (key == u"proofprofile" && n >= 3)
    {
        find_slot_path(&s.proofprofile, t[1], u"Cannot find proofing profile: %s");
        s.proofing_intent = read_int(t[2]);
    }
    else if (key == u"gamutalarmcolor" && n >= 4)
    {
        // Keeps the low byte of each component, so 300 becomes 44.
        for (int c = 0; c < 3; c++)
            s.gamut_alarm_color[c] = read_int(t[1 + c]) & 0xFF;
    }
    else if (key == u"monitorcurves" && n >= 3)
    {
        copy_text(t[1], s.monitor_curves_file, max_path_length);
        s.monitor_curves_on_startup = read_int(t[2]);
    }
    // Derived from settings that the line may just have changed, so it is worked out again. The
    // file has no key for it.
    s.display_intent = s.proofing_on ? s.monitor_proofing_intent : s.monitor_intent;
    return false;
}

record_line read_settings_line(int count, const char16_t *const *tokens, void *)
{
    return apply_line(count, tokens) ? record_line::end : record_line::more;
}

} // namespace

bool load_color_management_file(const char16_t *path)
{
    // A missing file is the first start: the defaults are in force.  Another kind of file must
    // not silently put them in force, so the record is restored for it.
    const color_management_settings before = color_settings;
    reset_color_management_settings(&color_settings);
    bool wrong_header = false;
    const versioned_format format{u"ColorManagement", 1.0, u"Color Management Settings"};
    if (!read_versioned_file_by_name(path, format, read_settings_line, nullptr, &wrong_header))
        return false;
    // Only a wrong header brings the old settings back. After any other failure the defaults stay,
    // along with the lines applied before it, and no message is given here.
    if (wrong_header)
    {
        color_settings = before;
        report_error(u"Not a color management settings file: %s", path);
    }
    return true;
}

bool load_color_management_settings(const char16_t *settings_folder)
{
    char16_t path[path_buffer_size];
    // Done first, so that a path that cannot be built or a missing file leaves the defaults in
    // force.
    reset_color_management_settings(&color_settings);
    if (join_path(path, settings_folder, u"Color Management") || append_path(path, u"Settings.Color Management"))
        return true;
    if (!does_file_exist(path))
        return false;
    bool wrong_header = false;
    const versioned_format format{u"ColorManagement", 1.0, u"Color Management Settings"};
    if (!read_versioned_file_by_name(path, format, read_settings_line, nullptr, &wrong_header))
        return false;
    // The defaults go back into the file whole, so that the next start says nothing.
    reset_color_management_settings(&color_settings);
    // The defaults are written only when keep_damaged_settings_file returns false; otherwise this
    // function writes nothing.
    if (!keep_damaged_settings_file(path))
        save_color_management_settings(settings_folder);
    return true;
}

bool write_color_management_file(os_file file)
{
    color_management_settings &s = color_settings;
    // Has to be paired with end_c_number_format, so the function must not return in between.
    // Failures are therefore collected in a flag and the remaining lines are still attempted.
    begin_c_number_format();
    char16_t line[1200];
    char16_t description[255];
    // Returns the one shared buffer, so use it at most once per format_text call: a second call
    // would overwrite the first text before it is formatted.
    auto describe = [&](const profile_slot &slot)
    {
        get_profile_description(slot.bytes, slot.size, description, 255);
        return description;
    };
    bool failed = write_utf8_bom(file);
    failed |= write_text_line(file, u"ColorManagement 1.0");
    format_text(line, u"enabled %d", s.enabled);
    failed |= write_text_line(file, line);
    for (auto &k : profile_keys)
    {
        // Descriptions can contain blanks, so they are enclosed in U+2033 marks, not ASCII quotes;
        // the reader has to get each one back as a single token.
        format_text(line, u"%s \u2033%s\u2033", k.key, describe(s.*k.slot));
        failed |= write_text_line(file, line);
    }
    format_text(line, u"onmismatch %d", s.onmismatch);
    failed |= write_text_line(file, line);
    format_text(line, u"onbatchmismatch %d", s.onbatchmismatch);
    failed |= write_text_line(file, line);
    format_text(line, u"onmultiplemismatch %d", s.onmultiplemismatch);
    failed |= write_text_line(file, line);
    format_text(line, u"ontransformationmismatch %d", s.ontransformationmismatch);
    failed |= write_text_line(file, line);
    // The order of the values must match the token positions that apply_line reads.
    format_text(line, u"monitorprofile \u2033%s\u2033 %d %d %d", describe(s.monitorprofile), s.monitor_intent,
                s.monitor_proofing_intent, s.monitor_source);
    failed |= write_text_line(file, line);
    format_text(line, u"cm_thumbnails %d", s.cm_thumbnails);
    failed |= write_text_line(file, line);
    format_text(line, u"proofprofile \u2033%s\u2033 %d", describe(s.proofprofile), s.proofing_intent);
    failed |= write_text_line(file, line);
    format_text(line, u"gamutalarm %d", s.gamutalarm);
    failed |= write_text_line(file, line);
    format_text(line, u"gamutalarmcolor %d %d %d", s.gamut_alarm_color[0], s.gamut_alarm_color[1],
                s.gamut_alarm_color[2]);
    failed |= write_text_line(file, line);
    format_text(line, u"monitorcurves \u2033%s\u2033 %d", s.monitor_curves_file, s.monitor_curves_on_startup);
    failed |= write_text_line(file, line);
    failed |= write_text_line(file, u"end");
    end_c_number_format();
    return failed;
}

bool save_color_management_file(const char16_t *path, bool own_file)
{
    file_write write;
    // Evaluated from left to right: the text is written only once the file was opened, and
    // finish_file_write runs only after each line was written.
    if ((own_file ? begin_own_file_write(path, &write) : begin_file_write(path, &write)) || write_color_management_file(write.file) || finish_file_write(&write))
    {
        report_error(u"Cannot write color management settings file: %s", path);
        return true;
    }
    return false;
}

bool save_color_management_settings(const char16_t *settings_folder)
{
    char16_t path[path_buffer_size];
    if (join_path(path, settings_folder, u"Color Management"))
        return true;
    // At this point the path still names the folder, which must exist before the file in it is
    // written; the file name is added afterwards.
    if (create_directory_path(path))
    {
        report_error(u"Cannot write color management settings file: %s", path);
        return true;
    }
    if (append_path(path, u"Settings.Color Management"))
        return true;
    return save_color_management_file(path, true);
}
