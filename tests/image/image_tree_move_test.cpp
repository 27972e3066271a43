/*
 * Checks that moving an image either completes, with links and recompute order right, or leaves
 * the tree as it was. A vertical move swaps an image with its neighbour in the chain or carries it
 * past a splitter, while a sideways move swaps slots under the root or a splitter. The tests
 * compare tree_shape() or single links, look at runs() to see what was recomputed, and read the
 * reported text for refusals. Logs are emptied before a move whose entries are judged, because
 * building the tree can leave entries too.
 */
#include "tests/image/image_tree_fixture.h"

#include "image/tree_branches.h"
#include "image/tree_messages.h"

class image_tree_move_test : public image_tree_test
{
protected:
    image *t = nullptr;
    image *a = nullptr;
    image *b = nullptr;
    image *d = nullptr;

    // Builds T, A, B, D from top to bottom and then empties the run log, so that runs() holds just
    // what the move under test recomputes.
    void make_chain()
    {
        t = top(u"T");
        a = after(t, u"A");
        b = after(a, u"B");
        d = after(b, u"D");
        runs().clear();
    }
};

TEST_F(image_tree_move_test, down_swaps_with_the_next_image_and_recomputes_in_order)
{
    make_chain();
    move_image_down(b);
    EXPECT_EQ(tree_shape(), "T(root:1/0) A(T:1/0) D(A:1/0) B(D:0/-1) ");
    // A keeps its input and does not run again. D now reads from A and B from D, so D has to run
    // before B.
    EXPECT_EQ(runs(), (std::vector<image *>{d, b}));
    EXPECT_EQ(current_image, b);
}

TEST_F(image_tree_move_test, up_swaps_with_the_previous_image)
{
    make_chain();
    move_image_up(b);
    EXPECT_EQ(tree_shape(), "T(root:1/0) B(T:1/0) A(B:1/0) D(A:0/-1) ");
    // B has moved to the top of the chain below T, so all three images under T get a new input and
    // run from B downwards.
    EXPECT_EQ(runs(), (std::vector<image *>{b, a, d}));
}

TEST_F(image_tree_move_test, refusals_leave_the_tree_alone)
{
    make_chain();
    std::string shape = tree_shape();
    struct
    {
        void (*move)(image *);
        image *img;
        const char *message;
    } cases[] = {
        {move_image_up, a, "Cannot move an image up to top level"},
        {move_image_up, t, "Cannot move a top level image up"},
        {move_image_down, t, "Cannot move a top level image down"},
        {move_image_down, d, "Cannot move last image in a branch down"},
        {move_image_left, a, "Image cannot be moved left"},
        {move_image_left, t, "Image is already at far left"},
        {move_image_right, t, "Image is already at far right"},
        {move_image_left, image_root, "Cannot move root node of image tree"},
    };
    for (const auto &c : cases)
    {
        // Drops the text of the previous case, so that a match can only come from this move.
        reported_text();
        c.move(c.img);
        EXPECT_TRUE(reported(c.message)) << c.message;
        EXPECT_EQ(tree_shape(), shape);
    }
    EXPECT_TRUE(runs().empty());
}

TEST_F(image_tree_move_test, a_direct_input_refuses_the_move_before_any_change)
{
    t = top(u"T");
    a = after(t, u"A");
    b = after(a, u"B", 0, 1);
    // B reads A directly, so B may not end up above A. Moving B up and moving A down are the same
    // swap, and both are expected to give the same message.
    b->inputs[0] = a;
    runs().clear();
    std::string shape = tree_shape();
    reported_text();
    move_image_up(b);
    EXPECT_TRUE(reported("Moving image up would generate a circular reference"));
    move_image_down(a);
    EXPECT_TRUE(reported("Moving image up would generate a circular reference"));
    EXPECT_EQ(tree_shape(), shape);
    EXPECT_TRUE(runs().empty());
}

TEST_F(image_tree_move_test, a_cycle_through_a_mask_source_two_steps_away_is_undone)
{
    // M's mask comes from E, which uses A: swapping A and M would close the loop A-E-M-A,
    // which no direct test sees.
    t = top(u"T");
    image *z = after(t, u"Z");
    a = after(z, u"A");
    image *m = after(a, u"M", 1, 0);
    after(m, u"After");
    image *e = after(top(u"U"), u"E", 0, 1);
    e->inputs[0] = a;
    get_mask_slot(m, 0)->source_image = e;
    runs().clear();
    std::string shape = tree_shape();

    struct
    {
        void (*move)(image *);
        image *img;
    } cases[] = {{move_image_down, a}, {move_image_up, m}};
    for (const auto &c : cases)
    {
        reported_text();
        c.move(c.img);
        EXPECT_TRUE(reported("Circular reference would be created by move"));
        EXPECT_EQ(tree_shape(), shape);
        // The shape compares captions, so the links around the undone swap are also checked by
        // pointer, in both directions.
        EXPECT_EQ(a->parent, z);
        EXPECT_EQ(peek_current_child(a), m);
        EXPECT_EQ(m->parent, a);
        EXPECT_TRUE(runs().empty());
    }
}

TEST_F(image_tree_move_test, down_onto_a_splitter_heads_the_chosen_branch)
{
    t = top(u"T");
    a = after(t, u"A");
    image *x = after(a, u"X");
    ASSERT_FALSE(add_side_branch(x));
    image *splitter = peek_current_child(x);
    image *w = after(splitter->children[1], u"W");
    // The shape string includes this index, so the comparisons below also prove that the splitter
    // still points to branch 1 after the moves.
    splitter->current_branch = 1;
    std::string shape = tree_shape();

    // A negative choice calls the move off. The next chooser returns 1, which puts X at the head
    // of children[1], above W.
    choose_move_branch = [](image *) { return -1; };
    move_image_down(x);
    EXPECT_EQ(tree_shape(), shape);

    choose_move_branch = [](image *) { return 1; };
    move_image_down(x);
    EXPECT_EQ(splitter->parent, a);
    EXPECT_EQ(x->parent, splitter->children[1]);
    EXPECT_EQ(peek_current_child(x), w);
    EXPECT_EQ(w->parent, x);

    // Moving it up again puts it back above the splitter.
    move_image_up(x);
    EXPECT_EQ(tree_shape(), shape);
}

// The chain starts as A, splitter, branch, First, Second. First leaves the branch and lands above
// the splitter, and Second closes the gap as the new head of the branch.
TEST_F(image_tree_move_test, up_from_a_side_branch_goes_between_the_splitter_and_the_image_above)
{
    t = top(u"T");
    a = after(t, u"A");
    add_side_branch(a);
    image *splitter = peek_current_child(a);
    image *first = after(splitter->children[0], u"First");
    image *second = after(first, u"Second");
    move_image_up(first);
    EXPECT_EQ(first->parent, a);
    EXPECT_EQ(peek_current_child(first), splitter);
    EXPECT_EQ(splitter->parent, first);
    EXPECT_EQ(splitter->children[0]->children[0], second);
    EXPECT_EQ(second->parent, splitter->children[0]);
}

TEST_F(image_tree_move_test, left_and_right_swap_slots_and_keep_the_current_index)
{
    image *first = top(u"First");
    image *second = top(u"Second");
    top(u"Third");
    int current = image_root->current_branch;
    move_image_left(second);
    EXPECT_EQ(image_root->children[0], second);
    EXPECT_EQ(image_root->children[1], first);
    // The index stays, not the image: if the current slot takes part in the swap, it holds another
    // image afterwards.
    EXPECT_EQ(image_root->current_branch, current);

    EXPECT_FALSE(can_move_image_left(second));
    EXPECT_TRUE(can_move_image_right(second));
    // Sideways moves need siblings, which an image inside a chain does not have. Null and the root
    // are answered with false as well.
    image *in_chain = after(first);
    EXPECT_FALSE(can_move_image_left(in_chain));
    EXPECT_FALSE(can_move_image_right(in_chain));
    EXPECT_FALSE(can_move_image_left(nullptr));
    EXPECT_FALSE(can_move_image_left(image_root));

    add_side_branch(in_chain);
    image *splitter = peek_current_child(in_chain);
    image *branch1 = splitter->children[0];
    splitter->current_branch = 0;
    // The new splitter has two branches, so slot 1 is already the far right.
    EXPECT_FALSE(can_move_image_right(splitter->children[1]));
    move_image_right(branch1);
    EXPECT_EQ(splitter->children[1], branch1);
    EXPECT_EQ(splitter->current_branch, 0);
    EXPECT_NE(peek_current_child(splitter), branch1);
}

TEST_F(image_tree_move_test, an_open_window_is_finished_first)
{
    make_chain();
    b->window = open_window();
    // The moved image is also the current one here. Its window must get WM_COMMAND with 1 as its
    // first recorded message; later messages are not checked.
    select_image(b);
    move_image_down(b);
    auto got = messages_to(b->window);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(got[0].wparam, 1u);
}
