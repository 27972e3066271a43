// Card layout files: the built-in layout, the reader and the list of layout files.
#include "transformations/generated/card_layout.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text_file.h"
#include "foundation/versioned_file.h"
#include "image/image_record.h"
#include "platform/unicode.h"

namespace
{

// Matched exactly, including case, when the folder is listed, and appended to a name to form its
// path.
const char16_t card_layout_extension[] = u".card layout";

// Frees the split tokens at the end of each pass of the reading loop, including passes left by
// continue. Token pointers must not be kept beyond that.
struct card_args_holder
{
    arg_list args{};
    ~card_args_holder() { free_args(&args); }
};

// Returns true on failure, like the other readers here, so calls chain with || and stop at the
// first bad value. The count is tested first, which keeps a missing token from being accessed.
bool card_real(const arg_list &a, int i, double *v)
{
    return i >= a.count || parse_double(a.tokens[i], v);
}

bool card_int(const arg_list &a, int i, int *v)
{
    return i >= a.count || parse_int(a.tokens[i], v);
}

// A count or an index of one of the 100 entries.
bool card_index(const arg_list &a, int i, int *v, bool count)
{
    // The range test runs only after a successful parse. A count may be 0 to 100, while an index
    // must be 0 to 99 to stay inside the arrays.
    return card_int(a, i, v) || *v < 0 || *v > card_layout_entries - (count ? 0 : 1);
}

bool card_pair(const arg_list &a, double *x, double *y)
{
    return card_real(a, 1, x) || card_real(a, 2, y);
}

// One keyword line; true when it makes the file fail.
bool read_card_line(const arg_list &a, card_layout *l, bool *ended)
{
    // The caller skips lines without tokens, so token 0 exists. A keyword that matches no branch
    // falls through to the final return and is ignored, not treated as a failure.
    const std::u16string key = a.tokens[0];
    int i = 0;
    if (key == u"description")
    {
        // The count includes the keyword itself, so 2 means one value is present.
        if (a.count < 2)
            return true;
        copy_text_limited(l->description, a.tokens[1], 999);
    }
    else if (key == u"units")
    {
        if (a.count < 2)
            return true;
        const std::u16string word = a.tokens[1];
        if (word != u"in" && word != u"mm")
            return true;
        l->units = word == u"mm";
    }
    else if (key == u"page_size")
        return card_pair(a, &l->page_width, &l->page_height);
    else if (key == u"page_margins")
        return card_real(a, 1, &l->page_margin);
    else if (key == u"card_size")
        return card_pair(a, &l->card_width, &l->card_height);
    else if (key == u"image_size")
        return card_pair(a, &l->image_width, &l->image_height);
    else if (key == u"caption_size")
        return card_pair(a, &l->caption_width, &l->caption_height);
    else if (key == u"orientation")
        return card_int(a, 1, &l->orientation);
    else if (key == u"n_images")
        return card_index(a, 1, &l->image_count, true);
    else if (key == u"n_captions")
        return card_index(a, 1, &l->caption_count, true);
    else if (key == u"n_lines")
        return card_index(a, 1, &l->line_count, true);
    else if (key == u"image" || key == u"caption")
    {
        // The index must be checked before the reference below is formed from it.
        if (card_index(a, 1, &i, false))
            return true;
        card_point &p = key == u"image" ? l->images[i] : l->captions[i];
        return card_real(a, 2, &p.x) || card_real(a, 3, &p.y);
    }
    else if (key == u"line")
    {
        // Seven tokens are needed: keyword, index, style and four coordinates.
        if (card_index(a, 1, &i, false) || a.count < 7)
            return true;
        const std::u16string style = a.tokens[2];
        card_line &line = l->lines[i];
        if (style == u"solid")
            line.style = 0;
        else if (style == u"dashed")
            line.style = 1;
        else if (style == u"dotted")
            line.style = 2;
        else
            return true;
        return card_real(a, 3, &line.x0) || card_real(a, 4, &line.y0) || card_real(a, 5, &line.x1) ||
               card_real(a, 6, &line.y1);
    }
    else if (key == u"end")
        *ended = true;
    return false;
}

} // namespace

void set_default_card_layout(card_layout *l)
{
    *l = card_layout{};
    copy_text_limited(l->description, u"Letter - Single 8 x 10", 999);
    l->units = 0;
    l->page_width = 11, l->page_height = 8.5, l->page_margin = 0.25;
    l->card_width = 11, l->card_height = 8.5;
    l->image_width = 10, l->image_height = 8;
    l->orientation = 0;
    l->image_count = 1;
    l->images[0] = {0, 0};
    l->caption_count = 0;
    l->line_count = 1;
    // A dashed line, style 1, from (10.25, 0) to (10.25, 8). With a 0.25 margin off both sides,
    // the 11 by 8.5 page leaves 10.5 by 8, so the line spans the full height, a quarter inch right
    // of the 10 inch wide image.
    l->lines[0] = {1, 10.25, 0, 10.25, 8};
}

// Values go straight into l as lines are read, so after a failure the fields from earlier lines
// have already changed. Start from a filled layout, such as the default one, because unmentioned
// fields are left alone.
bool read_card_layout_text(const char16_t *text, card_layout *l)
{
    if (!text)
        return true;
    // The line reader works on a writable buffer, and line points into this copy, so the caller's
    // text stays untouched.
    std::u16string copy = text;
    size_t position = 0;
    char16_t *line = nullptr;
    bool first = true, ended = false, failed = false;
    // Number parsing below depends on this format. The loop has no early return, so the matching
    // end call is reached on both success and failure.
    begin_c_number_format();
    while (!failed && !ended && !get_next_line_quoted(copy.data(), copy.size(), &position, &line))
    {
        card_args_holder h;
        split_args(&h.args, line);
        if (h.args.count == 0)
            continue;
        // The first line that has tokens must begin with CardLayout; blank lines before it are
        // skipped.
        if (first)
        {
            first = false;
            if (std::u16string(h.args.tokens[0]) != u"CardLayout")
                failed = true;
            else
                check_settings_version(h.args.count > 1 ? h.args.tokens[1] : u"", 1.0, u"Card Layout");
            continue;
        }
        failed = read_card_line(h.args, l, &ended);
    }
    end_c_number_format();
    // A text that stops before its "end" line fails even if each line was good, which catches
    // truncated files and empty ones. Lines after "end" are not read.
    return failed || !ended;
}

bool read_card_layout_file(const char16_t *path, card_layout *l)
{
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file_by_name(path, &text, &length))
        return true;
    const bool failed = read_card_layout_text(text, l);
    std::free(text);
    return failed;
}

std::u16string card_layout_folder()
{
    char16_t notecard[path_buffer_size], folder[path_buffer_size];
    // join_path returns true on failure, and an empty result then tells callers there is no
    // folder.
    if (join_path(notecard, settings_folder, u"Notecard") || join_path(folder, notecard, u"Card Layouts"))
        return u"";
    create_directory_path(folder);
    return folder;
}

std::u16string card_layout_path(const char16_t *name)
{
    const std::u16string folder = card_layout_folder();
    char16_t path[path_buffer_size];
    if (folder.empty() || join_path(path, folder.c_str(), (std::u16string(name) + card_layout_extension).c_str()))
        return u"";
    return path;
}

std::vector<std::u16string> list_card_layouts()
{
    std::vector<std::u16string> names = {u"Default"};
    const std::u16string folder = card_layout_folder();
    std::error_code error;
    // With an error code passed in, a folder that cannot be opened throws nothing from here; the
    // loop is skipped and only "Default" is returned.
    std::filesystem::directory_iterator it(utf16_to_utf8(folder), error), end;
    const std::u16string extension = card_layout_extension;
    for (; !error && it != end; it.increment(error))
    {
        const std::u16string name = utf8_to_utf16(it->path().filename().string());
        // compare gives nonzero for a mismatch. The name must be longer than the extension, so a
        // file called just ".card layout" is skipped, and "Wide.card layout" is listed as "Wide".
        if (name.size() <= extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension))
            continue;
        names.push_back(name.substr(0, std::min<size_t>(name.size() - extension.size(), 79)));
    }
    return names;
}
