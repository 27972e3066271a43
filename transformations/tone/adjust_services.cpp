/*
 * Fills, writes and reads the settings of the selective colour correction. The written line
 * carries the plain settings first and then one control_point key per point, and the parser looks
 * up the same names, so the key names must stay alike in both functions. Each colour travels as
 * one hexadecimal number with its first channel in the lowest byte. The parser returns true when
 * it refuses the text.
 */
#include "transformations/tone/adjust_services.h"

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"

void init_selective_color_settings(selective_color_settings *s)
{
    static const int32_t colors[7][3] = {{255, 255, 255}, {255, 0, 0}, {255, 255, 0}, {0, 255, 0},
                                         {0, 255, 255},   {0, 0, 255}, {255, 0, 255}};
    *s = {};
    s->npts = 7;
    s->current = -1;
    s->showaffected = 0;
    s->nonlinear = 1;
    s->colorspace = 0;
    s->r = -1.0;
    for (int i = 0; i < 7; i++)
    {
        // Source and target start equal, so no point shifts its colour until one is edited.
        for (int c = 0; c < 3; c++)
            s->points[i].source[c] = s->points[i].target[c] = colors[i][c];
        s->points[i].brightness = 0;
        s->points[i].weight = 1.0;
    }
}

namespace
{

int packed_bgr(const int32_t *rgb)
{
    return (rgb[0] & 255) | (rgb[1] & 255) << 8 | (rgb[2] & 255) << 16;
}

} // namespace

int format_selective_color_settings(char16_t *out, size_t size, const selective_color_settings *s)
{
    int n = format_text(out, size, u"npts %d showaffected %d nonlinear %d colorspace %d current %d r %4zf", s->npts,
                        s->showaffected, s->nonlinear, s->colorspace, s->current, s->r);
    // Stops once the text has filled the buffer; past that, out + n would leave it and the
    // unsigned size - n would wrap to a huge value.
    for (int i = 0; i < s->npts && i < selective_color_max_points && n >= 0 && size_t(n) < size; i++)
        n += format_text(out + n, size - size_t(n), u" control_point%d %x %x %4f %4f", i,
                         packed_bgr(s->points[i].source), packed_bgr(s->points[i].target), s->points[i].brightness,
                         s->points[i].weight);
    return n;
}

bool parse_selective_color_settings(const char16_t *text, selective_color_settings *s)
{
    arg_list args;
    split_args(&args, text);
    if (args.count <= 0)
    {
        free_args(&args);
        return true;
    }
    // Parsing works on a copy, so a refused text leaves the caller's settings untouched.
    selective_color_settings read = *s;
    get_int_arg(args.count, args.tokens, u"npts", &read.npts);
    get_int_arg(args.count, args.tokens, u"showaffected", &read.showaffected);
    get_int_arg(args.count, args.tokens, u"nonlinear", &read.nonlinear);
    get_int_arg(args.count, args.tokens, u"colorspace", &read.colorspace);
    get_int_arg(args.count, args.tokens, u"current", &read.current);
    get_double_arg(args.count, args.tokens, u"r", &read.r);
    // The count is checked before the loop because it bounds the index into points.
    bool refused = read.npts < 0 || read.npts > selective_color_max_points;
    for (int i = 0; i < read.npts && !refused; i++)
    {
        char16_t key[40];
        format_text(key, u"control_point%d", i);
        int index = 0;
        // A point needs four tokens from index on: source, target, brightness and weight.
        if (find_arg(args.count, args.tokens, key, &index) || index + 4 > args.count)
        {
            refused = true;
            break;
        }
        selective_color_point &p = read.points[i];
        uint32_t source = 0, target = 0;
        refused = parse_hex(args.tokens[index], &source) || parse_hex(args.tokens[index + 1], &target) ||
                  parse_double(args.tokens[index + 2], &p.brightness) ||
                  parse_double(args.tokens[index + 3], &p.weight);
        for (int c = 0; c < 3; c++)
        {
            // Undoes packed_bgr: 0x00FFFF gives 255, 255, 0.
            p.source[c] = int32_t(source >> (8 * c) & 255);
            p.target[c] = int32_t(target >> (8 * c) & 255);
        }
    }
    free_args(&args);
    if (!refused)
        *s = read;
    return refused;
}

bool apply_selective_color(const pixel_buffer *, pixel_buffer *, const selective_color_settings *, bool)
{
    report_not_available_yet(u"Selective Color Correction");
    return true;
}

