/*
 * Turns the image tree into the text of a script, a workspace script or a snippet, appended line
 * by line to the caller's text_lines. A script walks back from one image through its inputs, mask
 * sources and parent, so that a record normally follows those it refers to; a workspace script
 * starts the same walk at each leaf. A snippet instead writes the selected images along one chain
 * and follows no references. The script_writer passed down carries the lines, the image mode, the
 * copy folder and the set of images already written. Numbers are formatted between
 * begin_c_number_format and end_c_number_format, and a true result means failure throughout the
 * writing functions.
 */
#include "scripts/script_writer.h"

#include <ctime>
#include <string>

#include "color/color_settings.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/unicode.h"
#include "scripts/batch/file_list.h"
#include "scripts/image_copies.h"

char16_t script_program_title[64] = u"Lumora";

namespace
{

const char16_t *text_or_empty(const char16_t *text)
{
    return text ? text : u"";
}

// The root counts as no image here, so a top-level image is written with parent -1, the same as an
// image without a parent.
int index_of(const image *img)
{
    return img && img != image_root ? img->index : -1;
}

// Pixels, a source image or a non-empty settings text is enough. A slot with just a name or a
// level gets no mask line, though n_masks still counts it.
bool is_mask_slot_in_use(const mask_slot *slot)
{
    return slot &&
           (slot->mask_pixels.type || slot->source_image || (slot->mask_settings_text && slot->mask_settings_text[0]));
}

// A text value: between U+2033, doubled inside, so that it reads back whole.
std::u16string quoted(const char16_t *text)
{
    return quote_text(text_or_empty(text), u'\u2033');
}

// A command line: between U+2034, doubled inside.
std::u16string quoted_command(const char16_t *text)
{
    return quote_text(text_or_empty(text), u'\u2034');
}

void append_line(text_lines *lines, const std::u16string &text)
{
    lines->text += text;
    lines->text += u"\r\n";
}

// The File Open command without file names: the user picks the files when replaying.
std::u16string file_open_without_names(const image *img)
{
    int from_default = 0;
    read_file_open_args(img, &from_default, nullptr, nullptr);
    // The prompt is taken from the stored command, so the user sees the same request on replay; an
    // empty one gets the general wording below.
    arg_list args;
    split_args(&args, img->command_line);
    char16_t prompt[list_prompt_size];
    read_file_open_prompt(args.count, args.tokens, prompt, list_prompt_size);
    // Twice the prompt size leaves room for the quoting, and 200 more for the fixed words and the
    // number.
    char16_t text[2 * list_prompt_size + 200];
    format_text(text, u"file_open 0 n_files 1 current 0 from_default %d multiple 0 prompt %s file1 \u2033\u2033 time1 \u2033\u2033",
                from_default, quote_token(prompt[0] ? prompt : u"Open Image Files").c_str());
    return text;
}

// A File Open image showing a file, or a pasted image: what a copy can stand in for.
bool takes_image_copy(const image *img)
{
    // A file_open command is decided here by its file count alone: with n_files 0 there is nothing
    // to copy. The paste test below is reached by other commands only. The caller has already
    // checked that command_line is not null.
    int n_files = 0;
    if (read_file_open_args(img, nullptr, &n_files, nullptr))
        return n_files >= 1;
    arg_list args;
    split_args(&args, img->command_line);
    return args.count >= 1 && is_same_text(args.tokens[0], u"paste");
}

// True when an image copy could not be saved (reported).
bool command_for(image *img, const script_writer *writer, std::u16string *command)
{
    // Without names, just File Open commands are replaced, and a paste keeps its stored text. With
    // copies, save_image_copy supplies the command and its result is passed on. In the remaining
    // cases the stored command is written as it is, or empty text when there is none.
    if (writer->image_mode == image_mode_without_names && read_file_open_args(img, nullptr, nullptr, nullptr))
        *command = file_open_without_names(img);
    else if (writer->image_mode == image_mode_with_copies && img->command_line && takes_image_copy(img))
        return save_image_copy(img, writer->copy_folder, command);
    else
        *command = text_or_empty(img->command_line);
    return false;
}

// Profiles and the curves file travel by file name: folders differ between machines.
std::u16string file_name_only(const char16_t *path)
{
    char16_t name[path_buffer_size];
    get_file_name(path, name);
    return name;
}

// Writes all settings on one line. Scripts pass with_multiple as true; workspace scripts pass
// false and so leave out on_multiple_mismatch.
void add_color_management_line(text_lines *lines, bool with_multiple)
{
    const color_management_settings &s = color_settings;
    std::u16string line = u"color_management enabled ";
    char16_t number[16];
    auto add_int = [&](const char16_t *key, int value)
    {
        format_int(value, number);
        line += key;
        line += number;
    };
    auto add_name = [&](const char16_t *key, const char16_t *path)
    {
        line += key;
        line += quoted(file_name_only(path).c_str());
    };
    format_int(s.enabled ? 1 : 0, number);
    line += number;
    add_int(u" on_mismatch ", s.onmismatch);
    add_int(u" on_batch_mismatch ", s.onbatchmismatch);
    if (with_multiple)
        add_int(u" on_multiple_mismatch ", s.onmultiplemismatch);
    add_name(u" acs_profile ", s.acsprofile.path);
    add_name(u" gray_acs_profile ", s.gray_acsprofile.path);
    add_name(u" ar_profile ", s.arprofile.path);
    add_name(u" gray_ar_profile ", s.gray_arprofile.path);
    add_name(u" wcs_profile ", s.wcsprofile.path);
    add_name(u" gray_wcs_profile ", s.gray_wcsprofile.path);
    add_name(u" monitor_curves_file ", s.monitor_curves_file);
    add_int(u" monitor_curves_enabled ", s.monitor_curves_on_startup ? 1 : 0);
    append_line(lines, line);
}

// Climbs until the parent is the root or missing. Null and the root itself give null, which
// index_of then turns into -1.
image *top_level_of(image *img)
{
    while (img && img->parent && img->parent != image_root)
        img = img->parent;
    return img && img != image_root ? img : nullptr;
}

void add_end_line(text_lines *lines)
{
    // The list of top-level indexes is written only when there are at least two. Three children
    // with indexes 4, 9 and 2 give "end 3 4 9 2", in child order; none or one gives a bare "end".
    if (!image_root || image_root->child_count <= 1)
    {
        append_line(lines, u"end");
        return;
    }
    char16_t number[16];
    std::u16string line = u"end ";
    format_int(image_root->child_count, number);
    line += number;
    for (int i = 0; i < image_root->child_count; i++)
    {
        format_int(index_of(image_root->children[i]), number);
        line += u' ';
        line += number;
    }
    append_line(lines, line);
}

// A null original is written as an empty path with type -1, whatever associated_type holds. A null
// associated image becomes empty quotes through quoted.
void add_associations(text_lines *lines, const char16_t *associated_image, const char16_t *associated_original,
                      int associated_type)
{
    add_text_line(lines, u"associated_image_pathname %s", quoted(associated_image).c_str());
    if (associated_original)
        add_text_line(lines, u"associated_original_pathname %s %d", quoted(associated_original).c_str(),
                      associated_type);
    else
        add_text_line(lines, u"associated_original_pathname \u2033\u2033 -1");
}

// Skips images that have children: write_script_branch climbs to the parent, so they get written
// on the way up from a leaf.
bool write_leaf_branches(image *img, void *context)
{
    if (img->child_count)
        return false;
    return write_script_branch(img, static_cast<script_writer *>(context));
}

// Visits the tree depth first; the first failure returns true through every level and ends the
// walk. img must not be null, which is why children are tested before the recursion.
bool for_each_image_in(image *img, script_writer *writer)
{
    if (write_leaf_branches(img, writer))
        return true;
    for (int i = 0; i < img->child_count; i++)
        if (img->children[i] && for_each_image_in(img->children[i], writer))
            return true;
    return false;
}

} // namespace

// Each output pointer may be null when the caller doesn't need that value. The result is false for
// an image whose command is missing or is not file_open.
bool read_file_open_args(const image *img, int *from_default, int *n_files, int *selected)
{
    // Zeroed before any test, so a false return leaves defined values.
    for (int *out : {from_default, n_files, selected})
        if (out)
            *out = 0;
    if (!img || !img->command_line)
        return false;
    arg_list args;
    split_args(&args, img->command_line);
    if (args.count < 1 || !is_same_text(args.tokens[0], u"file_open"))
        return false;
    int files = 0;
    // When command_for calls this, format_script or format_workspace_script already has such a
    // pair open, so the code relies on these pairs nesting.
    begin_c_number_format();
    if (from_default)
        get_int_arg(args.count, args.tokens, u"from_default", from_default);
    get_int_arg(args.count, args.tokens, u"n_files", &files);
    if (n_files)
        *n_files = files;
    if (selected)
    {
        // The loop stops at max_list_files, while n_files reports the count as stored.
        for (int i = 1; i <= files && i <= max_list_files; i++)
        {
            char16_t key[24];
            format_text(key, u"selected%d", i);
            // Starts at 1 so that a file without a selected key counts as selected: with n_files 3
            // and only "selected2 0" present, the total is 2.
            int mark = 1;
            get_int_arg(args.count, args.tokens, key, &mark);
            *selected += mark != 0;
        }
    }
    end_c_number_format();
    return true;
}

// dest must hold 64 characters. The month is written as a name from strftime, converted from
// UTF-8; the day is not padded, but hours, minutes and seconds have two digits.
void format_saved_date(char16_t *dest)
{
    time_t now = time(nullptr);
    tm local = {};
    localtime_r(&now, &local);
    char month[64] = {};
    strftime(month, sizeof month, "%B", &local);
    format_text(dest, 64, u"%d-%s-%d %02d:%02d:%02d", local.tm_mday, utf8_to_utf16(month).c_str(), local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
}

// Writes one record and nothing it refers to. It neither reads nor updates writer->written, so
// avoiding duplicates is the caller's task. Null and the root are skipped without counting as
// failures.
bool write_script_image(image *img, script_writer *writer)
{
    if (!img || img == image_root)
        return false;
    text_lines *lines = writer->lines;
    append_line(lines, u"");
    // Splitters and side branches take a single line, with no command, inputs, masks or end_image.
    if (img->kind == image_kind_splitter)
    {
        add_text_line(lines, u"splitter index %d parent %d n_branches %d caption %s comment %s", img->index,
                      index_of(img->parent), img->child_count, quoted(img->caption).c_str(),
                      quoted(img->comment).c_str());
        return false;
    }
    if (img->kind == image_kind_side_branch)
    {
        // The branch number is the position in the parent's child list, so the third child gets 2.
        // An image without a parent, or absent from that list, has no number and fails the whole
        // write.
        int branch = -1;
        for (int i = 0; img->parent && i < img->parent->child_count; i++)
            if (img->parent->children[i] == img)
                branch = i;
        if (branch < 0)
        {
            report_error(u"Missing back link");
            return true;
        }
        add_text_line(lines, u"side_branch index %d parent %d branch_number %d caption %s comment %s", img->index,
                      index_of(img->parent), branch, quoted(img->caption).c_str(), quoted(img->comment).c_str());
        return false;
    }
    // Fetched before the image line is added, so a failed copy leaves no partial image record
    // behind, just the blank line.
    std::u16string command;
    if (command_for(img, writer, &command))
        return true;
    // The comment and the command may be of any length: the line grows to hold them.
    add_text_line(lines,
                  u"image index %d caption %s comment %s saved_as_pathname %s saved_on_date %s "
                  u"default_save_as_pathname %s parent %d bypass %d same_size %d hide_thumbnail %d size_specific %d "
                  u"breakpoint %d n_inputs %d n_masks %d command %s",
                  img->index, quoted(img->caption).c_str(), quoted(img->comment).c_str(),
                  quoted(img->saved_as_pathname).c_str(), quoted(img->saved_on_date).c_str(),
                  quoted(img->default_save_as_pathname).c_str(), index_of(img->parent),
                  img->bypass_state < 0 ? 0 : img->bypass_state, img->same_size, img->hide_thumbnail ? 1 : 0,
                  img->size_specific, img->breakpoint ? 1 : 0, img->input_count, img->mask_count,
                  quoted_command(command.c_str()).c_str());
    // Empty slots get no line, but input_number keeps the slot position: with slots 0 and 2
    // connected, n_inputs is 3 and the lines carry 0 and 2.
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && img->inputs[i])
            add_text_line(lines, u"  input base_image %d input_number %d index %d caption %s", img->index, i,
                          img->inputs[i]->index,
                          quoted(img->input_captions ? img->input_captions[i] : nullptr).c_str());
    for (int i = 0; i < img->mask_count; i++)
    {
        // Unused slots are skipped in the same way, and mask_number keeps its position. A mask
        // without a source image is written with initial_image -1.
        const mask_slot *slot = get_mask_slot(img, i);
        if (!is_mask_slot_in_use(slot))
            continue;
        add_text_line(lines,
                      u"  mask base_image %d mask_number %d base_input_index %d initial_image %d initial_mask_index %d "
                      u"initial_level %d caption %s command %s",
                      img->index, i, slot->base_input_index, index_of(slot->source_image), slot->source_part,
                      slot->initial_level, quoted(slot->name).c_str(),
                      quoted_command(slot->mask_settings_text).c_str());
    }
    // Closes the record that the image line opened, after its indented input and mask lines.
    append_line(lines, u"end_image");
    return false;
}

// Null, the root and images already written return false, meaning nothing to do. That lets the
// calls below pass inputs, mask sources and parents without testing them.
bool write_script_branch(image *img, script_writer *writer)
{
    if (!img || img == image_root || writer->written.count(img))
        return false;
    // Marked first, so that a cycle of references cannot recurse without end.
    writer->written.insert(img);
    // References go first. If image 5 has parent 2 and input 3, and image 3 also has parent 2, the
    // walk from 5 writes 2, 3, 5: image 2 comes out through 3 and is skipped when 5 reaches its
    // own parent.
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && write_script_branch(img->inputs[i], writer))
            return true;
    for (int i = 0; i < img->mask_count; i++)
    {
        const mask_slot *slot = get_mask_slot(img, i);
        if (slot && write_script_branch(slot->source_image, writer))
            return true;
    }
    if (write_script_branch(img->parent, writer))
        return true;
    return write_script_image(img, writer);
}

// Writes only what img depends on, not the whole tree. On a true result lines may already hold
// part of the text, so the caller must not use it as a complete script.
bool format_script(image *img, text_lines *lines, const char16_t *path, int image_mode, const char16_t *copy_folder,
                   const char16_t *associated_image, const char16_t *associated_original, int associated_type)
{
    if (!img)
    {
        report_error(u"No image specified");
        return true;
    }
    char16_t date[64];
    format_saved_date(date);
    begin_c_number_format();
    add_text_line(lines, u"script 1.0");
    append_line(lines, u"");
    add_text_line(lines, u"LMA_Version %s saved %s", quoted(script_program_title).c_str(), quoted(date).c_str());
    append_line(lines, u"");
    char16_t script_folder[path_buffer_size] = {};
    // The folder of the script is recorded only when image copies go with it; in other modes
    // script_directory is written empty.
    if (image_mode == image_mode_with_copies)
    {
        copy_text_limited(script_folder, path, max_path_length);
        remove_file_name(script_folder);
    }
    add_text_line(lines, u"script_directory %s", quoted(script_folder).c_str());
    add_text_line(lines, u"original_script_pathname %s", quoted(path).c_str());
    add_associations(lines, associated_image, associated_original, associated_type);
    // Taken from the current image, which need not be the img being written; -1 when there is
    // none.
    add_text_line(lines, u"top_level_index %d", index_of(top_level_of(current_image)));
    add_text_line(lines, u"disable_breakpoints %d", breakpoints_disabled ? 1 : 0);
    add_text_line(lines, u"autorecalc %d", auto_recalc ? 1 : 0);
    append_line(lines, u"");
    add_color_management_line(lines, true);
    script_writer writer = {.lines = lines, .image_mode = image_mode, .copy_folder = {}, .written = {}};
    copy_text_limited(writer.copy_folder, copy_folder, max_path_length);
    bool failed = write_script_branch(img, &writer);
    // The end line is added only after a complete walk. A failure still falls through to
    // end_c_number_format, so the begin call above stays paired.
    if (!failed)
    {
        append_line(lines, u"");
        add_end_line(lines);
    }
    end_c_number_format();
    return failed;
}

// Covers every top-level tree rather than one image's branch, and also records which image was
// current. As in format_script, a failure can leave partial text in lines.
bool format_workspace_script(text_lines *lines, const char16_t *path, int image_mode, const char16_t *copy_folder,
                             const char16_t *associated_image, const char16_t *associated_original, int associated_type)
{
    begin_c_number_format();
    add_text_line(lines, u"workspace_script 1.0");
    append_line(lines, u"");
    add_text_line(lines, u"LMA_Version %s", quoted(script_program_title).c_str());
    append_line(lines, u"");
    add_text_line(lines, u"original_script_pathname %s", quoted(path).c_str());
    add_associations(lines, associated_image, associated_original, associated_type);
    add_text_line(lines, u"top_level_index %d", index_of(top_level_of(current_image)));
    append_line(lines, u"");
    add_text_line(lines, u"disable_breakpoints %d", breakpoints_disabled ? 1 : 0);
    add_text_line(lines, u"autorecalc %d", auto_recalc ? 1 : 0);
    add_color_management_line(lines, false);
    // One writer serves all the trees, so its written set spans them: a parent shared by two
    // leaves, or an input taken from another tree, is written once.
    script_writer writer = {.lines = lines, .image_mode = image_mode, .copy_folder = {}, .written = {}};
    copy_text_limited(writer.copy_folder, copy_folder, max_path_length);
    bool failed = false;
    for (int i = 0; image_root && i < image_root->child_count && !failed; i++)
        failed = for_each_image_in(image_root->children[i], &writer);
    if (!failed)
    {
        add_text_line(lines, u"current_image %d", current_image ? current_image->index : -1);
        add_end_line(lines);
    }
    end_c_number_format();
    return failed;
}

// Starts at first and moves down through get_current_child, so selected images on other branches
// are not reached. A null first gives just the header and the end line.
bool format_snippet(image *first, text_lines *lines, const char16_t *path)
{
    begin_c_number_format();
    add_text_line(lines, u"snippet 1.0");
    add_text_line(lines, u"LMA_Version %s", quoted(script_program_title).c_str());
    append_line(lines, u"");
    add_text_line(lines, u"original_script_pathname %s", quoted(path).c_str());
    append_line(lines, u"");
    script_writer writer = {.lines = lines, .image_mode = 0, .copy_folder = {}, .written = {}};
    bool failed = false;
    // Calls write_script_image directly, so inputs, mask sources and parents outside the selection
    // get no record, although their indexes still appear in the lines that refer to them.
    for (image *img = first; img && !failed; img = get_current_child(img))
        if (img->selected)
            failed = write_script_image(img, &writer);
    append_line(lines, u"");
    // A bare end without top-level indexes, added even when a record failed; the return value
    // alone tells the caller about the failure.
    append_line(lines, u"end");
    end_c_number_format();
    return failed;
}
