// Add Texture through its run entry: what leaves the image as it is, the two level channels
// alike, the grain independent of the thread count, and textures one pixel across.
#include "tests/transformations/compositing/compositing_fixture.h"

#include "foundation/utilities.h"
#include "image/strip_runner.h"

namespace
{

int32_t add_texture_test_seed()
{
    return 777;
}

class add_texture_test : public compositing_test
{
protected:
    void SetUp() override
    {
        image_tree_test::SetUp();
        make_images(u"Add Texture", 1, 1);
        random_seed_hook = add_texture_test_seed;
        ASSERT_FALSE(alloc_pixel_buffer(&base->output, pixel_type_rgb24, 37, 29, 72.0));
        fill_pattern(&base->output, 3);
    }

    void TearDown() override
    {
        random_seed_hook = nullptr;
        set_processor_count(0);
        compositing_test::TearDown();
    }

    uint8_t texture(const std::u16string &keys) { return run(u"add_texture", u"add_texture 0 " + keys); }
};

TEST_F(add_texture_test, settings_that_change_nothing_leave_the_input)
{
    for (const char16_t *keys : {u"method 2 operation 0", u"method 2 operation 3", u"method 0 operation 3 strength 0",
                                 u"method 1 operation 3 strength 0"})
    {
        ASSERT_EQ(texture(keys), 0);
        EXPECT_TRUE(same_rows(base->output, result->output)) << std::string(keys, keys + 12);
    }
    // A white texture with Filter at exposure 1, repeated from a texture one pixel wide.
    fill(second->output, pixel_type_gray8, 1, 6, 255);
    result->inputs[0] = second;
    ASSERT_EQ(texture(u"method 2 operation 0 exposure 1"), 0);
    EXPECT_TRUE(same_rows(base->output, result->output));
    // Blend with a texture value: the average.
    fill(second->output, pixel_type_gray8, 1, 1, 100);
    fill(base->output, pixel_type_gray8, 4, 4, 52);
    ASSERT_EQ(texture(u"method 2 operation 2"), 0);
    EXPECT_EQ(get(result->output, 2, 2), 76);
}

TEST_F(add_texture_test, levels_agree_and_grain_is_the_same_at_every_thread_count)
{
    ASSERT_EQ(texture(u"method 1 operation 3 colorspace 1"), 0);
    pixel_buffer hsv{};
    ASSERT_FALSE(copy_pixel_buffer(&result->output, &hsv));
    EXPECT_FALSE(same_rows(base->output, hsv));
    ASSERT_EQ(texture(u"method 1 operation 3 colorspace 2"), 0);
    EXPECT_TRUE(same_rows(hsv, result->output)) << "HSV V and HSL L both use the largest sample";
    for (int threads : {1, 2, 3, 8})
    {
        set_processor_count(threads);
        ASSERT_EQ(texture(u"method 1 operation 3 colorspace 1"), 0);
        EXPECT_TRUE(same_rows(hsv, result->output)) << threads;
    }
    free_pixel_buffer(&hsv);
}

} // namespace
