/*
 * Runs ExifTool over a folder of photos to add positions from a GPX track, and turns the settings
 * for that into a line of text and back. The text is written as key and value pairs, and the
 * parser looks each value up by its key. A run checks its inputs first, then compares the folder's
 * backup names before and after, so that only backups made by this run are removed.
 */
#include "files/geotag.h"

#include <filesystem>
#include <set>

#include "files/card_to_folder.h"
#include "files/exiftool.h"
#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/versioned_file.h"
#include "framework/progress_popup.h"
#include "platform/unicode.h"
#include "platform/win/win.h"

geotag_settings geotag_state{};

namespace fs = std::filesystem;

namespace
{

// The names in the folder that end in "_original".
std::set<std::string> list_geotag_originals(const std::string &folder)
{
    // Listing errors end the loop without a report, so an unreadable folder gives an empty or
    // shorter set.
    std::set<std::string> names;
    std::error_code e;
    for (fs::directory_iterator it(folder, e), end; !e && it != end; it.increment(e))
    {
        const std::string n = it->path().filename().string();
        // The suffix has 9 characters, and the size test also asks for at least one character in
        // front of it.
        if (n.size() > 9 && n.compare(n.size() - 9, 9, "_original") == 0)
            names.insert(n);
    }
    return names;
}

} // namespace

void set_geotag_defaults(geotag_settings *s)
{
    *s = {};
    // With 0 standing for -12, hour 7 means UTC-5.
    s->time_zone_hour = 7;
}

std::u16string format_geotag_settings(const geotag_settings &s)
{
    // The keys written here must match those in parse_geotag_settings, or a saved value is not
    // found again.
    char16_t line[800];
    format_text_c(line, 800,
                  u"geotag 0 GPX_file \u2033%s\u2033 custom_time_zone %d time_zone_hour %d time_zone_min %d dst %d "
                  u"save_originals %d folder \u2033%s\u2033",
                  s.GPX_file, s.custom_time_zone, s.time_zone_hour, s.time_zone_min, s.dst, s.save_originals,
                  s.folder);
    return line;
}

void parse_geotag_settings(geotag_settings *s, int count, const char16_t *const *tokens)
{
    if (count > 1)
        check_settings_version(tokens[1], 0, u"Geotag");
    get_string_arg(count, tokens, u"GPX_file", s->GPX_file, max_path_length);
    get_string_arg(count, tokens, u"folder", s->folder, max_path_length);
    const struct
    {
        const char16_t *key;
        int32_t *field;
        // Highest value accepted; the lowest is 0 for each key.
        int32_t top;
    } ints[] = {{u"custom_time_zone", &s->custom_time_zone, 1},
                {u"time_zone_hour", &s->time_zone_hour, 26},
                {u"time_zone_min", &s->time_zone_min, 3},
                {u"dst", &s->dst, 1},
                {u"save_originals", &s->save_originals, 1}};
    for (auto &k : ints)
    {
        int v;
        // get_int_arg answers true when it finds no value. An out-of-range number is ignored as
        // well: a time_zone_hour of 27 leaves the field as it was.
        if (!get_int_arg(count, tokens, k.key, &v) && v >= 0 && v <= k.top)
            *k.field = v;
    }
}

bool run_geotag(const geotag_settings &s)
{
    std::error_code e;
    // The order matters: each test relies on the ones before it, and only the first problem is
    // reported.
    if (!s.folder[0])
        report_error(u"No folder specified");
    else if (!fs::is_directory(utf16_to_utf8(s.folder), e))
        report_error(u"Folder does not exist: %s", s.folder);
    else if (!s.GPX_file[0])
        report_error(u"No GPX file specified");
    else if (!does_file_exist(s.GPX_file))
        report_error(u"GPX file does not exist: %s", s.GPX_file);
    else
    {
        const std::string folder = utf16_to_utf8(s.folder);
        // Must be taken before ExifTool runs; backups from earlier runs are recognised by being in
        // this set.
        const std::set<std::string> before = list_geotag_originals(folder);
        char16_t log[2000] = {};
        popup_show_status(u"Geotagging files...");
        // Minutes are kept as quarters, so a time_zone_min of 2 is passed as 30.
        const geotag_result result = geotag_folder(s.GPX_file, s.custom_time_zone != 0,
                                                   card_time_zone_hours(s.time_zone_hour, s.dst),
                                                   s.time_zone_min * 15, s.folder, log, 2000);
        popup_hide_status();
        if (result == geotag_result::failed)
            report_error(u"Error geotagging files");
        else if (result == geotag_result::log)
            show_message_box(frame_window, log, u"Geotagging Status", MB_OK);
        // This also happens after a failed run, which may have left some backups. Removal errors
        // go into e and are not reported.
        if (!s.save_originals)
            for (const std::string &n : list_geotag_originals(folder))
                if (!before.count(n))
                    fs::remove(fs::path(folder) / n, e);
        // False only says that the checks passed and ExifTool was started; a failed run has been
        // reported above but answers false too.
        return false;
    }
    return true;
}
