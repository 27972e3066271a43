// Cursor and icon records: the system's cursors and the program's own, each with a hotspot and
// an image drawn here with cairo (black shapes on a white rim, readable on any background).
#include "platform/win/win_cursor.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <cairo.h>

#include "platform/win/win_internal.h"

struct cursor_record
{
    int id; // IDC_* number; 0 for the program's own cursors
    bool icon;
    int shape; // index into the shape table, -1 for icons
    bool drawn;
    std::vector<uint32_t> argb;
    std::vector<uint8_t> mask;
};

namespace
{
const int cursor_side = 32;

typedef void (*shape_painter)(cairo_t *cr);

struct cursor_shape
{
    int id;
    const char16_t *name; // the program's resource name, null for system cursors
    const char *desktop;
    int hotspot_x;
    int hotspot_y;
    shape_painter paint;
};

void polygon(cairo_t *cr, const double *xy, int n)
{
    cairo_move_to(cr, xy[0], xy[1]);
    for (int i = 1; i < n; i++)
        cairo_line_to(cr, xy[2 * i], xy[2 * i + 1]);
    cairo_close_path(cr);
}

// A solid shape: a white rim round a black body.
void solid(cairo_t *cr)
{
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
}

// An outlined shape: a white body with a black edge.
void hollow(cairo_t *cr)
{
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

// Thin strokes: black lines of width w on a white halo.
void lines(cairo_t *cr, double w)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, w + 2);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
}

void paint_arrow(cairo_t *cr)
{
    const double p[] = {1.5, 1.5, 1.5, 23, 6.5, 18, 10.5, 27, 14, 25.5, 10, 17, 17, 17};
    polygon(cr, p, 7);
    solid(cr);
}

void paint_ibeam(cairo_t *cr)
{
    cairo_move_to(cr, 16, 7);
    cairo_line_to(cr, 16, 25);
    cairo_move_to(cr, 12, 6);
    cairo_line_to(cr, 20, 6);
    cairo_move_to(cr, 12, 26);
    cairo_line_to(cr, 20, 26);
    lines(cr, 1.5);
}

void paint_wait(cairo_t *cr)
{
    const double top[] = {9, 4, 23, 4, 16, 16};
    const double bottom[] = {16, 16, 23, 28, 9, 28};
    polygon(cr, top, 3);
    polygon(cr, bottom, 3);
    hollow(cr);
    cairo_move_to(cr, 8, 4);
    cairo_line_to(cr, 24, 4);
    cairo_move_to(cr, 8, 28);
    cairo_line_to(cr, 24, 28);
    lines(cr, 2);
}

void paint_cross(cairo_t *cr)
{
    cairo_move_to(cr, 16.5, 4);
    cairo_line_to(cr, 16.5, 29);
    cairo_move_to(cr, 4, 16.5);
    cairo_line_to(cr, 29, 16.5);
    lines(cr, 1);
}

void paint_up_arrow(cairo_t *cr)
{
    const double p[] = {16, 2, 24, 12, 19, 12, 19, 29, 13, 29, 13, 12, 8, 12};
    polygon(cr, p, 7);
    solid(cr);
}

// A double-headed arrow across the centre, turned by the angle (degrees, 0 = west-east).
void double_arrow_path(cairo_t *cr, double degrees)
{
    const double p[] = {-13, 0, -7, -6, -7, -2, 7, -2, 7, -6, 13, 0, 7, 6, 7, 2, -7, 2, -7, 6};
    double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 10; i++)
    {
        double x = 16 + p[2 * i] * c - p[2 * i + 1] * s, y = 16 + p[2 * i] * s + p[2 * i + 1] * c;
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

void paint_size_we(cairo_t *cr)
{
    double_arrow_path(cr, 0);
    solid(cr);
}

void paint_size_ns(cairo_t *cr)
{
    double_arrow_path(cr, 90);
    solid(cr);
}

void paint_size_nwse(cairo_t *cr)
{
    double_arrow_path(cr, 45);
    solid(cr);
}

void paint_size_nesw(cairo_t *cr)
{
    double_arrow_path(cr, -45);
    solid(cr);
}

void paint_size_all(cairo_t *cr)
{
    // Both arrows' rims first, then both bodies, so no rim crosses the other arrow.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    double_arrow_path(cr, 0);
    double_arrow_path(cr, 90);
    solid(cr);
}

void paint_no(cairo_t *cr)
{
    cairo_arc(cr, 16, 16, 10, 0, 2 * M_PI);
    cairo_move_to(cr, 9, 9);
    cairo_line_to(cr, 23, 23);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 5.5);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 0.8, 0, 0);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
}

void rounded_box(cairo_t *cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The system's pointing hand: the index finger up, the others folded.
void paint_pointing_hand(cairo_t *cr)
{
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    rounded_box(cr, 10, 2, 5, 16, 2.5);
    rounded_box(cr, 8, 13, 16, 15, 4);
    hollow(cr);
    for (double x : {15.5, 19.5})
    {
        cairo_move_to(cr, x, 14);
        cairo_line_to(cr, x, 19);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The program's cross-hair: four arms with an open centre and a dot, for probing pixels.
void paint_crosshair(cairo_t *cr)
{
    cairo_move_to(cr, 16.5, 2);
    cairo_line_to(cr, 16.5, 12);
    cairo_move_to(cr, 16.5, 21);
    cairo_line_to(cr, 16.5, 31);
    cairo_move_to(cr, 2, 16.5);
    cairo_line_to(cr, 12, 16.5);
    cairo_move_to(cr, 21, 16.5);
    cairo_line_to(cr, 31, 16.5);
    lines(cr, 1);
    cairo_rectangle(cr, 16, 16, 1, 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
}

// The program's open hand, for dragging a picture about.
void paint_open_hand(cairo_t *cr)
{
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    const double fingers[][4] = {{8, 6, 4, 14}, {12.5, 3, 4, 15}, {17, 4, 4, 14}, {21.5, 7, 4, 12}};
    for (const auto &f : fingers)
        rounded_box(cr, f[0], f[1], f[2], f[3], 2);
    // the thumb, reaching out to the left
    cairo_move_to(cr, 9, 18);
    cairo_line_to(cr, 4, 14);
    cairo_arc_negative(cr, 4.5, 16.5, 2.5, -M_PI / 2 - 0.6, M_PI / 2);
    cairo_line_to(cr, 9, 24);
    cairo_close_path(cr);
    rounded_box(cr, 8, 14, 17.5, 14, 5);
    hollow(cr);
}

// The program's rotate cursor: three quarters of a circle, clockwise, ending in an arrowhead.
void paint_rotate(cairo_t *cr)
{
    cairo_arc(cr, 16, 16, 9, 0, 1.45 * M_PI);
    lines(cr, 2);
    const double head[] = {23, 7, 15, 1.5, 15, 12.5};
    polygon(cr, head, 3);
    solid(cr);
    cairo_rectangle(cr, 15, 15, 2, 2);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
}

// The program's pen: a pencil with its tip at the bottom left.
void paint_pen(cairo_t *cr)
{
    const double body[] = {7, 21, 24, 4, 29, 9, 12, 26};
    polygon(cr, body, 4);
    hollow(cr);
    const double tip[] = {7, 21, 12, 26, 2, 30};
    polygon(cr, tip, 3);
    solid(cr);
    cairo_move_to(cr, 21, 7);
    cairo_line_to(cr, 26, 12);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

const cursor_shape shapes[] = {
    {32512, nullptr, "default", 1, 1, paint_arrow},
    {32513, nullptr, "text", 16, 16, paint_ibeam},
    {32514, nullptr, "wait", 16, 16, paint_wait},
    {32515, nullptr, "crosshair", 16, 16, paint_cross},
    {32516, nullptr, nullptr, 16, 2, paint_up_arrow},
    {32642, nullptr, "nwse-resize", 16, 16, paint_size_nwse},
    {32643, nullptr, "nesw-resize", 16, 16, paint_size_nesw},
    {32644, nullptr, "ew-resize", 16, 16, paint_size_we},
    {32645, nullptr, "ns-resize", 16, 16, paint_size_ns},
    {32646, nullptr, "move", 16, 16, paint_size_all},
    {32648, nullptr, "not-allowed", 16, 16, paint_no},
    {32649, nullptr, "pointer", 12, 2, paint_pointing_hand},
    {0, u"IDCROSSCURSOR", nullptr, 16, 16, paint_crosshair},
    {0, u"IDHANDCURSOR", nullptr, 16, 16, paint_open_hand},
    {0, u"IDROTATECURSOR", nullptr, 16, 16, paint_rotate},
    {0, u"IDPENCURSOR", nullptr, 2, 29, paint_pen},
};
const int shape_count = (int)(sizeof shapes / sizeof shapes[0]);

bool same_name(const char16_t *a, const char16_t *b)
{
    for (;; a++, b++)
    {
        char16_t x = *a, y = *b;
        if (x >= 'a' && x <= 'z')
            x = (char16_t)(x - 32);
        if (y >= 'a' && y <= 'z')
            y = (char16_t)(y - 32);
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

std::vector<cursor_record *> &records()
{
    static auto *r = new std::vector<cursor_record *>;
    return *r;
}

cursor_record *find_cursor(HCURSOR cursor)
{
    for (cursor_record *r : records())
    {
        if (r == cursor)
            return r;
    }
    return nullptr;
}

void draw_image(cursor_record *c)
{
    c->drawn = true;
    c->argb.assign((size_t)cursor_side * cursor_side, 0);
    c->mask.assign((size_t)cursor_side * cursor_side, 0);
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cursor_side, cursor_side);
    cairo_t *cr = cairo_create(s);
    shapes[c->shape].paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
    {
        const uint8_t *data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < cursor_side; y++)
        {
            const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
            for (int x = 0; x < cursor_side; x++)
            {
                // cairo keeps colours premultiplied by alpha; the image is straight.
                uint32_t p = row[x], a = p >> 24;
                uint32_t out = 0;
                if (a)
                {
                    uint32_t r = (((p >> 16) & 0xFF) * 255 + a / 2) / a, g = (((p >> 8) & 0xFF) * 255 + a / 2) / a,
                             b = ((p & 0xFF) * 255 + a / 2) / a;
                    out = (a << 24) | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
                }
                c->argb[(size_t)y * cursor_side + x] = out;
                c->mask[(size_t)y * cursor_side + x] = a >= 128;
            }
        }
    }
    cairo_surface_destroy(s);
}
} // namespace

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name)
{
    // One shared record per cursor; names of the program's cursors match in any case.
    if (!name)
        return nullptr;
    int index = -1;
    for (int i = 0; i < shape_count && index < 0; i++)
    {
        if (IS_INTRESOURCE(name) ? shapes[i].id == (int)(uintptr_t)name
                                 : shapes[i].name && same_name(shapes[i].name, name))
            index = i;
    }
    if (index < 0)
        return nullptr;
    for (cursor_record *r : records())
    {
        if (!r->icon && r->shape == index)
            return r;
    }
    records().push_back(new cursor_record{shapes[index].id, false, index, false, {}, {}});
    return records().back();
}

HICON LoadIconW(HINSTANCE, LPCWSTR name)
{
    // Icons have no image of their own here; the desktop shows its default.
    static cursor_record *icon = []
    {
        cursor_record *r = new cursor_record{0, true, -1, false, {}, {}};
        records().push_back(r);
        return r;
    }();
    return name ? icon : nullptr;
}

bool get_cursor_image(HCURSOR cursor, cursor_image *image)
{
    cursor_record *c = find_cursor(cursor);
    if (!c || c->icon || !image)
        return true;
    if (!c->drawn)
        draw_image(c);
    const cursor_shape &s = shapes[c->shape];
    *image = cursor_image{cursor_side, cursor_side, s.hotspot_x, s.hotspot_y, c->argb.data(), c->mask.data()};
    return false;
}

int get_cursor_system_id(HCURSOR cursor)
{
    cursor_record *c = find_cursor(cursor);
    return c && !c->icon ? c->id : 0;
}

const char *get_cursor_desktop_name(HCURSOR cursor)
{
    cursor_record *c = find_cursor(cursor);
    return c && !c->icon ? shapes[c->shape].desktop : nullptr;
}
