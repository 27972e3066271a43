// The target layouts as tables built once from the patch names and positions.

#include "profiles/target_layouts.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"

namespace
{

// A patch's place in its group's vector is its patch number, so the order in which the make_
// functions add patches decides what an index means.
struct layout_patch
{
    std::u16string name;
    patch_box measure;
    patch_box overlay;
};

// The vectors are subscripted by patch_group; another group needs a larger array here and a wider
// check in get_patch.
struct target_layout
{
    std::vector<layout_patch> groups[5];
};

void layout_add(target_layout *t, int32_t group, const std::u16string &name, patch_box measure, patch_box overlay)
{
    t->groups[group].push_back({name, measure, overlay});
}

void layout_add(target_layout *t, int32_t group, const std::u16string &name, patch_box box)
{
    layout_add(t, group, name, box, box);
}

std::u16string layout_number(int n, int digits)
{
    char16_t text[16];
    format_text(text, digits == 2 ? u"%2zd" : u"%d", n);
    return text;
}

// Puts the letter in front, so 'B' and 12 give B12. Spyder names have the digit first and are
// joined where they are needed.
std::u16string layout_name(char16_t letter, int n, int digits = 1)
{
    std::u16string name = layout_number(n, digits);
    name.insert(name.begin(), letter);
    return name;
}

// Adds the patches named in a blank-separated list, placed by place(letter, number).
template<typename F>
void layout_add_list(target_layout *t, int32_t group, const char16_t *list, F place)
{
    std::u16string all(list);
    size_t at = 0;
    while (at < all.size())
    {
        // The last name may have no blank behind it; ending it at the text's size moves at past
        // the size, which stops the loop.
        size_t end = all.find(u' ', at);
        if (end == std::u16string::npos)
            end = all.size();
        std::u16string name = all.substr(at, end - at);
        at = end + 1;
        // Two blanks in a row give an empty name, which has no letter or number to place.
        if (name.empty())
            continue;
        int n = 0;
        parse_int(name.c_str() + 1, &n);
        place(t, group, name, name[0], n);
    }
}

// Colours run along rows A to L, 19 to a row, so B3 is number 1 * 19 + 3 - 1 = 21.
// find_reference_patch computes that number without searching, so the two must change together.
target_layout make_it8()
{
    target_layout t;
    const double pitch = 0.04166363636363637;
    for (int r = 0; r < 12; r++)
        for (int c = 1; c <= 19; c++)
            layout_add(&t, group_color, layout_name(char16_t(u'A' + r), c),
                       {0.0417 + (c - 1) * pitch, 0.0625 + r * 0.0625, pitch, 0.0625});
    // Gray number 0 is the patch named 23 at the right end of the strip (u = 23/24), and number 23
    // is the one named 0 at the left edge.
    for (int g = 0; g < 24; g++)
    {
        const int p = 23 - g;
        layout_add(&t, group_gray, layout_number(23 - g, 1), {p / 24.0, 0.875, 1 / 24.0, 0.125});
    }
    return t;
}

// The fractions come from a grid of 617 by 407 units with a step of 105 and patches of 92: six
// columns take 5 * 105 + 92 = 617 and four rows 3 * 105 + 92 = 407.
target_layout make_colorchecker()
{
    target_layout t;
    for (int i = 0; i < 18; i++)
        layout_add(&t, group_color, layout_number(i + 1, 1),
                   {(i % 6) * 105.0 / 617, (i / 6) * 105.0 / 407, 92.0 / 617, 92.0 / 407});
    // The grays are numbered from right to left along the fourth row: number 0 lies at u = 525/617
    // and number 5 at the left edge.
    for (int g = 0; g < 6; g++)
        layout_add(&t, group_gray, layout_number(g + 1, 1), {(5 - g) * 105.0 / 617, 3 * 105.0 / 407, 92.0 / 617, 92.0 / 407});
    return t;
}

void place_dc(target_layout *t, int32_t group, const std::u16string &name, char16_t letter, int n)
{
    // Rows are 1/12 apart, rounded to four decimals: row 6 gives 5/12 = 0.41667, kept as 0.4167.
    const double v = round_to_int((n - 1) / 12.0 * 10000) / 10000.0;
    // J6 is one large patch across two columns and two rows: 0.05 + 1/24 = 11/120 wide and 1/12 +
    // 5/72 = 11/72 high. That is why J7, K6 and K7 are in none of the lists.
    const bool big = name == u"J6";
    layout_add(t, group, name, {0.05 * (letter - u'A'), v, big ? 11.0 / 120 : 1.0 / 24, big ? 11.0 / 72 : 5.0 / 72});
}

target_layout make_colorchecker_dc()
{
    target_layout t;
    std::u16string colors;
    // Rows 2 to 11 of columns B to S make 180 cells. The 4 by 4 block from I5 to L8 belongs to the
    // grays, which leaves the 164 colours that get_target_counts reports.
    for (int row = 2; row <= 11; row++)
        for (char16_t c = u'B'; c <= u'S'; c++)
            if (!(row >= 5 && row <= 8 && c >= u'I' && c <= u'L'))
                colors += layout_name(c, row) + u" ";
    layout_add_list(&t, group_color, colors.c_str(), place_dc);
    // The order of the list numbers the grays, L8 being 0 and J6 being 12; sorting it would change
    // which patch a gray number means.
    layout_add_list(&t, group_gray, u"L8 K8 J8 I8 L7 I7 L6 I6 L5 K5 J5 I5 J6", place_dc);
    layout_add_list(&t, group_white, u"A1 A4 A7 A10 B12 D1 E12 G1 H12 J1 K12 M1 N12 P1 Q12 S1 T3 T6 T9 T12", place_dc);
    layout_add_list(&t, group_frame_gray, u"A3 A6 A9 A12 B1 D12 E1 G12 H1 J12 K1 M12 N1 P12 Q1 S12 T1 T4 T7 T10",
                    place_dc);
    layout_add_list(&t, group_black, u"A2 A5 A8 A11 C1 C12 F1 F12 I1 I12 L1 L12 O1 O12 R1 R12 T2 T5 T8 T11", place_dc);
    return t;
}

void place_sg(target_layout *t, int32_t group, const std::u16string &name, char16_t letter, int n)
{
    const double u = (letter - u'A') * 0.07189 + 0.00588, v = (n - 1) * 0.10069 + 0.00686;
    layout_add(t, group, name, {u, v, 0.05534, 0.0775}, {u, v, 11.0 / 196, 11.0 / 141});
}

// The run ends in a blank so that further names can be appended directly; without it the last name
// would merge with the next one.
std::u16string layout_row_run(int row, char16_t from, char16_t to)
{
    std::u16string s;
    for (char16_t c = from; c <= to; c++)
        s += layout_name(c, row) + u" ";
    return s;
}

target_layout make_colorchecker_sg()
{
    target_layout t;
    // The cells of columns B to M left out of rows 5 to 8 are the grays: E5 to J5, E6 to K6, K7
    // and K8. The rest add up to 36 + 11 + 11 + 11 + 12 = 81 colours.
    const std::u16string colors = layout_row_run(2, u'B', u'M') + layout_row_run(3, u'B', u'M') +
                                  layout_row_run(4, u'B', u'M') + u"B5 C5 D5 K5 L5 M5 B6 C6 D6 L6 M6 " +
                                  layout_row_run(7, u'B', u'J') + u"L7 M7 " + layout_row_run(8, u'B', u'J') +
                                  u"L8 M8 " + layout_row_run(9, u'B', u'M');
    layout_add_list(&t, group_color, colors.c_str(), place_sg);
    layout_add_list(&t, group_gray, u"E6 J5 K8 F6 I5 G6 K7 H5 H6 G5 K6 I6 F5 J6 E5", place_sg);
    // E5 is also in the gray list, so the groups overlap: the same patch is gray 14 and white 14.
    layout_add_list(&t, group_white, u"A1 D1 G1 J1 N1 A4 N4 A7 N7 A10 D10 G10 J10 N10 E5", place_sg);
    layout_add_list(&t, group_frame_gray, u"B1 E1 H1 K1 M1 N2 A3 N5 A6 N8 A9 B10 E10 H10 K10 M10", place_sg);
    layout_add_list(&t, group_black, u"C1 F1 I1 L1 A2 N3 A5 N6 A8 N9 C10 F10 I10 L10", place_sg);
    return t;
}

// The grid is 29 columns by 22 rows without gaps, so a box fills its whole cell.
void place_hct(target_layout *t, int32_t group, const std::u16string &name, char16_t letter, int n)
{
    layout_add(t, group, name, {(n - 1) / 29.0, (letter - u'A') / 22.0, 1 / 29.0, 1 / 22.0});
}

target_layout make_hct()
{
    target_layout t;
    std::u16string colors;
    auto run = [&](char16_t row, int from, int to) {
        for (int c = from; c <= to; c++)
            colors += layout_name(row, c, 2) + u" ";
    };
    // Seventeen rows use columns 2 to 25, while L uses only 2 to 13 and T and U only 14 to 25: 17
    // * 24 + 3 * 12 = 444 colours.
    for (char16_t r = u'B'; r <= u'K'; r++)
        run(r, 2, 25);
    run(u'L', 2, 13);
    for (char16_t r = u'M'; r <= u'S'; r++)
        run(r, 2, 25);
    run(u'T', 14, 25);
    run(u'U', 14, 25);
    layout_add_list(&t, group_color, colors.c_str(), place_hct);
    std::u16string grays;
    // Grays run from row U up to B and from column 28 down to 26, so U28 is number 0 and B26 is
    // number 59.
    for (char16_t r = u'U'; r >= u'B'; r--)
        for (int c = 28; c >= 26; c--)
            grays += layout_name(r, c, 2) + u" ";
    layout_add_list(&t, group_gray, grays.c_str(), place_hct);
    layout_add_list(&t, group_white, u"A01 A16 A29 L01 L14 K29 V01 V15 T29", place_hct);
    layout_add_list(&t, group_black, u"A02 A15 A28 B01 B29 K01 L15 L29 U01 U29 V02 V16 V29", place_hct);
    return t;
}

target_layout make_spyder24()
{
    target_layout t;
    const patch_box small = {0, 0, 0.1876, 0.1305};
    // Colours are numbered down the columns F, G and H: 3H has k = 3 and r = 2 and becomes number
    // 2 * 6 + 2 = 14, as find_reference_patch also computes it.
    for (int k = 1; k <= 3; k++)
        for (int r = 0; r < 6; r++)
        {
            const double u = 0.0722 + k * 0.2233, v = 0.0493 + r * 0.1559;
            layout_add(&t, group_color, layout_number(r + 1, 1) + char16_t(u'E' + k), {u, v, 0.208, 0.14},
                       {u, v, small.w, small.h});
        }
    // Grays go from the bottom up: 6E is number 0 and 1E is number 5.
    for (int g = 0; g < 6; g++)
    {
        const int r = 5 - g;
        layout_add(&t, group_gray, layout_number(r + 1, 1) + u"E", {0.0722, 0.0493 + r * 0.1559, small.w, small.h});
    }
    return t;
}

target_layout make_spyder48()
{
    target_layout t;
    const double lefts[8] = {0.0302, 0.134, 0.2375, 0.34, 0.573, 0.6755, 0.7784, 0.8817};
    const double tops[6] = {0.0493, 0.2051, 0.361, 0.5153, 0.678, 0.82};
    // Columns D and E hold the grays, so F continues the colour numbers at 18 while lefts is still
    // subscripted by the real column.
    for (int col : {0, 1, 2, 5, 6, 7})
        for (int r = 0; r < 6; r++)
            layout_add(&t, group_color, layout_number(r + 1, 1) + char16_t(u'A' + col),
                       {lefts[col], tops[r], 0.0871, 0.1305});
    // Gray numbers by row for columns D and E; listed here by gray number.
    const int d_grays[6] = {10, 9, 7, 5, 3, 1}, e_grays[6] = {11, 8, 6, 4, 2, 0};
    // Going by gray number makes each patch land at its own index: g = 0 finds 6E, g = 1 finds 6D.
    // The two tables together must hold 0 to 11 once each, or later grays would shift.
    for (int g = 0; g < 12; g++)
        for (int r = 0; r < 6; r++)
        {
            if (d_grays[r] == g)
                layout_add(&t, group_gray, layout_number(r + 1, 1) + u"D", {lefts[3], tops[r], 0.0871, 0.1305});
            if (e_grays[r] == g)
                layout_add(&t, group_gray, layout_number(r + 1, 1) + u"E", {lefts[4], tops[r], 0.0871, 0.1305});
        }
    return t;
}

// The tables are built on the first call and then kept, so pointers into them stay valid. Their
// order must follow the values of target_kind.
const target_layout *get_layout(int32_t type)
{
    static const std::array<target_layout, target_kind_count> layouts = {
        make_it8(), make_colorchecker(), make_colorchecker_dc(), make_colorchecker_sg(),
        make_hct(), make_spyder24(),     make_spyder48()};
    return type >= 0 && type < target_kind_count ? &layouts[size_t(type)] : nullptr;
}

const layout_patch *get_patch(int32_t type, int32_t group, int32_t index)
{
    const target_layout *t = get_layout(type);
    if (!t || group < 0 || group > 4 || index < 0 || size_t(index) >= t->groups[group].size())
        return nullptr;
    return &t->groups[group][size_t(index)];
}

void copy_name(const std::u16string &name, char16_t *out, size_t size)
{
    // A size of zero would wrap to a huge length in size - 1.
    if (size)
        copy_text(name.c_str(), out, size - 1);
}

// A letter from first to last followed by a whole number from 1 to max_number.
bool parse_letter_number(const char16_t *name, char16_t first, char16_t last, int max_number, int *letter, int *number)
{
    if (name[0] < first || name[0] > last || !name[1])
        return false;
    // Accepting digits only turns down signs, blanks and endings such as B3x before parse_int sees
    // them. The outputs are set only on success.
    for (const char16_t *p = name + 1; *p; p++)
        if (*p < u'0' || *p > u'9')
            return false;
    int n = 0;
    if (parse_int(name + 1, &n) || n < 1 || n > max_number)
        return false;
    *letter = name[0] - first, *number = n;
    return true;
}

bool parse_gs(const char16_t *name, int max, int *n)
{
    // The tests stop at the first mismatch, so a name of one or two characters is not read past
    // its terminator.
    if (name[0] != u'G' || name[1] != u'S' || !name[2])
        return false;
    for (const char16_t *p = name + 2; *p; p++)
        if (*p < u'0' || *p > u'9')
            return false;
    return !parse_int(name + 2, n) && *n >= 0 && *n <= max;
}

} // namespace

// The counts repeat the lengths of the lists built above, in the order gray, colour, white, frame
// gray, black, which differs from patch_group. A changed list needs its count changed too.
target_counts get_target_counts(int32_t type)
{
    switch (type)
    {
    case target_it8: return {24, 228, 0, 0, 0};
    case target_colorchecker: return {6, 18, 0, 0, 0};
    case target_colorchecker_dc: return {13, 164, 20, 20, 20};
    case target_colorchecker_sg: return {15, 81, 15, 16, 14};
    case target_hct: return {60, 444, 9, 0, 13};
    case target_spyder24: return {6, 18, 0, 0, 0};
    case target_spyder48: return {12, 36, 0, 0, 0};
    default: return {0, 0, 0, 0, 0};
    }
}

bool get_patch_box(int32_t type, int32_t group, int32_t index, bool overlay, patch_box *box)
{
    const layout_patch *p = get_patch(type, group, index);
    if (!p)
        return false;
    *box = overlay ? p->overlay : p->measure;
    return true;
}

void format_color_patch_name(int32_t index, int32_t type, char16_t *out, size_t size)
{
    const layout_patch *p = get_patch(type, group_color, index);
    copy_name(p ? p->name : u"", out, size);
}

void format_gray_patch_name(int32_t index, int32_t type, char16_t *out, size_t size)
{
    const layout_patch *p = get_patch(type, group_gray, index);
    copy_name(p ? p->name : u"", out, size);
}

void format_reference_patch_name(int32_t index, bool gray, int32_t type, char16_t *out, size_t size)
{
    // Gray numbers run against the GS numbers: 0 is written as GS23 and 23 as GS0, which
    // find_reference_patch turns back.
    if (type == target_it8 && gray)
        return copy_name(u"GS" + layout_number(23 - index, 1), out, size);
    if (type == target_colorchecker)
    {
        // The layout calls these colours 1 to 18, a reference file A1 to C6. Number 7 becomes B2,
        // read back as 1 * 6 + 2 - 1 = 7.
        if (!gray)
            return copy_name(layout_name(char16_t(u'A' + index / 6), index % 6 + 1), out, size);
        if (index == 5)
            return copy_name(u"Dmin", out, size);
        if (index == 0)
            return copy_name(u"Dmax", out, size);
        return copy_name(u"GS" + layout_number(5 - index, 1), out, size);
    }
    if (gray)
        format_gray_patch_name(index, type, out, size);
    else
        format_color_patch_name(index, type, out, size);
}

// The comma expressions store both outputs and then return true; when the result is false, neither
// output has been touched.
bool find_reference_patch(int32_t type, const char16_t *name, bool *gray, int32_t *index)
{
    int letter = 0, number = 0, n = 0;
    switch (type)
    {
    case target_it8:
        if (is_same_text(name, u"Dmin") || is_same_text(name, u"GS0"))
            return *gray = true, *index = 23, true;
        if (is_same_text(name, u"Dmax") || is_same_text(name, u"GS23"))
            return *gray = true, *index = 0, true;
        if (parse_gs(name, 22, &n) && n >= 1)
            return *gray = true, *index = 23 - n, true;
        if (parse_letter_number(name, u'A', u'L', 19, &letter, &number))
            return *gray = false, *index = letter * 19 + number - 1, true;
        return false;
    case target_colorchecker:
        if (is_same_text(name, u"Dmin"))
            return *gray = true, *index = 5, true;
        if (is_same_text(name, u"Dmax"))
            return *gray = true, *index = 0, true;
        if (parse_gs(name, 4, &n) && n >= 1)
            return *gray = true, *index = 5 - n, true;
        if (parse_letter_number(name, u'A', u'C', 6, &letter, &number))
            return *gray = false, *index = letter * 6 + number - 1, true;
        return false;
    case target_spyder24:
        if (name[0] < u'1' || name[0] > u'6')
            return false;
        if (name[1] == u'E')
            return *gray = true, *index = 6 - (name[0] - u'0'), true;
        if (name[1] >= u'F' && name[1] <= u'H')
            return *gray = false, *index = (name[1] - u'F') * 6 + (name[0] - u'1'), true;
        return false;
    case target_spyder48:
    {
        if (name[0] < u'1' || name[0] > u'6' || name[2])
            return false;
        const int d = name[0] - u'0';
        const char16_t c = name[1];
        // These are the tables of make_spyder48, read here by row: 1D is gray 10. Both copies must
        // stay equal.
        static const int d_grays[6] = {10, 9, 7, 5, 3, 1}, e_grays[6] = {11, 8, 6, 4, 2, 0};
        if (c >= u'A' && c <= u'C')
            return *gray = false, *index = (c - u'A') * 6 + d - 1, true;
        // Columns F to H follow the 18 colours of A to C: 2G is 18 + 1 * 6 + 2 - 1 = 25.
        if (c >= u'F' && c <= u'H')
            return *gray = false, *index = 18 + (c - u'F') * 6 + d - 1, true;
        if (c == u'D')
            return *gray = true, *index = d_grays[d - 1], true;
        if (c == u'E')
            return *gray = true, *index = e_grays[d - 1], true;
        return false;
    }
    case target_colorchecker_dc:
    case target_colorchecker_sg:
    case target_hct:
    {
        const target_layout *t = get_layout(type);
        // These layouts have holes, so the name is looked up instead of computed. Only grays and
        // colours are searched, so a name that is only in a border list, such as A1, gives false.
        for (int32_t group : {int32_t(group_gray), int32_t(group_color)})
            for (size_t i = 0; i < t->groups[group].size(); i++)
                if (t->groups[group][i].name == name)
                    return *gray = group == group_gray, *index = int32_t(i), true;
        return false;
    }
    default: return false;
    }
}

const char16_t *get_target_file_name(int32_t type)
{
    static const char16_t *const names[] = {u"IT8.7",          u"ColorChecker", u"ColorCheckerDC", u"ColorCheckerSG",
                                            u"HCT",            u"SpyderCheckr24", u"SpyderCheckr48"};
    return type >= 0 && type < target_kind_count ? names[type] : u"";
}

void map_target_point(const double corners[4][2], double u, double v, double *x, double *y)
{
    // v runs down but the blend below starts at the bottom edge, hence the reversal. With a target
    // 200 wide and 100 high in an image whose y runs down, u = 0.5 and v = 0.25 give s = 0.75, x =
    // 100 and y = 100 - 100 * 0.75 = 25.
    const double s = 1 - v;
    double out[2];
    for (int k = 0; k < 2; k++)
    {
        const double bottom = corners[0][k] + (corners[3][k] - corners[0][k]) * u;
        const double top = corners[1][k] + (corners[2][k] - corners[1][k]) * u;
        out[k] = bottom + (top - bottom) * s;
    }
    *x = out[0], *y = out[1];
}
