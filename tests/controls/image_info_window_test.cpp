// The Image Info window: the texts of its Image page, the taken date, the map address and
// the GPS page's button.
#include "controls/image_info_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/tool_windows.h"
#include "foundation/numbers.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"
#include "image/tree_messages.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

// Runs one formatter on a zeroed buffer and returns what it wrote. The conversion to a string
// stops at the first zero, so a formatter that writes nothing yields an empty string. The 256 that
// the lambdas below pass as capacity has to match the array size here.
template<typename F>
std::u16string text_of(F format)
{
    char16_t text[256] = {};
    format(text);
    return text;
}

} // namespace

TEST(image_info_texts, size_memory_proportions_and_file_size)
{
    // 2000 times 3000 is 6,000,000 pixels, shown as 6 Mpix. In the next case 640 times 480 is
    // 307,200, which rounds to 0.307, and a resolution of 0 drops the "@ ... dpi" part.
    EXPECT_EQ(text_of([](char16_t *t) { format_pixel_size_text(t, 256, 2000, 3000, 300); }),
              u"2000 x 3000 @ 300 dpi (6 Mpix)");
    EXPECT_EQ(text_of([](char16_t *t) { format_pixel_size_text(t, 256, 640, 480, 0); }), u"640 x 480 (0.307 Mpix)");
    EXPECT_EQ(text_of([](char16_t *t) { format_physical_size_text(t, 256, 640, 480, 0, 0); }),
              u"No physical size -- dpi = 0");
    // Pixels divided by dpi give inches: 600 / 300 = 2 and 300 / 300 = 1. With 1 as the last
    // argument the same lengths are multiplied by 2.54 and shown in centimetres.
    EXPECT_EQ(text_of([](char16_t *t) { format_physical_size_text(t, 256, 600, 300, 300, 0); }), u"2 x 1 in");
    EXPECT_EQ(text_of([](char16_t *t) { format_physical_size_text(t, 256, 600, 300, 300, 1); }), u"5.08 x 2.54 cm");
    struct
    {
        // The longer side is divided by the shorter one, and the shorter one is written as 1. So
        // 2000 by 3000 gives 3000 / 2000 = 1.5 on the right, while 4 by 3 gives 1.333 on the left,
        // cut to three decimals.
        int w, h;
        const char16_t *text;
    } proportions[] = {{2000, 3000, u"1 : 1.5"}, {500, 500, u"1 : 1"}, {3000, 2000, u"1.5 : 1"}, {4, 3, u"1.333 : 1"}};
    for (const auto &c : proportions)
        EXPECT_EQ(text_of([&](char16_t *t) { format_proportions_text(t, 256, c.w, c.h); }), c.text) << c.w;
    struct
    {
        // The steps are decimal, not powers of 1024. Plain bytes last up to 9999, 10000 is the
        // first value in KB, and 1000000 the first in MB. The file and the memory formatter agree
        // on these sizes.
        int64_t bytes;
        const char16_t *file, *memory;
    } sizes[] = {
        {9999, u"9999 bytes", u"9999 bytes"}, {10000, u"10 KB", u"10 KB"},     {999999, u"999.999 KB", u"999.999 KB"},
        {1000000, u"1 MB", u"1 MB"},          {2500000, u"2.5 MB", u"2.5 MB"},
    };
    for (const auto &c : sizes)
    {
        EXPECT_EQ(text_of([&](char16_t *t) { format_file_size_text(t, 256, c.bytes); }), c.file) << c.bytes;
        EXPECT_EQ(text_of([&](char16_t *t) { format_memory_size_text(t, 256, c.bytes); }), c.memory) << c.bytes;
    }
}

TEST(image_info_texts, the_taken_date_keeps_its_month_and_gets_dashes)
{
    struct
    {
        // Only the two date colons turn into dashes; those of the time stay. Months 00 and 13 lie
        // outside 01 to 12, so these texts stay as stored, as does text that is no date.
        const char16_t *stored, *shown;
    } cases[] = {
        {u"2024:03:15 10:05:00", u"2024-03-15 10:05:00"},
        {u"2024:12:15 10:00:00", u"2024-12-15 10:00:00"},
        {u"2024:01:31 23:59:59", u"2024-01-31 23:59:59"},
        {u"2024:00:15 10:00:00", u"2024:00:15 10:00:00"},
        {u"2024:13:15 10:00:00", u"2024:13:15 10:00:00"},
        {u"Monday", u"Monday"},
        {u"", u""},
    };
    for (const auto &c : cases)
    {
        char16_t text[64] = {};
        // The length leaves out the terminating zero, so the zeroed array has to supply it. The
        // text is then changed in place, which is why a writable copy is needed.
        std::char_traits<char16_t>::copy(text, c.stored, std::char_traits<char16_t>::length(c.stored));
        adjust_taken_date_text(text);
        EXPECT_EQ(std::u16string(text), c.shown);
    }
}

TEST(image_info_texts, the_map_address_carries_the_encoded_position)
{
    char16_t address[512];
    // The space before the hemisphere letter becomes %20 and the comma between the two positions
    // becomes %2C. The degree sign in the next case becomes %C2%B0, the two bytes of its UTF-8
    // form.
    build_map_address(address, 512, u"47.123456 N", u"8.5 E");
    EXPECT_EQ(std::u16string(address), u"https://maps.google.com/maps?q=47.123456%20N%2C8.5%20E");
    // What a listing could carry cannot leave the query.
    build_map_address(address, 512, u"1&x=2", u"3#frag°");
    EXPECT_EQ(std::u16string(address), u"https://maps.google.com/maps?q=1%26x%3D2%2C3%23frag%C2%B0");
    // A locale with a decimal comma.
    const bool was_c_format = is_c_number_format();
    // The comma counts as decimal mark only while the C number format is off, so both are switched
    // before the call. The address still has to carry points: "47,5" becomes 47.5, and the one
    // encoded comma left is the separator between the positions.
    set_locale_separators(u',', u'.');
    end_c_number_format();
    build_map_address(address, 512, u"47,5", u"8,25");
    // These settings outlive the test, so they are put back before the result is checked. The C
    // format is resumed only if it was on at the start.
    set_locale_separators(u'.', u',');
    if (was_c_format)
        begin_c_number_format();
    EXPECT_EQ(std::u16string(address), u"https://maps.google.com/maps?q=47.5%2C8.25");
}

namespace
{

// Makes a 2000 by 3000 colour image the current one for the duration of a test. The image belongs
// to the fixture, so the window has to be gone before its pixels are freed.
class image_info_test : public control_test
{
protected:
    image img{};
    void SetUp() override
    {
        control_test::SetUp();
        // The final 0 is the resolution, which is why the Size text expected below has no dpi
        // part.
        ASSERT_FALSE(alloc_pixel_buffer(&img.output, pixel_type_rgb24, 2000, 3000, 0));
        // Nine characters are the eight letters and the terminating zero.
        std::char_traits<char16_t>::copy(img.caption, u"portrait", 9);
        current_image = &img;
    }
    void TearDown() override
    {
        // The window goes first, while the image it shows still exists. Then the global pointer is
        // cleared, so that nothing can reach the pixel buffer through it once that is freed.
        if (image_info_window)
            DestroyWindow(image_info_window);
        current_image = nullptr;
        free_pixel_buffer(&img.output);
        control_test::TearDown();
    }
    static std::u16string value(const char16_t *label)
    {
        char16_t text[512];
        get_image_info_value(label, text, 512);
        return text;
    }
    // The count includes the terminating zero, hence strlen plus 1. A failed ASSERT here leaves
    // only this helper; the calling test runs on.
    void add_ascii_tag(int32_t id, const char *text)
    {
        ASSERT_FALSE(add_metadata_tag(&img.output, id, 2, int32_t(std::strlen(text) + 1), text));
    }
};

} // namespace

TEST_F(image_info_test, shows_the_image_and_leaves_the_map_button_off_without_gps)
{
    // The tag is added before the window opens, so its date is there when the fields are filled.
    // It shows up under "Taken:" with dashes.
    add_ascii_tag(306, "2024:03:15 10:05:00");
    open_image_info();
    pump();
    image_info_state *s = get_image_info_state();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(value(u"Caption:"), u"portrait");
    EXPECT_EQ(value(u"Type:"), u"24-bit Color");
    EXPECT_EQ(value(u"Size:"), u"2000 x 3000 (6 Mpix)");
    EXPECT_EQ(value(u"Proportions:"), u"1 : 1.5");
    EXPECT_EQ(value(u"Profile:"), u"None");
    EXPECT_EQ(value(u"Command:"), u"None");
    EXPECT_EQ(value(u"Taken:"), u"2024-03-15 10:05:00");
    EXPECT_EQ(value(u"Camera Make:"), u"N/A");
    EXPECT_EQ(value(u"Latitude:"), u"N/A");
    EXPECT_EQ(value(u"Altitude:"), u"N/A");
    // The state flag and the real button are both checked, because the flag alone would not show
    // that the button was disabled.
    EXPECT_FALSE(s->map_enabled);
    HWND button = GetDlgItem(image_info_window, image_info_map_button_id);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(IsWindowEnabled(button));

    // A click on the GPS tab shows that page.
    RECT client{};
    GetClientRect(image_info_window, &client);
    // The tabs lie along the bottom edge, so a point 8 pixels above it hits the row. Seven tenths
    // of the width falls on the tab of page 3.
    const int tab_y = client.bottom - 8;
    SendMessageW(image_info_window, WM_LBUTTONDOWN, 0, MAKELPARAM(client.right * 7 / 10, tab_y));
    EXPECT_EQ(s->page, 3);
    EXPECT_TRUE(GetWindowLongPtrW(button, GWL_STYLE) & WS_VISIBLE);

    // The pointer is cleared before the message is sent, so the window finds no image left to show
    // and closes. Its global handle becomes null, and TearDown then skips the destruction.
    current_image = nullptr;
    SendMessageW(image_info_window, input_replaced_message, 0, 0);
    pump();
    EXPECT_EQ(image_info_window, nullptr);
}

TEST_F(image_info_test, a_gps_position_enables_the_map_button)
{
    // The positions come from lines of a text listing stored as one tag. It has no altitude line,
    // so that field stays at N/A although the position is known.
    const char *listing = "[Composite]     GPSLatitude                     : 47.123456 N\n"
                          "[Composite]     GPSLongitude                    : 8.500000 E\n";
    ASSERT_FALSE(add_metadata_tag(&img.output, -2, 2, int32_t(std::strlen(listing) + 1), listing));
    open_image_info();
    pump();
    image_info_state *s = get_image_info_state();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->map_enabled);
    EXPECT_EQ(value(u"Latitude:"), u"47.123456 N");
    EXPECT_EQ(value(u"Altitude:"), u"N/A");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(image_info_window, image_info_map_button_id)));
}

TEST_F(image_info_test, escape_closes_it_from_the_window_and_from_its_read_only_fields)
{
    // The visible read-only field of the Image page that is, or is not, many lines high.
    const auto field = [](bool multiline)
    {
        // Walks the direct children and returns the first match. The visibility test matters
        // because the fields of the other pages may exist as hidden children.
        for (HWND c = GetWindow(image_info_window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        {
            char16_t name[16] = {};
            GetClassNameW(c, name, 16);
            const LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
            // The class name is accepted in two spellings because this comparison is
            // case-sensitive. Comparing the multi-line bit with the argument lets one lambda find
            // either kind of field.
            if ((std::u16string(name) == u"EDIT" || std::u16string(name) == u"Edit") && (style & WS_VISIBLE) &&
                (style & ES_READONLY) && bool(style & ES_MULTILINE) == multiline)
                return c;
        }
        return HWND(nullptr);
    };
    for (const char *where : {"window", "field", "multi-line field"})
    {
        SCOPED_TRACE(where);
        // Escape destroys the window in each round, so it has to be opened anew for the next
        // place.
        open_image_info();
        pump();
        ASSERT_NE(image_info_window, nullptr);
        const std::string place = where;
        HWND focus = place == "window" ? image_info_window : field(place == "multi-line field");
        ASSERT_NE(focus, nullptr);
        SetFocus(focus);
        // Key presses go to the window with the focus, so without this check a refused focus could
        // let the test pass for the wrong place.
        ASSERT_EQ(GetFocus(), focus);
        with_key(VK_ESCAPE, true);
        with_key(VK_ESCAPE, false);
        EXPECT_EQ(image_info_window, nullptr);
    }
}
