/*
 * Runs the check of an image's embedded profile against the working profile and verifies the
 * outcome, the profile left on the image and whether pixels changed. The fixture starts with an
 * sRGB image and an Adobe RGB working profile, a mismatch, and swaps the conversion dialog for a
 * function that counts its runs and gives a preset answer. Tests then vary the policy settings,
 * where 0 asks, 1 converts and 2 leaves the pixels alone. Settings, counter and dialog hook are
 * global, so SetUp puts them in a known state before each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "color/profile_check.h"
#include "color/profile_reader.h"
#include "foundation/batch_state.h"
#include "tests/color/color_test_support.h"
#include "tests/color/profile_fixtures.h"

namespace
{

// Names the profile now attached to the buffer, which is how the tests tell which profile the
// check left there.
std::u16string description(const pixel_buffer &p)
{
    char16_t text[256];
    get_profile_description(p.profile, p.profile_size, text, 256);
    return text;
}

std::vector<uint8_t> bytes_of(profile_bytes p)
{
    return std::vector<uint8_t>(p.bytes, p.bytes + p.size);
}

// Counts dialog runs and answers as told.
int dialog_runs = 0;
int dialog_button = profile_dialog_convert;
// Takes the real dialog's place through the run_profile_conversion_dialog pointer but ends in the
// real finishing function, so the effects of the answer are tested too. The false and null
// arguments mean that no custom profile was chosen.
outcome counting_dialog(profile_check_image *image)
{
    dialog_runs++;
    return finish_profile_conversion_dialog(image, dialog_button, false, nullptr, 0);
}

struct check_fixture : testing::Test
{
    color_settings_guard guard;
    pixel_buffer pixels{};
    profile_check_image image{};
    int displays_freed = 0;
    std::vector<uint8_t> srgb = bytes_of(get_builtin_srgb_profile());
    std::vector<uint8_t> adobe = bytes_of(get_builtin_adobe_rgb_profile());
    std::vector<uint8_t> gray = bytes_of(get_builtin_gray_profile());

    void SetUp() override
    {
        color_settings.enabled = 1;
        set_slot(&color_settings.wcsprofile, adobe);
        dialog_runs = 0;
        dialog_button = profile_dialog_convert;
        run_profile_conversion_dialog = counting_dialog;
        make(pixel_type_rgb24, &srgb);
    }
    // The hook is global and would otherwise keep pointing at the counting dialog after the test.
    // It gets a plain handler that answers Convert.
    void TearDown() override
    {
        run_profile_conversion_dialog = [](profile_check_image *i)
        { return finish_profile_conversion_dialog(i, profile_dialog_convert, false, nullptr, 0); };
        free_pixel_buffer(&pixels);
    }
    // Can be called repeatedly: it frees the previous buffer, and on the first call that buffer is
    // zeroed. A null profile leaves the image untagged. Neither dialog_runs nor displays_freed is
    // reset, so both add up within a test.
    void make(uint32_t type, const std::vector<uint8_t> *profile, int32_t file_type = 1)
    {
        free_pixel_buffer(&pixels);
        pixels = make_pattern_buffer(type, 16, 8);
        if (profile)
            set_pixel_buffer_profile(&pixels, profile->data(), int32_t(profile->size()));
        // The last two members are a callback and the pointer handed to it. Here it counts how
        // often the check asks for display data to be freed.
        image = {&pixels, file_type, u"/photos/a.jpg", [](void *owner) { ++*static_cast<int *>(owner); },
                 &displays_freed};
    }
};

} // namespace

TEST_F(check_fixture, off_or_unmanaged_types_pass_untouched)
{
    color_settings.enabled = 0;
    // A gray profile on an RGB image would be removed if checking were on, so its survival shows
    // that nothing ran.
    make(pixel_type_rgb24, &gray);
    EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
    EXPECT_EQ(description(pixels), u"Gray Gamma 2.2");

    color_settings.enabled = 1;
    for (uint32_t type : {pixel_type_bilevel, pixel_type_float_rgb})
    {
        // Only the type field changes; the buffer keeps its 24-bit pixels and its gray profile.
        // The type is put back after the loop so that it fits the pixels again when the buffer is
        // freed.
        pixels.type = type;
        testing::internal::CaptureStderr();
        EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    pixels.type = pixel_type_rgb24;
}

TEST_F(check_fixture, wrong_space_is_removed_and_the_assumed_profile_of_the_kind_taken)
{
    std::vector<uint8_t> dot_gain = standard_profile(u"Dot Gain 20%.icm");
    set_slot(&color_settings.gray_acsprofile, dot_gain);
    set_slot(&color_settings.gray_arprofile, gray);
    // Don't Convert keeps the newly assumed profile on the image, where its description shows
    // which slot it came from: gray_arprofile for raw files, gray_acsprofile for others.
    color_settings.onmismatch = 2;
    for (int32_t file_type : {1, image_file_type_raw})
    {
        make(pixel_type_gray16, &srgb, file_type);
        testing::internal::CaptureStderr();
        EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Profile for gray image is not gray -- profile removed"),
                  std::string::npos);
        EXPECT_EQ(description(pixels), file_type == image_file_type_raw ? u"Gray Gamma 2.2" : u"Dot Gain 20%");
    }
}

TEST_F(check_fixture, oprgb_is_replaced_by_adobe_rgb)
{
    color_settings.onmismatch = 2;
    for (const char *name : {"opRGB", "opRGB extended"})
    {
        // The description is the only tag, so it alone decides. The longer name shows that the
        // whole text must match, not just its beginning.
        auto p = make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag(name)}});
        make(pixel_type_rgb24, &p);
        EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
        EXPECT_EQ(description(pixels), std::string(name) == "opRGB" ? u"Adobe RGB (1998)" : u"opRGB extended");
    }
}

// The steps build on one another: settings, the dialog answer and the run count carry over from
// one to the next.
TEST_F(check_fixture, policies)
{
    pixel_buffer original{};
    // Serves as reference throughout, because make fills each new buffer with the same pattern.
    copy_pixel_buffer(&pixels, &original);

    // Ask with a matching description (another file of it): no dialog.
    std::vector<uint8_t> other_adobe = standard_profile(u"AdobeRGB1998.icc");
    make(pixel_type_rgb24, &other_adobe);
    EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
    EXPECT_EQ(dialog_runs, 0);

    // Ask with a mismatch: the dialog, which here converts.
    make(pixel_type_rgb24, &srgb);
    EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
    EXPECT_EQ(dialog_runs, 1);
    EXPECT_EQ(description(pixels), u"Adobe RGB (1998)");
    EXPECT_FALSE(same_pixels(pixels, original));
    // Display data made from the old pixels is stale after a conversion, so the callback must have
    // run.
    EXPECT_GT(displays_freed, 0);

    // Cancel.
    make(pixel_type_rgb24, &srgb);
    dialog_button = profile_dialog_cancel;
    EXPECT_EQ(check_embedded_profile(&image, false), outcome::cancelled);
    EXPECT_EQ(description(pixels), u"sRGB IEC61966-2.1");
    EXPECT_TRUE(same_pixels(pixels, original));

    // Convert for one of several files; Don't Convert for single files.
    color_settings.onmultiplemismatch = 1;
    // The true argument selects the policy for several files. The dialog would still answer
    // Cancel, so an ok outcome also shows that it was not asked. The cancelled step left the image
    // in sRGB, so it need not be made again.
    EXPECT_EQ(check_embedded_profile(&image, true), outcome::ok);
    EXPECT_EQ(description(pixels), u"Adobe RGB (1998)");
    make(pixel_type_rgb24, &srgb);
    color_settings.onmismatch = 2;
    EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
    EXPECT_TRUE(same_pixels(pixels, original));

    // In a batch the batch policy rules.
    batch_running = 1;
    // The single-file policy is still Don't Convert and the argument is false, so only the batch
    // policy can cause this conversion.
    color_settings.onbatchmismatch = 1;
    EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
    EXPECT_EQ(description(pixels), u"Adobe RGB (1998)");
    // This global is separate from color_settings and TearDown does not reset it, so leaving it
    // set would put later tests in batch mode.
    batch_running = 0;
    free_pixel_buffer(&original);
}

TEST_F(check_fixture, untagged_images_use_the_assumed_profile_of_their_file_kind)
{
    // An untagged ordinary file with an assumed file profile equal to the working space
    // matches, under Ask and Convert alike, even when the camera profile differs.
    set_slot(&color_settings.acsprofile, adobe);
    // Taking this profile by mistake would show at once: Ask would run the dialog and Convert
    // would change the pixels.
    set_slot(&color_settings.arprofile, srgb);
    for (int policy : {0, 1})
    {
        color_settings.onmismatch = policy;
        make(pixel_type_rgb48, nullptr);
        pixel_buffer original{};
        copy_pixel_buffer(&pixels, &original);
        EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
        EXPECT_EQ(dialog_runs, 0);
        EXPECT_TRUE(same_pixels(pixels, original)) << policy;
        EXPECT_EQ(description(pixels), u"Adobe RGB (1998)");
        free_pixel_buffer(&original);
    }
}

TEST_F(check_fixture, without_a_working_profile)
{
    // Empties the slot that SetUp filled.
    free_profile_slot(&color_settings.wcsprofile);
    // Convert changes nothing.
    color_settings.onmismatch = 1;
    pixel_buffer original{};
    copy_pixel_buffer(&pixels, &original);
    EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
    EXPECT_TRUE(same_pixels(pixels, original));
    // Ask still asks, and converting then changes nothing.
    color_settings.onmismatch = 0;
    // The dialog answers Convert, yet without a target the outcome is still ok and the image keeps
    // both pixels and profile.
    EXPECT_EQ(check_embedded_profile(&image, false), outcome::ok);
    EXPECT_EQ(dialog_runs, 1);
    EXPECT_TRUE(same_pixels(pixels, original));
    EXPECT_EQ(description(pixels), u"sRGB IEC61966-2.1");
    free_pixel_buffer(&original);
}

// Calls the finishing function directly, without the check before it, so that the custom profile
// arguments can be varied.
TEST_F(check_fixture, dialog_choices)
{
    pixel_buffer original{};
    copy_pixel_buffer(&pixels, &original);
    std::vector<uint8_t> prophoto = standard_profile(u"ProPhoto.icm");
    // Don't Convert with a custom profile: retagged, pixels kept.
    EXPECT_EQ(finish_profile_conversion_dialog(&image, profile_dialog_dont_convert, true, prophoto.data(),
                                               int32_t(prophoto.size())),
              outcome::ok);
    EXPECT_EQ(description(pixels), u"ProPhoto RGB");
    EXPECT_TRUE(same_pixels(pixels, original));

    // Convert with the custom choice "None": no source profile, so the conversion fails.
    testing::internal::CaptureStderr();
    EXPECT_EQ(finish_profile_conversion_dialog(&image, profile_dialog_convert, true, nullptr, 0), outcome::failed);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("Error converting to working color space, image profile removed"),
        std::string::npos);
    // The failed conversion drops the sRGB profile but leaves the pixels as they were.
    EXPECT_EQ(pixels.profile, nullptr);
    EXPECT_TRUE(same_pixels(pixels, original));
    free_pixel_buffer(&original);
}

// The arguments are three profiles, each with its size. The first is compared with the third, and
// the second stands in for the first only when that is missing. Two missing profiles match, one
// missing does not, and a profile without a description does not match even itself.
TEST(profile_check, matches_by_description)
{
    auto a = make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("A")}});
    // Different bytes under the same description, so a byte comparison would fail here.
    auto a2 = make_test_profile(2, "mntr", "RGB ", {{"wtpt", make_xyz_tag(1, 1, 1)}, {"desc", make_desc_tag("A")}});
    auto b = make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("B")}});
    auto bad = make_test_profile(2, "mntr", "RGB ", {});
    auto n = [](const std::vector<uint8_t> &v) { return int32_t(v.size()); };
    EXPECT_TRUE(profile_matches_working(nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_TRUE(profile_matches_working(a.data(), n(a), b.data(), n(b), a2.data(), n(a2)));
    EXPECT_TRUE(profile_matches_working(nullptr, 0, b.data(), n(b), b.data(), n(b)));
    EXPECT_FALSE(profile_matches_working(a.data(), n(a), nullptr, 0, nullptr, 0));
    EXPECT_FALSE(profile_matches_working(nullptr, 0, nullptr, 0, a.data(), n(a)));
    EXPECT_FALSE(profile_matches_working(bad.data(), n(bad), nullptr, 0, bad.data(), n(bad)));
}
