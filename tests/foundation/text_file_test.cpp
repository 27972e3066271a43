/*
 * Checks the text file readers and writers against real files in a temp_folder. For reading, load
 * puts raw bytes on disk and returns what read_text_file_by_name makes of them; for writing,
 * read_bytes fetches the bytes a writer left, so line ends and marks are compared exactly. The
 * file calls checked return true on failure, which is why success is asserted with EXPECT_FALSE.
 * Text handed out by the reader belongs to the caller and is released with free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include "foundation/numbers.h"
#include "foundation/text_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

struct loaded
{
    bool failed;
    std::u16string text;
    bool terminated;
};

loaded load(const temp_folder &dir, const std::string &bytes)
{
    std::u16string name = dir / u"t.txt";
    write_whole_file(name.c_str(), bytes.data(), bytes.size());
    char16_t *text = nullptr;
    size_t length = 99;
    loaded result;
    result.failed = read_text_file_by_name(name.c_str(), &text, &length);
    // Reads the unit just past length, so the buffer has to hold length + 1 units; a null text
    // counts as not terminated.
    result.terminated = text && text[length] == 0;
    if (text)
        result.text.assign(text, length);
    std::free(text);
    return result;
}

std::string read_bytes(const std::u16string &name)
{
    os_file f;
    open_file_for_reading(name.c_str(), &f);
    char buffer[16384];
    // Passed in as the room in buffer, then used as the number of bytes read.
    size_t count = sizeof buffer;
    read_file(f, &count, buffer);
    close_file(f);
    return std::string(buffer, count);
}

} // namespace

TEST(read_text_file, detects_encodings)
{
    temp_folder dir;
    using namespace std::string_literals;
    struct
    {
        // Built with the s suffix so that embedded zero bytes count. Some literals are split
        // because a following a, b or A would be taken as another hex digit of the escape.
        std::string bytes;
        bool failed;
        // A byte that is not valid UTF-8 is expected as the unit 0xDC00 + byte, so FF becomes
        // DCFF.
        std::u16string text;
    } cases[] = {
        {"\xEF\xBB\xBF"s, false, u""},
        {"\xEF\xBB\xBF"
         "a\xC3\xA9"s,
         false, u"a\u00e9"},
        {"plain"s, false, u"plain"},
        {"a\xFF"
         "b"s,
         false,
         u"a\xDCFF"
         u"b"},
        {"\xFF\xFE"
         "A\0B\0"s,
         false, u"AB"},
        {"\xFE\xFF\0A\0B"s, false, u"AB"},
        {"A\0B\0C"s, false, u"AB"}, // no mark, odd last byte ignored
        {"\0A\0B"s, false, u"AB"},
        {"\xFF\xFE"s, true, u""}, // counts as UTF-32
        {"\xFF\xFE\0\0A\0\0\0"s, true, u""},
        {"\0\0\xFE\xFF\0\0\0A"s, true, u""},
        {"ab\0\0"s, true, u""},
        {"\0\0\0A"s, true, u""},
        {"\0\0\0\0"s, false, u"\0\0\0\0"s},
        {"a"s, false, u"a"},
    };
    for (auto &c : cases)
    {
        loaded l = load(dir, c.bytes);
        EXPECT_EQ(l.failed, c.failed) << c.bytes.size();
        EXPECT_EQ(l.text, c.text) << c.bytes.size();
        if (!l.failed)
        {
            EXPECT_TRUE(l.terminated);
        }
    }
    loaded empty = load(dir, "");
    EXPECT_FALSE(empty.failed);
    EXPECT_EQ(empty.text, u"");
    char16_t *text = nullptr;
    // Non-zero, so the 0 checked below must have been stored by the failing call.
    size_t length = 5;
    EXPECT_TRUE(read_text_file_by_name((dir / u"none").c_str(), &text, &length));
    EXPECT_EQ(length, 0u);
}

TEST(line_readers, cut_lines_in_place)
{
    char16_t text[] = u"a\r\n\r\nb\u2033x\r\ny\u2033 z\nlast";
    size_t length = std::char_traits<char16_t>::length(text);
    std::u16string plain[8];
    size_t position = 0;
    char16_t *line;
    int n = 0;
    // The readers hand out zero-terminated lines from the buffer they are given, so the first pass
    // gets a copy and the quoted pass still finds text whole.
    char16_t copy[sizeof text / 2];
    std::copy(text, text + sizeof text / 2, copy);
    // False means a line was delivered. The empty line between a and b is skipped, which leaves
    // four.
    while (!get_next_line(copy, length, &position, &line))
        plain[n++] = line;
    ASSERT_EQ(n, 4);
    EXPECT_EQ(plain[0], u"a");
    EXPECT_EQ(plain[1], u"b\u2033x");
    EXPECT_EQ(plain[2], u"y\u2033 z");
    EXPECT_EQ(plain[3], u"last");
    EXPECT_TRUE(get_next_line(copy, length, &position, &line));

    position = 0;
    n = 0;
    // Line ends between a pair of U+2033 marks do not cut, so the second and third plain lines
    // come back as one and the count falls to three.
    while (!get_next_line_quoted(text, length, &position, &line))
        plain[n++] = line;
    ASSERT_EQ(n, 3);
    EXPECT_EQ(plain[1], u"b\u2033x\r\ny\u2033 z");
    EXPECT_EQ(plain[2], u"last");
}

TEST(text_writers, utf8_with_mark_and_line_ends)
{
    temp_folder dir;
    std::u16string name = dir / u"w.txt";
    file_write w;
    ASSERT_FALSE(begin_file_write(name.c_str(), &w));
    const os_file f = w.file;
    EXPECT_FALSE(write_utf8_bom(f));
    EXPECT_FALSE(write_text_line(f, u"\u00e9"));
    EXPECT_FALSE(write_text_line(f, u""));
    // The last argument picks the ending: 1 gives CR LF, 2 a bare LF and 3 none; the one before it
    // is the number of leading spaces.
    EXPECT_FALSE(write_indented_line(f, u"x", 4, 2));
    EXPECT_FALSE(write_indented_line(f, u"y", 1, 1));
    EXPECT_FALSE(write_indented_line(f, u"z", 0, 3));
    EXPECT_FALSE(write_text(f, u"end", 4));
    EXPECT_FALSE(write_text(f, u"", 1));
    ASSERT_FALSE(finish_file_write(&w));
    EXPECT_EQ(read_bytes(name), "\xEF\xBB\xBF\xC3\xA9\r\n\r\n    x\n y\r\nzend");
    EXPECT_TRUE(write_text_line(-1, u"x"));
}

TEST(read_text_file, refuses_files_above_the_limit_and_what_is_no_file)
{
    temp_folder dir;
    std::u16string name = dir / u"big.txt";
    ASSERT_FALSE(write_whole_file(name.c_str(), "a", 1));
    char16_t *text = nullptr;
    size_t length = 0;
    struct row
    {
        int64_t size;
        bool refused;
    };
    for (const row &r : {row{max_text_file_bytes, false}, row{max_text_file_bytes + 1, true}})
    {
        // Sparse: the size costs no disk.
        ASSERT_EQ(truncate(utf16_to_utf8(name).c_str(), r.size), 0);
        message_capture messages;
        EXPECT_EQ(read_text_file_by_name(name.c_str(), &text, &length), r.refused) << r.size;
        std::free(text);
        text = nullptr;
        ASSERT_EQ(messages.texts.size(), r.refused ? 1u : 0u);
        if (r.refused)
        {
            EXPECT_NE(messages.texts[0].find(u"big.txt"), std::u16string::npos);
        }
    }
    std::u16string fifo = dir / u"fifo";
    ASSERT_EQ(mkfifo(utf16_to_utf8(fifo).c_str(), 0600), 0);
    // A blocking open of a FIFO for reading waits for a writer, and none comes, so the reader has
    // to refuse it without waiting.
    EXPECT_TRUE(read_text_file_by_name(fifo.c_str(), &text, &length));
}

TEST(text_writers, whole_files_from_collected_lines)
{
    temp_folder dir;
    std::u16string name = dir / u"lines.txt";
    begin_c_number_format();
    end_c_number_format();
    text_lines lines;
    add_text_line(&lines, u"Kind 1.0");
    // In this formatter %f writes four decimals, 0.5 as 0.5000, and %s takes UTF-16 text.
    add_text_line(&lines, u"value %f %s", 0.5, u"\u00e9");
    // Long lines are not cut.
    add_text_line(&lines, u"%s", std::u16string(5000, u'x').c_str());
    EXPECT_FALSE(is_c_number_format()) << "the number format is as it was";
    ASSERT_FALSE(write_text_file(name.c_str(), &lines));
    const std::string written = "\xEF\xBB\xBFKind 1.0\r\nvalue 0.5000 \xC3\xA9\r\n" + std::string(5000, 'x') + "\r\n";
    EXPECT_EQ(read_bytes(name), written);
    lines.text += u"more\r\n";
    // Over 5,000 bytes cannot fit under a limit of 100, so the write fails; the earlier file must
    // survive it unchanged.
    EXPECT_EQ(write_with_file_size_limit(100, [&] { return write_text_file(name.c_str(), &lines); }),
              limited_write::failed);
    EXPECT_EQ(read_bytes(name), written);
}
