/*
 * Tests file drops at three levels: the raw bytes of a DROPFILES block, the HDROP query calls, and
 * the choice of a window that then receives WM_DROPFILES. The block tests need no window, while
 * the rest use the window_test fixture for windows, message pumping and the parent's message
 * handler. read_drop_files_block and post_dropped_files return true on failure, so EXPECT_FALSE on
 * them marks success.
 */
#include <cstring>

#include "platform/win/win_dragdrop.h"
#include "tests/platform/window_fixture.h"

namespace
{

class dragdrop : public window_test
{
};

// The header is zeroed, so fWide stays 0 and the list counts as 8-bit text. No terminators are
// added here: list_bytes must already cover the NUL after each name and the one that ends the
// list.
std::vector<uint8_t> narrow_block(const char *list, size_t list_bytes)
{
    std::vector<uint8_t> block(sizeof(DROPFILES) + list_bytes);
    DROPFILES header{};
    // pFiles is a byte offset from the start of the block, so it has to match the place the list
    // is copied to below.
    header.pFiles = sizeof(DROPFILES);
    memcpy(block.data(), &header, sizeof header);
    memcpy(block.data() + sizeof(DROPFILES), list, list_bytes);
    return block;
}

} // namespace

TEST(drop_files_block, layout_is_header_then_nul_separated_utf16_names_and_a_final_nul)
{
    std::vector<uint8_t> block = make_drop_files_block({u"/a", u"/\u00e9"}, POINT{7, -3}, true);
    const uint8_t expected[] = {20,  0, 0,    0,                         // list offset
                                7,   0, 0,    0, 0xFD, 0xFF, 0xFF, 0xFF, // point
                                1,   0, 0,    0,                         // outside the client area
                                1,   0, 0,    0,                         // wide names
                                '/', 0, 'a',  0, 0,    0,                // "/a"
                                '/', 0, 0xE9, 0, 0,    0,                // "/e-acute"
                                0,   0};                                 // end of list
    // 20 header bytes, 6 for each of the two names with its NUL, and 2 for the end make 34. The
    // size is asserted first because memcmp reads that many bytes from both sides.
    ASSERT_EQ(block.size(), sizeof expected);
    EXPECT_EQ(memcmp(block.data(), expected, sizeof expected), 0);

    std::vector<std::u16string> files;
    EXPECT_FALSE(read_drop_files_block(block.data(), block.size(), &files));
    EXPECT_EQ(files, (std::vector<std::u16string>{u"/a", u"/\u00e9"}));
}

TEST(drop_files_block, narrow_names_are_read_as_utf8)
{
    // The written \0 at the end closes the second name and the literal's implicit NUL ends the
    // list; sizeof counts both.
    static const char list[] = "/tmp/x.jpg\0/tmp/\xc3\xa9t\xc3\xa9.png\0";
    std::vector<uint8_t> block = narrow_block(list, sizeof list);
    std::vector<std::u16string> files;
    EXPECT_FALSE(read_drop_files_block(block.data(), block.size(), &files));
    EXPECT_EQ(files, (std::vector<std::u16string>{u"/tmp/x.jpg", u"/tmp/\u00e9t\u00e9.png"}));
}

TEST(drop_files_block, malformed_blocks_are_refused_keeping_the_complete_names)
{
    // Two names of four characters give 20 + 10 + 10 + 2 = 42 bytes. Cutting the last 4 removes
    // the end mark and the NUL of "/two", so only "/one" is still complete.
    std::vector<uint8_t> good = make_drop_files_block({u"/one", u"/two"}, POINT{}, false);
    struct
    {
        const char *what;
        std::vector<uint8_t> block;
        size_t expected_names;
    } cases[] = {
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 19), 0},
        {"list runs past the end", std::vector<uint8_t>(good.begin(), good.end() - 4), 1},
        {"offset inside the header", good, 0},
        {"offset past the end", good, 0},
    };
    // The low byte of pFiles: 8 points into the 20-byte header, and 200 in the next case points
    // past the 42 bytes.
    cases[2].block[0] = 8;
    cases[3].block[0] = 200;
    for (auto &c : cases)
    {
        std::vector<std::u16string> files;
        EXPECT_TRUE(read_drop_files_block(c.block.data(), c.block.size(), &files)) << c.what;
        EXPECT_EQ(files.size(), c.expected_names) << c.what;
    }
    std::vector<std::u16string> files;
    EXPECT_TRUE(read_drop_files_block(nullptr, 100, &files));
}

TEST_F(dragdrop, query_file_counts_sizes_and_cuts_names_to_the_buffer)
{
    HDROP drop = make_drop({u"/tmp/long name.tif", u"/b"}, POINT{3, 4}, true);
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    // A null buffer asks for the length, which leaves out the NUL: 18 characters here.
    EXPECT_EQ(DragQueryFileW(drop, 0, nullptr, 0), 18u);
    char16_t small[5];
    // Five units hold four characters and the NUL, and the result counts only the characters
    // copied.
    EXPECT_EQ(DragQueryFileW(drop, 0, small, 5), 4u);
    EXPECT_EQ(std::u16string(small), u"/tmp");
    char16_t name[100];
    EXPECT_EQ(DragQueryFileW(drop, 1, name, 100), 2u);
    EXPECT_EQ(std::u16string(name), u"/b");
    EXPECT_EQ(DragQueryFileW(drop, 2, name, 100), 0u);
    // A real buffer of size 0 yields 0, unlike the null buffer above that yields the length.
    EXPECT_EQ(DragQueryFileW(drop, 0, name, 0), 0u);
    POINT pt{};
    EXPECT_TRUE(DragQueryPoint(drop, &pt));
    EXPECT_EQ(pt.x, 3);
    EXPECT_EQ(pt.y, 4);
    DragFinish(drop);
    // A finished drop is no longer a drop.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
    EXPECT_FALSE(DragQueryPoint(drop, &pt));
    DragFinish(drop);
}

// One fixed point lies in all three nested windows while the accepting windows change step by
// step, so each expected target depends on the steps before it.
TEST_F(dragdrop, drop_target_is_the_deepest_window_under_the_point_that_takes_files)
{
    HWND top = make_top(100, 100, 400, 300);
    HWND panel = make_child(top, 10, 10, 200, 200, 1);
    HWND button = make_child(panel, 20, 20, 50, 30, 2);
    POINT client_origin{};
    ClientToScreen(top, &client_origin);
    // The button starts at 10 + 20 = 30 in the client area of top on both axes, so 35 falls inside
    // it.
    POINT over_button{client_origin.x + 35, client_origin.y + 35};

    EXPECT_EQ(find_drop_target(top, over_button), nullptr);
    DragAcceptFiles(top, TRUE);
    EXPECT_EQ(find_drop_target(top, over_button), top);
    DragAcceptFiles(panel, TRUE);
    EXPECT_EQ(find_drop_target(top, over_button), panel);
    SetWindowLongPtrW(button, GWL_EXSTYLE, WS_EX_ACCEPTFILES);
    EXPECT_EQ(find_drop_target(top, over_button), button);
    // The button keeps its accept style, but a hidden window is passed over and the search falls
    // back to the panel.
    ShowWindow(button, SW_HIDE);
    EXPECT_EQ(find_drop_target(top, over_button), panel);
    DragAcceptFiles(panel, FALSE);
    EXPECT_EQ(find_drop_target(top, over_button), top);
}

TEST_F(dragdrop, files_dropped_on_the_frame_outside_the_client_area_say_so)
{
    HWND top = make_top(100, 100, 400, 300);
    DragAcceptFiles(top, TRUE);
    POINT where{};
    // Starts as TRUE so that the FALSE expected later can only come from the handler.
    BOOL inside = TRUE;
    int drops = 0;
    test_state().handler = [&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT *)
    {
        if (m != WM_DROPFILES)
            return false;
        drops++;
        inside = DragQueryPoint((HDROP)wp, &where);
        // The receiver of WM_DROPFILES has to release the drop, after its last query on it.
        DragFinish((HDROP)wp);
        return true;
    };
    RECT frame;
    GetWindowRect(top, &frame);
    // One pixel in from the frame's corner is still above the client area. The point arrives in
    // client coordinates, hence the negative y.
    EXPECT_FALSE(post_dropped_files(top, POINT{frame.left + 1, frame.top + 1}, {u"/x.jpg"}));
    pump();
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(inside);
    EXPECT_LT(where.y, 0);

    // Nobody takes them: nothing is posted.
    DragAcceptFiles(top, FALSE);
    EXPECT_TRUE(post_dropped_files(top, POINT{frame.left + 50, frame.top + 50}, {u"/x.jpg"}));
    EXPECT_TRUE(post_dropped_files(top, POINT{frame.left + 50, frame.top + 50}, {}));
    pump();
    EXPECT_EQ(drops, 1);
}
