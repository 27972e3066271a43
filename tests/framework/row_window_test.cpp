#include "framework/row_window.h"
#include "image/pixel_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{

// The pixel of (x, y) after clamping both to the buffer, as one byte per sample.
void reference_pixel(const pixel_buffer &buffer, int32_t x, int32_t y, int32_t size, uint8_t *out)
{
    x = std::clamp(x, 0, buffer.width - 1);
    y = std::clamp(y, 0, buffer.height - 1);
    const uint8_t *row = buffer.rows[y];
    if (buffer.type == pixel_type_bilevel)
        out[0] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    else
        memcpy(out, row + (int64_t)x * size, size);
}

TEST(row_window, copies_are_the_clamped_neighbourhood_of_each_row)
{
    struct
    {
        uint32_t type;
        int32_t size;
    } types[] = {{pixel_type_bilevel, 1},
                 {pixel_type_gray8, 1},
                 {pixel_type_rgb24, 3},
                 {pixel_type_gray16, 2},
                 {pixel_type_rgb48, 6}};
    struct
    {
        int32_t width, height;
    } sizes[] = {{1, 1}, {5, 1}, {1, 4}, {13, 6}};
    std::mt19937 random(7);
    for (auto type : types)
        for (auto dims : sizes)
        {
            pixel_buffer buffer{};
            ASSERT_FALSE(alloc_pixel_buffer(&buffer, type.type, dims.width, dims.height, 72.0));
            for (int32_t y = 0; y < dims.height; y++)
                for (int32_t i = 0; i < buffer.row_bytes; i++)
                    buffer.rows[y][i] = (uint8_t)random();
            for (int32_t n = 0; n <= 3; n++)
                for (int32_t first = 0; first < dims.height; first += 2)
                {
                    row_window window;
                    reset_row_window(&window);
                    ASSERT_FALSE(init_row_window(&buffer, first, n, &window));
                    ASSERT_EQ(window.row_size, (dims.width + 2 * n) * type.size);
                    // One fill past the top row: it repeats the top row's window.
                    for (int32_t centre = first; centre <= dims.height; centre++)
                    {
                        uint8_t **rows = advance_row_window(&window);
                        int32_t c = std::min(centre, dims.height - 1);
                        for (int32_t j = 0; j <= 2 * n; j++)
                            for (int32_t k = 0; k < dims.width + 2 * n; k++)
                            {
                                uint8_t expected[6];
                                reference_pixel(buffer, k - n, c - n + j, type.size, expected);
                                ASSERT_EQ(memcmp(rows[j] + k * type.size, expected, type.size), 0)
                                    << "type " << type.type << " " << dims.width << "x" << dims.height << " n " << n
                                    << " centre " << centre << " copy " << j << " position " << k;
                            }
                    }
                    free_row_window(&window);
                }
            free_pixel_buffer(&buffer);
        }
}

TEST(row_window, bilevel_bits_become_0_and_255)
{
    pixel_buffer buffer{};
    ASSERT_FALSE(alloc_pixel_buffer(&buffer, pixel_type_bilevel, 10, 1, 72.0));
    buffer.rows[0][0] = 0xA0; // pixels 0 and 2 set
    buffer.rows[0][1] = 0x40; // pixel 9 set
    row_window window;
    ASSERT_FALSE(init_row_window(&buffer, 0, 1, &window));
    uint8_t **rows = advance_row_window(&window);
    const uint8_t expected[12] = {255, 255, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255};
    for (int j = 0; j < 3; j++)
        EXPECT_EQ(memcmp(rows[j], expected, 12), 0);
    free_row_window(&window);
    free_pixel_buffer(&buffer);
}

TEST(row_window, refuses_float_types_and_frees_nothing_when_empty)
{
    pixel_buffer buffer{};
    ASSERT_FALSE(alloc_pixel_buffer(&buffer, pixel_type_float_rgb, 4, 4, 72.0));
    row_window window;
    EXPECT_TRUE(init_row_window(&buffer, 0, 1, &window));
    EXPECT_EQ(window.rows, nullptr);
    free_row_window(&window);
    reset_row_window(&window);
    free_row_window(&window);
    free_pixel_buffer(&buffer);
}

} // namespace
