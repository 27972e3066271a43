// Full-screen display: fitting to the screen and walking the tree with the arrow keys.
#include "display/full_screen.h"

#include <gtest/gtest.h>

#include "color/color_convert.h"
#include "color/color_settings.h"
#include "image/tree_branches.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/support/matrix_profiles.h"

// Covers three parts of full-screen display: the fitted size, the arrow-key walk through an image
// tree, and the making of a slide from a picture. Fitting uses one scale for both sides, the
// smaller of the two ratios, and enlarges small images too. The walk returns the image to show
// next and may also change a splitter's current branch, so its calls depend on the ones before.
// Slides come out as 24-bit monitor RGB, fitted first and colour-converted afterwards.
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
        // Starting at -1 shows that both sizes are written even for an image of zero width, which
        // gives 0 x 0. For 4000 x 3000 the ratios are 0.48 and 0.36; the smaller gives 1440 x
        // 1080.
        int w = -1, h = -1;
        fit_full_screen_size(c.sw, c.sh, c.iw, c.ih, &w, &h);
        EXPECT_EQ(w, c.w) << c.iw << " x " << c.ih;
        EXPECT_EQ(h, c.h) << c.iw << " x " << c.ih;
    }
}

// Adds nothing to the tree fixture; it gives these tests a suite name of their own.
class full_screen_walk : public image_tree_test
{
};

TEST_F(full_screen_walk, up_and_down_stop_at_the_ends_and_right_wraps_round_the_branches)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    image *b1 = after(a, u"B1");
    image *c1 = after(b1, u"C1");
    // A's existing chain B1, C1 becomes the first branch of a new splitter, and children[1] is the
    // second, still empty, branch.
    ASSERT_FALSE(add_side_branch(a));
    image *splitter = peek_current_child(a);
    ASSERT_TRUE(is_splitter(splitter));
    image *branch2 = splitter->children[1];
    image *b2 = after(branch2, u"B2");
    // Stepping down follows current_branch, so the walk must start on the branch holding B1 and
    // C1.
    splitter->current_branch = 0;

    EXPECT_EQ(step_full_screen_image(t, VK_UP), t) << "a top-level image has nothing above";
    EXPECT_EQ(step_full_screen_image(c1, VK_DOWN), c1) << "the end of the chain";
    EXPECT_EQ(step_full_screen_image(c1, VK_UP), b1);
    EXPECT_EQ(step_full_screen_image(b1, VK_UP), a) << "the splitter and branch nodes are passed";
    EXPECT_EQ(step_full_screen_image(a, VK_DOWN), b1);

    // Turning also records the new branch in the splitter. The way back from B2 lands on C1, the
    // end of the first branch, not on B1.
    EXPECT_EQ(step_full_screen_image(c1, VK_RIGHT), b2);
    EXPECT_EQ(splitter->current_branch, 1);
    EXPECT_EQ(step_full_screen_image(b2, VK_RIGHT), c1) << "wraps to the first branch";
    EXPECT_EQ(splitter->current_branch, 0);
    // Left from branch 0 wraps to the last branch, which with two branches is the one Right
    // reaches.
    EXPECT_EQ(step_full_screen_image(c1, VK_LEFT), b2);
    // Above the splitter there is no branch to turn.
    EXPECT_EQ(step_full_screen_image(a, VK_RIGHT), a);
}

TEST(prepare_slide, fits_every_pixel_type_into_the_box_as_monitor_rgb)
{
    struct
    {
        // code picks the box through get_slide_box_size. Code 2 is 1024 x 768: a 3000 x 4000
        // picture scales by 768 / 4000 = 0.192 to 576 x 768.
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

// Fitting comes before the colour conversion: a profiled picture must keep its profile through
// the fit, so its slide shows the colour a direct conversion gives.
TEST(prepare_slide, a_profiled_picture_keeps_its_colours_through_the_fit)
{
    // The setting is global, so it is saved here and put back at the end. It has to be on for the
    // profile to affect the colours.
    const int32_t saved = color_settings.enabled;
    color_settings.enabled = 1;
    pixel_buffer source{}, slide{}, pixel{}, expected{};
    ASSERT_FALSE(alloc_pixel_buffer(&source, pixel_type_rgb48, 300, 200, 72.0));
    ASSERT_FALSE(alloc_pixel_buffer(&pixel, pixel_type_rgb48, 1, 1, 72.0));
    const std::vector<uint8_t> profile = make_wide_gamut_profile();
    // The single pixel has the same colour and profile as the picture, so converting it directly
    // gives the reference without any fitting.
    for (pixel_buffer *b : {&source, &pixel})
    {
        for (int32_t y = 0; y < b->height; y++)
            for (int32_t x = 0; x < b->width; x++)
            {
                uint16_t *p = reinterpret_cast<uint16_t *>(b->rows[y]) + 3 * x;
                // Channels are stored blue, green, red; three different values expose a swap.
                p[0] = 20000, p[1] = 45000, p[2] = 30000;
            }
        ASSERT_FALSE(set_pixel_buffer_profile(b, profile.data(), int32_t(profile.size())));
    }
    ASSERT_FALSE(prepare_slide(&source, &slide, 640, 480));
    ASSERT_FALSE(convert_to_monitor_rgb(&pixel, &expected));
    EXPECT_EQ(slide.width, 640);
    // The slide is already in monitor colours, so a profile left on it could cause a second
    // conversion.
    EXPECT_EQ(slide.profile, nullptr);
    // 300 x 200 grows to 640 wide and about 427 high, so row 200, column 300 is well inside. One
    // level of difference is allowed for rounding.
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(slide.rows[200][3 * 300 + c], expected.rows[0][c], 1) << c;
    for (pixel_buffer *b : {&source, &slide, &pixel, &expected})
        free_pixel_buffer(b);
    color_settings.enabled = saved;
}
