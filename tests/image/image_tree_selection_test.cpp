/*
 * Checks the commands that work on a set of images: selecting by range or relation, stepping
 * through the selection, and bypassing, closing, snipping and copying it. The set is made of the
 * selected flags on the images, which many tests write directly. The current image, chosen with
 * select_image, is separate from it and serves as the target of a copy or the start of an upstream
 * or downstream selection. The fixture answers message boxes with IDOK, so confirmations go
 * through and their texts are checked afterwards.
 */
#include "tests/image/image_tree_fixture.h"

#include "image/tree_branches.h"
#include "image/tree_messages.h"
#include "image/tree_selection.h"

using image_tree_selection_test = image_tree_test;

TEST_F(image_tree_selection_test, select_all_toggles_and_never_selects_the_root)
{
    image *t = top();
    std::vector<image *> steps = chain(t, 2);
    // One selected image is enough for the first toggle to clear everything. The second finds
    // nothing selected and takes T and both steps, which makes 3.
    steps[0]->selected = 1;
    toggle_select_all();
    EXPECT_EQ(count_selected(), 0);
    toggle_select_all();
    EXPECT_EQ(count_selected(), 3);
    EXPECT_EQ(image_root->selected, 0);
    clear_image_selection();
    EXPECT_EQ(count_selected(), 0);
}

TEST_F(image_tree_selection_test, ranges_follow_one_line_of_descent)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 4);
    // The ends may be given bottom first; the range still covers both ends and the two steps
    // between them.
    select_image_range(steps[3], steps[0]);
    EXPECT_EQ(count_selected(), 4);
    EXPECT_TRUE(steps[0]->selected && steps[1]->selected && steps[2]->selected && steps[3]->selected);

    add_side_branch(steps[3]);
    image *splitter = peek_current_child(steps[3]);
    image *left = after(splitter->children[0], u"Left");
    image *right = after(splitter->children[1], u"Right");
    // Left and Right sit on different branches, so neither is above the other. The four images
    // selected earlier are dropped as well, and the count falls to 0.
    select_image_range(left, right);
    EXPECT_EQ(count_selected(), 0);
    // A range whose two ends are the same image selects nothing, not even that image.
    select_image_range(left, left);
    EXPECT_EQ(count_selected(), 0);
}

TEST_F(image_tree_selection_test, counts_head_and_same_branch_check)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 2);
    add_side_branch(steps[1]);
    image *splitter = peek_current_child(steps[1]);
    image *left = after(splitter->children[0], u"Left");
    image *right = after(splitter->children[1], u"Right");
    left->selected = right->selected = 1;
    steps[0]->selected = 1;
    selection_counts counts;
    count_selected_images(&counts);
    EXPECT_EQ(counts.selected, 3);
    EXPECT_EQ(counts.head, steps[0]);
    // Left and Right are on different branches, yet the check passes because the selected step
    // above the splitter is an ancestor of both. Once that step is deselected, they have no
    // selected image in common above them and the check fails.
    EXPECT_TRUE(check_same_branch());
    steps[0]->selected = 0;
    EXPECT_FALSE(check_same_branch());
    splitter->selected = 1;
    count_selected_images(&counts);
    EXPECT_EQ(counts.splitters, 1);
    EXPECT_EQ(counts.head, splitter);
}

TEST_F(image_tree_selection_test, toggles_spread_to_descendants_and_dependants)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 3);
    image *user = after(top(u"U"), u"User", 0, 1);
    user->inputs[0] = steps[1];
    toggle_selection_with_descendants(steps[0]);
    // The three steps are counted, but User is not: it reads Step B as an input without being
    // below it in the tree.
    EXPECT_EQ(count_selected(), 3);
    toggle_selection_with_descendants(steps[0]);
    EXPECT_EQ(count_selected(), 0);

    select_image(steps[1]);
    // Starts at the current image, Step B, and follows inputs as well as children, so it reaches
    // User in the other tree.
    toggle_selection_downstream();
    EXPECT_TRUE(steps[1]->selected && steps[2]->selected && user->selected);
    EXPECT_FALSE(steps[0]->selected);
    clear_image_selection();
    // Clearing the flags leaves Step B as the current image, so the upstream walk starts there
    // again and goes up to T.
    toggle_selection_upstream();
    EXPECT_TRUE(steps[1]->selected && steps[0]->selected && t->selected);
    EXPECT_FALSE(steps[2]->selected || user->selected);
}

TEST_F(image_tree_selection_test, navigation_wraps_around_the_selection)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 4);
    EXPECT_EQ(find_next_selected_image(t), nullptr);
    EXPECT_EQ(find_previous_selected_image(t), nullptr);
    steps[0]->selected = steps[2]->selected = 1;
    EXPECT_EQ(find_next_selected_image(steps[0]), steps[2]);
    // Step C is the last selected image, so the search goes round to Step A. The next line shows
    // that the starting image need not be selected itself.
    EXPECT_EQ(find_next_selected_image(steps[2]), steps[0]);
    EXPECT_EQ(find_next_selected_image(steps[3]), steps[0]);
    EXPECT_EQ(find_previous_selected_image(steps[2]), steps[0]);
    EXPECT_EQ(find_previous_selected_image(steps[0]), steps[2]);
}

TEST_F(image_tree_selection_test, bulk_bypass_switches_only_transformations_and_recomputes_below)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 3);
    steps[1]->bypass_state = bypass_pass_through;
    t->selected = steps[0]->selected = steps[1]->selected = 1;
    // Starting at -1 shows that both counts are really written, since 0 is an expected result.
    int can = -1, bypassed = -1;
    count_selected_bypass_states(&can, &bypassed);
    // Three images are selected but one counts: T is top level and Step B is in the pass-through
    // state, so neither can be switched.
    EXPECT_EQ(can, 1);
    EXPECT_EQ(bypassed, 0);
    steps[0]->window = open_window();
    runs().clear();
    set_bypass_of_selected(1);
    EXPECT_EQ(steps[0]->bypass_state, bypass_on);
    EXPECT_EQ(steps[1]->bypass_state, bypass_pass_through);
    EXPECT_EQ(t->bypass_state, bypass_top_level);
    auto got = messages_to(steps[0]->window);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].message, input_changed_message);
    // Step C was not selected, but bypassing Step A changes what reaches it through the
    // pass-through Step B, so it must run again.
    EXPECT_NE(std::find(runs().begin(), runs().end(), steps[2]), runs().end());
    count_selected_bypass_states(&can, &bypassed);
    EXPECT_EQ(bypassed, 1);
    set_bypass_of_selected(0);
    EXPECT_EQ(steps[0]->bypass_state, bypass_active);
}

TEST_F(image_tree_selection_test, closing_one_top_level_image_closes_its_chain)
{
    image *t = top(u"T");
    chain(t, 2);
    image *other = top(u"Other");
    // The current image is kept outside the chain that closes, so it is the selected flag on T
    // that decides what goes.
    select_image(other);
    t->selected = 1;
    reported_text();
    close_selected_images();
    EXPECT_TRUE(reported("Closing a top level transformation closes all the transformations below it."));
    EXPECT_EQ(tree_shape(), "Other(root:0/-1) ");
    EXPECT_EQ(count_selected(), 0);
}

TEST_F(image_tree_selection_test, closing_a_selected_splitter_takes_the_images_below_it)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 2);
    add_side_branch(steps[1]);
    image *splitter = peek_current_child(steps[1]);
    image *inside = after(splitter->children[0], u"Inside");
    after(splitter->children[1], u"Kept");
    // Kept is left unselected on purpose. It goes with the splitter all the same, and since Step A
    // is removed too, Step B ends up as a leaf directly below T.
    steps[0]->selected = splitter->selected = inside->selected = 1;
    reported_text();
    close_selected_images();
    EXPECT_TRUE(reported("Close 3 selected transformations?"));
    EXPECT_EQ(tree_shape(), "T(root:1/0) Step B(T:0/-1) ");
}

TEST_F(image_tree_selection_test, closing_every_image_goes_through_close_all)
{
    image *t = top(u"T");
    chain(t, 1);
    // With every image selected the command asks the question about saving the workspace instead
    // of confirming a number of transformations.
    toggle_select_all();
    reported_text();
    close_selected_images();
    EXPECT_TRUE(reported("Save current workspace before closing all images?"));
    EXPECT_TRUE(is_image_tree_empty());
}

TEST_F(image_tree_selection_test, closing_an_image_that_others_use_warns_first)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 2);
    image *user = after(top(u"U"), u"User", 0, 1);
    user->inputs[0] = steps[0];
    steps[0]->selected = 1;
    reported_text();
    close_selected_images();
    EXPECT_TRUE(reported("Closing this transformation will invalidate one or more inputs or masks"));
    // The input of User is emptied rather than left pointing at the closed image, and Step B moves
    // up to T.
    EXPECT_EQ(user->inputs[0], nullptr);
    EXPECT_EQ(steps[1]->parent, t);
}

// Each refusal returns true. The table covers selections that fail on their own; the cases after
// it need a splitter.
TEST_F(image_tree_selection_test, snippet_refusals)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 2);
    struct
    {
        std::vector<image *> selected;
        const char *message;
    } cases[] = {
        {{}, "No images selected"},
        {{t}, "Cannot snip top level images"},
    };
    for (const auto &c : cases)
    {
        clear_image_selection();
        for (image *img : c.selected)
            img->selected = 1;
        reported_text();
        EXPECT_TRUE(snip_selected_images());
        EXPECT_TRUE(reported(c.message)) << c.message;
    }
    add_side_branch(steps[1]);
    image *splitter = peek_current_child(steps[1]);
    image *left = after(splitter->children[0], u"Left");
    image *right = after(splitter->children[1], u"Right");
    clear_image_selection();
    left->selected = right->selected = 1;
    reported_text();
    EXPECT_TRUE(snip_selected_images());
    EXPECT_TRUE(reported("All selected images must be on the same branch"));
    clear_image_selection();
    // The splitter and Left lie on one line of descent, so this selection gets past the branch
    // check and is refused for the splitter itself. No reported_text() is needed first, because
    // the check above has already emptied the text.
    splitter->selected = left->selected = 1;
    EXPECT_TRUE(snip_selected_images());
    EXPECT_TRUE(reported("Snippets may not include splitters or branches"));
}

TEST_F(image_tree_selection_test, copying_the_selection_after_the_current_image)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 3);
    image *dest = after(top(u"D"), u"Dest");
    image *dest_next = after(dest, u"Next");
    steps[1]->selected = steps[2]->selected = 1;
    // Makes Dest the current image without touching the flags: the question below still counts 2.
    select_image(dest);
    runs().clear();
    reported_text();
    EXPECT_FALSE(copy_selected_images(true));
    EXPECT_TRUE(reported("Copy 2 selected transformations?"));
    image *first = peek_current_child(dest);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first->caption), u"Step B");
    EXPECT_EQ(std::u16string(peek_current_child(first)->caption), u"Step C");
    // The copies go in between Dest and Next, in their original order, and Next follows the last
    // copy.
    EXPECT_EQ(peek_current_child(peek_current_child(first)), dest_next);
    EXPECT_EQ(current_image, dest);
    EXPECT_FALSE(runs().empty());
    // The recompute has to start at the first copy, as the images after it depend on its output.
    EXPECT_EQ(runs().front(), first);
}

TEST_F(image_tree_selection_test, copy_refusals)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 3);
    image *user = after(top(u"U"), u"User", 0, 1);
    // User reads Step C. A copy of it below Step A would sit above Step C while still reading from
    // it, which closes a loop.
    user->inputs[0] = steps[2];
    select_image(steps[0]);
    user->selected = 1;
    reported_text();
    EXPECT_TRUE(copy_selected_images(false));
    EXPECT_TRUE(reported("Copy would create circular references."));

    add_side_branch(steps[2]);
    image *splitter = peek_current_child(steps[2]);
    select_image(splitter);
    clear_image_selection();
    // An ordinary image cannot go onto a splitter. The next case is the reverse, a branch aimed at
    // an ordinary image.
    steps[0]->selected = 1;
    EXPECT_TRUE(copy_selected_images(false));
    EXPECT_TRUE(reported("Only a side branch can be copied to a splitter."));

    clear_image_selection();
    splitter->children[1]->selected = 1;
    select_image(steps[0]);
    EXPECT_TRUE(copy_selected_images(false));
    EXPECT_TRUE(reported("A side branch can only be copied to a splitter."));

    clear_image_selection();
    // An empty selection is reported but returns false, unlike the refusals around it.
    EXPECT_FALSE(copy_selected_images(false));
    EXPECT_TRUE(reported("No selected transformations"));

    steps[0]->selected = user->selected = 1;
    EXPECT_TRUE(copy_selected_images(false));
    EXPECT_TRUE(reported("All selected transformations must be on the same branch."));
    // This refusal also clears the selection, so a caller cannot count on the flags afterwards.
    EXPECT_EQ(count_selected(), 0);
}

TEST_F(image_tree_selection_test, copying_from_two_branches_rebuilds_the_splitter)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    add_side_branch(a);
    image *splitter = peek_current_child(a);
    // A caption of its own tells the second branch apart from the others in the expected text.
    copy_text_limited(splitter->children[1]->caption, u"Second", 255);
    image *left = after(splitter->children[0], u"Left");
    image *right = after(splitter->children[1], u"Right");
    image *dest = after(top(u"D"), u"Dest");
    after(dest, u"Follow");
    // The splitter and its branches are not selected. They are rebuilt in the copy because Left
    // and Right need them to stay apart.
    a->selected = left->selected = right->selected = 1;
    select_image(dest);
    ASSERT_FALSE(copy_selected_images(false));
    std::string shape = tree_shape();
    std::string copied = shape.substr(shape.find("D(root"));
    // The copied splitter has three branches: two for the copied images and an extra one that
    // takes over Follow, the image that was below Dest.
    EXPECT_EQ(copied, "D(root:1/0) Dest(D:1/0) A(Dest:1/0) Splitter(A:3/0) Branch 1(Splitter:1/0) "
                      "Left(Branch 1:0/-1) Second(Splitter:1/0) Right(Second:0/-1) Branch(Splitter:1/0) "
                      "Follow(Branch:0/-1) ");
}
