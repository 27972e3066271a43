/*
 * Checks how metadata is read from image files, looked up in listings and copied between files,
 * along with the making of thumbnails. The lookup tests parse fixed text, while the others work on
 * real files in a temporary folder, usually a JPEG written by the program and then tagged by the
 * ExifTool command. Results are read back by running that command separately from the functions
 * under test, or with libtiff for TIFF directories. Most of the tested functions return true on
 * failure, hence the many EXPECT_FALSE lines for success; the image writers for JPEG return an
 * outcome instead. The tests share one global, the program path override, which the fixture clears
 * after each of its tests.
 */
#include "files/exiftool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "files/wic_writers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "tests/files/codec_test_support.h"
#include "tests/support/message_capture.h"

namespace
{

// Joins the failure flag and the text into one string, so a single comparison checks both. The
// value is passed as a pointer and read only inside, after the lookup in the other argument has
// filled the buffer; on failure it isn't read at all.
std::u16string value_of(bool failed, const char16_t *value)
{
    return failed ? u"<failed>" : std::u16string(value);
}

// A JPEG made by the program's writer, tagged by ExifTool like a camera file.
void make_camera_jpeg(const std::string &path, bool with_date = true)
{
    test_buffer rgb(pixel_type_rgb24, 64, 48, 240);
    // Each row gets one gray level, y * 5, which reaches 235 in the last row and so fits a byte.
    for (int32_t y = 0; y < 48; y++)
        std::memset(rgb.b.rows[y], y * 5, size_t(rgb.b.row_bytes));
    // The file must exist before ExifTool can tag it. A failed ASSERT leaves only this helper, and
    // the calling test carries on.
    ASSERT_EQ(write_jpeg_file(utf8_to_utf16(path).c_str(), &rgb.b, true, 90, 0), outcome::ok);
    // The # after Orientation makes ExifTool take 6 as the raw number instead of a description.
    // Orientation 6 and 300 dpi differ from what the copy test writes to its targets, so values
    // leaking from the source would show.
    std::vector<std::string> tags = {"exiftool",
                                     "-q",
                                     "-overwrite_original",
                                     "-Make=Canon",
                                     "-Model=EOS 5D",
                                     "-Orientation#=6",
                                     "-XResolution=300",
                                     "-YResolution=300",
                                     "-GPSLatitude=45.123456",
                                     "-GPSLatitudeRef=N",
                                     "-GPSLongitude=7.5",
                                     "-GPSLongitudeRef=E"};
    if (with_date)
        tags.push_back("-DateTimeOriginal=2021:07:04 18:30:12");
    tags.push_back(path);
    ASSERT_TRUE(run_tool(tags));
}

// Returns the bare values, one per line in the order asked for: three -s options drop the names
// and -n keeps numbers unformatted. A tag the file lacks gives no line at all. The exit status is
// ignored, so a failed run shows up as text that doesn't match.
std::string exiftool_values(const std::string &path, std::vector<std::string> tags)
{
    tags.insert(tags.begin(), {"exiftool", "-s", "-s", "-s", "-n"});
    tags.push_back(path);
    std::string out;
    run_tool(tags, &out);
    return out;
}

// Gives each test its own folder and empties the program override afterwards, even when an ASSERT
// ends the test early. Otherwise the path set by the missing-program test would reach the tests
// after it.
struct exiftool_fixture : ::testing::Test
{
    temp_folder folder;
    ~exiftool_fixture() override { exiftool_program_override[0] = 0; }
};

TEST(exiftool_listings, labels_and_composite_tags_are_found_as_listed)
{
    // The text mixes a CRLF line end, two labels differing only in case, a blank line, an empty
    // value and UTF-8, each of which a lookup must get through.
    const char listing[] = "ExifTool Version Number         : 12.57\r\n"
                           "Make                            : Canon\n"
                           "make                            : lower\n"
                           "\n"
                           "Camera Model Name               : EOS 5D\n"
                           "Empty                           :\n"
                           "Artist                          : Zo\xc3\xab\n";
    // Capacity counts UTF-16 units with the terminator: "Canon" needs 6, so 5 must fail. "Model"
    // must fail too, as it is only part of a longer label, whereas an empty value is a success.
    const struct
    {
        const char *label;
        size_t capacity;
        std::u16string expected;
    } cases[] = {
        {"Make", 40, u"Canon"},      {"Camera Model Name", 40, u"EOS 5D"},
        {"make", 40, u"lower"},      {"MAKE", 40, u"<failed>"},
        {"Model", 40, u"<failed>"},  {"Empty", 40, u""},
        {"Artist", 40, u"Zo\u00eb"}, {"Make", 6, u"Canon"},
        {"Make", 5, u"<failed>"},
    };
    for (const auto &c : cases)
    {
        char16_t value[40];
        // The length passed is sizeof listing - 1, which leaves out the terminating NUL of the
        // literal.
        EXPECT_EQ(value_of(find_listing_value(c.label, listing, sizeof listing - 1, value, c.capacity), value),
                  c.expected)
            << c.label << " " << c.capacity;
    }

    // The same tag stands first under EXIF and then under Composite. Only the second carries the
    // "N", which shows which line the lookup took.
    const char location[] = "[EXIF]          GPSLatitude                     : 45.123456\n"
                            "[Composite]     GPSLatitude                     : 45.123456 N\n"
                            "[Composite]     GPSAltitude                     : 12.5 m\n";
    char16_t value[40];
    EXPECT_EQ(value_of(find_composite_value("GPSLatitude", location, sizeof location - 1, value, 40), value),
              u"45.123456 N");
    EXPECT_EQ(value_of(find_composite_value("GPSAltitude", location, sizeof location - 1, value, 40), value),
              u"12.5 m");
    // A tag that isn't listed is a failure, unlike one listed with an empty value.
    EXPECT_TRUE(find_composite_value("GPSLongitude", location, sizeof location - 1, value, 40));
    // A NUL ends the text, whatever length says.
    EXPECT_TRUE(find_listing_value("Make", "Model : x\0Make : y", 18, value, 40));
}

TEST_F(exiftool_fixture, a_file_named_with_quotes_dollars_and_blanks_is_read_whole)
{
    // A shell would expand or split this name, so the reads succeed only if it reaches ExifTool
    // unchanged.
    const std::string path = folder.file("it's \"my\" $HOME 100% photo.jpg");
    make_camera_jpeg(path);
    // The picture itself doesn't matter here; the buffer only carries the listings that the two
    // reads attach and the lookups below search.
    test_buffer buffer(pixel_type_gray8, 1, 1);
    const std::u16string wide = utf8_to_utf16(path);
    ASSERT_FALSE(read_all_metadata(wide.c_str(), &buffer.b));
    ASSERT_FALSE(read_location_metadata(wide.c_str(), &buffer.b));
    char16_t value[100];
    EXPECT_EQ(value_of(get_metadata_value(&buffer.b, "Make", value, 100), value), u"Canon");
    EXPECT_EQ(value_of(get_metadata_value(&buffer.b, "Camera Model Name", value, 100), value), u"EOS 5D");
    EXPECT_EQ(value_of(get_location_value(&buffer.b, "GPSLatitude", value, 100), value), u"45.123456 N");

    // The date has 19 characters and needs 20 units with its terminator, so the later call with
    // room for 19 is the closest one that must fail.
    char16_t date[40];
    EXPECT_FALSE(read_date_taken(wide.c_str(), date, 40));
    EXPECT_EQ(std::u16string(date), u"2021:07:04 18:30:12");
    // Too little room fails with nothing written rather than a cut value.
    EXPECT_TRUE(read_date_taken(wide.c_str(), date, 19));
    // The buffer still held the date from the call before, so an empty string here shows that the
    // failing call cleared it.
    EXPECT_EQ(date[0], 0);

    // A file without a date is no error: the read succeeds and gives an empty string.
    const std::string plain = folder.file("plain.jpg");
    make_camera_jpeg(plain, false);
    EXPECT_FALSE(read_date_taken(utf8_to_utf16(plain).c_str(), date, 40));
    EXPECT_EQ(date[0], 0);
}

// One run gives both listings exactly as the two separate reads do, whatever the file says.
TEST_F(exiftool_fixture, one_run_reads_both_listings_as_two_runs_do)
{
    const std::string path = folder.file("-camera.jpg");
    make_camera_jpeg(path);
    // The comment becomes part of the listing being read, and the last check wants it back
    // unchanged. The "--" ends ExifTool's options, so whatever follows is taken as a file name.
    ASSERT_TRUE(run_tool({"exiftool", "-q", "-overwrite_original", "-Comment={lumora-listing-0}", "--", path}));
    const std::u16string wide = utf8_to_utf16(path);
    test_buffer one(pixel_type_gray8, 1, 1), two(pixel_type_gray8, 1, 1);
    // One buffer is filled by the combined read, the other by the two single reads, and both tags
    // are then compared byte for byte.
    ASSERT_FALSE(read_file_metadata(wide.c_str(), &one.b));
    ASSERT_FALSE(read_all_metadata(wide.c_str(), &two.b));
    ASSERT_FALSE(read_location_metadata(wide.c_str(), &two.b));
    for (int32_t id : {tag_id_metadata_listing, tag_id_location_listing})
    {
        const metadata_tag *a = find_metadata_tag(&one.b, id), *b = find_metadata_tag(&two.b, id);
        ASSERT_TRUE(a && b) << id;
        // A read may move the file's access time; everything else is the same.
        auto without_access_time = [](const metadata_tag *t)
        {
            // The tag's count gives the length, so the comparison doesn't depend on a terminator.
            std::string text(reinterpret_cast<const char *>(t->data), size_t(t->count));
            const size_t at = text.find("File Access Date/Time");
            // Cuts from the label up to the line end but keeps the newline, so the other lines
            // stay comparable.
            return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
        };
        EXPECT_EQ(without_access_time(a), without_access_time(b)) << id;
    }
    char16_t value[100];
    EXPECT_EQ(value_of(get_location_value(&one.b, "GPSLatitude", value, 100), value), u"45.123456 N");
    EXPECT_EQ(value_of(get_metadata_value(&one.b, "Comment", value, 100), value), u"{lumora-listing-0}");
}

TEST_F(exiftool_fixture, copied_metadata_keep_the_written_resolution_and_orientation)
{
    const std::string source = folder.file("camera \"$x\" 'y'.jpg");
    make_camera_jpeg(source);
    // The targets are written at 72 dpi, against the source's 300 dpi.
    test_buffer pixels(pixel_type_rgb24, 300, 200, 72);
    const struct
    {
        int option;
        const char *file;
        bool gps;
    } cases[] = {{metadata_all, "all.jpg", true}, {metadata_all_but_gps, "no gps.jpg", false}};
    for (const auto &c : cases)
    {
        const std::string target = folder.file(c.file);
        ASSERT_EQ(write_jpeg_file(utf8_to_utf16(target).c_str(), &pixels.b, false, 90, 0), outcome::ok);
        ASSERT_FALSE(
            copy_file_metadata(utf8_to_utf16(source).c_str(), utf8_to_utf16(target).c_str(), c.option, &pixels.b));
        const std::string values = exiftool_values(target, {"-Make", "-Model", "-DateTimeOriginal", "-Orientation",
                                                            "-XResolution", "-GPSLatitude", "-ThumbnailImage"});
        // Orientation is asked for between the date and the resolution. As 72 follows the date
        // directly, the target has no orientation line, and neither the source's 6 nor its 300 dpi
        // came across.
        EXPECT_NE(values.find("Canon\nEOS 5D\n2021:07:04 18:30:12\n72\n"), std::string::npos) << values;
        EXPECT_EQ(values.find("45.123456") != std::string::npos, c.gps) << values;
        // Without -b, ExifTool prints a note containing "Binary data" in place of the thumbnail's
        // bytes, so this text proves that a thumbnail is there.
        EXPECT_NE(values.find("Binary data"), std::string::npos) << values;
    }
    // ExifTool worked in place: no backup copies, no thumbnail left behind.
    for (const auto &entry : std::filesystem::directory_iterator(folder.path))
        EXPECT_EQ(entry.path().string().find("_original"), std::string::npos) << entry.path();
}

// ExifTool reads "%d", "%f" and the like in a source's name as parts of the target's name, and
// no escape undoes that: such names must still reach it as they stand.
TEST_F(exiftool_fixture, metadata_are_copied_from_sources_named_like_exiftool_patterns)
{
    test_buffer pixels(pixel_type_rgb24, 30, 20, 72);
    // Besides percent codes, the names hold brackets, an asterisk and a question mark, which would
    // act as wildcards if the name were matched as a pattern.
    for (const char *name : {"x%-02c.jpg", "%d%f%e.jpg", "100% [a]*?.jpg", "%d.%e"})
    {
        const std::string source = folder.file(name), target = folder.file("target.jpg");
        make_camera_jpeg(source);
        // The target is written afresh for each name, so tags copied in an earlier round can't
        // make a later one pass.
        ASSERT_EQ(write_jpeg_file(utf8_to_utf16(target).c_str(), &pixels.b, false, 90, 0), outcome::ok);
        EXPECT_FALSE(
            copy_file_metadata(utf8_to_utf16(source).c_str(), utf8_to_utf16(target).c_str(), metadata_all, &pixels.b))
            << name;
        EXPECT_EQ(exiftool_values(target, {"-Make", "-Model"}), "Canon\nEOS 5D\n") << name;
    }
}

TEST_F(exiftool_fixture, copying_writes_no_xmp_size_taken_from_the_source_pixels)
{
    // A source with XMP but no XMP size: a plain copy would invent one from the source's pixels.
    const std::string source = folder.file("xmp source.jpg");
    make_camera_jpeg(source);
    ASSERT_TRUE(run_tool({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=harbour", source}));
    test_buffer pixels(pixel_type_rgb24, 30, 20, 72);
    const std::string target = folder.file("small.jpg");
    ASSERT_EQ(write_jpeg_file(utf8_to_utf16(target).c_str(), &pixels.b, false, 90, 0), outcome::ok);
    ASSERT_FALSE(copy_file_metadata(utf8_to_utf16(source).c_str(), utf8_to_utf16(target).c_str(), metadata_all,
                                    nullptr));
    // Four tags are asked for and two lines expected: the title and the target's real width of 30.
    // The two XMP sizes must give no line; taken from the source they would read 64 and 48.
    EXPECT_EQ(exiftool_values(target, {"-XMP-dc:Title", "-XMP-tiff:ImageWidth", "-XMP-tiff:ImageHeight",
                                       "-File:ImageWidth"}),
              "harbour\n30\n");
}

TEST_F(exiftool_fixture, each_thumbnail_is_written_in_a_private_folder_of_its_own)
{
    test_buffer pixels(pixel_type_rgb24, 320, 200, 72);
    // Each call writes the path of its new file here, and the same path later goes to
    // remove_thumbnail_file.
    char16_t first[path_buffer_size], second[path_buffer_size];
    ASSERT_FALSE(write_thumbnail_jpeg(&pixels.b, first));
    ASSERT_FALSE(write_thumbnail_jpeg(&pixels.b, second));
    const std::filesystem::path a = utf16_to_utf8(first), b = utf16_to_utf8(second);
    EXPECT_NE(a.parent_path(), b.parent_path());
    for (const auto &path : {a, b})
    {
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        // Only the owner may look into or replace anything in the folder.
        EXPECT_EQ(std::filesystem::status(path.parent_path()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << path;
        // symlink_status doesn't follow links, so a link in place of the file would be reported as
        // a link and fail.
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::regular);
    }
    // Removal takes the folder along with the file, which the last two checks confirm.
    EXPECT_FALSE(remove_thumbnail_file(first));
    EXPECT_FALSE(remove_thumbnail_file(second));
    EXPECT_FALSE(std::filesystem::exists(a.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(b.parent_path()));
}

TEST_F(exiftool_fixture, a_new_thumbnail_is_added_to_a_file_without_metadata)
{
    test_buffer pixels(pixel_type_rgb24, 90, 300, 72);
    const std::string target = folder.file("new image.jpg");
    ASSERT_EQ(write_jpeg_file(utf8_to_utf16(target).c_str(), &pixels.b, true, 90, 0), outcome::ok);
    ASSERT_FALSE(add_thumbnail_to_file(utf8_to_utf16(target).c_str(), &pixels.b));
    std::string thumbnail;
    // With -b the raw JPEG bytes arrive in the string. They are saved as a file of their own so
    // that ExifTool can measure them: 90 x 300 shrinks to 160 * 90 / 300 = 48 by 160.
    ASSERT_TRUE(run_tool({"exiftool", "-b", "-ThumbnailImage", target}, &thumbnail));
    write_bytes(folder.file("t.jpg"), thumbnail);
    // The longer side is 160 pixels, the other in proportion.
    EXPECT_EQ(exiftool_values(folder.file("t.jpg"), {"-ImageSize"}), "48 160\n");
    // No buffer means there is nothing to add, which counts as success.
    EXPECT_FALSE(add_thumbnail_to_file(utf8_to_utf16(target).c_str(), nullptr));
}

// The TIFF thumbnail directory is added by copying the file, never by patching it in place: a
// second name for the old file still shows the old bytes.
TEST_F(exiftool_fixture, a_tiff_thumbnail_is_a_whole_directory_replaces_the_file_and_a_second_adds_nothing)
{
    test_buffer pixels(pixel_type_rgb24, 90, 300, 72);
    const std::string target = folder.file("new image.tif"), old_name = folder.file("old.tif");
    ASSERT_FALSE(write_tiff_file(utf8_to_utf16(target).c_str(), &pixels.b, true, 0));
    const std::string before = read_bytes(target);
    // Both names refer to the same stored file, so a change made in place would show under the old
    // name too. Its bytes stay equal only if the target was replaced by a new file.
    std::filesystem::create_hard_link(target, old_name);
    ASSERT_FALSE(add_thumbnail_to_file(utf8_to_utf16(target).c_str(), &pixels.b));
    EXPECT_EQ(read_bytes(old_name), before);
    const std::string after = read_bytes(target);
    ASSERT_GT(after.size(), before.size());
    // The thumbnail is a whole reduced-resolution image, the longer side 160 pixels.
    EXPECT_EQ(describe_tiff_directories(target), "90 x 300 decoded\n48 x 160 reduced decoded\n");
    // A repeated call reports success but must leave the file byte for byte as it was, without a
    // third directory.
    ASSERT_FALSE(add_thumbnail_to_file(utf8_to_utf16(target).c_str(), &pixels.b));
    EXPECT_EQ(read_bytes(target), after);
}

TEST_F(exiftool_fixture, a_missing_program_fails_each_run_with_its_message)
{
    const std::string path = folder.file("a.jpg");
    make_camera_jpeg(path);
    const std::u16string wide = utf8_to_utf16(path);
    // Points the program at a path that doesn't exist. The JPEG above could still be tagged,
    // because run_tool looks ExifTool up on PATH and doesn't use the override.
    copy_text(folder.wide_file("nowhere/exiftool").c_str(), exiftool_program_override, 260);
    message_capture messages;
    test_buffer buffer(pixel_type_rgb24, 8, 8);
    EXPECT_TRUE(read_all_metadata(wide.c_str(), &buffer.b));
    // A failed read must not leave a listing on the buffer.
    EXPECT_EQ(find_metadata_tag(&buffer.b, tag_id_metadata_listing), nullptr);
    EXPECT_TRUE(copy_file_metadata(wide.c_str(), wide.c_str(), metadata_all, nullptr));
    // Profile-only and no metadata start nothing.
    EXPECT_FALSE(copy_file_metadata(wide.c_str(), wide.c_str(), metadata_profile_only, nullptr));
    EXPECT_FALSE(copy_file_metadata(wide.c_str(), wide.c_str(), metadata_none, nullptr));
    // The source is missing as well as the program, and the third message shows that the missing
    // source is what gets reported.
    EXPECT_TRUE(copy_file_metadata(folder.wide_file("gone.jpg").c_str(), wide.c_str(), metadata_all, nullptr));
    // Three failing calls give three messages, so the two calls that start nothing stay silent.
    // Reading and copying word the missing program differently, and the last message is compared
    // only by its beginning.
    ASSERT_EQ(messages.texts.size(), 3u);
    EXPECT_EQ(messages.texts[0], u"Error: ExifTool not found - please re-install Lumora");
    EXPECT_EQ(messages.texts[1], u"Error: ExifTool is not installed - please re-install Lumora");
    EXPECT_EQ(messages.texts[2].find(u"Error: Cannot find original file: "), 0u);
}

} // namespace
