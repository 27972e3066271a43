// Lookup tables: the ".cube" reader on good and hostile files (each failure with its own
// message), the writer read back, the identity tables at both depths, the tables built from
// reference images, and a 1-D table turned into curves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "transformations/color_channels/lookup_table.h"

namespace
{

// The headless backend's state is shared, so it is reset on both sides of a test and nothing set
// in one reaches the next.
struct cube_file_test : testing::Test
{
    temp_folder folder;

    void SetUp() override { headless_reset(); }
    void TearDown() override { headless_reset(); }

    // Reads text as a ".cube" file: the failure flag and the messages shown.
    bool read(const std::string &text, lookup_table *table, std::vector<std::u16string> *messages,
              char16_t *title = nullptr, cube_use use = cube_use::lookup)
    {
        // Each call overwrites the same t.cube, so the cases cannot see one another's text.
        write_bytes(folder.file("t.cube"), text);
        os_file file = no_file;
        EXPECT_FALSE(open_file_for_reading(folder.wide_file("t.cube").c_str(), &file));
        // The capture must exist before the reader runs, or its messages would not be collected.
        // They are copied out before it goes out of scope.
        message_capture capture;
        const bool failed = read_cube_text(file, use, table, title);
        *messages = capture.texts;
        return failed;
    }
};

// Writes the first rows of an identity table with n steps per axis, red fastest. Row 5 for n = 2
// has r = 1, g = 0, b = 1. Asking for fewer than n³ rows makes a file that ends too soon; n must
// be at least 2.
std::string identity_rows(int n, int rows)
{
    std::string text;
    for (int i = 0; i < rows; i++)
    {
        const int r = i % n, g = i / n % n, b = i / n / n;
        text += std::to_string(double(r) / (n - 1)) + " " + std::to_string(double(g) / (n - 1)) + " " +
                std::to_string(double(b) / (n - 1)) + "\n";
    }
    return text;
}

// Each entry equals its own position on the grid, so a lookup should return its input. The caller
// frees the table. A failed allocation can only be an EXPECT here, as ASSERT does not work in a
// function that returns a value.
lookup_table identity_table(int32_t n)
{
    lookup_table t;
    EXPECT_FALSE(alloc_lookup_table(&t, 1, n));
    for (int64_t i = 0; i < int64_t(n) * n * n; i++)
    {
        t.entries[3 * i] = float(i % n) / float(n - 1);
        t.entries[3 * i + 1] = float(i / n % n) / float(n - 1);
        t.entries[3 * i + 2] = float(i / n / n) / float(n - 1);
    }
    return t;
}

} // namespace

TEST_F(cube_file_test, good_and_hostile_files_each_give_their_result)
{
    // A table of size 2 has 2³ = 8 rows, so this is exactly one complete body.
    const std::string eight = identity_rows(2, 8);
    // The first case shows that reading stops at the last row needed: the garbage and second size
    // line after it do no harm, whereas a second size line before the data is complete is an
    // error. Keyword lines are known only ahead of the data, apart from that one check, so an
    // input range after the size is taken for a red value.
    struct
    {
        const char *name;
        std::string text;
        const char16_t *message; // null: read
    } cases[] = {
        {"eight rows, then anything", "# comment\nTITLE \"Look\"\nLUT_3D_SIZE 2\n" + eight + "garbage ( 1 2\nLUT_3D_SIZE x", nullptr},
        {"a row short", "LUT_3D_SIZE 2\n" + identity_rows(2, 7), u"Error: Unexpected end of file"},
        {"empty", "", u"Error: Unexpected end of file"},
        {"truncated inside a row", "LUT_3D_SIZE 2\n" + identity_rows(2, 7) + "1 1", u"Error: Unexpected end of file"},
        {"data first", eight + "LUT_3D_SIZE 2\n", u"Error: Missing LUT_3D_SIZE"},
        {"data first in 1-D", "0 0 0\nLUT_1D_SIZE 2\n1 1 1\n", u"Error: Missing LUT_3D_SIZE"},
        {"3-D too large", "LUT_3D_SIZE 257\n", u"Error: 3-D LUT size out of range (2 .. 256): 257"},
        {"3-D too small", "LUT_3D_SIZE 1\n0 0 0\n", u"Error: 3-D LUT size out of range (2 .. 256): 1"},
        {"1-D too large", "LUT_1D_SIZE 65536\n", u"Error: 1-D LUT size out of range (2 .. 65535): 65536"},
        {"size not a number", "LUT_3D_SIZE big\n", u"Error: 3-D LUT size out of range (2 .. 256): 0"},
        {"input range after the size", "LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n" + eight,
         u"Error: Illegal R channel value: LUT_3D_INPUT_RANGE"},
        {"input range first", "LUT_3D_INPUT_RANGE 0 1\nLUT_3D_SIZE 2\n" + eight, u"Error: Missing LUT_3D_SIZE"},
        {"value above the domain", "DOMAIN_MAX 1023 1023 1023\nLUT_1D_SIZE 2\n0 0 0\n1024 0 0\n",
         u"Error: R channel out of range: 1024"},
        {"blue below the domain", "LUT_1D_SIZE 2\n0 0 0\n1 1 -0.5\n", u"Error: B channel out of range: -0.5"},
        {"not a number", "LUT_1D_SIZE 2\n0 x 0\n1 1 1\n", u"Error: Illegal G channel value: x"},
        {"NaN", "LUT_1D_SIZE 2\nnan 0 0\n1 1 1\n", u"Error: Illegal R channel value: nan"},
        {"too large", "LUT_1D_SIZE 2\n1e999 0 0\n1 1 1\n", u"Error: Illegal R channel value: 1e999"},
        // Mended: a second table's size, an empty domain and keyword lines short of values.
        {"two size lines", "LUT_3D_SIZE 2\nLUT_3D_SIZE 3\n" + eight, u"Error: More than one LUT size line"},
        {"a size after data", "LUT_1D_SIZE 3\n0 0 0\nLUT_1D_SIZE 2\n1 1 1\n", u"Error: More than one LUT size line"},
        {"empty domain", "DOMAIN_MIN 1 0 0\nDOMAIN_MAX 1 1 1\nLUT_1D_SIZE 2\n1 0 0\n1 1 1\n",
         u"Error: Illegal R channel domain"},
        {"size without its value", "LUT_3D_SIZE\n" + eight, u"Error: Missing values in LUT_3D_SIZE line"},
        {"domain short of a value", "DOMAIN_MAX 1 1\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n",
         u"Error: Missing values in DOMAIN_MAX line"},
        // A 201 MB table is not allocated for a file that cannot hold it.
        {"huge size, two rows", "LUT_3D_SIZE 256\n0 0 0\n1 1 1\n", u"Error: Unexpected end of file"},
    };
    for (const auto &c : cases)
    {
        // A fresh table for each case, so that a size of 0 and null entries after a failure show
        // that no half-read table is handed over.
        lookup_table table;
        std::vector<std::u16string> messages;
        char16_t title[lookup_title_size];
        const bool failed = read(c.text, &table, &messages, title);
        EXPECT_EQ(failed, c.message != nullptr) << c.name;
        if (c.message)
        {
            // Comparing the whole list also demands that a bad file shows one message and not a
            // chain of them.
            EXPECT_EQ(messages, std::vector<std::u16string>{c.message}) << c.name;
            EXPECT_EQ(table.n, 0) << c.name;
            EXPECT_EQ(table.entries, nullptr) << c.name;
        }
        else
        {
            EXPECT_TRUE(messages.empty()) << c.name;
            EXPECT_EQ(table.d, 1);
            EXPECT_EQ(table.n, 2);
            EXPECT_EQ(std::u16string(title), u"Look");
            // Entry 7 is the last of the eight, the corner where all three channels are 1, and + 2
            // is its blue. It shows that the body was read to its end.
            EXPECT_EQ(table.entries[3 * 7 + 2], 1.0f);
        }
        free_lookup_table(&table);
    }
}

TEST_F(cube_file_test, domains_rescale_and_lower_case_keywords_are_ignored)
{
    lookup_table table;
    std::vector<std::u16string> messages;
    // The domain 0..1023 is mapped to 0..1, so 511.5 becomes 511.5 / 1023 = 0.5 and 1023 becomes
    // 1. The quotients are checked in the green and blue of the first row.
    ASSERT_FALSE(read("title 3\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1023 1023 1023\nLUT_1D_SIZE 2\n0 511.5 1023\n1023 0 0\n",
                      &table, &messages));
    // A d of 0 marks a 1-D table, where the 3-D cases have 1.
    EXPECT_EQ(table.d, 0);
    EXPECT_FLOAT_EQ(table.entries[1], 0.5f);
    EXPECT_FLOAT_EQ(table.entries[2], 1.0f);
    free_lookup_table(&table);
}

TEST_F(cube_file_test, a_written_table_reads_back_within_five_decimals_with_its_title)
{
    lookup_table written;
    ASSERT_FALSE(alloc_lookup_table(&written, 1, 5));
    // The fractional parts carry more decimals than the file keeps, so the round trip really does
    // round: entry 1 is 0.1234567 and loses its last two digits.
    for (int i = 0; i < 3 * 125; i++)
        written.entries[i] = float(std::fmod(i * 0.1234567, 1.0));
    const std::u16string path = folder.wide_file("out.cube");
    ASSERT_FALSE(write_cube_file(path.c_str(), &written, u"A look"));
    const std::string bytes = read_bytes(folder.file("out.cube"));
    // The file opens with a UTF-8 byte order mark; the title line ends in CR LF and the following
    // ones in LF alone. The closing "0 " is the first value, written without decimals. A change to
    // any of these bytes fails here.
    const std::string head = "\xEF\xBB\xBFTITLE \"A look\"\r\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_SIZE 5\n0 ";
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    lookup_table read_back;
    char16_t title[lookup_title_size];
    std::vector<std::u16string> messages;
    // Sends the written bytes back through the reader, byte order mark and mixed line ends
    // included.
    ASSERT_FALSE(read(bytes, &read_back, &messages, title));
    EXPECT_EQ(std::u16string(title), u"A look");
    ASSERT_EQ(read_back.n, 5);
    // Rounding to five decimals is off by at most half a unit of the fifth, 0.5e-5; the extra 1e-7
    // leaves room for float precision.
    for (int i = 0; i < 3 * 125; i++)
        EXPECT_NEAR(read_back.entries[i], written.entries[i], 0.5e-5 + 1e-7) << i;
    free_lookup_table(&written);
    free_lookup_table(&read_back);
    // The folder "missing" is never created, so the file cannot be opened and the writer must
    // return true.
    EXPECT_TRUE(write_cube_file((folder.wide() + u"/missing/out.cube").c_str(), &read_back, u""));
}

TEST(lookup_interpolation, identity_tables_return_every_level_at_both_depths)
{
    // With 2 entries per axis, all levels but the two ends are interpolated; 17 and 33 add many
    // cell borders, where a wrong index or weight would show.
    for (int32_t n : {2, 17, 33})
    {
        lookup_table t = identity_table(n);
        for (int v = 0; v < 256; v++)
        {
            int out[3];
            // The multipliers 7 and 13 are odd, so modulo a power of two green and blue also pass
            // through every level once, in orders unlike red's. A mix-up of channels therefore
            // cannot go unnoticed.
            const int g = v * 7 % 256, b = v * 13 % 256;
            trilinear_lookup8(v, g, b, t.entries, n, out);
            ASSERT_EQ(out[0], v) << n;
            ASSERT_EQ(out[1], g) << n;
            ASSERT_EQ(out[2], b) << n;
        }
        // The same check over all 65536 levels, where an error of one level is 256 times finer
        // than at 8 bits.
        for (int v = 0; v < 65536; v++)
        {
            int out[3];
            const int g = v * 7 % 65536, b = v * 13 % 65536;
            trilinear_lookup16(v, g, b, t.entries, n, out);
            ASSERT_EQ(out[0], v) << n;
            ASSERT_EQ(out[1], g) << n;
            ASSERT_EQ(out[2], b) << n;
        }
        free_lookup_table(&t);
    }
}

TEST(lookup_interpolation, the_last_level_takes_the_last_entry_and_outside_values_clamp)
{
    // With 3 steps per axis the far corner is entry 2 + 3 · 2 + 9 · 2 = 26, the last of 27. Full
    // scale on all three channels must land on it alone, without reading a neighbour beyond the
    // table.
    lookup_table t = identity_table(3);
    // The far corner's entry well outside 0..1: full scale reads it exactly, clamped.
    float *corner = t.entries + 3 * 26;
    // One value above the range, one below and one inside test both clamps and the rounding: 2
    // gives 255, -1 gives 0, and 0.25 · 255 is 63.75.
    corner[0] = 2.0f, corner[1] = -1.0f, corner[2] = 0.25f;
    int out[3];
    trilinear_lookup8(255, 255, 255, t.entries, 3, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 64); // 63.75 rounds up
    free_lookup_table(&t);
}

TEST(lookup_reference, shapes_and_types_of_reference_images)
{
    // Two shapes are accepted: n² wide by n high gives a 3-D table (289 = 17²), and three rows
    // give a 1-D one. A width of 1 is too small even with three rows. The grey image is 4 by 2, a
    // valid shape for n = 2, so its type alone must cause the refusal.
    struct
    {
        uint32_t type;
        int32_t width, height;
        int32_t d, n;          // when built
        const char16_t *error; // else
    } cases[] = {
        {pixel_type_rgb24, 289, 17, 1, 17, nullptr},
        {pixel_type_rgb48, 256, 3, 0, 256, nullptr},
        {pixel_type_rgb24, 3, 3, 0, 0, u"Error: Reference image has wrong dimensions"},
        {pixel_type_rgb24, 1, 1, 0, 0, u"Error: Reference image has wrong dimensions"},
        {pixel_type_rgb24, 1, 3, 0, 0, u"Error: Reference image has wrong dimensions"},
        {pixel_type_rgb24, 10, 4, 0, 0, u"Error: Reference image has wrong dimensions"},
        {pixel_type_gray8, 4, 2, 0, 0, u"Error: Reference image must be 24- or 48-bit color"},
        {pixel_type_none, 0, 0, 0, 0, u"Error: No reference image defined"},
    };
    headless_reset();
    for (const auto &c : cases)
    {
        // Zeroed so that the case without an image has no rows or columns: the fill loops then do
        // nothing.
        pixel_buffer ref{};
        if (c.type != pixel_type_none)
            ASSERT_FALSE(alloc_pixel_buffer(&ref, c.type, c.width, c.height, 72.0));
        for (int32_t y = 0; y < ref.height; y++)
            for (int32_t x = 0; x < ref.width; x++)
                for (int k = 0; k < (c.type == pixel_type_gray8 ? 1 : 3); k++)
                {
                    // The value depends on column, row and channel, so an entry taken from the
                    // wrong place nearly always differs.
                    const int v = (x * 3 + y * 5 + k) % 256;
                    // Scaling by 257 makes both depths give the same fraction, v · 257 / 65535 = v
                    // / 255, so the checks below need only one formula.
                    if (c.type == pixel_type_rgb48)
                        reinterpret_cast<uint16_t *>(ref.rows[y])[3 * x + k] = uint16_t(v * 257);
                    else
                        ref.rows[y][(c.type == pixel_type_gray8 ? 1 : 3) * x + k] = uint8_t(v);
                }
        lookup_table table;
        ASSERT_FALSE(alloc_lookup_table(&table, 1, 2)); // an old table a refusal keeps
        message_capture capture;
        const bool failed = build_lut_from_reference(c.type == pixel_type_none ? nullptr : &ref, &table);
        if (c.error)
        {
            EXPECT_TRUE(failed);
            EXPECT_EQ(capture.texts, std::vector<std::u16string>{c.error}) << c.width << "x" << c.height;
            // The old table had n = 2; a refusal must leave it in place and not free or resize it.
            EXPECT_EQ(table.n, 2);
        }
        else
        {
            EXPECT_FALSE(failed);
            EXPECT_EQ(table.d, c.d);
            ASSERT_EQ(table.n, c.n);
            if (c.d == 0) // red from the bottom row, blue from the top one
            {
                // Entry 5 is column 5. Red is byte 2 of row 0, 5 · 3 + 0 + 2 = 17, and blue is
                // byte 0 of row 2, 15 + 10 = 25, each divided by 255.
                EXPECT_FLOAT_EQ(table.entries[3 * 5], float((15 + 2) % 256) / 255.0f);
                EXPECT_FLOAT_EQ(table.entries[3 * 5 + 2], float((15 + 10) % 256) / 255.0f);
            }
            else // entry r + n g + n² b is pixel n g + r of row b
            {
                // These indices give x = 17 · 3 + 4 = 55 in row 2 and entry 4 + 51 + 578 = 633.
                // The red byte there is 165 + 10 + 2 = 177.
                const int r = 4, g = 3, b = 2, x = 17 * g + r;
                EXPECT_FLOAT_EQ(table.entries[3 * (r + 17 * g + 289 * b)], float((x * 3 + b * 5 + 2) % 256) / 255.0f);
            }
        }
        free_lookup_table(&table);
        free_pixel_buffer(&ref);
    }
}

TEST(lookup_curves, a_long_1d_table_gives_256_points_the_first_entry_per_x_winning)
{
    std::vector<float> entries(3 * 1024);
    // The values cycle through 0, 1/3, 2/3 and 1, so neighbouring entries always differ and
    // choosing the second or last entry for an x would show.
    for (int i = 0; i < 1024; i++)
        entries[3 * i] = entries[3 * i + 1] = entries[3 * i + 2] = float(i % 4) / 3.0f;
    curve_record r, g, b;
    convert_table_to_curves(entries.data(), 1024, &r, &g, &b);
    // Asserted because the loop below reads 256 points.
    ASSERT_EQ(r.count, 256);
    EXPECT_EQ(r.style, 1);
    for (int k = 0; k < 256; k++)
    {
        EXPECT_EQ(r.x[k], k);
        // The first entry rounding to x = k is i = ceil((k - 0.5) · 1023 / 255).
        const int first = int(std::ceil((k - 0.5) * 1023.0 / 255.0 - 1e-9));
        // For k = 1 the formula gives ceil(2.006) = 3: entry 2 lies at 0.499 and still rounds to
        // 0, entry 3 at 0.748 rounds to 1. Its value is 1, so y is 255. For k = 0 the index is
        // negative and is raised to 0.
        EXPECT_EQ(r.y[k], std::lround(double(float(std::max(first, 0) % 4) / 3.0f) * 255.0)) << k;
    }
    EXPECT_EQ(b.count, 256);
    // A table shorter than 256 keeps one point per entry. The middle one lies at 127.5 on both
    // axes and rounds up to 128.
    std::vector<float> short_table = {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1};
    convert_table_to_curves(short_table.data(), 3, &r, &g, &b);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.x[1], 128);
    EXPECT_EQ(r.y[1], 128);
}
