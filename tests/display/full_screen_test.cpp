// Full-screen display: fitting to the screen and walking the tree with the arrow keys.
#include "display/full_screen.h"

#include <gtest/gtest.h>

#include "image/tree_branches.h"
#include "tests/image/image_tree_fixture.h"

TEST(full_screen_fit, keeps_the_proportions_inside_the_screen)
{
    struct
    {
        int sw, sh, iw, ih, w, h;
    } cases[] = {
        {1920, 1080, 4000, 3000, 1440, 1080}, {1920, 1080, 4000, 1000, 1920, 480}, {1920, 1080, 1920, 1080, 1920, 1080},
        {1920, 1080, 10, 10, 1080, 1080},     {1920, 1080, 0, 10, 0, 0},
    };
    for (const auto &c : cases)
    {
        int w = -1, h = -1;
        fit_full_screen_size(c.sw, c.sh, c.iw, c.ih, &w, &h);
        EXPECT_EQ(w, c.w) << c.iw << " x " << c.ih;
        EXPECT_EQ(h, c.h) << c.iw << " x " << c.ih;
    }
}

class full_screen_walk : public image_tree_test
{
};

TEST_F(full_screen_walk, up_and_down_stop_at_the_ends_and_right_wraps_round_the_branches)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    image *b1 = after(a, u"B1");
    image *c1 = after(b1, u"C1");
    ASSERT_FALSE(add_side_branch(a));
    image *splitter = peek_current_child(a);
    ASSERT_TRUE(is_splitter(splitter));
    image *branch2 = splitter->children[1];
    image *b2 = after(branch2, u"B2");
    splitter->current_branch = 0;

    EXPECT_EQ(step_full_screen_image(t, VK_UP), t) << "a top-level image has nothing above";
    EXPECT_EQ(step_full_screen_image(c1, VK_DOWN), c1) << "the end of the chain";
    EXPECT_EQ(step_full_screen_image(c1, VK_UP), b1);
    EXPECT_EQ(step_full_screen_image(b1, VK_UP), a) << "the splitter and branch nodes are passed";
    EXPECT_EQ(step_full_screen_image(a, VK_DOWN), b1);

    EXPECT_EQ(step_full_screen_image(c1, VK_RIGHT), b2);
    EXPECT_EQ(splitter->current_branch, 1);
    EXPECT_EQ(step_full_screen_image(b2, VK_RIGHT), c1) << "wraps to the first branch";
    EXPECT_EQ(splitter->current_branch, 0);
    EXPECT_EQ(step_full_screen_image(c1, VK_LEFT), b2);
    // Above the splitter there is no branch to turn.
    EXPECT_EQ(step_full_screen_image(a, VK_RIGHT), a);
}
