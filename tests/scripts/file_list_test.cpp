#include <gtest/gtest.h>

#include <string>

#include "foundation/args.h"
#include "foundation/files.h"
#include "image/image_record.h"
#include "platform/unicode.h"
#include "scripts/batch/file_list.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

struct file_list_test : testing::Test
{
    image img = {};
    file_list *list = new_file_list();
    file_open_window_state state = {list, nullptr, nullptr, &img, &img.output};

    ~file_list_test() override
    {
        delete_file_list(list);
        free(img.command_line);
    }

    void parse(const std::u16string &line)
    {
        arg_list args;
        split_args(&args, line.c_str());
        load_file_open_settings(&state, args.count, args.tokens);
    }
};

} // namespace

TEST_F(file_list_test, command_line_forms_read_as_lists)
{
    struct
    {
        std::u16string line;
        int count, current;
        std::u16string first_path, first_time;
        std::vector<int> marks;
    } cases[] = {
        // Full form; a missing selected key counts as selected, any nonzero value too.
        {u"file_open 0 n_files 3 current 1 from_default 0 multiple 1 prompt ″P″ file1 ″/a.jpg″ time1 ″20240305 "
         u"142233″ selected1 0 file2 ″/b.jpg″ time2 ″t2″ file3 ″/c.jpg″ time3 ″t3″ selected3 5",
         3,
         1,
         u"/a.jpg",
         u"20240305 142233",
         {0, 1, 1}},
        // Single-file form.
        {u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″″ file1 ″/x.tif″ time1 ″t″",
         1,
         0,
         u"/x.tif",
         u"t",
         {1}},
        // A current past the end reads as 0.
        {u"file_open 0 n_files 3 current 7 from_default 0 multiple 0 prompt ″″ file1 ″/1″ time1 ″″ file2 ″/2″ "
         u"time2 ″″ file3 ″/3″ time3 ″″",
         3,
         0,
         u"/1",
         u"",
         {1, 1, 1}},
        // More files announced than carried: the list still takes them, empty.
        {u"file_open 0 n_files 2 current 0 from_default 1 multiple 0 prompt ″″ file1 ″/1″ time1 ″″",
         2,
         0,
         u"/1",
         u"",
         {1, 1}},
        {u"file_open 0 n_files -4 current 0 from_default 1 multiple 0 prompt ″″", 0, 0, u"", u"", {}},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.line));
        parse(c.line);
        ASSERT_EQ(list->count, c.count);
        EXPECT_EQ(list->current, c.current);
        if (c.count)
        {
            EXPECT_EQ(std::u16string(list->paths[0]), c.first_path);
            EXPECT_EQ(std::u16string(list->times[0]), c.first_time);
        }
        for (int i = 0; i < c.count; i++)
            EXPECT_EQ(list->selected[i], c.marks[i]) << i;
    }
}

TEST_F(file_list_test, old_pathname_line_is_rewritten_in_full_form)
{
    parse(u"file_open 0 pathname ″/old/a.jpg″ filetime ″20200101 000000″ prompt ″Pick″");
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(std::u16string(img.command_line),
              u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″Pick″ file1 ″/old/a.jpg″ time1 "
              u"″20200101 000000″ selected1 0");
}

TEST_F(file_list_test, full_list_round_trips_as_9999_entries)
{
    for (int i = 0; i < max_list_files; i++)
    {
        std::u16string path = u"/f/" + utf8_to_utf16(std::to_string(i)) + u".jpg";
        ASSERT_FALSE(append_list_file(list, path.c_str(), u"20240101 000000"));
        list->selected[i] = i % 3 != 0;
    }
    EXPECT_TRUE(append_list_file(list, u"/more.jpg", u""));
    list->current = 42;
    ASSERT_FALSE(format_file_open_command(&state));
    std::u16string line = img.command_line;
    parse(line);
    ASSERT_EQ(list->count, max_command_line_files);
    EXPECT_EQ(list->current, 42);
    EXPECT_EQ(std::u16string(list->paths[9998]), u"/f/9998.jpg");
    for (int i = 0; i < max_command_line_files; i++)
        ASSERT_EQ(list->selected[i], i % 3 != 0) << i;
}

TEST_F(file_list_test, copies_carry_the_short_form_and_only_file_open_lines)
{
    char16_t text[400] = u"untouched";
    img.command_line = duplicate_text(u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″Grab some″ "
                                      u"file1 ″/a.jpg″ time1 ″t″");
    ASSERT_TRUE(format_file_open_without_files(&img, text));
    EXPECT_EQ(std::u16string(text), u"file_open 0 n_files 0 current 0 from_default 0 multiple 0 prompt ″Grab some″");

    replace_text(&img.command_line, u"file_opener 0");
    char16_t other[400] = u"untouched";
    EXPECT_FALSE(format_file_open_without_files(&img, other));
    EXPECT_EQ(std::u16string(other), u"untouched");
    free(img.command_line);
    img.command_line = nullptr;
    EXPECT_FALSE(format_file_open_without_files(&img, other));
}

TEST_F(file_list_test, rename_touches_only_exact_spellings)
{
    img.command_line = duplicate_text(u"file_open 0 n_files 2 current 0 from_default 0 multiple 0 prompt ″″ file1 "
                                      u"″/p/A.jpg″ time1 ″t1″ selected1 1 file2 ″/p/a.jpg″ time2 ″t2″ selected2 0");
    EXPECT_TRUE(rename_file_in_file_open(&img, u"/p/a.jpg", u"/p/b.jpg"));
    parse(img.command_line);
    EXPECT_EQ(std::u16string(list->paths[0]), u"/p/A.jpg");
    EXPECT_EQ(std::u16string(list->paths[1]), u"/p/b.jpg");
    EXPECT_EQ(std::u16string(list->times[1]), u"t2");
    EXPECT_EQ(list->selected[1], 0);

    replace_text(&img.command_line, u"blur 0");
    EXPECT_FALSE(rename_file_in_file_open(&img, u"/p/a.jpg", u"/p/b.jpg"));
}

TEST_F(file_list_test, file_in_list_needs_same_name_and_time)
{
    temp_folder folder;
    write_bytes(folder.file("Shot.jpg"), "x");
    std::u16string path = folder.wide_file("Shot.jpg");
    char16_t time[32];
    ASSERT_FALSE(format_file_timestamp(path.c_str(), time));
    std::u16string upper = folder.wide() + u"/SHOT.JPG";
    append_list_file(list, upper.c_str(), time);
    EXPECT_TRUE(is_file_in_list(path.c_str(), &state));
    replace_text(&list->times[0], u"19990101 000000");
    EXPECT_FALSE(is_file_in_list(path.c_str(), &state));
}

TEST_F(file_list_test, prompt_reads_without_quotes)
{
    arg_list args;
    split_args(&args, u"file_open 0 prompt ″Open these″");
    char16_t prompt[256];
    EXPECT_FALSE(read_file_open_prompt(args.count, args.tokens, prompt, 256));
    EXPECT_EQ(std::u16string(prompt), u"Open these");
    split_args(&args, u"file_open 0");
    EXPECT_TRUE(read_file_open_prompt(args.count, args.tokens, prompt, 256));
    EXPECT_EQ(prompt[0], 0);
}
