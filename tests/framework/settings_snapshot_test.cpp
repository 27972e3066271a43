/*
 * Checks that a snapshot of a step's settings can tell whether they changed and can put them back.
 * A snapshot covers the command line, the input images and the mask slots with their names, texts
 * and source images. Each test builds a small image tree, takes the snapshot, edits the step and
 * then looks at the restore result, the step and the boxes shown. Answers to the boxes are
 * scripted through tree_test().
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/settings_snapshot.h"
#include "tests/image/image_tree_fixture.h"

namespace
{

class settings_snapshot_test : public image_tree_test
{
protected:
    void TearDown() override
    {
        // The snapshot is released while the image tree still exists, before the base class tears
        // it down.
        free_settings_snapshot(&snapshot);
        image_tree_test::TearDown();
    }
    // Starting zeroed lets TearDown free it even if a test stops before taking one.
    settings_snapshot snapshot = {};
};

} // namespace

TEST_F(settings_snapshot_test, unchanged_image_gives_two_without_a_question)
{
    image *source = top();
    image *step = after(source, u"Step", 2, 1);
    step->inputs[0] = source;
    replace_text(&step->mask_slots[0]->mask_settings_text, u"gradient 1");
    take_settings_snapshot(&snapshot, step);
    EXPECT_TRUE(is_settings_snapshot_unchanged(&snapshot, step));
    EXPECT_EQ(restore_settings_snapshot(&snapshot, step), snapshot_restore::unchanged);
    // With nothing changed there is nothing to abandon, so no box appears.
    EXPECT_TRUE(tree_test().boxes.empty());
    EXPECT_EQ(std::u16string(step->command_line), u"count_test 1.0");
}

TEST_F(settings_snapshot_test, changes_are_put_back_or_kept_as_the_user_answers)
{
    image *source = top(u"A");
    image *other = top(u"B");
    image *step = after(source, u"Step", 2, 1);
    step->inputs[0] = source;
    step->mask_slots[0]->source_image = source;
    take_settings_snapshot(&snapshot, step);

    // Three kinds of change at once: the command line, an input and a mask text that was null when
    // the snapshot was taken.
    replace_text(&step->command_line, u"count_test 1.0 x 5");
    step->inputs[0] = other;
    replace_text(&step->mask_slots[0]->mask_settings_text, u"drawn");
    EXPECT_FALSE(is_settings_snapshot_unchanged(&snapshot, step));

    tree_test().answers = {IDCANCEL};
    EXPECT_EQ(restore_settings_snapshot(&snapshot, step), snapshot_restore::kept);
    EXPECT_EQ(std::u16string(step->command_line), u"count_test 1.0 x 5");
    ASSERT_EQ(tree_test().boxes.size(), 1u);
    EXPECT_EQ(tree_test().boxes[0], u"Abandon changes to settings?");

    // Declining did not use up the snapshot, so a second restore still puts back all three
    // changes.
    EXPECT_EQ(restore_settings_snapshot(&snapshot, step), snapshot_restore::restored);
    EXPECT_EQ(std::u16string(step->command_line), u"count_test 1.0");
    EXPECT_EQ(step->inputs[0], source);
    // The text goes back to null, not to an empty string.
    EXPECT_EQ(step->mask_slots[0]->mask_settings_text, nullptr);
    EXPECT_EQ(step->mask_slots[0]->source_image, source);
    EXPECT_TRUE(is_settings_snapshot_unchanged(&snapshot, step));

    // A missing slot is made again with its recorded name.
    copy_text_limited(step->mask_slots[1]->name, u"Sky", 255);
    // The first record is released before the same variable is filled again.
    free_settings_snapshot(&snapshot);
    take_settings_snapshot(&snapshot, step);
    // The slot is taken out of the step before its pixels and then its own memory are freed, so
    // the step never points at freed memory.
    mask_slot *gone = step->mask_slots[1];
    step->mask_slots[1] = nullptr;
    free_pixel_buffer(&gone->mask_pixels);
    std::free(gone);
    EXPECT_EQ(restore_settings_snapshot(&snapshot, step), snapshot_restore::restored);
    ASSERT_NE(step->mask_slots[1], nullptr);
    EXPECT_EQ(std::u16string(step->mask_slots[1]->name), u"Sky");
}

TEST_F(settings_snapshot_test, deleted_images_are_reported_and_batches_do_not_ask)
{
    image *source = top(u"A");
    image *gone = top(u"B");
    image *step = after(source, u"Step", 1, 1);
    step->inputs[0] = gone;
    step->mask_slots[0]->source_image = gone;
    take_settings_snapshot(&snapshot, step);
    // The step lets go of the image before it is deleted; from here on only the snapshot still
    // refers to it.
    step->inputs[0] = source;
    step->mask_slots[0]->source_image = nullptr;
    delete_image(gone, false);
    reported_text();

    // Asked first, then told what could not be put back; the rest is restored.
    EXPECT_EQ(restore_settings_snapshot(&snapshot, step), snapshot_restore::restored);
    EXPECT_EQ(tree_test().boxes,
              (std::vector<std::u16string>{u"Abandon changes to settings?", u"Cannot restore input image",
                                           u"Cannot restore mask image"}));
    // An input that cannot be put back keeps its current image instead of becoming null.
    EXPECT_EQ(step->inputs[0], source);
    EXPECT_EQ(step->mask_slots[0]->source_image, nullptr);
    // Emptied so that the check below sees only boxes from the batch run.
    tree_test().boxes.clear();

    // A batch neither asks nor stops on a box.
    batch_running = 1;
    EXPECT_EQ(restore_settings_snapshot(&snapshot, step), snapshot_restore::restored);
    // This is a global, so it is set back before anything else runs.
    batch_running = 0;
    EXPECT_TRUE(tree_test().boxes.empty());
    EXPECT_EQ(step->inputs[0], source);
    EXPECT_EQ(step->mask_slots[0]->source_image, nullptr);
}
