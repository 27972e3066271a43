/*
 * Supplies a synthetic colour target in two matching forms: an image and a reference text, both
 * generated from the one patch table. The image maker asks the layout code for each patch's box,
 * converts the patch's L*a*b* value through lcms2 and fills the box.
 */
#include "tests/support/profile_fixture.h"

#include <cstdio>

#include "lcms2.h"
#include "profiles/target_layouts.h"

// Order matters: indexes 0 to 17 are looked up in the colour group and 18 to 23 in the gray group.
const profile_fixture_patch profile_fixture_patches[24] = {
    {"A1", {37.5, 13.0, 14.5}},  {"A2", {65.0, 17.0, 17.5}},  {"A3", {50.5, -2.0, -21.0}}, {"A4", {43.0, -14.0, 21.5}},
    {"A5", {55.5, 9.5, -24.5}},  {"A6", {70.5, -31.0, 1.5}},  {"B1", {62.5, 33.0, 55.0}},  {"B2", {40.5, 9.5, -43.0}},
    {"B3", {51.0, 46.0, 15.5}},  {"B4", {30.5, 22.0, -20.5}}, {"B5", {72.0, -23.0, 56.5}}, {"B6", {71.5, 18.5, 66.0}},
    {"C1", {29.0, 15.0, -48.0}}, {"C2", {55.0, -38.0, 31.0}}, {"C3", {42.0, 51.0, 27.0}},  {"C4", {81.5, 2.5, 78.0}},
    {"C5", {51.5, 48.0, -13.5}}, {"C6", {51.0, -27.0, -27.5}}, {"Dmax", {20.5, 0, 0}},     {"GS4", {35.5, 0, 0}},
    {"GS3", {50.5, 0, 0}},       {"GS2", {66.0, 0, 0}},       {"GS1", {81.0, 0, 0}},       {"Dmin", {95.5, 0, 0}},
};

void lab_to_srgb16(const double lab[3], uint16_t rgb[3])
{
    cmsHPROFILE lab_profile = cmsCreateLab4Profile(nullptr), srgb = cmsCreate_sRGBProfile();
    // Takes doubles in and gives 16-bit RGB out; the transform and both profiles are built and
    // released on each call.
    cmsHTRANSFORM t =
        cmsCreateTransform(lab_profile, TYPE_Lab_DBL, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCIELab in = {lab[0], lab[1], lab[2]};
    cmsDoTransform(t, &in, rgb, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab_profile);
    cmsCloseProfile(srgb);
}

void make_profile_fixture_image(pixel_buffer *buffer, int32_t width, int32_t height)
{
    alloc_pixel_buffer(buffer, pixel_type_rgb48, width, height, 100);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
        {
            uint16_t *p = reinterpret_cast<uint16_t *>(buffer->rows[y]) + 3 * x;
            // A dark, neutral background remains wherever no patch is drawn.
            p[0] = p[1] = p[2] = 12000;
        }
    for (int i = 0; i < 24; i++)
    {
        patch_box box{};
        const bool gray = i >= 18;
        // Gray indexes restart at 0 in their own group: i = 20, GS3, becomes gray patch 2.
        get_patch_box(target_colorchecker, gray ? group_gray : group_color, gray ? i - 18 : i, false, &box);
        uint16_t rgb[3];
        lab_to_srgb16(profile_fixture_patches[i].lab, rgb);
        // Fractions scale by the last pixel index and both ends are drawn. With width 101, u =
        // 0.25 and w = 0.5 cover columns 25 to 75.
        const int x0 = int(box.u * (width - 1)), x1 = int((box.u + box.w) * (width - 1));
        const int top = int(box.v * (height - 1)), bottom = int((box.v + box.h) * (height - 1));
        for (int v = top; v <= bottom; v++)
            for (int x = x0; x <= x1; x++)
            {
                // v is counted from the opposite end to the row index: v = 0 lands in rows[height
                // - 1].
                uint16_t *p = reinterpret_cast<uint16_t *>(buffer->rows[height - 1 - v]) + 3 * x;
                // The buffer holds samples in blue, green, red order, so the lcms2 result is
                // swapped.
                p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
            }
    }
}

std::string make_profile_fixture_reference()
{
    std::string text = "ColorChecker\r\nORIGINATOR \"test\"\r\nNUMBER_OF_FIELDS 4\r\nBEGIN_DATA_FORMAT\r\n"
                       "SAMPLE_ID LAB_L LAB_A LAB_B\r\nEND_DATA_FORMAT\r\nBEGIN_DATA\r\n";
    for (const profile_fixture_patch &p : profile_fixture_patches)
    {
        char line[100];
        // Four tab-separated fields, matching the order declared in the header's data format.
        snprintf(line, sizeof line, "%s\t%.2f\t%.2f\t%.2f\r\n", p.name, p.lab[0], p.lab[1], p.lab[2]);
        text += line;
    }
    return text + "END_DATA\r\n";
}
