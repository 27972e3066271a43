// Reference files are CGATS-like text: a first line naming the target, then the patch lines
// between BEGIN_DATA and END_DATA, each recognised by its number of tokens.

#include "profiles/reference_files.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "color/color_math.h"
#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "platform/unicode.h"
#include "profiles/create_profile_state.h"
#include "profiles/target_layouts.h"

namespace
{

// CIE 1931 2-degree observer and D50, 380..730 nm in 10 nm steps.
constexpr double reference_xbar[36] = {0.0014, 0.0042, 0.0143, 0.0435, 0.1344, 0.2839, 0.3483, 0.3362, 0.2908,
                                       0.1954, 0.0956, 0.032,  0.0049, 0.0093, 0.0633, 0.1655, 0.2904, 0.4334,
                                       0.5945, 0.7621, 0.9163, 1.0263, 1.0622, 1.0026, 0.8544, 0.6424, 0.4479,
                                       0.2835, 0.1649, 0.0874, 0.0468, 0.0227, 0.0114, 0.0058, 0.0029, 0.0014};
constexpr double reference_ybar[36] = {0,     0.0001, 0.0004, 0.0012, 0.004,  0.0116, 0.023,  0.038,  0.06,
                                       0.091, 0.139,  0.208,  0.323,  0.503,  0.71,   0.862,  0.954,  0.995,
                                       0.995, 0.952,  0.87,   0.757,  0.631,  0.503,  0.381,  0.265,  0.175,
                                       0.107, 0.061,  0.032,  0.017,  0.0082, 0.0041, 0.0021, 0.001,  0.0005};
constexpr double reference_zbar[36] = {0.0065, 0.0201, 0.0679, 0.2074, 0.6456, 1.3856, 1.7471, 1.7721, 1.6692,
                                       1.2876, 0.813,  0.4652, 0.272,  0.1582, 0.0782, 0.0422, 0.0203, 0.0087,
                                       0.0039, 0.0021, 0.0017, 0.0011, 0.0008, 0.0003, 0.0002, 0,      0,
                                       0,      0,      0,      0,      0,      0,      0,      0,      0};
// Only the relative sizes matter, because spectrum_to_xyz divides by the sum weighted with these
// same values.
constexpr double reference_d50[36] = {24.5,  29.8, 49.3,  56.5, 60,   57.8, 74.8,  87.2,  90.6, 91.4, 95.2,  92,
                                      95.7,  96.6, 97.1,  102.1, 100.8, 102.3, 100, 97.7, 98.9, 93.5, 97.7, 99.3,
                                      99,    95.7, 98.8,  95.7, 98.2, 103,  99.1,  87.4,  91.6, 92.9, 76.8,  86.6};

// Put into X of every patch before reading; a patch that still holds it afterwards was not
// supplied by the file.
constexpr double reference_missing = -999;

// True on success, the opposite sense of parse_double. On failure the value is left alone, and the
// callers build on that.
bool reference_number(const char16_t *token, double *value)
{
    double v = 0;
    if (parse_double(token, &v))
        return false;
    *value = v;
    return true;
}

// Stores one patch line, its layout told by the token count: 41 or more is a spectrum with the
// name second, 7 to 40 is name, XYZ, L*a*b*, and 4 to 6 is name and L*a*b*. Shorter lines and
// unknown names are skipped without an error, and a repeated name overwrites the earlier values.
void reference_store(create_profile_state *s, int32_t count, char16_t **tokens)
{
    const int32_t type = s->settings.target_type;
    const char16_t *name = count >= 41 ? tokens[1] : tokens[0];
    bool gray = false;
    int32_t index = 0;
    if (count < 4 || !find_reference_patch(type, name, &gray, &index))
        return;
    // The index comes from text in the file, so it is checked against the array size before use.
    if (index < 0 || index >= (gray ? max_gray_patches : max_color_patches))
        return;
    double *xyz = gray ? s->gray_xyz_raw[index].v : s->color_xyz_raw[index].v;
    double *lab = gray ? s->gray_lab_raw[index].v : s->color_lab_raw[index].v;
    if (count >= 41)
    {
        double spectrum[36] = {};
        // The 36 bands are tokens 5 to 40, hence the minimum of 41. A band that does not parse
        // counts as 0.
        for (int k = 0; k < 36; k++)
            reference_number(tokens[5 + k], &spectrum[k]);
        spectrum_to_xyz(spectrum, xyz);
        xyz_to_lab(xyz[0], xyz[1], xyz[2], &lab[0], &lab[1], &lab[2]);
    }
    else if (count >= 7)
    {
        // If X does not parse it keeps the missing mark, and the patch is later reported as
        // missing.
        for (int k = 0; k < 3; k++)
            reference_number(tokens[1 + k], &xyz[k]), reference_number(tokens[4 + k], &lab[k]);
    }
    else
    {
        double read[3] = {lab[0], lab[1], lab[2]};
        bool all = true;
        // The call stands before the && so that all three tokens are read even after one has
        // failed.
        for (int k = 0; k < 3; k++)
            all = reference_number(tokens[1 + k], &read[k]) && all;
        for (int k = 0; k < 3; k++)
            lab[k] = read[k];
        // XYZ is derived only from a complete triple. Otherwise X keeps its missing mark and the
        // reader reports the patch.
        if (all)
            lab_to_xyz(lab[0], lab[1], lab[2], &xyz[0], &xyz[1], &xyz[2]);
    }
}

// IT8 files may name themselves in three ways, other targets only by their own file name. The
// range test comes first, so an invalid type never reaches the name lookup.
bool reference_first_token_matches(int32_t type, const char16_t *token)
{
    if (type == target_it8)
        return is_same_text(token, u"IT8.7") || is_same_text(token, u"IT8.7/1") || is_same_text(token, u"IT8.7/2");
    return type >= 0 && type < target_kind_count && is_same_text(token, get_target_file_name(type));
}

// Stretches the values between the first (black) and last (white) gray patch; false when the
// two are equal in some component.
bool reference_stretch(create_profile_state *s)
{
    const double *xb = s->gray_xyz_raw[0].v, *xw = s->gray_xyz_raw[s->n_gray - 1].v;
    const double lb = s->gray_lab_raw[0].v[0], lw = s->gray_lab_raw[s->n_gray - 1].v[0];
    // Each of these differences is a divisor below.
    if (xw[0] == xb[0] || xw[1] == xb[1] || xw[2] == xb[2] || lw == lb)
        return false;
    // The D50 white point, which the lightest gray patch is moved to while the darkest goes to 0.
    // With Y of 0.5 for black and 85.5 for white, a patch of 43 becomes 42.5 * 100 / 85 = 50.
    const double white[3] = {96.42, 100, 82.49};
    auto stretch = [&](const patch_triple &xyz, const patch_triple &lab, patch_triple *xyz_out, patch_triple *lab_out) {
        for (int k = 0; k < 3; k++)
            xyz_out->v[k] = (xyz.v[k] - xb[k]) * white[k] / (xw[k] - xb[k]);
        // L* is stretched on its own scale and a* and b* are copied as they are, so the stretched
        // L*a*b* is not recomputed from the stretched XYZ.
        lab_out->v[0] = (lab.v[0] - lb) * 100 / (lw - lb);
        lab_out->v[1] = lab.v[1], lab_out->v[2] = lab.v[2];
    };
    for (int32_t i = 0; i < s->n_gray; i++)
        stretch(s->gray_xyz_raw[i], s->gray_lab_raw[i], &s->gray_xyz[i], &s->gray_lab[i]);
    for (int32_t i = 0; i < s->n_color; i++)
        stretch(s->color_xyz_raw[i], s->color_lab_raw[i], &s->color_xyz[i], &s->color_lab[i]);
    return true;
}

} // namespace

// Weights the reflectance by illuminant and observer, and scales so that a reflectance of 1 in
// every band gives Y = 100, the Y sum then being equal to norm.
void spectrum_to_xyz(const double *reflectance, double xyz[3])
{
    double sx = 0, sy = 0, sz = 0, norm = 0;
    for (int k = 0; k < 36; k++)
    {
        const double r = reflectance[k] * reference_d50[k];
        sx += r * reference_xbar[k], sy += r * reference_ybar[k], sz += r * reference_zbar[k];
        norm += reference_ybar[k] * reference_d50[k];
    }
    xyz[0] = 100 * sx / norm, xyz[1] = 100 * sy / norm, xyz[2] = 100 * sz / norm;
}

// Reads the text in one pass into the raw arrays, checks that no patch is missing, and then fills
// the working arrays, stretched or copied. An early return leaves the counts and raw values
// already changed while the working arrays keep their former contents.
int32_t read_reference_text(create_profile_state *s, const char *bytes, size_t size)
{
    const int32_t type = s->settings.target_type;
    const target_counts counts = get_target_counts(type);
    s->n_gray = counts.n_gray, s->n_color = counts.n_color, s->n_white = counts.n_white;
    s->n_frame_gray = counts.n_frame_gray, s->n_black = counts.n_black;
    if (type == target_colorchecker_sg)
        s->n_white = 14;
    // The stretch needs two different ends of the gray ramp, so a target with fewer than two gray
    // patches is refused before anything is read.
    if (s->n_gray < 2)
        return reference_wrong_target;
    for (int32_t i = 0; i < max_gray_patches; i++)
        s->gray_xyz_raw[i].v[0] = reference_missing;
    for (int32_t i = 0; i < max_color_patches; i++)
        s->color_xyz_raw[i].v[0] = reference_missing;

    profile_number_format number_format;
    // A UTF-8 byte order mark would stick to the first token and make the target name fail to
    // match.
    if (size >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF)
        bytes += 3, size -= 3;
    bool named = false, in_data = false, begun = false;
    size_t at = 0;
    arg_list args;
    while (at < size)
    {
        size_t end = at;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            end++;
        const std::u16string line = utf8_to_utf16(std::string_view(bytes + at, end - at));
        at = end;
        // Accepts LF, CR and CR LF as line ends, taking CR LF as one break.
        if (at < size && bytes[at] == '\r')
        {
            if (++at < size && bytes[at] == '\n')
                at++;
        }
        else if (at < size)
            at++;
        split_args(&args, line.c_str());
        if (args.count == 0)
            continue;
        const char16_t *first = args.tokens[0];
        if (!named)
        {
            // The first line that is not blank has to name the chosen target; nothing is stored
            // from a file for another one.
            if (!reference_first_token_matches(type, first))
                return reference_wrong_target;
            named = true;
            continue;
        }
        if (is_same_text(first, u"BEGIN_DATA"))
        {
            // A second data block is refused rather than merged into the first.
            if (begun)
                return reference_unrecognized;
            begun = in_data = true;
            continue;
        }
        if (is_same_text(first, u"END_DATA"))
        {
            if (!begun)
                return reference_unrecognized;
            // Text after END_DATA is ignored. Without that line, the end of the text closes the
            // data just the same.
            break;
        }
        // Header lines before BEGIN_DATA fall through here unused.
        if (in_data)
            reference_store(s, args.count, args.tokens);
    }
    // An exact comparison works because the mark was assigned, not computed. Gray patches are
    // checked first, so a file lacking both kinds reports the gray ones.
    for (int32_t i = 0; i < s->n_gray; i++)
        if (s->gray_xyz_raw[i].v[0] == reference_missing)
            return reference_missing_gray;
    for (int32_t i = 0; i < s->n_color; i++)
        if (s->color_xyz_raw[i].v[0] == reference_missing)
            return reference_missing_color;
    if (s->settings.stretch)
        return reference_stretch(s) ? reference_ok : reference_no_range;
    // Without a stretch the working arrays are plain copies, so later steps read the same arrays
    // in either case.
    std::copy(s->gray_xyz_raw, s->gray_xyz_raw + max_gray_patches, s->gray_xyz);
    std::copy(s->gray_lab_raw, s->gray_lab_raw + max_gray_patches, s->gray_lab);
    std::copy(s->color_xyz_raw, s->color_xyz_raw + max_color_patches, s->color_xyz);
    std::copy(s->color_lab_raw, s->color_lab_raw + max_color_patches, s->color_lab);
    return reference_ok;
}

int32_t read_reference_file(create_profile_state *state, const char16_t *path)
{
    int64_t size = 0;
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (get_file_size_by_name(path, &size) || size < 0 || size > max_text_file_bytes)
        return reference_cannot_open;
    os_file file = no_file;
    if (open_file_for_reading(path, &file))
        return reference_cannot_open;
    open_file_holder holder;
    holder.file = file;
    std::string bytes(size_t(size), '\0');
    size_t got = 0;
    while (got < bytes.size())
    {
        size_t count = bytes.size() - got;
        // A read may deliver less than was asked for: count goes in as the room left and comes
        // back as the bytes read. Anything but data ends the loop, and only the bytes received are
        // parsed.
        if (read_file(file, &count, bytes.data() + got) != file_read::data)
            break;
        got += count;
    }
    return read_reference_text(state, bytes.data(), got);
}

// Saves the measured patches as a reference file of the same target, with four tokens a line,
// which reference_store takes as name and L*a*b*. The values come from gray_rgb and color_rgb, so
// measuring must have succeeded first. True on failure.
bool write_reference_file(const create_profile_state *s, const char16_t *path)
{
    const int32_t type = s->settings.target_type;
    file_write out;
    if (begin_file_write(path, &out))
        return true;
    profile_number_format number_format;
    char16_t line[200];
    // The write stands before the ||, so each line is still attempted after a failure, and a
    // failure once noted stays noted.
    auto put = [&](const char16_t *text) { out.failed = write_text_line(out.file, text) || out.failed; };
    put(get_target_file_name(type));
    put(u"NUMBER_OF_FIELDS 4");
    put(u"BEGIN_DATA_FORMAT");
    put(u"SAMPLE_NAME Lab_L   Lab_a   Lab_b");
    put(u"END_DATA_FORMAT");
    format_text(line, u"NUMBER_OF_SETS %d", s->n_color + s->n_gray);
    put(line);
    put(u"BEGIN_DATA");
    const pixel_buffer *input = s->working_input;
    auto patch = [&](int32_t i, bool gray) {
        const double *rgb = gray ? s->gray_rgb[i].v : s->color_rgb[i].v;
        char16_t name[32];
        double l = 0, a = 0, b = 0;
        format_reference_patch_name(i, gray, type, name, 32);
        // Scales 0..1 to 16 bits and converts through the profile of the input image; without an
        // image it passes a null profile of size 0.
        rgb16_to_lab(round_to_int(rgb[0] * 65535), round_to_int(rgb[1] * 65535), round_to_int(rgb[2] * 65535),
                     input ? input->profile : nullptr, input ? input->profile_size : 0, &l, &a, &b);
        format_text(line, u"%s\t%2f\t%2f\t%2f", name, l, a, b);
        put(line);
    };
    // Colour patches go first, but the reader finds patches by name, so the order of lines does
    // not matter to it.
    for (int32_t i = 0; i < s->n_color; i++)
        patch(i, false);
    for (int32_t i = 0; i < s->n_gray; i++)
        patch(i, true);
    put(u"END_DATA");
    return finish_file_write(&out);
}
