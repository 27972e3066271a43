// The cells of the hue-saturation wheel: the look-up, where each cell is centred, and the
// weights of a selection softened by a blur.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "masks/mask_hs_weights.h"
#include "tests/support/test_buffer.h"

TEST(hs_wheel_cells, the_look_up_of_hue_and_saturation)
{
    const struct
    {
        int hue, saturation, cell;
    } cases[] = {
        {0, 0, 0},         {3000, 0, 0},      {4096, 127, 0},    {0, 128, 1},       {0, 4096, 721},
        {2048, 4096, 769}, {4095, 4096, 816}, {4096, 4096, 816}, {2048, 2048, 193}, {0, 256, 1},
        {682, 256, 2},     {683, 256, 2},     {4096, 256, 6},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get_hs_wheel_cell(c.hue, c.saturation), c.cell) << c.hue << " " << c.saturation;
}

TEST(hs_wheel_cells, every_cell_centre_falls_in_its_own_cell)
{
    for (int ring = 0; ring <= 16; ring++)
        for (int l = 0; l < get_hs_wheel_ring_cells(ring); l++)
            ASSERT_EQ(get_hs_wheel_cell(get_hs_wheel_cell_hue(ring, l), ring * 256), get_hs_wheel_ring_first(ring) + l)
                << ring << " " << l;
    // Pale blue lies in ring 1, in the cell centred nearer blue (2731) than cyan (2048).
    int h, s, v;
    convert_rgb8_to_hsv12(239, 239, 255, &h, &s, &v);
    const int cell = get_hs_wheel_cell(h, s);
    ASSERT_EQ(cell, 4);
    const int centre = get_hs_wheel_cell_hue(1, cell - 1);
    EXPECT_LT(std::abs(centre - 2731), std::abs(centre - 2048));
}

TEST(hs_wheel_cells, weights_follow_the_bits_and_a_blur_keeps_a_cells_peak_on_it)
{
    test_buffer white(pixel_type_gray8, hs_wheel_picture_size, hs_wheel_picture_size);
    for (int y = 0; y < hs_wheel_picture_size; y++)
        std::fill(white.get()->rows[y], white.get()->rows[y] + hs_wheel_picture_size, 255);
    uint8_t cells[hs_wheel_cell_count];
    sample_hs_wheel(white.get(), cells);
    EXPECT_EQ(std::count(cells, cells + hs_wheel_cell_count, 255), hs_wheel_cell_count);

    uint8_t all[hs_selection_bytes];
    std::fill(all, all + hs_selection_bytes, 0xFF);
    compute_hs_cell_weights(all, cells, 0);
    EXPECT_EQ(std::count(cells, cells + hs_wheel_cell_count, 255), hs_wheel_cell_count);

    // One cell of ring 12 in either half of the ring: blurred, its own weight is its ring's largest.
    const int first = get_hs_wheel_ring_first(12);
    for (int l : {0, 5, 30, 47, 70, 71})
    {
        uint8_t bits[hs_selection_bytes] = {};
        set_bit(bits, first + l);
        compute_hs_cell_weights(bits, cells, 1);
        const uint8_t *ring = cells + first;
        EXPECT_EQ(*std::max_element(ring, ring + 72), ring[l]) << l;
        EXPECT_GT(ring[l], 0) << l;
    }
}
