/*
 * Runs the profile listing, lookup, installation and reading code against real files on disk. The
 * fixture points the process-wide folder settings at a scratch directory, a test writes small
 * generated profiles there, and the store functions then find them through those settings. Lists
 * are checked by splitting their packed UTF-16 form into plain strings. Folder settings, the
 * message box hook and environment variables outlive a single test, so the tests that change them
 * also put them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/profile_reader.h"
#include "color/profile_store.h"
#include "foundation/paths.h"
#include "lcms2.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/color/profile_fixtures.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace
{

// A private pair of colour folders for one test, removed afterwards.
struct color_folders_fixture : testing::Test
{
    temp_folder scratch;
    fs::path root;
    // SetUp creates only system_dir. user_dir is just a path until a test or the installer creates
    // it, so listings also run with a user folder that does not exist.
    fs::path system_dir, user_dir;

    void SetUp() override
    {
        root = fs::path(scratch.path);
        system_dir = root / "system";
        user_dir = root / "user";
        fs::create_directories(system_dir);
        set_color_folders(utf8_to_utf16(system_dir.string()).c_str(), utf8_to_utf16(user_dir.string()).c_str());
    }
    // The settings are global, so later tests must not be left pointing at the removed scratch
    // folder.
    void TearDown() override { set_color_folders(u"/usr/share/color/icc", u""); }
    void write(const fs::path &path, const std::vector<uint8_t> &bytes)
    {
        // The stream closes when the function returns, so the file is complete on disk before the
        // store scans it.
        std::ofstream f(path, std::ios::binary);
        f.write((const char *)bytes.data(), std::streamsize(bytes.size()));
    }
    // The class and space are four-character signatures, hence the blank in "RGB ".
    void add(const char *name, const char *cls, const char *space, const char *description)
    {
        write(system_dir / name, make_test_profile(2, cls, space, {{"desc", make_desc_tag(description)}}));
    }
};

// Splits a packed list: null-terminated items, then U+0001 where the next item would start.
// "\0good\0None\0\1" gives "", "good" and "None"; an empty item does not end the list. Relies on
// each item having its terminator.
std::vector<std::string> items_of(const std::u16string &list)
{
    std::vector<std::string> items;
    size_t at = 0;
    while (at < list.size() && list[at] != u'\u0001')
    {
        size_t end = list.find(u'\0', at);
        items.push_back(utf16_to_utf8(list.substr(at, end - at)));
        at = end + 1;
    }
    return items;
}

// Calls list_profiles twice: with a null buffer to get the length in UTF-16 units, end mark
// included, then with a buffer of that length. A negative length is an error, which goes to result
// with an empty list returned. Otherwise result gets the second call's return value, 0 on success.
std::u16string build_list(const char16_t *classes, const char16_t *spaces, int *result = nullptr)
{
    int count = list_profiles(u"", u"None", classes, spaces, nullptr);
    if (count < 0)
    {
        if (result)
            *result = count;
        return {};
    }
    std::u16string out(size_t(count), u'?');
    int r = list_profiles(u"", u"None", classes, spaces, out.data());
    if (result)
        *result = r;
    // The end mark must land in the last unit. A list shorter than the measured length would leave
    // the '?' filler there.
    EXPECT_EQ(out.back(), u'\u0001');
    return out;
}

} // namespace

TEST_F(color_folders_fixture, lists_filter_by_class_and_space_and_sort)
{
    // One file per rule: "a.ICC" tests that the extension ignores case, "c.icc" fails both
    // filters, "d.icm" fails only the class filter, and "notes.txt" holds a valid profile but has
    // the wrong extension.
    add("b.icm", "mntr", "RGB ", "zeta rgb");
    add("a.ICC", "spac", "RGB ", "Alpha rgb");
    add("c.icc", "prtr", "GRAY", "gray print");
    add("d.icm", "scnr", "RGB ", "camera");
    add("notes.txt", "mntr", "RGB ", "not a profile file");
    // Filters use the same packed form as the lists. "RGB" is given without the trailing blank
    // that the files carry, and must still match.
    const char16_t mntr_spac[] = u"mntr\0spac\0\u0001";
    const char16_t rgb[] = u"RGB\0\u0001";
    int result = -5;
    EXPECT_EQ(items_of(build_list(mntr_spac, rgb, &result)),
              (std::vector<std::string>{"", "Alpha rgb", "None", "zeta rgb"}));
    EXPECT_EQ(result, 0);
    // Null filters accept any class and space, but the extension rule still keeps "notes.txt" out.
    EXPECT_EQ(items_of(build_list(nullptr, nullptr)),
              (std::vector<std::string>{"", "Alpha rgb", "camera", "gray print", "None", "zeta rgb"}));
}

namespace
{

// Notes each message box as "caption: text" in the vector passed as context, and answers at once
// so that no box waits for a user.
int record_box(HWND, const char16_t *text, const char16_t *caption, UINT, void *context)
{
    static_cast<std::vector<std::string> *>(context)->push_back(utf16_to_utf8(caption) + ": " + utf16_to_utf8(text));
    return 1;
}

} // namespace

// Files that cannot be read (a dangling link, a folder or a pipe with a profile's name) or are too
// short for the filters are skipped, each with one warning naming it, and the rest is listed
// and found as usual.
TEST_F(color_folders_fixture, unreadable_files_are_skipped_with_one_warning_each)
{
    add("good.icm", "mntr", "RGB ", "good");
    write(system_dir / "short.icm", std::vector<uint8_t>(100, 7));
    fs::create_symlink(system_dir / "missing-target.icc", system_dir / "broken.icc");
    fs::create_directories(system_dir / "folder.icm");
    // Opening a pipe for reading normally blocks until a writer appears, and none does here.
    ASSERT_EQ(mkfifo((system_dir / "pipe.icc").c_str(), 0600), 0); // must not hang the scans
    std::vector<std::string> boxes;
    headless_set_message_box_hook(record_box, &boxes);
    const char16_t rgb[] = u"RGB\0\u0001";
    int result = -5;
    EXPECT_EQ(items_of(build_list(nullptr, rgb, &result)), (std::vector<std::string>{"", "good", "None"}));
    EXPECT_EQ(result, 0);
    // This listing and the lookup below scan the same bad files again, yet the final comparison
    // allows one warning per file over all the scans.
    EXPECT_EQ(items_of(build_list(nullptr, nullptr)), (std::vector<std::string>{"", "good", "None"}));
    char16_t path[path_buffer_size] = u"";
    // False means success here, as the path written by the call shows.
    EXPECT_FALSE(load_profile_by_description(u"good", path));
    EXPECT_EQ(utf16_to_utf8(path), (system_dir / "good.icm").string());
    // The hook holds a pointer to the local vector, so it must be removed before the test returns.
    headless_set_message_box_hook(nullptr, nullptr);
    std::vector<std::string> expected;
    for (const char *name : {"folder.icm", "short.icm", "broken.icc", "pipe.icc"})
        expected.push_back("Warning: Skipped unreadable color profile: " + (system_dir / name).string());
    // Folder order is not fixed, so both sides are sorted before comparing.
    std::sort(boxes.begin(), boxes.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(boxes, expected);
}

// One sort for every list: the list helper's, which folds to upper case, so '_' sorts after
// letters and "None" among the descriptions.
TEST_F(color_folders_fixture, lists_sort_as_the_list_helper_does)
{
    // '_' (0x5F) lies between 'Z' (0x5A) and 'a' (0x61). Folding to upper case puts it after
    // "Zebra"; folding to lower case would put it first.
    add("a.icm", "mntr", "RGB ", "_first by lower case");
    add("b.icm", "mntr", "RGB ", "apple");
    add("c.icm", "mntr", "RGB ", "Zebra");
    EXPECT_EQ(items_of(build_list(nullptr, nullptr)),
              (std::vector<std::string>{"", "apple", "None", "Zebra", "_first by lower case"}));
}

TEST_F(color_folders_fixture, finds_profiles_by_description)
{
    add("one.icc", "mntr", "RGB ", "Same");
    add("two.icm", "mntr", "RGB ", "Same");
    fs::create_directories(user_dir);
    write(user_dir / "mine.icc", make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("Mine")}}));
    char16_t path[path_buffer_size] = u"untouched";
    // "None" succeeds without naming a file, so the caller's buffer must keep its text.
    EXPECT_FALSE(load_profile_by_description(u"None", path));
    EXPECT_EQ(utf16_to_utf8(path), "untouched");
    EXPECT_FALSE(load_profile_by_description(u"Same", path));
    EXPECT_EQ(utf16_to_utf8(path), (system_dir / "two.icm").string()); // "*.icm" first
    EXPECT_FALSE(load_profile_by_description(u"Mine", path));
    EXPECT_EQ(utf16_to_utf8(path), (user_dir / "mine.icc").string());
    // Lookup is case-sensitive although sorting is not: "same" does not find "Same".
    EXPECT_TRUE(load_profile_by_description(u"same", path));
}

TEST_F(color_folders_fixture, installs_missing_standard_profiles_only)
{
    // A folder that already holds one keeps its own file.
    std::vector<uint8_t> own = make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("my own Bruce")}});
    // The name alone decides: this file sits in the system folder with a different description,
    // and still stops a copy from going to the user folder.
    write(system_dir / "Bruce RGB.icm", own);
    install_standard_profiles();
    EXPECT_FALSE(fs::exists(user_dir / "Bruce RGB.icm"));
    struct
    {
        const char *file;
        const char *description;
        const char *cls;
        const char *space;
    } cases[] = {
        {"ProPhoto.icm", "ProPhoto RGB", "mntr", "RGB"},
        {"AdobeRGB1998.icc", "Adobe RGB (1998)", "mntr", "RGB"},
        {"sRGB Color Space Profile.icm", "sRGB IEC61966-2.1", "mntr", "RGB"},
        {"Gamma 1.8.icm", "Gray Gamma 1.8", "mntr", "GRAY"},
        {"Dot Gain 20%.icm", "Dot Gain 20%", "prtr", "GRAY"},
        {"Chrome 2000 D50.icm", "Chrome 2000 D50", "mntr", "RGB"},
        {"Chrome 2000 D65.icm", "Chrome 2000 D65", "mntr", "RGB"},
        {"Universal RGB.icm", "Universal RGB", "mntr", "RGB"},
    };
    for (auto &c : cases)
    {
        uint8_t *bytes;
        int32_t size;
        // On success the caller owns the buffer and releases it with std::free. The test stops on
        // failure because the calls below need valid bytes.
        ASSERT_FALSE(read_profile_file(utf8_to_utf16((user_dir / c.file).string()).c_str(), &bytes, &size)) << c.file;
        char16_t text[256];
        EXPECT_FALSE(get_profile_description(bytes, size, text, 256));
        EXPECT_EQ(utf16_to_utf8(text), c.description);
        // Five units hold a four-character signature and its null. The expected "RGB" has no
        // trailing blank, so the padding must be removed.
        get_profile_class(bytes, size, text, 5);
        EXPECT_EQ(utf16_to_utf8(text), c.cls);
        get_profile_color_space(bytes, size, text, 5);
        EXPECT_EQ(utf16_to_utf8(text), c.space);
        // Little CMS takes it as a profile.
        cmsHPROFILE h = cmsOpenProfileFromMem(bytes, cmsUInt32Number(size));
        EXPECT_NE(h, nullptr) << c.file;
        if (h)
            cmsCloseProfile(h);
        std::free(bytes);
    }
    // Our own files are not rewritten on the next start.
    auto stamp = fs::last_write_time(user_dir / "ProPhoto.icm");
    install_standard_profiles();
    EXPECT_EQ(fs::last_write_time(user_dir / "ProPhoto.icm"), stamp);
}

TEST(profile_store, read_profile_file_reports_missing_files)
{
    // Both outputs start with junk values, to prove that a failed read resets them to null and 0.
    uint8_t *bytes = (uint8_t *)1;
    int32_t size = 5;
    bool open_failed = false;
    EXPECT_TRUE(read_profile_file(u"/nonexistent/none.icc", &bytes, &size, &open_failed));
    EXPECT_TRUE(open_failed);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0);
}

// The user's folder comes from absolute settings only: never one relative to where the program
// happens to run.
TEST(profile_store, the_default_user_folder_is_never_relative)
{
    // The values are copied because setenv may invalidate pointers from getenv. Afterwards the
    // pointers serve only to tell whether a variable was set.
    const char *saved_home = std::getenv("HOME"), *saved_data = std::getenv("XDG_DATA_HOME");
    const std::string home = saved_home ? saved_home : "", data = saved_data ? saved_data : "";
    // An absolute XDG_DATA_HOME wins over HOME. Relative or unset values give an empty folder. A
    // null here means unset.
    const struct
    {
        const char *home, *data;
        std::u16string expected;
    } cases[] = {
        {"/home/someone", nullptr, u"/home/someone/.local/share/icc"},
        {"/home/someone", "/data", u"/data/icc"},
        {"relative", "also relative", u""},
        {nullptr, nullptr, u""},
    };
    for (const auto &c : cases)
    {
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        c.data ? setenv("XDG_DATA_HOME", c.data, 1) : unsetenv("XDG_DATA_HOME");
        // Clears the previous case's folder, so that the result comes from
        // set_default_color_folders alone.
        set_color_folders(u"/usr/share/color/icc", u"");
        set_default_color_folders();
        EXPECT_EQ(std::u16string(user_color_folder), c.expected) << (c.home ? c.home : "unset");
    }
    // A variable that was not set before is removed again, not left as an empty string.
    saved_home ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
    saved_data ? setenv("XDG_DATA_HOME", data.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    set_color_folders(u"/usr/share/color/icc", u"");
}
