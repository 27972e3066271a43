#include "image/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/bit_rows.h"
#include "image/strip_runner.h"
#include "tests/support/test_buffer.h"

namespace
{

// One gray 8-bit row of the given samples.
void fill_row(pixel_buffer *b, int y, std::vector<int> values)
{
    for (size_t x = 0; x < values.size(); x++)
        b->rows[y][x] = uint8_t(values[x]);
}

std::vector<int> row_of(const pixel_buffer *b, int y)
{
    return std::vector<int>(b->rows[y], b->rows[y] + b->width);
}

uint64_t checksum(const pixel_buffer *b)
{
    uint64_t h = 1469598103934665603ull;
    const size_t bytes = size_t(get_pixel_row_bytes(b->type, b->width));
    for (int y = 0; y < b->height; y++)
        for (size_t i = 0; i < bytes; i++)
            h = (h ^ b->rows[y][i]) * 1099511628211ull;
    return h;
}

void fill_noise(pixel_buffer *b, uint32_t seed)
{
    const size_t bytes = size_t(get_pixel_row_bytes(b->type, b->width));
    for (int y = 0; y < b->height; y++)
        for (size_t i = 0; i < bytes; i++)
        {
            seed = seed * 1664525u + 1013904223u;
            b->rows[y][i] = uint8_t(seed >> 24);
        }
}

uint8_t stop_now()
{
    return 1;
}

} // namespace

TEST(resample, integer_weights_follow_the_kernels)
{
    struct row
    {
        int method;
        double a, g;
        std::vector<int> weights;
    } rows[] = {
        {resample_bilinear, 0, 0.25, {0, 191, 63, 0}},     {resample_bilinear, 0, 0.5, {0, 127, 127, 0}},
        {resample_bicubic, -1, 0.5, {-31, 159, 159, -31}}, {resample_bicubic, -0.75, 0.25, {-26, 224, 66, -8}},
        {resample_lanczos2, 0, 0.5, {-16, 146, 146, -16}}, {resample_lanczos3, 0, 0.5, {6, -34, 155, 155, -34, 6}},
    };
    for (const auto &r : rows)
    {
        const int n = resample_taps(r.method), lo = -(n / 2 - 1);
        std::vector<int> got;
        for (int k = 0; k < n; k++)
            got.push_back(resample_weight(resample_kernel(lo + k - r.g, r.a, r.method)));
        EXPECT_EQ(got, r.weights) << "method " << r.method << " g " << r.g;
    }
    EXPECT_EQ(resample_kernel(0.5, -1, 9), 0);
    EXPECT_EQ(resample_taps(resample_lanczos4), 8);
}

// Known rows: bilinear 2 -> 5 at positions 0, .25, .5, .75, 1; Bicubic next to the left edge
// leaving out column -1 (159·10 + 159·200 - 31·30) / 287; overshoot held to 0..255; reduction
// by a clamped run of non-negative weights; Nearest Neighbor rounding half up.
TEST(resample, rows_of_known_values)
{
    struct row
    {
        std::vector<int> source;
        int width, method;
        double a;
        std::vector<int> expect;
    } rows[] = {
        {{0, 255}, 5, resample_bilinear, 0, {0, 63, 127, 191, 255}},
        {{10, 200, 30, 40}, 7, resample_bicubic, -1, {10, 113, 200, 136, 30, 17, 40}},
        {{0, 0, 255, 255}, 7, resample_bicubic, -1, {0, 0, 0, 127, 255, 255, 255}},
        {{255, 255, 0, 0}, 7, resample_bicubic, -1, {255, 255, 255, 127, 0, 0, 0}},
        {{0, 100, 200, 255}, 2, resample_bilinear, 0, {33, 236}},
        {{10, 20, 30}, 2, resample_nearest, 0, {10, 30}},
        {{10, 20}, 3, resample_nearest, 0, {10, 20, 20}},
    };
    for (const auto &r : rows)
    {
        test_buffer src(pixel_type_gray8, int(r.source.size()), 1), dst;
        fill_row(src.get(), 0, r.source);
        ASSERT_FALSE(resample_image(src.get(), dst.get(), r.width, 1, 50, r.method, r.a, false));
        EXPECT_EQ(row_of(dst.get(), 0), r.expect) << "method " << r.method << " to " << r.width;
        EXPECT_EQ(dst.b.resolution, 50);
    }
}

TEST(resample, enlarging_keeps_the_samples_it_lands_on_and_the_edges_of_narrow_outputs)
{
    // 4 x 3 -> 7 x 5 puts every second output sample on a source sample in both directions.
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb48})
        for (int method = resample_bilinear; method <= resample_lanczos4; method++)
        {
            test_buffer src(type, 4, 3), dst;
            fill_noise(src.get(), 7);
            ASSERT_FALSE(resample_image(src.get(), dst.get(), 7, 5, 72, method, -1, false));
            const int size = get_pixel_size(type);
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < 4; x++)
                    EXPECT_EQ(std::memcmp(dst.b.rows[2 * y] + 2 * x * size, src.b.rows[y] + x * size, size_t(size)), 0)
                        << "type " << type << " method " << method << " at " << x << "," << y;
        }

    // One output column reads source columns 0 and 1 only; one output row rows 0 to 2.
    test_buffer src(pixel_type_gray8, 5, 5), a, b;
    fill_noise(src.get(), 3);
    ASSERT_FALSE(resample_image(src.get(), a.get(), 1, 1, 72, resample_bicubic, -1, false));
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 5; x++)
            if (x > 1 || y > 2)
                src.b.rows[y][x] ^= 0xff;
    ASSERT_FALSE(resample_image(src.get(), b.get(), 1, 1, 72, resample_bicubic, -1, false));
    EXPECT_EQ(a.b.rows[0][0], b.b.rows[0][0]);
    src.b.rows[2][1] = src.b.rows[2][1] < 128 ? 255 : 0;
    ASSERT_FALSE(resample_image(src.get(), b.get(), 1, 1, 72, resample_bicubic, -1, false));
    EXPECT_NE(a.b.rows[0][0], b.b.rows[0][0]);
}

TEST(resample, copies_unpacks_bilevel_and_makes_nearest_copies)
{
    test_buffer src(pixel_type_rgb24, 6, 4), dst;
    fill_noise(src.get(), 11);
    const uint8_t profile[4] = {1, 2, 3, 4};
    ASSERT_FALSE(set_pixel_buffer_profile(src.get(), profile, 4));
    ASSERT_FALSE(resample_image(src.get(), dst.get(), 6, 4, 240, resample_lanczos3, 0, true));
    EXPECT_EQ(dst.b.resolution, 240);
    EXPECT_EQ(checksum(dst.get()), checksum(src.get()));
    ASSERT_FALSE(resample_image(src.get(), dst.get(), 9, 2, 240, resample_bilinear, 0, false));
    ASSERT_EQ(dst.b.profile_size, 4);
    EXPECT_EQ(dst.b.profile[3], 4);

    // Bilevel: a plain copy when the size stays, else gray with black 0 and white 255.
    test_buffer bits(pixel_type_bilevel, 8, 2);
    for (int x = 0; x < 8; x++)
        put_bit(bits.b.rows[0], x, x % 2);
    ASSERT_FALSE(resample_image(bits.get(), dst.get(), 8, 2, 72, resample_nearest, 0, false));
    EXPECT_EQ(dst.b.type, pixel_type_bilevel);
    ASSERT_FALSE(resample_image(bits.get(), dst.get(), 15, 2, 72, resample_nearest, 0, false));
    EXPECT_EQ(dst.b.type, pixel_type_gray8);
    EXPECT_EQ(row_of(dst.get(), 0), (std::vector<int>{0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255}));
    ASSERT_FALSE(resample_image(bits.get(), dst.get(), 15, 2, 72, resample_bilinear, 0, false));
    EXPECT_EQ(dst.b.rows[0][1], 127);

    // The nearest copy truncates: 2 -> 3 picks 0, 0, 1 and 3 -> 2 picks 0, 2, at 100 dpi.
    test_buffer gray(pixel_type_gray8, 3, 1);
    fill_row(gray.get(), 0, {10, 20, 30});
    ASSERT_FALSE(set_pixel_buffer_profile(gray.get(), profile, 4));
    ASSERT_FALSE(resample_image_nearest(gray.get(), dst.get(), 2, 1));
    EXPECT_EQ(row_of(dst.get(), 0), (std::vector<int>{10, 30}));
    EXPECT_EQ(dst.b.resolution, 100);
    EXPECT_EQ(dst.b.profile, nullptr);
    test_buffer pair(pixel_type_gray8, 2, 1);
    fill_row(pair.get(), 0, {10, 20});
    ASSERT_FALSE(resample_image_nearest(pair.get(), dst.get(), 3, 1));
    EXPECT_EQ(row_of(dst.get(), 0), (std::vector<int>{10, 10, 20}));
    ASSERT_FALSE(resample_image_nearest(bits.get(), dst.get(), 3, 2));
    EXPECT_EQ(dst.b.type, pixel_type_bilevel);
    EXPECT_EQ(dst.b.rows[0][0] >> 5, 0b011);
    // The threaded Nearest Neighbor copies whole pixels from the rounded index tables, up to the
    // last column, in every type (the 8-bit rows go by blocks of eight pixels and a tail).
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48,
                          pixel_type_float_gray, pixel_type_float_rgb})
        for (auto size : {std::pair{6, 1}, std::pair{13, 3}, std::pair{17, 9}, std::pair{29, 20}, std::pair{61, 40}})
        {
            test_buffer colour(type, 37, 21);
            fill_noise(colour.get(), 23);
            ASSERT_FALSE(
                resample_image(colour.get(), dst.get(), size.first, size.second, 72, resample_nearest, 0, false));
            auto index = [](int i, int s, int d) { return d == 1 ? 0 : ((d - 1) / 2 + i * (s - 1)) / (d - 1); };
            const int n = get_pixel_size(type);
            int off = 0;
            for (int y = 0; y < size.second; y++)
                for (int x = 0; x < size.first; x++)
                    off += std::memcmp(dst.b.rows[y] + n * x,
                                       colour.b.rows[index(y, 21, size.second)] + n * index(x, 37, size.first),
                                       size_t(n)) != 0;
            EXPECT_EQ(off, 0) << "type " << type << " " << size.first << " x " << size.second;
        }

    // Growing a flat area keeps it flat; no size fails.
    test_buffer flat(pixel_type_gray8, 4, 4);
    for (int y = 0; y < 4; y++)
        std::memset(flat.b.rows[y], 77, 4);
    ASSERT_FALSE(resample_image(flat.get(), dst.get(), 9, 7, 100, resample_bicubic, -0.75, false));
    EXPECT_EQ(dst.b.rows[0][0], 77);
    EXPECT_EQ(dst.b.rows[6][8], 77);
    EXPECT_EQ(dst.b.rows[3][4], 77);
    // Shrinking one keeps it flat too, up to the edges where the weights are renormalised.
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
        for (int method = resample_bilinear; method <= resample_lanczos4; method++)
        {
            test_buffer big(type, 150, 120), small;
            for (int y = 0; y < 120; y++)
                std::memset(big.b.rows[y], 200, size_t(big.b.row_bytes));
            ASSERT_FALSE(resample_image(big.get(), small.get(), 100, 50, 100, method, -0.75, false));
            int off = 0;
            for (int y = 0; y < 50; y++)
                for (int i = 0; i < 100 * get_pixel_size(type); i++)
                    off += small.b.rows[y][i] != 200;
            EXPECT_EQ(off, 0) << "type " << type << " method " << method;
        }
    EXPECT_TRUE(resample_image(flat.get(), dst.get(), 0, 3, 100, resample_bilinear, -1.0, false));
}

TEST(resample, output_does_not_depend_on_the_thread_count_and_a_stop_fails_the_call)
{
    test_buffer src(pixel_type_rgb48, 1000, 700);
    fill_noise(src.get(), 5);
    for (int method = resample_nearest; method <= resample_lanczos4; method++)
        for (auto size : {std::pair{1290, 911}, std::pair{433, 301}, std::pair{1000, 350}})
        {
            uint64_t first = 0;
            for (int threads : {1, 2, 8})
            {
                set_processor_count(threads);
                test_buffer dst;
                ASSERT_FALSE(resample_image(src.get(), dst.get(), size.first, size.second, 72, method, -1, false));
                if (threads == 1)
                    first = checksum(dst.get());
                else
                    EXPECT_EQ(checksum(dst.get()), first) << "method " << method << " threads " << threads;
            }
        }
    set_processor_count(0);

    auto saved = strip_hooks.batch_stop_request;
    strip_hooks.batch_stop_request = stop_now;
    test_buffer dst;
    EXPECT_TRUE(resample_image(src.get(), dst.get(), 500, 350, 72, resample_bicubic, -1, true));
    EXPECT_TRUE(resample_image(src.get(), dst.get(), 500, 350, 72, resample_nearest, 0, false));
    strip_hooks.batch_stop_request = saved;
}

namespace
{

// Smooth shading with fine texture, as photographs have: most pairs of neighbours differ a
// little, so sums near a level's edge are common.
void fill_shaded_texture(pixel_buffer *b)
{
    const int channels =
        get_pixel_size(b->type) / (b->type == pixel_type_gray16 || b->type == pixel_type_rgb48 ? 2 : 1);
    uint32_t seed = 99;
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
            for (int c = 0; c < channels; c++)
            {
                seed = seed * 1664525u + 1013904223u;
                const double v = 0.5 + 0.4 * std::sin(x / (11.0 + 7 * c) + y / 17.0) + (seed >> 28) / 400.0;
                const size_t i = size_t(x) * size_t(channels) + size_t(c);
                if (b->type == pixel_type_gray16 || b->type == pixel_type_rgb48)
                    reinterpret_cast<uint16_t *>(b->rows[y])[i] = uint16_t(v * 65535);
                else
                    b->rows[y][i] = uint8_t(v * 255);
            }
}

struct resample_vector_level_for_test
{
    explicit resample_vector_level_for_test(int level) { set_resample_vector_level(level); }
    ~resample_vector_level_for_test() { set_resample_vector_level(2); }
};

} // namespace

// The vector kernels (the AVX2 ones, then all the processor has) against the plain loops on the
// same tables: every sample equal, for shading and noise, at 2:1 and just off it, at the byte
// permutes' reach (2.5:1) and past it, enlarged twice and three times (edge outputs that take
// all of one sample), and in rows so narrow that the last groups read up to the row's end.
TEST(resample, vector_kernels_equal_the_plain_loops)
{
    struct size_case
    {
        int source_width, source_height, width, height;
    } cases[] = {{600, 200, 300, 100}, {601, 97, 300, 48}, {640, 64, 256, 31}, {640, 64, 200, 20},
                 {97, 61, 194, 122},   {203, 67, 150, 50}, {37, 9, 17, 4},     {48, 5, 16, 2},
                 {40, 13, 120, 39}};
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (const size_case &c : cases)
            for (bool noise : {false, true})
            {
                test_buffer src(type, c.source_width, c.source_height);
                if (noise)
                    fill_noise(src.get(), uint32_t(c.width));
                else
                    fill_shaded_texture(src.get());
                const size_t bytes = size_t(get_pixel_row_bytes(type, c.width));
                for (int method = resample_bilinear; method <= resample_lanczos4; method++)
                {
                    test_buffer out[3];
                    for (int level = 0; level < 3; level++)
                    {
                        resample_vector_level_for_test kernels(level);
                        ASSERT_FALSE(
                            resample_image(src.get(), out[level].get(), c.width, c.height, 72, method, -0.5, false));
                    }
                    for (int level = 1; level < 3; level++)
                        for (int y = 0; y < c.height; y++)
                            ASSERT_EQ(std::memcmp(out[level].b.rows[y], out[0].b.rows[y], bytes), 0)
                                << "level " << level << " type " << type << " " << c.source_width << " x "
                                << c.source_height << " to " << c.width << " x " << c.height << " method " << method
                                << (noise ? " noise" : " shading") << " row " << y;
                }
            }
}

// The 8-bit arithmetic (16-bit coefficients, whole vectors of taps) against the 16-bit one on
// the same samples times 257, one axis at a time: each 8-bit sample stays within a level, plus
// what the 16-bit coefficients' rounding adds over a dozen taps.
TEST(resample, eight_bit_samples_stay_within_a_level_of_the_16_bit_arithmetic)
{
    struct axis_case
    {
        int width, height;
    } sizes[] = {{61, 67}, {517, 67}, {203, 20}, {203, 150}, {29, 67}};
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
    {
        const int channels = type == pixel_type_rgb24 ? 3 : 1;
        test_buffer src(type, 203, 67), wide(type == pixel_type_rgb24 ? pixel_type_rgb48 : pixel_type_gray16, 203, 67);
        fill_noise(src.get(), 17);
        for (int y = 0; y < 67; y++)
            for (int i = 0; i < 203 * channels; i++)
                reinterpret_cast<uint16_t *>(wide.b.rows[y])[i] = uint16_t(src.b.rows[y][i] * 257);
        for (const auto &s : sizes)
            for (int method = resample_bilinear; method <= resample_lanczos4; method++)
            {
                test_buffer narrow_out, wide_out;
                ASSERT_FALSE(resample_image(src.get(), narrow_out.get(), s.width, s.height, 72, method, -0.75, false));
                ASSERT_FALSE(resample_image(wide.get(), wide_out.get(), s.width, s.height, 72, method, -0.75, false));
                double worst = 0;
                for (int y = 0; y < s.height; y++)
                    for (int i = 0; i < s.width * channels; i++)
                        worst = std::max(worst, std::abs(narrow_out.b.rows[y][i] -
                                                         reinterpret_cast<uint16_t *>(wide_out.b.rows[y])[i] / 257.0));
                EXPECT_LE(worst, 1.2)
                    << "type " << type << " method " << method << " to " << s.width << " x " << s.height;
            }
    }
    // Narrow rows made wider and narrower: outputs that drop zero taps at their ends start a tap
    // later, so the first taps do not rise steadily, and no vector read may pass the row's end
    // (the sanitizers watch the reads of the row filtered down the rows).
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
        for (int width : {16, 28, 40, 52})
            for (int method = resample_bilinear; method <= resample_lanczos4; method++)
            {
                test_buffer src(type, width, 3), out;
                fill_noise(src.get(), uint32_t(width));
                for (int size = width / 3 + 1; size <= 3 * width; size++)
                    ASSERT_FALSE(resample_image(src.get(), out.get(), size, 4, 72, method, -0.75, false));
            }
}

namespace
{

// The exact quotient (sum of weight x sample) / (sum of weights) of output i along one axis, from
// the integer weights as the resampling rules give them.
double exact_quotient(const std::vector<int> &line, int i, int size, bool vertical, int method, double parameter)
{
    const int s = int(line.size());
    const double e = size == 1 ? (vertical ? 1.0 : 0.0) : double(s - 1) / (size - 1);
    const double p = i * e;
    const int l = int(p);
    const double g = p - l;
    long long sum = 0, divisor = 0;
    if (size > s)
    {
        if (l >= s - 1)
            return line[size_t(s - 1)];
        if (vertical && int(255 * g) == 0)
            return line[size_t(l)];
        const int taps = resample_taps(method);
        for (int t = -(taps / 2 - 1); t <= taps / 2; t++)
            if (l + t >= 0 && l + t < s)
            {
                const int w = resample_weight(resample_kernel(t - g, parameter, method));
                sum += (long long)w * line[size_t(l + t)];
                divisor += w;
            }
    }
    else
    {
        const int big_e = int(e);
        const double r = double(s) / size;
        for (int o = -(big_e + 1); o <= big_e + 1; o++)
            if (l + o >= 0 && l + o < s)
            {
                int w = resample_weight(resample_kernel((o - g) / r, parameter, method));
                if (!vertical)
                    w = std::clamp(w, 0, 255);
                sum += (long long)w * line[size_t(l + o)];
                divisor += w;
            }
    }
    return double(sum) / double(divisor == 0 ? 1 : divisor);
}

} // namespace

// 16-bit samples along either axis against the exact quotients of the integer weights: each
// output is the truncated quotient, give or take a rounding within a quarter of a level (the
// coefficients' own rounding), over shrinks and enlargements of ragged sizes in every filtered
// method.  A flat area stays exactly flat even on a wide shrink.
TEST(resample, sixteen_bit_samples_are_the_truncated_quotients_of_the_weights)
{
    const int width = 203, height = 67;
    for (uint32_t type : {pixel_type_gray16, pixel_type_rgb48})
    {
        const int channels = type == pixel_type_rgb48 ? 3 : 1;
        test_buffer src(type, width, height);
        fill_noise(src.get(), 29);
        for (int ch = 0; ch < channels; ch++)
        {
            auto sample = [&](const pixel_buffer *b, int x, int y)
            { return int(reinterpret_cast<uint16_t *>(b->rows[y])[x * channels + ch]); };
            for (int method = resample_bilinear; method <= resample_lanczos4; method++)
                for (bool vertical : {false, true})
                    for (int size : {19, 61, 101, 150, 517})
                    {
                        const int s = vertical ? height : width;
                        if (size == s)
                            continue;
                        test_buffer out;
                        ASSERT_FALSE(resample_image(src.get(), out.get(), vertical ? width : size,
                                                    vertical ? size : height, 72, method, -0.75, false));
                        int off = 0;
                        for (int across = 0; across < (vertical ? width : height); across++)
                        {
                            std::vector<int> line(static_cast<size_t>(s));
                            for (int k = 0; k < s; k++)
                                line[size_t(k)] =
                                    vertical ? sample(src.get(), across, k) : sample(src.get(), k, across);
                            for (int i = 0; i < size; i++)
                            {
                                const double q = exact_quotient(line, i, size, vertical, method, -0.75);
                                const int got = vertical ? sample(out.get(), across, i) : sample(out.get(), i, across);
                                const int low = std::clamp(int(std::floor(q - 0.25)), 0, 65535);
                                const int high = std::clamp(int(std::floor(q + 0.25)), 0, 65535);
                                off += got < low || got > high;
                            }
                        }
                        EXPECT_EQ(off, 0) << "type " << type << " method " << method
                                          << (vertical ? " rows " : " columns ") << s << " to " << size;
                    }
        }
    }

    for (uint32_t type : {pixel_type_gray16, pixel_type_rgb48})
        for (int method = resample_bilinear; method <= resample_lanczos4; method++)
        {
            test_buffer big(type, 1030, 700), small;
            for (int y = 0; y < 700; y++)
                std::fill_n(reinterpret_cast<uint16_t *>(big.b.rows[y]), 1030 * (type == pixel_type_rgb48 ? 3 : 1),
                            uint16_t(54321));
            ASSERT_FALSE(resample_image(big.get(), small.get(), 97, 61, 100, method, -0.75, false));
            int off = 0;
            for (int y = 0; y < 61; y++)
                for (int i = 0; i < 97 * (type == pixel_type_rgb48 ? 3 : 1); i++)
                    off += reinterpret_cast<uint16_t *>(small.b.rows[y])[i] != 54321;
            EXPECT_EQ(off, 0) << "type " << type << " method " << method;
        }
}
