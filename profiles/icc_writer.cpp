// Big-endian ICC profile writing: header, tag table, text, XYZ, curve and lut16 tags.
// Texts are stored as ASCII (other characters become '?'); the transparency flag is bit 0 of
// the device attributes, where readers look for it.

#include "profiles/icc_writer.h"

#include <algorithm>
#include <cstring>

#include "color/color_math.h"
#include "foundation/pixel_math.h"
#include "foundation/utilities.h"
#include "profiles/create_profile_state.h"
#include "profiles/profile_model.h"

namespace
{

// Offsets are absolute byte positions from p and nothing advances, so fields can be written in any
// order. A byte that is not written keeps the zero from the memset in build_icc_profile.
struct icc_out
{
    uint8_t *p;
    void u8(int32_t at, uint32_t v) { p[at] = uint8_t(v); }
    void u16(int32_t at, uint32_t v) { p[at] = uint8_t(v >> 8), p[at + 1] = uint8_t(v); }
    void u32(int32_t at, uint32_t v)
    {
        p[at] = uint8_t(v >> 24), p[at + 1] = uint8_t(v >> 16), p[at + 2] = uint8_t(v >> 8), p[at + 3] = uint8_t(v);
    }
    void sig(int32_t at, const char *s) { memcpy(p + at, s, 4); }
};

// ASCII copy with terminator; returns the length without it.
int32_t icc_ascii_text(const char16_t *text, char *out, int32_t max)
{
    // out must hold max + 1 bytes, since the terminator goes after up to max characters. A longer
    // text is cut off there.
    int32_t n = 0;
    for (; text[n] && n < max; n++)
        out[n] = text[n] >= 0x20 && text[n] < 0x7F ? char(text[n]) : '?';
    out[n] = 0;
    return n;
}

// Takes the colour the linear model gives for one RGB corner, converts it from L*a*b* to XYZ on a
// 0 to 100 scale and stores it as 16.16 fixed point. 100 becomes 65536, which is 1.0, and 50
// becomes 32768. Bytes 4 to 7 of the tag stay zero.
void icc_xyz_tag(icc_out *o, int32_t at, const create_profile_state *s, double r, double g, double b)
{
    double lab[3], xyz[3];
    evaluate_linear_model(s, r, g, b, lab);
    lab_to_xyz(lab[0], lab[1], lab[2], &xyz[0], &xyz[1], &xyz[2]);
    o->sig(at, "XYZ ");
    for (int k = 0; k < 3; k++)
        o->u32(at + 8 + 4 * k, uint32_t(round_to_int(std::clamp(xyz[k], 0.0, 100.0) * 655.36)));
}

} // namespace

void build_icc_profile(create_profile_state *state, int32_t yyyymmdd, int32_t hhmmss)
{
    state->profile_size = 0;
    memset(state->profile_data, 0, 60000);
    icc_out o{state->profile_data};
    char copyright[256], description[256];
    const int32_t n = icc_ascii_text(state->settings.copyright, copyright, 255);
    const int32_t g = icc_ascii_text(state->settings.description, description, 255);
    const int32_t t = (n + 1 + 3) & ~3, d = (g + 79 + 3) & ~3, w = 284 + t + d;
    const int32_t size = w + 32750;

    o.u32(0, uint32_t(size));
    o.sig(4, "CRVN");
    o.u8(8, 0x02), o.u8(9, 0x40);
    o.sig(12, "scnr");
    o.sig(16, "RGB ");
    o.sig(20, "Lab ");
    o.u16(24, uint32_t(yyyymmdd / 10000)), o.u16(26, uint32_t(yyyymmdd / 100 % 100)), o.u16(28, uint32_t(yyyymmdd % 100));
    o.u16(30, uint32_t(hhmmss / 10000)), o.u16(32, uint32_t(hhmmss / 100 % 100)), o.u16(34, uint32_t(hhmmss % 100));
    o.sig(36, "acsp");
    o.sig(40, "MSFT");
    o.sig(48, "N/A ");
    o.sig(52, "N/A ");
    o.u8(63, state->settings.reflective ? 0 : 1);
    // The D50 white point in 16.16 fixed point: 0.9642, 1.0, 0.8249.
    o.u32(68, 0xF6D6), o.u32(72, 0x10000), o.u32(76, 0xD32D);
    o.sig(80, "CRVN");

    struct tag_entry
    {
        const char *signature;
        int32_t offset, size;
    };
    // The first tag starts at 264, which is 132 + 11 * 12, right after this table. The curve tags
    // are 14 bytes long but stand 16 apart to keep offsets on multiples of 4.
    const tag_entry tags[11] = {{"cprt", 264, n + 9},         {"desc", 272 + t, g + 91},   {"wtpt", w, 20},
                                {"bkpt", w + 20, 20},         {"rXYZ", w + 40, 20},        {"gXYZ", w + 60, 20},
                                {"bXYZ", w + 80, 20},         {"rTRC", w + 100, 14},       {"gTRC", w + 116, 14},
                                {"bTRC", w + 132, 14},        {"A2B0", w + 148, 32602}};
    o.u32(128, 11);
    for (int i = 0; i < 11; i++)
    {
        o.sig(132 + 12 * i, tags[i].signature);
        o.u32(136 + 12 * i, uint32_t(tags[i].offset));
        o.u32(140 + 12 * i, uint32_t(tags[i].size));
    }

    o.sig(264, "text");
    memcpy(o.p + 272, copyright, size_t(n + 1));
    const int32_t desc = 272 + t;
    o.sig(desc, "desc");
    o.u32(desc + 8, uint32_t(g + 1));
    memcpy(o.p + desc + 12, description, size_t(g + 1));

    icc_xyz_tag(&o, w, state, 1, 1, 1);
    o.sig(w + 20, "XYZ ");
    icc_xyz_tag(&o, w + 40, state, 1, 0, 0);
    icc_xyz_tag(&o, w + 60, state, 0, 1, 0);
    icc_xyz_tag(&o, w + 80, state, 0, 0, 1);
    for (int c = 0; c < 3; c++)
    {
        const int32_t at = w + 100 + 16 * c;
        o.sig(at, "curv");
        o.u32(at + 8, 1);
        // With a count of 1 the value is a gamma in 8.8 fixed point, so 0x0100 means 1.0.
        o.u16(at + 12, 0x0100);
    }

    int32_t at = w + 148;
    o.sig(at, "mft2");
    o.u8(at + 8, 3), o.u8(at + 9, 3), o.u8(at + 10, uint32_t(profile_grid_points));
    // Ones on the diagonal at 12, 28 and 44 make the matrix the identity.
    for (int k = 0; k < 3; k++)
        o.u32(at + 12 + 16 * k, 0x10000);
    o.u16(at + 48, 256), o.u16(at + 50, 256);
    at += 52;
    // Steps of 257 spread 256 samples over the 65536 entries, ending exactly at 255 * 257 = 65535.
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 256; k++, at += 2)
            o.u16(at, state->gray_curves[c][k * 257]);
    const uint16_t *grid = &state->profile_grid[0][0][0][0];
    for (int i = 0; i < profile_grid_points * profile_grid_points * profile_grid_points * 3; i++, at += 2)
        o.u16(at, grid[i]);
    // The output tables are straight lines, so the grid values pass through unchanged.
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 256; k++, at += 2)
            o.u16(at, uint32_t(k * 257));
    state->profile_size = size;
}

void build_icc_profile(create_profile_state *state)
{
    build_icc_profile(state, get_today_yyyymmdd(), get_now_hhmmss());
}
