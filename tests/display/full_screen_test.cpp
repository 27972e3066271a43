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

TEST(prepare_slide, fits_every_pixel_type_into_the_box_as_monitor_rgb)
{
    struct
    {
        uint32_t type;
        int iw, ih, code, w, h;
    } cases[] = {
        {pixel_type_rgb24, 4000, 3000, 2, 1024, 768}, {pixel_type_rgb24, 3000, 4000, 2, 576, 768},
        {pixel_type_gray8, 1000, 1000, 1, 480, 480},  {pixel_type_rgb48, 400, 100, 3, 1920, 480},
        {pixel_type_gray16, 10, 10, 1, 480, 480},     {pixel_type_bilevel, 64, 48, 1, 640, 480},
        {pixel_type_float_rgb, 20, 10, 1, 640, 320},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << ": " << c.iw << " x " << c.ih);
        pixel_buffer source{}, slide{};
        ASSERT_FALSE(alloc_pixel_buffer(&source, c.type, c.iw, c.ih, 72.0));
        int bw = 0, bh = 0;
        get_slide_box_size(c.code, &bw, &bh);
        ASSERT_FALSE(prepare_slide(&source, &slide, bw, bh));
        EXPECT_EQ(slide.type, pixel_type_rgb24);
        EXPECT_EQ(slide.width, c.w);
        EXPECT_EQ(slide.height, c.h);
        free_pixel_buffer(&source);
        free_pixel_buffer(&slide);
    }
    // A code outside 0..3 is the screen, as Full Screen.
    int sw = 0, sh = 0, w = 0, h = 0;
    get_slide_box_size(0, &sw, &sh);
    get_slide_box_size(7, &w, &h);
    EXPECT_EQ(w, sw);
    EXPECT_EQ(h, sh);
}
