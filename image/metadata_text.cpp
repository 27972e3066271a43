/*
 * Turns one metadata tag of a pixel buffer into text for display. format_metadata_tag_value
 * empties the output, finds the tag, rejects unusable counts and hands over to a formatter chosen
 * by the stored field type; inside the formatter the tag id may then select the wording or layout.
 * The formatters share no changing state and rely on those first checks. For a form they do not
 * handle they write nothing, which leaves the empty text in place.
 */
#include "image/metadata_text.h"

#include <cstring>
#include <iterator>
#include <string>

#include "foundation/format_text.h"
#include "foundation/strings.h"

namespace
{

constexpr int32_t tag_gps_latitude = 2;
constexpr int32_t tag_gps_longitude = 4;
constexpr int32_t tag_exposure_time = 33434;
constexpr int32_t tag_exposure_program = 34850;
constexpr int32_t tag_sensitivity_type = 34867;
constexpr int32_t tag_subject_distance = 37382;
constexpr int32_t tag_metering_mode = 37383;
constexpr int32_t tag_flash = 37385;
constexpr int32_t tag_color_space = 40961;
constexpr int32_t tag_focal_plane_unit = 41493;
constexpr int32_t tag_exposure_mode = 41986;
constexpr int32_t tag_white_balance = 41987;
constexpr int32_t tag_lens_range = 42034;

struct word
{
    uint32_t value;
    const char16_t *text;
};

// The first match wins. The fallback is returned as given, so a caller can pass null to learn that
// a value is not listed, as format_short does for the flash.
const char16_t *look_up(const word *table, size_t n, uint32_t value, const char16_t *other)
{
    for (size_t i = 0; i < n; i++)
        if (table[i].value == value)
            return table[i].text;
    return other;
}

template<size_t N>
const char16_t *look_up(const word (&table)[N], uint32_t value, const char16_t *other)
{
    return look_up(table, N, value, other);
}

const word exposure_programs[] = {{1, u"M"},        {2, u"P"},      {3, u"A"},        {4, u"S"},
                                  {5, u"Creative"}, {6, u"Action"}, {7, u"Portrait"}, {8, u"Landscape"}};
const word metering_modes[] = {{1, u"Average"},    {2, u"Center Weighted"}, {3, u"Spot"},
                               {4, u"Multi Spot"}, {5, u"Pattern"},         {6, u"Partial"}};
const word color_spaces[] = {{1, u"sRGB"}, {65535, u"AdobeRGB"}};
const word exposure_modes[] = {{0, u"Auto"}, {1, u"Manual"}, {2, u"Auto Bracket"}};
const word white_balances[] = {{0, u"Auto"}, {1, u"Manual"}};
// Odd values only: format_short answers even ones with "No" before it looks here.
const word flash_values[] = {
    {1, u"Yes"},
    {5, u"Yes (Flash not detected)"},
    {7, u"Yes (Flash detected) "},
    {9, u"Yes (manual)"},
    {13, u"Yes (manual, return light not detected)"},
    {15, u"Yes (manual, return light  detected)"},
    {25, u"Yes (auto)"},
    {29, u"Yes (auto, return light not detected)"},
    {31, u"Yes (auto, return light detected)"},
    {65, u"Yes (red eye reduction mode)"},
    {69, u"Yes (red eye reduction mode return light not detected)"},
    {71, u"Yes (red eye reduction mode return light  detected)"},
    {73, u"Yes (manual, red eye reduction mode)"},
    {77, u"Yes (manual, red eye reduction mode, return light not detected)"},
    {79, u"Yes (red eye reduction mode, return light detected)"},
    {89, u"Yes (auto, red eye reduction mode)"},
    {93, u"Yes (auto, red eye reduction mode, return light not detected)"},
    {95, u"Yes (auto, red eye reduction mode, return light detected)"},
};

void put(char16_t *out, size_t size, const char16_t *text)
{
    format_text(out, size, u"%s", text);
}

// Copies the bytes out because tag data need not be aligned for T. k counts values of T, not tag
// elements: rational k has its numerator at 2k and its denominator at 2k + 1. The caller keeps k
// within the tag's count.
template<typename T>
T element(const metadata_tag *tag, int k)
{
    T v;
    std::memcpy(&v, tag->data + sizeof(T) * size_t(k), sizeof(T));
    return v;
}

// Tags with a word table return early when they have at most one element; otherwise up to three
// numbers are printed. With more than three the text stays empty, except for the flash, which is
// judged by its first element.
void format_short(const metadata_tag *tag, char16_t *out, size_t size)
{
    const int n = tag->count;
    auto v = [tag](int k) { return int(element<uint16_t>(tag, k)); };
    if (n <= 1)
    {
        const word *table = nullptr;
        size_t entries = 0;
        switch (tag->tag_id)
        {
        case tag_exposure_program: table = exposure_programs, entries = std::size(exposure_programs); break;
        case tag_metering_mode: table = metering_modes, entries = std::size(metering_modes); break;
        case tag_color_space: table = color_spaces, entries = std::size(color_spaces); break;
        case tag_exposure_mode: table = exposure_modes, entries = std::size(exposure_modes); break;
        case tag_white_balance: table = white_balances, entries = std::size(white_balances); break;
        default: break;
        }
        if (table)
        {
            // A tag without elements reads as value 0.
            put(out, size, look_up(table, entries, n == 1 ? uint32_t(v(0)) : 0u, u"Unknown"));
            return;
        }
    }
    if (n == 0)
        return;
    if (n == 1)
        format_text(out, size, u"%d", v(0));
    else if (n == 2)
        format_text(out, size, u"%d, %d", v(0), v(1));
    else if (n == 3)
        format_text(out, size, u"%d, %d, %d", v(0), v(1), v(2));
    if ((tag->tag_id == tag_sensitivity_type || tag->tag_id == tag_focal_plane_unit) && v(0) == 0)
        out[0] = 0;
    if (tag->tag_id == tag_flash)
    {
        // Bit 0 says whether the flash fired: 16 gives "No", 9 gives "Yes (manual)", and 3, odd
        // but not listed, gives "Yes (3)".
        int flash = v(0);
        if (flash % 2 == 0)
            put(out, size, u"No");
        else if (const char16_t *text = look_up(flash_values, uint32_t(flash), nullptr))
            put(out, size, text);
        else
            format_text(out, size, u"Yes (%d)", flash);
    }
}

void format_long(const metadata_tag *tag, char16_t *out, size_t size)
{
    auto v = [tag](int k) { return int(element<uint32_t>(tag, k)); };
    char16_t text[64] = {};
    if (tag->count == 0)
        return;
    else if (tag->count == 1)
        format_text(text, u"%d", v(0));
    else if (tag->count == 2)
        format_text(text, u"%d, %d", v(0), v(1));
    else if (tag->count == 3)
        format_text(text, u"%d, %d, %d", v(0), v(1), v(2));
    // A text that does not fit with its terminator is dropped, not cut, since a shortened number
    // would read as another value.
    if (std::char_traits<char16_t>::length(text) < size)
        put(out, size, text);
}

// Numerators and denominators are unsigned 32-bit values, exact as double. The quotient q may be
// used only after its denominator has been tested for zero. Counts without a branch, such as four
// values in a tag other than the lens range, leave the text empty.
void format_rational(const metadata_tag *tag, char16_t *out, size_t size)
{
    const int n = tag->count;
    auto num = [tag](int k) { return double(element<uint32_t>(tag, 2 * k)); };
    auto den = [tag](int k) { return double(element<uint32_t>(tag, 2 * k + 1)); };
    auto q = [&](int k) { return num(k) / den(k); };
    const int32_t id = tag->tag_id;
    const bool gps = id == tag_gps_latitude || id == tag_gps_longitude;
    if (n == 1)
    {
        // The numerator alone decides the first two cases, ahead of the denominator test: 65535/0
        // still gives the infinity sign and 0/0 gives "N/A".
        if (id == tag_subject_distance)
        {
            if (num(0) == 65535)
                put(out, size, u"\u221e");
            else if (num(0) == 0)
                put(out, size, u"N/A");
            else if (den(0) == 0)
                put(out, size, u"***");
            else
                format_text(out, size, u"%3zf m", q(0));
        }
        else if (den(0) == 0)
        {
            put(out, size, u"***");
        }
        else if (id == tag_exposure_time)
        {
            // A zero numerator is caught first because the short form divides by it. 10/2500 is
            // below one second and shows 2500 / 10 = 250 after "1/"; 5/2 shows the quotient 2.5.
            if (num(0) == 0)
                put(out, size, u"***");
            else if (num(0) < den(0))
                format_text(out, size, u"1/%2zf sec", den(0) / num(0));
            else
                format_text(out, size, u"%2zf sec", q(0));
        }
        else
        {
            format_text(out, size, u"%2zf", q(0));
        }
    }
    else if (n == 2)
    {
        if (den(0) == 0 || den(1) == 0)
            put(out, size, u"***");
        else if (gps)
            format_text(out, size, u"%10zf", q(0) + q(1) / 60);
        else
            format_text(out, size, u"%zf, %zf", q(0), q(1));
    }
    else if (n == 3)
    {
        // GPS values are degrees, minutes and seconds: 48/1, 30/1 and 36/1 give 48 + 0.5 + 0.01 =
        // 48.51. The hemisphere is not part of this tag, so the result is never negative.
        if (den(0) == 0 || den(1) == 0 || den(2) == 0)
            put(out, size, u"***");
        else if (gps)
            format_text(out, size, u"%10zf", q(0) + q(1) / 60 + q(2) / 3600);
        else
            format_text(out, size, u"%2zf, %2zf, %2zf", q(0), q(1), q(2));
    }
    else if (n == 4 && id == tag_lens_range)
    {
        // The values are the shortest and longest focal length, then the f-number at each. 24/1,
        // 70/1, 28/10 and 28/10 give the range 24-70 with the single f-number 2.8. A zero
        // denominator in an f-number just drops that part.
        if (den(0) == 0 || den(1) == 0)
        {
            put(out, size, u"***");
            return;
        }
        // Compares the stored pairs, not the quotients: 50/1 and 100/2 count as different and
        // print as a range.
        auto same = [&](int a, int b) { return num(a) == num(b) && den(a) == den(b); };
        char16_t focal[64];
        if (same(0, 1))
            format_text(focal, u"%2zfmm", q(0));
        else
            format_text(focal, u"%2zf-%2zfmm", q(0), q(1));
        if (den(2) != 0 && den(3) != 0)
        {
            if (same(2, 3))
                format_text(out, size, u"%s f/%2zf", focal, q(2));
            else
                format_text(out, size, u"%s f/%2zf-%2zf", focal, q(2), q(3));
        }
        else
        {
            put(out, size, focal);
        }
    }
}

void format_srational(const metadata_tag *tag, char16_t *out, size_t size)
{
    const int n = tag->count;
    if (n < 1 || n > 3)
        return;
    // The quotients are collected before anything is printed, so one zero denominator turns the
    // whole text into "***".
    double q[3];
    for (int k = 0; k < n; k++)
    {
        int32_t d = element<int32_t>(tag, 2 * k + 1);
        if (d == 0)
        {
            put(out, size, u"***");
            return;
        }
        q[k] = double(element<int32_t>(tag, 2 * k)) / d;
    }
    if (n == 1)
        format_text(out, size, u"%2zf", q[0]);
    else if (n == 2)
        format_text(out, size, u"%2zf, %2zf", q[0], q[1]);
    else
        format_text(out, size, u"%2zf, %2zf, %2zf", q[0], q[1], q[2]);
}

void format_bytes(const metadata_tag *tag, char16_t *out, size_t size)
{
    static const char16_t digits[] = u"0123456789abcdef";
    // 100 bytes give 200 digits; three dots and the terminator fill the remaining 4 places.
    char16_t text[204];
    int n = tag->count < 100 ? tag->count : 100;
    int k = 0;
    for (int i = 0; i < n; i++)
    {
        text[k++] = digits[tag->data[i] >> 4];
        text[k++] = digits[tag->data[i] & 15];
    }
    if (tag->count > 100)
        text[k++] = u'.', text[k++] = u'.', text[k++] = u'.';
    text[k] = 0;
    put(out, size, text);
}

} // namespace

bool format_metadata_tag_value(const pixel_buffer *buffer, int32_t tag_id, char16_t *out, size_t size)
{
    if (size == 0)
        return !find_metadata_tag(buffer, tag_id);
    // Set before the look-up, so that later returns leave a valid empty text, also for field types
    // the switch does not handle.
    out[0] = 0;
    const metadata_tag *tag = find_metadata_tag(buffer, tag_id);
    if (!tag)
        return true;
    // A tag without data, or with a count no stored value can have, has no text.
    if (tag->count < 0 || (tag->count > 0 && !tag->data))
        return false;
    switch (tag->field_type)
    {
    case tag_type_byte:
    case tag_type_undefined: format_bytes(tag, out, size); break;
    case tag_type_ascii:
        if (tag->data)
            convert_to_wide(reinterpret_cast<const char *>(tag->data), out, size - 1);
        break;
    case tag_type_short: format_short(tag, out, size); break;
    case tag_type_long: format_long(tag, out, size); break;
    case tag_type_rational: format_rational(tag, out, size); break;
    case tag_type_srational: format_srational(tag, out, size); break;
    default: break;
    }
    return false;
}
