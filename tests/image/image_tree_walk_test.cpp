/*
 * Builds small image trees with the fixture's top, after and chain helpers and add_side_branch,
 * then checks how they are walked, relinked and searched. Removal tests unlink an image first and
 * free it afterwards, then read child_count, children and current_branch to see that the
 * neighbours were joined up. The candidate tests choose a selected image, let a collecting
 * function fill the arrays of candidate_test, and compare the order and number of entries.
 * Functions that can fail return false on success, so ASSERT_FALSE guards the steps that later
 * lines depend on.
 */
#include "tests/image/image_tree_fixture.h"

#include "image/tree_branches.h"

using image_tree_walk_test = image_tree_test;

namespace
{

// Returning false lets the walk go on, so the int behind context ends up as the number of images
// visited.
bool count_visit(image *, void *context)
{
    ++*static_cast<int *>(context);
    return false;
}

// Returning true ends the walk and becomes its result. The vector therefore holds one image even
// when the tree has more.
bool stop_at_first(image *img, void *context)
{
    static_cast<std::vector<image *> *>(context)->push_back(img);
    return true;
}

} // namespace

TEST_F(image_tree_walk_test, empty_tree_visits_nothing_and_a_stop_ends_the_walk)
{
    int visits = 0;
    // False means that no callback asked to stop, which is also the answer for a tree without
    // images.
    EXPECT_FALSE(for_each_image(count_visit, &visits));
    EXPECT_EQ(visits, 0);
    image *t = top();
    chain(t, 2);
    std::vector<image *> seen;
    EXPECT_TRUE(for_each_image(stop_at_first, &seen));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], t);
    // A null start is treated as an empty subtree and gives the same false as a walk that ran to
    // its end.
    EXPECT_FALSE(for_each_image_below(nullptr, count_visit, &visits));
}

TEST_F(image_tree_walk_test, splitter_branches_are_walked_in_slot_order_whichever_is_current)
{
    image *t = top(u"T");
    image *s = after(t, u"Before");
    ASSERT_FALSE(add_side_branch(s));
    image *splitter = peek_current_child(s);
    ASSERT_FALSE(add_side_branch(splitter));
    // The first add_side_branch put a splitter with two branches below Before. The second was
    // called on the splitter itself and added a third branch there instead of nesting another
    // splitter.
    ASSERT_EQ(splitter->child_count, 3);
    after(splitter->children[0], u"A1");
    after(splitter->children[1], u"B1");
    after(splitter->children[1]->children[0], u"B2");
    after(splitter->children[2], u"C1");
    // The middle branch is made current so that a walk starting with the current branch would give
    // a different order from slots 0, 1, 2.
    splitter->current_branch = 1;
    // Each entry reads name(parent:child_count/current_branch). Splitter(Before:3/1) has three
    // branches with slot 1 current, and an image without children reads 0/-1.
    EXPECT_EQ(tree_shape(), "T(root:1/0) Before(T:1/0) Splitter(Before:3/1) Branch 1(Splitter:1/0) A1(Branch 1:0/-1) "
                            "Branch 2(Splitter:1/0) B1(Branch 2:1/0) B2(B1:0/-1) Branch 3(Splitter:1/0) "
                            "C1(Branch 3:0/-1) ");
}

TEST_F(image_tree_walk_test, top_level_list_keeps_its_current_index)
{
    image *first = top();
    EXPECT_EQ(image_root->current_branch, 0);
    top();
    EXPECT_EQ(image_root->current_branch, 1);
    image *third;
    ASSERT_FALSE(create_image(&third, 0, 0, 0, 0, bypass_top_level, u"Third"));
    // Passing true puts the image in front, so the list becomes third, first, second and index 0
    // is current.
    ASSERT_FALSE(add_top_level_image(third, true));
    EXPECT_EQ(image_root->current_branch, 0);

    // Index 2 is the last image in third, first, second. Removing slot 0 moves that image down one
    // place, so the index must drop to 1 to keep naming it.
    image_root->current_branch = 2;
    EXPECT_FALSE(unlink_image(third));
    free_image(third);
    EXPECT_EQ(image_root->current_branch, 1);
    image *second = image_root->children[1];
    unlink_image(second);
    free_image(second);
    unlink_image(first);
    free_image(first);
    // An empty list has no current image, which is written as -1 and not as 0.
    EXPECT_EQ(image_root->current_branch, -1);
    EXPECT_TRUE(is_image_tree_empty());
}

TEST_F(image_tree_walk_test, unlinking_keeps_the_chain_on_its_branch)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    image *b = after(a, u"B");
    // Unlinking an image from the middle hangs its child on its parent, so b takes the place of a
    // below t. Unlinking comes before freeing because t->children would otherwise still point at
    // the freed image.
    ASSERT_FALSE(unlink_image(a));
    free_image(a);
    EXPECT_EQ(peek_current_child(t), b);
    EXPECT_EQ(b->parent, t);
    ASSERT_FALSE(unlink_image(b));
    free_image(b);
    EXPECT_EQ(t->child_count, 0);
    EXPECT_EQ(t->current_branch, -1);
    // The vacated slot is set to null as well, not merely left behind child_count.
    EXPECT_EQ(t->children[0], nullptr);
}

TEST_F(image_tree_walk_test, removing_a_branch_renumbers_only_default_captions)
{
    image *t = top(u"T");
    ASSERT_FALSE(add_side_branch(t));
    image *splitter = peek_current_child(t);
    add_side_branch(splitter);
    add_side_branch(splitter);
    // The splitter now has four branches, and the last gets a caption of its own. Removing slot 1
    // leaves Branch 1, Branch 3 and Mine; Branch 3 moves to slot 1 and becomes Branch 2, while
    // Mine is kept.
    copy_text_limited(splitter->children[3]->caption, u"Mine", 255);
    image *second = splitter->children[1];
    unlink_image(second);
    free_image(second);
    ASSERT_EQ(splitter->child_count, 3);
    EXPECT_EQ(std::u16string(splitter->children[0]->caption), u"Branch 1");
    EXPECT_EQ(std::u16string(splitter->children[1]->caption), u"Branch 2");
    EXPECT_EQ(std::u16string(splitter->children[2]->caption), u"Mine");

    // Each caption is put into slot 0, where a default caption has to become Branch 1. Only Branch
    // 9 does; a leading zero, four digits, a trailing letter, a missing number or a small b marks
    // the caption as the user's own and leaves it alone.
    struct
    {
        const char16_t *caption;
        const char16_t *after;
    } cases[] = {
        {u"Branch 9", u"Branch 1"},     {u"Branch 07", u"Branch 07"}, {u"Branch 1234", u"Branch 1234"},
        {u"Branch 12x", u"Branch 12x"}, {u"Branch ", u"Branch "},     {u"branch 5", u"branch 5"},
    };
    for (const auto &c : cases)
    {
        copy_text_limited(splitter->children[0]->caption, c.caption, 255);
        renumber_branches(splitter);
        EXPECT_EQ(std::u16string(splitter->children[0]->caption), std::u16string(c.after));
    }
}

TEST_F(image_tree_walk_test, removing_one_of_two_branches_rewrites_nothing)
{
    image *t = top(u"T");
    add_side_branch(t);
    image *splitter = peek_current_child(t);
    image *first = splitter->children[0];
    copy_text_limited(splitter->children[1]->caption, u"Branch 7", 255);
    unlink_image(first);
    free_image(first);
    // The splitter stays with one branch, now in slot 0. Renumbering would have turned Branch 7
    // into Branch 1, so the unchanged caption shows that none took place.
    EXPECT_EQ(std::u16string(splitter->children[0]->caption), u"Branch 7");
}

TEST_F(image_tree_walk_test, top_level_checks_and_path_lookup)
{
    reported_text();
    // Null still answers true, but it is reported as an internal error.
    EXPECT_TRUE(is_top_level_image(nullptr));
    EXPECT_TRUE(reported("Internal Error: is_top_level_image"));
    image *t = top();
    copy_text_limited(t->default_save_as_pathname, u"/pictures/Photo.JPG", 260);
    EXPECT_TRUE(is_top_level_image(t));
    EXPECT_FALSE(is_top_level_image(after(t)));
    // The lookup ignores case in the folder names as well as in the file name.
    EXPECT_EQ(find_top_level_image_by_path(u"/PICTURES/photo.jpg"), t);
    EXPECT_EQ(find_top_level_image_by_path(u"/pictures/other.jpg"), nullptr);
    EXPECT_EQ(count_children(nullptr), 0);
}

// Holds the arrays that the collecting functions fill, each with room for max_input_candidates
// entries. count is set afresh by each call, so a test can collect several times without clearing
// it.
class candidate_test : public image_tree_test
{
protected:
    image *images[max_input_candidates];
    // Runs parallel to images and tells which part of the image is offered: -99 its transparency,
    // -1 the image itself, 0 and up the mask slot with that index.
    int masks[max_input_candidates];
    int count = 0;

    static void give_pixels(image *img, uint32_t type, int width, int height)
    {
        alloc_pixel_buffer(&img->output, type, width, height, 72.0);
    }
};

TEST_F(candidate_test, never_offers_splitters_the_excluded_image_or_the_edited_subtree)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    give_pixels(a, pixel_type_gray8, 4, 3);
    image *edited = after(a, u"Edited");
    give_pixels(edited, pixel_type_gray8, 4, 3);
    image *below = after(edited, u"Below");
    give_pixels(below, pixel_type_gray8, 4, 3);
    add_side_branch(below);
    image *other = top(u"Other");
    select_image(a);

    // The three -1 arguments accept every type, width and height, and other is the image to leave
    // out. Edited and what hangs below it drop out too, which leaves a followed by its parent T.
    collect_input_candidates(edited, -1, -1, -1, other, images, &count);
    std::vector<image *> found(images, images + count);
    EXPECT_EQ(found, (std::vector<image *>{a, t}));
}

TEST_F(candidate_test, wrong_size_images_still_offer_matching_masks_except_below_the_edited_image)
{
    image *t = top(u"T");
    give_pixels(t, pixel_type_rgb24, 8, 8);
    image *masked = after(t, u"Masked", 2, 0);
    give_pixels(masked, pixel_type_rgb24, 8, 8);
    alloc_pixel_buffer(&get_mask_slot(masked, 0)->mask_pixels, pixel_type_gray8, 4, 3, 72.0);
    alloc_pixel_buffer(&get_mask_slot(masked, 1)->mask_pixels, pixel_type_gray8, 4, 3, 72.0);
    alloc_pixel_buffer(&masked->transparency, pixel_type_gray8, 4, 3, 72.0);
    select_image(masked);

    // Not the size asked for: the image is not offered but its masks are, transparency first.
    collect_input_and_mask_candidates(nullptr, -1, 4, 3, nullptr, images, masks, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(images[0], masked);
    EXPECT_EQ(std::vector<int>(masks, masks + 3), (std::vector<int>{-99, 0, 1}));

    // Every size: the image itself sits between its transparency and its masks.
    collect_input_and_mask_candidates(nullptr, -1, -1, -1, nullptr, images, masks, &count);
    // Four entries come from Masked; the fifth is T, which has a picture but no masks.
    ASSERT_EQ(count, 5);
    EXPECT_EQ(std::vector<int>(masks, masks + 4), (std::vector<int>{-99, -1, 0, 1}));

    // Masks of an image below the edited one would make it depend on itself.
    image *edited = t;
    select_image(nullptr);
    collect_input_and_mask_candidates(edited, -1, 4, 3, nullptr, images, masks, &count);
    for (int i = 0; i < count; i++)
        EXPECT_NE(images[i], masked);
}

TEST_F(candidate_test, type_mask_and_list_limit)
{
    image *gray = top(u"Gray");
    give_pixels(gray, pixel_type_gray8, 4, 4);
    image *color = top(u"Color");
    give_pixels(color, pixel_type_rgb24, 4, 4);
    // The type argument holds one bit per pixel type, so this accepts RGB 8 alone and drops Gray.
    // The -1 used elsewhere has every bit set.
    collect_input_candidates(nullptr, 1 << pixel_type_rgb24, -1, -1, nullptr, images, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(images[0], color);

    // With the two above this makes 302 top-level images. Collecting must stop at
    // max_input_candidates, because one more entry would be written past the end of images.
    for (int i = 0; i < 300; i++)
        top();
    collect_input_candidates(nullptr, -1, -1, -1, nullptr, images, &count);
    EXPECT_EQ(count, max_input_candidates);
    // The index must fall strictly from entry to entry, which also rules out listing an image
    // twice.
    for (int i = 1; i < count; i++)
        EXPECT_GT(images[i - 1]->index, images[i]->index);
}
