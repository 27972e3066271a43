/*
 * Runs the colour settings file through its loader, saver and profile check, reading the results
 * from the global color_settings. A test writes text to a private folder, loads it and compares
 * the fields and the captured stderr. The calls under test return true on failure, so EXPECT_FALSE
 * means success. Order matters when saving: paths go into the slots first,
 * check_color_management_profiles then fills in the profile bytes, and only a slot with bytes is
 * saved by name. Because the settings are global, the guard resets them before and after each
 * test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "color/color_management.h"
#include "color/profile_reader.h"
#include "color/color_management_file.h"
#include "foundation/strings.h"
#include "tests/color/color_test_support.h"
#include "tests/color/profile_fixtures.h"
#include "tests/support/file_size_limit.h"

namespace
{

// Members are initialised in the order written: the guard clears the settings, the folders are
// made, and only then can file be built from folders.root. Destruction runs the other way, so the
// settings are cleared last.
struct settings_file_fixture : testing::Test
{
    color_settings_guard guard;
    // The running test's name becomes the folder name.
    temp_color_folders folders{testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::filesystem::path file = folders.root / "test.color management";

    void write_text(const std::string &text)
    {
        std::ofstream f(file, std::ios::binary);
        // The three bytes are the UTF-8 byte order mark, which the saver also writes. An empty
        // text therefore still gives a three-byte file. The stream closes on return, so the loader
        // sees the complete text.
        f << "\xEF\xBB\xBF" << text;
    }
    bool load(const std::string &text, std::string *messages = nullptr)
    {
        write_text(text);
        // GoogleTest allows one stderr capture at a time, so it is ended below even when the
        // caller passes no messages pointer.
        testing::internal::CaptureStderr();
        bool failed = load_color_management_file(utf8_to_utf16(file.string()).c_str());
        std::string out = testing::internal::GetCapturedStderr();
        if (messages)
            *messages = out;
        return failed;
    }
    // Reads whatever file names at the time of the call, so a test can point it elsewhere first.
    // Binary mode keeps the \r\n pairs for comparison.
    std::string read_back()
    {
        std::ifstream f(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

void expect_defaults()
{
    const color_management_settings &s = color_settings;
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(s.onmismatch, 0);
    EXPECT_EQ(s.onbatchmismatch, 1);
    EXPECT_EQ(s.onmultiplemismatch, 1);
    EXPECT_EQ(s.ontransformationmismatch, 1);
    EXPECT_EQ(s.monitor_intent, 0);
    EXPECT_EQ(s.monitor_proofing_intent, 3);
    EXPECT_EQ(s.proofing_intent, 0);
    EXPECT_EQ(s.gamutalarm, 0);
    EXPECT_EQ(s.gamut_alarm_color[0], 255);
    EXPECT_EQ(s.gamut_alarm_color[1], 255);
    EXPECT_EQ(s.gamut_alarm_color[2], 0);
    EXPECT_EQ(s.cm_thumbnails, 1);
    // An empty path, its first unit zero, stands for no profile chosen.
    EXPECT_EQ(s.wcsprofile.path[0], 0);
}

} // namespace

TEST_F(settings_file_fixture, missing_or_minimal_files_give_the_defaults)
{
    // Values other than the defaults go in first, so the test shows that the load itself resets
    // them when the file is missing. A missing file counts as success.
    color_settings.enabled = 1;
    color_settings.onmismatch = 2;
    EXPECT_FALSE(load_color_management_settings(utf8_to_utf16(folders.root.string()).c_str()));
    expect_defaults();
    EXPECT_FALSE(load("ColorManagement 1.0\r\nend\r\n"));
    expect_defaults();
}

TEST_F(settings_file_fixture, wrong_first_line_is_reported_and_changes_nothing)
{
    color_settings.enabled = 1;
    color_settings.onmismatch = 2;
    std::string messages;
    // The body says enabled 0, so enabled staying 1 proves that nothing after a wrong first line
    // is applied.
    EXPECT_TRUE(load("Preferences 1.0\r\nenabled 0\r\nend\r\n", &messages));
    EXPECT_NE(messages.find("Not a color management settings file"), std::string::npos);
    EXPECT_EQ(color_settings.enabled, 1);
    EXPECT_EQ(color_settings.onmismatch, 2);
    EXPECT_TRUE(load("", &messages));
    EXPECT_EQ(color_settings.enabled, 1);
}

TEST_F(settings_file_fixture, clamps_and_partial_lines)
{
    std::string messages;
    // Out-of-range values end inside the range, but not always at the nearest bound: 3 becomes 1
    // for onbatchmismatch, while 2 becomes 0 for ontransformationmismatch. A keyword without a
    // value and an unknown keyword are passed over without a message or a failure.
    EXPECT_FALSE(load("ColorManagement 1.0\r\n"
                      "onmismatch -1\r\nonbatchmismatch 3\r\nonmultiplemismatch 2\r\nontransformationmismatch 2\r\n"
                      "gamutalarmcolor 300 10 -5\r\n"
                      "monitorprofile \u2033Anything\u2033 2\r\n"
                      "enabled\r\nunknown 5\r\nenabled 1x\r\n"
                      "end\r\nenabled 0\r\n",
                      &messages));
    const color_management_settings &s = color_settings;
    EXPECT_EQ(s.onmismatch, 0);
    EXPECT_EQ(s.onbatchmismatch, 1);
    EXPECT_EQ(s.onmultiplemismatch, 2);
    EXPECT_EQ(s.ontransformationmismatch, 0);
    // Colour values keep only their low eight bits: 300 - 256 = 44 and 256 - 5 = 251.
    EXPECT_EQ(s.gamut_alarm_color[0], 44);
    EXPECT_EQ(s.gamut_alarm_color[1], 10);
    EXPECT_EQ(s.gamut_alarm_color[2], 251);
    // The monitor line carried a single number, which goes to the intent. The two that may follow,
    // proofing intent and source, keep their defaults of 3 and 0.
    EXPECT_EQ(s.monitor_intent, 2);
    EXPECT_EQ(s.monitor_proofing_intent, 3);
    EXPECT_EQ(s.monitor_source, 0);
    EXPECT_EQ(s.enabled, 1); // read up to "end" only
    EXPECT_EQ(messages, ""); // with the system's monitor profile the description is not looked up

    // No "end": what was read stays, and the read fails.
    EXPECT_TRUE(load("ColorManagement 1.0\r\nenabled 1\r\n"));
    EXPECT_EQ(s.enabled, 1);
}

TEST_F(settings_file_fixture, profile_lines_find_installed_profiles)
{
    // The file on disk is adobe.icc, while the settings text below names the profile by its
    // description. The loader has to search the installed profiles for that description and store
    // the path it finds.
    folders.write("adobe.icc", standard_profile(u"AdobeRGB1998.icc"));
    std::string messages;
    // Names stand between U+2033 marks, so they can hold spaces and parentheses. Profiles that
    // cannot be found are reported on stderr, yet the load still succeeds.
    EXPECT_FALSE(load("ColorManagement 1.0\r\n"
                      "wcsprofile \u2033Adobe RGB (1998)\u2033\r\n"
                      "gray_wcsprofile \u2033None\u2033\r\n"
                      "acsprofile \u2033Missing One\u2033\r\n"
                      "proofprofile \u2033Missing Proof\u2033 3\r\n"
                      "end\r\n",
                      &messages));
    EXPECT_EQ(utf16_to_utf8(color_settings.wcsprofile.path), (folders.system_dir / "adobe.icc").string());
    EXPECT_EQ(color_settings.gray_wcsprofile.path[0], 0);
    EXPECT_NE(messages.find("Cannot find assumed color profile: Missing One"), std::string::npos);
    EXPECT_NE(messages.find("Cannot find proofing profile: Missing Proof"), std::string::npos);
    EXPECT_EQ(messages.find("working space"), std::string::npos);
    // The number after a profile name is kept even though the profile was not found.
    EXPECT_EQ(color_settings.proofing_intent, 3);
}

TEST_F(settings_file_fixture, write_then_read_round_trips_every_field)
{
    folders.write("adobe.icc", standard_profile(u"AdobeRGB1998.icc"));
    folders.write("prophoto.icm", standard_profile(u"ProPhoto.icm"));
    folders.write("gray.icm", standard_profile(u"Gamma 1.8.icm"));
    folders.write("dot.icm", standard_profile(u"Dot Gain 15%.icm"));
    folders.write("scanner.icc", make_test_profile(2, "scnr", "RGB ", {{"desc", make_desc_tag("Scanner")}}));
    color_management_settings &s = color_settings;
    auto path = [&](const char *name) { return utf8_to_utf16((folders.system_dir / name).string()); };
    // Pairs each slot with the installed file it should name. Some files serve several slots, so
    // the saved lines must be told apart by keyword and not by profile.
    struct
    {
        profile_slot *slot;
        const char *file;
    } slots[] = {{&s.wcsprofile, "adobe.icc"},     {&s.gray_wcsprofile, "gray.icm"}, {&s.acsprofile, "scanner.icc"},
                 {&s.gray_acsprofile, "gray.icm"}, {&s.arprofile, "prophoto.icm"},   {&s.gray_arprofile, "gray.icm"},
                 {&s.monitorprofile, "adobe.icc"}, {&s.proofprofile, "dot.icm"}};
    for (auto &e : slots)
        copy_text(path(e.file).c_str(), e.slot->path, 260);
    // Where expect_defaults lists a field, the value here differs from it, so a field lost in
    // saving or loading would come back as the default and fail the comparison.
    s.enabled = 1;
    s.onmismatch = 2;
    s.onbatchmismatch = 0;
    s.onmultiplemismatch = 2;
    s.ontransformationmismatch = 0;
    s.monitor_intent = 4;
    s.monitor_proofing_intent = 1;
    // With 0 the system's monitor profile would be used; 1 keeps the one named in the slot.
    s.monitor_source = 1;
    s.cm_thumbnails = 0;
    s.proofing_intent = 2;
    s.gamutalarm = 1;
    s.gamut_alarm_color[0] = 1;
    s.gamut_alarm_color[1] = 2;
    s.gamut_alarm_color[2] = 3;
    copy_text(u"/curves/my screen.monitor curves", s.monitor_curves_file, 260);
    s.monitor_curves_on_startup = 1;
    // Loads the bytes behind the paths. Without this step the slots would stay empty and be saved
    // as None.
    check_color_management_profiles();
    for (auto &e : slots)
        ASSERT_GT(e.slot->size, 0) << e.file;

    // Taken after the check, as the reference for the reloaded state. Only paths and plain values
    // are read from it later, because clear() below frees the slots' bytes.
    color_management_settings saved = s;
    ASSERT_FALSE(save_color_management_file(utf8_to_utf16(file.string()).c_str()));
    std::string text = read_back();
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    // The literal is split after \xB3 because a hex escape takes in every hex digit that follows,
    // and the A of Adobe is one. The bytes E2 80 B3 are U+2033 in UTF-8.
    EXPECT_NE(text.find("wcsprofile \xE2\x80\xB3"
                        "Adobe RGB (1998)\xE2\x80\xB3\r\n"),
              std::string::npos);
    // The numbers are monitor_intent 4, monitor_proofing_intent 1 and monitor_source 1, in that
    // order.
    EXPECT_NE(text.find("monitorprofile \xE2\x80\xB3"
                        "Adobe RGB (1998)\xE2\x80\xB3 4 1 1\r\n"),
              std::string::npos);

    // Wipes the settings so that every value compared below must come from the file.
    color_settings_guard::clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_color_management_file(utf8_to_utf16(file.string()).c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int i = 0; i < profile_slot_count; i++)
        EXPECT_EQ(std::u16string(get_profile_slot(&s, i)->path), get_profile_slot(&saved, i)->path) << i;
    // This list and got must name the same fields in the same order. A new field goes into both,
    // and the count of 15 in the comparison grows with them.
    int32_t want[] = {saved.enabled,
                      saved.onmismatch,
                      saved.onbatchmismatch,
                      saved.onmultiplemismatch,
                      saved.ontransformationmismatch,
                      saved.monitor_intent,
                      saved.monitor_proofing_intent,
                      saved.monitor_source,
                      saved.cm_thumbnails,
                      saved.proofing_intent,
                      saved.gamutalarm,
                      saved.gamut_alarm_color[0],
                      saved.gamut_alarm_color[1],
                      saved.gamut_alarm_color[2],
                      saved.monitor_curves_on_startup};
    int32_t got[] = {s.enabled,
                     s.onmismatch,
                     s.onbatchmismatch,
                     s.onmultiplemismatch,
                     s.ontransformationmismatch,
                     s.monitor_intent,
                     s.monitor_proofing_intent,
                     s.monitor_source,
                     s.cm_thumbnails,
                     s.proofing_intent,
                     s.gamutalarm,
                     s.gamut_alarm_color[0],
                     s.gamut_alarm_color[1],
                     s.gamut_alarm_color[2],
                     s.monitor_curves_on_startup};
    EXPECT_EQ(std::vector<int32_t>(got, got + 15), std::vector<int32_t>(want, want + 15));
    EXPECT_EQ(std::u16string(s.monitor_curves_file), saved.monitor_curves_file);
}

TEST_F(settings_file_fixture, a_slot_without_bytes_is_saved_as_none_and_write_failures_are_reported)
{
    // The path is set but leads to no file, so the check reports it and leaves the slot without
    // bytes.
    copy_text(u"/nowhere/gone.icc", color_settings.wcsprofile.path, 260);
    testing::internal::CaptureStderr();
    check_color_management_profiles();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot locate working color space profile"),
              std::string::npos);
    ASSERT_FALSE(save_color_management_settings(utf8_to_utf16(folders.root.string()).c_str()));
    // The folder version of the save picks this name itself and creates the subfolder. Pointing
    // file at it lets read_back and the next save use the same file.
    file = folders.root / "Color Management" / "Settings.Color Management";
    EXPECT_NE(read_back().find("wcsprofile \xE2\x80\xB3None\xE2\x80\xB3"), std::string::npos);

    // A full disk keeps the old file whole.
    const std::string before = read_back();
    const std::u16string path = utf8_to_utf16(file.string());
    testing::internal::CaptureStderr();
    // The limit of 60 bytes is too small for the settings text, so the write breaks off partway.
    EXPECT_EQ(write_with_file_size_limit(60, [&] { return save_color_management_file(path.c_str()); }),
              limited_write::failed);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot write color management settings file"),
              std::string::npos);
    EXPECT_EQ(read_back(), before);

    // A folder where the file should be cannot be written.
    std::filesystem::path blocked = folders.root / "blocked";
    // Creates a directory under the settings file's own name.
    std::filesystem::create_directories(blocked / "Color Management" / "Settings.Color Management");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(save_color_management_settings(utf8_to_utf16(blocked.string()).c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot write color management settings file"),
              std::string::npos);
}

TEST_F(settings_file_fixture, profile_check_messages_and_the_monitor_default)
{
    // An RGB profile of the printer class breaks only the rule that the working space be a monitor
    // profile, so the RGB message must not appear for it. The gray profile in acsprofile breaks
    // the RGB rule.
    folders.write("printer.icc", make_test_profile(2, "prtr", "RGB ", {{"desc", make_desc_tag("Printer")}}));
    folders.write("gray.icm", standard_profile(u"Gamma 2.2.icm"));
    color_management_settings &s = color_settings;
    copy_text(utf8_to_utf16((folders.system_dir / "printer.icc").string()).c_str(), s.wcsprofile.path, 260);
    copy_text(utf8_to_utf16((folders.system_dir / "gray.icm").string()).c_str(), s.acsprofile.path, 260);
    copy_text(u"/nowhere/proof.icc", s.proofprofile.path, 260);
    testing::internal::CaptureStderr();
    check_color_management_profiles();
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Working color space profile is not a monitor profile"), std::string::npos);
    EXPECT_EQ(messages.find("Working color space profile is not an RGB profile"), std::string::npos);
    EXPECT_NE(messages.find("Assumed RGB color space profile is not an RGB profile"), std::string::npos);
    EXPECT_NE(messages.find("Cannot locate proofing device profile"), std::string::npos);
    // Rejected profiles end up without bytes, just like the one that could not be found.
    EXPECT_EQ(s.wcsprofile.size, 0);
    EXPECT_EQ(s.acsprofile.size, 0);
    EXPECT_EQ(s.proofprofile.size, 0);
    // Without a display the monitor is taken to be sRGB.
    if (!std::getenv("DISPLAY"))
    {
        // The test never set a monitor profile; the check filled the slot by itself.
        char16_t text[256];
        get_profile_description(s.monitorprofile.bytes, s.monitorprofile.size, text, 256);
        EXPECT_EQ(std::u16string(text), u"sRGB IEC61966-2.1");
    }
}
