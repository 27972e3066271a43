// Geotag Folder: its settings line, its checks, a real run of ExifTool on a two-point track,
// and the "_original" files it removes.
#include "files/geotag.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files/wic_writers.h"
#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/stoppable_run.h"
#include "foundation/strings.h"
#include "image/pixel_buffer.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

TEST(geotag, settings_line_and_checks)
{
    // The defaults go in before the changes, and again into the struct that is parsed into, so a
    // field the line does not carry holds the same value on both sides.
    geotag_settings s;
    set_geotag_defaults(&s);
    s.dst = 1;
    copy_text(u"/photos/trip", s.folder, 260);
    const std::u16string line = format_geotag_settings(s);
    arg_list args;
    split_args(&args, line.c_str());
    geotag_settings back;
    set_geotag_defaults(&back);
    parse_geotag_settings(&back, args.count, args.tokens);
    // Both structs are compared through their formatted text, so only what the settings line
    // carries is checked.
    EXPECT_EQ(format_geotag_settings(back), line);

    // Collects the text of each message box. run_geotag returns true when it refuses to start:
    // first with the folder left at its default, then with one that does not exist.
    message_capture boxes;
    set_geotag_defaults(&s);
    EXPECT_TRUE(run_geotag(s));
    copy_text(u"/nonexistent/folder", s.folder, 260);
    EXPECT_TRUE(run_geotag(s));
    // An assertion, because the next two lines index the vector.
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_NE(boxes.texts[0].find(u"No folder specified"), std::u16string::npos);
    EXPECT_NE(boxes.texts[1].find(u"Folder does not exist: /nonexistent/folder"), std::u16string::npos);
}

TEST(geotag, writes_gps_from_a_track)
{
    temp_folder folder;
    pixel_buffer b{};
    ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_rgb24, 16, 16, 72));
    const std::u16string photo = folder / u"a.jpg";
    ASSERT_EQ(write_jpeg_file(photo.c_str(), &b, true, 90, 0), outcome::ok);
    free_pixel_buffer(&b);
    int code = 0;
    // Geotagging matches a photo to the track by time, so the photo needs one. -overwrite_original
    // keeps this setup step from leaving a.jpg_original itself, which the last checks look for.
    const char16_t *date[] = {u"exiftool", u"-q", u"-overwrite_original", u"-DateTimeOriginal=2024:03:05 12:00:00",
                              photo.c_str(), nullptr};
    ASSERT_FALSE(run_program(date, &code));
    ASSERT_EQ(code, 0);
    // A name ExifTool would read as a pattern or a wildcard still names this very file.
    write_bytes(folder.file("track 100%d [a]*.gpx"),
                "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\"><trk><trkseg>\n"
                "<trkpt lat=\"45.0\" lon=\"7.0\"><time>2024-03-05T11:59:00Z</time></trkpt>\n"
                "<trkpt lat=\"45.2\" lon=\"7.2\"><time>2024-03-05T12:01:00Z</time></trkpt>\n"
                "</trkseg></trk></gpx>\n");
    // Has the backup suffix but was there before the run, so it must survive the cleanup.
    write_bytes(folder.file("kept.jpg_original"), "mine");
    geotag_settings s;
    set_geotag_defaults(&s);
    // At +00 the photo's 12:00:00 lies halfway between the track points at 11:59 and 12:01, so
    // interpolation gives latitude 45.1 and longitude 7.1.
    s.custom_time_zone = 1, s.time_zone_hour = 12; // +00
    copy_text(folder.wide().c_str(), s.folder, 260);
    copy_text((folder / u"track 100%d [a]*.gpx").c_str(), s.GPX_file, 260);
    message_capture boxes;
    EXPECT_FALSE(run_geotag(s));
    const std::u16string out = folder / u"gps.txt";
    // -s3 prints bare values and -n decimal degrees, so gps.txt holds the latitude on its first
    // line and the longitude on its second.
    const char16_t *read[] = {u"exiftool", u"-s3", u"-n", u"-GPSLatitude", u"-GPSLongitude", photo.c_str(), nullptr};
    ASSERT_FALSE(run_helper_program(read, out.c_str(), nullptr, &code, 600, nullptr));
    const std::string text = read_bytes(folder.file("gps.txt"));
    EXPECT_EQ(text.substr(0, 4), "45.1") << text;
    EXPECT_NE(text.find("\n7.1"), std::string::npos) << text;
    // Its own backup goes, another one stays.
    EXPECT_FALSE(fs::exists(folder.file("a.jpg_original")));
    EXPECT_TRUE(fs::exists(folder.file("kept.jpg_original")));
}
