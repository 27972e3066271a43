/*
 * Checks that saving over an existing curve, float-curve or colour-line file is all or nothing.
 * Each record is first written normally, then written again under a file size limit that makes the
 * write fail. The file must then still hold its first bytes, and the folder nothing extra.
 */
#include "controls/record_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "control_test_support.h"
#include "controls/colorline.h"
#include "controls/curve_record.h"
#include "controls/float_curve.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace
{

std::string read_all(const std::u16string &path)
{
    return read_bytes(utf16_to_utf8(path));
}

} // namespace

// A full disk in the middle of a curve, float-curve or colour-line file reports failure and
// keeps the old file whole.
TEST(record_files, a_failed_write_keeps_the_old_file_and_is_reported)
{
    curve_record curve{};
    set_identity_curve(&curve);
    // Overrides the count and points of the initialised record with 256 of them, to make the file
    // long; 255 * 257 = 65535 ends the curve at full scale.
    curve.count = 256;
    for (int i = 0; i < 256; i++)
        curve.x[i] = curve.y[i] = i * 257;
    float_curve_record float_curve{};
    init_default_float_curve(&float_curve);
    float_curve.count = 256;
    for (int i = 0; i < 256; i++)
        float_curve.x[i] = float_curve.y[i] = i / 255.0;
    colorline_record line{};
    init_default_colorline(&line);

    struct writer
    {
        const char *name;
        // Returns true on failure, as the save functions it wraps do.
        std::function<bool(const char16_t *)> write;
    };
    const writer writers[] = {
        {"curve", [&](const char16_t *path) { return save_curve_file(path, &curve); }},
        {"float curve", [&](const char16_t *path) { return write_float_curve_file(path, &float_curve); }},
        {"color line", [&](const char16_t *path) { return write_colorline_file(path, &line); }},
    };
    temp_folder dir;
    for (const writer &w : writers)
    {
        const std::u16string path = dir.wide_file(w.name);
        ASSERT_FALSE(w.write(path.c_str())) << w.name;
        const std::string old = read_all(path);
        // The limit cuts the file after its first lines.
        EXPECT_EQ(write_with_file_size_limit(40, [&] { return w.write(path.c_str()); }), limited_write::failed)
            << w.name;
        EXPECT_EQ(read_all(path), old) << w.name;
    }
    // One file for each writer; a leftover temporary would make it four.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3) << "no temporary file is left";
}
