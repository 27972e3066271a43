// Small ICC profiles made byte by byte for the reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The signature must have exactly four characters: it is written without padding into a table
// entry counted as 12 bytes.
struct test_tag
{
    std::string sig;
    std::vector<uint8_t> data;
};

// Overwrites four bytes, high byte first, so 0x0233 becomes 00 00 02 33. They must already exist,
// as nothing is checked. The reader tests also use it to damage finished profiles.
inline void put_be32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    v[at] = uint8_t(x >> 24);
    v[at + 1] = uint8_t(x >> 16);
    v[at + 2] = uint8_t(x >> 8);
    v[at + 3] = uint8_t(x);
}

inline void append_be32(std::vector<uint8_t> &v, uint32_t x)
{
    v.resize(v.size() + 4);
    put_be32(v, v.size() - 4, x);
}

inline void append_text(std::vector<uint8_t> &v, const std::string &s)
{
    // Byte by byte: g++ 12 at -O3 warns falsely about the range insert here.
    for (char c : s)
        v.push_back(uint8_t(c));
}

// Header (version, class, space) and a tag table pointing at each tag's data in order.
inline std::vector<uint8_t> make_test_profile(int major, const std::string &cls, const std::string &space,
                                              const std::vector<test_tag> &tags)
{
    std::vector<uint8_t> p(128, 0);
    p[8] = uint8_t(major);
    // Both names need four characters, which is why callers write "RGB " with a space.
    for (int i = 0; i < 4; i++)
    {
        p[12 + i] = uint8_t(cls[i]);
        p[16 + i] = uint8_t(space[i]);
    }
    append_be32(p, uint32_t(tags.size()));
    // The size here is 132, a 128-byte header plus the tag count. With one tag its data begins at
    // 144, an offset the reader tests rely on.
    size_t data_at = p.size() + 12 * tags.size();
    for (auto &t : tags)
    {
        append_text(p, t.sig);
        append_be32(p, uint32_t(data_at));
        append_be32(p, uint32_t(t.data.size()));
        // The table records the true size, but the next tag starts at a multiple of four: 93 bytes
        // of data move the offset by 96. The loop below must pad in the same way.
        data_at += (t.data.size() + 3) & ~size_t(3);
    }
    for (auto &t : tags)
    {
        p.insert(p.end(), t.data.begin(), t.data.end());
        p.resize((p.size() + 3) & ~size_t(3));
    }
    // The total is known only now, so it goes into the first four bytes last.
    put_be32(p, 0, uint32_t(p.size()));
    return p;
}

inline std::vector<uint8_t> make_desc_tag(const std::string &text)
{
    std::vector<uint8_t> d;
    append_text(d, "desc");
    append_be32(d, 0);
    // The length counts the closing zero byte.
    append_be32(d, uint32_t(text.size() + 1));
    append_text(d, text);
    d.push_back(0);
    d.resize(d.size() + 79, 0); // the empty Unicode and ScriptCode parts
    return d;
}

// A multi-localised record whose first entry has the given byte length.
inline std::vector<uint8_t> make_mluc_tag(const std::u16string &text, uint32_t length)
{
    std::vector<uint8_t> d;
    append_text(d, "mluc");
    append_be32(d, 0);
    append_be32(d, 1);
    append_be32(d, 12);
    append_text(d, "enUS");
    append_be32(d, length);
    append_be32(d, 28);
    for (char16_t c : text)
    {
        d.push_back(uint8_t(c >> 8));
        d.push_back(uint8_t(c));
    }
    return d;
}

inline std::vector<uint8_t> make_curv_tag(const std::vector<uint16_t> &points)
{
    std::vector<uint8_t> d;
    append_text(d, "curv");
    append_be32(d, 0);
    append_be32(d, uint32_t(points.size()));
    for (uint16_t v : points)
    {
        d.push_back(uint8_t(v >> 8));
        d.push_back(uint8_t(v));
    }
    if (points.empty())
        d.resize(d.size() + 2, 0);
    return d;
}

inline std::vector<uint8_t> make_xyz_tag(double x, double y, double z)
{
    std::vector<uint8_t> d;
    append_text(d, "XYZ ");
    append_be32(d, 0);
    // Signed fixed point with 16 fraction bits. Adding half away from zero before truncation
    // rounds to nearest, so -0.25 becomes -16384, stored as FFFFC000.
    for (double v : {x, y, z})
        append_be32(d, uint32_t(int32_t(v * 65536 + (v < 0 ? -0.5 : 0.5))));
    return d;
}
