/*
 * Turns the text of a script into images in the tree. run_script_text reads the file and
 * read_script takes it line by line, splitting each into words and refusing damaged lines before
 * acting on them. Setting lines change script_state and globals; record lines go to the replay
 * functions, which create nodes and connect inputs and masks. A script_record_map ties the index
 * numbers used in the file to the images made, so a record can refer just to images read before
 * it. current_image also carries state: an image record selects its new image, and end_image runs
 * that one.
 */
#include "scripts/script_reader.h"

#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "controls/progress_windows.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/utilities.h"
#include "foundation/versioned_file.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"
#include "platform/win/win_window.h"
#include "scripts/script_checks.h"
#include "scripts/script_state.h"
#include "scripts/workspace_scripts.h"
#include "transformations/generated/paste.h"
#include "transformations/transformation_table.h"

// An image read: its index in the tree and the image itself, good while no image was freed.
struct script_record
{
    // The image's number in this tree, which may differ from the number the file uses for it.
    int index;
    image *img;
    // The value of images_freed when the record was made. If the counter has moved since, img may
    // point to freed memory and must not be used.
    uint64_t freed_before;
};

// The index pairs of one read.  Lookups go through a hash of the first pair of each index.
struct script_record_map
{
    // Keyed by the file's index, not by the tree's.
    std::unordered_map<int, script_record> pairs;
    // Counts additions, including those whose index was already present, so it can be larger than
    // pairs.size().
    int count = 0;
};

namespace
{

// The limit per read; the addition that would make 10001 fails the script.
constexpr int max_map_pairs = 10000;
// Size of the array that finish_end_line fills; longer lists on the end line are cut to it.
constexpr int max_end_indexes = 500;
// Slots of a node; a file cannot ask for more.
constexpr int max_slots = max_image_children;

// The keys of the record lines, each followed by a blank.
constexpr std::u16string_view script_record_keys =
    u"index caption comment saved_as_pathname saved_on_date default_save_as_pathname parent bypass same_size "
    u"hide_thumbnail size_specific breakpoint n_inputs n_masks command base_image input_number mask_number "
    u"base_input_index initial_image initial_mask_index initial_level n_branches branch_number ";

// Compares whole words, so a longer word that begins with a key is no match. The loop finds a key
// by the blank behind it, so the last key would be lost if its trailing blank were removed.
bool is_script_record_key(std::u16string_view word)
{
    for (size_t at = 0, end; (end = script_record_keys.find(u' ', at)) != std::u16string_view::npos; at = end + 1)
        if (script_record_keys.substr(at, end - at) == word)
            return true;
    return false;
}

// A view of one split line; it owns nothing and is good while the arg_list behind it lives. Word 0
// is the kind of record. get_int and get_text return true on failure, whereas value returns the
// text itself.
struct line_reader
{
    int argc;
    char16_t **argv;

    // The lookups proper, on the key found and its value alone.
    bool get_int(const char16_t *key, int *value) const
    {
        int at;
        // When the key is absent the second call is not made and *value keeps what the caller put
        // there, which is how optional keys get their defaults.
        return find_record_value(argc, argv, key, &at) || get_int_arg(2, argv + at - 1, key, value);
    }
    bool get_text(const char16_t *key, char16_t *dest, int n) const
    {
        int at;
        return find_record_value(argc, argv, key, &at) || get_string_arg(2, argv + at - 1, key, dest, n);
    }
    // The value itself, any length; null when the key is missing.
    const char16_t *value(const char16_t *key) const
    {
        int at;
        return find_record_value(argc, argv, key, &at) ? nullptr : argv[at];
    }
};

// Reports and returns true, so that a replay function can report a fault and stop in one return
// statement.
bool fail(const char16_t *text)
{
    report_error(text);
    return true;
}

bool fail_with(const char16_t *format, int value)
{
    report_error(format, value);
    return true;
}

// Searching the tree for every reference made loading quadratic: the image read is taken as it
// is unless an image was freed since, when the tree is searched for its index as before.
image *mapped_image(const script_record_map *map, int file_index)
{
    // Null for an index no earlier record defined; the callers turn that into a message carrying
    // the number.
    auto found = map->pairs.find(file_index);
    if (found == map->pairs.end())
        return nullptr;
    const script_record &r = found->second;
    return r.freed_before == images_freed ? r.img : find_image_by_index(r.index);
}

bool add_pair(script_record_map *map, int file_index, image *img)
{
    if (map->count >= max_map_pairs)
        return fail(u"Too many images in script");
    // emplace does not overwrite: if the file uses an index twice, later references go to the
    // first image.
    map->pairs.emplace(file_index, script_record{img->index, img, images_freed});
    map->count++;
    return false;
}

// True for a command whose first two words are clone and 0. The answer shifts that image's input
// numbers by one.
bool is_clone_version0_line(const char16_t *line)
{
    arg_list args;
    split_args(&args, line);
    return args.count >= 2 && is_same_text(args.tokens[0], u"clone") && is_same_text(args.tokens[1], u"0");
}

// The counts a command's row fixes; rows that the tests install take the file's counts.
bool check_counts(const char16_t *command_line, int *inputs, int *masks)
{
    // The ordinary check settles the counts when it knows the command. Past this point it has
    // failed, and the installed finder gets a try; true means that neither accepted the command.
    if (!check_input_counts(command_line, inputs, masks))
        return false;
    arg_list args;
    split_args(&args, command_line);
    if (args.count < 1 || !installed_transformation_finder)
        return true;
    const transformation_entry *row = installed_transformation_finder(apply_command_alias(args.tokens[0]));
    if (!row)
        return true;
    // -1 in the row means the count is not fixed, so the number from the file stands.
    if (row->extra_input_count != -1)
        *inputs = row->extra_input_count;
    if (row->mask_count != -1)
        *masks = row->mask_count;
    return false;
}

// Reads and checks the whole record before creating anything, so a missing key leaves the tree as
// it was. Then it creates the image, links it, selects it and enters it in the map. The command is
// stored here but not run; the end_image line does that, after the input and mask lines have
// filled the slots.
bool replay_image(const line_reader &r, script_record_map *map, bool snippet)
{
    int index, parent_index, bypass, same_size, size_specific, n_inputs, n_masks;
    char16_t caption[256];
    if (r.get_int(u"index", &index))
        return fail(u"Missing image index");
    if (r.get_text(u"caption", caption, 255))
        return fail(u"Missing image caption");
    // Asked here as well as once per line in read_script.
    if (check_script_cancel())
        return fail(u"Script terminated");
    if (is_same_text(caption, u"Bilateral Sharpen"))
        copy_text_limited(caption, u"Multipass Sharpen", 255);
    const char16_t *comment = r.value(u"comment");
    char16_t default_path[path_buffer_size] = {};
    r.get_text(u"default_save_as_pathname", default_path, max_path_length);
    if (r.get_int(u"parent", &parent_index))
        return fail(u"Missing parent index");
    if (r.get_int(u"bypass", &bypass))
        return fail(u"Missing image bypass code");
    if (r.get_int(u"same_size", &same_size))
        return fail(u"Missing image same_size code");
    // These two keys are optional: their results are not tested, and a record without them gets 0.
    int hide_thumbnail = 0, breakpoint = 0;
    r.get_int(u"hide_thumbnail", &hide_thumbnail);
    if (r.get_int(u"size_specific", &size_specific))
        return fail(u"Missing image size_specific code");
    r.get_int(u"breakpoint", &breakpoint);
    const char16_t *command = r.value(u"command");
    if (!command)
        return fail(u"Missing command line");
    // Holds until the next image record, so the input lines in between see it. Example: n_inputs 1
    // becomes 2 here and input_number 0 becomes 1 in replay_input, which leaves slot 0 unset by
    // the file.
    script_state.clone_v0 = is_clone_version0_line(command);
    if (r.get_int(u"n_inputs", &n_inputs))
        return fail(u"Missing image n_inputs");
    if (script_state.clone_v0)
        n_inputs++;
    if (r.get_int(u"n_masks", &n_masks))
        return fail(u"Missing image n_masks");
    if (check_counts(command, &n_inputs, &n_masks))
    {
        report_error(u"Problem with number of inputs or masks: %s", command);
        return true;
    }
    // Tested after check_counts, which may replace either number, and before create_image, which
    // is given them as slot counts.
    if (n_inputs < 0 || n_inputs > max_slots || n_masks < 0 || n_masks > max_slots)
    {
        report_error(u"Problem with number of inputs or masks: %s", command);
        return true;
    }
    // An unknown code is read as active rather than refused.
    if (bypass < bypass_active || bypass > bypass_pass_through)
        bypass = bypass_active;

    image *parent = nullptr;
    // A snippet's parent numbers are ignored, because its images are chained after the current
    // image. In a full script -1 marks a top-level image, and any other parent must have been read
    // already.
    if (!snippet && parent_index != -1)
    {
        parent = mapped_image(map, parent_index);
        if (!parent)
            return fail_with(u"Missing parent image index: %d", parent_index);
    }
    if (!snippet && parent_index == -1)
        bypass = bypass_top_level;
    image *img = nullptr;
    if (create_image(&img, same_size != 0, size_specific != 0, n_masks, n_inputs, bypass, caption))
    {
        arg_list args;
        split_args(&args, command);
        report_error(u"Cannot create new image params for command: %s", args.count ? args.tokens[0] : u"");
        return true;
    }
    img->hide_thumbnail = hide_thumbnail != 0;
    img->breakpoint = breakpoint != 0;
    if (comment && comment[0])
        replace_text(&img->comment, comment);
    replace_text(&img->command_line, command);
    // Both bypassed states start out stale.
    if (bypass == bypass_on || bypass == bypass_pass_through)
        img->stale = 1;
    copy_text_limited(img->default_save_as_pathname, default_path, max_path_length);
    // The record's saved_as_pathname and saved_on_date are known keys, but their values are not
    // taken over; the new image starts without them.
    img->saved_as_pathname[0] = 0;
    img->saved_on_date[0] = 0;

    if (snippet)
    {
        if (!current_image)
        {
            // The image is not linked yet, so nothing else would free it.
            free_image(img);
            return fail(u"No image to insert after");
        }
        // As each new image is selected below, the next one of the snippet is linked after it,
        // which keeps the file's order.
        link_image_after(img, current_image);
    }
    else if (!parent)
    {
        if (add_top_level_image(img, false))
        {
            free_image(img);
            return true;
        }
    }
    else
        link_image_after(img, parent);
    // The end_image line names no image and works on the current one, so the selection must be
    // made here.
    select_image(img);
    script_state.images_loaded++;
    if (add_pair(map, index, img))
        return true;
    // Compares the file's own numbers, so the top_level_index line and the associated path lines
    // have to come before this record to take effect.
    if (index == script_state.top_level_index)
    {
        copy_text_limited(img->associated_image_path, script_state.associated_image_path, max_path_length);
        copy_text_limited(img->associated_original_path, script_state.associated_original_path, max_path_length);
        img->associated_original_file_type = script_state.associated_original_type;
    }
    return false;
}

// Fills one input slot of an image already read. The image owning the slot is looked up in
// snippets too; the image feeding it is not, so a snippet's slots are set to null here.
bool replay_input(const line_reader &r, script_record_map *map, bool snippet)
{
    int number, base_index, input_index;
    char16_t caption[256];
    if (r.get_int(u"input_number", &number))
        return fail(u"Missing input number");
    if (script_state.clone_v0)
        number++;
    if (r.get_text(u"caption", caption, 255))
        return fail(u"Missing input image caption");
    if (r.get_int(u"base_image", &base_index))
        return fail(u"Missing input base_image");
    image *base = mapped_image(map, base_index);
    if (!base)
        return fail_with(u"Missing base image index: %d", base_index);
    if (r.get_int(u"index", &input_index))
        return fail(u"Missing input image index");
    image *input = nullptr;
    // -1 means an input without an image, and the slot is set to null.
    if (!snippet && input_index != -1)
    {
        input = mapped_image(map, input_index);
        if (!input)
            return fail_with(u"Missing input image index: %d", input_index);
    }
    // A slot the image does not have would be written past its inputs.
    if (number < 0 || number >= base->input_count || !base->inputs)
        return fail_with(u"Missing input number: %d", number);
    base->inputs[number] = input;
    set_input_caption(base, number, caption);
    return false;
}

// Fills one mask slot. The lookups and checks come first, so a faulty line leaves the slot
// unchanged.
bool replay_mask(const line_reader &r, script_record_map *map, bool snippet)
{
    int number, input_number, initial_index, part, level, base_index;
    char16_t caption[256];
    if (r.get_int(u"mask_number", &number))
        return fail(u"Missing mask number");
    if (r.get_int(u"base_input_index", &input_number))
        return fail(u"Missing mask input index");
    if (r.get_int(u"initial_image", &initial_index))
        return fail(u"Missing initial image");
    image *source = nullptr;
    // As with inputs, -1 or a snippet leaves the mask without a source image.
    if (!snippet && initial_index != -1)
    {
        source = mapped_image(map, initial_index);
        if (!source)
            return fail_with(u"Missing mask base image index: %d", initial_index);
    }
    if (r.get_int(u"initial_mask_index", &part))
        return fail(u"Missing initial mask index");
    if (r.get_int(u"initial_level", &level))
        return fail(u"Missing initial level");
    if (r.get_text(u"caption", caption, 255))
        return fail(u"Missing mask caption");
    const char16_t *settings = r.value(u"command");
    if (!settings)
        return fail(u"Missing mask command");
    if (r.get_int(u"base_image", &base_index))
        return fail(u"Missing mask base image index");
    image *base = mapped_image(map, base_index);
    if (!base)
        return fail_with(u"Missing mask base image index: %d", base_index);
    // The number is checked before the slot is asked for, so a number from the file cannot reach
    // past mask_count.
    mask_slot *slot = number >= 0 && number < base->mask_count ? get_mask_slot(base, number) : nullptr;
    if (!slot)
        return fail_with(u"Null mask params: %d", number);
    slot->slot_number = number;
    copy_text_limited(slot->name, caption, 255);
    slot->source_image = source;
    slot->source_part = part;
    slot->initial_level = level;
    slot->owning_image = base;
    slot->base_input_index = input_number;
    replace_text(&slot->mask_settings_text, settings);
    // Stays empty for a mask without a source; otherwise it is composed below from the source's
    // caption and part.
    slot->source_description[0] = 0;
    if (source)
    {
        char16_t text[360];
        format_image_caption(source, text);
        if (part == mask_source_output)
            format_text(slot->source_description, u"%s", text);
        else if (part == mask_source_transparency)
            format_text(slot->source_description, u"%s - Transparency", text);
        else
            format_text(slot->source_description, u"%s - Mask %d", text, part + 1);
    }
    return false;
}

// Runs the transformation of the image just read, now that its slots are filled. Snippets are left
// to the recompute that insert_snippet makes afterwards.
bool replay_end_image(bool snippet)
{
    image *img = current_image;
    if (snippet || !img)
        return false;
    // With automatic recalculation off, nothing is run and the image is marked for a later run.
    // The autorecalc line of the script itself can set this.
    if (!auto_recalc)
    {
        img->stale = 1;
        return false;
    }
    // A bypassed image is made active for this one run and then put back. The state is changed
    // directly, and the restore below must follow the run on each path.
    const bool bypassed = img->bypass_state == bypass_on;
    if (bypassed)
        img->bypass_state = bypass_active;
    // A failure of the transformation stays in the image (the command is known: its counts
    // were checked when the record was read).
    rerun_transformation(img->parent, img);
    if (bypassed)
        img->bypass_state = bypass_on;
    return false;
}

// Takes no snippet flag, so its parent must be in the map even in a snippet.
bool replay_splitter(const line_reader &r, script_record_map *map)
{
    int index, branches, parent_index;
    char16_t caption[256];
    if (r.get_int(u"index", &index))
        return fail(u"Missing splitter index");
    if (r.get_int(u"n_branches", &branches))
        return fail(u"Missing splitter number of branches");
    if (r.get_text(u"caption", caption, 255))
        return fail(u"Missing splitter caption");
    if (r.get_int(u"parent", &parent_index))
        return true;
    image *parent = parent_index == -1 ? nullptr : mapped_image(map, parent_index);
    // A splitter cannot stand at the top level. There is no message here; read_script reports the
    // failed splitter line.
    if (!parent)
        return true;
    // Checked before the node exists, so a refused count leaves nothing to free.
    if (branches < 0 || branches > max_slots)
        return fail_with(u"Missing splitter number of branches: %d", branches);
    image *splitter = nullptr;
    if (create_splitter_node(&splitter, caption))
        return true;
    const char16_t *comment = r.value(u"comment");
    if (comment && comment[0])
        replace_text(&splitter->comment, comment);
    link_image_after(splitter, parent);
    // Empty slots for the side branches that follow.
    if (branches > splitter->child_count)
        splitter->child_count = branches;
    splitter->current_branch = 0;
    return add_pair(map, index, splitter);
}

// Puts a branch node into an empty slot of a splitter read earlier. The slot must still be empty,
// so the same branch_number given twice fails the script.
bool replay_side_branch(const line_reader &r, script_record_map *map)
{
    int index, number, parent_index;
    char16_t caption[256];
    if (r.get_int(u"index", &index))
        return fail(u"Missing side branch index");
    if (r.get_int(u"branch_number", &number))
        return fail(u"Missing branch number");
    if (r.get_text(u"caption", caption, 255))
        return fail(u"Missing branch caption");
    if (r.get_int(u"parent", &parent_index))
        return fail(u"Missing splitter image index");
    image *splitter = mapped_image(map, parent_index);
    if (!splitter)
        return fail_with(u"Missing splitter image index: %d", parent_index);
    // Only a splitter's own slots take branches; anything else would grow past its children.
    if (splitter->kind != image_kind_splitter || number < 0 || number >= splitter->child_count ||
        splitter->children[number])
        return fail_with(u"Missing branch number: %d", number);
    image *branch = nullptr;
    if (create_side_branch_node(&branch, caption))
        return true;
    const char16_t *comment = r.value(u"comment");
    if (comment && comment[0])
        replace_text(&branch->comment, comment);
    link_image_at_branch(branch, splitter, number);
    return add_pair(map, index, branch);
}

// Sends a record to its function by its first word. An unknown word returns false and is passed
// over.
bool replay_script_line(const line_reader &r, script_record_map *map, bool snippet)
{
    const char16_t *kind = r.argv[0];
    if (is_same_text(kind, u"image"))
        return replay_image(r, map, snippet);
    if (is_same_text(kind, u"input"))
        return replay_input(r, map, snippet);
    if (is_same_text(kind, u"mask"))
        return replay_mask(r, map, snippet);
    if (is_same_text(kind, u"end_image"))
        return replay_end_image(snippet);
    if (is_same_text(kind, u"splitter"))
        return replay_splitter(r, map);
    if (is_same_text(kind, u"side_branch"))
        return replay_side_branch(r, map);
    if (is_same_text(kind, u"current_image"))
    {
        int index;
        // A current_image line without a readable number is ignored; -1 clears the selection, and
        // a number not in the map is an error.
        if (r.argc < 2 || parse_int(r.argv[1], &index))
            return false;
        if (index == -1)
        {
            select_image(nullptr);
            return false;
        }
        image *img = mapped_image(map, index);
        if (!img)
            return fail_with(u"Missing current image index: %d", index);
        select_image(img);
    }
    return false;
}

// Index of the last occurrence of value in list, -1 when absent.
int position_in(const int *list, int count, int value)
{
    int found = -1;
    for (int i = 0; i < count; i++)
        if (list[i] == value)
            found = i;
    return found;
}

// The end line may carry a count and the file indexes of the top-level images in their wanted
// order. They are translated to tree indexes, then the root's children are sorted to match.
void finish_end_line(const line_reader &r, const script_record_map *map, bool had_top_level_index)
{
    int order[max_end_indexes];
    int count = 0;
    if (r.argc > 1 && !parse_int(r.argv[1], &count))
    {
        // The count is held to 0 through 500 and then to the words really present: end 5 7 4 has
        // four words, so count becomes 2.
        count = count < 0 ? 0 : count > max_end_indexes ? max_end_indexes : count;
        if (count > r.argc - 2)
            count = r.argc - 2;
        for (int i = 0; i < count; i++)
        {
            int file_index = -1;
            parse_int(r.argv[2 + i], &file_index);
            auto found = file_index == -1 ? map->pairs.end() : map->pairs.find(file_index);
            // An index that is unreadable or was not read becomes -1, a place no top-level image
            // is meant to match.
            order[i] = found == map->pairs.end() ? -1 : found->second.index;
        }
        image **tops = image_root ? image_root->children : nullptr;
        const int n = image_root ? image_root->child_count : 0;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
            {
                // Looked up afresh in the inner loop because a swap changes tops[i]. Images at
                // wanted places 2, 0, 1 become 0, 2, 1 after the first swap and 0, 1, 2 after the
                // second. An image the line does not list is not swapped.
                int pi = position_in(order, count, tops[i]->index);
                int pj = position_in(order, count, tops[j]->index);
                if (pi >= 0 && pj >= 0 && pj < pi)
                    std::swap(tops[i], tops[j]);
            }
    }
    else
        count = 0;
    // Without a top_level_index line no image record could claim the associated paths, so they go
    // to the top-level ancestor of the current image.
    if (!had_top_level_index && current_image)
    {
        image *top = current_image;
        while (top->parent && top->parent != image_root)
            top = top->parent;
        copy_text_limited(top->associated_image_path, script_state.associated_image_path, max_path_length);
        copy_text_limited(top->associated_original_path, script_state.associated_original_path, max_path_length);
        top->associated_original_file_type = script_state.associated_original_type;
    }
    call_relayout_frame();
}

} // namespace

// Gives the position of a key's value and returns true when it is absent. In image index 5 caption
// parent parent 3, word 4 is skipped as the caption's value, so parent is found at 5 and its value
// at 6. The first match wins. A key missing from script_record_keys is not found even if the line
// has it, so a new key must be added there.
bool find_record_value(int argc, const char16_t *const *argv, const char16_t *key, int *index)
{
    // Each key is followed by its value, whatever that says.  A word that is no key stands
    // alone: older files wrote a text holding its own quote as it was, and the rest of it came
    // back as words of their own.
    for (int i = 1; i < argc; i++)
    {
        if (!is_script_record_key(argv[i]))
            continue;
        if (is_same_text(argv[i], key))
        {
            // A key that is the last word has no value and counts as missing.
            if (i + 1 >= argc)
                return true;
            *index = i + 1;
            return false;
        }
        // Steps over the value, so a text that equals a key is not taken for one.
        i++;
    }
    return true;
}

// True means stop. Outside run_script_text there is no script to cancel, and held keys have no
// effect.
bool check_script_cancel()
{
    if (!script_state.script_running)
        return false;
    if ((is_ctrl_down() && is_alt_down()) || script_state.script_cancel_request)
    {
        // Set before the question and left set on a stop, because load_file and end_script_load
        // read it afterwards.
        script_state.script_terminated = 1;
        // The offer to go on works by bypassing the current image, so it is made only when there
        // is one and it is active.
        if (!current_image || current_image->bypass_state != bypass_active)
            return true;
        int answer = show_message_box(nullptr,
                                      u"Bypass canceled transformation and continue loading script (Yes) or Terminate "
                                      u"script (No)?",
                                      u"Script canceled by Ctrl-Alt", MB_YESNO);
        if (answer != IDYES)
            return true;
        set_image_bypass(current_image, true);
        // Both flags are cleared, otherwise the next check would see the same request again.
        script_state.script_terminated = 0;
        script_state.script_cancel_request = 0;
        return false;
    }
    script_state.script_terminated = 0;
    return false;
}

namespace
{

// The number of the line that starts at line, counted from 1.  The lines before it were cut
// out in place (each line end the reader stopped at became a 0: a NUL of the file itself
// would have refused its line), so a 0 counts as the line end it replaced.
int script_line_number(const char16_t *text, const char16_t *line)
{
    int number = 1;
    // A CR or 0 directly before an LF is not counted, since the LF is: a CRLF pair makes one line,
    // whether or not its CR has been overwritten.
    for (const char16_t *p = text; p < line; p++)
        if (*p == u'\n' || ((*p == u'\r' || *p == 0) && p[1] != u'\n'))
            number++;
    return number;
}

// Whether the line, which ends at the reader's position (on the 0 written over its line end,
// or at the end of the text), holds a NUL character of the file before it ends.
bool script_line_holds_nul(const char16_t *text, size_t length, const char16_t *line, size_t position)
{
    // end is moved back over the 0 that replaced the line end, so that one is not taken for a
    // fault. For ab, a 0 and cd, with position 3, the scan covers just ab.
    const char16_t *end = text + position;
    if (position < length || (position == length && position > 0 && end[-1] == 0 && end - 1 >= line))
        end--;
    for (const char16_t *p = line; p < end; p++)
        if (*p == 0)
            return true;
    return false;
}

} // namespace

// Cuts the text up in place, so the buffer cannot be read a second time. Success is reached
// through the end line alone; running out of text is an error even if all records before it were
// good. Images made before a fault are not removed here.
bool read_script(char16_t *text, size_t length, bool snippet, const char16_t *path)
{
    breakpoints_disabled = 0;
    script_color_snapshot colors;
    // Taken before any line can change the colour settings, so that check_script_color_management
    // can go back to this state.
    take_script_color_snapshot(&colors);
    script_record_map map;
    // These are defaults taken from the script's own path; the setting lines further down may
    // replace them.
    copy_text_limited(script_pathname, path, max_path_length);
    copy_text_limited(script_state.associated_image_path, path, max_path_length);
    strip_extension(script_state.associated_image_path);
    script_state.associated_original_path[0] = 0;
    script_state.associated_original_type = -1;
    script_state.top_level_index = -1;
    bool had_top_level_index = false;
    bool header_read = false;

    size_t position = 0;
    char16_t *line;
    arg_list args;
    for (;;)
    {
        if (!text || get_next_line_quoted(text, length, &position, &line))
            return fail(u"Missing end statement");
        if (check_script_cancel())
            return fail(u"Script Terminated");
        // A line that is not whole is refused before anything of it is made or run.
        const bool unclosed = split_args_quietly(&args, line);
        const bool nul = script_line_holds_nul(text, length, line, position);
        if (unclosed || nul)
        {
            // A NUL ends the line's text early, and so leaves its quote open: the NUL is the fault.
            report_error(nul ? u"Line %d of the script holds a NUL character: %s"
                             : u"Missing quote in line %d of the script: %s",
                         script_line_number(text, line), line);
            return true;
        }
        // Blank lines are passed over, also before the header.
        if (args.count == 0)
            continue;
        // A command value is split again when its step is made and run: a quote left open in it
        // would be said there without its line and the step run on what came before the quote.
        int command_at = 0;
        arg_list command_args;
        if (!find_record_value(args.count, args.tokens, u"command", &command_at) &&
            split_args_quietly(&command_args, args.tokens[command_at]))
        {
            report_error(u"Missing quote in the command of line %d of the script %s: %s", script_line_number(text, line),
                         path, args.tokens[command_at]);
            return true;
        }
        const line_reader r = {args.count, args.tokens};
        const char16_t *kind = args.tokens[0];
        // The first line with words must be the header; nothing is created until it has been
        // accepted.
        if (!header_read)
        {
            if (args.count != 2 || (!is_same_text(kind, u"script") && !is_same_text(kind, u"workspace_script") &&
                                    !is_same_text(kind, u"snippet")))
                return fail(u"Illegal script file header: the first line is not \"script\" and a version");
            check_settings_version(args.tokens[1], 1.0, u"Script");
            header_read = true;
            continue;
        }
        if (is_same_text(kind, u"end"))
        {
            finish_end_line(r, &map, had_top_level_index);
            return false;
        }
        // Lines that set something rather than describe an image. LMA_Version is listed so that it
        // is accepted, but nothing is done with its value.
        const bool keyed = is_same_text(kind, u"LMA_Version") || is_same_text(kind, u"original_script_pathname") ||
                           is_same_text(kind, u"associated_image_pathname") ||
                           is_same_text(kind, u"associated_original_pathname") ||
                           is_same_text(kind, u"top_level_index") || is_same_text(kind, u"disable_breakpoints") ||
                           is_same_text(kind, u"autorecalc") || is_same_text(kind, u"color_management");
        if (keyed)
        {
            // A setting line without a value is skipped, not refused.
            if (args.count < 2)
                continue;
            const char16_t *value = args.tokens[1];
            if (is_same_text(kind, u"original_script_pathname"))
                copy_text_limited(script_pathname, value, max_path_length);
            else if (is_same_text(kind, u"associated_image_pathname"))
                copy_text_limited(script_state.associated_image_path, value, max_path_length);
            else if (is_same_text(kind, u"associated_original_pathname"))
            {
                copy_text_limited(script_state.associated_original_path, value, max_path_length);
                if (args.count > 2)
                    parse_int(args.tokens[2], &script_state.associated_original_type);
            }
            else if (is_same_text(kind, u"top_level_index"))
            {
                parse_int(value, &script_state.top_level_index);
                had_top_level_index = true;
            }
            else if (is_same_text(kind, u"disable_breakpoints"))
            {
                int on = 0;
                parse_int(value, &on);
                breakpoints_disabled = on != 0;
            }
            else if (is_same_text(kind, u"autorecalc"))
            {
                int on = 0;
                parse_int(value, &on);
                // Acts on the end_image lines that follow, which run their image or just mark it
                // stale.
                auto_recalc = on != 0;
                call_update_toolbar_buttons();
            }
            else if (is_same_text(kind, u"color_management") && !snippet &&
                     check_script_color_management(args.count, args.tokens, &colors))
                return true;
            continue;
        }
        if (replay_script_line(r, &map, snippet))
        {
            // Comes in addition to the message of the replay function, and is the only one for
            // failures that gave none.
            report_error(u"Error processing command: %s", kind);
            return true;
        }
    }
}

// Callers put this between begin_script_load and end_script_load. It returns true without a
// message when the file cannot be read; the callers report the path.
bool run_script_text(const char16_t *path, bool snippet)
{
    char16_t *text = nullptr;
    size_t length = 0;
    // check_script_cancel listens only while this is set, so it is cleared on both ways out.
    script_state.script_running = 1;
    if (read_text_file_by_name(path, &text, &length))
    {
        script_state.script_running = 0;
        return true;
    }
    begin_c_number_format();
    // read_script has many returns; keeping the number format and the text buffer out here lets
    // one place clean up after them.
    bool failed = read_script(text, length, snippet, path);
    end_c_number_format();
    free(text);
    script_state.script_running = 0;
    return failed;
}

// Clears the flags a previous load may have left, so an old cancel does not stop this one. It must
// be matched by end_script_load, which also ends the paste gathering begun here.
void begin_script_load(const char16_t *status)
{
    show_status(status);
    script_state.script_terminated = 0;
    script_state.script_cancel_request = 0;
    script_state.script_loading = 1;
    script_state.images_loaded = 0;
    begin_paste_gathering();
}

void end_script_load()
{
    // Cleared before the relayout call, which would otherwise still run under the loading state.
    script_state.script_loading = 0;
    // The layout and paints put off while the tree grew are made up now.
    call_relayout_browser();
    hide_status();
    end_paste_gathering();
    // Reached after a failed load as well: when the user stopped the script, this offers to clear
    // what was built so far. The flag is reset after the question, so callers that need it must
    // read it before this function.
    if (script_state.script_terminated &&
        show_message_box(nullptr, u"Script Terminated\n\nClear Entire Workspace?", u"Alert", MB_YESNO) == IDYES)
        close_all_images(false);
    script_state.script_terminated = 0;
    script_state.script_cancel_request = 0;
}
