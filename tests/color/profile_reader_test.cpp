/*
 * Feeds the profile reader installed profiles, hand-built ones and the built-in ones, and checks
 * the description, class, color space, gamma and primaries it returns. Most cases build a small
 * profile, then shorten it or overwrite a field at a known offset, so they depend on the fixed
 * layout: tag count at 128, table from 132, data after it. The reader functions return true on
 * failure yet still fill in a result, so tests look at both. Small helpers turn the UTF-16 results
 * into UTF-8 for comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "color/builtin_profiles.h"
#include "color/profile_reader.h"
#include "lcms2.h"
#include "platform/unicode.h"
#include "tests/color/profile_fixtures.h"

namespace
{

// A file that cannot be opened gives an empty vector, which the caller takes as not installed.
std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// An empty vector is passed as a null profile. The parameter n is the buffer size reported to the
// reader and must not exceed the 600 units really there.
std::string description_of(const std::vector<uint8_t> &p, bool *failed = nullptr, int n = 256)
{
    char16_t buffer[600];
    bool f = get_profile_description(p.empty() ? nullptr : p.data(), int32_t(p.size()), buffer, n);
    if (failed)
        *failed = f;
    return utf16_to_utf8(buffer);
}

// Ignores the failure flag, so it can also be used on damaged profiles.
std::string class_of(const std::vector<uint8_t> &p)
{
    char16_t buffer[8];
    get_profile_class(p.data(), int32_t(p.size()), buffer, 8);
    return utf16_to_utf8(buffer);
}

// The header stores four characters, but the expected values are trimmed: "RGB " reads as "RGB".
std::string space_of(const std::vector<uint8_t> &p)
{
    char16_t buffer[8];
    get_profile_color_space(p.data(), int32_t(p.size()), buffer, 8);
    return utf16_to_utf8(buffer);
}

} // namespace

// Values as exiftool -ProfileDescription -ProfileClass -ColorSpaceData reports them.
TEST(profile_reader, reads_installed_profiles_as_exiftool_does)
{
    struct
    {
        const char *file;
        const char *description;
        const char *cls;
        const char *space;
    } cases[] = {
        {"/usr/share/color/icc/sRGB.icc", "sRGB", "mntr", "RGB"},
        {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", "Compatible with Adobe RGB (1998)", "mntr", "RGB"},
        {"/usr/share/color/icc/Gray.icc", "Gray", "mntr", "GRAY"},
        {"/usr/share/color/icc/ITULab.icc", "ITULab", "spac", "Lab"},
        {"/usr/share/color/icc/LCMSLABI.ICM", "little cms Relative L*a*b* identity profile", "mntr", "Lab"},
        {"/usr/share/color/icc/ghostscript/default_cmyk.icc", "Artifex CMYK SWOP Profile", "prtr", "CMYK"},
        {"/usr/share/color/icc/ghostscript/sgray.icc", "Artifex Software sGray ICC Profile", "mntr", "GRAY"},
        {"/usr/share/color/icc/ghostscript/ps_rgb.icc", "Artifex PS RGB Profile", "mntr", "RGB"},    // version 4
        {"/usr/share/color/icc/ghostscript/ps_gray.icc", "Artifex PS Gray Profile", "mntr", "GRAY"}, // version 4
        {"/usr/share/color/icc/ghostscript/ps_cmyk.icc", "Artifex PS CMYK Profile", "prtr", "CMYK"}, // version 4
    };
    int checked = 0;
    for (auto &c : cases)
    {
        std::vector<uint8_t> p = read_file(c.file);
        // Which of these profiles exist depends on the system, so missing ones are passed over.
        if (p.empty())
            continue;
        checked++;
        bool failed = true;
        EXPECT_EQ(description_of(p, &failed), c.description) << c.file;
        EXPECT_FALSE(failed) << c.file;
        EXPECT_EQ(class_of(p), c.cls) << c.file;
        EXPECT_EQ(space_of(p), c.space) << c.file;
    }
    // If none was found, the test reports itself as skipped, not as passed without having checked
    // anything.
    if (checked == 0)
        GTEST_SKIP() << "no system profiles installed";
}

TEST(profile_reader, truncated_profile_is_invalid_but_keeps_class_and_space)
{
    auto p = make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("Short")}});
    bool failed = false;
    EXPECT_EQ(description_of(p, &failed), "Short");
    EXPECT_FALSE(failed);

    // One byte short of the complete tag count, which ends at 132. Class and space sit at bytes 12
    // to 19 and can still be read.
    std::vector<uint8_t> cut(p.begin(), p.begin() + 131);
    EXPECT_EQ(description_of(cut, &failed), "Invalid Profile");
    EXPECT_TRUE(failed);
    EXPECT_EQ(class_of(cut), "mntr");
    EXPECT_EQ(space_of(cut), "RGB");

    // The tag table or the tag itself running past the end.
    std::vector<uint8_t> table_cut(p.begin(), p.begin() + 140);
    EXPECT_EQ(description_of(table_cut, &failed), "Invalid Profile");
    EXPECT_TRUE(failed);
    // The table is whole here, but only six bytes of the tag starting at 144 remain.
    std::vector<uint8_t> tag_cut(p.begin(), p.begin() + 150);
    EXPECT_EQ(description_of(tag_cut, &failed), "Invalid Profile");

    // Shorter than the 128-byte header, so even the class is refused, although its own bytes are
    // there. A null profile gets a different text, and both count as failures.
    std::vector<uint8_t> tiny(100, 0);
    char16_t text[8];
    EXPECT_TRUE(get_profile_class(tiny.data(), 100, text, 8));
    EXPECT_EQ(utf16_to_utf8(text), "****");
    EXPECT_TRUE(get_profile_class(nullptr, 0, text, 8));
    EXPECT_EQ(utf16_to_utf8(text), "none");
    EXPECT_EQ(description_of({}, &failed), "None");
    EXPECT_TRUE(failed);
}

TEST(profile_reader, description_edge_cases)
{
    bool failed = false;
    // A sound profile that merely lacks the tag is reported as Unknown, not as Invalid Profile,
    // but still as a failure.
    auto no_desc = make_test_profile(2, "mntr", "RGB ", {{"wtpt", make_xyz_tag(0.9642, 1, 0.8249)}});
    EXPECT_EQ(description_of(no_desc, &failed), "Unknown");
    EXPECT_TRUE(failed);

    // A text without its zero byte stops at the end of the profile.
    auto p = make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("Runs to the end")}});
    // The tag starts at 144, and its signature, reserved field and length take 12 bytes before the
    // text.
    size_t text_at = 144 + 12;
    // Keeps seven characters, "Runs to", while the length field still promises 16 bytes.
    std::vector<uint8_t> unended(p.begin(), p.begin() + text_at + 7);
    EXPECT_EQ(description_of(unended, &failed), "Runs to");

    // The buffer cuts the text.
    EXPECT_EQ(description_of(p, &failed, 5), "Runs");

    // Huge offsets in the tag table must not wrap around.
    auto wild = p;
    // Overwrites the offset in the first table entry. In 32-bit arithmetic, adding 12 to this
    // value wraps to 4, which would look like a position inside the profile.
    put_be32(wild, 132 + 4, 0xFFFFFFF8u);
    EXPECT_EQ(description_of(wild, &failed), "Invalid Profile");
    EXPECT_TRUE(failed);
    auto many = no_desc;
    // Overwrites the tag count. At 12 bytes per entry, a 32-bit table end would wrap to 120, less
    // than the size of the profile.
    put_be32(many, 128, 0xFFFFFFFFu);
    EXPECT_EQ(description_of(many, &failed), "Invalid Profile");
}

TEST(profile_reader, version4_multilocalised_description)
{
    std::u16string twenty = u"Twenty characters!!!";
    // Twenty UTF-16 characters take 40 bytes; the record's length counts bytes, not characters.
    auto p = make_test_profile(4, "mntr", "RGB ", {{"desc", make_mluc_tag(twenty, 40)}});
    EXPECT_EQ(description_of(p), utf16_to_utf8(twenty));

    std::u16string accented = u"Profil \u00e9l\u00e9gant \u4e2d";
    auto q = make_test_profile(4, "mntr", "RGB ", {{"desc", make_mluc_tag(accented, uint32_t(2 * accented.size()))}});
    EXPECT_EQ(description_of(q), utf16_to_utf8(accented));

    // A first record over 256 bytes falls back to reading the tag as version 2 text, which
    // here is the record count's bytes: an empty text.
    auto long_record = make_test_profile(4, "mntr", "RGB ", {{"desc", make_mluc_tag(std::u16string(150, u'x'), 300)}});
    bool failed = true;
    EXPECT_EQ(description_of(long_record, &failed), "");
    EXPECT_FALSE(failed);

    // A record pointing past the end.
    auto past = make_test_profile(4, "mntr", "RGB ", {{"desc", make_mluc_tag(twenty, 200)}});
    EXPECT_NE(description_of(past), utf16_to_utf8(twenty));
}

TEST(profile_reader, gamma_cases)
{
    // Puts the curve into the red tag of an otherwise plain RGB profile and returns the gamma read
    // from it. Each curve passed here has to be read without failure.
    auto with_curve = [](std::vector<uint8_t> curve)
    {
        auto p = make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("Curves")}, {"rTRC", curve}});
        double g = 0;
        bool failed = get_profile_gamma(p.data(), int32_t(p.size()), &g);
        EXPECT_FALSE(failed);
        return g;
    };
    // A single point is a gamma with 8 fraction bits: 0x0233 is 563, and 563 / 256 is about 2.199.
    // A table of 256 points gives the default gamma instead, and a curve of no points means 1.0.
    EXPECT_DOUBLE_EQ(with_curve(make_curv_tag({0x0233})), 563.0 / 256);
    EXPECT_DOUBLE_EQ(with_curve(make_curv_tag(std::vector<uint16_t>(256, 1000))), default_profile_gamma);
    EXPECT_DOUBLE_EQ(with_curve(make_curv_tag({})), 1.0);

    // A parametric curve is read as one, not as a curve of no points.
    std::vector<uint8_t> para;
    append_text(para, "para");
    append_be32(para, 0);
    append_be32(para, 0); // function 0, reserved
    // Truncated to 157286, which reads back as slightly less than 2.4, hence the tolerance.
    append_be32(para, uint32_t(2.4 * 65536));
    EXPECT_NEAR(with_curve(para), 2.4, 1e-4);

    // The other parametric types read as the single gamma nearest their curve.
    auto parametric = [](int function, std::vector<double> params)
    {
        std::vector<uint8_t> tag;
        append_text(tag, "para");
        append_be32(tag, 0);
        // The function number fills the upper two bytes of the field; the lower two are reserved
        // and stay zero.
        append_be32(tag, uint32_t(function) << 16);
        for (double v : params)
            append_be32(tag, uint32_t(int32_t(std::lround(v * 65536))));
        return tag;
    };
    // The sRGB curve: a power of 2.4 with an offset, and a straight line below 0.04045.
    const std::vector<double> srgb = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // Types 1 and 2 are given a scale of 1 and no offsets, so they are pure powers and must return
    // their exponent. The sRGB curve has an exponent of 2.4, but its straight part and offset
    // bring the nearest single gamma down to about 2.22.
    struct
    {
        std::vector<uint8_t> tag;
        double gamma, tolerance;
    } fits[] = {
        {parametric(1, {1.8, 1, 0}), 1.8, 1e-3},
        {parametric(2, {2.0, 1, 0, 0}), 2.0, 1e-3},
        {parametric(3, srgb), 2.22, 0.03},
        {parametric(4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0}), 2.22, 0.03},
    };
    for (auto &f : fits)
        EXPECT_NEAR(with_curve(f.tag), f.gamma, f.tolerance);
    // A parametric tag without all the parameters of its type is cut short.
    auto cut = make_test_profile(2, "mntr", "RGB ", {{"rTRC", parametric(3, {2.4, 1, 0})}});
    double cut_gamma = 0;
    EXPECT_TRUE(get_profile_gamma(cut.data(), int32_t(cut.size() - 8), &cut_gamma));

    // A version 4 sRGB-like profile as Little CMS writes it.
    cmsHPROFILE lcms_srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number bytes_needed = 0;
    // The first call, without a buffer, only reports the size needed; the second writes the
    // profile.
    ASSERT_TRUE(cmsSaveProfileToMem(lcms_srgb, nullptr, &bytes_needed));
    std::vector<uint8_t> v4(bytes_needed);
    ASSERT_TRUE(cmsSaveProfileToMem(lcms_srgb, v4.data(), &bytes_needed));
    cmsCloseProfile(lcms_srgb);
    double v4_gamma = 0;
    EXPECT_FALSE(get_profile_gamma(v4.data(), int32_t(v4.size()), &v4_gamma));
    EXPECT_NEAR(v4_gamma, 2.2, 0.05);

    double g = 0;
    // Unlike the description, the gamma of a missing profile is no failure: the default is
    // returned.
    EXPECT_FALSE(get_profile_gamma(nullptr, 0, &g));
    EXPECT_DOUBLE_EQ(g, default_profile_gamma);
    // With no curve tag in the profile, the value can only come from the description.
    auto gray18 = make_test_profile(2, "mntr", "GRAY", {{"desc", make_desc_tag("Gray Gamma 1.8")}});
    EXPECT_FALSE(get_profile_gamma(gray18.data(), int32_t(gray18.size()), &g));
    EXPECT_DOUBLE_EQ(g, 1.8);

    // A curve tag past the end fails with the value found so far.
    auto p =
        make_test_profile(2, "mntr", "RGB ", {{"gTRC", make_curv_tag({0x0100})}, {"rTRC", make_curv_tag({0x0233})}});
    // Moves the second entry's offset, at 132 + 12 + 4, to six bytes before the end, too few for
    // the 14-byte curve. The green curve comes first in the table and reads as 1.0. Since g held
    // 1.8 before, this call must have stored the new value.
    put_be32(p, 132 + 12 + 4, uint32_t(p.size() - 6));
    EXPECT_TRUE(get_profile_gamma(p.data(), int32_t(p.size()), &g));
    EXPECT_DOUBLE_EQ(g, 1.0);
}

TEST(profile_reader, primaries_and_defaults)
{
    profile_primaries pr;
    // A missing profile gives the default primaries and counts as success.
    EXPECT_FALSE(get_profile_primaries(nullptr, 0, &pr));
    EXPECT_DOUBLE_EQ(pr.white[0], 0.9505);
    EXPECT_DOUBLE_EQ(pr.blue[2], 0.7141);

    auto p = make_test_profile(
        2, "mntr", "RGB ", {{"wtpt", make_xyz_tag(0.9642, 1.0, 0.8249)}, {"rXYZ", make_xyz_tag(0.5, -0.25, 0.125)}});
    EXPECT_FALSE(get_profile_primaries(p.data(), int32_t(p.size()), &pr));
    EXPECT_NEAR(pr.white[2], 0.8249, 1e-4);
    // -0.25 is exact in 16 fraction bits, so it can be compared exactly, while 0.8249 above needs
    // a tolerance.
    EXPECT_DOUBLE_EQ(pr.red[1], -0.25);
    EXPECT_DOUBLE_EQ(pr.green[0], 0.3851); // default kept

    // Two table entries end at 156, so 150 cuts into the second.
    std::vector<uint8_t> cut(p.begin(), p.begin() + 150);
    EXPECT_TRUE(get_profile_primaries(cut.data(), int32_t(cut.size()), &pr));
}

TEST(profile_reader, same_profile_by_description)
{
    auto a = make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("sRGB IEC61966-2.1")}});
    auto b = make_test_profile(2, "mntr", "RGB ",
                               {{"wtpt", make_xyz_tag(1, 1, 1)}, {"desc", make_desc_tag("sRGB IEC61966-2.1")}});
    auto c = make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("Other")}});
    // Having no description to compare, this profile does not even equal itself, whereas two
    // missing profiles do count as the same.
    auto none = make_test_profile(2, "mntr", "RGB ", {});
    EXPECT_TRUE(is_same_profile(nullptr, 0, nullptr, 0));
    EXPECT_TRUE(is_same_profile(a.data(), int32_t(a.size()), b.data(), int32_t(b.size())));
    EXPECT_FALSE(is_same_profile(a.data(), int32_t(a.size()), c.data(), int32_t(c.size())));
    EXPECT_FALSE(is_same_profile(a.data(), int32_t(a.size()), nullptr, 0));
    EXPECT_FALSE(is_same_profile(nullptr, 0, a.data(), int32_t(a.size())));
    EXPECT_FALSE(is_same_profile(none.data(), int32_t(none.size()), none.data(), int32_t(none.size())));
}

TEST(builtin_profiles, describe_themselves_and_read_back)
{
    struct
    {
        profile_bytes p;
        const char *description;
        const char *space;
        double gamma;
    } cases[] = {
        {get_builtin_srgb_profile(), "sRGB IEC61966-2.1", "RGB", default_profile_gamma},
        {get_builtin_adobe_rgb_profile(), "Adobe RGB (1998)", "RGB", 563.0 / 256},
        {get_builtin_gray_profile(), "Gray Gamma 2.2", "GRAY", default_profile_gamma},
    };
    for (auto &c : cases)
    {
        // More than the header and the tag count, which together take 132 bytes.
        ASSERT_GT(c.p.size, 132);
        std::vector<uint8_t> bytes(c.p.bytes, c.p.bytes + c.p.size);
        EXPECT_EQ(description_of(bytes), c.description);
        EXPECT_EQ(class_of(bytes), "mntr");
        EXPECT_EQ(space_of(bytes), c.space);
        // Byte 8 of the header is the major version.
        EXPECT_EQ(bytes[8], 2);
        double g;
        EXPECT_FALSE(get_profile_gamma(c.p.bytes, c.p.size, &g));
        EXPECT_DOUBLE_EQ(g, c.gamma) << c.description;
    }
    // sRGB carries its own white, as version 2 profiles do.
    profile_primaries pr;
    get_profile_primaries(cases[0].p.bytes, cases[0].p.size, &pr);
    // The expected white has X near 0.9505 and not the 0.9642 of the D50 white used in the
    // hand-built profiles.
    EXPECT_NEAR(pr.white[0], 0.9505, 2e-4);
    EXPECT_NEAR(pr.white[2], 1.0891, 2e-3);
}
