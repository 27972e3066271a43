/*
 * Holds the file list of a File Open image and converts it to and from command line text.
 * load_file_open_settings empties a list and lets parse_file_open_args fill it, while
 * format_file_open_command writes it back; a change to the list reaches the image's command line
 * only through that last call. The list owns its strings as heap copies, which set_entry replaces.
 * Slots that are freed or vacated are set to null, so the freeing loops can run over the whole
 * arrays whatever count says.
 */
#include "scripts/batch/file_list.h"

#include <cstdlib>
#include <string>

#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "image/image_record.h"

namespace
{

void append_quoted(std::u16string &out, const char16_t *text)
{
    out += quote_token(text);
}

void append_int(std::u16string &out, int value)
{
    char16_t digits[16];
    format_int(value, digits);
    out += digits;
}

// Allocates room for max_chars units plus the terminator whatever the length of the text. Null
// text becomes an empty string; a null result means memory ran out, so readers of the list test
// entries for null.
char16_t *copy_limited(const char16_t *text, int max_chars)
{
    char16_t *copy = static_cast<char16_t *>(malloc(sizeof(char16_t) * (max_chars + 1)));
    if (copy)
        copy_text_limited(copy, text ? text : u"", max_chars);
    return copy;
}

// Frees the old strings before copying the new ones, so neither argument may point into the entry
// being replaced. rename_file_in_file_open copies the time first for this reason.
void set_entry(file_list *list, int i, const char16_t *path, const char16_t *time)
{
    free(list->paths[i]);
    free(list->times[i]);
    list->paths[i] = copy_limited(path, max_path_length);
    list->times[i] = copy_limited(time, 255);
}

// The word must end after its nine letters, at the end of the line, a space or a tab; a longer
// command that merely begins with file_open does not match.
bool starts_with_file_open(const char16_t *line)
{
    if (!line)
        return false;
    static const char16_t word[] = u"file_open";
    for (int i = 0; word[i]; i++)
        if (line[i] != word[i])
            return false;
    return line[9] == 0 || line[9] == u' ' || line[9] == u'\t';
}

} // namespace

file_list *new_file_list()
{
    file_list *list = static_cast<file_list *>(calloc(1, sizeof(file_list)));
    if (list)
        list->from_default = 1;
    return list;
}

// Walks all the slots and not just count of them; unused ones are null, which free ignores.
void delete_file_list(file_list *list)
{
    if (!list)
        return;
    for (int i = 0; i < max_list_files; i++)
    {
        free(list->paths[i]);
        free(list->times[i]);
        free(list->dates_taken[i]);
    }
    free(list);
}

// Leaves dates_taken, the marks, current and the prompt alone; load_file_open_settings resets
// those itself.
void free_file_list_entries(file_open_window_state *state)
{
    file_list *list = state->list;
    for (int i = 0; i < max_list_files; i++)
    {
        free(list->paths[i]);
        free(list->times[i]);
        list->paths[i] = nullptr;
        list->times[i] = nullptr;
    }
    list->count = 0;
}

bool append_list_file(file_list *list, const char16_t *path, const char16_t *time)
{
    if (list->count >= max_list_files)
        return true;
    set_entry(list, list->count, path, time);
    list->selected[list->count] = 1;
    list->count++;
    return false;
}

// The prompt and flags are reset before parsing because a key absent from the command line leaves
// its field untouched; without the reset, values of the previous list would remain.
void load_file_open_settings(file_open_window_state *state, int argc, char16_t **argv)
{
    file_list *list = state->list;
    free_file_list_entries(state);
    for (int i = 0; i < max_list_files; i++)
    {
        free(list->dates_taken[i]);
        list->dates_taken[i] = nullptr;
        list->selected[i] = 0;
    }
    list->current = 0;
    list->from_default = 1;
    list->multiple = 0;
    list->prompt[0] = 0;
    if (argv)
        parse_file_open_args(argc, argv, state);
}

int parse_file_open_args(int argc, char16_t **argv, file_open_window_state *state)
{
    file_list *list = state->list;
    const char16_t *const *tokens = argv;
    begin_c_number_format();
    get_string_arg(argc, tokens, u"prompt", list->prompt, list_prompt_size - 1);
    int index;
    // The old form with a single pathname. The C number format is ended before the command line is
    // rewritten in the new form, and the rewrite is skipped when the state has no image.
    if (!find_arg(argc, tokens, u"pathname", &index))
    {
        list->count = 1;
        list->current = 0;
        list->from_default = 0;
        list->multiple = 0;
        char16_t time[256] = {};
        get_string_arg(argc, tokens, u"filetime", time, 255);
        set_entry(list, 0, argv[index], time);
        end_c_number_format();
        if (state->edited_image)
            format_file_open_command(state);
        return 0;
    }
    if (argc > 1)
        check_settings_version(argv[1], 0, u"File Open");
    get_int_arg(argc, tokens, u"current", &list->current);
    get_int_arg(argc, tokens, u"from_default", &list->from_default);
    get_int_arg(argc, tokens, u"multiple", &list->multiple);
    get_int_arg(argc, tokens, u"n_files", &list->count);
    // The count comes from text, so it is brought into 0 to max_command_line_files before it
    // drives the loop. A current index outside the list becomes 0, which is also its value for an
    // empty list.
    if (list->count < 0)
        list->count = 0;
    if (list->count > max_command_line_files)
        list->count = max_command_line_files;
    if (list->current < 0 || list->current >= list->count)
        list->current = 0;
    for (int i = 0; i < list->count; i++)
    {
        char16_t key[24];
        char16_t path[path_buffer_size] = {};
        char16_t time[256] = {};
        // Keys count from 1 while slots count from 0: slot 0 is read from file1, time1 and
        // selected1.
        format_text(key, u"file%d", i + 1);
        get_string_arg(argc, tokens, key, path, max_path_length);
        format_text(key, u"time%d", i + 1);
        get_string_arg(argc, tokens, key, time, 255);
        set_entry(list, i, path, time);
        // An entry without a selected key counts as marked.
        int mark = 1;
        format_text(key, u"selected%d", i + 1);
        get_int_arg(argc, tokens, key, &mark);
        list->selected[i] = mark != 0;
    }
    end_c_number_format();
    return 0;
}

// Writes the keys that parse_file_open_args reads, with the same numbering from 1. Paths, times
// and the prompt are quoted so that each stays one token when the line is split again.
bool format_file_open_command(file_open_window_state *state)
{
    const file_list *list = state->list;
    std::u16string line = u"file_open 0 n_files ";
    append_int(line, list->count);
    line += u" current ";
    append_int(line, list->current);
    line += u" from_default ";
    append_int(line, list->from_default);
    line += u" multiple ";
    append_int(line, list->multiple);
    line += u" prompt ";
    append_quoted(line, list->prompt);
    for (int i = 0; i < list->count; i++)
    {
        line += u" file";
        append_int(line, i + 1);
        line += u' ';
        append_quoted(line, list->paths[i]);
        line += u" time";
        append_int(line, i + 1);
        line += u' ';
        append_quoted(line, list->times[i]);
        line += u" selected";
        append_int(line, i + 1);
        line += u' ';
        append_int(line, list->selected[i] ? 1 : 0);
    }
    return replace_text(&state->edited_image->command_line, line.c_str());
}

bool read_file_open_prompt(int argc, char16_t **argv, char16_t *buffer, int capacity)
{
    buffer[0] = 0;
    if (get_string_arg(argc, argv, u"prompt", buffer, capacity - 1))
        return true;
    strip_quotes(buffer);
    return false;
}

bool format_file_open_without_files(const image *img, char16_t *text)
{
    if (!img || !starts_with_file_open(img->command_line))
        return false;
    arg_list args;
    split_args(&args, img->command_line);
    int from_default = 1;
    char16_t prompt[list_prompt_size] = {};
    begin_c_number_format();
    get_int_arg(args.count, args.tokens, u"from_default", &from_default);
    end_c_number_format();
    get_string_arg(args.count, args.tokens, u"prompt", prompt, list_prompt_size - 1);
    format_text(text, 400, u"file_open 0 n_files 0 current 0 from_default %d multiple 0 prompt \u2033%s\u2033",
                from_default, prompt);
    return true;
}

// A file whose timestamp cannot be had is never in the list. An entry with the same path but
// another time does not count either, so a file changed since it was listed is treated as new.
bool is_file_in_list(const char16_t *path, file_open_window_state *state)
{
    const file_list *list = state->list;
    char16_t now[32];
    if (format_file_timestamp(path, now))
        return false;
    for (int i = 0; i < list->count; i++)
        if (list->paths[i] && is_same_text_nocase(list->paths[i], path) && list->times[i] &&
            is_same_text(list->times[i], now))
            return true;
    return false;
}

// Works on a temporary list: the command line is parsed, matching entries are replaced and the
// line is written back. The comparison respects case, unlike is_file_in_list. The stored time is
// kept, since only the name changes.
bool rename_file_in_file_open(image *img, const char16_t *old_path, const char16_t *new_path)
{
    if (!img || !starts_with_file_open(img->command_line))
        return false;
    file_list *list = new_file_list();
    if (!list)
        return true;
    file_open_window_state state = {};
    state.list = list;
    state.edited_image = img;
    state.output = &img->output;
    arg_list args;
    split_args(&args, img->command_line);
    load_file_open_settings(&state, args.count, args.tokens);
    for (int i = 0; i < list->count; i++)
        if (list->paths[i] && is_same_text(list->paths[i], old_path))
            set_entry(list, i, new_path, list->times[i] ? std::u16string(list->times[i]).c_str() : u"");
    format_file_open_command(&state);
    delete_file_list(list);
    return true;
}

void remove_current_list_entry(file_open_window_state *state)
{
    file_list *list = state->list;
    if (list->count <= 0)
        return;
    // With three entries and current 1, entry 2 moves into slot 1 and current stays 1. With
    // current 2 the last entry goes and current becomes 1. Removing the only entry leaves current
    // at 0.
    const int gone = list->current < list->count ? list->current : list->count - 1;
    free(list->paths[gone]);
    free(list->times[gone]);
    for (int i = gone; i + 1 < list->count; i++)
    {
        list->paths[i] = list->paths[i + 1];
        list->times[i] = list->times[i + 1];
    }
    list->count--;
    // After the shift the last slot still holds the pointers now stored one place lower; clearing
    // it keeps each string from being freed twice.
    list->paths[list->count] = nullptr;
    list->times[list->count] = nullptr;
    for (int i = 0; i < max_list_files; i++)
        list->selected[i] = 0;
    list->current = gone < list->count ? gone : (list->count ? list->count - 1 : 0);
}
