/*
 * Checks two things done with a whole image record: rendering its display bitmap, which leaves a
 * color transform cached on the display record, and warning when profiles disagree. The fixture
 * supplies two zeroed records and frees what the tests hang on them. Both tests switch color
 * management on through the global settings, since the mismatch check reports nothing while it is
 * off.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "color/display_render.h"
#include "color/image_color.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "tests/color/color_test_support.h"

namespace
{

struct image_fixture : testing::Test
{
    color_settings_guard guard;
    // Zeroed memory leaves each buffer and transform pointer null, so TearDown can run over parts
    // a test never filled.
    image *img = static_cast<image *>(std::calloc(1, sizeof(image)));
    image *other = static_cast<image *>(std::calloc(1, sizeof(image)));
    void TearDown() override
    {
        // The transforms hang on the image record, so they go before the record itself is freed.
        free_display_transforms(img);
        for (image *i : {img, other})
        {
            free_pixel_buffer(&i->output);
            free_pixel_buffer(&i->own_display.display_bitmap);
            free_pixel_buffer(&i->own_display.monitor_copy);
            std::free(i);
        }
    }
};

} // namespace

TEST_F(image_fixture, display_record_keeps_its_transform_until_freed)
{
    img->output = make_pattern_buffer(pixel_type_rgb24, 8, 8);
    img->own_display.display_bitmap = make_pattern_buffer(pixel_type_rgb24, 20, 10);
    color_settings.enabled = 1;
    set_slot(&color_settings.monitorprofile, standard_profile(u"Wide Gamut RGB.icm"));
    update_display_bitmap(img, 0, &img->own_display);
    ASSERT_EQ(img->own_display.monitor_copy.type, pixel_type_rgb24);
    auto *cache = static_cast<display_transform_cache *>(img->own_display.color_transform);
    ASSERT_NE(cache, nullptr);
    EXPECT_NE(cache->transform, nullptr);
    render_display_rect(img, 0, &img->own_display, 2, 2, 5, 5);
    // The same pointer after a partial redraw shows that the cache was reused, not rebuilt.
    EXPECT_EQ(img->own_display.color_transform, cache);
    EXPECT_FALSE(free_display_transforms(img));
    EXPECT_EQ(img->own_display.color_transform, nullptr);
    EXPECT_EQ(img->input_display.color_transform, nullptr);
}

TEST_F(image_fixture, mismatch_warning)
{
    copy_text(u"C:\\photos\\a.tif", img->caption, 255);
    copy_text(u"b.jpg", other->caption, 255);
    img->output = make_pattern_buffer(pixel_type_gray8, 4, 4);
    profile_bytes gray = get_builtin_gray_profile();
    set_pixel_buffer_profile(&img->output, gray.bytes, gray.size);
    EXPECT_FALSE(warn_profile_mismatch(img, nullptr)); // off
    color_settings.enabled = 1;
    // No working gray profile: compared with the built-in gray, which it is.
    EXPECT_FALSE(warn_profile_mismatch(img, nullptr));

    other->output = make_pattern_buffer(pixel_type_rgb24, 4, 4);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(warn_profile_mismatch(img, other));
    std::string message = testing::internal::GetCapturedStderr();
    // A side without a profile is named as None in the text, not left out.
    EXPECT_NE(message.find("Color profile mismatch:\n  C:\\photos\\a.tif: Gray Gamma 2.2\n  b.jpg: None"),
              std::string::npos)
        << message;
    // Neither side has a profile.
    set_pixel_buffer_profile(&img->output, nullptr, 0);
    EXPECT_FALSE(warn_profile_mismatch(img, other));
}
