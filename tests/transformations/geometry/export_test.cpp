// Export through its run entry: the sizes it computes, the limits and old keys of its line,
// when it writes, how it names files and what it does with an existing one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "color/profile_reader.h"
#include "files/export_file.h"
#include "files/open_image.h"
#include "files/wic_writers.h"
#include "image/image_file_type.h"
#include "foundation/batch_state.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "tests/color/color_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

// Exercises export mostly through whole runs: a test sets the source image and a key line, then
// checks the sized result or the files left in a temporary folder. The global batch_running
// decides whether a run writes, and export_file_counter carries the sequence number from one run
// to the next, so both are shared state between tests. Two functions, check_export_target and
// make_export_name, are also called directly to pin down how a path or name is chosen.
class export_test : public run_entry_test
{
protected:
    export_test() : run_entry_test(u"export", u"Export", 40, 30) {}
    temp_folder folder;

    void TearDown() override
    {
        // Both globals outlive the fixture: a batch flag left at 1 would make the next test's
        // preview write files, and a leftover counter would shift its sequence numbers.
        batch_running = 0;
        reset_export_counter();
        run_entry_test::TearDown();
    }

    std::u16string in_folder(const std::u16string &keys)
    {
        // The path stands between double prime marks, which delimit text values in the line. The
        // keys follow the closing mark directly, so they must begin with a space.
        return u" which_folder 1 folder \u2033" + folder.wide() + u"\u2033" + keys;
    }
};

} // namespace

TEST_F(export_test, sizes_follow_the_dimension)
{
    // Worked sizes: a short side of 20 gives 20 x 40 / 30 = 26.7, so 27. A 40 x 20 image fits 100
    // x 80 at the smaller factor, 2.5, not 4. An area of 0.0002 is 200 pixels, so 40 x 30 shrinks
    // by the root of 200 / 1200 to 16.3 x 12.2.
    const struct
    {
        int32_t w, h;
        const char16_t *keys;
        int32_t out_w, out_h;
        // Without resampling the pixels stay and the resolution changes: length counts pixels, so
        // 10 at 100 dpi is 0.1 inch, and 40 pixels across 0.1 inch make 400. A negative dpi is
        // raised to 1.
        double resolution;
    } cases[] = {
        {40, 30, u" length 20", 20, 15, 100},                                  // long side
        {30, 40, u" length 20 dimension 2", 20, 27, 100},                      // short side
        {40, 20, u" dimension 4 width 100 height 80", 100, 50, 100},           // fit in box
        {40, 40, u" dimension 4 width 100 height 80", 80, 80, 100},
        {40, 30, u" dimension 6 area 0.0002", 16, 12, 100},                    // megapixels
        {40, 30, u" resample 0 units 1 length 10 dpi 100", 40, 30, 400},       // 10 in at 100 dpi
        {40, 30, u" resize 0 orientation 2", 30, 40, 72},                      // portrait
        {40, 30, u" length 0", 2, 2, 100},                                     // the typed limits
        {40, 30, u" length 20 dpi -5", 20, 15, 1},
    };
    for (auto &c : cases)
    {
        input(pixel_type_rgb24, c.w, c.h);
        ASSERT_EQ(run(u" destination 2" + std::u16string(c.keys)), 0) << utf16_to_utf8(c.keys);
        EXPECT_EQ(result->output.width, c.out_w) << utf16_to_utf8(c.keys);
        EXPECT_EQ(result->output.height, c.out_h) << utf16_to_utf8(c.keys);
        EXPECT_DOUBLE_EQ(result->output.resolution, c.resolution) << utf16_to_utf8(c.keys);
    }
}

TEST_F(export_test, a_preview_writes_nothing_and_a_batch_writes_a_sequence)
{
    input(pixel_type_rgb24);
    const std::u16string keys = in_folder(u" file_name 2 first_file_name \u2033Trip\u2033 length 20");
    ASSERT_EQ(run(keys), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
    // The key line stays the same; this flag alone turns the preview into a writing run.
    batch_running = 1;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(run(keys), 0);
    for (const char *name : {"Trip 1.jpg", "Trip 2.jpg", "Trip 3.jpg"})
        EXPECT_TRUE(std::filesystem::exists(folder.file(name))) << name;
    // The preview run didn't count, otherwise the first file would have been number 2.
    EXPECT_EQ(export_file_counter, 3);
}

TEST_F(export_test, sixteen_bit_adobe_rgb_becomes_an_srgb_jpeg_named_like_its_source)
{
    const std::vector<uint8_t> adobe = standard_profile(u"AdobeRGB1998.icc");
    pixel_buffer &in = input(pixel_type_rgb48, 60, 40);
    // These image and file functions return true on failure, hence ASSERT_FALSE for success.
    ASSERT_FALSE(set_pixel_buffer_profile(&in, adobe.data(), int32_t(adobe.size())));
    const std::u16string tiff = folder / u"photo.tif";
    ASSERT_FALSE(write_tiff_file(tiff.c_str(), &in, false, 0));
    // The export takes its folder and base name from this path when the line names neither, so
    // photo.tif leads to photo.jpg beside it.
    copy_text(tiff.c_str(), source->default_save_as_pathname, max_path_length);
    source->file_type = image_file_type_tiff;
    batch_running = 1;
    ASSERT_EQ(run(u" length 30"), 0);
    pixel_buffer out{};
    // Read back from disk, so the depth, size, resolution and profile checked below are those of
    // the written file and not of the preview.
    ASSERT_FALSE(load_image_pixels((folder / u"photo.jpg").c_str(), &out, nullptr));
    EXPECT_EQ(out.type, pixel_type_rgb24);
    EXPECT_EQ(out.width, 30);
    EXPECT_EQ(out.height, 20);
    EXPECT_DOUBLE_EQ(out.resolution, 100);
    char16_t description[256];
    EXPECT_FALSE(get_profile_description(out.profile, out.profile_size, description, 256));
    EXPECT_EQ(utf16_to_utf8(description), "sRGB IEC61966-2.1");
    // The loaded pixels belong to this test, which has to release them.
    free_pixel_buffer(&out);
    // The next export of the same source is numbered.
    ASSERT_EQ(run(u" length 30"), 0);
    EXPECT_TRUE(std::filesystem::exists(folder.file("photo v1.jpg")));
}

TEST_F(export_test, existing_files_by_policy)
{
    write_bytes(folder.file("a.jpg"), "old");
    write_bytes(folder.file("a v1.jpg"), "old");
    char16_t path[path_buffer_size];
    // Starts as true so that the false expected after the first call can only have been set by
    // that call.
    bool replace = true;
    copy_text((folder / u"a.tif").c_str(), path, max_path_length);
    // The path is changed in place: the extension becomes .jpg, then a number is added until the
    // name is free. Here a.jpg and a v1.jpg are taken, which leaves a v2.jpg.
    EXPECT_EQ(check_export_target(path, u".jpg", 2, &replace), 0);
    EXPECT_EQ(utf16_to_utf8(path), folder.file("a v2.jpg"));
    EXPECT_FALSE(replace);
    // The call above rewrote the path, so it is set again. Policy 3 then returns 1 for an existing
    // file, while policy 0 returns 0 and reports a replacement.
    copy_text((folder / u"a.jpg").c_str(), path, max_path_length);
    EXPECT_EQ(check_export_target(path, u".jpg", 3, &replace), 1);
    EXPECT_EQ(check_export_target(path, u".jpg", 0, &replace), 0);
    EXPECT_TRUE(replace);
    // "Ask" in a batch numbers the file instead of writing over it.
    batch_running = 1;
    EXPECT_EQ(check_export_target(path, u".jpg", 1, &replace), 0);
    EXPECT_EQ(utf16_to_utf8(path), folder.file("a v2.jpg"));

    // Overwrite replaces the file and drops its companions once the new file is written.
    write_bytes(folder.file("a.jpg.script"), "old");
    // The batch flag is still 1 from the step above, so this run really writes.
    input(pixel_type_rgb24);
    copy_text((folder / u"a.tif").c_str(), source->default_save_as_pathname, max_path_length);
    source->file_type = image_file_type_tiff;
    ASSERT_EQ(run(u" if_exists 0 jpeg_metadata 3 length 20"), 0);
    EXPECT_NE(read_bytes(folder.file("a.jpg")), "old");
    EXPECT_FALSE(std::filesystem::exists(folder.file("a.jpg.script")));
}

TEST_F(export_test, names_stay_in_the_folder)
{
    const struct
    {
        const char16_t *first;
        int32_t mode;
        // A slash becomes an underscore, which leaves the dots as ordinary characters of one name.
        // A name that is only "." or ".." comes out empty. Mode 2 adds the sequence number, 1
        // while the counter is 0.
        const char *name;
    } cases[] = {{u"../up", 3, ".._up"}, {u"a/b", 3, "a_b"}, {u"..", 3, ""}, {u".", 3, ""}, {u"../x", 2, ".._x 1"}};
    for (auto &c : cases)
    {
        export_file_request r{};
        r.img = result;
        r.file_name = c.mode;
        r.first_file_name = c.first;
        char16_t name[path_buffer_size];
        // Only builds the name from the request; the expected text has no folder and no extension.
        make_export_name(r, name);
        EXPECT_EQ(utf16_to_utf8(name), c.name) << utf16_to_utf8(c.first);
    }
}
