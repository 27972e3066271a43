/*
 * Fills a temporary 24-bit buffer through the caller's function and saves it as a BMP.
 */
#include "tests/support/test_pictures.h"

#include <gtest/gtest.h>

#include "files/bmp.h"
#include "image/pixel_buffer.h"
#include "platform/unicode.h"

void write_test_bmp(const std::string &path, int width, int height,
                    const std::function<void(int x, int y, uint8_t *px)> &pixel, double resolution)
{
    pixel_buffer p{};
    // A failed allocation returns here, before pixel is called.
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, width, height, resolution));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixel(x, y, p.rows[y] + 3 * x);
    // EXPECT rather than ASSERT lets the buffer be freed even when writing fails.
    EXPECT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false)) << path;
    free_pixel_buffer(&p);
}
