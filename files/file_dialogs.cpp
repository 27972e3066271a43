/*
 * Fills in a request for the platform's file chooser, shows it through show, and copies the
 * accepted path or paths into the caller's buffer. The public dialogs differ in the types, places
 * and starting folder they put in the request; a cancel, a failure and an answer that does not fit
 * all come back as true. The Save Image dialog also renames as the user changes type or folder, so
 * its handler shares save_dialog_state with run_save_image_dialog, which must set the state up
 * before the chooser runs. The version helpers at the end work on the text of a name, and
 * make_next_version_name also searches the folder on disk.
 */
#include "files/file_dialogs.h"

#include <dirent.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "files/default_folder.h"
#include "foundation/directories.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "platform/backend/file_chooser.h"
#include "platform/unicode.h"

// While set, show calls it in place of the chooser, and run_save_image_dialog hands back the
// preselected type unless the name's extension decides it.
file_dialog_answer file_dialog_answer_hook = nullptr;

namespace
{

// The two script rows must stay last: without scripts, only the first open_image_type_count rows
// are offered.
const file_chooser_type open_image_types[] = {
    {u"All", u"*.*"},
    {u"TIFF", u"*.tif;*.tiff"},
    {u"JPEG", u"*.jpg;*.jpeg"},
    {u"BMP", u"*.bmp"},
    {u"PNG", u"*.png"},
    {u"GIF", u"*.gif"},
    {u"HEIC", u"*.heic;*.heif;*.avif"},
    {u"RAW", u"*.*"},
    {u"WEBP", u"*.webp"},
    {u"Scripts", u"*.script"},
    {u"Workspace Scripts", u"*.workspace"},
};
constexpr int open_image_type_count = 9;

// Indexed by the save type code.
const file_chooser_type save_image_types[] = {
    {u"TIFF", u"*.tif"}, {u"JPEG", u"*.jpg"}, {u"BMP", u"*.bmp"}, {u"PNG", u"*.png"}, {u"GIF", u"*.gif"},
};
// Must keep the order of save_image_types and of the save type codes, because one index is used
// for all three.
const char16_t *const save_type_extensions[] = {u".tif", u".jpg", u".bmp", u".png", u".gif"};
constexpr int save_type_count = 5;

// Extensions that propose_name_for_type replaces.
const char16_t *const writable_extensions[] = {u".tif", u".tiff", u".jpg", u".jpeg", u".bmp", u".png", u".gif"};

// Shared by the Save Image dialog and its change handler; only one modal dialog is up at a time.
struct save_dialog_state_record
{
    // The name to number when the name box is empty or holds a pattern. It may hold a pattern
    // itself, and is empty when the dialog does not version names.
    char16_t stem[path_buffer_size];
    bool single_type;
    // Holds a pattern such as "*.tif"; the text from its second character on is the extension to
    // append.
    char16_t single_type_pattern[41];
    // Makes the handler ignore one change call. Set before the dialog is shown and cleared after
    // it, so it does not reach the next dialog.
    bool skip_type_change;
};
save_dialog_state_record save_dialog_state;

bool has_wildcard(const char16_t *text)
{
    for (; *text; text++)
        if (*text == u'*' || *text == u'?')
            return true;
    return false;
}

// Any preference value other than 1 gives the form with a space.
const char16_t *version_form()
{
    return preferences.version_separator == 1 ? u"_v" : u" v";
}

// Start of the version suffix (its separator) at the end of name[0, n), or -1.
long find_version_suffix(const char16_t *name, size_t n, int *number)
{
    size_t digits = 0;
    while (digits < n && name[n - 1 - digits] >= u'0' && name[n - 1 - digits] <= u'9')
        digits++;
    // Needs one to three digits with two characters before them, which also keeps v - 1 from
    // running below zero. "photo v1234" therefore has no suffix.
    if (digits < 1 || digits > 3 || n < digits + 2)
        return -1;
    // For "photo v12", n is 9 and digits is 2, so v is 6, the separator is at 5, and 5 is returned
    // with the number 12.
    size_t v = n - digits - 1;
    if (name[v] != u'v' || (name[v - 1] != u' ' && name[v - 1] != u'_'))
        return -1;
    if (number)
    {
        *number = 0;
        // Three digits at most, so the number stays within 999 and cannot overflow.
        for (size_t i = v + 1; i < n; i++)
            *number = *number * 10 + (name[i] - u'0');
    }
    return long(v - 1);
}

// Index of the first character after the last '/'. It is 0 for a bare name, and the text's length
// when the path ends in '/'.
size_t file_name_offset(const char16_t *path)
{
    size_t start = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == u'/')
            start = i + 1;
    return start;
}

// Folds only the letters A to Z; other characters, accented letters included, must match exactly.
bool starts_with_nocase(const std::u16string &text, const std::u16string &prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); i++)
    {
        char16_t a = text[i], b = prefix[i];
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = char16_t(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// Duplicates are found by exact text, so one folder spelled in two ways is listed twice.
void add_place_if_folder(file_chooser_request *request, const char16_t *folder)
{
    if (!is_directory(folder))
        return;
    for (const std::u16string &p : request->places)
        if (p == folder)
            return;
    request->places.push_back(folder);
}

// The starting places of the Open and Save dialogs: the default image folder and the
// remembered folder of the kind.
void add_starting_places(file_chooser_request *request, const char16_t *remembered)
{
    char16_t folder[path_buffer_size];
    get_default_folder(folder, path_buffer_size, false);
    add_place_if_folder(request, folder);
    add_place_if_folder(request, remembered);
}

// A folder that no longer exists would keep the dialog from opening: start in the default
// image folder then.
void choose_start_folder(char16_t *folder, const char16_t *wanted)
{
    // A null wanted is allowed and leads to the default image folder.
    if (wanted && is_directory(wanted))
    {
        copy_text(wanted, folder, max_path_length);
        return;
    }
    get_default_folder(folder, path_buffer_size, false);
}

// Also reports the error, so callers only have to give up or skip the path.
bool too_long(const std::u16string &path)
{
    if (path.size() <= size_t(max_path_length))
        return false;
    report_error(u"Pathname too long");
    return true;
}

// Shows the chooser with the popup windows disabled.  The answer hook, when set, stands in
// for it: it gets the title and the proposed path.
file_chooser_result show(file_chooser_request *request, file_chooser_dialog *dialog, const char16_t *proposed)
{
    request->owner = frame_window;
    // The hook edits a copy of the proposed path. Returning true or leaving the path empty counts
    // as a cancel, and the type row stays the one requested.
    if (file_dialog_answer_hook)
    {
        char16_t path[path_buffer_size];
        copy_text(proposed ? proposed : u"", path, max_path_length);
        dialog->request = request;
        dialog->type_index = request->type_index;
        dialog->chosen.clear();
        if (file_dialog_answer_hook(request->title, path, path_buffer_size) || !path[0])
            return file_chooser_cancelled;
        dialog->chosen.push_back(path);
        return file_chooser_accepted;
    }
    // Must be paired with end_modal_box whatever the chooser returns, which is why the result is
    // examined only afterwards.
    begin_modal_box();
    file_chooser_result result = run_file_chooser(request, dialog);
    end_modal_box();
    // Every caller takes this as cancelled: the user must not be left thinking a file was chosen.
    if (result == file_chooser_failed)
        report_error(u"The file dialog could not be shown");
    return result;
}

// One chosen path into a buffer of size characters; true when there is none that fits.
bool take_single_result(const file_chooser_dialog &dialog, char16_t *buffer, size_t size)
{
    // The emptiness tests come first because the later ones read chosen[0]. A path of exactly size
    // characters is refused, since its NUL would not fit. On failure the buffer keeps its old
    // contents.
    if (dialog.chosen.empty() || dialog.chosen[0].empty() || too_long(dialog.chosen[0]) ||
        dialog.chosen[0].size() >= size)
        return true;
    copy_text(dialog.chosen[0].c_str(), buffer, size - 1);
    return false;
}

bool check_type_count(int count)
{
    if (count <= max_dialog_file_types)
        return false;
    report_error(u"Too many file types");
    return true;
}

// A null name becomes empty text and a null pattern matches every file. The caller must keep the
// vector alive while the dialog is up, as the request points into it.
std::vector<file_chooser_type> make_types(int count, const char16_t *const *names, const char16_t *const *patterns)
{
    std::vector<file_chooser_type> types;
    for (int i = 0; i < count; i++)
        types.push_back({names[i] ? names[i] : u"", patterns[i] ? patterns[i] : u"*.*"});
    return types;
}

// The folder of show_open_dialog and show_save_dialog: the settings subfolder (also a
// place), else the remembered folder; either is created when missing.
void prepare_settings_folder(file_chooser_request *request, char16_t *folder, const char16_t *subfolder,
                             const char16_t *remembered)
{
    folder[0] = 0;
    if (subfolder && *subfolder)
    {
        // The subfolder is created before it is added as a place, because add_place_if_folder
        // passes over folders that do not exist.
        if (!join_path(folder, settings_folder, subfolder))
        {
            if (!is_directory(folder))
                create_directory_path(folder);
            add_place_if_folder(request, folder);
        }
    }
    else
    {
        copy_text(remembered, folder, max_path_length);
        if (folder[0] && !is_directory(folder))
            create_directory_path(folder);
    }
    // Goes through a second buffer so that choose_start_folder does not copy folder onto itself.
    // If the folder could not be created, this puts the default image folder in its place.
    char16_t start[path_buffer_size];
    choose_start_folder(start, folder);
    copy_text(start, folder, max_path_length);
}

// What the Save Image dialog proposes for a type (a row index, or -1) in a folder, given the
// text of the name box (path_buffer_size characters, rewritten).
void propose_name_for_type(int type, const char16_t *folder, char16_t *name)
{
    save_dialog_state_record &s = save_dialog_state;
    // A pattern in the name box is no name to number.
    if (!name[0] || has_wildcard(name))
    {
        // With no real name known at all, the box keeps its pattern until the user types
        // something.
        if (has_wildcard(s.stem))
            return;
        copy_text(s.stem, name, max_path_length);
    }
    char16_t path[path_buffer_size];
    // The folder is joined on because make_next_version_name searches the folder of the path it is
    // given.
    join_path(path, folder, name);
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    // Only extensions on the list are cut, so a dotted name such as "trip.2024" keeps its last
    // part here.
    for (const char16_t *known : writable_extensions)
        if (is_same_text_nocase(extension, known))
        {
            strip_extension(path);
            strip_version_suffix(path + file_name_offset(path));
            break;
        }
    char16_t next[path_buffer_size];
    if (type == -1)
    {
        make_next_version_name(path, next);
        join_path(path, folder, next);
    }
    else
    {
        // Skips the '*' of the single type's pattern: "*.png" gives ".png". A row beyond the save
        // types adds no extension.
        const char16_t *type_extension = s.single_type            ? s.single_type_pattern + 1
                                         : type < save_type_count ? save_type_extensions[type]
                                                                  : u"";
        // Appended before numbering because only files with the path's extension are counted.
        // "photo v3.jpg" switched to PNG becomes "photo.png"; if the folder holds "photo v1.png",
        // the next name is "photo v2", and the extension is added again below to give "photo
        // v2.png".
        append_text(path, path_buffer_size, type_extension);
        make_next_version_name(path, next);
        join_path(path, folder, next);
        append_text(path, path_buffer_size, type_extension);
    }
    get_file_name(path, name);
}

// The change handler of the Save Image dialog: type and folder changes rename alike.
void on_save_image_change(void *, int type_index, const char16_t *folder, char16_t *name)
{
    // Drops the first change call, so that it cannot replace the name the dialog opened with.
    if (save_dialog_state.skip_type_change)
    {
        save_dialog_state.skip_type_change = false;
        return;
    }
    propose_name_for_type(type_index, folder, name);
}

// The row for a path's extension in either case, or save_type_none. ".tiff" and ".jpeg" are
// accepted too, though the proposals use the short forms.
int save_type_of_extension(const char16_t *path)
{
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    for (int i = 0; i < save_type_count; i++)
        if (is_same_text_nocase(extension, save_type_extensions[i]))
            return i;
    if (is_same_text_nocase(extension, u".tiff"))
        return save_type_tiff;
    if (is_same_text_nocase(extension, u".jpeg"))
        return save_type_jpeg;
    return save_type_none;
}

// Unless a pattern is proposed, buffer is overwritten with the proposal before the dialog is
// shown, so a cancel does not restore it. With a pattern it is left as it came and passed to show,
// so it must hold terminated text on entry.
bool run_save_image_dialog(char16_t *buffer, int *type, const char16_t *proposed, const char16_t *folder,
                           const char16_t *title, bool single_type, bool versioned)
{
    save_dialog_state_record &s = save_dialog_state;
    int wanted = type ? *type : save_type_none;
    bool known_type = wanted >= 0 && wanted < save_type_count;
    const char16_t *save_folder = folder && *folder ? folder : session.last_file_save_folder;

    s.skip_type_change = true;
    if (!proposed)
        proposed = u"";
    if (has_wildcard(proposed))
    {
        // Only the file part of the pattern becomes the stem, which tells propose_name_for_type
        // that there is no name to number yet.
        get_file_name(proposed, s.stem);
    }
    else if (!versioned)
    {
        copy_text(proposed, buffer, max_path_length);
        s.stem[0] = 0;
    }
    else
    {
        copy_text(proposed, buffer, max_path_length);
        char16_t next[path_buffer_size];
        // The number comes from the proposed file's own folder, while the result is placed in
        // save_folder. For "/a/photo v2.jpg" with v2 the highest in /a, next is "photo v3", the
        // stem is "photo" and buffer ends as save_folder plus "photo v3.jpg". This must run before
        // buffer is overwritten by the join.
        make_next_version_name(buffer, next);
        char16_t extension[path_buffer_size];
        get_image_extension(buffer, extension);
        get_file_name(buffer, s.stem);
        strip_image_extension(s.stem);
        strip_version_suffix(s.stem);
        append_text(next, path_buffer_size, extension);
        join_path(buffer, save_folder, next);
    }

    file_chooser_request request;
    s.single_type = false;
    if (single_type)
    {
        s.single_type = true;
        // An unknown type falls back to "*.tif" here; all the rows are still offered below, but
        // the proposed names end in ".tif".
        copy_text(known_type ? save_image_types[wanted].pattern : u"*.tif", s.single_type_pattern, 40);
    }
    if (single_type && known_type)
    {
        request.types = &save_image_types[wanted];
        request.type_count = 1;
        request.type_index = 0;
    }
    else
    {
        request.types = save_image_types;
        request.type_count = save_type_count;
        request.type_index = known_type ? wanted : 0;
    }
    request.kind = file_chooser_save;
    request.title = title ? title : u"";
    // The name box proposes the file's own name, with the preselected type's extension; a
    // pattern proposes the type's pattern.
    char16_t name_box[path_buffer_size];
    copy_text(request.types[request.type_index].pattern, name_box, max_path_length);
    if (proposed[0] && !has_wildcard(proposed) && buffer[0])
    {
        get_file_name(buffer, name_box);
        // With neither a known type nor a single one, the name keeps its own extension. The index
        // below is used only when the type is known, so it stays in range.
        if (known_type || s.single_type)
        {
            strip_image_extension(name_box);
            append_text(name_box, path_buffer_size,
                        s.single_type ? s.single_type_pattern + 1 : save_type_extensions[wanted]);
        }
    }
    request.name = name_box;
    add_starting_places(&request, session.last_file_save_folder);
    if (folder && *folder)
        add_place_if_folder(&request, folder);
    char16_t start[path_buffer_size];
    choose_start_folder(start, save_folder);
    request.folder = start;
    // Without versioning no handler is set, so changing the type or folder runs none of the
    // renaming here.
    if (versioned)
        request.on_change = on_save_image_change;

    file_chooser_dialog dialog;
    file_chooser_result result = show(&request, &dialog, buffer);
    s.skip_type_change = false;
    if (result != file_chooser_accepted)
        return true;
    char16_t chosen[path_buffer_size];
    // Read into a separate buffer, so that an answer that does not fit leaves the proposal in
    // buffer intact.
    if (take_single_result(dialog, chosen, path_buffer_size))
        return true;
    copy_text(chosen, buffer, max_path_length);
    if (type)
    {
        // An extension typed in the name that names an offered type chooses it; otherwise the
        // row chosen does (with one row offered, that row's type).
        const int typed = save_type_of_extension(buffer);
        // Typing "scan.png" while the JPEG row is selected sets type 3, while "scan.dat" leaves
        // the choice to the row. The answer hook picks no row, so the wanted type comes back, even
        // when that is -1.
        if (typed != save_type_none && (request.type_count > 1 || typed == wanted))
            *type = typed;
        else if (file_dialog_answer_hook || request.type_count == 1)
            *type = wanted;
        else
            *type = dialog.type_index;
    }
    return false;
}

} // namespace

bool open_image_files_dialog(char16_t *buffer, size_t size, const char16_t *start_folder, const char16_t *title,
                             bool with_scripts, bool several, bool start_in_settings)
{
    if (!buffer || size == 0)
        return true;
    // Two NULs make an empty path list as well as an empty path; a buffer of one character gets
    // just one.
    fill_chars(buffer, std::min<size_t>(size, 2), 0);
    file_chooser_request request;
    request.kind = several ? file_chooser_open_several : file_chooser_open;
    request.title = title ? title : u"";
    request.types = open_image_types;
    request.type_count = with_scripts ? int(std::size(open_image_types)) : open_image_type_count;
    request.name = u"*.*";
    add_starting_places(&request, session.last_file_open_folder);
    char16_t folder[path_buffer_size];
    if (start_folder && *start_folder && start_in_settings)
    {
        // Unlike prepare_settings_folder, this does not create the subfolder; when it is missing
        // the dialog starts in the default image folder.
        join_path(folder, settings_folder, start_folder);
        add_place_if_folder(&request, folder);
    }
    else if (start_folder && *start_folder)
        copy_text(start_folder, folder, max_path_length);
    else
        copy_text(session.last_file_open_folder, folder, max_path_length);
    char16_t start[path_buffer_size];
    choose_start_folder(start, folder);
    request.folder = start;

    file_chooser_dialog dialog;
    if (show(&request, &dialog, nullptr) != file_chooser_accepted)
        return true;
    if (!several)
        return take_single_result(dialog, buffer, size);
    // Each path with its NUL while it fits, leaving room for the final empty string.
    size_t used = 0;
    for (const std::u16string &path : dialog.chosen)
    {
        if (path.empty() || too_long(path))
            continue;
        // The 2 covers this path's NUL and the one that ends the list. In a buffer of 12, two
        // paths of 4 characters fit (5 + 4 + 2 is 11), and a third would need 16.
        if (used + path.size() + 2 > size)
        {
            report_error(u"Too many pathnames");
            // Goes on rather than stopping, because a later, shorter path may still fit.
            continue;
        }
        std::copy(path.begin(), path.end(), buffer + used);
        used += path.size();
        buffer[used++] = 0;
    }
    // If every path was left out, the answer is the same as a cancel.
    if (used == 0)
        return true;
    buffer[used] = 0;
    return false;
}

bool show_open_dialog(char16_t *buffer, size_t size, int count, const char16_t *const *names,
                      const char16_t *const *patterns, const char16_t *subfolder, const char16_t *title)
{
    if (!buffer || size == 0 || check_type_count(count))
        return true;
    // Must outlive show, since the request holds a pointer to its data.
    std::vector<file_chooser_type> types = make_types(count, names, patterns);
    file_chooser_request request;
    request.kind = file_chooser_open;
    request.title = title ? title : u"";
    request.types = types.data();
    request.type_count = count;
    request.name = count > 0 ? types[0].pattern : u"*.*";
    add_starting_places(&request, session.last_file_open_folder);
    char16_t folder[path_buffer_size];
    prepare_settings_folder(&request, folder, subfolder, session.last_file_open_folder);
    request.folder = folder;
    file_chooser_dialog dialog;
    // The buffer is not cleared first: its text is the path proposed to the answer hook, so it
    // must be terminated on entry, and a cancel leaves it as it was.
    if (show(&request, &dialog, buffer) != file_chooser_accepted)
        return true;
    return take_single_result(dialog, buffer, size);
}

bool open_file_dialog(char16_t *buffer, size_t size, const char16_t *type_name, const char16_t *pattern,
                      const char16_t *subfolder, const char16_t *title)
{
    // The addresses of the two parameters serve as arrays of one element.
    return show_open_dialog(buffer, size, 1, &type_name, &pattern, subfolder, title);
}

bool show_save_dialog(char16_t *buffer, int count, const char16_t *const *names, const char16_t *const *patterns,
                      const char16_t *subfolder, const char16_t *title, bool overwrite_prompt)
{
    if (!buffer || check_type_count(count))
        return true;
    std::vector<file_chooser_type> types = make_types(count, names, patterns);
    file_chooser_request request;
    request.kind = file_chooser_save;
    request.title = title ? title : u"";
    request.types = types.data();
    request.type_count = count;
    request.overwrite_prompt = overwrite_prompt;
    // A proposed name (a caller correcting the last answer) is shown; else the first pattern.
    char16_t name[path_buffer_size];
    // The buffer is read before it is written, so callers with nothing to propose must pass it
    // empty, not uninitialized.
    get_file_name(buffer, name);
    request.name = name[0] ? name : count > 0 ? types[0].pattern : u"";
    add_starting_places(&request, session.last_file_save_folder);
    char16_t folder[path_buffer_size];
    prepare_settings_folder(&request, folder, subfolder, session.last_file_save_folder);
    // A proposed path starts where it is, so that saving again goes back to the same file.
    char16_t proposed_folder[path_buffer_size];
    copy_text(buffer, proposed_folder, max_path_length);
    remove_file_name(proposed_folder);
    // A bare name has no folder to start in, hence the search for '/'. A folder that exists takes
    // precedence over the settings subfolder, which has been created and listed as a place by
    // then.
    if (std::u16string_view(buffer).find(u'/') != std::u16string_view::npos && is_directory(proposed_folder))
        copy_text(proposed_folder, folder, max_path_length);
    request.folder = folder;
    file_chooser_dialog dialog;
    if (show(&request, &dialog, buffer) != file_chooser_accepted)
        return true;
    return take_single_result(dialog, buffer, path_buffer_size);
}

bool save_file_dialog(char16_t *buffer, const char16_t *type_name, const char16_t *pattern, const char16_t *subfolder,
                      const char16_t *title, bool overwrite_prompt)
{
    return show_save_dialog(buffer, 1, &type_name, &pattern, subfolder, title, overwrite_prompt);
}

bool save_image_as_dialog(char16_t *buffer, int *type, const char16_t *proposed, const char16_t *folder,
                          const char16_t *title, bool single_type)
{
    return run_save_image_dialog(buffer, type, proposed, folder, title, single_type, true);
}

bool default_save_path_dialog(char16_t *buffer, int *type, const char16_t *proposed, const char16_t *folder,
                              const char16_t *title)
{
    return run_save_image_dialog(buffer, type, proposed, folder, title, false, false);
}

bool save_profile_dialog(char16_t *buffer, const char16_t *name, const char16_t *folder, const char16_t *title)
{
    static const file_chooser_type profile_type = {u"ICC Profile", u"*.icc"};
    file_chooser_request request;
    request.kind = file_chooser_save;
    request.title = title ? title : u"";
    request.types = &profile_type;
    request.type_count = 1;
    request.name = name && *name ? name : u"*.icc";
    char16_t start[path_buffer_size];
    // A null or vanished folder starts in the default image folder, and the path proposed below is
    // built on that same start.
    choose_start_folder(start, folder);
    request.folder = start;
    char16_t proposed[path_buffer_size];
    join_path(proposed, start, request.name);
    file_chooser_dialog dialog;
    if (show(&request, &dialog, proposed) != file_chooser_accepted)
        return true;
    return take_single_result(dialog, buffer, path_buffer_size);
}

bool select_folder_dialog(const char16_t *title, const char16_t *start_folder, char16_t *buffer)
{
    if (!buffer)
        return true;
    buffer[0] = 0;
    file_chooser_request request;
    request.kind = file_chooser_folder;
    request.title = title ? title : u"";
    char16_t start[path_buffer_size];
    // An empty folder is passed on as null, which selects the default image folder.
    choose_start_folder(start, start_folder && *start_folder ? start_folder : nullptr);
    request.folder = start;
    request.name = u"";
    file_chooser_dialog dialog;
    // The start folder is also the proposed path, so a hook that leaves it unchanged chooses that
    // folder.
    if (show(&request, &dialog, start) != file_chooser_accepted)
        return true;
    if (take_single_result(dialog, buffer, path_buffer_size))
    {
        buffer[0] = 0;
        return true;
    }
    return false;
}

void strip_version_suffix(char16_t *name)
{
    size_t n = get_text_length(name);
    // The shortest suffix, such as " v1", has three characters. A name that is nothing but a
    // suffix becomes empty.
    if (n <= 2)
        return;
    long at = find_version_suffix(name, n, nullptr);
    if (at >= 0)
        name[at] = 0;
}

// Counts up from the number in the name without looking at the disk, so the result may already
// exist.
void add_version_number(char16_t *path)
{
    char16_t extension[path_buffer_size];
    get_image_extension(path, extension);
    strip_image_extension(path);
    // Only the part after the last '/' is searched, so the names of folders do not take part.
    size_t start = file_name_offset(path);
    int number = 0;
    long at = find_version_suffix(path + start, get_text_length(path + start), &number);
    if (at >= 0)
        path[start + at] = 0;
    char16_t suffix[32];
    // Writes the preferred separator whatever was there: with the space form, "scan_v2.png"
    // becomes "scan v3.png". Without a suffix the number is still 0, which gives v1.
    format_text(suffix, u"%s%d", version_form(), number + 1);
    if (append_text(path, path_buffer_size, suffix) || append_text(path, path_buffer_size, extension))
        report_error(u"Pathname too long");
}

bool make_next_version_name(const char16_t *path, char16_t *name)
{
    char16_t folder[path_buffer_size];
    copy_text(path, folder, max_path_length);
    remove_file_name(folder);
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    char16_t base[path_buffer_size];
    get_file_name(path, base);
    strip_image_extension(base);
    char16_t stripped[path_buffer_size];
    copy_text(base, stripped, max_path_length);
    strip_version_suffix(stripped);
    // Holds the separator form now preferred, so only files in that form are counted: with " v", a
    // "photo_v4.jpg" does not raise the number.
    std::u16string prefix = std::u16string(stripped) + version_form();

    int largest = 0;
    DIR *dir = opendir(utf16_to_utf8(folder).c_str());
    // A folder that does not exist yet simply has no versions, and numbering starts at 1. Other
    // failures give back the base with any suffix it had.
    if (!dir && errno != ENOENT)
    {
        copy_text(base, name, max_path_length);
        return true;
    }
    if (dir)
    {
        while (dirent *entry = readdir(dir))
        {
            std::u16string file = utf8_to_utf16(entry->d_name);
            // The length test comes first because the copies below go into fixed buffers. Letter
            // case is ignored when matching the prefix.
            if (file.size() > size_t(max_path_length) || !starts_with_nocase(file, prefix))
                continue;
            char16_t candidate[path_buffer_size];
            copy_text(file.c_str(), candidate, max_path_length);
            char16_t candidate_extension[path_buffer_size];
            get_extension(candidate, candidate_extension);
            // Each extension is numbered separately: "photo v5.png" does not count for
            // "photo.jpg".
            if (!is_same_text_nocase(candidate_extension, extension))
                continue;
            strip_extension(candidate);
            int number = 0;
            // The prefix alone is not enough: "photo vintage" starts with "photo v" but has no
            // number.
            if (find_version_suffix(candidate, get_text_length(candidate), &number) >= 0 && number > largest)
                largest = number;
        }
        closedir(dir);
    }
    char16_t suffix[32];
    // One above the largest, so gaps stay open: with v1 and v4 present the next is v5.
    format_text(suffix, u"%s%d", version_form(), largest + 1);
    copy_text(stripped, name, max_path_length);
    if (append_text(name, path_buffer_size, suffix))
        report_error(u"Pathname too long");
    return false;
}
