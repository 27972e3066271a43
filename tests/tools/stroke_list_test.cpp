// The stroke list's blocks: where points land as the list grows, what a reset keeps and what
// writes past the count leave behind.
#include <gtest/gtest.h>

#include "tools/stroke_list.h"

TEST(stroke_list, points_fill_blocks_of_4000_and_writes_past_the_count_add_cleared_blocks)
{
    stroke_list list;
    reset_stroke_list(&list);
    for (int32_t i = 0; i < stroke_block_points; i++)
        ASSERT_FALSE(append_stroke_point(&list, {i, -i, i * 0.5, i * 0.25, 0.5}));
    EXPECT_EQ(list.count, 4000);
    EXPECT_EQ(list.blocks.size(), 1u);
    stroke_point p;
    EXPECT_TRUE(get_stroke_point(&list, 4000, &p)) << "no second block yet";

    ASSERT_FALSE(append_stroke_point(&list, {7, 8, 9.5, 10.5, 0.25}));
    EXPECT_EQ(list.count, 4001);
    ASSERT_EQ(list.blocks.size(), 2u);
    EXPECT_EQ(list.blocks[1][0].x, 7) << "the 4001st point is the second block's first";
    ASSERT_FALSE(get_stroke_point(&list, 3999, &p));
    EXPECT_EQ(p.x, 3999);
    EXPECT_EQ(p.b, 3999 * 0.25);

    reset_stroke_list(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.blocks.size(), 1u);
    EXPECT_TRUE(get_stroke_point(&list, 4000, &p));

    // A write at 9000 of a one-block list adds two cleared blocks and leaves the count alone.
    ASSERT_FALSE(set_stroke_point(&list, 9000, {1, 2, 3, 4, 1}));
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.blocks.size(), 3u);
    ASSERT_FALSE(get_stroke_point(&list, 8500, &p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.c, 0);
    ASSERT_FALSE(get_stroke_point(&list, 9000, &p));
    EXPECT_EQ(p.a, 3);
}
