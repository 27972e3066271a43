/*
 * Paints the xy diagram of an RGB space and tells whether a chromaticity lies within the spectral
 * locus. The locus is interpolated once, at static initialisation, from a coarser table and
 * published through spectral_locus. The drawing derives an XYZ to RGB matrix from the primaries
 * and the white, then walks the pixels, asking the polygon test whether a point is coloured from
 * the matrix or keeps the background. The grid goes on last, over both.
 */
#include "color/chromaticity.h"

#include <cmath>

#include "color/color_math.h"
#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"

namespace
{

// CIE 1931 2-degree observer chromaticities every 5 nm from 360 nm to 830 nm.
const xy_point locus_5nm[] = {
    {0.1756, 0.0053}, {0.1752, 0.0052}, {0.1748, 0.0052}, {0.1745, 0.0052}, {0.1741, 0.0050}, {0.1740, 0.0050},
    {0.1738, 0.0049}, {0.1736, 0.0049}, {0.1733, 0.0048}, {0.1730, 0.0048}, {0.1726, 0.0048}, {0.1721, 0.0048},
    {0.1714, 0.0051}, {0.1703, 0.0058}, {0.1689, 0.0069}, {0.1669, 0.0086}, {0.1644, 0.0109}, {0.1611, 0.0138},
    {0.1566, 0.0177}, {0.1510, 0.0227}, {0.1440, 0.0297}, {0.1355, 0.0399}, {0.1241, 0.0578}, {0.1096, 0.0868},
    {0.0913, 0.1327}, {0.0687, 0.2007}, {0.0454, 0.2950}, {0.0235, 0.4127}, {0.0082, 0.5384}, {0.0039, 0.6548},
    {0.0139, 0.7502}, {0.0389, 0.8120}, {0.0743, 0.8338}, {0.1142, 0.8262}, {0.1547, 0.8059}, {0.1929, 0.7816},
    {0.2296, 0.7543}, {0.2658, 0.7243}, {0.3016, 0.6923}, {0.3373, 0.6589}, {0.3731, 0.6245}, {0.4087, 0.5896},
    {0.4441, 0.5547}, {0.4788, 0.5202}, {0.5125, 0.4866}, {0.5448, 0.4544}, {0.5752, 0.4242}, {0.6029, 0.3965},
    {0.6270, 0.3725}, {0.6482, 0.3514}, {0.6658, 0.3340}, {0.6801, 0.3197}, {0.6915, 0.3083}, {0.7006, 0.2993},
    {0.7079, 0.2920}, {0.7140, 0.2859}, {0.7190, 0.2809}, {0.7230, 0.2770}, {0.7260, 0.2740}, {0.7283, 0.2717},
    {0.7300, 0.2700}, {0.7311, 0.2689}, {0.7320, 0.2680}, {0.7327, 0.2673}, {0.7334, 0.2666}, {0.7340, 0.2660},
    {0.7344, 0.2656}, {0.7346, 0.2654}, {0.7347, 0.2653},
};
constexpr int locus_5nm_count = sizeof locus_5nm / sizeof locus_5nm[0]; // 360..700 nm; flat beyond

double round4(double v)
{
    return std::round(v * 10000) / 10000;
}

// The 1 nm points by Catmull-Rom interpolation of the 5 nm table, four decimals.
struct locus_table
{
    xy_point points[spectral_locus_count];
    locus_table()
    {
        // Indexes off either end repeat the end point, which gives the outer segments their
        // missing neighbours. From 705 nm on the four points are the same one, so the curve stays
        // at 0.7347, 0.2653 up to 830 nm.
        auto at = [](int i) { return locus_5nm[i < 0 ? 0 : i >= locus_5nm_count ? locus_5nm_count - 1 : i]; };
        for (int nm = 360; nm <= 830; nm++)
        {
            int k = (nm - 360) / 5;
            double t = ((nm - 360) % 5) / 5.0;
            // For 522 nm, k is 32 and t is 0.4: x lies between 0.0743 and 0.1142, with 0.0389 and
            // 0.1547 as outer neighbours, and comes to 0.0899. At t = 0 the spline gives p1
            // itself, so the 5 nm points are kept as they are.
            xy_point p0 = at(k - 1), p1 = at(k), p2 = at(k + 1), p3 = at(k + 2);
            auto spline = [t](double a, double b, double c, double d)
            { return b + 0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a))); };
            points[nm - 360] = {round4(spline(p0.x, p1.x, p2.x, p3.x)), round4(spline(p0.y, p1.y, p2.y, p3.y))};
        }
        // Indexes 0 to 470 hold 360 to 830 nm; index 471 closes the outline.
        points[spectral_locus_count - 1] = points[0];
    }
};

const locus_table locus;


} // namespace

// The points are filled during this file's static initialisation, so static initialisers in other
// files can't rely on them.
const xy_point *const spectral_locus = locus.points;

bool is_inside_spectral_locus(double x, double y, int count, const xy_point *points)
{
    // Each edge owns its lower x end only, so that a ray through a vertex counts it once;
    // vertical edges then never count.
    bool inside = false;
    for (int k = 0; k < count; k++)
    {
        // The last point joins back to the first. In the spectral locus these two are equal, and
        // the range test below skips that edge of no length.
        xy_point a = points[k], b = points[k + 1 < count ? k + 1 : 0];
        double lo_x = a.x < b.x ? a.x : b.x, hi_x = a.x < b.x ? b.x : a.x;
        // An edge whose ends share one x meets one of these conditions for whatever x, so the
        // division below can't be by zero.
        if (x < lo_x || x >= hi_x)
            continue;
        double edge_y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
        if (edge_y >= y)
            inside = !inside;
    }
    return inside;
}

bool draw_chromaticity_diagram(pixel_buffer *output, double white_x, double white_y, double red_x, double red_y,
                               double green_x, double green_y, double blue_x, double blue_y, int width, int height,
                               int background_r, int background_g, int background_b)
{
    // A single row or column would make height - 1 or width - 1 zero in the divisions below.
    if (width < 2 || height < 2)
        return true;
    // XYZ to RGB from the chromaticities alone, scaled so that the white maps to R = G = B.
    double p[3][3] = {{red_x, green_x, blue_x},
                      {red_y, green_y, blue_y},
                      {1 - red_x - red_y, 1 - green_x - green_y, 1 - blue_x - blue_y}};
    double inv[3][3];
    double matrix[3][3] = {};
    // When the primaries have no inverse or white_y is 0, the matrix stays zero and the inside of
    // the locus comes out white through the m > 0 test below.
    if (!invert_matrix3(p, inv) && white_y != 0)
    {
        double w[3] = {white_x / white_y, 1, (1 - white_x - white_y) / white_y};
        for (int i = 0; i < 3; i++)
        {
            // s is what the channel would give for the white, so dividing its matrix row by s
            // makes the white give 1 in that channel.
            double s = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
            for (int j = 0; j < 3; j++)
                matrix[i][j] = s != 0 ? inv[i][j] / s : 0;
        }
    }
    if (alloc_pixel_buffer(output, pixel_type_rgb24, width, height, 100))
        return true;
    for (int i = 0; i < height; i++)
    {
        uint8_t *row = output->rows[i];
        double y = double(i) / (height - 1);
        for (int j = 0; j < width; j++)
        {
            double x = double(j) / (width - 1), z = 1 - x - y;
            int rgb[3] = {background_r, background_g, background_b};
            if (is_inside_spectral_locus(x, y, spectral_locus_count, spectral_locus))
            {
                int m = 0;
                for (int c = 0; c < 3; c++)
                {
                    double v = matrix[c][0] * x + matrix[c][1] * y + matrix[c][2] * z;
                    v = v < 0 ? 0 : v > 1 ? 1 : v;
                    rgb[c] = round_to_int(v * 255);
                    m = rgb[c] > m ? rgb[c] : m;
                }
                // Integer scaling to the brightest channel: 200, 100, 50 becomes 255, 127, 63.
                for (int c = 0; c < 3; c++)
                    rgb[c] = m > 0 ? rgb[c] * 255 / m : 255;
            }
            row[3 * j] = uint8_t(rgb[2]);
            row[3 * j + 1] = uint8_t(rgb[1]);
            row[3 * j + 2] = uint8_t(rgb[0]);
        }
    }
    for (int k = 0; k <= 10; k++)
    {
        // For a height of 256, k = 3 gives row 76, and k = 10 falls exactly on the last row.
        uint8_t *row = output->rows[k * (height - 1) / 10];
        for (int j = 0; j < 3 * width; j++)
            row[j] = 128;
        int column = k * (width - 1) / 10;
        for (int i = 0; i < height; i++)
            for (int c = 0; c < 3; c++)
                output->rows[i][3 * column + c] = 128;
    }
    return false;
}
