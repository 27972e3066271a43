// Feeds random settings lines to every parser of the control records and evaluates whatever
// they accept.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "controls/colorline.h"
#include "controls/curve_record.h"
#include "controls/drop_shadow.h"
#include "controls/float_curve.h"
#include "controls/huesat.h"
#include "controls/text_settings.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/files.h"
#include "platform/unicode.h"

namespace
{

// Every block hands the same tokens to one parser under the key k. The record is first filled with
// defaults, and a zero return means the parser accepted the line; only then is the record
// evaluated or formatted, so those functions see just what a parser let through.
void run_parsers(const arg_list &args)
{
    const int n = args.count;
    const char16_t *const *t = args.tokens;
    {
        curve_record c{};
        set_identity_curve(&c);
        if (!parse_curve_arg(n, t, u"k", &c))
        {
            uint8_t lut[256];
            compute_curve_lut8(&c, lut);
            std::vector<uint16_t> lut16(65536);
            // The last point's x picks the scale: a curve ending at 255 passes false, one ending
            // at 65535 passes true. The index relies on an accepted curve having at least one
            // point.
            compute_curve_lut16(&c, lut16.data(), c.x[c.count - 1] > 255);
            std::vector<char16_t> text(curve_text_size);
            format_curve(text.data(), text.size(), &c);
        }
        // Index 1 steps over the key. This parse runs whether or not the one above succeeded, and
        // starts from whatever that left in c; for a line of only the key, the position already
        // equals the count.
        int position = 1;
        parse_curve_at(n, t, &position, &c);
    }
    {
        colorline_record line{};
        init_default_colorline(&line);
        if (!parse_colorline_arg(n, t, u"k", &line))
        {
            int rgb[64][3];
            sample_colorline_rgb8(&line, rgb, 64);
            sample_colorline_rgb32(&line, rgb, 64);
            std::vector<char16_t> text(colorline_text_size);
            format_colorline(text.data(), text.size(), &line);
        }
    }
    {
        float_curve_record c{};
        init_default_float_curve(&c);
        if (!parse_float_curve_arg(n, t, u"k", &c))
        {
            double v[64];
            sample_float_curve(&c, v, 64);
        }
    }
    {
        huesat_points p{};
        init_default_huesat_points(&p, 1);
        // Both versions parse into the same p, so the second pass starts from the points the first
        // one left.
        for (int version = 0; version < 2; version++)
        {
            if (!parse_huesat_points_arg(n, t, u"k", &p, version))
            {
                std::vector<char16_t> text(huesat_text_size);
                format_huesat_points(text.data(), text.size(), &p);
            }
        }
    }
    {
        drop_shadow_settings s{};
        if (!parse_drop_shadow_arg(n, t, u"k", &s))
        {
            int extent;
            get_drop_shadow_extent(&s, 200.0, &extent);
        }
    }
    {
        auto s = std::make_unique<text_settings>();
        std::memset(s.get(), 0, sizeof(text_settings));
        init_default_text_settings(s.get());
        if (!parse_text_settings_arg(n, t, u"k", s.get()))
        {
            std::vector<char16_t> text(text_settings_text_size);
            format_text_settings(text.data(), text.size(), s.get());
        }
    }
}

// Valid forms that random edits turn into near-misses, so that the parsers get past their first
// token more often than random text would.
const char16_t *const templates[] = {
    u"k 3 2 0 0 64 128 255 255",
    u"k 3 0 5 3 0 0.5 7 4 ff 1 0 0 ffffff",
    u"k 3 1 0.000000 0.000000 0.500000 0.700000 1.000000 1.000000",
    u"k 1 -1 2 0 10008 0 10008 ffffff 1 0 ff 2.5 -0.5",
    u"k -45.0000 10.0000 20.0000 50.0000 ff",
    u"k 3 \u2033Hi\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff 0 255 0 8 0 0 2 0 0 0 -45 50 0 0.5 0.5 0 2 0",
};

// The first byte picks the template, the second the token to replace, and the rest is the new
// token as UTF-8. With bytes 0x80 and 10, 128 % 6 = 2 takes the third template, and 10 % 9 = 1
// replaces its "3". Needs at least one byte.
std::u16string mutate_template(const uint8_t *data, size_t size)
{
    const std::u16string base = templates[data[0] % (sizeof templates / sizeof templates[0])];
    arg_list args;
    split_args(&args, base.c_str());
    std::u16string line;
    // A single byte gives -1, which matches no index, so the template passes through unedited.
    // Index 0 can be chosen too, and then the key itself changes.
    const int replace = size > 1 ? data[1] % args.count : -1;
    const std::u16string token =
        size > 2 ? utf8_to_utf16(std::string_view(reinterpret_cast<const char *>(data + 2), size - 2)) : u"";
    for (int i = 0; i < args.count; i++)
    {
        if (i)
            line += u' ';
        // The new token may be empty or contain spaces, so the finished line can split into fewer
        // or more tokens than the template had.
        line += i == replace ? token : std::u16string(args.tokens[i]);
    }
    return line;
}

// The file readers get a header line and random lines after it.
void run_file_readers(const uint8_t *data, size_t size)
{
    // The first byte selects the reader and is not written to the file, so size must be at least
    // 1. The valid header carries the random bytes past the signature line.
    static const char *const headers[] = {"Curve 1.0\r\n", "Colorline 1.0\r\n", "FloatCurve 1.0\r\n"};
    const int kind = data[0] % 3;
    std::string bytes = headers[kind];
    bytes.append(reinterpret_cast<const char *>(data + 1), size - 1);
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    static const std::u16string path = utf8_to_utf16("/tmp/lumora_fuzz_control_records_" + std::to_string(getpid()));
    if (write_whole_file(path.c_str(), bytes.data(), bytes.size()))
        return;
    os_file file;
    // The curve loader takes a path and opens the file itself; the other two readers take an open
    // handle, which the next branch provides.
    if (kind == 0)
    {
        curve_record c{};
        set_identity_curve(&c);
        if (!load_curve_file(path.c_str(), &c))
        {
            uint8_t lut[256];
            compute_curve_lut8(&c, lut);
        }
    }
    else if (open_file_for_reading(path.c_str(), &file))
        return;
    else if (kind == 1)
    {
        colorline_record line{};
        init_default_colorline(&line);
        if (!read_colorline_file(file, &line))
        {
            int rgb[64][3];
            sample_colorline_rgb8(&line, rgb, 64);
        }
    }
    else
    {
        float_curve_record c{};
        init_default_float_curve(&c);
        if (!read_float_curve_file(file, &c.count, c.x, c.y, &c.style))
        {
            double v[64];
            sample_float_curve(&c, v, 64);
        }
    }
    delete_file(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    batch_running = 1; // no message boxes
    // The top two bits of the first byte choose the route: 01 goes to the file readers, 1x to a
    // template, 00 to plain text. Thus 0x41 reads a file and 0x80 edits a template, while 0x33
    // stays in the text and gives "k 3...". A lone 0x41 has no byte left to select a reader and
    // becomes the line "k A".
    if (size > 1 && (data[0] & 0xC0) == 0x40)
    {
        run_file_readers(data + 1, size - 1);
        return 0;
    }
    const std::u16string line =
        size > 0 && (data[0] & 0x80)
            ? mutate_template(data, size)
            : u"k " + utf8_to_utf16(std::string_view(reinterpret_cast<const char *>(data), size));
    arg_list args;
    split_args(&args, line.c_str());
    run_parsers(args);
    return 0;
}
