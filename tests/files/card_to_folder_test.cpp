// Card to Folder: the settings line, the card walk, where copies go, verification, and that
// only what was copied is erased.
#include "files/card_to_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "foundation/args.h"
#include "foundation/strings.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace
{

// Gives a test its own card and target folders and settings that already point at the target. A
// test builds the card with put(), scans it, then passes the file list and folder count to the
// destination or copy call.
struct card_test : ::testing::Test
{
    temp_folder card, target;
    card_to_folder_settings s{};
    card_test()
    {
        // The defaults come first, because setting them afterwards could overwrite the target
        // folder.
        set_card_to_folder_defaults(&s);
        copy_text(target.wide().c_str(), s.target_folder, 260);
    }
    // Takes a path relative to the card root and creates the missing parent folders before
    // writing.
    void put(const std::string &name, const std::string &bytes)
    {
        fs::create_directories(fs::path(card.file(name)).parent_path());
        write_bytes(card.file(name), bytes);
    }
    // Sets the modification time to noon UTC, so the calendar day stays the same in zones less
    // than twelve hours away from UTC.
    static void set_date(const std::string &path, int y, int m, int d)
    {
        std::tm t{};
        t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = 12;
        const auto when = std::chrono::system_clock::from_time_t(timegm(&t));
        // The file clock may count from another epoch than the system clock, so the distance from
        // now is carried over instead of the time itself.
        fs::last_write_time(path, fs::file_time_type::clock::now() + (when - std::chrono::system_clock::now()));
    }
};

} // namespace

TEST_F(card_test, settings_line_round_trip)
{
    s.dst = 1;
    s.time_zone_hour = 26;
    copy_text(u"/media/ann/CARD", s.card_root, 260);
    const std::u16string line = format_card_to_folder_settings(s);
    arg_list args;
    split_args(&args, line.c_str());
    // This starts zeroed, without the defaults, so a non-zero setting that matches below was put
    // there by the parser.
    card_to_folder_settings back{};
    back.subfolders = 0;
    parse_card_to_folder_settings(&back, args.count, args.tokens);
    // Comparing the formatted lines checks the written settings in one step, including the card
    // path.
    EXPECT_EQ(format_card_to_folder_settings(back), line);
    // Values outside their lists keep the current one; a missing "subfolders" merges.
    split_args(&args, u"card_to_folder 0 time_zone_hour 40 date_format -1");
    // back still holds the values of the first line. Hour entry 40 is outside the list, so entry
    // 26 must survive, while subfolders is absent and must become 1.
    parse_card_to_folder_settings(&back, args.count, args.tokens);
    EXPECT_EQ(back.time_zone_hour, 26);
    EXPECT_EQ(back.subfolders, 1);
    // The first argument is a list position, not an hour: position 7 with the second argument 1
    // gives -4, and position 26 with 0 gives 14.
    EXPECT_EQ(card_time_zone_hours(7, 1), -4);
    EXPECT_EQ(card_time_zone_hours(26, 0), 14);
}

TEST_F(card_test, walk_files_and_destinations)
{
    put("DCIM/100CAM/IMG_1.JPG", "one");
    put("DCIM/100CAM/IMG_1.CR2", "raw");
    put("DCIM/101CAM/IMG_2.JPG", "two");
    put("DCIM/102EMPTY/.keep/x", "");
    put("DCIM/loose.jpg", "loose");
    std::vector<card_file> files;
    std::vector<std::u16string> folders;
    // The filter u"jpg" matches the upper-case JPG names, leaves out the CR2 file, and the walk
    // takes neither the loose file nor the one nested deeper in 102EMPTY. Two files remain.
    ASSERT_FALSE(scan_card_dcim(card.wide().c_str(), u"jpg", &files, &folders));
    ASSERT_EQ(files.size(), 2u);
    // The folder without a matching file is not counted, and folder numbers in the list start at
    // 1, so IMG_2 belongs to folder 2.
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(files[1].folder, 2);

    set_date(card.file("DCIM/101CAM/IMG_2.JPG"), 2024, 3, 5);
    // With subfolders 0 the card's folders stay apart, so the date folder gets a numbered "Folder
    // 2" inside it.
    s.subfolders = 0, s.by_date = 1, s.date_format = 1;
    std::u16string folder;
    ASSERT_FALSE(get_card_destination(s, files[1], folders.size(), &folder));
    EXPECT_EQ(folder, target.wide() + u"/2024-03-05/Folder 2");
    // With subfolders 1 the numbered folder disappears. Date format 3 nests year, month and day,
    // and the extension folder comes last.
    s.subfolders = 1, s.date_format = 3, s.by_extension = 1;
    ASSERT_FALSE(get_card_destination(s, files[1], folders.size(), &folder));
    EXPECT_EQ(folder, target.wide() + u"/2024/03/05/JPG");
    // Asking for a destination also creates it on disk.
    EXPECT_TRUE(fs::is_directory(utf16_to_utf8(folder)));

    // An empty folder and a loose file: nothing.
    temp_folder empty;
    fs::create_directories(empty.file("DCIM/100CAM"));
    write_bytes(empty.file("DCIM/a.jpg"), "x");
    // Both vectors still hold the results of the first scan, so an empty list proves that a scan
    // replaces old entries.
    ASSERT_FALSE(scan_card_dcim(empty.wide().c_str(), u"", &files, &folders));
    EXPECT_TRUE(files.empty());
}

TEST_F(card_test, copies_are_verified_and_only_they_are_erased)
{
    put("DCIM/100CAM/a.jpg", std::string(100000, 'a'));
    put("DCIM/100CAM/b.jpg", "b");
    write_bytes(target.file("b.jpg"), "old");
    std::vector<card_file> files;
    std::vector<std::u16string> folders;
    ASSERT_FALSE(scan_card_dcim(card.wide().c_str(), u"", &files, &folders));
    // With this value a file that already exists in the target is skipped without a question,
    // which keeps the "old" b.jpg and counts it as skipped.
    s.warn_if_exists = 2;
    const card_copy_result r = copy_card_files(s, files, folders.size(), nullptr);
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(read_bytes(target.file("a.jpg")), std::string(100000, 'a'));
    EXPECT_EQ(read_bytes(target.file("b.jpg")), "old");
    // Erasing works from the list of copies made, not from the scan. The skipped b.jpg is missing
    // from that list and so must stay on the card.
    EXPECT_FALSE(erase_copied_card_files(r.copied_files));
    EXPECT_FALSE(fs::exists(card.file("DCIM/100CAM/a.jpg")));
    EXPECT_TRUE(fs::exists(card.file("DCIM/100CAM/b.jpg")));

    // A copy that differs by one byte, or in length, fails verification.
    write_bytes(target.file("x"), std::string(70000, 'a'));
    // y has the length of x and differs in its last byte, so a check that compares sizes or stops
    // early would miss it; z is one byte shorter.
    write_bytes(target.file("y"), std::string(69999, 'a') + "b");
    write_bytes(target.file("z"), std::string(69999, 'a'));
    EXPECT_FALSE(verify_copied_file(target.wide_file("x").c_str(), target.wide_file("x").c_str()));
    EXPECT_TRUE(verify_copied_file(target.wide_file("x").c_str(), target.wide_file("y").c_str()));
    EXPECT_TRUE(verify_copied_file(target.wide_file("x").c_str(), target.wide_file("z").c_str()));

    // Only the "_original" files of the copies made go.
    write_bytes(target.file("a.jpg_original"), "o");
    write_bytes(target.file("other.jpg_original"), "o");
    // made_files names the copies in the target, so a.jpg_original qualifies, while
    // other.jpg_original belongs to no copy of this run.
    remove_geotag_originals(r.made_files);
    EXPECT_FALSE(fs::exists(target.file("a.jpg_original")));
    EXPECT_TRUE(fs::exists(target.file("other.jpg_original")));
}

TEST_F(card_test, the_watch_sees_every_file_and_can_cancel_the_rest)
{
    put("DCIM/100CAM/a.jpg", "a");
    put("DCIM/100CAM/b.jpg", "b");
    put("DCIM/100CAM/c.jpg", "c");
    write_bytes(target.file("b.jpg"), "old");
    std::vector<card_file> files;
    std::vector<std::u16string> folders;
    ASSERT_FALSE(scan_card_dcim(card.wide().c_str(), u"", &files, &folders));
    s.warn_if_exists = 2;
    // Records what the callbacks report. The callbacks capture nothing and reach this record
    // through the context pointer they are handed.
    struct seen
    {
        std::vector<int> started, finished;
        // -1 equals no file index, so by default nothing is cancelled.
        int cancel_after = -1;
    } watched;
    card_copy_watch watch;
    watch.context = &watched;
    watch.starting = [](void *c, int index, int count, const char16_t *)
    {
        EXPECT_EQ(count, 3);
        static_cast<seen *>(c)->started.push_back(index);
    };
    // The return value steers the copy: true cancels the files that remain, after the current one
    // is done.
    watch.finished = [](void *c, int index, int)
    {
        static_cast<seen *>(c)->finished.push_back(index);
        return index == static_cast<seen *>(c)->cancel_after;
    };
    // A skipped file is reported as finished too.
    card_copy_result r = copy_card_files(s, files, folders.size(), nullptr, &watch);
    EXPECT_EQ(watched.started, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(watched.finished, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(r.copied, 2);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_FALSE(r.cancelled);

    // Cancelled after the first file: the copy made stays, nothing more is copied.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        fs::remove(target.file(name));
    // The reset is made in place, so watch.context stays valid. It also puts cancel_after back to
    // -1, so the new value has to be set after it.
    watched = {};
    watched.cancel_after = 0;
    r = copy_card_files(s, files, folders.size(), nullptr, &watch);
    EXPECT_TRUE(r.cancelled);
    // A cancel by the watch is reported apart from a stop, so callers can tell the two endings
    // apart.
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.copied, 1);
    int copies = 0;
    // Counting the copies, rather than naming one, keeps the test free of the order in which the
    // scan lists the files.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        copies += fs::exists(target.file(name)) ? 1 : 0;
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(watched.started, (std::vector<int>{0}));
}
