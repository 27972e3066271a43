/*
 * Checks that replaying script text rebuilds an image tree, and that text which cannot be replayed
 * fails with its message. The round trips save the fixture's tree, close all images, run the file
 * and compare describe_tree() from before and after; the pixels in that dump also show whether the
 * steps were recomputed from the right inputs. Other tests write records by hand and pass them to
 * replay(), which goes through a file in the test's own folder. Replies are queued in
 * tree_test().answers before a call, and reported_text() hands over the messages afterwards.
 */
#include <gtest/gtest.h>

#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "platform/unicode.h"
#include "platform/win/win_input.h"
#include "scripts/script_checks.h"
#include "scripts/script_reader.h"
#include "scripts/script_state.h"
#include "scripts/workspace_scripts.h"
#include "tests/scripts/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

// Images are named by caption, not by index, because a reload may number them anew. Null gives
// "none", so that empty input and mask sources can be printed too.
std::string describe(const image *img)
{
    if (!img)
        return "none";
    std::string text = utf16_to_utf8(img->caption);
    return text;
}

// Everything a workspace must bring back, image by image in walk order.
std::string describe_tree()
{
    std::string text;
    // The callback has no captures, so the text travels through the context pointer; returning
    // false keeps the walk going.
    for_each_image(
        [](image *img, void *context)
        {
            std::string &s = *static_cast<std::string *>(context);
            s += std::to_string(img->kind) + " " + describe(img) + " <" +
                 (img->parent == image_root ? std::string("root") : describe(img->parent)) + "> bypass " +
                 std::to_string(img->bypass_state) + " flags " + std::to_string(img->same_size) +
                 std::to_string(img->size_specific) + std::to_string(img->hide_thumbnail) +
                 std::to_string(img->breakpoint) + " children " + std::to_string(img->child_count) + " [" +
                 utf16_to_utf8(img->command_line ? img->command_line : u"") + "] {" +
                 utf16_to_utf8(img->comment ? img->comment : u"") + "} " + utf16_to_utf8(img->default_save_as_pathname);
            for (int i = 0; i < img->input_count; i++)
                s += " input " + describe(img->inputs[i]) + " '" +
                     utf16_to_utf8(img->input_captions[i] ? img->input_captions[i] : u"") + "'";
            for (int i = 0; i < img->mask_count; i++)
            {
                const mask_slot *m = get_mask_slot(img, i);
                s += " mask " + utf16_to_utf8(m->name) + " from " + describe(m->source_image) + " " +
                     std::to_string(m->source_part) + " " + std::to_string(m->initial_level) + " " +
                     std::to_string(m->base_input_index) + " [" +
                     utf16_to_utf8(m->mask_settings_text ? m->mask_settings_text : u"") + "]";
            }
            // An image without pixels prints none, so a step that was not recomputed differs from
            // one that was. Samples are read as single gray bytes, which is what the test rows
            // produce.
            if (img->output.type)
                for (int y = 0; y < img->output.height; y++)
                    for (int x = 0; x < img->output.width; x++)
                        s += " " + std::to_string(img->output.rows[y][x]);
            s += "\n";
            return false;
        },
        &text);
    return text;
}

struct script_reader_test : script_tree_test
{
    temp_folder folder;

    // Replays text written to a file of its own; true on failure.
    bool replay(const std::string &text, bool snippet = false)
    {
        write_bytes(folder.file("t.script"), text);
        return run_script_text(folder.wide_file("t.script").c_str(), snippet);
    }
};

// Starts at the parent key so that a caller can put a comment between caption and tail. Parent -1
// is the top level, and file_open needs no input, so the record stands by itself.
const char *const image_tail = " parent -1 bypass 0 same_size 0 size_specific 0 n_inputs 0 n_masks 0 command "
                               "‴file_open 0 n_files 0‴\r\nend_image\r\n";

// top_record(2) is an image with index 2 and caption T2, so tests can tell from the captions which
// record ended up where.
std::string top_record(int index)
{
    return "image index " + std::to_string(index) + " caption ″T" + std::to_string(index) + "″" + image_tail;
}

} // namespace

TEST_F(script_reader_test, workspace_round_trip_rebuilds_the_tree)
{
    build_fixture();
    // Sources run before the steps that read them: blend adds b's pixels to a's, so both need
    // their output first.
    for (image *img : {a, b})
        rerun_transformation(image_root, img);
    rerun_transformation(a, blend);
    rerun_transformation(splitter->children[0], left);
    rerun_transformation(splitter->children[1], right);
    const std::string before = describe_tree();
    // Makes sure the dump does hold the mask link, since two dumps that both lack it would compare
    // equal. The -1 is mask_source_output, 128 the initial level and 0 the base input index.
    ASSERT_NE(before.find("mask Mask 1 from File Open - b.jpg -1 128 0 [ramp 0 angle 90]"), std::string::npos);

    std::u16string path = folder.wide_file("w.workspace");
    ASSERT_FALSE(save_workspace_script(path.c_str()));
    ASSERT_FALSE(close_all_images(false));
    // Nothing may be left over, or the comparison below could pass on the old images. From here a,
    // b and the other fixture pointers are stale; the reloaded images are reached through
    // image_root.
    ASSERT_TRUE(is_image_tree_empty());
    ASSERT_FALSE(run_script_text(path.c_str(), false)) << reported_text();
    EXPECT_EQ(describe_tree(), before);
    ASSERT_TRUE(current_image);
    EXPECT_EQ(std::u16string(current_image->caption), u"Right");
    // Records come back in file order, so the second File Open is now image 1.
    image *loaded_blend = image_root->children[0]->children[0];
    EXPECT_EQ(std::u16string(get_mask_slot(loaded_blend, 0)->source_description), u"1 - File Open - b.jpg");
}

TEST_F(script_reader_test, texts_holding_quotes_and_line_breaks_come_back_whole)
{
    // Each quote character, texts that read as keys and records of their own, line breaks and a
    // NUL (which ends the text in memory, so what is held before it comes back).
    const std::u16string texts[] = {u"q\u2033 command \u2034invert 0\u2034 c\u2033.bmp",
                                    u"q\u2034.bmp",
                                    u"q\u2033 parent 7 x\u2033.bmp",
                                    u"r\u2033\".bmp",
                                    u"\u2033\"\u2034 all \u2034\u2034\u2033\u2033",
                                    u"line\r\nbreak\u2033\n\u2034",
                                    std::u16string(u"nul\0after\u2033", 10)};
    // Each text goes into captions, comments, a mask name, mask settings and a file path, so a
    // quoting slip in one of them shows as a difference in the dump.
    for (const std::u16string &t : texts)
    {
        SCOPED_TRACE(utf16_to_utf8(t));
        build_fixture();
        // c_str() ends at the first NUL, so the last text is used as "nul". Its length of 10 is
        // spelled out above because a bare literal would have been cut there already.
        const char16_t *text = t.c_str();
        image *named = file_open(text, (u"/pics/" + t).c_str());
        // file_open() puts its path between plain ″ marks, which these texts would break, so the
        // line is built again with each text passed through quote_token.
        replace_text(&named->command_line,
                     (u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt " + quote_token(text) +
                      u" file1 " + quote_token((u"/pics/" + t).c_str()) + u" time1 \u2033\u2033")
                         .c_str());
        replace_text(&a->comment, text);
        copy_text_limited(blend->caption, text, 255);
        set_input_caption(blend, 0, text);
        copy_text_limited(get_mask_slot(blend, 0)->name, text, 255);
        replace_text(&get_mask_slot(blend, 0)->mask_settings_text, (u"ramp 0 name " + quote_token(text)).c_str());
        copy_text_limited(splitter->caption, text, 255);
        replace_text(&splitter->comment, text);
        for (image *img : {a, b, named})
            rerun_transformation(image_root, img);
        rerun_transformation(a, blend);
        rerun_transformation(splitter->children[0], left);
        rerun_transformation(splitter->children[1], right);
        const std::string before = describe_tree();

        // The file name holds both quote characters too, so the path is tested along with the
        // texts.
        const std::u16string path = folder.wide_file("w ″‴.workspace");
        ASSERT_FALSE(save_workspace_script(path.c_str()));
        ASSERT_FALSE(close_all_images(false));
        ASSERT_FALSE(run_script_text(path.c_str(), false)) << reported_text();
        EXPECT_EQ(describe_tree(), before);
        EXPECT_EQ(std::u16string(script_pathname), path);
        ASSERT_FALSE(close_all_images(false));
    }
}

TEST_F(script_reader_test, texts_named_like_keys_load_back_as_texts)
{
    // Every key the records are read by, as captions, comments, names and paths of each kind of
    // record.
    const std::u16string keys = u"index caption comment saved_as_pathname saved_on_date default_save_as_pathname "
                                u"parent bypass same_size hide_thumbnail size_specific breakpoint n_inputs n_masks "
                                u"command base_image input_number mask_number base_input_index initial_image "
                                u"initial_mask_index initial_level n_branches branch_number";
    // Takes one word per pass: "index" runs from 0 to 5 and the next search starts at 6. On the
    // last word find gives npos, substr takes the rest, and the loop stops even though at has
    // wrapped to 0.
    for (size_t at = 0, end = 0; end != std::u16string::npos; at = end + 1)
    {
        end = keys.find(u' ', at);
        const std::u16string word = keys.substr(at, end - at);
        const char16_t *key = word.c_str();
        SCOPED_TRACE(utf16_to_utf8(key));
        build_fixture();
        for (image *img : {a, b, blend, splitter, splitter->children[0], splitter->children[1], left, right})
        {
            copy_text_limited(img->caption, key, 255);
            replace_text(&img->comment, key);
        }
        // The save path is changed but the command line is not: it still names /pics/a.jpg, which
        // the scan below relies on.
        copy_text_limited(a->default_save_as_pathname, key, 260);
        set_input_caption(blend, 0, key);
        copy_text_limited(get_mask_slot(blend, 0)->name, key, 255);
        for (image *img : {a, b})
            rerun_transformation(image_root, img);
        rerun_transformation(a, blend);
        rerun_transformation(splitter->children[0], left);
        rerun_transformation(splitter->children[1], right);
        const std::string before = describe_tree();

        const std::u16string path = folder.wide_file("keys.workspace");
        ASSERT_FALSE(save_workspace_script(path.c_str()));
        // The scan before a load reads the File Open records the same way.
        std::u16string list;
        // The two are /pics/a.jpg and /pics/b.jpg from the File Open command lines. A caption such
        // as "command" taken for a key could upset this count.
        EXPECT_EQ(find_missing_script_files(path.c_str(), &list), 2) << utf16_to_utf8(list);
        ASSERT_FALSE(close_all_images(false));
        ASSERT_FALSE(run_script_text(path.c_str(), false)) << reported_text();
        EXPECT_EQ(describe_tree(), before);
        ASSERT_FALSE(close_all_images(false));
    }

    // A file written before texts were quoted whole: the rest of a caption cut at its quote
    // stands as a word of its own between the keys, and the record still loads.
    ASSERT_FALSE(
        replay("script 1.0\r\nimage index 4 caption ″a″b″c″ comment ″parent″" + std::string(image_tail) + "end\r\n"))
        << reported_text();
    ASSERT_TRUE(current_image);
    // The caption ends at the second ″, giving "a". The quoted "parent" is taken as the comment's
    // text, and the real parent key after it, -1, puts the image at top level.
    EXPECT_EQ(std::u16string(current_image->caption), u"a");
    EXPECT_EQ(std::u16string(current_image->comment), u"parent");
    EXPECT_EQ(current_image->parent, image_root);
}

TEST_F(script_reader_test, malformed_files_fail_with_their_message)
{
    struct
    {
        std::string text;
        const char *message; // null: fails without one
        // Images in the tree after the failure, splitters included: records before the bad one
        // stay. The bad record itself counts if it was already made, as with input number 5 (2
        // images), but not if it was refused earlier, as with no_such_step (1 image).
        int images_built;
    } cases[] = {
        {"script 1.0 extra\r\nend\r\n", "Illegal script file header", 0},
        {"scripts 1.0\r\nend\r\n", "Illegal script file header", 0},
        {"script 1.0\r\n" + top_record(1), "Missing end statement", 1},
        {"script 1.0\r\nimage index 2 caption ″X″ parent 9 bypass 0 same_size 0 size_specific 0 n_inputs 0 n_masks 0 "
         "command ‴count_test 1‴\r\nend_image\r\nend\r\n",
         "Missing parent image index: 9", 0},
        {"script 1.0\r\nimage index 1 caption ″parent″ comment ″″ bypass 0 same_size 0 size_specific 0 n_inputs 0 "
         "n_masks 0 command ‴file_open 0‴\r\nend\r\n",
         "Missing parent index", 0},
        // Slots a record does not have are refused, not written past.
        {"script 1.0\r\n" + top_record(1) +
             "image index 2 caption ″X″ parent 1 bypass 0 same_size 0 size_specific 0 n_inputs 1 n_masks 1 command "
             "‴count_test 1‴\r\n  input base_image 2 input_number 5 index 1 caption ″″\r\nend_image\r\nend\r\n",
         "Missing input number: 5", 2},
        {"script 1.0\r\n" + top_record(1) +
             "image index 2 caption ″X″ parent 1 bypass 0 same_size 0 size_specific 0 n_inputs 1 n_masks 1 command "
             "‴count_test 1‴\r\n  mask base_image 2 mask_number -3 base_input_index 0 initial_image -1 "
             "initial_mask_index -1 initial_level 0 caption ″″ command ‴‴\r\nend\r\n",
         "Null mask params: -3", 2},
        {"script 1.0\r\n" + top_record(1) + "splitter index 2 parent 1 n_branches 2000000000 caption ″S″\r\nend\r\n",
         "Error processing command: splitter", 1},
        {"script 1.0\r\n" + top_record(1) +
             "splitter index 2 parent 1 n_branches 2 caption ″S″\r\nside_branch index 3 parent 2 branch_number 2 "
             "caption ″B″\r\nend\r\n",
         "Missing branch number: 2", 2},
        {"script 1.0\r\n" + top_record(1) +
             "image index 2 caption ″X″ parent 1 bypass 0 same_size 0 size_specific 0 n_inputs 0 n_masks 0 command "
             "‴no_such_step 1‴\r\nend\r\n",
         "Problem with number of inputs or masks: no_such_step 1", 1},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(replay(c.text));
        // Kept in a variable because reading the reports empties them, and the text is needed both
        // for the check and for the failure output.
        std::string reports = reported_text();
        if (c.message)
            EXPECT_NE(reports.find(c.message), std::string::npos) << reports;
        else
            EXPECT_EQ(reports, "");
        int count = 0;
        // The comma expression counts the image and then returns false, which keeps the walk
        // going.
        for_each_image([](image *, void *n) { return ++*static_cast<int *>(n), false; }, &count);
        EXPECT_EQ(count, c.images_built);
        // Removes the partial tree so that the next case counts from zero.
        close_all_images(false);
    }
}

TEST_F(script_reader_test, end_list_orders_top_level_images)
{
    // Opened before the load and unknown to the script, so the end list must leave it in first
    // place.
    image *open_before = top(u"Open before");
    std::string text = "workspace_script 2.0\r\n" + top_record(1) + top_record(2) + top_record(3);
    // The end line gives a count of 3 and then the order 3 1 2. Record 9 comes after end and is
    // not loaded: the root has 1 + 3 = 4 children.
    EXPECT_FALSE(replay(text + "current_image 2\r\nend 3 3 1 2\r\nimage index 9 caption ″never″\r\n"));
    // The 2.0 header brings a warning, yet the load above still succeeds.
    EXPECT_TRUE(reported("Script file was created for a newer version of Lumora"));
    ASSERT_EQ(image_root->child_count, 4);
    EXPECT_EQ(image_root->children[0], open_before);
    std::string order;
    for (int i = 1; i < 4; i++)
        order += utf16_to_utf8(image_root->children[i]->caption) + " ";
    EXPECT_EQ(order, "T3 T1 T2 ");
    EXPECT_EQ(std::u16string(current_image->caption), u"T2");

    // A count past the indexes given, or past 500, uses the indexes present.
    close_all_images(false);
    EXPECT_FALSE(replay("script 1.0\r\n" + top_record(1) + top_record(2) + top_record(3) + "end 600 2 3 1\r\n"));
    order.clear();
    for (int i = 0; i < 3; i++)
        order += utf16_to_utf8(image_root->children[i]->caption) + " ";
    EXPECT_EQ(order, "T2 T3 T1 ");
}

TEST_F(script_reader_test, ctrl_alt_yes_bypasses_and_loading_goes_on)
{
    // After hangs below Slow, so it would be missing if loading stopped at the cancelled step.
    std::string text =
        "script 1.0\r\n" + top_record(1) +
        "image index 2 caption ″Slow″ parent 1 bypass 0 same_size 1 size_specific 0 n_inputs 0 n_masks 0 "
        "command ‴count_test 1‴\r\nend_image\r\n"
        "image index 3 caption ″After″ parent 2 bypass 0 same_size 1 size_specific 0 n_inputs 0 "
        "n_masks 0 command ‴count_test 1‴\r\nend_image\r\nend\r\n";
    // The user holds Ctrl and Alt while Slow computes; the next line offers the bypass.
    installed_transformation_finder = [](const char16_t *command) -> const transformation_entry *
    {
        static const transformation_entry slow = {
            .command = u"count_test",
            .run = [](image *input, image *output, int argc, char16_t **argv) -> uint8_t
            {
                // Keyed on the caption because both steps use this row, and After must not raise a
                // second question. The request travels as a flag; the step itself still finishes
                // and returns its usual result.
                if (std::u16string(output->caption) == u"Slow")
                    script_state.script_cancel_request = 1;
                return run_add_input(input, output, argc, argv);
            },
            .mask_count = -1,
            .extra_input_count = -1};
        return std::u16string(command) == u"count_test" ? &slow : find_script_test_row(command);
    };
    tree_test().answers = {IDYES};
    EXPECT_FALSE(replay(text)) << reported_text();
    EXPECT_TRUE(reported("Bypass canceled transformation and continue loading script (Yes) or Terminate script (No)?"));
    image *slow = image_root->children[0]->children[0];
    // Yes turns the bypass on and leaves the step in the tree, with After as its child.
    EXPECT_EQ(slow->bypass_state, bypass_on);
    ASSERT_EQ(slow->child_count, 1);
    EXPECT_EQ(std::u16string(slow->children[0]->caption), u"After");
    EXPECT_EQ(script_state.script_terminated, 0);

    // No ends the load.
    close_all_images(false);
    tree_test().answers = {IDNO};
    EXPECT_TRUE(replay(text));
    EXPECT_TRUE(reported("Script Terminated"));
    EXPECT_EQ(script_state.script_terminated, 1);
    tree_test().answers = {IDNO};
    // The flag outlives the failed load; end_script_load() clears it.
    end_script_load();
    EXPECT_EQ(script_state.script_terminated, 0);
}

TEST_F(script_reader_test, missing_file_scan_lists_ten_and_counts_all)
{
    std::string text = "script 1.0\r\nimage index 1 caption ″X″ command ‴file_open 0 n_files 14";
    for (int i = 1; i <= 14; i++)
    {
        // Of the 14 files, number 5 exists once it is written below, and number 3 is not counted
        // either, so 14 - 2 = 12 are missing.
        std::string file = i == 3 ? "" : i == 5 ? folder.file("here.jpg") : "/gone/" + std::to_string(i) + ".jpg";
        text += " file" + std::to_string(i) + " ″" + file + "″";
    }
    write_bytes(folder.file("here.jpg"), "x");
    text += "‴\r\nend\r\n";
    write_bytes(folder.file("m.script"), text);
    std::u16string list;
    EXPECT_EQ(find_missing_script_files(folder.wide_file("m.script").c_str(), &list), 12);
    std::string expected;
    for (int i : {1, 2, 4, 6, 7, 8, 9, 10, 11, 12})
        expected += "No such file or directory: /gone/" + std::to_string(i) + ".jpg\n";
    // Ten of the 12 are listed, 1 to 12 without 3 and 5; the dots stand for 13 and 14.
    EXPECT_EQ(utf16_to_utf8(list), expected + "...");
}

TEST_F(script_reader_test, colour_line_offers_to_restore_saved_settings)
{
    script_color_snapshot snapshot;
    // This is 0 here and 2 in the line below, so it is the setting reported as changed. The batch
    // value is 2 in both, from SetUp, which is why the reports must not mention the batch profile.
    color_settings.onmismatch = 0;
    color_settings.wcsprofile.path[0] = 0;
    take_script_color_snapshot(&snapshot);
    const std::u16string line = u"color_management enabled 1 on_mismatch 2 on_batch_mismatch 2 wcs_profile ″″ "
                                u"gray_wcs_profile ″″ monitor_curves_file ″″ monitor_curves_enabled 0";
    color_settings.wcsprofile.path[0] = 0;
    arg_list args;
    split_args(&args, line.c_str());

    // In a batch nothing is asked and nothing changes.
    batch_running = 1;
    EXPECT_FALSE(check_script_color_management(args.count, args.tokens, &snapshot));
    EXPECT_EQ(color_settings.onmismatch, 0);
    // Reset before the next check, which would otherwise ask nothing either.
    batch_running = 0;
    reported_text();

    // The first answer closes the warning that names the changed setting.
    tree_test().answers = {IDOK, IDNO};
    EXPECT_FALSE(check_script_color_management(args.count, args.tokens, &snapshot));
    std::string reports = reported_text();
    EXPECT_NE(reports.find("Color management setting was changed since script was created: on profile mismatch"),
              std::string::npos);
    EXPECT_NE(reports.find("Restore color management settings at time script was saved?"), std::string::npos);
    EXPECT_EQ(reports.find("batch profile"), std::string::npos);
    EXPECT_EQ(color_settings.onmismatch, 0);

    // Cancel at the same question returns true, which tells the caller to stop.
    tree_test().answers = {IDOK, IDCANCEL};
    EXPECT_TRUE(check_script_color_management(args.count, args.tokens, &snapshot));
}
