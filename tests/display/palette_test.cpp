// The palette's colours, listeners, strip and files.
#include "display/palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/session.h"
#include "framework/settings_files.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

// The palette, dialog hooks, strip hook and visibility flag are global, so each test starts from
// the default colours and clears whatever it hooked up.
struct palette_files : testing::Test
{
    temp_folder folder;
    message_capture boxes;
    void SetUp() override { reset_palette(); }
    void TearDown() override
    {
        reset_palette();
        settings_dialogs = {};
        palette_view = {};
        session.show_palette = 0;
    }
    // Loads text written as a file; true on failure.
    bool load(const std::string &text)
    {
        const std::string path = folder.file("in.palette");
        write_bytes(path, text);
        os_file file = no_file;
        if (open_file_for_reading(utf8_to_utf16(path).c_str(), &file))
            return true;
        return load_palette_file(file);
    }
    static std::vector<int> color(int i)
    {
        int r = 0, g = 0, b = 0;
        get_palette_color(i, &r, &g, &b);
        return {r, g, b};
    }
};

// What answer_save hands back as the chosen path; null makes the dialog act as cancelled. It only
// points at a string owned by the running test.
const char16_t *answer_path = nullptr;
std::vector<std::u16string> save_titles;

// Stands in for the save dialog, where true means cancelled. It records the proposed name before
// overwriting the buffer, so save_titles shows what the program offered each time.
bool answer_save(char16_t *buffer, const char16_t *, const char16_t *, const char16_t *, const char16_t *title, bool)
{
    save_titles.push_back(buffer);
    if (!answer_path)
        return true;
    // The first offer gets the test's name; a later one is taken as the program proposes it.
    if (save_titles.size() == 1)
        std::char_traits<char16_t>::copy(buffer, answer_path, std::char_traits<char16_t>::length(answer_path) + 1);
    (void)title;
    return false;
}

// Fixed geometry for the strip tests: swatches of 20 with gaps of 4, placed 16 from the right and
// bottom of a 1000 x 700 area. Returning false reports that a strip is available.
bool strip_at(RECT *rect, int *button_size, int *spacing)
{
    *button_size = 20;
    *spacing = 4;
    *rect = get_palette_strip_rect(RECT{0, 0, 1000, 700}, 20, 4, 16, 16);
    return false;
}

} // namespace

TEST_F(palette_files, saving_the_defaults_writes_the_header_eleven_colours_and_end)
{
    const std::string path = folder.file("out.palette");
    ASSERT_FALSE(write_palette_file(utf8_to_utf16(path).c_str()));
    // The expected text starts with the UTF-8 byte order mark and ends each line with CR LF.
    // Feeding the same bytes to load shows that the reader accepts the mark too.
    EXPECT_EQ(read_bytes(path), "\xEF\xBB\xBF"
                                "Palette 1.0\r\nncolors 11\r\n"
                                "color 0 0 0 0\r\ncolor 1 64 64 64\r\ncolor 2 128 128 128\r\n"
                                "color 3 192 192 192\r\ncolor 4 255 255 255\r\ncolor 5 255 0 0\r\n"
                                "color 6 0 255 0\r\ncolor 7 0 0 255\r\ncolor 8 0 255 255\r\n"
                                "color 9 255 0 255\r\ncolor 10 255 255 0\r\nend\r\n");
    // And it reads back unchanged.
    set_palette_color(4, 1, 2, 3);
    EXPECT_FALSE(load(read_bytes(path)));
    EXPECT_EQ(color(4), (std::vector<int>{255, 255, 255}));
}

TEST_F(palette_files, a_file_changes_only_the_entries_it_names_and_ignores_other_indexes)
{
    // Indexes 11 and -1 are skipped without failing the load. Checking entries 10 and 0 shows that
    // they are not pulled to the nearest valid index either.
    EXPECT_FALSE(load("Palette 1.0\r\ncolor 3 10 20 30\r\ncolor 11 1 1 1\r\ncolor -1 2 2 2\r\nend\r\n"));
    EXPECT_EQ(color(3), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(color(10), (std::vector<int>{255, 255, 0}));
    EXPECT_EQ(color(0), (std::vector<int>{0, 0, 0}));
}

TEST_F(palette_files, values_are_clamped_and_a_bad_file_changes_nothing)
{
    // 300 becomes 255, -5 becomes 0, and 7x is read up to the first character that is not a digit,
    // giving 7.
    EXPECT_FALSE(load("Palette 1.0\r\ncolor 2 300 -5 7x\r\nend\r\n"));
    EXPECT_EQ(color(2), (std::vector<int>{255, 0, 7}));

    struct
    {
        const char *text;
        const char *why;
    } refused[] = {
        {"palette 1.0\r\ncolor 1 1 1 1\r\nend\r\n", "lower-case keyword"},
        {"Palette\r\ncolor 1 1 1 1\r\nend\r\n", "header without a version"},
        {"Palette 1.0\r\nncolors 12\r\ncolor 1 1 1 1\r\nend\r\n", "too many colours"},
        {"Palette 1.0\r\ncolor 1 1 1\r\nend\r\n", "a colour line without blue"},
        {"Palette 1.0\r\nncolors\r\nend\r\n", "a count without a number"},
        {"", "empty"},
    };
    for (const auto &c : refused)
    {
        reset_palette();
        EXPECT_TRUE(load(c.text)) << c.why;
        EXPECT_EQ(color(1), (std::vector<int>{64, 64, 64})) << c.why;
    }
    // Lines read before the fault are not taken either.
    for (const char *cut : {"Palette 1.0\r\ncolor 5 1 2 3\r\n", "Palette 1.0\r\ncolor 5 1 2 3\r\ncolor 6 \u2033 1 2\r\nend\r\n"})
    {
        reset_palette();
        EXPECT_TRUE(load(cut)) << cut;
        EXPECT_EQ(color(5), (std::vector<int>{255, 0, 0})) << cut;
    }
    // Loaded from the menu, a file that cannot be read is named.
    const std::u16string broken = folder.wide_file("in.palette");
    answer_path = broken.c_str();
    settings_dialogs.open_file_dialog = [](char16_t *buffer, size_t, const char16_t *, const char16_t *,
                                           const char16_t *, const char16_t *)
    {
        std::char_traits<char16_t>::copy(buffer, answer_path, std::char_traits<char16_t>::length(answer_path) + 1);
        return false;
    };
    boxes.texts.clear();
    load_palette_dialog();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(u"Cannot read palette file: " + broken), std::u16string::npos);
    EXPECT_EQ(color(5), (std::vector<int>{255, 0, 0}));
    boxes.texts.clear();
    // Another version only warns.
    reset_palette();
    // Version 2.0 and the line of unknown words do not stop the load: colour 6 is taken, and
    // exactly one message appears.
    EXPECT_FALSE(load("Palette 2.0\r\nunknown words\r\ncolor 6 9 9 9\r\nend\r\n"));
    EXPECT_EQ(color(6), (std::vector<int>{9, 9, 9}));
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The path string is local to this test, so the global pointer must not outlive it.
    answer_path = nullptr;
}

TEST_F(palette_files, a_save_under_another_extension_is_offered_again_as_palette)
{
    const std::u16string wanted = folder.wide_file("colors.txt");
    answer_path = wanted.c_str();
    save_titles.clear();
    settings_dialogs.save_file_dialog = answer_save;
    save_palette_dialog();
    // The first offer is answered with colors.txt, which is refused with a message. The second
    // comes with the extension already replaced, and answer_save accepts it unchanged, so only
    // colors.palette gets written.
    ASSERT_EQ(save_titles.size(), 2u);
    EXPECT_EQ(save_titles[1], folder.wide_file("colors.palette"));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(u"Palette files must have an extension of .palette"), std::u16string::npos);
    EXPECT_TRUE(does_file_exist(folder.wide_file("colors.palette").c_str()));
    EXPECT_FALSE(does_file_exist(wanted.c_str()));

    // A file that cannot be made is reported.
    const std::u16string blocked = folder.wide_file("missing/folder/x.palette");
    answer_path = blocked.c_str();
    // Clearing this is needed for the hook to work: answer_save fills in answer_path only when the
    // recorded list has one entry.
    save_titles.clear();
    boxes.texts.clear();
    save_palette_dialog();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(u"Cannot create palette file"), std::u16string::npos);
}

TEST_F(palette_files, resetting_one_colour_keeps_the_selection_and_resetting_all_moves_it_to_the_first)
{
    set_palette_color(3, 1, 2, 3);
    set_palette_color(4, 4, 5, 6);
    selected_palette_swatch = 7;
    reset_palette_color(3);
    // Index 11 is one past the last colour and has to be ignored.
    reset_palette_color(11);
    EXPECT_EQ(color(3), (std::vector<int>{192, 192, 192}));
    EXPECT_EQ(color(4), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(selected_palette_swatch, 7);
    reset_palette();
    EXPECT_EQ(color(4), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(selected_palette_swatch, 0);
    // Indexes outside the palette read black and change nothing.
    set_palette_color(-1, 9, 9, 9);
    EXPECT_EQ(color(-1), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(color(11), (std::vector<int>{0, 0, 0}));
}

TEST_F(palette_files, the_strip_picks_the_swatch_before_a_gap_and_nothing_outside)
{
    palette_view.get_strip_rect = strip_at;
    // Right edge 1000 - 16 = 984, bottom 684, top 664, left 984 - 11 x 20 - 10 x 4 = 724.
    const RECT strip = get_palette_strip_rect(RECT{0, 0, 1000, 700}, 20, 4, 16, 16);
    EXPECT_EQ(strip.left, 724);
    EXPECT_EQ(strip.top, 664);
    EXPECT_EQ(strip.right, 984);
    EXPECT_EQ(strip.bottom, 684);
    int r = -1, g = -1, b = -1;
    EXPECT_FALSE(hit_test_palette_strip(730, 670, &r, &g, &b)) << "strip hidden";
    // The same kind of point inside the strip missed while the flag was 0, so visibility is tested
    // before position.
    session.show_palette = 1;
    struct
    {
        int x, y;
        int swatch; // -1 none
    } cases[] = {
        {724, 664, 0},               // the corner, edges included
        {724 + 3 * 24 + 21, 670, 3}, // the gap after swatch 3
        {724 + 4 * 24, 684, 4},      // first column of swatch 4, bottom edge
        {984, 670, 10},              // the right edge
        {985, 670, -1},              // one pixel right of the strip
        {730, 663, -1},              // above
    };
    for (const auto &c : cases)
    {
        const bool hit = hit_test_palette_strip(c.x, c.y, &r, &g, &b);
        EXPECT_EQ(hit, c.swatch >= 0) << c.x << ", " << c.y;
        // The eleven default colours all differ, so matching the colour is enough to identify the
        // swatch.
        if (hit && c.swatch >= 0)
            EXPECT_EQ((std::vector<int>{r, g, b}), color(c.swatch)) << c.x << ", " << c.y;
    }
}

TEST(palette_strip, draws_only_the_low_eight_bits_of_a_stored_value)
{
    session.show_palette = 1;
    palette_view.get_strip_rect = strip_at;
    // Setting a colour directly does not clamp as loading a file does: 300 is stored, and drawing
    // keeps 300 - 256 = 44.
    set_palette_color(2, 300, 0, 0);
    HWND w =
        CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    draw_palette_strip(dc);
    ReleaseDC(w, dc);
    // Swatch 2 starts at 724 + 48 = 772. Ten pixels in, at y 674, is its middle; its first column
    // belongs to the black outline.
    const COLORREF inside = headless_get_pixel(w, 724 + 2 * 24 + 10, 674);
    EXPECT_EQ(inside, RGB(44, 0, 0));
    EXPECT_EQ(headless_get_pixel(w, 724 + 2 * 24, 674), RGB(0, 0, 0)) << "outline";
    DestroyWindow(w);
    // This test does not use the fixture, so it has to restore the shared palette state itself.
    reset_palette();
    session.show_palette = 0;
    palette_view = {};
}

TEST(palette_listeners, are_told_in_order_and_leave_when_removed)
{
    // Static because the window procedure is a lambda without captures, as a plain function
    // pointer requires.
    static std::vector<int> heard;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT
    {
        if (m == WM_APP + 0x1D)
            heard.push_back(int(GetWindowLongPtrW(w, GWLP_USERDATA)));
        return DefWindowProcW(w, m, wp, lp);
    };
    wc.lpszClassName = u"palette listener test";
    RegisterClassW(&wc);
    HWND a = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND b = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(a, GWLP_USERDATA, 1);
    SetWindowLongPtrW(b, GWLP_USERDATA, 2);
    // Added in the reverse order of creation, so hearing 2 before 1 shows that listeners are told
    // in the order they were added.
    add_palette_listener(b);
    add_palette_listener(a);
    notify_palette_listeners();
    // Checked with no message loop in between, so the windows must have been told by the time
    // notify_palette_listeners returns.
    EXPECT_EQ(heard, (std::vector<int>{2, 1}));
    remove_palette_listener(b);
    heard.clear();
    notify_palette_listeners();
    EXPECT_EQ(heard, (std::vector<int>{1}));
    remove_palette_listener(a);
    heard.clear();
    notify_palette_listeners();
    EXPECT_TRUE(heard.empty());
    DestroyWindow(a);
    DestroyWindow(b);
}
