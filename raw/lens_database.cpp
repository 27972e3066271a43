// The lens database's XML is read line by line (one element per line, as the database is
// written): the first element name of a line decides what the line is.  Two index files hold
// one line per camera and per lens; a lens's calibrations for the camera are written once into
// a small profile file that later look-ups read directly.

#include "raw/lens_database.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/versioned_file.h"
#include "platform/unicode.h"

namespace
{

// Finds the calibrations for a camera and lens in the XML database and turns them into a small
// profile file. find_lens_profile drives the work: it drops an outdated cache, builds the two
// index files if either is absent, looks up the camera for its crop factor and mount, uses that
// crop factor to find the lens, and writes the profile unless it already exists. read_lens_profile
// later loads such a file into the arrays the corrections choose from. The index carries each
// lens's XML file name and text offset, which lets the writer start at the lens. Functions that
// can fail return true for failure.
constexpr size_t lens_text_size = 257;

// The settings number form for as long as it lives, then the form that was in force.
struct lens_c_numbers
{
    // Remembered so that nested uses work: an inner object finds the form already in force and
    // leaves it on for the outer one.
    bool was = is_c_number_format();
    lens_c_numbers() { begin_c_number_format(); }
    ~lens_c_numbers()
    {
        if (!was)
            end_c_number_format();
    }
    // A copy would run the destructor a second time and could end the number form while the
    // original still relies on it.
    lens_c_numbers(const lens_c_numbers &) = delete;
    lens_c_numbers &operator=(const lens_c_numbers &) = delete;
};

// A whole text file, freed when it goes.
struct lens_text
{
    char16_t *text = nullptr;
    size_t length = 0;
    ~lens_text() { std::free(text); }
    // True on failure, and also when the read gave no text, so after false the callers can use
    // text without a null check.
    bool load(const char16_t *path) { return read_text_file_by_name(path, &text, &length) || !text; }
};

// Builds a path below the settings folder from one or two parts. path must hold path_buffer_size,
// as for the callers' own buffers.
void lens_path(char16_t *path, const char16_t *a, const char16_t *b = nullptr)
{
    join_path(path, settings_folder, a);
    if (b)
        append_path(path, b);
}

// The folder of the lens database's XML files: "LensFun/db" of the settings folder when the
// user made one, else "lensfun/version_1" of the first XDG data folder that has it ($XDG_DATA_HOME,
// default ~/.local/share, then $XDG_DATA_DIRS, default /usr/local/share:/usr/share), where the
// system's data package puts it.  Empty when there is none.
std::u16string lens_db_folder()
{
    char16_t own[path_buffer_size];
    lens_path(own, u"LensFun/db");
    std::error_code error;
    // The overload with an error code returns false for a folder that cannot be examined instead
    // of throwing.
    if (std::filesystem::is_directory(utf16_to_utf8(own), error))
        return own;
    std::vector<std::string> bases;
    const char *home = std::getenv("HOME");
    const char *data_home = std::getenv("XDG_DATA_HOME");
    // A variable that is set but empty counts as unset, here and for the list of data folders
    // below.
    if (data_home && *data_home)
        bases.emplace_back(data_home);
    else if (home && *home)
        bases.push_back(std::string(home) + "/.local/share");
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    // Splits at the colons. For "/a:/b" the pieces are "/a" (0 to 2) and "/b" (3 to 5); start then
    // becomes 6, past the size of 5, and the loop ends. The last piece has no colon, so find gives
    // npos and the minimum turns that into the size.
    for (size_t start = 0; start <= list.size();)
    {
        const size_t end = std::min(list.find(':', start), list.size());
        bases.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string &base : bases)
    {
        // Relative entries are not data folders.
        if (base.empty() || base[0] != '/')
            continue;
        const std::string folder = base + "/lensfun/version_1";
        // The folder is later joined into fixed path buffers. Its UTF-8 byte count is at least its
        // UTF-16 length, so this test covers the converted form too.
        if (folder.size() < size_t(max_path_length) && std::filesystem::is_directory(folder, error))
            return utf8_to_utf16(folder);
    }
    return u"";
}

// The first element name of a line, comments skipped (they may span lines).  0 none, 1 found,
// -1 the line ends inside the name.
int scan_xml_line(const char16_t *line, bool *in_comment, char16_t *name, size_t size)
{
    const char16_t *p = line;
    for (;;)
    {
        // The caller keeps in_comment from line to line, so a comment opened on an earlier line is
        // closed here before any element is looked for.
        if (*in_comment)
        {
            const char16_t *end = p;
            while (*end && !(end[0] == u'-' && end[1] == u'-' && end[2] == u'>'))
                end++;
            if (!*end)
                return 0;
            p = end + 3;
            *in_comment = false;
        }
        while (*p == u' ' || *p == u'\t')
            p++;
        while (*p && *p != u'<')
            p++;
        if (!*p)
            return 0;
        // The tests stop at the first mismatch, so a line that ends after "<" is not read past its
        // terminator.
        if (p[1] == u'!' && p[2] == u'-' && p[3] == u'-')
        {
            *in_comment = true;
            p += 4;
            continue;
        }
        p++;
        size_t n = 0;
        // The slash belongs to the name, so "</lens>" gives "/lens" and callers can tell a closing
        // element from an opening one. Attributes stay out: "<tca model=..." gives "tca".
        while (*p && *p != u' ' && *p != u'>' && *p != u'\r' && *p != u'\n')
        {
            // A name too long for the buffer is cut, but p still runs to its end so that the test
            // below sees the character that really ended it.
            if (n + 1 < size)
                name[n++] = *p;
            p++;
        }
        name[n] = 0;
        return *p == u' ' || *p == u'>' ? 1 : -1;
    }
}

// Collects the texts of the camera or lens being read. The two flags make the first plain maker
// and model stick, so later ones do not replace them.
struct lens_element_texts
{
    char16_t maker[lens_text_size];
    char16_t model[lens_text_size];
    char16_t mount[lens_text_size];
    char16_t crop[lens_text_size];
    bool has_maker, has_model;
};

// The four texts a camera or lens takes; true (reported) when the element has no text.
bool take_element_text(const char16_t *name, const char16_t *line, lens_element_texts *t)
{
    char16_t text[lens_text_size];
    // Reads one element's text into its field. The text passes through a local buffer, so a failed
    // read leaves the field as it was.
    auto take = [&](const char16_t *tag, char16_t *into, const char16_t *message)
    {
        if (get_xml_element_text(line, tag, text))
        {
            report_error(message, line);
            return true;
        }
        copy_text(text, into, lens_text_size - 1);
        return false;
    };
    // Translated names (<model lang="en">) are not the ones cameras report.
    if (is_same_string(name, u"maker"))
    {
        if (t->has_maker || std::u16string_view(line).find(u"<maker>") == std::u16string_view::npos)
            return false;
        t->has_maker = true;
        return take(u"<maker>", t->maker, u"Missing maker: %s");
    }
    if (is_same_string(name, u"model"))
    {
        if (t->has_model || std::u16string_view(line).find(u"<model>") == std::u16string_view::npos)
            return false;
        t->has_model = true;
        return take(u"<model>", t->model, u"Missing model: %s");
    }
    if (is_same_string(name, u"mount"))
        return take(u"<mount>", t->mount, u"Missing mount: %s");
    if (is_same_string(name, u"cropfactor"))
        return take(u"<cropfactor>", t->crop, u"Missing crop factor: %s");
    return false;
}

// Writes a space and the text between double primes, which keeps a name with spaces together as
// one field when the index is read back.
void lens_quote(std::u16string &out, const char16_t *text)
{
    out += u" \u2033";
    out += text;
    out += u"\u2033";
}

// Appends one index line for each camera and lens that closes in the file. An element's line can
// be written only at its closing tag, when its texts have been gathered; the strings and counts
// are added to, so the caller must start them off.
bool index_lens_xml_file(const char16_t *path, std::u16string *cameras, int *camera_count, std::u16string *lenses,
                         int *lens_count)
{
    lens_text xml;
    if (xml.load(path))
    {
        report_error(u"Cannot open XML file: %s", path);
        return true;
    }
    // The index stores the bare file name; write_lens_profile joins it to the database folder
    // again.
    char16_t file_name[path_buffer_size];
    get_file_name(path, file_name);
    lens_element_texts t{};
    bool in_database = false, in_camera = false, in_lens = false, in_comment = false;
    size_t position = 0, lens_position = 0;
    char16_t *line = nullptr;
    int line_number = 0;
    // get_next_line skips empty lines: count the line ends it passes.
    size_t counted = 0;
    while (!get_next_line(xml.text, xml.length, &position, &line))
    {
        // The offset of this line in the decoded text, in UTF-16 units and not bytes of the file.
        // The same unit is used when the profile writer resumes at the stored position.
        const size_t start = size_t(line - xml.text);
        for (; counted < start; counted++)
            line_number += xml.text[counted] == u'\n';
        counted = start;
        char16_t name[64];
        const int found = scan_xml_line(line, &in_comment, name, 64);
        if (found < 0)
        {
            report_error(u"Error in file %s, line %d", path, line_number + 1);
            return true;
        }
        if (found == 0)
            continue;
        // Whatever precedes the root element, such as the XML declaration, is passed over.
        if (!in_database)
        {
            in_database = is_same_string(name, u"lensdatabase");
            continue;
        }
        if (is_same_string(name, u"/lensdatabase"))
            break;
        if (is_same_string(name, u"camera") || is_same_string(name, u"lens"))
        {
            in_camera = name[0] == u'c';
            in_lens = !in_camera;
            // Kept from the opening tag, because start has moved on by the time the lens line is
            // written.
            lens_position = start;
            // Without this reset the flags would make the new element keep the previous one's
            // names.
            t.has_maker = t.has_model = false;
            t.maker[0] = t.model[0] = 0;
        }
        else if (is_same_string(name, u"/camera") && in_camera)
        {
            *cameras += u"  camera";
            lens_quote(*cameras, t.model);
            lens_quote(*cameras, t.crop);
            lens_quote(*cameras, t.mount);
            *cameras += u"\r\n";
            ++*camera_count;
            in_camera = false;
        }
        else if (is_same_string(name, u"/lens") && in_lens)
        {
            *lenses += u"  lens";
            lens_quote(*lenses, t.model);
            lens_quote(*lenses, t.crop);
            lens_quote(*lenses, t.mount);
            lens_quote(*lenses, file_name);
            char16_t number[32];
            // The offset is the sixth field of the line, after lens, model, crop factor, mount and
            // file name; find_lens_in_index reads it as token 5.
            format_text(number, u" %d\r\n", int(lens_position));
            *lenses += number;
            ++*lens_count;
            in_lens = false;
        }
        else if ((in_camera || in_lens) && take_element_text(name, line, &t))
        {
            // The element's own message has been reported already; this adds where it happened.
            report_error(u"Error in file %s, line %d", path, line_number + 1);
            return true;
        }
    }
    return false;
}

// *failed (when given) is set when the folder is there but cannot be listed whole; a missing
// folder holds no files.
std::vector<std::u16string> list_lens_xml_files(bool *failed = nullptr)
{
    // The folder is worked out afresh on each call, so a database added while the program runs is
    // found by the next one.
    const std::u16string folder = lens_db_folder();
    std::vector<std::u16string> files;
    std::error_code error;
    if (failed)
        *failed = false;
    if (folder.empty())
        return files;
    std::filesystem::directory_iterator entry(utf16_to_utf8(folder.c_str()), error);
    // increment with an error code ends the loop on a failure instead of throwing, and the files
    // listed so far stay in the result.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
        if (entry->path().extension() == ".xml")
            files.push_back(utf8_to_utf16(entry->path().string()));
    // A folder that vanished since it was looked up counts as missing, not as a failure.
    if (error && error.value() != ENOENT && failed)
        *failed = true;
    // Directory order is not defined. Sorting fixes the order of the index lines, and with it
    // which entry wins where the searches keep the earlier of two equals.
    std::sort(files.begin(), files.end());
    return files;
}

// The mounts whose lenses fit a camera of this mount: itself and its <compat> list.
std::vector<std::u16string> compatible_mounts(const char16_t *camera_mount)
{
    std::vector<std::u16string> mounts{camera_mount};
    for (const std::u16string &file : list_lens_xml_files())
    {
        lens_text xml;
        // An unreadable file is passed over: it can cost some compatible mounts, but the camera's
        // own mount is already in the list.
        if (xml.load(file.c_str()))
            continue;
        size_t position = 0;
        char16_t *line = nullptr;
        bool in_comment = false, in_mount = false, ours = false;
        char16_t text[lens_text_size];
        while (!get_next_line(xml.text, xml.length, &position, &line))
        {
            char16_t name[64];
            // Lines without an element and broken ones are both ignored here.
            if (scan_xml_line(line, &in_comment, name, 64) != 1)
                continue;
            // "mount" has two uses. In a camera or lens it holds a text on the same line; without
            // one it opens a mount description, and the failed read is what tells them apart.
            if (is_same_string(name, u"mount") && get_xml_element_text(line, u"<mount>", text))
                in_mount = true, ours = false;
            else if (is_same_string(name, u"/mount"))
                in_mount = false;
            else if (in_mount && is_same_string(name, u"name") && !get_xml_element_text(line, u"<name>", text))
                ours = is_same_string(text, camera_mount);
            else if (in_mount && ours && is_same_string(name, u"compat") &&
                     !get_xml_element_text(line, u"<compat>", text))
                mounts.emplace_back(text);
        }
    }
    return mounts;
}

// prefix is the name with its equals sign and opening quote, as in focal=". An absent attribute
// and one that is not a number are treated alike. missing is set on failure but not cleared
// otherwise, so the caller must start it at false.
double lens_attribute(const char16_t *line, const char16_t *prefix, double fallback, bool *missing = nullptr)
{
    char16_t text[lens_text_size];
    double value = fallback;
    if (get_xml_attribute(line, prefix, text) || parse_double(text, &value))
    {
        if (missing)
            *missing = true;
        return fallback;
    }
    return value;
}

// For coefficients without which the model means nothing; the false default for missing lets a
// true here mean that the value was not found.
bool lens_required(const char16_t *line, const char16_t *prefix, const char16_t *message, double *value)
{
    bool missing = false;
    *value = lens_attribute(line, prefix, 0, &missing);
    if (missing)
        report_error(message, line);
    return missing;
}

// An absent setting becomes -1. When all entries of a list lack an aperture, they are equally far
// from the shot's, and the earlier entry is kept.
void lens_where(lens_entry *e, const char16_t *line)
{
    e->focal = lens_attribute(line, u"focal=\"", -1);
    e->aperture = lens_attribute(line, u"aperture=\"", -1);
    e->distance = lens_attribute(line, u"distance=\"", -1);
}

// One calibration element into its list; true on failure (reported).
bool take_calibration(const char16_t *name, const char16_t *line, std::vector<lens_entry> *distortion,
                      std::vector<lens_entry> *vignette, std::vector<lens_ca_entry> *ca)
{
    char16_t model[lens_text_size];
    const bool is_distortion = is_same_string(name, u"distortion"), is_tca = is_same_string(name, u"tca"),
               is_vignetting = is_same_string(name, u"vignetting");
    // Other elements inside a calibration are no error and are left out.
    if (!is_distortion && !is_tca && !is_vignetting)
        return false;
    if (get_xml_attribute(line, u"model=\"", model))
    {
        report_error(u"Missing model: %s", line);
        return true;
    }
    lens_entry e{};
    lens_where(&e, line);
    if (is_distortion)
    {
        if (is_same_string(model, u"poly3"))
        {
            e.model = 0;
            // Fillers: the poly3 formula reads the first coefficient alone. The same holds for the
            // third one of poly5.
            e.c[1] = e.c[2] = 1.0;
            if (lens_required(line, u"k1=\"", u"Missing k1: %s", &e.c[0]))
                return true;
        }
        else if (is_same_string(model, u"poly5"))
        {
            e.model = 1;
            e.c[2] = 1.0;
            if (lens_required(line, u"k1=\"", u"Missing k1: %s", &e.c[0]) ||
                lens_required(line, u"k2=\"", u"Missing k2: %s", &e.c[1]))
                return true;
        }
        else if (is_same_string(model, u"ptlens"))
        {
            e.model = 2;
            if (lens_required(line, u"a=\"", u"Missing a: %s", &e.c[0]) ||
                lens_required(line, u"b=\"", u"Missing b: %s", &e.c[1]) ||
                lens_required(line, u"c=\"", u"Missing c: %s", &e.c[2]))
                return true;
        }
        else
            return false;
        // The list is capped because read_lens_profile rejects a file whose count exceeds
        // max_lens_entries; entries past the limit are dropped without a message.
        if (distortion->size() < size_t(max_lens_entries))
            distortion->push_back(e);
        return false;
    }
    if (is_vignetting)
    {
        // Returning true here makes write_lens_profile give up the whole profile, whereas an
        // unknown model name just below skips its own line.
        if (is_same_string(model, u"acm"))
        {
            report_error(u"acm vignetting unsupported: %s", line);
            return true;
        }
        if (!is_same_string(model, u"pa"))
            return false;
        // A missing term is no term: 1.0 would darken the corners' correction by half.
        e.model = 0;
        e.c[0] = lens_attribute(line, u"k1=\"", 0);
        e.c[1] = lens_attribute(line, u"k2=\"", 0);
        e.c[2] = lens_attribute(line, u"k3=\"", 0);
        if (vignette->size() < size_t(max_lens_entries))
            vignette->push_back(e);
        return false;
    }
    // Aberration entries have a type of their own with room for ten coefficients, so the settings
    // read above are carried over.
    lens_ca_entry c{};
    c.focal = e.focal;
    c.aperture = e.aperture;
    c.distance = e.distance;
    if (is_same_string(model, u"linear"))
    {
        c.model = 0;
        // The default of 1 leaves a channel where it is, so a line that gives kr alone moves red
        // and not blue.
        c.c[0] = lens_attribute(line, u"kr=\"", 1.0);
        c.c[1] = lens_attribute(line, u"kb=\"", 1.0);
    }
    else if (is_same_string(model, u"poly3"))
    {
        // The order is that of c[2] to c[9], which the chromatic aberration pass relies on: cubic,
        // square, linear and constant term for red, then for blue.
        const char16_t *names[8] = {u"ar=\"", u"br=\"", u"cr=\"", u"vr=\"", u"ab=\"", u"bb=\"", u"cb=\"", u"vb=\""};
        double v[8];
        for (int i = 0; i < 8; i++)
            v[i] = lens_attribute(line, names[i], i == 3 || i == 7 ? 1.0 : 0.0);
        // With nothing but constants the cubic is a linear model: vr = 1.0003 and vb = 0.9997 are
        // stored as kr and kb. The pass then needs no square root for each pixel.
        if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[4] == 0 && v[5] == 0 && v[6] == 0)
        {
            c.model = 0;
            c.c[0] = v[3];
            c.c[1] = v[7];
        }
        else
        {
            c.model = 1;
            // The first two places stay 0; they belong to the linear model.
            for (int i = 0; i < 8; i++)
                c.c[2 + i] = v[i];
        }
    }
    else
        return false;
    if (ca->size() < size_t(max_lens_entries))
        ca->push_back(c);
    return false;
}

bool lens_token_double(const char16_t *token, double *value)
{
    return parse_double(token, value);
}

} // namespace

// Returns true when the tag is absent or its text does not close on the line. text must hold 257
// units: up to 256 characters and the terminator. An empty element such as "<maker></maker>"
// succeeds with an empty text.
bool get_xml_element_text(const char16_t *line, const char16_t *open_tag, char16_t *text)
{
    text[0] = 0;
    const std::u16string_view view(line);
    const size_t at = view.find(open_tag);
    if (at == std::u16string_view::npos)
        return true;
    const char16_t *p = line + at + std::char_traits<char16_t>::length(open_tag);
    size_t n = 0;
    while (*p && *p != u'<' && *p != u'\r' && n < 256)
        text[n++] = *p++;
    text[n] = 0;
    // The copy stopped at something other than a closing tag: the end of the line, or the limit of
    // 256. A cut text is refused rather than returned, as it could match the wrong name.
    if (*p != u'<')
    {
        text[0] = 0;
        return true;
    }
    unescape_xml_amp(text);
    return false;
}

// The attribute's value up to its closing quote, with the same buffer size and failure rules as
// get_xml_element_text.
bool get_xml_attribute(const char16_t *line, const char16_t *prefix, char16_t *text)
{
    text[0] = 0;
    // The name must stand alone: "b=" is not the end of "kb=".
    const std::u16string_view view(line);
    size_t at = view.find(prefix);
    // Looks further until the match follows a blank or starts the line. Searching for b=" in a
    // line with kb="1" and b="0.1" passes over the first and stops at the second.
    while (at != std::u16string_view::npos && at > 0 && line[at - 1] != u' ' && line[at - 1] != u'\t')
        at = view.find(prefix, at + 1);
    if (at == std::u16string_view::npos)
        return true;
    // The prefix includes the opening quote, so the value begins right behind it.
    const char16_t *p = line + at + std::char_traits<char16_t>::length(prefix);
    size_t n = 0;
    while (*p && *p != u'"' && *p != u'\r' && n < 256)
        text[n++] = *p++;
    text[n] = 0;
    if (*p != u'"')
    {
        text[0] = 0;
        return true;
    }
    unescape_xml_amp(text);
    return false;
}

// Works in place, which is possible because the result is never longer than the input and out does
// not overtake p. It is one pass: "&amp;amp;" becomes "&amp;" and is not undone further. Other
// entities stay as they are.
void unescape_xml_amp(char16_t *text)
{
    char16_t *out = text;
    for (const char16_t *p = text; *p;)
    {
        if (p[0] == u'&' && p[1] == u'a' && p[2] == u'm' && p[3] == u'p' && p[4] == u';')
        {
            *out++ = u'&';
            p += 5;
        }
        else
            *out++ = *p++;
    }
    *out = 0;
}

// Cuts a name into upper-case letter runs and numbers, so that spacing and punctuation do not
// matter. "EF24-70mm f/2.8L" gives EF, 24, 70, MM, F, 2.8, L. Words past max_words are left out,
// and a word keeps at most 63 characters.
int split_lens_name_words(const char16_t *text, char16_t words[][64], int max_words)
{
    int count = 0;
    int length = 0;
    int kind = 0; // 0 none, 1 letters, 2 digits
    bool dot = false;
    // Closes the word being built, if there is one. It runs at each change of kind, and once more
    // at the end for a word that reaches the end of the text.
    auto finish = [&]()
    {
        if (kind && count < max_words)
        {
            words[count][length] = 0;
            count++;
        }
        kind = 0;
        length = 0;
        dot = false;
    };
    for (const char16_t *p = text; *p; p++)
    {
        char16_t c = *p;
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        const int now = c >= u'A' && c <= u'Z' ? 1 : c >= u'0' && c <= u'9' ? 2 : 0;
        // One point may belong to a number, so 2.8 stays whole; a second one ends it, and "1.2.3"
        // gives 1.2 and 3.
        if (c == u'.' && kind == 2 && !dot)
        {
            dot = true;
            if (count < max_words && length < 63)
                words[count][length++] = c;
            continue;
        }
        // A change from letters to digits splits as well, which is how "70mm" becomes 70 and MM.
        if (now != kind)
            finish();
        if (!now)
            continue;
        kind = now;
        if (count < max_words && length < 63)
            words[count][length++] = c;
    }
    finish();
    return count;
}

// Compares the stored cache version with lens_cache_version and empties the cache folder unless
// they are equal. It has to run before the index files are looked for, because it may delete them.
// A change to the index or profile format needs a new lens_cache_version, or old files stay in
// use.
void check_lens_db_version()
{
    char16_t folder[path_buffer_size];
    char16_t version_path[path_buffer_size];
    lens_path(folder, u"Lens Profiles");
    lens_path(version_path, u"Lens Profiles", u"db.version");
    // Stays false for a missing, unreadable or malformed file, so each of these leads to a fresh
    // cache.
    bool current = false;
    lens_text text;
    if (does_file_exist(version_path) && !text.load(version_path))
    {
        lens_c_numbers numbers;
        size_t position = 0;
        char16_t *line = nullptr;
        arg_list args;
        int state = 0;
        int version = 0;
        while (!get_next_line(text.text, text.length, &position, &line))
        {
            split_args(&args, line);
            if (args.count == 0)
                continue;
            if (state == 0)
            {
                if (args.count != 2 || !is_same_string(args.tokens[0], u"Lensfun"))
                    break;
                check_settings_version(args.tokens[1], 1.0, u"Lensfun");
                state = 1;
            }
            else if (is_same_string(args.tokens[0], u"version") && args.count > 1)
                get_int_arg(args.count, args.tokens, u"version", &version);
            else if (is_same_string(args.tokens[0], u"end"))
            {
                // Decided at the end line, so a file cut short before it counts as outdated even
                // if its version matched.
                current = version == lens_cache_version;
                break;
            }
        }
    }
    if (current)
        return;
    // Removes the written profiles along with the two index files, since all of them lie in this
    // folder.
    delete_directory_tree(folder);
    create_directory_path(folder);
    text_lines lines;
    add_text_line(&lines, u"Lensfun 1.0");
    add_text_line(&lines, u"version %d", lens_cache_version);
    add_text_line(&lines, u"end");
    write_own_text_file(version_path, &lines);
}

// Both indexes are built in memory and written after the last XML file has been read, so a bad
// file leaves no partial index behind.
bool build_lens_index_files(int *camera_count, int *lens_count)
{
    char16_t folder[path_buffer_size];
    char16_t camera_path[path_buffer_size];
    char16_t lens_path_text[path_buffer_size];
    lens_path(folder, u"Lens Profiles");
    lens_path(camera_path, u"Lens Profiles", u"camera.index");
    lens_path(lens_path_text, u"Lens Profiles", u"lens.index");
    create_directory_path(folder);
    *camera_count = *lens_count = 0;
    std::u16string cameras = u"Cameras 1.0\r\n\r\n";
    std::u16string lenses = u"Lenses 1.0\r\n\r\n";
    bool unlisted = false;
    const std::vector<std::u16string> files = list_lens_xml_files(&unlisted);
    // An index made from an incomplete listing would be kept and reused by later look-ups without
    // the lenses it lacks, so the build stops instead.
    if (unlisted)
    {
        report_error(u"Error scanning LensFun database folder");
        return true;
    }
    for (const std::u16string &file : files)
        if (index_lens_xml_file(file.c_str(), &cameras, camera_count, &lenses, lens_count))
        {
            report_error(u"Error processing XML file: %s", file.c_str());
            return true;
        }
    cameras += u"\r\nend\r\n";
    lenses += u"\r\nend\r\n";
    // Both or neither: a look-up that finds one index file uses it.
    if (write_own_text_file(camera_path, cameras))
    {
        report_error(u"Cannot create camera.index: %s", camera_path);
        return true;
    }
    if (write_own_text_file(lens_path_text, lenses))
    {
        // The camera index was written just before and would otherwise remain alone.
        delete_file(camera_path);
        report_error(u"Cannot create lens.index: %s", lens_path_text);
        return true;
    }
    return false;
}

// Takes the first entry whose model equals either of the two names and gives its crop factor and
// mount as text. True when there is no such entry or the file cannot be used; both outputs must
// hold 256 units.
bool find_camera_in_index(const char16_t *index_path, const char16_t *camera_model, const char16_t *camera_name,
                          char16_t *crop_factor, char16_t *mount)
{
    lens_text text;
    if (text.load(index_path))
        return true;
    size_t position = 0;
    char16_t *line = nullptr;
    arg_list args;
    bool first = true;
    while (!get_next_line_quoted(text.text, text.length, &position, &line))
    {
        split_args(&args, line);
        if (args.count == 0)
            continue;
        if (first)
        {
            // The heading must be the first line that is not blank; another kind of file is turned
            // away before any entry is read.
            if (args.count != 2 || !is_same_string(args.tokens[0], u"Cameras"))
                return true;
            check_settings_version(args.tokens[1], 1.0, u"Cameras");
            first = false;
            continue;
        }
        if (is_same_string(args.tokens[0], u"end"))
            return true;
        if (args.count >= 4 && is_same_string(args.tokens[0], u"camera") &&
            (is_same_string(args.tokens[1], camera_model) || is_same_string(args.tokens[1], camera_name)))
        {
            copy_text(args.tokens[2], crop_factor, 255);
            copy_text(args.tokens[3], mount, 255);
            return false;
        }
    }
    return true;
}

// Finds the lens whose crop factor fits and whose name has all the words of lens_name with the
// fewest words besides. Gives the XML file name, in a buffer of 256 units, and the offset of the
// lens in it.
bool find_lens_in_index(const char16_t *index_path, const char16_t *lens_name, const char16_t *camera_crop_factor,
                        char16_t *xml_file, int64_t *position_out)
{
    double camera_crop = 0;
    {
        lens_c_numbers numbers;
        if (parse_double(camera_crop_factor, &camera_crop))
            return true;
    }
    lens_text text;
    if (text.load(index_path))
        return true;
    lens_c_numbers numbers;
    // Each table takes 8192 bytes, so they are kept off the stack, one pair for each thread. Their
    // contents have no meaning between calls.
    static thread_local char16_t wanted[64][64];
    static thread_local char16_t words[64][64];
    const int wanted_count = split_lens_name_words(lens_name, wanted, 64);
    size_t position = 0;
    char16_t *line = nullptr;
    arg_list args;
    bool first = true;
    // The fewest extra words so far; -1 means that no entry has matched.
    int best_extra = -1;
    while (!get_next_line_quoted(text.text, text.length, &position, &line))
    {
        split_args(&args, line);
        if (args.count == 0)
            continue;
        if (first)
        {
            if (args.count != 2 || !is_same_string(args.tokens[0], u"Lenses"))
                return true;
            check_settings_version(args.tokens[1], 1.0, u"Lenses");
            first = false;
            continue;
        }
        if (is_same_string(args.tokens[0], u"end"))
            break;
        if (args.count < 6 || !is_same_string(args.tokens[0], u"lens"))
            continue;
        double crop = 0;
        // Written as a negated "less than" so that a crop factor that is not a number is refused
        // too. 1.534 fits 1.523, and 1.6 does not fit 1.5.
        if (parse_double(args.tokens[2], &crop) || !(std::fabs(crop - camera_crop) < 0.05))
            continue;
        const int count = split_lens_name_words(args.tokens[1], words, 64);
        bool all = true;
        int matched = 0;
        for (int i = 0; i < wanted_count && all; i++)
        {
            // The F of "f/2.8" is not demanded, so a name with it still matches an entry that
            // gives the bare number.
            if (is_same_string(wanted[i], u"F"))
                continue;
            bool found = false;
            for (int j = 0; j < count && !found; j++)
                found = is_same_string(wanted[i], words[j]);
            all = found;
        }
        if (!all)
            continue;
        // Words of the entry the name does not have: "IS II" is another lens than "IS".
        for (int j = 0; j < count; j++)
            for (int i = 0; i < wanted_count; i++)
                if (is_same_string(wanted[i], words[j]))
                {
                    matched++;
                    break;
                }
        // For "EF 50mm f/1.8" the entry "Canon EF 50mm f/1.8" has 6 words with 5 matched, so 1
        // extra; the same entry ending in "II" has 2. The first is chosen.
        const int extra = count - matched;
        int value = 0;
        // An equal count does not replace the earlier entry, so the order of the index settles
        // ties.
        if (best_extra >= 0 && extra >= best_extra)
            continue;
        // Checked before best_extra changes, so an entry without a usable offset cannot shut out a
        // poorer match that has one.
        if (parse_int(args.tokens[5], &value) || value < 0)
            continue;
        best_extra = extra;
        copy_text(args.tokens[4], xml_file, 255);
        *position_out = value;
    }
    return best_extra < 0;
}

// Reads one lens element from start to its closing tag and writes the calibrations that fit the
// camera. The file is written at the closing tag, after everything has been collected, so an error
// in the XML leaves no profile.
bool write_lens_profile(const char16_t *xml_file, int64_t start, const char16_t *camera_crop_factor,
                        const char16_t *camera_mount, const char16_t *profile_path)
{
    char16_t xml_path[path_buffer_size];
    lens_text xml;
    if (join_path(xml_path, lens_db_folder().c_str(), xml_file) || xml.load(xml_path))
    {
        report_error(u"Cannot open XML file: %s", xml_path);
        return true;
    }
    // An offset past the end means that the XML file is shorter than the one that was indexed.
    if (start < 0 || size_t(start) > xml.length)
        return true;
    // Covers both directions: the numbers parsed from the XML and the ones written to the profile.
    lens_c_numbers numbers;
    double camera_crop = 0;
    parse_double(camera_crop_factor, &camera_crop);
    // Worked out once, as it reads through the whole database.
    const std::vector<std::u16string> mounts = compatible_mounts(camera_mount);
    lens_element_texts t{};
    std::vector<lens_entry> distortion, vignette;
    std::vector<lens_ca_entry> ca;
    bool in_lens = false, in_calibration = false, used = false, in_comment = false;
    size_t position = size_t(start);
    char16_t *line = nullptr;
    int line_number = 0;
    while (!get_next_line(xml.text, xml.length, &position, &line))
    {
        line_number++;
        char16_t name[64];
        const int found = scan_xml_line(line, &in_comment, name, 64);
        if (found < 0)
        {
            report_error(u"Error in file %s, line %d", xml_path, line_number);
            return true;
        }
        if (found == 0)
            continue;
        if (!in_lens)
        {
            in_lens = is_same_string(name, u"lens");
            continue;
        }
        if (is_same_string(name, u"calibration"))
        {
            double crop = 0;
            // The crop factor and mount gathered so far decide, so they must stand before the
            // calibration in the lens element. The tolerance is the one find_lens_in_index uses.
            const bool crop_fits = !parse_double(t.crop, &crop) && std::fabs(crop - camera_crop) < 0.05;
            const bool mount_fits = std::find(mounts.begin(), mounts.end(), std::u16string(t.mount)) != mounts.end();
            in_calibration = true;
            // A calibration that does not fit stays open but unused: its lines are passed over
            // until the closing tag, and a later block gets its own test.
            used = crop_fits && mount_fits;
        }
        else if (is_same_string(name, u"/calibration"))
            in_calibration = false;
        else if (is_same_string(name, u"/lens"))
        {
            // The layout is a contract with read_lens_profile. crop_factor comes before the
            // entries, which take it over as they are read, and each count comes before its
            // entries, because the reader allocates by it.
            text_lines out;
            add_text_line(&out, u"LensProfile 1.0");
            add_text_line(&out, u"make \u2033%s\u2033", t.maker);
            add_text_line(&out, u"model \u2033%s\u2033", t.model);
            add_text_line(&out, u"crop_factor \u2033%s\u2033", t.crop);
            add_text_line(&out, u"mount \u2033%s\u2033", t.mount);
            add_text_line(&out, u"");
            add_text_line(&out, u"n_distortion %d", int(distortion.size()));
            for (size_t i = 0; i < distortion.size(); i++)
            {
                const lens_entry &e = distortion[i];
                // Index, focal length, aperture, distance, model, then the coefficients: tokens 1
                // to 8 for the reader. The aberration lines have the same start and ten
                // coefficients.
                add_text_line(&out, u"distortion %d %6zf %6zf %6zf %d %6zf %6zf %6zf", int(i), e.focal, e.aperture,
                              e.distance, e.model, e.c[0], e.c[1], e.c[2]);
            }
            add_text_line(&out, u"");
            add_text_line(&out, u"n_vignette %d", int(vignette.size()));
            for (size_t i = 0; i < vignette.size(); i++)
            {
                const lens_entry &e = vignette[i];
                add_text_line(&out, u"vignette %d %6zf %6zf %6zf %d %6zf %6zf %6zf", int(i), e.focal, e.aperture,
                              e.distance, e.model, e.c[0], e.c[1], e.c[2]);
            }
            add_text_line(&out, u"");
            add_text_line(&out, u"n_ca %d", int(ca.size()));
            for (size_t i = 0; i < ca.size(); i++)
            {
                const lens_ca_entry &e = ca[i];
                add_text_line(&out, u"ca %d %6zf %6zf %6zf %d %8zf %8zf %8zf %8zf %8zf %8zf %8zf %8zf %8zf %8zf",
                              int(i), e.focal, e.aperture, e.distance, e.model, e.c[0], e.c[1], e.c[2], e.c[3], e.c[4],
                              e.c[5], e.c[6], e.c[7], e.c[8], e.c[9]);
            }
            add_text_line(&out, u"");
            add_text_line(&out, u"end");
            if (write_own_text_file(profile_path, &out))
            {
                report_error(u"Cannot create lens profile: %s", profile_path);
                return true;
            }
            return false;
        }
        else if (in_calibration)
        {
            if (used && take_calibration(name, line, &distortion, &vignette, &ca))
            {
                report_error(u"Error in file %s, line %d", xml_path, line_number);
                return true;
            }
        }
        else if (take_element_text(name, line, &t))
        {
            report_error(u"Error in file %s, line %d", xml_path, line_number);
            return true;
        }
    }
    // The lens element never closed: the file is cut short.
    report_error(u"Error in file %s, line %d", xml_path, line_number);
    return true;
}

// Fills profile from a file made by write_lens_profile. The old contents are overwritten without
// being freed, so the caller must release a profile in use first. On success the lists belong to
// the caller, who frees them with free_lens_profile.
bool read_lens_profile(const char16_t *profile_path, lens_profile *profile)
{
    std::memset(static_cast<void *>(profile), 0, sizeof *profile);
    lens_text text;
    if (text.load(profile_path))
        return true;
    lens_c_numbers numbers;
    size_t position = 0;
    char16_t *line = nullptr;
    arg_list args;
    bool first = true;
    // The value of the latest crop_factor line, copied into each entry read after it; -1 until
    // there is one.
    double crop = -1;
    // Releases the lists allocated so far, so that a failed read leaves an empty profile and
    // nothing to free.
    auto fail = [&]()
    {
        free_lens_profile(profile);
        return true;
    };
    while (!get_next_line_quoted(text.text, text.length, &position, &line))
    {
        split_args(&args, line);
        if (args.count == 0)
            continue;
        const char16_t *key = args.tokens[0];
        if (first)
        {
            if (args.count != 2 || !is_same_string(key, u"LensProfile"))
                return fail();
            check_settings_version(args.tokens[1], 1.0, u"Lens Profile");
            first = false;
            continue;
        }
        // The one way to succeed. A file that stops before its end line falls out of the loop and
        // fails.
        if (is_same_string(key, u"end"))
            return false;
        if (is_same_string(key, u"crop_factor") && args.count > 1)
            lens_token_double(args.tokens[1], &crop);
        else if (is_same_string(key, u"camera_name") && args.count > 1)
            copy_text(args.tokens[1], profile->camera_name, 255);
        else if (is_same_string(key, u"lens_name") && args.count > 1)
            copy_text(args.tokens[1], profile->lens_name, 255);
        else if (is_same_string(key, u"n_distortion") || is_same_string(key, u"n_vignette") ||
                 is_same_string(key, u"n_ca"))
        {
            int n = 0;
            // The upper limit also bounds the allocation, whatever number the file holds.
            if (args.count < 2 || parse_int(args.tokens[1], &n) || n < 0 || n > max_lens_entries)
                return fail();
            // The letter after "n_" tells the three counts apart: c, d or v.
            if (key[2] == u'c')
            {
                // A repeated count line replaces the list, so the earlier one must go first; on
                // the first it is null, which free accepts.
                std::free(profile->ca);
                // One element more than needed, because calloc of nothing may return null and a
                // null list is taken as out of memory below. The zero fill gives entries that the
                // file leaves out a defined value.
                profile->ca = static_cast<lens_ca_entry *>(std::calloc(size_t(n) + 1, sizeof(lens_ca_entry)));
                profile->ca_count = profile->ca ? n : 0;
            }
            else
            {
                lens_entry **list = key[2] == u'd' ? &profile->distortion : &profile->vignette;
                int32_t *count = key[2] == u'd' ? &profile->distortion_count : &profile->vignette_count;
                std::free(*list);
                *list = static_cast<lens_entry *>(std::calloc(size_t(n) + 1, sizeof(lens_entry)));
                *count = *list ? n : 0;
            }
            if ((key[2] == u'c' && !profile->ca) || (key[2] == u'd' && !profile->distortion) ||
                (key[2] == u'v' && !profile->vignette))
                return fail();
        }
        else if (is_same_string(key, u"distortion") || is_same_string(key, u"vignette") || is_same_string(key, u"ca"))
        {
            const bool is_ca = key[0] == u'c';
            const int coefficients = is_ca ? 10 : 3;
            int index = 0;
            // Six tokens come before the coefficients, so an aberration line needs 16 and the
            // others 9.
            if (args.count < 6 + coefficients || parse_int(args.tokens[1], &index))
                return fail();
            const int32_t count = is_ca            ? profile->ca_count
                                  : key[0] == u'd' ? profile->distortion_count
                                                   : profile->vignette_count;
            // Also catches an entry that comes before its count line, as the count is still 0
            // then.
            if (index < 0 || index >= count)
            {
                report_error(is_ca            ? u"Illegal ca index: %d"
                             : key[0] == u'd' ? u"Illegal distortion index: %d"
                                              : u"Illegal vignette index: %d",
                             index);
                return fail();
            }
            double values[3];
            int model = 0;
            double c[10] = {};
            // Once bad is true the later conversions are skipped, and the line is refused before
            // any of its values reach the list.
            bool bad = parse_int(args.tokens[5], &model);
            for (int i = 0; i < 3; i++)
                bad = bad || lens_token_double(args.tokens[2 + i], &values[i]);
            for (int i = 0; i < coefficients; i++)
                bad = bad || lens_token_double(args.tokens[6 + i], &c[i]);
            if (bad)
                return fail();
            if (is_ca)
            {
                lens_ca_entry &e = profile->ca[index];
                e = {model, values[0], values[1], values[2], crop, {}};
                std::memcpy(e.c, c, sizeof e.c);
            }
            else
            {
                lens_entry &e = (key[0] == u'd' ? profile->distortion : profile->vignette)[index];
                e = {model, values[0], values[1], values[2], crop, {c[0], c[1], c[2]}};
            }
        }
    }
    return fail();
}

// Gives the path of the profile for this camera and lens, creating the file on first use. True
// when the camera or lens is unknown or something fails; profile_path may have been filled by then
// and has no use.
bool find_lens_profile(const char16_t *camera_model, const char16_t *camera_name, const char16_t *lens_name,
                       char16_t *profile_path)
{
    check_lens_db_version();
    char16_t folder[path_buffer_size];
    char16_t camera_index[path_buffer_size];
    char16_t lens_index[path_buffer_size];
    lens_path(folder, u"Lens Profiles");
    lens_path(camera_index, u"Lens Profiles", u"camera.index");
    lens_path(lens_index, u"Lens Profiles", u"lens.index");
    create_directory_path(folder);
    // One missing file is enough to rebuild both, which keeps the pair from the same state of the
    // database.
    if (!does_file_exist(camera_index) || !does_file_exist(lens_index))
    {
        int cameras = 0, lenses = 0;
        if (build_lens_index_files(&cameras, &lenses))
        {
            report_error(u"Cannot build camera and lens index files");
            return true;
        }
    }
    char16_t crop[256], mount[256], xml_file[256];
    int64_t position = 0;
    // The order matters: the camera look-up supplies the crop factor that the lens look-up filters
    // by, and the mount for the writer.
    if (find_camera_in_index(camera_index, camera_model, camera_name, crop, mount) ||
        find_lens_in_index(lens_index, lens_name, crop, xml_file, &position))
        return true;
    // The name comes from the file's metadata: it must stay one file name inside the folder.
    char16_t file_name[256];
    copy_text(lens_name, file_name, 255);
    sanitize_file_name(file_name);
    if (file_name[0] == u'.')
        file_name[0] = u'_';
    join_path(profile_path, folder, file_name);
    // A path with no room for the suffix is a failure, since a cut name could belong to another
    // file.
    if (append_text(profile_path, path_buffer_size, u".lens profile"))
        return true;
    // A profile written earlier is used as it stands, and the XML is not opened again.
    if (does_file_exist(profile_path))
        return false;
    return write_lens_profile(xml_file, position, crop, mount, profile_path);
}
