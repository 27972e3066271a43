/*
 * Reads names, signatures, gamma and colorants straight out of the bytes of an ICC profile. The
 * description, gamma and primaries readers walk the tag table with read_tag_entry and check ranges
 * with fits before reading a tag, while class and colour space come from fixed places in the
 * 128-byte header. The readers return true for failure, whereas is_same_profile returns true for
 * equality. No state is kept between calls.
 */
#include "color/profile_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace
{

uint32_t read_be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t read_be16(const uint8_t *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// Packs four letters in the byte order read_be32 gives, so "desc" becomes 0x64657363 and compares
// directly with a tag's signature.
constexpr uint32_t signature(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

void put_text(const char16_t *text, char16_t *buffer, int n)
{
    if (n <= 0)
        return;
    int i = 0;
    for (; i < n - 1 && text[i]; i++)
        buffer[i] = text[i];
    buffer[i] = 0;
}

// Offsets and sizes from the file are unsigned 32-bit; sums are taken in 64 bits so that
// none can wrap past the profile's size.
bool fits(uint64_t offset, uint64_t length, int32_t size)
{
    // size must not be negative, as the cast would turn it into a huge limit; the readers return
    // early for such sizes.
    return offset + length <= uint64_t(size);
}

struct tag_entry
{
    uint32_t sig;
    uint32_t offset;
    uint32_t length;
};

// Entry i of the tag table; true when it runs past the end of the profile.
bool read_tag_entry(const uint8_t *bytes, int32_t size, uint32_t i, tag_entry *e)
{
    // 128 header bytes and a 4-byte count come before the 12-byte entries: entry 2 starts at 156
    // and needs a profile of at least 168 bytes.
    uint64_t at = 132 + 12 * uint64_t(i);
    if (!fits(at, 12, size))
        return true;
    e->sig = read_be32(bytes + at);
    e->offset = read_be32(bytes + at + 4);
    e->length = read_be32(bytes + at + 8);
    return false;
}

// Parameter counts of the parametric curve types 0..4.
constexpr int parametric_counts[5] = {1, 3, 4, 5, 7};

// The parametric curve of type 0..4 with parameters g, a, b, c, d, e, f, clamped to 0..1.
double eval_parametric(int type, const double *p, double x)
{
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    auto power = [](double v, double exponent) { return v > 0 ? std::pow(v, exponent) : 0.0; };
    double y;
    switch (type)
    {
    case 1: y = a != 0 && x >= -b / a ? power(a * x + b, g) : 0; break;
    case 2: y = a != 0 && x >= -b / a ? power(a * x + b, g) + c : c; break;
    // Types 3 and 4 are straight lines below d. With sRGB's d of 0.04045 and c of 1/12.92, an x of
    // 0.02 gives about 0.00155.
    case 3: y = x >= d ? power(a * x + b, g) : c * x; break;
    case 4: y = x >= d ? power(a * x + b, g) + e : c * x + f; break;
    default: y = power(x, g); break;
    }
    // std::clamp would let a NaN through, hence the test before it.
    return std::isfinite(y) ? std::clamp(y, 0.0, 1.0) : 0.0;
}

// The single exponent whose power curve is nearest the parametric curve in the least-squares
// sense over evenly spaced inputs: a pure power's own exponent, about 2.2 for sRGB's curve.
double fit_parametric_gamma(int type, const double *p)
{
    constexpr int samples = 255;
    double y[samples];
    // The inputs run from 1/256 to 255/256; 0 and 1 are left out because every positive exponent
    // maps them to themselves, so they would tell nothing.
    for (int i = 0; i < samples; i++)
        y[i] = eval_parametric(type, p, (i + 1) / double(samples + 1));
    auto error = [&](double gamma)
    {
        double sum = 0;
        for (int i = 0; i < samples; i++)
        {
            double diff = std::pow((i + 1) / double(samples + 1), gamma) - y[i];
            sum += diff * diff;
        }
        return sum;
    };
    // Golden-section search; the error is unimodal in the exponent for monotonic curves.
    const double ratio = 0.6180339887498949;
    // The answer is sought between 0.1 and 10. Each step keeps about 0.618 of the interval, so the
    // first width of 9.9 falls below 1e-7 after 39 steps.
    double lo = 0.1, hi = 10;
    double m1 = hi - ratio * (hi - lo), m2 = lo + ratio * (hi - lo);
    double e1 = error(m1), e2 = error(m2);
    while (hi - lo > 1e-7)
    {
        // The minimum lies left of m2, so the right end is dropped. The golden ratio puts the old
        // m1 where the new m2 belongs, so each step computes only one new error.
        if (e1 < e2)
        {
            hi = m2;
            m2 = m1;
            e2 = e1;
            m1 = hi - ratio * (hi - lo);
            e1 = error(m1);
        }
        else
        {
            lo = m1;
            m1 = m2;
            e1 = e2;
            m2 = lo + ratio * (hi - lo);
            e2 = error(m2);
        }
    }
    return (lo + hi) / 2;
}

bool read_signature_text(const uint8_t *bytes, int32_t size, int at, char16_t *buffer, int n, bool trim)
{
    if (n > 5)
        n = 5;
    if (!bytes || size <= 0)
    {
        put_text(u"none", buffer, n);
        return true;
    }
    if (size < 128)
    {
        put_text(u"****", buffer, n);
        return true;
    }
    char16_t text[5];
    for (int i = 0; i < 4; i++)
        text[i] = bytes[at + i];
    text[4] = 0;
    if (trim)
        for (int i = 3; i >= 0 && text[i] == u' '; i--)
            text[i] = 0;
    put_text(text, buffer, n);
    return false;
}

} // namespace

bool get_profile_description(const uint8_t *bytes, int32_t size, char16_t *buffer, int n)
{
    if (!bytes || size <= 0)
    {
        put_text(u"None", buffer, n);
        return true;
    }
    if (size < 132)
    {
        put_text(u"Invalid Profile", buffer, n);
        return true;
    }
    uint32_t count = read_be32(bytes + 128);
    tag_entry tag{};
    for (uint32_t i = 0;; i++)
    {
        if (i >= count)
        {
            put_text(u"Unknown", buffer, n);
            return true;
        }
        // A count larger than the real table ends here, at the first entry that does not fit, so
        // the profile's size bounds the loop.
        if (read_tag_entry(bytes, size, i, &tag))
        {
            put_text(u"Invalid Profile", buffer, n);
            return true;
        }
        if (tag.sig == signature("desc"))
            break;
    }
    // The code below writes at least a terminator and so needs n to be 1 or more. Without room,
    // the call only tells whether there is a description tag.
    if (n <= 0)
        return false;
    uint32_t type = fits(tag.offset, 4, size) ? read_be32(bytes + tag.offset) : 0;
    // Version 4 profiles describe themselves in a multi-localised record; a version 4
    // profile that still carries a version 2 text description is read as such.
    if (type == signature("mluc") || (bytes[8] > 3 && type != signature("desc")))
    {
        // Type and reserved bytes take 8, the record count and record size 8 more, and the first
        // record 12, which makes 28. That record's length and offset sit at 20 and 24; only this
        // one is read, whatever its language.
        if (!fits(tag.offset, 28, size))
        {
            put_text(u"Invalid Profile", buffer, n);
            return true;
        }
        uint32_t length = read_be32(bytes + tag.offset + 20);
        uint32_t record = read_be32(bytes + tag.offset + 24);
        if (length >= 1 && length <= 256 && fits(uint64_t(tag.offset) + record, length, size))
        {
            const uint8_t *p = bytes + tag.offset + record;
            int chars = int(length / 2);
            if (chars > n - 1)
                chars = n - 1;
            for (int i = 0; i < chars; i++)
                buffer[i] = read_be16(p + 2 * i);
            buffer[chars] = 0;
            return false;
        }
    }
    if (!fits(tag.offset, 12, size))
    {
        put_text(u"Invalid Profile", buffer, n);
        return true;
    }
    // The text ends at its zero byte or, in a damaged profile, at the end of the bytes.
    const uint8_t *p = bytes + tag.offset + 12;
    uint64_t left = uint64_t(size) - (uint64_t(tag.offset) + 12);
    int i = 0;
    for (; i < n - 1 && uint64_t(i) < left && p[i]; i++)
        buffer[i] = p[i];
    buffer[i] = 0;
    return false;
}

bool get_profile_class(const uint8_t *bytes, int32_t size, char16_t *buffer, int n)
{
    return read_signature_text(bytes, size, 12, buffer, n, false);
}

bool get_profile_color_space(const uint8_t *bytes, int32_t size, char16_t *buffer, int n)
{
    return read_signature_text(bytes, size, 16, buffer, n, true);
}

bool get_profile_gamma(const uint8_t *bytes, int32_t size, double *gamma)
{
    *gamma = default_profile_gamma;
    if (!bytes || size <= 0)
        return false;
    char16_t description[256];
    // A failure can be ignored here, since the texts written then match none of the names below.
    get_profile_description(bytes, size, description, 256);
    if (std::u16string_view(description) == u"sRGB IEC61966-2.1" ||
        std::u16string_view(description) == u"Gray Gamma 2.2")
        return false;
    if (std::u16string_view(description) == u"Gray Gamma 1.8")
    {
        *gamma = 1.8;
        return false;
    }
    if (size < 132)
        return true;
    uint32_t count = read_be32(bytes + 128);
    // The loop goes on after a match, so with several tone curves the last one in the table
    // decides the gamma.
    for (uint32_t i = 0; i < count; i++)
    {
        tag_entry tag;
        if (read_tag_entry(bytes, size, i, &tag))
            return true;
        if (tag.sig != signature("rTRC") && tag.sig != signature("gTRC") && tag.sig != signature("bTRC") &&
            tag.sig != signature("kTRC"))
            continue;
        if (!fits(tag.offset, 14, size))
            return true;
        const uint8_t *p = bytes + tag.offset;
        uint32_t type = read_be32(p);
        if (type == signature("curv"))
        {
            // No points mean the identity curve, one point is a gamma in steps of 1/256 (0x0233 is
            // 563 / 256, about 2.2), and a longer table gets the default.
            uint32_t points = read_be32(p + 8);
            *gamma = points == 0 ? 1.0 : points == 1 ? read_be16(p + 12) / 256.0 : default_profile_gamma;
        }
        else if (type == signature("para"))
        {
            // The function type, then its parameters g, a, b, ... as s15Fixed16.  A pure
            // power keeps its exponent; the others are reduced to the nearest single gamma.
            int function = read_be16(p + 8);
            int count = function >= 0 && function <= 4 ? parametric_counts[function] : 1;
            if (!fits(tag.offset, 12 + 4 * uint64_t(count), size))
                return true;
            // eval_parametric reads all seven values, so those the type lacks must be zero.
            double params[7] = {};
            for (int k = 0; k < count; k++)
                params[k] = int32_t(read_be32(p + 12 + 4 * k)) / 65536.0;
            *gamma = function >= 1 && function <= 4 ? fit_parametric_gamma(function, params) : params[0];
        }
    }
    return false;
}

bool get_profile_primaries(const uint8_t *bytes, int32_t size, profile_primaries *out)
{
    *out = {{0.9505, 1, 1.0891}, {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
    if (!bytes || size <= 0)
        return false;
    if (size < 132)
        return true;
    int32_t count = int32_t(read_be32(bytes + 128));
    for (int32_t i = 0; i < count; i++)
    {
        tag_entry tag;
        if (read_tag_entry(bytes, size, uint32_t(i), &tag))
            return true;
        // Tags other than these four are passed over. If a later entry fails, *out may hold a mix
        // of defaults and values already read.
        double *target = tag.sig == signature("wtpt")   ? out->white
                         : tag.sig == signature("rXYZ") ? out->red
                         : tag.sig == signature("gXYZ") ? out->green
                         : tag.sig == signature("bXYZ") ? out->blue
                                                        : nullptr;
        if (!target)
            continue;
        if (!fits(tag.offset, 20, size))
            return true;
        // The three values follow 8 bytes of type and reserved space. They are signed 16.16 fixed
        // point: 0x0000F6D6 is 63190 / 65536, about 0.9642.
        for (int k = 0; k < 3; k++)
            target[k] = int32_t(read_be32(bytes + tag.offset + 8 + 4 * k)) / 65536.0;
    }
    return false;
}

bool is_same_profile(const uint8_t *a, int32_t size_a, const uint8_t *b, int32_t size_b)
{
    bool has_a = a && size_a > 0, has_b = b && size_b > 0;
    if (!has_a)
        return !has_b;
    if (!has_b)
        return false;
    char16_t da[500], db[500];
    // Names are compared, not bytes. A profile whose description cannot be read equals no other,
    // not even itself.
    if (get_profile_description(a, size_a, da, 500) || get_profile_description(b, size_b, db, 500))
        return false;
    return std::u16string_view(da) == std::u16string_view(db);
}
