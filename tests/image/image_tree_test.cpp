/*
 * Checks the basic operations on the image tree: inserting, looking up, bypassing, deleting and
 * closing images. A deletion has to repair more than the links between parent and child: inputs
 * and mask slots elsewhere that point to the image are emptied, windows are told, and another
 * image becomes current. The tests therefore watch the tree, the messages recorded for test
 * windows and the reported text. Where a call deletes an image that has a window, the handle is
 * copied to a local first, because the image cannot be read afterwards.
 */
#include "tests/image/image_tree_fixture.h"

#include "image/tree_hooks.h"
#include "image/tree_messages.h"

TEST_F(image_tree_test, insertion_lands_between_the_parent_and_its_chain)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    image *b = after(a, u"B");
    EXPECT_EQ(peek_current_child(b), nullptr);
    EXPECT_EQ(b->parent, a);

    image *n = after(a, u"N");
    EXPECT_EQ(peek_current_child(a), n);
    EXPECT_EQ(peek_current_child(n), b);
    EXPECT_EQ(b->parent, n);

    // After a top-level image with a chain: the new image is its only child.
    image *m = after(t, u"M");
    // Were the new image added beside the old chain, the count would be 2. It takes the single
    // child slot instead, and A moves below it.
    EXPECT_EQ(t->child_count, 1);
    EXPECT_EQ(peek_current_child(t), m);
    EXPECT_EQ(a->parent, m);
    EXPECT_EQ(tree_shape(), "T(root:1/0) M(T:1/0) A(M:1/0) N(A:1/0) B(N:0/-1) ");
}

TEST_F(image_tree_test, inserting_tells_the_parent_window)
{
    image *t = top();
    image *a = after(t);
    a->window = open_window();
    after(a);
    auto got = messages_to(a->window);
    // One insertion below A gives exactly one message, sent to the window of the image above the
    // new one.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, image_inserted_after_message);
}

TEST_F(image_tree_test, effective_image_passes_bypassed_and_pass_through_nodes)
{
    image *a = top(u"A");
    image *b = after(a, u"B");
    image *y = after(b, u"Y");
    y->bypass_state = bypass_pass_through;
    b->bypass_state = bypass_on;
    // Y passes its input through and B is bypassed, so the search climbs two levels to A. With B
    // active again it stops at B.
    EXPECT_EQ(get_effective_image(y), a);
    EXPECT_EQ(get_effective_image(b), a);
    EXPECT_EQ(get_effective_image(a), a);
    EXPECT_EQ(get_effective_image(nullptr), nullptr);
    b->bypass_state = bypass_active;
    EXPECT_EQ(get_effective_image(b), b);
    EXPECT_EQ(get_effective_image(y), b);
    EXPECT_EQ(get_effective_parent(y), b);
    // A top-level image has no image above it to stand in as parent, so it is returned itself.
    EXPECT_EQ(get_effective_parent(a), a);
}

TEST_F(image_tree_test, input_lookup_resolves_bypass_and_reports_bad_numbers)
{
    image *a = top(u"A");
    image *b = after(a, u"B");
    b->bypass_state = bypass_on;
    image *user = after(b, u"User", 0, 1);
    user->inputs[0] = b;
    EXPECT_EQ(get_image_input(user, 0), a);
    EXPECT_EQ(get_input_pixel_buffer(user, 0), &a->output);
    // Index -1 stands for the image itself. User has a single input, so 0 is its one valid slot
    // and 1 is reported as an error.
    EXPECT_EQ(get_image_input(user, -1), user);
    reported_text();
    EXPECT_EQ(get_image_input(user, 1), nullptr);
    EXPECT_TRUE(reported("Internal error: illegal input for \"User\": index: 1"));
    EXPECT_EQ(get_first_input(a), nullptr);
    EXPECT_TRUE(reported("Internal error: illegal input for \"A\": index: 0"));
}

TEST_F(image_tree_test, bypass_switch_changes_only_transformations)
{
    image *t = top();
    image *a = after(t);
    image *pass = after(a);
    pass->bypass_state = bypass_pass_through;
    // The result tells whether the state changed. Top-level and pass-through images keep their
    // state, and asking for the state an image already has also gives false.
    EXPECT_FALSE(set_image_bypass(t, true));
    EXPECT_EQ(t->bypass_state, bypass_top_level);
    EXPECT_FALSE(set_image_bypass(pass, true));
    EXPECT_EQ(pass->bypass_state, bypass_pass_through);
    EXPECT_FALSE(set_image_bypass(a, false));
    EXPECT_TRUE(set_image_bypass(a, true));
    EXPECT_EQ(a->bypass_state, bypass_on);
    EXPECT_FALSE(set_image_bypass(a, true));
    EXPECT_TRUE(set_image_bypass(a, false));
    EXPECT_EQ(a->bypass_state, bypass_active);
}

TEST_F(image_tree_test, deleting_an_extra_input_clears_the_slot_and_tells_its_user)
{
    image *t = top(u"T");
    image *source = after(t, u"Source");
    image *other = top(u"Other");
    image *user = after(other, u"User", 0, 2);
    // Slot 1 is used, not 0, so that the wparam check below proves that the message carries the
    // slot number.
    user->inputs[1] = source;
    user->window = open_window();
    EXPECT_FALSE(delete_image(source, false));
    EXPECT_EQ(user->inputs[1], nullptr);
    auto got = messages_to(user->window);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, input_removed_message);
    EXPECT_EQ(got[0].wparam, 1u);
}

TEST_F(image_tree_test, deleting_a_mask_source_resets_the_slot_and_closes_its_window)
{
    image *t = top(u"T");
    image *source = after(t, u"Source");
    image *owner = after(top(u"Other"), u"Owner", 1, 0);
    mask_slot *slot = get_mask_slot(owner, 0);
    slot->source_image = source;
    // This value and the level below differ from the reset values, so the zeros checked later must
    // come from the deletion.
    slot->source_part = -1;
    slot->initial_level = 7;
    HWND mask_window = open_window();
    slot->mask_window = mask_window;
    delete_image(source, false);
    EXPECT_EQ(slot->source_image, nullptr);
    EXPECT_EQ(slot->source_part, 0);
    EXPECT_EQ(slot->initial_level, 0);
    auto got = messages_to(mask_window);
    ASSERT_EQ(got.size(), 2u);
    // The discard message has to arrive before WM_CLOSE, because recording_window_proc destroys
    // the window on WM_CLOSE and nothing could reach it after that.
    EXPECT_EQ(got[0].message, discard_mask_message);
    EXPECT_EQ(got[1].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_FALSE(IsWindow(mask_window));
}

TEST_F(image_tree_test, deleting_a_top_level_image_picks_its_neighbour)
{
    image *first = top(u"First");
    image *second = top(u"Second");
    top(u"Third");
    delete_image(second, false);
    // The middle image gives way to its left neighbour. The first image has none, so the one to
    // its right becomes current, which by then is Third.
    EXPECT_EQ(current_image, first);

    image *old_second = image_root->children[1];
    delete_image(first, false);
    EXPECT_EQ(current_image, old_second);
}

TEST_F(image_tree_test, deleting_an_image_makes_its_child_current_and_closes_its_window)
{
    image *t = top();
    image *a = after(t);
    image *b = after(a);
    HWND window = open_window();
    a->window = window;
    delete_image(a, false);
    // In a chain the child takes over: B becomes current and moves up to T.
    EXPECT_EQ(current_image, b);
    EXPECT_EQ(b->parent, t);
    auto got = messages_to(window);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].message, close_without_restore_message);
}

TEST_F(image_tree_test, closing_with_dependents_deletes_exactly_them_leaves_first)
{
    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 3);
    image *user = after(top(u"Other"), u"User", 0, 1);
    user->inputs[0] = steps[2];
    // Inserted directly below Other, so it ends up above User. Deleting User must leave it in
    // place as a leaf.
    image *bystander = after(image_root->children[1], u"Bystander");
    std::vector<image *> order = {steps[2], steps[1], steps[0], t};
    for (image *img : {t, steps[0], steps[1], steps[2], user})
        img->window = open_window();
    // From index 1 on, the handles run from the lowest step up to T, so a smaller index has to
    // close earlier. The place of User at index 0 is tested only in so far as T comes last.
    std::vector<HWND> windows = {user->window, steps[2]->window, steps[1]->window, steps[0]->window, t->window};

    close_image_and_dependents(t);
    EXPECT_EQ(image_root->child_count, 1);
    EXPECT_EQ(tree_shape(), "Other(root:1/0) Bystander(Other:0/-1) ");
    (void)bystander;
    // Each window was told to close in deletion order: leaves before the images above them.
    std::vector<HWND> closed;
    for (const recorded_message &m : tree_test().messages)
        if (m.message == close_without_restore_message)
            closed.push_back(m.hwnd);
    ASSERT_EQ(closed.size(), 5u);
    auto position = [&](HWND w) { return std::find(closed.begin(), closed.end(), w) - closed.begin(); };
    EXPECT_LT(position(windows[1]), position(windows[2]));
    EXPECT_LT(position(windows[2]), position(windows[3]));
    // Five windows take positions 0 to 4, so 4 means that T closes after everything that depends
    // on it.
    EXPECT_EQ(position(windows[4]), 4);
}

TEST_F(image_tree_test, closing_all_images_resets_the_counter)
{
    chain(top(u"A"), 2);
    top(u"B");
    EXPECT_FALSE(close_all_images(false));
    EXPECT_TRUE(is_image_tree_empty());
    EXPECT_EQ(current_image, nullptr);
    // Numbering starts again at 1 once the tree is empty.
    EXPECT_EQ(top()->index, 1);
}

TEST_F(image_tree_test, closing_all_images_can_be_cancelled)
{
    chain(top(u"A"), 1);
    tree_test().answers = {IDCANCEL};
    bool cancelled = close_all_images(true);
    if (tree_test().boxes.empty())
        GTEST_SKIP() << "message boxes do not reach the window layer yet";
    // True means that the user cancelled, and the tree must then still hold its top-level image.
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(image_root->child_count, 1);
}

// Yes to saving first: only a chosen and written workspace lets the images close.
TEST_F(image_tree_test, closing_all_images_keeps_them_when_the_save_does_not_happen)
{
    // The hooks are lambdas without captures, so they can reach these values only because the
    // variables are static.
    static workspace_choice choice;
    static bool save_fails;
    static int saves;
    // The hooks are global and TearDown does not reset them, so the test puts this copy back at
    // the end.
    const image_tree_hooks kept = tree_hooks;
    tree_hooks.choose_workspace_script = [](int) { return choice; };
    tree_hooks.save_workspace_script = [](const char16_t *)
    {
        saves++;
        // The save hook returns true for failure, which makes close_all_images report a cancelled
        // close and keep the images.
        return save_fails;
    };
    // The last column counts the calls of the save hook. A cancelled choice, nothing to do, or the
    // answer No gives 0, while a chosen workspace gives 1 whether or not the save works.
    const struct
    {
        int answer;
        workspace_choice choice;
        bool save_fails, cancelled;
        int saves;
    } cases[] = {
        {IDYES, workspace_choice::cancelled, false, true, 0}, {IDYES, workspace_choice::chosen, true, true, 1},
        {IDYES, workspace_choice::chosen, false, false, 1},   {IDYES, workspace_choice::nothing_to_do, false, false, 0},
        {IDNO, workspace_choice::chosen, false, false, 0},
    };
    for (const auto &c : cases)
    {
        // Cases that cancel leave their images for the next one; after a completed close the tree
        // has to be filled again, or there would be nothing to keep or close.
        if (is_image_tree_empty())
            chain(top(u"A"), 1);
        choice = c.choice;
        save_fails = c.save_fails;
        saves = 0;
        tree_test().answers = {c.answer};
        EXPECT_EQ(close_all_images(true), c.cancelled) << int(c.choice);
        EXPECT_EQ(is_image_tree_empty(), !c.cancelled);
        EXPECT_EQ(saves, c.saves);
    }
    tree_hooks = kept;
}

TEST_F(image_tree_test, full_top_level_list_refuses_the_new_image)
{
    for (int i = 0; i < max_top_level_images; i++)
        top();
    reported_text();
    // A value other than null shows that the refused call itself clears the pointer. It is
    // compared and never followed.
    image *extra = reinterpret_cast<image *>(1);
    EXPECT_TRUE(create_top_level_image(&extra, 0, 0, 0, 0, bypass_top_level, u"Extra"));
    EXPECT_EQ(extra, nullptr);
    EXPECT_TRUE(reported("Too many top level images"));
    EXPECT_EQ(image_root->child_count, max_top_level_images);
}

TEST_F(image_tree_test, splice_out_restores_the_chain)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    image *b = after(a, u"B");
    image *n = after(a, u"N");
    // Splicing out only unlinks the image and joins its neighbours; the memory is released
    // separately by free_image.
    splice_out_image(n);
    free_image(n);
    EXPECT_EQ(peek_current_child(a), b);
    EXPECT_EQ(b->parent, a);
    image *last = after(b, u"Last");
    splice_out_image(last);
    free_image(last);
    EXPECT_EQ(b->child_count, 0);
    // With no child left the current branch must be -1, not 0, which would name a slot that is
    // empty.
    EXPECT_EQ(b->current_branch, -1);
}

TEST_F(image_tree_test, images_are_found_by_index)
{
    image *t = top();
    image *a = after(t);
    EXPECT_EQ(find_image_by_index(a->index), a);
    // Few images exist here, so no image has the index 99. The index numbers images across the
    // tree, while get_child_index gives the slot under the parent.
    EXPECT_EQ(find_image_by_index(99), nullptr);
    EXPECT_EQ(get_child_index(a), 0);
    EXPECT_EQ(get_child_index(nullptr), -1);
}

TEST_F(image_tree_test, deleting_a_top_level_image_takes_its_subtree_along)
{
    image *t = top(u"T");
    chain(t, 3);
    image *other = top(u"Other");
    // Unlike an image inside a chain, a top-level image does not hand its place to its child: the
    // three steps go with it.
    delete_image(t, false);
    EXPECT_EQ(tree_shape(), "Other(root:0/-1) ");
    EXPECT_EQ(current_image, other);
}
