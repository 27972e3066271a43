/*
 * Replaces bracketed macro names in a text with values of an image, and offers the same names as a
 * menu whose choice goes into an edit field. expand_text_macros scans the text once and passes
 * each name to get_macro_value, which finds its index in text_macro_names and picks a helper by
 * index range. The table's order therefore ties together the menu ids, the tokens, the ranges and
 * the EXIF tag list. A file time or tag that cannot be read becomes the text N/A, while an unknown
 * name stops the expansion.
 */
#include "files/text_macros.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "files/image_file_types.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/metadata_text.h"
#include "platform/unicode.h"
#include "platform/win/win.h"

const char16_t *const text_macro_names[text_macro_count] = {
    u"created year",
    u"created month number",
    u"created month abbr",
    u"created month full",
    u"created day",
    u"created date",
    u"created time",
    u"modified year",
    u"modified month_number",
    u"modified month_abbr",
    u"modified month_full",
    u"modified day",
    u"modified date",
    u"modified time",
    u"pathname",
    u"filename",
    u"extension",
    u"camera make",
    u"camera model",
    u"f stop",
    u"shutter speed",
    u"focal length",
    u"iso",
    u"description",
    u"author",
    u"copyright",
    u"taken date and time",
    u"taken year",
    u"taken month number",
    u"taken month abbr",
    u"taken month full",
    u"taken day",
    u"taken date",
    u"taken time",
    u"width (pixels}",
    u"width (in}",
    u"width (cm}",
    u"width (mm}",
    u"height (pixels}",
    u"height (in}",
    u"height (cm}",
    u"height (mm}",
    u"dpi",
};

namespace
{

constexpr char16_t open_bracket = u'\u27EA';
constexpr char16_t close_bracket = u'\u27EB';
constexpr size_t max_macro_name = 255;

// Positions in text_macro_names. A name added or moved there needs these values, the case numbers
// in taken_value and the order of exif_macro_tags changed to match.
enum macro_index
{
    created_first = 0,
    modified_first = 7,
    pathname_index = 14,
    filename_index = 15,
    extension_index = 16,
    camera_make_index = 17,
    copyright_index = 25,
    taken_first = 26,
    taken_last = 33,
    width_pixels_index = 34,
    height_pixels_index = 38,
    dpi_index = 42,
};

// EXIF tags of "camera make" .. "copyright".
const int32_t exif_macro_tags[] = {271, 272, 33437, 33434, 37386, 34855, 270, 315, 33432};

// Month 1..12 by the locale; 0 and anything else give the empty name.
void month_name(int month, bool abbreviated, char16_t *out)
{
    out[0] = 0;
    if (month < 1 || month > 12)
        return;
    // The twelve month constants are consecutive, so month 7 adds 6 to the first. out has to hold
    // 80 characters.
    LCTYPE first = abbreviated ? LOCALE_SABBREVMONTHNAME1 : LOCALE_SMONTHNAME1;
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, first + LCTYPE(month - 1), out, 80) == 0)
        out[0] = 0;
}

// The date parts of the file times, as the file system keeps them (UTC).  True when the file
// cannot be read.
bool get_file_time(const char16_t *path, bool created, struct tm *t)
{
    if (!path[0])
        return true;
    std::string name = utf16_to_utf8(path);
    struct statx info;
    // With flags 0 a symbolic link is followed, so the times are those of its destination.
    if (statx(AT_FDCWD, name.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return true;
    // A file system without birth times gives its last change of contents instead.
    time_t seconds =
        created && (info.stx_mask & STATX_BTIME) ? time_t(info.stx_btime.tv_sec) : time_t(info.stx_mtime.tv_sec);
    return gmtime_r(&seconds, t) == nullptr;
}

// Year, month, day and time text of the date taken ("2021:07:04 18:30:12"); true when the
// image has none that reads.
bool get_date_taken(const pixel_buffer *buffer, int *year, int *month, int *day, char16_t *time_text)
{
    char16_t date[300];
    // True means the tag gave nothing, so the next one is tried only then. The first tag that
    // gives text decides: when that text is malformed, the later tags are not consulted.
    if (format_metadata_tag_value(buffer, 36867, date, 300) && format_metadata_tag_value(buffer, 36868, date, 300) &&
        format_metadata_tag_value(buffer, 306, date, 300))
        return true;
    if (get_text_length(date) < 10)
        return true;
    // The fields sit at fixed columns: in the example 2021 is at 0, 07 at 5, 04 at 8 and the time
    // at 11. The counts passed to copy_text exclude the terminator, hence five places for four
    // digits. A date without a time leaves time_text empty.
    char16_t part[5];
    copy_text(date, part, 4);
    if (parse_int(part, year))
        return true;
    copy_text(date + 5, part, 2);
    if (parse_int(part, month))
        return true;
    copy_text(date + 8, part, 2);
    if (parse_int(part, day))
        return true;
    copy_text(get_text_length(date) > 11 ? date + 11 : u"", time_text, 8);
    return false;
}

// index counts within its group, 0..6, so the created and modified names share these cases; table
// position 13 arrives as 6.
void date_value(int index, const struct tm &t, char16_t *value)
{
    // struct tm counts years from 1900 and months from 0, so 121 and 6 mean July 2021.
    int year = t.tm_year + 1900, month = t.tm_mon + 1;
    switch (index)
    {
    case 0: format_text(value, macro_value_size, u"%d", year); break;
    case 1: format_text(value, macro_value_size, u"%d", month); break;
    case 2: month_name(month, true, value); break;
    case 3: month_name(month, false, value); break;
    case 4: format_text(value, macro_value_size, u"%d", t.tm_mday); break;
    case 5: format_text(value, macro_value_size, u"%z4d-%z2d-%z2d", year, month, t.tm_mday); break;
    default: format_text(value, macro_value_size, u"%z2d:%z2d:%z2d", t.tm_hour, t.tm_min, t.tm_sec); break;
    }
}

// Unlike date_value, this takes the table position itself, 26..33.
void taken_value(int index, const pixel_buffer *buffer, char16_t *value)
{
    int year, month, day;
    char16_t time_text[16];
    if (get_date_taken(buffer, &year, &month, &day, time_text))
    {
        copy_text(u"N/A", value, macro_value_size - 1);
        return;
    }
    switch (index)
    {
    case 26: format_text(value, macro_value_size, u"%z4d-%z2d-%z2d %s", year, month, day, time_text); break;
    case 27: format_text(value, macro_value_size, u"%d", year); break;
    case 28: format_text(value, macro_value_size, u"%d", month); break;
    case 29: month_name(month, true, value); break;
    case 30: month_name(month, false, value); break;
    case 31: format_text(value, macro_value_size, u"%d", day); break;
    case 32: format_text(value, macro_value_size, u"%z4d-%z2d-%z2d", year, month, day); break;
    default: copy_text(time_text, value, macro_value_size - 1); break;
    }
}

void size_value(int index, const pixel_buffer *buffer, char16_t *value)
{
    bool width = index < height_pixels_index;
    double pixels = width ? buffer->width : buffer->height;
    // Without a positive resolution 72 is assumed, which also keeps the divisions below from
    // dividing by zero.
    double dpi = buffer->resolution > 0 ? buffer->resolution : 72.0;
    // Width and height list their units in the same order, so the remainder picks the unit: index
    // 40 is a height, and 6 % 4 = 2 makes it centimetres. 3000 pixels at 300 dpi give 25.4.
    switch ((index - width_pixels_index) % 4)
    {
    case 0: format_text(value, macro_value_size, u"%d", int(pixels)); break;
    case 1: format_text(value, macro_value_size, u"%2zf", pixels / dpi); break;
    case 2: format_text(value, macro_value_size, u"%2zf", pixels * 2.54 / dpi); break;
    default: format_text(value, macro_value_size, u"%1zf", pixels * 25.4 / dpi); break;
    }
}

} // namespace

HMENU create_macro_menu(int first_id)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    for (int i = 0; i < text_macro_count; i++)
        AppendMenuW(menu, MF_STRING, UINT_PTR(first_id + i), text_macro_names[i]);
    return menu;
}

bool make_macro_token(int index, char16_t *text, size_t size)
{
    if (index < 0 || index >= text_macro_count || !text)
        return true;
    std::u16string token = std::u16string(1, open_bracket) + text_macro_names[index] + close_bracket;
    // Equality fails too, since the terminator needs a place: a five-character token needs size 6.
    // A size of 0 also ends here, before size - 1 could wrap.
    if (token.size() >= size)
        return true;
    copy_text(token.c_str(), text, size - 1);
    return false;
}

bool insert_chosen_macro(HWND owner, HWND edit, int first_id)
{
    HMENU menu = create_macro_menu(first_id);
    if (!menu)
        return false;
    POINT at{};
    GetCursorPos(&at);
    // TPM_RETURNCMD makes the call return the chosen id instead of posting a command to owner, so
    // the menu can be destroyed right after it.
    const int chosen = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTBUTTON, at.x, at.y, 0, owner, nullptr));
    DestroyMenu(menu);
    char16_t token[128];
    // A dismissed menu returns 0, so first_id must be at least 1; with 0, a dismissal would insert
    // the first name.
    if (chosen < first_id || make_macro_token(chosen - first_id, token, 128))
        return false;
    // TRUE lets the user undo the insertion; with no selection the token goes in at the caret.
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(token));
    return true;
}

bool get_macro_value(const image *img, const char16_t *name, char16_t *value)
{
    // Cleared before the checks, so a failed call leaves an empty string.
    value[0] = 0;
    if (!img || !name)
        return true;
    int index = -1;
    for (int i = 0; i < text_macro_count; i++)
        if (is_same_text(name, text_macro_names[i]))
            index = i;
    if (index < 0)
        return true;
    char16_t source[path_buffer_size];
    image_file_type type;
    get_source_file_path(img, source, &type);
    // Size, resolution and metadata come from the output buffer, while the path and file times
    // come from the source file.
    const pixel_buffer *buffer = &img->output;
    // The ranges are tested in ascending order, and each branch relies on the earlier ones having
    // taken the lower indexes.
    if (index < pathname_index)
    {
        struct tm t;
        if (get_file_time(source, index < modified_first, &t))
            copy_text(u"N/A", value, macro_value_size - 1);
        else
            date_value(index < modified_first ? index - created_first : index - modified_first, t, value);
    }
    else if (index == pathname_index)
        copy_text(source, value, macro_value_size - 1);
    else if (index == filename_index)
    {
        get_file_name(source, value);
        strip_extension(value);
    }
    else if (index == extension_index)
        get_extension(source, value);
    else if (index <= copyright_index)
    {
        // The tag list starts at camera make: f stop, index 19, reads entry 2, tag 33437.
        if (format_metadata_tag_value(buffer, exif_macro_tags[index - camera_make_index], value, macro_value_size))
            copy_text(u"N/A", value, macro_value_size - 1);
    }
    else if (index <= taken_last)
        taken_value(index, buffer, value);
    else if (index < dpi_index)
        size_value(index, buffer, value);
    else
        format_text(value, macro_value_size, u"%2zf", buffer->resolution > 0 ? buffer->resolution : 72.0);
    return false;
}

bool expand_text_macros(const image *img, const char16_t *text, char16_t *out, size_t size)
{
    if (!out || size == 0)
        return true;
    out[0] = 0;
    if (!text)
        return false;
    size_t used = 0;
    bool overflow = false;
    // used stays at or below size - 1, so the subtraction cannot wrap. With size 8 and 5 used, a
    // piece of 4 is cut to 2; later pieces then add nothing, and overflow stays set.
    auto append = [&](const char16_t *piece, size_t n)
    {
        if (used + n > size - 1)
        {
            n = size - 1 - used;
            overflow = true;
        }
        copy_chars(piece, out + used, n);
        used += n;
        out[used] = 0;
    };
    const char16_t *c = text;
    while (*c)
    {
        // A closing bracket outside a name is copied like other text.
        if (*c != open_bracket)
        {
            append(c, 1);
            c++;
            continue;
        }
        const char16_t *start = ++c;
        while (*c && *c != close_bracket)
            c++;
        // A name still open at the end is dropped.
        if (!*c)
            break;
        std::u16string name(start, size_t(c - start));
        c++;
        char16_t value[macro_value_size];
        // An empty name, or one holding another opening bracket, is not in the table and fails
        // here too. out keeps what was expanded before it.
        if (name.size() > max_macro_name || get_macro_value(img, name.c_str(), value))
        {
            report_error(u"Unrecognized macro: %s", name.c_str());
            return true;
        }
        // The value goes straight to out and is not scanned again, so brackets inside it stay
        // plain text.
        append(value, get_text_length(value));
    }
    return overflow;
}
