// Composition guides: geometry of the guide types and drawing into a pixel buffer.
#include "display/composition_guides.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/versioned_file.h"
#include "framework/settings_files.h"
#include "image/pixel_buffer.h"
#include "platform/unicode.h"

namespace
{

struct pointd
{
    double x, y;
};

// Rounds to the nearest integer with halves going outwards: 2.5 gives 3 and -2.5 gives -3. NaN and
// infinities give 0, and the clamp comes before the cast because converting a double outside the
// range of int is undefined.
int round_half_away(double x)
{
    if (!std::isfinite(x))
        return 0;
    x = std::clamp(x, -2.0e9, 2.0e9);
    return x >= 0 ? static_cast<int>(x + 0.5) : static_cast<int>(x - 0.5);
}

// Collects shapes up to the caller's capacity and counts all of them.
struct shape_sink
{
    guide_shape *shapes;
    int capacity;
    int count;

    // For a circle x1, y1 is the centre, x2 the radius and y2 is unused. Shapes beyond the
    // capacity are counted but not stored, so the caller must not read count entries without
    // comparing it with the capacity.
    void add(bool circle, int x1, int y1, int x2, int y2)
    {
        if (count < capacity)
            shapes[count] = guide_shape{circle, x1, y1, x2, y2};
        ++count;
    }
    void line(POINT a, POINT b) { add(false, a.x, a.y, b.x, b.y); }
    void line(POINT a, pointd b) { add(false, a.x, a.y, round_half_away(b.x), round_half_away(b.y)); }
    void line(pointd a, pointd b)
    {
        add(false, round_half_away(a.x), round_half_away(a.y), round_half_away(b.x), round_half_away(b.y));
    }
};

// The point at fraction f from a towards b.
pointd along(POINT a, POINT b, double f)
{
    // The coordinates become double before the subtraction, so corners far apart cannot overflow
    // LONG.
    return pointd{a.x + (double(b.x) - a.x) * f, a.y + (double(b.y) - a.y) * f};
}

double distance(POINT a, POINT b)
{
    return std::hypot(double(b.x) - a.x, double(b.y) - a.y);
}

double segment_distance_sq(POINT p, POINT a, POINT b)
{
    return get_segment_distance_sq(p.x, p.y, a.x, a.y, b.x, b.y);
}

// The corners go round the frame, so p[0] to p[1] and p[3] to p[2] are opposite sides running the
// same way. Joining equal fractions of them keeps the grid right for a turned frame. With n = 3
// the cuts lie at 1/3 and 2/3, which makes four lines; n below 2 has none.
void n_by_n_lines(shape_sink &out, int n, const POINT *p)
{
    if (n < 2)
        return;
    auto at = [n](POINT a, POINT b, int i) {
        return POINT{LONG(a.x + int64_t(b.x - a.x) * i / n), LONG(a.y + int64_t(b.y - a.y) * i / n)};
    };
    for (int i = 1; i < n; ++i)
    {
        out.line(at(p[0], p[1], i), at(p[3], p[2], i));
        out.line(at(p[1], p[2], i), at(p[0], p[3], i));
    }
}

void file_lines(shape_sink &out, const POINT *p, const composition_guide *guide, const char16_t *name)
{
    if (!guide || !name)
        return;
    static const char16_t none[] = u"None";
    // Five characters are compared, the terminator included, so "None" matches exactly and a guide
    // called "Nonesuch" is still drawn.
    if (std::char_traits<char16_t>::compare(name, none, 5) == 0)
        return;
    // Places a point of the unit square inside the four corners by blending along two opposite
    // sides and then between them. (0, 0) falls on p[1], (1, 0) on p[2], (0, 1) on p[0] and (1, 1)
    // on p[3], so y = 0 is the side from p[1] to p[2].
    auto map = [p](double x, double y)
    {
        const double ax = (1 - x) * p[0].x + x * p[3].x, ay = (1 - x) * p[0].y + x * p[3].y;
        const double bx = (1 - x) * p[1].x + x * p[2].x, by = (1 - x) * p[1].y + x * p[2].y;
        return pointd{ax * y + bx * (1 - y), ay * y + by * (1 - y)};
    };
    const int count = std::clamp(guide->line_count, 0, composition_guide_max_lines);
    for (int i = 0; i < count; ++i)
    {
        const double *l = guide->lines[i];
        out.line(map(l[0], l[1]), map(l[2], l[3]));
    }
}

void golden_mean_lines(shape_sink &out, const POINT *p)
{
    // The two fractions add up to 1, so the lines lie at equal distances from opposite sides and
    // the order of the corners does not matter.
    for (double g : {0.38197097020626436, 0.6180290297937356})
    {
        out.line(along(p[0], p[1], g), along(p[3], p[2], g));
        out.line(along(p[1], p[2], g), along(p[0], p[3], g));
    }
}

void westhoff_lines(shape_sink &out, const POINT *p)
{
    const int a = round_half_away(distance(p[0], p[1]));
    const int b = round_half_away(distance(p[1], p[2]));
    // The rounded lengths are compared, so sides that differ by less than a pixel can count as a
    // square, whose four lines fall together into two diagonals. A frame shrunk to a point also
    // ends here, before any division.
    if (a == b)
    {
        out.line(p[1], p[3]);
        out.line(p[0], p[2]);
        return;
    }
    if (a > b)
    {
        // From each corner of a rectangle the line leaves at 45 degrees and covers as much of the
        // long side as the short side measures. With sides of 300 and 200, k is 2/3, and the line
        // from p[0] ends 200 along the side from p[3] to p[2].
        const double k = double(b) / a;
        out.line(p[0], along(p[3], p[2], k));
        out.line(p[1], along(p[3], p[2], 1 - k));
        out.line(p[2], along(p[0], p[1], 1 - k));
        out.line(p[3], along(p[0], p[1], k));
    }
    else
    {
        const double m = double(a) / b;
        out.line(p[0], along(p[1], p[2], m));
        out.line(p[1], along(p[0], p[3], m));
        out.line(p[2], along(p[0], p[3], 1 - m));
        out.line(p[3], along(p[1], p[2], 1 - m));
    }
}

void golden_triangle_left_lines(shape_sink &out, const POINT *p)
{
    out.line(p[1], p[3]);
    const double l = distance(p[1], p[3]);
    if (l == 0)
        return;
    const double side = distance(p[2], p[3]);
    // Finds the foot of the perpendicular from p[2] on the diagonal by Pythagoras, as k from p[3].
    // For a rectangle with sides 4 (p[2] to p[3]) and 3, the diagonal is 5 and the distance 2.4,
    // so k = 3.2 and j = 1 - 0.64 = 0.36. The other corner's foot lies at 0.64 by symmetry. The
    // maximum with 0 keeps a small rounding error out of the square root.
    const double k = std::sqrt(std::max(0.0, side * side - segment_distance_sq(p[2], p[1], p[3])));
    const double j = 1 - k / l;
    out.line(p[2], along(p[1], p[3], j));
    out.line(p[0], along(p[1], p[3], 1 - j));
}

// The mirror of golden_triangle_left_lines: the diagonal runs from p[0] to p[2], and the
// perpendiculars drop from p[1] and p[3]. A diagonal of length zero ends after its single line,
// before the division.
void golden_triangle_right_lines(shape_sink &out, const POINT *p)
{
    out.line(p[0], p[2]);
    const double l = distance(p[0], p[2]);
    if (l == 0)
        return;
    const double side = distance(p[0], p[1]);
    const double i = std::sqrt(std::max(0.0, side * side - segment_distance_sq(p[1], p[0], p[2]))) / l;
    out.line(p[1], along(p[0], p[2], i));
    out.line(p[3], along(p[0], p[2], 1 - i));
}

// Adds n circles and 2n spokes about the mean of the corners. With n = 4 and a longer side of 400,
// the radii are 50, 100, 150 and 200 and the spokes stand 45 degrees apart.
void circular_shapes(shape_sink &out, int n, const POINT *p)
{
    if (n < 1)
        return;
    const int mx = int((int64_t(p[0].x) + p[1].x + p[2].x + p[3].x) / 4);
    const int my = int((int64_t(p[0].y) + p[1].y + p[2].y + p[3].y) / 4);
    const double r = 0.5 * std::max(distance(p[0], p[1]), distance(p[1], p[2]));
    for (int i = 1; i <= n; ++i)
        out.add(true, mx, my, round_half_away(i * r / n), 0);
    // Spoke angles start from the direction of the side p[0] to p[1], so the pattern turns with
    // the frame.
    const double base = std::atan2(double(p[1].y) - p[0].y, double(p[1].x) - p[0].x);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 2 * n; ++i)
    {
        const double t = i * 2 * pi / (2 * n) + base;
        out.add(false, mx, my, round_half_away(mx + r * std::cos(t)), round_half_away(my + r * std::sin(t)));
    }
}

void dynamic_symmetry_lines(shape_sink &out, const POINT *p)
{
    const double w = distance(p[0], p[1]);
    const double h = distance(p[0], p[3]);
    if (w == 0 || h == 0)
        return;
    out.line(p[1], p[3]);
    out.line(p[0], p[2]);
    auto mid = [](POINT a, POINT b) { return POINT{LONG((int64_t(a.x) + b.x) / 2), LONG((int64_t(a.y) + b.y) / 2)}; };
    out.line(mid(p[0], p[3]), mid(p[1], p[2]));
    out.line(mid(p[0], p[1]), mid(p[2], p[3]));
    // In a rectangle, going this fraction along the longer side makes the line from a corner meet
    // a diagonal at a right angle. With w = 200 and h = 100, r is 0.25: the line from p[3] reaches
    // 50 along the side from p[0], and (50, -100) is perpendicular to the diagonal (200, 100).
    // When r is above 1 its inverse does the same on the other pair of sides. A square adds none
    // of these and keeps four lines.
    const double r = h * h / (w * w);
    if (r < 1)
    {
        out.line(p[3], along(p[0], p[1], r));
        out.line(p[1], along(p[2], p[3], r));
        out.line(p[0], along(p[3], p[2], r));
        out.line(p[2], along(p[1], p[0], r));
    }
    else if (r > 1)
    {
        const double s = 1 / r;
        out.line(p[0], along(p[1], p[2], s));
        out.line(p[1], along(p[0], p[3], s));
        out.line(p[3], along(p[2], p[1], s));
        out.line(p[2], along(p[3], p[0], s));
    }
}

// --- Drawing into a buffer ---

struct xor_canvas
{
    pixel_buffer *target;
    int bytes; // 1 gray, 3 RGB

    // Window point (x, y), y down from the top row.
    void flip(int x, int y) const
    {
        // Points outside the buffer are dropped here, so the shape walkers may pass any
        // coordinates.
        if (x < 0 || y < 0 || x >= target->width || y >= target->height)
            return;
        uint8_t *q = target->rows[target->height - 1 - y] + int64_t(x) * bytes;
        // Flipping the top bit moves a sample by 128, and a second flip restores it: 0x10 becomes
        // 0x90 and then 0x10 again. Drawing the same guide twice therefore removes it, and a pixel
        // flipped by two crossing lines shows its old value.
        for (int c = 0; c < bytes; ++c)
            q[c] ^= 0x80;
    }

    // Bresenham from a to b, the end point left out.
    void line(int x0, int y0, int x1, int y1) const
    {
        // dy is kept negative, as this form of Bresenham's method needs: err starts at dx + dy,
        // and the two tests below decide separately about a step in x and in y. Coordinates may
        // reach two thousand million, hence the 64-bit arithmetic.
        int64_t dx = std::abs(int64_t(x1) - x0), dy = -std::abs(int64_t(y1) - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        // Lines far outside the buffer are not walked pixel by pixel.
        const int64_t limit = 4 * (int64_t(target->width) + target->height) + 4;
        // A longer line is dropped whole, not clipped. For a buffer of 1000 by 500 the limit is
        // 6004, so a line may span up to 384256 pixels on either axis.
        if (dx > limit * 64 || -dy > limit * 64)
            return;
        int64_t err = dx + dy;
        int64_t x = x0, y = y0;
        // Stopping before the end point means a line of zero length draws nothing.
        while (!(x == x1 && y == y1))
        {
            flip(int(x), int(y));
            const int64_t e2 = 2 * err;
            if (e2 >= dy)
            {
                err += dy;
                x += sx;
            }
            if (e2 <= dx)
            {
                err += dx;
                y += sy;
            }
        }
    }

    // Outline of a circle, each pixel once.
    void circle(int cx, int cy, int r) const
    {
        if (r <= 0)
        {
            flip(cx, cy);
            return;
        }
        // Such a circle is dropped whole, which also bounds the number of points collected below.
        if (r > 4 * (target->width + target->height))
            return;
        std::vector<std::pair<int, int>> points;
        int x = r, y = 0, err = 1 - r;
        while (x >= y)
        {
            // One octant is walked and mirrored into the other seven. Some mirror images coincide:
            // at y = 0 the points (x, y) and (x, -y) are the same pixel.
            const int px[8] = {x, y, -y, -x, -x, -y, y, x};
            const int py[8] = {y, x, x, y, -y, -x, -x, -y};
            for (int k = 0; k < 8; ++k)
                points.emplace_back(cx + px[k], cy + py[k]);
            ++y;
            if (err < 0)
            {
                err += 2 * y + 1;
            }
            else
            {
                --x;
                err += 2 * (y - x) + 1;
            }
        }
        // The duplicates must go before the flips, because a pixel flipped twice would look
        // untouched and leave gaps in the outline.
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        for (const auto &q : points)
            flip(q.first, q.second);
    }
};

void draw_shapes(pixel_buffer *target, const guide_shape *shapes, int count)
{
    if (!target || !target->rows || (target->type != pixel_type_gray8 && target->type != pixel_type_rgb24))
        return;
    const xor_canvas canvas{target, target->type == pixel_type_gray8 ? 1 : 3};
    for (int i = 0; i < count; ++i)
    {
        const guide_shape &s = shapes[i];
        if (s.circle)
            canvas.circle(s.x1, s.y1, s.x2);
        else
            canvas.line(s.x1, s.y1, s.x2, s.y2);
    }
}

} // namespace

// An upper bound for the buffer given to get_composition_guide_shapes, so a change in the number
// of lines of a type must be made in both. A grid with n = 3 needs 4 shapes and a circular guide
// with n = 4 needs 12. Both functions cap n at 1000000, which also keeps these products within
// int.
int count_composition_guide_shapes_max(int type, int n)
{
    switch (type)
    {
    case guide_n_by_n: return n < 2 ? 0 : 2 * (std::min(n, 1000000) - 1);
    case guide_file: return composition_guide_max_lines;
    case guide_diagonal: return 2;
    case guide_golden_mean: return 4;
    case guide_westhoff_diagonal: return 4;
    case guide_golden_triangle_left:
    case guide_golden_triangle_right: return 3;
    case guide_circular: return n < 1 ? 0 : 3 * std::min(n, 1000000);
    case guide_dynamic_symmetry: return 8;
    default: return 0;
    }
}

// Returns the full number of shapes even when fewer were stored. A capacity of zero or less stores
// nothing, so a call with it just counts. The corners must go round the frame in order, since
// neighbouring entries are taken as its sides.
int get_composition_guide_shapes(int type, int n, const POINT corners[4], const composition_guide *guide,
                                 const char16_t *name, guide_shape *shapes, int capacity)
{
    shape_sink out{shapes, std::max(capacity, 0), 0};
    const POINT *p = corners;
    switch (type)
    {
    case guide_n_by_n: n_by_n_lines(out, std::min(n, 1000000), p); break;
    case guide_file: file_lines(out, p, guide, name); break;
    case guide_diagonal:
        out.line(p[1], p[3]);
        out.line(p[0], p[2]);
        break;
    case guide_golden_mean: golden_mean_lines(out, p); break;
    case guide_westhoff_diagonal: westhoff_lines(out, p); break;
    case guide_golden_triangle_left: golden_triangle_left_lines(out, p); break;
    case guide_golden_triangle_right: golden_triangle_right_lines(out, p); break;
    case guide_circular: circular_shapes(out, std::min(n, 1000000), p); break;
    case guide_dynamic_symmetry: dynamic_symmetry_lines(out, p); break;
    default: break;
    }
    return out.count;
}

void draw_composition_guide(pixel_buffer *target, int type, int n, const POINT corners[4],
                            const composition_guide *guide, const char16_t *name)
{
    const int capacity = count_composition_guide_shapes_max(type, n);
    if (capacity <= 0)
        return;
    std::vector<guide_shape> shapes(static_cast<size_t>(capacity));
    const int count = get_composition_guide_shapes(type, n, corners, guide, name, shapes.data(), capacity);
    // The count may exceed what was stored, so the capacity limits how many entries are drawn.
    draw_shapes(target, shapes.data(), std::min(count, capacity));
}

void draw_composition_guide_lines(pixel_buffer *target, const POINT corners[4], const composition_guide *guide,
                                  const char16_t *name)
{
    draw_composition_guide(target, guide_file, 0, corners, guide, name);
}

// --- Guide files ---

namespace
{

// Handles one record of a guide file for read_versioned_text, with the guide passed through data.
// Words other than "end" and "line" are skipped without an error. A bad line stops with invalid,
// but lines accepted before it stay in the guide.
record_line read_guide_line(int count, const char16_t *const *tokens, void *data)
{
    auto *guide = static_cast<composition_guide *>(data);
    if (is_same_text(tokens[0], u"end"))
        return record_line::end;
    if (!is_same_text(tokens[0], u"line"))
        return record_line::more;
    bool bad = guide->line_count >= composition_guide_max_lines || count < 5;
    double v[4] = {};
    // parse_double returns true on failure. The range test is written as a negated pair so that
    // NaN, which fails every comparison, is refused too.
    for (int k = 0; k < 4 && !bad; ++k)
        bad = parse_double(tokens[1 + k], &v[k]) || !(v[k] >= 0 && v[k] <= 1);
    if (bad)
        return record_line::invalid;
    // The line is stored after all four numbers have passed, so line_count covers complete lines.
    std::memcpy(guide->lines[guide->line_count++], v, sizeof v);
    return record_line::more;
}

// The folder list of guide names.
char16_t *guide_name_list = nullptr;

} // namespace

// Returns true on failure, as the loading functions do. The count is cleared first, so missing
// text leaves an empty guide.
bool parse_composition_guide_text(const char16_t *text, int64_t length, composition_guide *guide)
{
    guide->line_count = 0;
    if (!text || length < 0)
        return true;
    // The reader cuts the lines of its own copy.
    std::u16string copy(text, size_t(length));
    const versioned_format format{u"CompositionGuide", 1.0, u"Composition Guide", false};
    return read_versioned_text(copy.data(), copy.size(), format, read_guide_line, guide);
}

bool load_composition_guide_path(const char16_t *path, composition_guide *guide)
{
    guide->line_count = 0;
    // The shared text reader: any of its encodings, only regular files, a bounded size.
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file_by_name(path, &text, &length))
        return true;
    const bool failed = parse_composition_guide_text(text, int64_t(length), guide);
    // The text buffer belongs to this function once the read succeeds. The parser worked on its
    // own copy, so nothing in the guide points into it.
    std::free(text);
    return failed;
}

namespace
{

std::u16string guide_folder()
{
    std::u16string folder = settings_folder;
    if (!folder.empty() && folder.back() != u'/')
        folder += u'/';
    return folder + u"Composition Guides";
}

} // namespace

bool load_composition_guide_file(const char16_t *name, composition_guide *guide)
{
    guide->line_count = 0;
    if (!name)
        return true;
    std::u16string file = name;
    // The extension of the file-name part gives way to the guide extension.
    const size_t slash = file.rfind(u'/');
    // A dot counts as the start of an extension when it comes after the last slash:
    // "sets.old/grid.txt" becomes "sets.old/grid", while "sets.old/grid" stays whole.
    const size_t dot = file.rfind(u'.');
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
        file.resize(dot);
    const std::u16string path = guide_folder() + u"/" + file + u".composition guide";
    if (path.size() > size_t(max_path_length))
    {
        report_error_c(u"Pathname too long");
        return true;
    }
    return load_composition_guide_path(path.c_str(), guide);
}

// Builds the list of guide names from a folder, creating the folder when needed. The old list is
// freed first, so pointers obtained from list_composition_guides are no longer valid. If the
// folder cannot be opened or memory runs out, the list stays null.
void load_composition_guides_from(const char16_t *folder)
{
    free_composition_guides();
    namespace fs = std::filesystem;
    const fs::path dir(utf16_to_utf8(folder));
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::vector<std::u16string> names;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return;
    static const std::u16string extension = u".composition guide";
    for (const fs::directory_entry &entry : it)
    {
        std::error_code e2;
        if (!entry.is_regular_file(e2))
            continue;
        std::u16string name = utf8_to_utf16(entry.path().filename().string());
        // A name must be longer than the extension, which skips a file consisting of the extension
        // alone and keeps the substr start in range.
        if (name.size() <= extension.size())
            continue;
        std::u16string tail = name.substr(name.size() - extension.size());
        // Only the letters A to Z are lowered, so the extension is matched without regard to case
        // or the system's locale.
        std::transform(tail.begin(), tail.end(), tail.begin(),
                       [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; });
        if (tail != extension)
            continue;
        name.resize(name.size() - extension.size());
        // 80 characters and a terminator fill one slot of 81. The 1234 names allowed below then
        // take at most 99,954 characters.
        if (name.size() > 80)
            name.resize(80);
        names.push_back(std::move(name));
    }
    // The listing order of the file system is arbitrary; show the names sorted.
    std::sort(names.begin(), names.end());
    // The name table holds 100,000 characters in slots of 81.
    if (names.size() > 1234)
        names.resize(1234);
    // The list is a heading, the entry "None" and the sorted names, each closed by a zero, with a
    // character of value 1 marking the end. Readers must go on past the zeros until they meet that
    // mark.
    std::u16string list = u"Composition Guide:";
    list += u'\0';
    list += u"None";
    list += u'\0';
    for (const std::u16string &n : names)
    {
        list += n;
        list += u'\0';
    }
    list += u'\u0001';
    guide_name_list = static_cast<char16_t *>(std::malloc((list.size() + 1) * sizeof(char16_t)));
    if (!guide_name_list)
        return;
    // The text contains zeros, so it is copied by its size; a string copy would stop after the
    // heading.
    std::memcpy(guide_name_list, list.data(), list.size() * sizeof(char16_t));
    guide_name_list[list.size()] = 0;
}

void load_composition_guides()
{
    load_composition_guides_from(guide_folder().c_str());
}

// The list still belongs to this module: the pointer holds until the next load or free. It is null
// before the first load and after a failed one.
const char16_t *list_composition_guides()
{
    return guide_name_list;
}

void free_composition_guides()
{
    std::free(guide_name_list);
    // Clearing the pointer allows a second call, and lets load_composition_guides_from start with
    // this one every time.
    guide_name_list = nullptr;
}
