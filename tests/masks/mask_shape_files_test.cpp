// Gradient, polygon and spline files: fractions of the mask size both ways, the readers'
// refusals, and the Save dialog's extension check.
#include "masks/mask_shape_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_dialogs.h"
#include "foundation/batch_state.h"
#include "platform/unicode.h"
#include "tests/masks/mask_test_support.h"
#include "tests/support/temp_folder.h"

namespace
{

// Owns a base buffer together with a mask state over it. The state is made on the heap because it
// needs the allocated buffer at construction, which happens only in the constructor's body.
struct shape_state
{
    pixel_buffer base{};
    test_mask_state *t = nullptr;
    shape_state(int w, int h)
    {
        alloc_pixel_buffer(&base, pixel_type_gray8, w, h, 72);
        t = new test_mask_state(&base);
    }
    ~shape_state()
    {
        // The state goes first, since it holds a pointer to the base buffer.
        delete t;
        free_pixel_buffer(&base);
    }
    mask_window_state *operator->() const { return t->s; }
    mask_window_state *get() const { return t->s; }
};

// Takes the string by value to hand the reader a writable buffer, so the caller's text stays as it
// was whatever the reader does to it. True means the text was refused.
bool read_text(int32_t kind, std::u16string text, mask_window_state *s)
{
    return read_mask_shape_text(kind, text.data(), text.size(), s);
}

TEST(mask_shape_files, gradients_and_shapes_travel_as_fractions)
{
    shape_state a(1000, 500);
    // The last pixel is at size - 1, and that is the divisor: 999 / 999 and 499 / 499 both give
    // 1.0000. Read back into 400 by 200, the same fractions land on 399 and 199.
    a->shape_x0 = 0, a->shape_y0 = 0, a->shape_x1 = 999, a->shape_y1 = 499;
    text_lines lines;
    make_mask_shape_file_text(mask_op_linear_gradient, a.get(), &lines);
    EXPECT_EQ(lines.text.substr(0, 65), u"Mask_Linear_Gradient 1.0\r\nendpoints 0.0000 0.0000 1.0000 1.0000\r\n");
    shape_state small(400, 200);
    ASSERT_FALSE(read_text(mask_op_linear_gradient, lines.text, small.get()));
    EXPECT_DOUBLE_EQ(small->shape_x1, 399);
    EXPECT_DOUBLE_EQ(small->shape_y1, 199);
    EXPECT_EQ(small->gradient_colorline.count, a->gradient_colorline.count);

    // Polygon points divide both coordinates by width - 1, unlike gradient endpoints, where y goes
    // by the height: 499 / 999 is written as 0.4995. Reading multiplies by 1999 and gives
    // 998.5005, so the rounding to four decimals stays visible in the result.
    append_mask_point(&a->point_list, 999, 499, -1);
    text_lines polygon;
    make_mask_shape_file_text(mask_op_polygon, a.get(), &polygon);
    EXPECT_EQ(polygon.text, u"Polygon 1.0\r\nvertex 1.0000 0.4995\r\nend\r\n");
    shape_state large(2000, 1000);
    ASSERT_FALSE(read_text(mask_op_polygon, polygon.text, large.get()));
    ASSERT_EQ(large->point_list.count, 1);
    EXPECT_DOUBLE_EQ(large->point_list.x[0], 1999);
    EXPECT_NEAR(large->point_list.y[0], 998.5005, 1e-9);
}

TEST(mask_shape_files, readers_refuse_malformed_text_cleanly)
{
    shape_state s(100, 50);
    // An old oval file: a plain oval.
    s->oval_gradient_roundness = 0.2, s->oval_gradient_shape = 1;
    // The file has no line for roundness or shape, so the odd values set before must give way to
    // 1.0 and 0 instead of surviving the read. Plain \n line ends are accepted too, although the
    // writer uses \r\n.
    EXPECT_FALSE(read_text(mask_op_oval_gradient, u"Mask_Oval_Gradient 1.0\nendpoints 0 0 1 1\nend\n", s.get()));
    EXPECT_DOUBLE_EQ(s->oval_gradient_roundness, 1.0);
    EXPECT_EQ(s->oval_gradient_shape, 0);

    const struct
    {
        int32_t kind;
        const char16_t *text;
        // The cases share one state, so their order matters: the spline text without an end line
        // leaves its two points behind, and the polygon text after it must find the list emptied.
        int vertices; // what stays read
    } bad[] = {
        {mask_op_polygon, u"Polygon 1.0 extra\nvertex 0 0\nend\n", 0},
        {mask_op_polygon, u"Spline 1.0\nvertex 0 0\nend\n", 0},
        {mask_op_spline, u"Spline 1.0\nvertex 0.1 0.1\nvertex 0.2 0.2\n", 2},
        {mask_op_polygon, u"Polygon 1.0\nvertex 0.1\nend\n", 0},
        {mask_op_polygon, u"Polygon 1.0\nvertex 0.1 nan\nend\n", 0},
        {mask_op_polygon, u"Polygon 1.0\nvertex 0.1 1e300\nend\n", 0},
        {mask_op_linear_gradient, u"Mask_Linear_Gradient 1.0\nendpoints 0 0 1\nend\n", 0},
        {mask_op_linear_gradient, u"Mask_Linear_Gradient 1.0\ncolor_line 99999\nend\n", 0},
        {mask_op_oval_gradient, u"Mask_Oval_Gradient 1.0\nstyle x\nend\n", 0},
    };
    batch_running = 1; // the version warning answers at once
    for (const auto &c : bad)
    {
        // Each text is ASCII and longer than 12 characters, so its start can be narrowed to name
        // the failing case.
        EXPECT_TRUE(read_text(c.kind, c.text, s.get())) << std::string(c.text, c.text + 12);
        EXPECT_EQ(s->point_list.count, c.vertices);
    }
    batch_running = 0;
    // Lines the reader does not know are passed over.
    EXPECT_FALSE(read_text(mask_op_polygon, u"Polygon 1.0\nnote 1\nvertex 0.5 0.25\nend\n", s.get()));
    EXPECT_EQ(s->point_list.count, 1);
}

std::vector<std::u16string> dialog_answers;
std::vector<std::u16string> dialog_proposals;
// Stands in for the file dialog. It records the name proposed in the buffer before overwriting it,
// then gives the next queued answer. True means cancelled, which is also the reply once the queue
// is empty.
bool answer_dialog(const char16_t *, char16_t *buffer, size_t size)
{
    dialog_proposals.push_back(buffer);
    if (dialog_answers.empty())
        return true;
    const std::u16string a = dialog_answers.front();
    dialog_answers.erase(dialog_answers.begin());
    // The extra 1 is for the terminating zero, which the copy below includes.
    if (a.size() + 1 > size)
        return true;
    std::copy(a.c_str(), a.c_str() + a.size() + 1, buffer);
    return false;
}

TEST(mask_shape_files, a_wrong_extension_asks_again_with_the_right_one)
{
    temp_folder folder;
    shape_state s(100, 50);
    s->current_kind = mask_op_polygon;
    append_mask_point(&s->point_list, 10, 20, -1);
    const std::string txt = folder.file("outline.txt");
    // The first answer has the wrong extension. The second drops the four characters of ".txt" and
    // adds the right one.
    dialog_answers = {utf8_to_utf16(txt), utf8_to_utf16(txt.substr(0, txt.size() - 4)) + u".polygon"};
    dialog_proposals.clear();
    file_dialog_answer_hook = answer_dialog;
    batch_running = 1;
    EXPECT_FALSE(save_shape_file(s.get()));
    ASSERT_EQ(dialog_proposals.size(), 2u);
    // This is what the second dialog was opened with, not the answer the hook gave. The last 15
    // characters are exactly "outline.polygon".
    EXPECT_EQ(dialog_proposals[1].substr(dialog_proposals[1].size() - 15), u"outline.polygon");
    // Cancelled dialogs say nothing.
    dialog_answers.clear();
    // With no answers queued, the hook cancels at once, and both calls pass that on as true.
    EXPECT_TRUE(save_shape_file(s.get()));
    EXPECT_TRUE(load_shape_file(s.get()));
    // Both this flag and the hook are global, so they are reset before later tests can meet them.
    batch_running = 0;
    file_dialog_answer_hook = nullptr;
    shape_state back(100, 50);
    EXPECT_FALSE(read_mask_shape_file(utf8_to_utf16(folder.file("outline.polygon")).c_str(), mask_op_polygon, back.get()));
    EXPECT_EQ(back->point_list.count, 1);
}

} // namespace
