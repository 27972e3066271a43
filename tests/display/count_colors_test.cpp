// Count Colors: distinct pixel values, the radix sorts and the count text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "display/count_colors.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "image/image_record.h"
#include "image/strip_runner.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/display/display_test_support.h"
#include "tests/support/test_output.h"

namespace
{

// Checks colour counting against answers found independently: hand counts, sets of packed keys,
// ordinary sorting and ImageMagick. Images are built pixel by pixel and counted through count_of,
// and count_text turns numbers into comparable text. The functions that can fail return false on
// success, so a refused image is expected with EXPECT_TRUE. Several tests change process-wide
// settings (locale separators, processor count, message box hook) and set them again at the end so
// that later tests are not affected.
int64_t count_of(const pixel_buffer *b)
{
    int64_t n = -1;
    EXPECT_FALSE(count_pixel_buffer_colors(b, &n));
    return n;
}

// The longest int64_t takes 27 units with sign, six separators and terminator, so 64 cannot cut
// the text short.
std::string count_text(int64_t n)
{
    char16_t text[64];
    format_color_count(n, text, 64);
    return utf16_to_utf8(text);
}

// Full path of a program: Debian's own copy first, else the first on PATH; empty when none.
std::string find_program(const char *name)
{
    const std::string system = std::string("/usr/bin/") + name;
    if (access(system.c_str(), X_OK) == 0)
        return system;
    const char *path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With "/a:/b" the entries start at 0 and 3. After the last one, end is the string's size, so
    // start becomes size + 1 and the loop stops.
    while (start <= all.size())
    {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Runs a program with an argument vector (no shell) and returns what it printed.
bool run_program(const std::vector<std::string> &args, std::string *output)
{
    int pipe_fds[2];
    if (pipe(pipe_fds))
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        // The child's standard output becomes the pipe; its standard error still goes where the
        // test's does.
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // execv does not search PATH, so args[0] must be a full path, as find_program returns. It
        // comes back only on failure.
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stdio flushing copied from the parent, which would
        // otherwise run twice. Status 127 makes run_program return false.
        _exit(127);
    }
    // The parent must drop its own write end, or read would never report end of file and the loop
    // below would hang.
    close(pipe_fds[1]);
    char chunk[256];
    ssize_t n;
    while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0)
        output->append(chunk, size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(count_colors, small_cases)
{
    struct row
    {
        uint32_t type;
        int w, h;
        std::vector<std::array<int, 3>> pixels; // the rest stay 0
        int64_t count;
    };
    // Gray16 values 256, 1, 65535 and 0 tell a full 16-bit comparison from a one-byte one: their
    // low bytes are 0, 1, 255, 0 and their high bytes 1, 0, 255, 0, three distinct values either
    // way.
    const row cases[] = {
        {pixel_type_rgb24, 1, 1, {}, 1},
        {pixel_type_bilevel, 9, 2, {{1, 0, 0}}, 2},
        {pixel_type_gray8, 3, 3, {{7, 0, 0}, {7, 0, 0}, {200, 0, 0}}, 3},
        {pixel_type_gray16, 4, 1, {{256, 0, 0}, {1, 0, 0}, {65535, 0, 0}}, 4},
        {pixel_type_rgb24, 2, 2, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, 4},
        // Two 48-bit pixels apart only in the low byte of green.
        {pixel_type_rgb48, 2, 1, {{0x1234, 0x5601, 0x9ABC}, {0x1234, 0x5600, 0x9ABC}}, 2},
        {pixel_type_rgb48, 3, 1, {{1, 0, 0}, {0, 0, 0}, {0, 0, 65535}}, 3},
    };
    for (const row &c : cases)
    {
        test_buffer image(c.type, c.w, c.h);
        for (size_t i = 0; i < c.pixels.size(); ++i)
            set_pixel(image.get(), int(i) % c.w, int(i) / c.w, c.pixels[i][0], c.pixels[i][1], c.pixels[i][2]);
        EXPECT_EQ(count_of(image.get()), c.count) << "type " << c.type;
    }
    // A row of 17 bits leaves 7 unused bits in its third byte, which fill_pixels does not set.
    // They must not add a second value.
    test_buffer white(pixel_type_bilevel, 17, 5);
    fill_pixels(white.get(), [](int, int, int *r, int *, int *) { *r = 1; });
    EXPECT_EQ(count_of(white.get()), 1);

    int64_t n = 5;
    test_buffer floats(pixel_type_float_gray, 2, 2);
    EXPECT_TRUE(count_pixel_buffer_colors(floats.get(), &n));
    pixel_buffer empty{};
    EXPECT_TRUE(count_pixel_buffer_colors(&empty, &n));
}

TEST(count_colors, count_text)
{
    // The last two values are 2^24 and 2^48, the numbers of possible 24-bit and 48-bit colours;
    // the latter needs 64-bit formatting.
    const std::pair<int64_t, const char *> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {-1234, "-1,234"},
        {16777216, "16,777,216"},
        {281474976710656LL, "281,474,976,710,656"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(count_text(c.first), c.second);
    char16_t small[4];
    // Four units hold "1,2" and the terminator, and the result is the length written, not the
    // length needed.
    EXPECT_EQ(format_color_count(1234567, small, 4), 3);
    EXPECT_EQ(small[3], 0);

    // In the user's number form the locale's separator groups, as format_text's "%," does;
    // a locale without grouping writes none.
    const struct
    {
        char16_t separator;
        const char *text;
    } locales[] = {{u'.', "1.234.567"}, {u'\u00a0', "1\u00a0234\u00a0567"}, {0, "1234567"}};
    for (const auto &l : locales)
    {
        set_locale_separators(u',', l.separator);
        end_c_number_format();
        char16_t expected[32];
        format_text(expected, 32, u"%,", 1234567);
        const std::string text = count_text(1234567);
        // The text is taken before this call and compared after it, so just the formatting runs in
        // the user's number form.
        begin_c_number_format();
        EXPECT_EQ(text, l.text);
        EXPECT_EQ(text, utf16_to_utf8(expected));
    }
    set_locale_separators(u'.', u',');
}

TEST(count_colors, radix_sorts_match_ordinary_sorting)
{
    std::mt19937_64 rng(7);
    std::vector<uint32_t> a(5000);
    // The random shift spreads the keys over all magnitudes; a shift of 31 leaves 0 or 1, so
    // repeats occur as well.
    for (auto &k : a)
        k = uint32_t(rng()) >> (rng() % 32);
    std::vector<uint32_t> sorted = a;
    std::sort(sorted.begin(), sorted.end());
    // Both bounds are inclusive, hence size - 1. The last argument is the index of the key's
    // highest bit: 31 here, 63 for 64-bit keys.
    radix_sort32(a.data(), 0, int64_t(a.size()) - 1, 31);
    EXPECT_EQ(a, sorted);
    // The distinct count relies on equal keys being neighbours, so it must follow the sort.
    EXPECT_EQ(count_sorted_distinct32(a.data(), int64_t(a.size())),
              int64_t(std::set<uint32_t>(a.begin(), a.end()).size()));

    std::vector<uint64_t> b(5000);
    for (auto &k : b)
        k = rng() >> (rng() % 64);
    // An all-ones key makes sure the top bit and the largest value are covered.
    b[10] = ~uint64_t(0);
    std::vector<uint64_t> sorted64 = b;
    std::sort(sorted64.begin(), sorted64.end());
    radix_sort64(b.data(), 0, int64_t(b.size()) - 1, 63);
    EXPECT_EQ(b, sorted64);
    // A sub-range only.
    std::vector<uint32_t> c = {9, 8, 7, 6, 5, 4};
    // Indices 1 to 4 hold 8, 7, 6, 5 and are sorted; the 9 and 4 outside must stay put.
    radix_sort32(c.data(), 1, 4, 31);
    EXPECT_EQ(c, (std::vector<uint32_t>{9, 5, 6, 7, 8, 4}));
    EXPECT_EQ(count_sorted_distinct64(nullptr, 0), 0);
}

TEST(count_colors, rgb48_matches_a_set_of_keys)
{
    test_buffer image(pixel_type_rgb48, 301, 203);
    std::mt19937 rng(3);
    std::set<uint64_t> keys;
    fill_pixels(image.get(),
                [&](int, int, int *r, int *g, int *b)
                {
                    *r = int(rng() % 5) * 13;
                    *g = int(rng() % 7) * 4000;
                    *b = int(rng() % 11);
                    // Each channel gets its own 16 bits, so two keys are equal exactly when the
                    // pixels are. At most 5 * 7 * 11 = 385 keys arise from 61,103 pixels.
                    keys.insert(uint64_t(*r) << 32 | uint64_t(*g) << 16 | uint64_t(*b));
                });
    EXPECT_EQ(count_of(image.get()), int64_t(keys.size()));
}

// The 16-bit count splits the keys over buckets and threads: the same answer at any thread
// count, for images of one row or one pixel as for large ones with many repeats.
TEST(count_colors, rgb48_counts_agree_with_a_set_at_every_thread_count)
{
    const struct
    {
        int w, h, modulus;
    } sizes[] = {{1, 1, 5}, {777, 1, 300}, {1, 555, 50000}, {700, 600, 150000}};
    for (const auto &s : sizes)
    {
        test_buffer image(pixel_type_rgb48, s.w, s.h);
        std::set<uint64_t> keys;
        uint64_t seed = 11;
        fill_pixels(image.get(),
                    [&](int, int, int *r, int *g, int *b)
                    {
                        // Unsigned overflow wraps, which this generator relies on. Shifting by 33
                        // keeps the better-mixed high bits and leaves a 31-bit number.
                        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                        const int v = int((seed >> 33) % uint64_t(s.modulus));
                        *r = v * 7 % 65536;
                        *g = 65535 - v % 9973;
                        *b = v % 3;
                        keys.insert(uint64_t(*r) << 32 | uint64_t(*g) << 16 | uint64_t(*b));
                    });
        for (int32_t threads : {1, 2, 3, 8})
        {
            set_processor_count(threads);
            EXPECT_EQ(count_of(image.get()), int64_t(keys.size())) << s.w << "x" << s.h << " on " << threads;
        }
    }
    // The count is shared by the whole process; without this, later tests would run with the 8 set
    // last.
    set_processor_count(0);
}

TEST(count_colors, MillionsOfColoursAgreeWithImageMagick)
{
    // The image has 1,235,432 pixels, 865 more than the distinct colours, so every colour occurs
    // and a few occur twice.
    const int w = 1111, h = 1112, distinct = 1234567;
    test_buffer image(pixel_type_rgb24, w, h);
    // Odd multiples modulo 2^24 are all different; indices past the count repeat.
    auto colour = [&](int64_t i) { return uint32_t((i % distinct) * 2654435761u) & 0xFFFFFF; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint32_t c = colour(int64_t(y) * w + x);
            set_pixel(image.get(), x, y, int(c >> 16), int((c >> 8) & 255), int(c & 255));
        }
    const int64_t n = count_of(image.get());
    EXPECT_EQ(n, distinct);
    EXPECT_EQ(count_text(n), "1,234,567");

    const std::string convert = find_program("convert");
    if (convert.empty())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string path = test_scratch_path("count_colors.ppm");
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> line(size_t(w) * 3);
    // PPM stores the top row first and R, G, B order, while the buffer starts at the bottom row
    // and holds B, G, R.
    for (int y = h - 1; y >= 0; --y)
    {
        for (int x = 0; x < w; ++x)
        {
            const uint8_t *p = image.b.rows[y] + 3 * x;
            line[3 * x] = p[2];
            line[3 * x + 1] = p[1];
            line[3 * x + 2] = p[0];
        }
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
    std::string printed;
    // "%k" prints the number of unique colours and "info:" sends it to standard output, which
    // run_program collects.
    const bool ran = run_program({convert, path, "-format", "%k", "info:"}, &printed);
    // Removed before the assertion, which would leave the test early and keep the file.
    std::remove(path.c_str());
    ASSERT_TRUE(ran) << printed;
    EXPECT_EQ(std::atoll(printed.c_str()), n);
}

namespace
{

struct box_seen
{
    std::u16string text, caption;
    int boxes = 0;
};

// Matches the headless message box hook; context is the box_seen given when the hook was set. Both
// strings are copied, so they may be read after the box is gone.
int record_box(HWND, const char16_t *text, const char16_t *caption, UINT, void *context)
{
    box_seen *seen = static_cast<box_seen *>(context);
    seen->text = text;
    seen->caption = caption;
    ++seen->boxes;
    return 1;
}

} // namespace

TEST(count_colors, command_shows_the_count_in_a_message_box)
{
    auto img = std::make_unique<image>();
    std::memset(static_cast<void *>(img.get()), 0, sizeof(image));
    ASSERT_FALSE(alloc_pixel_buffer(&img->output, pixel_type_rgb24, 40, 30, 72.0));
    // Green follows from x and blue is fixed, so the 40 columns give 40 colours however many rows
    // repeat them.
    fill_pixels(&img->output,
                [](int x, int, int *r, int *g, int *b)
                {
                    *r = x;
                    *g = x % 3;
                    *b = 0;
                });
    box_seen seen;
    headless_set_message_box_hook(record_box, &seen);
    count_colors(img.get());
    // A float image is not counted and shows nothing.
    pixel_buffer keep = img->output;
    // keep now holds the first buffer's pointers, so clearing output loses nothing and both
    // buffers can be freed below.
    img->output = pixel_buffer{};
    ASSERT_FALSE(alloc_pixel_buffer(&img->output, pixel_type_float_rgb, 2, 2, 72.0));
    count_colors(img.get());
    count_colors(nullptr);
    // The hook points at the local seen, so it must be cleared before the test returns.
    headless_set_message_box_hook(nullptr, nullptr);
    free_pixel_buffer(&img->output);
    free_pixel_buffer(&keep);
    EXPECT_EQ(seen.boxes, 1);
    EXPECT_EQ(seen.text, u"40");
    EXPECT_EQ(seen.caption, u"Number of Unique Colors");
}
