/*
 * Checks the operations that reshape the image tree: adding and collapsing splitters, copying
 * images, chains and branches, and inserting bypass nodes. Tests build a small tree with top and
 * after, run one operation and compare tree_shape, the selection and the reported messages. A
 * splitter is an image whose children are side branches, and both let the picture above them
 * through. Copies and new nodes also have to be run, which the list from runs shows.
 */
#include "tests/image/image_tree_fixture.h"

#include "display/image_browser.h"
#include "display/tool_windows.h"
#include "image/tree_branches.h"
#include "image/tree_bypass.h"
#include "image/tree_selection.h"
#include "scripts/workspace_scripts.h"

using image_tree_branch_test = image_tree_test;

TEST_F(image_tree_branch_test, splitter_after_the_last_image_has_two_empty_branches)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    ASSERT_FALSE(add_side_branch(a));
    image *splitter = peek_current_child(a);
    ASSERT_TRUE(is_splitter(splitter));
    // An entry reads name(parent:child count/current child), with -1 for no current child. The new
    // splitter has two children and branch 0 current.
    EXPECT_EQ(tree_shape(), "T(root:1/0) A(T:1/0) Splitter(A:2/0) Branch 1(Splitter:0/-1) Branch 2(Splitter:0/-1) ");
    EXPECT_EQ(current_image, splitter->children[0]);
    EXPECT_EQ(splitter->bypass_state, bypass_pass_through);
    EXPECT_TRUE(is_side_branch(splitter->children[1]));
}

TEST_F(image_tree_branch_test, splitter_above_a_chain_puts_it_in_branch_1_and_selects_branch_2)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    image *b = after(a, u"B");
    ASSERT_FALSE(add_side_branch(a));
    image *splitter = peek_current_child(a);
    // The existing chain moves under the first branch, and the selection goes to the empty second
    // one, where new work can start.
    EXPECT_EQ(splitter->children[0]->children[0], b);
    EXPECT_EQ(b->parent, splitter->children[0]);
    EXPECT_EQ(current_image, splitter->children[1]);
    // Indices follow creation: splitter, then its branches.
    EXPECT_EQ(splitter->children[0]->index, splitter->index + 1);
    EXPECT_EQ(splitter->children[1]->index, splitter->index + 2);
    // Looking up from the empty branch passes through the branch and the splitter and ends at a,
    // the nearest image with a picture of its own.
    EXPECT_EQ(get_effective_image(splitter->children[1]), a);
}

TEST_F(image_tree_branch_test, a_splitter_holds_at_most_500_branches)
{
    image *t = top();
    add_side_branch(t);
    image *splitter = peek_current_child(t);
    // The first call made a splitter with two branches. The loop stops at 499 so that the next
    // call fills the last place.
    while (splitter->child_count < 499)
        ASSERT_FALSE(add_side_branch(splitter));
    ASSERT_FALSE(add_side_branch(splitter));
    EXPECT_EQ(std::u16string(splitter->children[499]->caption), u"Branch 500");
    // Reading the messages also clears them, so the check below sees just what the refused call
    // reports.
    reported_text();
    EXPECT_TRUE(add_side_branch(splitter));
    EXPECT_TRUE(reported("Splitter full -- no room for more side branches"));
    EXPECT_EQ(splitter->child_count, 500);
}

TEST_F(image_tree_branch_test, collapsing_a_splitter)
{
    // One branch with a chain left: the chain takes the splitter's place.
    image *t = top(u"T");
    image *a = after(t, u"A");
    image *b = after(a, u"B");
    add_side_branch(a);
    image *splitter = peek_current_child(a);
    image *branch2 = splitter->children[1];
    // Points the preview at the splitter that is about to go, to check that no pointer to a
    // deleted image remains.
    preview_image = splitter;
    delete_image(branch2, false);
    collapse_splitter(splitter);
    // The splitter and the remaining branch are both gone, and B hangs directly below A again.
    EXPECT_EQ(tree_shape(), "T(root:1/0) A(T:1/0) B(A:0/-1) ");
    // The selection was on the deleted second branch and must end on an image that still exists,
    // the parent of the former splitter.
    EXPECT_EQ(current_image, a);
    EXPECT_EQ(preview_image, nullptr);

    // One empty branch left: the splitter leaves its parent's list.
    add_side_branch(b);
    splitter = peek_current_child(b);
    // B has no children, so both new branches are empty and the one left over has no chain to hand
    // back.
    delete_image(splitter->children[1], false);
    collapse_splitter(splitter);
    EXPECT_EQ(tree_shape(), "T(root:1/0) A(T:1/0) B(A:0/-1) ");

    // No branch left: deleted.
    add_side_branch(b);
    splitter = peek_current_child(b);
    // Branch 1 is deleted first so that index 0 still names the other one.
    delete_image(splitter->children[1], false);
    delete_image(splitter->children[0], false);
    collapse_splitter(splitter);
    EXPECT_EQ(tree_shape(), "T(root:1/0) A(T:1/0) B(A:0/-1) ");

    // Anything else is left alone.
    collapse_splitter(b);
    EXPECT_EQ(tree_shape(), "T(root:1/0) A(T:1/0) B(A:0/-1) ");
}

TEST_F(image_tree_branch_test, copying_an_image_keeps_its_creation_bypass_and_copies_its_masks)
{
    image *t = top(u"T");
    image *a = after(t, u"A", 2, 1);
    image *source = top(u"Source");
    a->inputs[0] = source;
    set_input_caption(a, 0, u"Input caption");
    // The bypass state is changed after creation. The copy must start out active, not take over
    // this later state.
    a->bypass_state = bypass_on;
    for (int n = 0; n < 2; n++)
    {
        mask_slot *slot = get_mask_slot(a, n);
        copy_text_limited(slot->name, u"Named", 255);
        // Text and pixel values differ between the two masks, so swapped slots would be noticed.
        replace_text(&slot->mask_settings_text, n ? u"mask two" : u"mask one");
        alloc_pixel_buffer(&slot->mask_pixels, pixel_type_gray8, 3, 2, 72.0);
        slot->mask_pixels.rows[1][2] = static_cast<uint8_t>(40 + n);
    }
    image *b = after(a, u"B");
    image *copy = nullptr;
    ASSERT_FALSE(copy_image(a, a, true, &copy));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->bypass_state, bypass_active);
    EXPECT_EQ(peek_current_child(a), copy);
    // The copy goes in between: A, then the copy, then B.
    EXPECT_EQ(peek_current_child(copy), b);
    EXPECT_EQ(copy->inputs[0], source);
    EXPECT_EQ(std::u16string(copy->input_captions[0]), u"Input caption");
    // Inputs are shared pointers to other images, but the caption text must be a separate
    // allocation, or freeing one image would leave the other with a dead pointer.
    EXPECT_NE(copy->input_captions[0], a->input_captions[0]);
    EXPECT_EQ(std::u16string(copy->command_line), u"count_test 1.0");
    for (int n = 0; n < 2; n++)
    {
        mask_slot *slot = get_mask_slot(copy, n);
        // The settings text and pixels are copied but the name is not, and the slot must point
        // back to its new owner.
        EXPECT_EQ(slot->name[0], 0);
        EXPECT_EQ(slot->owning_image, copy);
        EXPECT_EQ(std::u16string(slot->mask_settings_text), n ? u"mask two" : u"mask one");
        // Different row pointers show that the pixels were duplicated and not shared between the
        // two images.
        EXPECT_NE(slot->mask_pixels.rows, get_mask_slot(a, n)->mask_pixels.rows);
        EXPECT_EQ(slot->mask_pixels.rows[1][2], 40 + n);
    }
    EXPECT_NE(std::find(runs().begin(), runs().end(), copy), runs().end());
}

TEST_F(image_tree_branch_test, a_copy_that_makes_a_cycle_is_removed_again)
{
    // B uses D, which lies below A: a copy of B after A would depend on its own output.
    image *t = top(u"T");
    image *a = after(t, u"A");
    image *d = after(a, u"D");
    image *b = after(top(u"U"), u"B", 0, 1);
    // The copy would sit between A and D and also take D as input, so D would depend on the copy
    // and the copy on D.
    b->inputs[0] = d;
    select_image(d);
    std::string shape = tree_shape();
    int32_t counter = image_creation_counter;
    reported_text();
    // Passing null for the result is allowed when the caller does not need the copy.
    EXPECT_TRUE(copy_image(b, a, true, nullptr));
    EXPECT_TRUE(reported("Circular reference created"));
    EXPECT_EQ(tree_shape(), shape);
    EXPECT_EQ(current_image, d);
    // The removed copy has used up an index, which is not given back.
    EXPECT_EQ(image_creation_counter, counter + 1);
}

TEST_F(image_tree_branch_test, splitters_and_branches_are_not_copied_alone)
{
    image *t = top();
    add_side_branch(t);
    image *splitter = peek_current_child(t);
    reported_text();
    EXPECT_TRUE(copy_image(splitter, t, false, nullptr));
    EXPECT_TRUE(reported("Cannot copy splitters or branches"));
    EXPECT_TRUE(copy_image(splitter->children[0], t, false, nullptr));
}

TEST_F(image_tree_branch_test, copying_a_chain_rebuilds_splitters_with_every_branch)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    add_side_branch(a);
    image *splitter = peek_current_child(a);
    add_side_branch(splitter);
    // A caption that differs from the default shows that branch captions are copied and not
    // generated again.
    copy_text_limited(splitter->children[2]->caption, u"Third", 255);
    after(splitter->children[0], u"X1");
    after(after(splitter->children[1], u"Y1"), u"Y2");
    after(splitter->children[2], u"Z1");

    image *other = top(u"Other");
    // Copies what hangs below t, not t itself, to the end of other.
    copy_image_chain(t, other);
    std::string shape = tree_shape();
    // T comes first in the text, so the part from Other onwards is the copied chain.
    std::string copied = shape.substr(shape.find("Other("));
    // The third branch stays current in the copy, as the 2 in Splitter(A:3/2) shows.
    EXPECT_EQ(copied, "Other(root:1/0) A(Other:1/0) Splitter(A:3/2) Branch 1(Splitter:1/0) X1(Branch 1:0/-1) "
                      "Branch 2(Splitter:1/0) Y1(Branch 2:1/0) Y2(Y1:0/-1) Third(Splitter:1/0) Z1(Third:0/-1) ");
}

TEST_F(image_tree_branch_test, bypass_node_takes_over_the_chain_and_can_redirect_inputs)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    alloc_pixel_buffer(&a->output, pixel_type_gray8, 5, 2, 72.0);
    image *b = after(a, u"B");
    image *u1 = after(top(u"U"), u"U1", 0, 1);
    image *u2 = after(u1, u"U2", 0, 1);
    u1->inputs[0] = a;
    u2->inputs[0] = a;
    // Clears the runs made while building the tree, so that b is found below only if the bypass
    // ran it again.
    runs().clear();
    // Queues the reply to the question whether inputs that use a should be moved to the new node.
    tree_test().answers = {IDYES};
    ASSERT_EQ(open_bypass(a, 0, nullptr), 0);
    image *node = peek_current_child(a);
    EXPECT_EQ(std::u16string(node->caption), u"Bypass");
    EXPECT_EQ(std::u16string(node->command_line), u"bypass");
    EXPECT_EQ(node->bypass_state, bypass_pass_through);
    // The node shows the picture it passes through, so it takes the 5 pixel width from a.
    EXPECT_EQ(node->output.width, 5);
    EXPECT_EQ(peek_current_child(node), b);
    EXPECT_EQ(current_image, node);
    EXPECT_EQ(get_effective_image(node), a);
    // This is read before reported_text, since that call clears what was reported.
    bool answered = !tree_test().boxes.empty();
    std::string text = reported_text();
    EXPECT_NE(text.find("Update all 2 auxiliary inputs that refer to bypassed image"), std::string::npos);
    // The answer reaches the program only once message boxes go through the window layer.
    if (answered)
    {
        EXPECT_EQ(u1->inputs[0], node);
        EXPECT_EQ(u2->inputs[0], node);
    }
    // B has a new parent and must be run again.
    EXPECT_NE(std::find(runs().begin(), runs().end(), b), runs().end());
}

TEST_F(image_tree_branch_test, bypass_question_names_a_single_user)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    a->bypass_state = bypass_on;
    image *user = after(top(u"U"), u"User", 0, 1);
    // User takes its input from t, not from a. As a is itself bypassed, the picture entering the
    // new node is that of t, so this input is the one asked about.
    user->inputs[0] = t;
    reported_text();
    ASSERT_EQ(open_bypass(a, 0, nullptr), 0);
    char16_t expected[100];
    format_image_caption(user, expected);
    std::string text = reported_text();
    EXPECT_NE(text.find("Update auxiliary input in [" + utf16_to_utf8(expected) + "] that refers to bypassed image"),
              std::string::npos);

    // Nothing refers to the new node's input: no question.
    open_bypass(user, 0, nullptr);
    EXPECT_EQ(reported_text().find("auxiliary"), std::string::npos);
    // With no images at all the bypass command has nothing to do and must still report success.
    EXPECT_EQ(run_bypass(nullptr, nullptr, 0, nullptr), 0);
}

TEST_F(image_tree_branch_test, clone_branch_on_a_chain_adds_a_splitter_with_the_copy)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    image *b = after(a, u"B");
    after(b, u"C");
    ASSERT_FALSE(copy_to_new_branch(b));
    // The original B and C move to Branch 1 and their copies go to Branch 2, which becomes
    // current.
    EXPECT_EQ(tree_shape(), "T(root:1/0) A(T:1/0) Splitter(A:2/1) Branch 1(Splitter:1/0) B(Branch 1:1/0) "
                            "C(B:0/-1) Branch 2(Splitter:1/0) B(Branch 2:1/0) C(B:0/-1) ");
    EXPECT_EQ(count_selected(), 0);
}

TEST_F(image_tree_branch_test, clone_branch_in_a_side_branch_adds_a_branch_to_its_splitter)
{
    image *t = top(u"T");
    add_side_branch(t);
    image *splitter = peek_current_child(t);
    image *x = after(splitter->children[0], u"X");
    after(x, u"Y");
    ASSERT_FALSE(copy_to_new_branch(x));
    // The splitter already above x is reused; a second one nested inside the branch would leave
    // this count at 2.
    ASSERT_EQ(splitter->child_count, 3);
    image *clone = splitter->children[2]->children[0];
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, x);
    EXPECT_EQ(std::u16string(clone->caption), u"X");
    EXPECT_EQ(std::u16string(peek_current_child(clone)->caption), u"Y");
    // The empty second branch is not used for the clone, which gets a new third one.
    EXPECT_EQ(splitter->children[1]->child_count, 0);
}

TEST_F(image_tree_branch_test, clone_branch_on_a_top_level_image_copies_the_whole_subtree)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    add_side_branch(a);
    image *splitter = peek_current_child(a);
    after(splitter->children[0], u"L");
    after(splitter->children[1], u"R");
    select_image(t);
    ASSERT_FALSE(copy_to_new_branch(t));
    // A top-level image has no parent image to put a splitter under, so the copy becomes a second
    // child of the root.
    ASSERT_EQ(image_root->child_count, 2);
    std::string shape = tree_shape();
    // Searching from position 1 skips the first T, which stands at position 0.
    size_t second = shape.find("T(root", 1);
    ASSERT_NE(second, std::string::npos);
    // Equal halves mean that the copy has the same splitter, branches, captions and current
    // children as the original.
    EXPECT_EQ(shape.substr(0, second), shape.substr(second));
}
