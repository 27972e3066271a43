/*
 * Checks the table of transformation commands and the functions that look rows up, count their
 * uses and keep their window placements. The table is one global array that ends at a row with a
 * null command, and sorting it moves rows, so most checks find a row by command or menu id and not
 * by position. The fixture sets the use counts back to zero before each of its tests, since counts
 * left by one test would change the next sort. The last test leaves the look-ups and reruns an
 * image in a small tree, to show that a recompute reaches the row's run entry.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "transformations/transformation_table.h"
#include "image/image_record.h"
#include "image/tree_bypass.h"
#include "platform/unicode.h"

namespace
{

struct table_fixture : testing::Test
{
    void SetUp() override
    {
        // The row with the null command ends the walk and is itself left untouched.
        for (transformation_entry *row = transformation_table; row->command; row++)
            row->usage_count = 0;
    }
};

// An image that carries only a command line.
struct image_with_line
{
    image img{};
    std::u16string line;
    // The image points into the buffer of line, so the two must stay together: the pointer in a
    // copy of this struct would still lead to the first one's text.
    explicit image_with_line(const char16_t *text) : line(text) { img.command_line = line.data(); }
};

} // namespace

// Each row's entries come from its file's descriptor, or for the tools and the batch steps of the
// layers above from install_program_hooks, which the tests' main runs as the program does.
TEST_F(table_fixture, rows_are_complete_and_unique)
{
    // A set drops duplicates, so two rows with the same command or menu id would leave it smaller
    // than the row count.
    std::set<std::u16string> commands;
    std::set<int> ids;
    int n = 0;
    for (const transformation_entry *row = transformation_table; row->command; row++, n++)
    {
        commands.insert(row->command);
        ids.insert(row->menu_id);
        EXPECT_NE(row->title, nullptr);
        EXPECT_TRUE(row->run && row->open) << utf16_to_utf8(row->command) << " lacks an entry";
    }
    EXPECT_EQ(n, transformation_count);
    EXPECT_EQ(commands.size(), size_t(transformation_count));
    EXPECT_EQ(ids.size(), size_t(transformation_count));
    // Row 0 is read by position, which holds only while no sort has moved the rows.
    EXPECT_EQ(transformation_table[0].menu_id, 1222);
    EXPECT_EQ(find_transformation(u"layout")->mask_count, 256);
    EXPECT_EQ(find_transformation(u"layout")->extra_input_count, 257);
    EXPECT_EQ(find_transformation(u"clone")->extra_input_count, -1);
    EXPECT_EQ(find_transformation(u"Q13")->no_edit, 1);
    // One side is a std::u16string, so the texts are compared and not the two pointers.
    EXPECT_EQ(find_transformation(u"hue_saturation_chart")->title, std::u16string(u"Hue Sat Chart"));
}

TEST_F(table_fixture, use_counts_alias_and_sort)
{
    // bilateral_sharpen has no count of its own here: the 4 lands on the multipass_sharpen row.
    set_transformation_use_count(u"bilateral_sharpen", 4);
    EXPECT_EQ(find_transformation(u"multipass_sharpen")->usage_count, 4);
    set_transformation_use_count(u"no_such_thing", 4);

    sort_transformations_by_use();
    EXPECT_EQ(std::u16string(transformation_table[0].command), u"multipass_sharpen");
    // Five uses counted through the menu id beat the 4 set above, so saturation moves ahead of
    // multipass_sharpen at the next sort.
    count_transformation_use(1235);
    count_transformation_use(1235);
    count_transformation_use(1235);
    count_transformation_use(1235);
    count_transformation_use(1235);
    sort_transformations_by_use();
    EXPECT_EQ(std::u16string(transformation_table[0].command), u"saturation");
    EXPECT_EQ(find_transformation_by_menu_id(1262)->title, std::u16string(u"Gamma"));
}

TEST_F(table_fixture, placements_are_kept_per_row)
{
    WINDOWPLACEMENT p{};
    ASSERT_FALSE(get_initial_window_placement(u"saturation", &p));
    EXPECT_EQ(p.length, 0u);
    WINDOWPLACEMENT stored{sizeof(WINDOWPLACEMENT), 0, 1, {0, 0}, {0, 0}, {10, 20, 30, 40}};
    set_initial_window_placement(u"saturation", &stored);
    get_initial_window_placement(u"saturation", &p);
    // Three UINTs (12 bytes), two POINTs (16) and a RECT (16) make 44, the length stored above.
    EXPECT_EQ(p.length, 44u);
    EXPECT_EQ(p.rcNormalPosition.bottom, 40);
    reset_initial_window_placement(u"saturation");
    get_initial_window_placement(u"saturation", &p);
    EXPECT_EQ(p.length, 0u);

    // The sevens show that an unknown command returns true and leaves the caller's struct as it
    // was.
    WINDOWPLACEMENT untouched{7, 7, 7, {7, 7}, {7, 7}, {7, 7, 7, 7}};
    EXPECT_TRUE(get_initial_window_placement(u"nothing", &untouched));
    EXPECT_EQ(untouched.length, 7u);
}

TEST_F(table_fixture, image_look_ups)
{
    image_with_line gamma(u"gamma_adjust 0 gamma 1.2");
    char16_t title[256];
    int32_t id;
    get_transformation_title(&gamma.img, title, &id);
    EXPECT_EQ(std::u16string(title), u"Gamma");
    EXPECT_EQ(id, 1262);
    get_transformation_title(nullptr, title, &id);
    EXPECT_EQ(title[0], 0);
    EXPECT_EQ(id, -1);

    for (const char16_t *line : {u"bypass 0", u"Q13 0", u"process_or_skip 0", u"unknown 0"})
    {
        image_with_line img(line);
        EXPECT_FALSE(is_transformation_editable(&img.img));
    }
    image_with_line saturation(u"saturation 0");
    EXPECT_TRUE(is_transformation_editable(&saturation.img));
}

TEST_F(table_fixture, bypass_row_runs_and_opens_through_the_tree_entries)
{
    const transformation_entry *row = find_transformation(u"bypass");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->run, run_bypass);
    EXPECT_EQ(row->open, open_bypass);
    EXPECT_EQ(row->no_edit, 1);
}

TEST_F(table_fixture, input_counts_follow_the_table)
{
    // clone has an extra input count of -1, and its 3 inputs stay as given, while the 2 masks are
    // brought down to 1.
    int32_t inputs = 3, masks = 2;
    EXPECT_FALSE(check_input_counts(u"clone 0 x 1", &inputs, &masks));
    EXPECT_EQ(inputs, 3);
    EXPECT_EQ(masks, 1);
    for (const char16_t *line : {u"multipass_sharpen 0", u"bilateral_sharpen 0"})
    {
        inputs = 0;
        masks = 0;
        EXPECT_FALSE(check_input_counts(line, &inputs, &masks));
        EXPECT_EQ(masks, 1);
    }
    // An empty line and an unknown command both return true, and the 5 inputs must survive both
    // calls.
    inputs = 5;
    EXPECT_TRUE(check_input_counts(u"", &inputs, &masks));
    EXPECT_TRUE(check_input_counts(u"nothing 0", &inputs, &masks));
    EXPECT_EQ(inputs, 5);
}

#include "framework/recompute.h"
#include "tests/image/image_tree_fixture.h"

using table_recompute_test = image_tree_test;

TEST_F(table_recompute_test, recompute_runs_the_table_entry_of_a_command)
{
    // With no finder installed, the rerun has to find its entry in the table, where the row is
    // changed below.
    installed_transformation_finder = nullptr;
    transformation_entry *row = find_transformation(u"saturation");
    const transformation_run_entry saved = row->run;
    row->run = run_count_test;
    image *t = top(u"T");
    image *a = after(t, u"A");
    replace_text(&a->command_line, u"saturation 1.0");
    EXPECT_EQ(rerun_transformation(t, a), 0);
    // The row belongs to the global table, so its own entry goes back before the test ends.
    row->run = saved;
    EXPECT_EQ(tree_test().runs, (std::vector<image *>{a}));
}
