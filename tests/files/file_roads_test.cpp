/*
 * Tests the roads a picture takes into and out of the program: opening files, saving them with
 * metadata and companion scripts, collapsing edits, and the messages when a step fails. Hooks
 * replace the program around them and write to a road_record, reached through the global record
 * pointer. A test queues paths in seen.answers, calls an open or a save, and then compares the
 * files on disk, the image tree and the captured messages. An opened image's metadata arrive after
 * its pixels, so a test that reads them calls wait_for_file_metadata_reads first.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/bmp.h"
#include "files/collapse.h"
#include "files/exiftool.h"
#include "files/file_dialogs.h"
#include "files/file_metadata_reads.h"
#include "files/file_road_hooks.h"
#include "files/open_image.h"
#include "files/save_image.h"
#include "files/save_options.h"
#include "files/wic_writers.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/tree_walk.h"
#include "tests/files/codec_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/message_capture.h"

namespace
{

// What the roads asked of the program around them.
struct road_record
{
    // dialog_proposals keeps what the path buffer held when a dialog was asked, before an answer
    // replaced it.
    std::vector<std::u16string> recent, dialog_titles, dialog_proposals, scripts;
    std::vector<std::u16string> answers; // paths the Save and Open dialogs answer with, in order
};
// Points at the running test's seen, because the hooks are plain functions without an argument
// that could carry it. It is null between tests.
road_record *record = nullptr;

void remember_recent(const char16_t *path)
{
    record->recent.push_back(path);
}

// Writes the saved path as the companion's contents, so that there is a real file for files_in to
// find. The size is in bytes, two for each char16_t.
bool write_script(image *, const char16_t *path, int, bool, const char16_t *saved, const char16_t *, image_file_type)
{
    record->scripts.push_back(path);
    return write_whole_file(path, saved, get_text_length(saved) * 2);
}

// Takes the front answer off the queue. With the queue empty it returns true, a cancel, so a test
// that wants a cancelled dialog simply queues nothing.
bool answer_dialog(const char16_t *title, char16_t *path, size_t)
{
    record->dialog_titles.push_back(title);
    // Has to come before the copy below: path brings the proposal in and carries the answer out.
    record->dialog_proposals.push_back(path);
    if (record->answers.empty())
        return true;
    copy_text(record->answers.front().c_str(), path, 260);
    record->answers.erase(record->answers.begin());
    return false;
}

// Three -s options make ExifTool print bare values, one to a line, and -n prints them as plain
// numbers. A tag the file lacks gives no line at all, which is how the tests notice that GPS or
// Orientation data are gone.
std::string tags_of(const std::string &path, std::vector<std::string> tags)
{
    tags.insert(tags.begin(), {"exiftool", "-s", "-s", "-s", "-n"});
    tags.push_back(path);
    std::string out;
    run_tool(tags, &out);
    return out;
}

// Lists subfolders by name but does not look into them, which is why settings appears in some
// expected sets. The set gives a fixed order, which reading a directory does not.
std::set<std::string> files_in(const std::string &folder)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Gives each test an empty image tree, a folder of its own and known save options. The options,
// hooks and overrides are globals, so what the tests change has to be undone in the destructor.
struct file_roads : ::testing::Test
{
    temp_folder folder;
    road_record seen;
    // Copied while the members are initialised, before the constructor body changes the global, so
    // the destructor has the untouched record to put back.
    preferences_record saved_preferences = preferences;

    file_roads()
    {
        record = &seen;
        set_settings_folder(folder.wide_file("settings").c_str());
        create_image_root();
        // Starts from empty hooks, so a hook set by a single test, such as ask_save_options, does
        // not reach the next one.
        file_hooks = {};
        file_hooks.add_recent_file = remember_recent;
        file_hooks.save_script = write_script;
        file_dialog_answer_hook = answer_dialog;
        preferences.tiff_options = default_tiff_save_options;
        preferences.jpeg_options = default_jpeg_save_options;
        preferences.png_options = default_png_save_options;
        preferences.bmp_options = default_bmp_save_options;
        preferences.gif_options = default_gif_save_options;
        // Saves go on without the options dialogs.
        preferences.tiff_options.ask = preferences.jpeg_options.ask = preferences.png_options.ask = 1;
        preferences.bmp_options.ask = preferences.gif_options.ask = 1;
    }
    ~file_roads() override
    {
        // Stopped before the tree goes, since an answer still on its way would otherwise arrive
        // for images that no longer exist.
        stop_file_metadata_reads();
        destroy_image_root();
        current_image = nullptr;
        file_hooks = {};
        file_dialog_answer_hook = nullptr;
        // An empty override means the usual ExifTool. Without this line, a fake program set by one
        // test would also serve the tests after it.
        exiftool_program_override[0] = 0;
        preferences = saved_preferences;
        record = nullptr;
    }

    // A JPEG tagged like a camera file, in the test's folder.
    std::string camera_jpeg(const std::string &name)
    {
        const std::string path = folder.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Stored 60 wide and 40 high but tagged with orientation 6 below, a quarter turn, so the
        // opened image is 40 wide and 60 high.
        test_buffer rgb(pixel_type_rgb24, 60, 40, 200);
        // Each row is four levels brighter than the one above, from 40 to 196, so the picture is
        // not flat.
        for (int32_t y = 0; y < 40; y++)
            std::memset(rgb.b.rows[y], 40 + y * 4, size_t(rgb.b.row_bytes));
        EXPECT_EQ(write_jpeg_file(utf8_to_utf16(path).c_str(), &rgb.b, true, 90, 0), outcome::ok);
        // Without -overwrite_original ExifTool would keep a backup beside the file, and files_in
        // would list it. The # after Orientation writes the raw number 6 instead of looking up a
        // description.
        EXPECT_TRUE(run_tool({"exiftool", "-q", "-overwrite_original", "-Make=Canon", "-Model=EOS 5D",
                              "-DateTimeOriginal=2021:07:04 18:30:12", "-Orientation#=6", "-GPSLatitude=45.5",
                              "-GPSLatitudeRef=N", path}));
        return path;
    }

    image *open(const std::string &path)
    {
        // EXPECT does not stop the test, so a failed open still returns whatever is current.
        // Callers that depend on the image check the pointer with ASSERT_NE.
        EXPECT_EQ(open_image_file(utf8_to_utf16(path).c_str(), nullptr, false), outcome::ok);
        return current_image;
    }

    // A top-level image made in code, as File New makes one.
    image *new_image(uint32_t type = pixel_type_rgb24)
    {
        image *img = nullptr;
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, u"New"));
        EXPECT_FALSE(alloc_pixel_buffer(&img->output, type, 64, 32, 150));
        return img;
    }
};

// Uses the program's own formatter, so the expected command lines match whatever time the file
// has.
std::u16string timestamp(const std::string &path)
{
    char16_t stamp[16];
    format_file_timestamp(utf8_to_utf16(path).c_str(), stamp);
    return stamp;
}

// The name holds a space, a double quote, a dollar sign and an apostrophe, and has to come through
// the caption, the command line and the ExifTool run unchanged. The command line quotes with the
// double prime U+2033, so an ordinary quote in a path does not end the value.
TEST_F(file_roads, an_opened_jpeg_carries_its_name_command_line_and_listing)
{
    const std::string path = camera_jpeg("pics/IMG 0001 \"$'.JPG");
    image *img = open(path);
    ASSERT_NE(img, nullptr);
    const std::u16string wide = utf8_to_utf16(path);
    EXPECT_EQ(std::u16string(img->caption), u"File Open - IMG 0001 \"$'.JPG");
    EXPECT_EQ(std::u16string(img->command_line),
              u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt \u2033\u2033 file1 \u2033" + wide +
                  u"\u2033 time1 \u2033" + timestamp(path) + u"\u2033");
    EXPECT_EQ(std::u16string(img->default_save_as_pathname), wide);
    EXPECT_EQ(img->file_type, image_file_type_jpeg);
    EXPECT_FALSE(file_open_in_progress);
    // The pixels come first; ExifTool's answer is filled in when it comes.
    EXPECT_EQ(img->output.width, 40); // turned upright by the reader
    // An open that waited for ExifTool would have the listing by now and no read pending, and
    // would fail this check and the next.
    EXPECT_EQ(find_metadata_tag(&img->output, tag_id_metadata_listing), nullptr);
    EXPECT_TRUE(is_file_metadata_read_pending(img));
    EXPECT_FALSE(wait_for_file_metadata_reads(60000));
    EXPECT_FALSE(is_file_metadata_read_pending(img));
    char16_t value[64];
    ASSERT_FALSE(get_metadata_value(&img->output, "Make", value, 64));
    EXPECT_EQ(std::u16string(value), u"Canon");
    // Written as 45.5 with reference N, the latitude comes back with six decimals and the letter.
    ASSERT_FALSE(get_location_value(&img->output, "GPSLatitude", value, 64));
    EXPECT_EQ(std::u16string(value), u"45.500000 N");

    // Opening it again only selects it.
    image *other = new_image();
    // Another image is made current first, so that the check of current_image shows the second
    // open selecting img again.
    select_image(other);
    EXPECT_EQ(open_image_file(wide.c_str(), nullptr, false), outcome::ok);
    EXPECT_EQ(current_image, img);
    // The opened image and the new one: no second copy was loaded. The recent list, however, is
    // told of both opens.
    EXPECT_EQ(image_root->child_count, 2);
    EXPECT_EQ(seen.recent, (std::vector<std::u16string>{wide, wide}));
}

// The whole list is checked before its first file is read, so a script in second place leaves the
// tree empty although the first file is a good JPEG. x.SCRIPT is not even created: its name is
// enough, whatever the case of the extension.
TEST_F(file_roads, file_lists_and_unreadable_files_are_refused_before_reading)
{
    const std::string first = camera_jpeg("a.jpg"), second = camera_jpeg("b c.jpg");
    write_bytes(folder.file("notes.txt"), "plain text");
    // A NUL ends each path and one more ends the list. A std::u16string can hold these NULs inside
    // its text, and c_str() passes them on.
    auto list = [](std::vector<std::string> paths)
    {
        std::u16string l;
        for (const std::string &p : paths)
            l += utf8_to_utf16(p) + u'\0';
        return l + u'\0';
    };
    message_capture messages;
    EXPECT_EQ(open_file_list_image(list({first, folder.file("x.SCRIPT"), second}).c_str(), u""), outcome::failed);
    EXPECT_EQ(open_image_file(utf8_to_utf16(folder.file("notes.txt")).c_str(), nullptr, false), outcome::failed);
    EXPECT_EQ(image_root->child_count, 0);

    // Both files are named in the command line, and current 0 marks the first as the one shown.
    ASSERT_EQ(open_file_list_image(list({first, second}).c_str(), u"pick"), outcome::ok);
    const std::u16string line = current_image->command_line;
    EXPECT_EQ(line.find(u"file_open 0 n_files 2 current 0 from_default 0 multiple 0 prompt \u2033pick\u2033 file1 "),
              0u);
    const std::u16string tail =
        u" file2 \u2033" + utf8_to_utf16(second) + u"\u2033 time2 \u2033" + timestamp(second) + u"\u2033";
    // Head and tail are compared separately, which leaves out the first file's own path and time
    // in between.
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    // A list whose first file is already open is refused, whereas open_image_file would select the
    // open image.
    EXPECT_EQ(open_file_list_image(list({first}).c_str(), u""), outcome::failed);

    EXPECT_EQ(messages.texts, (std::vector<std::u16string>{
                                  u"Error: Cannot open script files as part of a file list",
                                  u"Error: Unrecognized image file type: " + utf8_to_utf16(folder.file("notes.txt")),
                                  u"Error: First file is already open: " + utf8_to_utf16(first)}));
}

// The reader has already turned the pixels upright, so the saved files must not carry Orientation:
// a viewer would turn them a second time. The expected output therefore goes from the date
// straight to the latitude.
TEST_F(file_roads, save_as_jpeg_and_tiff_keep_the_camera_metadata)
{
    image *img = open(camera_jpeg("in/photo.jpg"));
    ASSERT_NE(img, nullptr);
    // A user's file of the old temporary name is no temporary file.
    write_bytes(folder.file("out/photo.tmp"), "mine");
    seen.answers = {folder.wide_file("out/photo.jpg")};
    ASSERT_EQ(save_image_file(img, save_mode_as), outcome::ok);
    EXPECT_EQ(seen.dialog_titles, std::vector<std::u16string>{u"Save Image File"});
    const std::string jpeg = tags_of(folder.file("out/photo.jpg"), {"-FileType", "-Make", "-Model", "-DateTimeOriginal",
                                                                    "-Orientation", "-GPSLatitude"});
    EXPECT_EQ(jpeg, "JPEG\nCanon\nEOS 5D\n2021:07:04 18:30:12\n45.5\n");
    EXPECT_EQ(std::u16string(img->saved_as_pathname), folder.wide_file("out/photo.jpg"));
    // The companion's name is the whole file name plus .script, so photo.jpg and photo.tif in one
    // folder get one each.
    EXPECT_EQ(seen.scripts, std::vector<std::u16string>{folder.wide_file("out/photo.jpg.script")});
    EXPECT_EQ(read_bytes(folder.file("out/photo.tmp")), "mine");
    EXPECT_EQ(std::u16string(session.last_file_save_folder), folder.wide_file("out"));

    // Leaves out the location alone: the TIFF's tags end at the date, while Make and Model are
    // still there.
    preferences.tiff_options.metadata = metadata_all_but_gps;
    seen.answers = {folder.wide_file("out/photo.tif")};
    ASSERT_EQ(save_image_file(img, save_mode_as), outcome::ok);
    EXPECT_EQ(tags_of(folder.file("out/photo.tif"),
                      {"-FileType", "-Make", "-Model", "-DateTimeOriginal", "-Orientation", "-GPSLatitude"}),
              "TIFF\nCanon\nEOS 5D\n2021:07:04 18:30:12\n");
    // The exact listing also shows that neither a temporary file nor an ExifTool backup was left
    // behind.
    EXPECT_EQ(files_in(folder.file("out")),
              (std::set<std::string>{"photo.jpg", "photo.jpg.script", "photo.tif", "photo.tif.script", "photo.tmp"}));
}

// A camera JPEG carries an EXIF thumbnail directory; the TIFF saved from it has only whole
// directories, for every metadata choice that copies.
TEST_F(file_roads, a_tiff_saved_from_a_jpeg_with_a_thumbnail_has_only_whole_directories)
{
    const std::string source = camera_jpeg("in/thumbed.jpg");
    // Serves as the embedded thumbnail. At 16 x 12 its size differs from that of the reduced
    // picture the TIFF is expected to hold.
    test_buffer small(pixel_type_rgb24, 16, 12, 72);
    ASSERT_EQ(write_jpeg_file(folder.wide_file("in/small.jpg").c_str(), &small.b, true, 90, 0), outcome::ok);
    ASSERT_TRUE(run_tool({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + folder.file("in/small.jpg"),
                          "-XResolution=300", "-ResolutionUnit=inches", source}));
    image *img = open(source);
    ASSERT_NE(img, nullptr);
    std::filesystem::create_directories(folder.file("out"));
    // The first line is the picture as it was turned, 40 x 60. The second is a reduced picture of
    // the same shape, 106 x 159, and not the 16 x 12 one from the source. With
    // metadata_profile_only the TIFF has no second directory.
    const std::string with_thumbnail = "40 x 60 decoded\n106 x 159 reduced decoded\n";
    const struct
    {
        int metadata;
        std::string directories;
    } cases[] = {{metadata_all, with_thumbnail},
                 {metadata_all_but_gps, with_thumbnail},
                 {metadata_profile_only, "40 x 60 decoded\n"}};
    for (const auto &c : cases)
    {
        preferences.tiff_options.metadata = c.metadata;
        // The metadata code in the name gives each case a target of its own, so no save replaces
        // the file of the one before.
        const std::string target = folder.file("out/thumbed " + std::to_string(c.metadata) + ".tif");
        seen.answers = {utf8_to_utf16(target)};
        ASSERT_EQ(save_image_file(img, save_mode_as), outcome::ok);
        EXPECT_EQ(describe_tiff_directories(target), c.directories) << c.metadata;
    }
}

// An image made in code has no source file to copy metadata from. Its TIFF still gets a reduced
// picture, and one larger than the image: 64 x 32 becomes 160 x 80, the same two to one shape.
TEST_F(file_roads, new_images_get_thumbnails_and_old_companions_go)
{
    image *img = new_image();
    preferences.tiff_options.script = 0;
    // Left from an earlier save of the same name, this would describe a picture that has since
    // been replaced. With scripts switched off, the save has to remove it and not just write none.
    write_bytes(folder.file("new.tif.script"), "old companion");
    seen.answers = {folder.wide_file("new.tif")};
    ASSERT_EQ(save_image_file(img, save_mode_as), outcome::ok);
    EXPECT_EQ(describe_tiff_directories(folder.file("new.tif")), "64 x 32 decoded\n160 x 80 reduced decoded\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("new.tif.script")));
    EXPECT_TRUE(seen.scripts.empty());

    // PNG with metadata "All" and no source: saved without metadata, with its companion.
    preferences.png_options.script = 1;
    seen.answers = {folder.wide_file("new.png")};
    ASSERT_EQ(save_image_file(img, save_mode_as), outcome::ok);
    // The one line is the file type: the PNG has no thumbnail to report.
    EXPECT_EQ(tags_of(folder.file("new.png"), {"-FileType", "-ThumbnailImage"}), "PNG\n");
    EXPECT_EQ(seen.scripts, std::vector<std::u16string>{folder.wide_file("new.png.script")});
}

// The path is changed in place and true means refused. An image extension of another type is
// replaced, holiday.png becoming holiday.jpg, while an unknown one counts as part of the name, so
// a.xyz becomes a.xyz.tif. An extension that already fits is kept with its spelling and case.
TEST_F(file_roads, saved_extensions_follow_the_type)
{
    // A missing extension is filled in silently; a wrong one brings a warning. Type 7 is no save
    // type, and its message depends on whether the path has an extension.
    const struct
    {
        const char16_t *path;
        int type;
        const char16_t *result; // null: refused
        const char16_t *message;
    } cases[] = {
        {u"/p/holiday.png", save_type_jpeg, u"/p/holiday.jpg",
         u"Warning: JPEG files must have a .jpg or .jpeg extension - .jpg will be added"},
        {u"/p/holiday", save_type_jpeg, u"/p/holiday.jpg", nullptr},
        {u"/p/a.xyz", save_type_tiff, u"/p/a.xyz.tif",
         u"Warning: TIFF files must have a .tif or .tiff extension - .tif will be added"},
        {u"/p/a.TIFF", save_type_tiff, u"/p/a.TIFF", nullptr},
        {u"/p/a.Gif", save_type_gif, u"/p/a.Gif", nullptr},
        {u"/p/a.jpeg", save_type_bmp, u"/p/a.bmp",
         u"Warning: BMP files must have a .bmp extension - .bmp will be added"},
        {u"/p/a", save_type_none, nullptr, u"Error: No file extension specified"},
        {u"/p/a", 7, nullptr, u"Error: Unrecognized file type with no extension"},
        {u"/p/a.jpg", 7, nullptr, u"Error: Unrecognized file type"},
    };
    for (const auto &c : cases)
    {
        message_capture messages;
        char16_t path[path_buffer_size];
        copy_text(c.path, path, 260);
        EXPECT_EQ(check_save_extension(path, c.type), c.result == nullptr) << utf16_to_utf8(c.path);
        if (c.result)
            EXPECT_EQ(std::u16string(path), c.result);
        EXPECT_EQ(messages.texts, c.message ? std::vector<std::u16string>{c.message} : std::vector<std::u16string>{})
            << utf16_to_utf8(c.path);
    }
}

// Opening a file does not make it a saved one, so the re-save has no target and goes on to the
// Save dialog. The answer queue is empty, which cancels it, so the outcome is cancelled and not
// failed. The name expected in the proposal, photo v1.jpg, is 12 characters long, so finding it at
// size - 12 means that the path ends with it.
TEST_F(file_roads, re_save_without_a_script_save_becomes_save_as)
{
    image *img = open(camera_jpeg("photo.jpg"));
    message_capture messages;
    EXPECT_EQ(save_image_file(img, save_mode_re_save), outcome::cancelled);
    EXPECT_EQ(messages.texts,
              (std::vector<std::u16string>{u"Error: No previously saved file", u"Error: No previously saved file"}));
    EXPECT_EQ(seen.dialog_titles, std::vector<std::u16string>{u"Save Image File"});
    // The proposal is the next version of the opened file.
    EXPECT_EQ(seen.dialog_proposals[0].find(u"photo v1.jpg"), seen.dialog_proposals[0].size() - 12);
}

// The failures are ordered by how far the save gets: an unknown type stops it before anything is
// written, a bad target stops it at the rename, and a missing ExifTool stops it after the pixels
// are in place.
TEST_F(file_roads, failed_writes_leave_the_old_file_and_say_what_happened)
{
    image *img = open(camera_jpeg("photo.jpg"));
    const std::u16string source = utf8_to_utf16(folder.file("photo.jpg"));
    {
        // An image of no file type writes nothing.
        message_capture messages;
        EXPECT_TRUE(write_image_file(folder.wide_file("x.jpg").c_str(), img, save_type_none, true, false));
        EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Unrecognized file type"});
        EXPECT_FALSE(std::filesystem::exists(folder.file("x.jpg")));
    }
    {
        // A target the rename cannot replace stays, and no temporary file is left.
        std::filesystem::create_directories(folder.file("busy.jpg/inside"));
        message_capture messages;
        // busy.jpg is a folder with something in it, and a rename cannot put a file in its place.
        EXPECT_TRUE(write_image_file(folder.wide_file("busy.jpg").c_str(), img, save_type_jpeg, true, false));
        EXPECT_EQ(messages.texts,
                  std::vector<std::u16string>{u"Error: Cannot replace existing file: " + folder.wide_file("busy.jpg")});
        EXPECT_TRUE(std::filesystem::is_directory(folder.file("busy.jpg/inside")));
    }
    {
        // Without ExifTool the pixels are saved and only the metadata are missing.
        copy_text(folder.wide_file("none/exiftool").c_str(), exiftool_program_override, 260);
        message_capture messages;
        seen.answers = {folder.wide_file("out.jpg")};
        // Reported as failed although out.jpg stays on disk. The save ends there, so no companion
        // is written for it.
        EXPECT_EQ(save_image_file(img, save_mode_as), outcome::failed);
        EXPECT_EQ(messages.texts, (std::vector<std::u16string>{
                                      u"Error: ExifTool is not installed - please re-install Lumora",
                                      u"Warning: The image was saved, but its metadata could not be written: " +
                                          folder.wide_file("out.jpg")}));
        // tags_of still works at this point: the override reaches the program's own ExifTool runs
        // and not those of run_tool.
        EXPECT_EQ(tags_of(folder.file("out.jpg"), {"-FileType", "-Make"}), "JPEG\n");
        EXPECT_TRUE(seen.scripts.empty());
    }
    EXPECT_EQ(files_in(folder.path), (std::set<std::string>{"busy.jpg", "out.jpg", "photo.jpg", "settings"}));
}

TEST_F(file_roads, a_cancelled_save_says_nothing_and_a_failed_one_says_why_once)
{
    // PNG Options asks and is cancelled; a folder that is not there; a pixel type the PNG writer
    // refuses, whose reason is the writer's own.
    preferences.png_options.ask = 0;
    // Returning true is the Cancel of an options dialog.
    file_hooks.ask_save_options = [](int) { return true; };
    image *img = new_image();
    image *floats = new_image(pixel_type_float_rgb);
    const std::u16string missing = folder.wide_file("no folder/x.png"), refused = folder.wide_file("float.png");
    // The message gives the path and then the reason on a line of its own: the system's text for
    // the missing folder, the PNG writer's text for the float pixels.
    const std::u16string missing_reason = u"\nNo such file or directory";
    const std::u16string refused_reason = u"\nCannot save images of this type as a PNG file";
    const struct
    {
        image *img;
        std::u16string target;
        bool ask;
        outcome result;
        std::u16string message; // the one box, none when empty
    } cases[] = {
        {img, folder.wide_file("x.png"), true, outcome::cancelled, u""},
        {img, missing, false, outcome::failed, u"Error: Error saving file: " + missing + missing_reason},
        {floats, refused, false, outcome::failed, u"Error: Error saving file: " + refused + refused_reason},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.target));
        // With 0 the save asks and with 1 it goes on without asking, so the cancelling hook is
        // reached in the first case alone.
        preferences.png_options.ask = c.ask ? 0 : 1;
        seen.answers = {c.target};
        message_capture messages;
        EXPECT_EQ(save_image_file(c.img, save_mode_as), c.result);
        // The whole list is compared, so a second box for the same failure would fail the test as
        // well.
        EXPECT_EQ(messages.texts,
                  c.message.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.message});
    }
    // No temporary file is left beside a target.
    EXPECT_EQ(files_in(folder.path), std::set<std::string>{"settings"});
}

// File names are plain bytes here. A lone \xe9 is not valid UTF-8 and \xff occurs in no UTF-8
// text, so the conversion to UTF-16 has to carry such bytes in a form that utf16_to_utf8 turns
// back into the same bytes.
TEST_F(file_roads, names_that_are_not_utf8_open_and_save_under_their_own_bytes)
{
    test_buffer picture(pixel_type_rgb24, 6, 4);
    const std::string latin = folder.file("caf\xe9 photo.bmp"), out = folder.file("\xff\xfe out.bmp");
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(latin).c_str(), &picture.b, false, false));
    // Looks for the exact bytes on disk. Had the conversion altered the name, the BMP would lie
    // under another one, and the open below would test nothing.
    ASSERT_TRUE(std::filesystem::exists(latin));
    image *img = open(latin);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(utf16_to_utf8(img->default_save_as_pathname), latin);
    EXPECT_FALSE(write_image_file(utf8_to_utf16(out).c_str(), img, save_type_bmp, true, false));
    EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(file_roads, opens_and_saves_that_fail_say_why)
{
    std::filesystem::create_directories(folder.file("a folder"));
    // Nothing writes to this pipe, so an ordinary blocking open for reading would wait for ever.
    // The kind of file has to be looked at first.
    ASSERT_EQ(mkfifo(folder.file("pipe.jpg").c_str(), 0600), 0);
    // The two links point at each other, so following either fails with the system's error for too
    // many links.
    std::filesystem::create_symlink(folder.file("loop2.jpg"), folder.file("loop1.jpg"));
    std::filesystem::create_symlink(folder.file("loop1.jpg"), folder.file("loop2.jpg"));
    write_bytes(folder.file("empty.jpg"), "");
    write_bytes(folder.file("short.bmp"), "BM header cut short");
    // Tall enough that a cut in its first rows loses more than nine tenths of them.
    ASSERT_TRUE(run_tool({"convert", "-size", "64x800", "gradient:", folder.file("whole.jpg")}));
    const std::string jpeg = read_bytes(folder.file("whole.jpg"));
    size_t scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    // Cuts 14 bytes from the start of the FF DA marker, which opens the scan. The scan header
    // takes at least 10 of them, so at most 4 bytes of picture data remain.
    write_bytes(folder.file("cut.jpg"), jpeg.substr(0, scan + 14));
    const struct
    {
        const char *name;
        std::u16string reason;
    } opens[] = {
        {"missing.jpg", u"No such file or directory"}, {"a folder", u"Not a regular file"},
        {"pipe.jpg", u"Not a regular file"},           {"loop1.jpg", u"Too many levels of symbolic links"},
        {"empty.jpg", u"The file is empty"},           {"short.bmp", u"File is truncated"},
        {"cut.jpg", u"The file is cut short"},
    };
    for (const auto &c : opens)
    {
        message_capture messages;
        // Each open must fail with a single message, the reason first and the path after it. A
        // failed save puts them the other way round.
        EXPECT_EQ(open_image_file(folder.wide_file(c.name).c_str(), nullptr, false), outcome::failed) << c.name;
        EXPECT_EQ(messages.texts,
                  std::vector<std::u16string>{u"Error: " + c.reason + u": " + folder.wide_file(c.name)});
    }

    image *img = new_image();
    // The link itself exists, but the folder it points into does not, so the save fails for the
    // same reason as one into a missing folder.
    std::filesystem::create_symlink(folder.file("gone/photo.jpg"), folder.file("dangling.jpg"));
    for (const char *name : {"dangling.jpg", "no folder/photo.jpg"})
    {
        message_capture messages;
        EXPECT_TRUE(write_image_file(folder.wide_file(name).c_str(), img, save_type_jpeg, true, false)) << name;
        EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Error saving file: " + folder.wide_file(name) +
                                                              u"\nNo such file or directory"});
    }
}

// Six tenths of the bytes hold enough rows to be worth showing, so this file opens with a warning,
// while cut.jpg in the test above, which ends just after its scan header, is refused. The image
// keeps its full height of 800; the missing part is not cropped away.
TEST_F(file_roads, a_picture_read_through_damage_opens_and_says_so_with_its_name)
{
    ASSERT_TRUE(run_tool({"convert", "-size", "64x800", "gradient:", folder.file("whole.jpg")}));
    const std::string jpeg = read_bytes(folder.file("whole.jpg"));
    write_bytes(folder.file("half.jpg"), jpeg.substr(0, jpeg.size() * 6 / 10));
    message_capture messages;
    EXPECT_EQ(open_image_file(folder.wide_file("half.jpg").c_str(), nullptr, false), outcome::ok);
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Warning: The file is cut short: part of the picture is "
                                                          u"missing: " +
                                                          folder.wide_file("half.jpg")});
    ASSERT_NE(current_image, nullptr);
    EXPECT_EQ(current_image->output.height, 800);
}

// A file size limit of 1000 bytes plays the full disk. Whatever the type, the save must give one
// message with the reason and leave neither a target nor a temporary file.
TEST_F(file_roads, a_full_disk_says_why_for_every_type)
{
    image *img = new_image();
    // Noise, so that no format packs it into the limit.
    uint32_t seed = 12345;
    // The fixed seed gives the same pixels in each run. The top byte of the generator is used
    // because its low bits repeat after a few steps. At 64 x 32 with three bytes a pixel there are
    // at least 6144 bytes to store.
    for (int32_t y = 0; y < img->output.height; y++)
        for (int32_t x = 0; x < img->output.row_bytes; x++)
            img->output.rows[y][x] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    const struct
    {
        int type;
        const char *name;
    } cases[] = {{save_type_jpeg, "full.jpg"}, {save_type_tiff, "full.tif"}, {save_type_png, "full.png"},
                 {save_type_bmp, "full.bmp"},  {save_type_gif, "full.gif"}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // What message_capture collects in the child stays in the child's memory, so the text
        // needs this way back to the parent.
        int reported[2];
        ASSERT_EQ(pipe(reported), 0);
        // The child's messages come back through the pipe.
        const limited_write result = write_with_file_size_limit(1000, [&] {
            message_capture messages;
            const bool failed = write_image_file(folder.wide_file(c.name).c_str(), img, c.type, true, false);
            std::string text;
            // The bar closes each message, so a second one would show in the comparison below.
            for (const std::u16string &m : messages.texts)
                text += utf16_to_utf8(m) + "|";
            (void)!write(reported[1], text.data(), text.size());
            return failed;
        });
        // read returns 0 at the end of a pipe only when no write end is open. If the parent kept
        // its own, the loop below would wait for ever.
        close(reported[1]);
        std::string text;
        char chunk[512];
        for (ssize_t n; (n = read(reported[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, size_t(n));
        close(reported[0]);
        EXPECT_EQ(result, limited_write::failed);
        // The size limit makes the write fail with EFBIG, and this is that error's text.
        EXPECT_EQ(text, "Error: Error saving file: " + folder.file(c.name) + "\nFile too large|");
        EXPECT_FALSE(std::filesystem::exists(folder.file(c.name)));
    }
    EXPECT_EQ(files_in(folder.path), std::set<std::string>{"settings"});
}

TEST_F(file_roads, an_exiftool_that_hangs_is_stopped_and_the_image_opens_without_metadata)
{
    const std::string path = camera_jpeg("slow.jpg");
    // exec puts the sleep in the shell's place, so that stopping the started process stops the
    // sleep too instead of leaving it running.
    write_bytes(folder.file("hang/exiftool"), "#!/bin/sh\nexec sleep 60\n");
    std::filesystem::permissions(folder.file("hang/exiftool"), std::filesystem::perms::owner_all);
    copy_text(folder.wide_file("hang/exiftool").c_str(), exiftool_program_override, 260);
    const int limit = exiftool_reading_time_limit_seconds;
    // One second instead of the usual limit, so that the test does not sit through the script's 60
    // seconds.
    exiftool_reading_time_limit_seconds = 1;
    message_capture messages;
    image *img = open(path);
    // Put back before the wait below, so the read must have taken its limit when the open started
    // it.
    exiftool_reading_time_limit_seconds = limit;
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->output.width, 40); // turned upright by the reader
    EXPECT_TRUE(messages.texts.empty());
    // A read that was given up counts as finished, so the wait succeeds. The failure is told by
    // the message, and no listing is attached.
    EXPECT_FALSE(wait_for_file_metadata_reads(60000));
    EXPECT_EQ(find_metadata_tag(&img->output, tag_id_metadata_listing), nullptr);
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Reading the metadata took too long: " +
                                                          utf8_to_utf16(path) + u"\nThe image opens without them."});
}

// The listings of a file opened for the user come while the user already looks at its pixels:
// the ExifTool run gives way to the program's own work, ten steps of niceness below it.
TEST_F(file_roads, the_exiftool_run_after_an_open_runs_below_the_program_s_priority)
{
    // The fake program prints field 19 of /proc/$$/stat, which is the shell's own niceness, in the
    // form of a listing line. It can then be read back like a tag of the picture.
    const std::string path = camera_jpeg("nice.jpg");
    // Its own niceness as a listing line, then the mark that ends the first listing ($3).
    write_bytes(folder.file("nice/exiftool"),
                "#!/bin/sh\necho \"Niceness     : $(cut -d' ' -f19 /proc/$$/stat)\"\necho \"$3\"\n");
    std::filesystem::permissions(folder.file("nice/exiftool"), std::filesystem::perms::owner_all);
    copy_text(folder.wide_file("nice/exiftool").c_str(), exiftool_program_override, 260);
    image *img = open(path);
    ASSERT_NE(img, nullptr);
    EXPECT_FALSE(wait_for_file_metadata_reads(60000));
    char16_t value[64];
    ASSERT_FALSE(get_metadata_value(&img->output, "Niceness", value, 64));
    // Niceness ends at 19, so when the tests themselves run at 12, 19 is expected and not 22.
    EXPECT_EQ(std::u16string(value), utf8_to_utf16(std::to_string(std::min(19, getpriority(PRIO_PROCESS, 0) + 10))));
}

TEST_F(file_roads, listings_land_in_the_image_they_were_read_for_and_nowhere_once_it_is_closed)
{
    const std::string first = camera_jpeg("first.jpg"), second = camera_jpeg("second.jpg");
    // The second file gets another maker, so a listing that lands in the wrong image shows up as
    // Nikon where Canon belongs.
    ASSERT_TRUE(run_tool({"exiftool", "-q", "-overwrite_original", "-Make=Nikon", second}));
    image *a = open(first);
    ASSERT_NE(a, nullptr);
    // Made from the opened image before the answer, as a transformation's output is.
    image *made = nullptr;
    ASSERT_FALSE(insert_image_after(&made, a, 1, 0, 0, 1, bypass_active, u"Made"));
    // Copied while a's read is still pending, so the copy has no listing yet. The answer must
    // reach made as well as a.
    ASSERT_FALSE(copy_pixel_buffer(&a->output, &made->output));
    image *b = open(second);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, a);
    // Closed before its answer: the answer goes nowhere, not into an image that takes its place.
    ASSERT_FALSE(delete_image(b, false));
    EXPECT_FALSE(is_file_metadata_read_pending(b));
    image *later = new_image();
    // later holds the same pixels as made, but it is a new top-level image, while made was
    // inserted after a. The answer reaches made and not later, so equal pixels do not decide where
    // it lands.
    ASSERT_FALSE(copy_pixel_buffer(&a->output, &later->output));
    EXPECT_FALSE(wait_for_file_metadata_reads(60000));

    char16_t value[64];
    for (image *img : {a, made})
    {
        ASSERT_FALSE(get_metadata_value(&img->output, "Make", value, 64)) << (img == a ? "opened" : "made");
        EXPECT_EQ(std::u16string(value), u"Canon");
        ASSERT_FALSE(get_location_value(&img->output, "GPSLatitude", value, 64));
        EXPECT_EQ(std::u16string(value), u"45.500000 N");
    }
    EXPECT_EQ(find_metadata_tag(&later->output, tag_id_metadata_listing), nullptr);

    // Read again in place: only the newest read's answer lands, once.
    ASSERT_EQ(open_image_file(utf8_to_utf16(second).c_str(), a, false), outcome::ok);
    // The second read starts before the first has been waited for. If the older answer were not
    // dropped, a would end up with two listings.
    ASSERT_EQ(open_image_file(utf8_to_utf16(second).c_str(), a, false), outcome::ok);
    EXPECT_FALSE(wait_for_file_metadata_reads(60000));
    int listings = 0;
    // Walks the whole chain of tags, since find_metadata_tag returns a single tag and would not
    // show a duplicate. The comparison adds 1 for each listing.
    for (const metadata_tag *tag = a->output.tags; tag; tag = tag->next)
        listings += tag->tag_id == tag_id_metadata_listing;
    EXPECT_EQ(listings, 1);
    ASSERT_FALSE(get_metadata_value(&a->output, "Make", value, 64));
    EXPECT_EQ(std::u16string(value), u"Nikon");
}

// Sixteen bits a channel are narrowed to eight, which makes 24 bits a pixel. Float pixels are
// refused with one message, and the result is then cancelled rather than failed.
TEST_F(file_roads, bmp_saves_narrow_deep_buffers_and_refuse_float_ones)
{
    test_buffer deep(pixel_type_rgb48, 5, 3);
    ASSERT_EQ(write_image_by_type(folder.wide_file("deep.bmp").c_str(), &deep.b, save_type_bmp), outcome::ok);
    const std::string bmp = read_bytes(folder.file("deep.bmp"));
    // Makes sure that byte 28 exists before it is read. It is the low byte of the bit count: 14
    // bytes of file header, then offset 14 in the info header.
    ASSERT_GT(bmp.size(), 30u);
    EXPECT_EQ(uint8_t(bmp[28]), 24); // bits per pixel

    test_buffer floats(pixel_type_float_rgb, 5, 3);
    message_capture messages;
    EXPECT_EQ(write_image_by_type(folder.wide_file("float.bmp").c_str(), &floats.b, save_type_bmp), outcome::cancelled);
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder.file("float.bmp")));
}

// The two targets differ in their extension alone, yet each needs a name of its own. Being in the
// target's folder keeps the final rename within one file system, where it can replace the old file
// in one step.
TEST_F(file_roads, temporary_files_are_unique_beside_the_target)
{
    char16_t a[path_buffer_size], b[path_buffer_size];
    ASSERT_FALSE(make_temporary_beside(folder.wide_file("photo.jpg").c_str(), a));
    ASSERT_FALSE(make_temporary_beside(folder.wide_file("photo.png").c_str(), b));
    EXPECT_NE(std::u16string(a), std::u16string(b));
    for (const char16_t *t : {a, b})
    {
        const std::filesystem::path p(utf16_to_utf8(t));
        EXPECT_EQ(p.parent_path().string(), folder.path);
        // Recognisable as ours, and whose: a later save removes it when its process is gone.
        EXPECT_EQ(p.filename().string().rfind(".photo.~lumora-" + std::to_string(getpid()) + "-", 0), 0u);
    }
    EXPECT_EQ(std::filesystem::path(utf16_to_utf8(a)).extension(), ".jpg");
}

TEST_F(file_roads, a_long_name_of_wide_characters_gives_the_temporary_file_it_names)
{
    std::string name;
    // Each character is one unit in UTF-16 and two bytes in UTF-8, so the 40 of them are 80 bytes
    // on disk. A length limit counted in one of these is wrong in the other.
    for (int i = 0; i < 40; i++)
        name += "\xC3\xA9";
    std::filesystem::create_directories(folder.file("long"));
    char16_t temporary[path_buffer_size];
    ASSERT_FALSE(make_temporary_beside(folder.wide_file("long/" + name + ".png").c_str(), temporary));
    const std::string made = utf16_to_utf8(temporary);
    // The file is created along with its name. If the name were cut on the way to the disk, the
    // returned path would name a file that is not there.
    EXPECT_TRUE(std::filesystem::is_regular_file(made)) << made;
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder.file("long")))
    {
        entries++;
        EXPECT_EQ(entry.path().string(), made);
    }
    // One entry shows that no other file was made under a shortened or altered name.
    EXPECT_EQ(entries, 1);
    std::filesystem::remove(made);
}

// Collapsing writes the pixels of the given edit over the opened file and puts one image in place
// of the chain.
TEST_F(file_roads, collapse_folds_the_edits_into_the_file)
{
    const std::string path = camera_jpeg("photo.jpg");
    image *top = open(path);
    image *first = nullptr, *second = nullptr;
    ASSERT_FALSE(insert_image_after(&first, top, 0, 0, 0, 1, bypass_active, u"Edit"));
    ASSERT_FALSE(insert_image_after(&second, first, 0, 0, 0, 1, bypass_active, u"Edit"));
    // Only the last edit gets pixels, and at 30 x 20 they differ from the 40 x 60 original, so the
    // sizes below show what was written.
    ASSERT_FALSE(alloc_pixel_buffer(&second->output, pixel_type_rgb24, 30, 20, 72));
    // Switched on to show that a collapse writes no companion even when JPEG saves otherwise
    // would.
    preferences.jpeg_options.script = 1;
    ASSERT_FALSE(collapse_image(second));
    ASSERT_EQ(image_root->child_count, 1);
    // Fetched from the tree again; the test does not use top, first or second after the collapse.
    image *fresh = image_root->children[0];
    EXPECT_EQ(current_image, fresh);
    EXPECT_EQ(std::u16string(fresh->caption), u"photo.jpg");
    EXPECT_EQ(fresh->output.width, 30);
    const std::u16string wide = utf8_to_utf16(path);
    // The line reads as after a fresh open. The time is asked for after the collapse, so it must
    // be that of the rewritten file.
    EXPECT_EQ(std::u16string(fresh->command_line),
              u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt \u2033\u2033 file1 \u2033" + wide +
                  u"\u2033 time1 \u2033" + timestamp(path) + u"\u2033");
    // The file holds the collapsed pixels with the metadata it had, and no companion.
    EXPECT_EQ(tags_of(path, {"-ImageSize", "-Make"}), "30 20\nCanon\n");
    EXPECT_TRUE(seen.scripts.empty());

    // A top-level image is saved as.
    EXPECT_TRUE(collapse_image(fresh));
    // The single title belongs to the collapse just above, so the earlier one asked nothing. With
    // no answer queued the dialog is cancelled, which is why that call returns true.
    EXPECT_EQ(seen.dialog_titles, std::vector<std::u16string>{u"Save Image File"});
}

TEST_F(file_roads, default_save_paths_are_only_for_new_images)
{
    image *opened = open(camera_jpeg("photo.jpg"));
    image *made = new_image();
    seen.answers = {folder.wide_file("later.png")};
    // An opened image is refused before the dialog comes up, so the queued answer is still there
    // for made.
    EXPECT_TRUE(set_default_save_path(opened));
    EXPECT_TRUE(seen.dialog_titles.empty());
    EXPECT_FALSE(set_default_save_path(made));
    EXPECT_EQ(std::u16string(made->default_save_as_pathname), folder.wide_file("later.png"));
    // The type follows from the .png extension of the answer; the reset below takes it back to -1
    // and empties the path.
    EXPECT_EQ(made->file_type, image_file_type_png);
    EXPECT_FALSE(reset_default_save_path(made));
    EXPECT_EQ(made->default_save_as_pathname[0], 0);
    EXPECT_EQ(made->file_type, -1);

    select_image(made);
    message_capture messages;
    EXPECT_TRUE(save_image_profile());
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Image has no profile to save"});
    // A profile named where no file can be made: the message names the path.
    const uint8_t bytes[] = {1, 2, 3, 4};
    // The four bytes are no real profile. They need only be present, since the save fails when it
    // creates the file.
    ASSERT_FALSE(set_pixel_buffer_profile(&made->output, bytes, int32_t(sizeof bytes)));
    const std::u16string nowhere = folder.wide_file("no such folder/image.icc");
    seen.answers = {nowhere};
    // The capture still holds the message about the missing profile, which would spoil the
    // comparison below.
    messages.texts.clear();
    EXPECT_TRUE(save_image_profile());
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Cannot create profile: " + nowhere});
}

TEST(save_options, working_records_and_the_quality_scale)
{
    // One step of quality is a hundred steps of the slider: 95 gives 9508 and 100 gives 10008. The
    // way back gives about 95.004, so a round trip is not exact but rounds to the same quality.
    EXPECT_EQ(jpeg_quality_to_slider(95), 9508);
    EXPECT_EQ(jpeg_quality_to_slider(100), 10008);
    EXPECT_NEAR(slider_to_jpeg_quality(9508), 95.004, 0.001);

    // This test has no fixture to save the preferences, so it copies the record here and puts it
    // back in its last line.
    const preferences_record saved = preferences;
    preferences.png_options = {1, metadata_none, 4};
    load_working_save_options(save_type_png);
    EXPECT_EQ(get_working_metadata_option(save_type_png), metadata_none);
    EXPECT_EQ(get_working_script_option(save_type_png), 4);
    EXPECT_EQ(get_working_metadata_option(save_type_gif), metadata_none);

    // A dialog's Cancel leaves the record; OK keeps what it set.
    static bool cancel;
    // The lambda captures nothing, and so cancel is static: it can be changed between the two
    // calls and still be read here.
    file_hooks.ask_save_options = [](int type)
    {
        EXPECT_EQ(type, save_type_tiff);
        // Set on a cancel too. The dialog works on the working record, and ask_tiff_options copies
        // it to the caller's options on OK alone.
        working_save_options.tiff.compression = tiff_compression_zip;
        return cancel;
    };
    tiff_save_options tiff = default_tiff_save_options;
    cancel = true;
    EXPECT_TRUE(ask_tiff_options(&tiff));
    EXPECT_EQ(tiff.compression, tiff_compression_none);
    cancel = false;
    EXPECT_FALSE(ask_tiff_options(&tiff));
    EXPECT_EQ(tiff.compression, tiff_compression_zip);
    file_hooks = {};
    preferences = saved;
}

} // namespace
