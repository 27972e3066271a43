/*
 * Checks the way from Lensfun's XML files to a lens profile. A search by camera and lens builds
 * index files in a cache folder, matches the words of the names and writes the chosen calibrations
 * as a profile file, which is then read back. The database and the cache sit under a temporary
 * settings folder, so what one search leaves in the cache can answer the next, and tests that
 * change the database or repeat a lens clear the cache first. Further tests cover the order of the
 * database folders, a changed version, and files or folders that cannot be used.
 */
#include "raw/lens_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "foundation/folders.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

// Tests that copy the real data need the Lensfun data package installed here.
const char *const lens_data_folder = "/usr/share/lensfun/version_1";

// Points the settings folder at a temporary one and leaves an empty database folder in it. The
// cache folder is just named, not created, so the code under test has to make it.
class lens_database_test : public ::testing::Test
{
protected:
    temp_folder settings;
    std::string db;
    std::string cache;

    void SetUp() override
    {
        set_settings_folder(settings.wide().c_str());
        db = settings.file("LensFun/db");
        cache = settings.file("Lens Profiles");
        std::filesystem::create_directories(db);
    }

    // Copies the XML files of that one folder. If the folder is missing the iterator throws, and
    // the test fails rather than running on an empty database.
    void copy_debian_data()
    {
        for (const auto &entry : std::filesystem::directory_iterator(lens_data_folder))
            if (entry.path().extension() == ".xml")
                std::filesystem::copy_file(entry.path(), db + "/" + entry.path().filename().string());
    }

    void write_db_file(const std::string &name, const std::string &text)
    {
        // The stream is a temporary, so the file is closed, and complete on disk, when the
        // statement ends.
        std::ofstream(db + "/" + name) << text;
    }

    // Runs a search and turns a failure into an empty path. The second name is the maker put
    // before the model, so "Canon EOS 7D" by "Canon" is passed as "Canon Canon EOS 7D".
    std::u16string find_profile(const std::u16string &model, const std::u16string &make, const std::u16string &lens)
    {
        char16_t path[300] = {};
        const std::u16string name = make + u" " + model;
        if (find_lens_profile(model.c_str(), name.c_str(), lens.c_str(), path))
            return u"";
        return path;
    }
};

// Counts the lines that begin with head; rfind with position 0 matches at the start alone. A file
// that cannot be opened counts as 0.
int count_index_lines(const std::string &path, const std::string &head)
{
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.rfind(head, 0) == 0;
    return n;
}

// Counts elements with xmllint, a parser independent of the scanner under test, so a line missed
// while indexing shows as a difference. It needs xmllint on the path; a file for which no number
// comes back adds nothing to the total.
int count_xml_elements(const std::string &folder, const std::string &element)
{
    int total = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
    {
        const std::string command = "xmllint --xpath 'count(//" + element + ")' '" + entry.path().string() + "'";
        FILE *pipe = popen(command.c_str(), "r");
        int n = 0;
        if (pipe && fscanf(pipe, "%d", &n) == 1)
            total += n;
        if (pipe)
            pclose(pipe);
    }
    return total;
}

const char16_t *const ef_24_105 = u"EF24-105mm f/4L IS USM";

} // namespace

TEST(lens_words, SplitsLettersDigitsAndDecimals)
{
    char16_t words[16][64];
    const int n = split_lens_name_words(u"EF24-105mm f/4L IS USM", words, 16);
    std::u16string joined;
    for (int i = 0; i < n; i++)
        joined += std::u16string(words[i]) + u"|";
    // Words are upper-cased and split where letters meet digits, and the separators are dropped:
    // "105mm" gives 105 and MM, "4L" gives 4 and L.
    EXPECT_EQ(joined, u"EF|24|105|MM|F|4|L|IS|USM|");
    // A period between digits belongs to the number, while one after a letter is dropped: F, 3.5,
    // 5.6 and X.
    EXPECT_EQ(split_lens_name_words(u"f/3.5-5.6 x.", words, 16), 4);
    EXPECT_EQ(std::u16string(words[1]), u"3.5");
    EXPECT_EQ(std::u16string(words[3]), u"X");
}

TEST(lens_scanner, ElementTextsAndAttributes)
{
    char16_t text[300];
    // False means found. Spaces before the tag are skipped and the entity is decoded.
    EXPECT_FALSE(get_xml_element_text(u"  <maker>A &amp; B</maker>", u"<maker>", text));
    EXPECT_EQ(std::u16string(text), u"A & B");
    // Text without its closing tag on the line is a failure, not a shortened value.
    EXPECT_TRUE(get_xml_element_text(u"  <maker>cut", u"<maker>", text));
    EXPECT_TRUE(get_xml_element_text(u"  <model>x</model>", u"<maker>", text));
    // The key is passed with its equals sign and opening quote.
    EXPECT_FALSE(get_xml_attribute(u"<tca model=\"linear\" kr=\"1.2\" kb=\"0.9\"/>", u"kb=\"", text));
    EXPECT_EQ(std::u16string(text), u"0.9");
    // "b=" is not found inside "kb=".
    EXPECT_TRUE(get_xml_attribute(u"<tca model=\"linear\" kb=\"0.9\"/>", u"b=\"", text));
}

TEST_F(lens_database_test, IndexHasALinePerCameraAndLensAndVersionChangesRebuildIt)
{
    copy_debian_data();
    // This search builds the index files as a side effect, so it has to come before the counts.
    EXPECT_FALSE(find_profile(u"Canon EOS 5D Mark II", u"Canon", ef_24_105).empty());
    EXPECT_EQ(count_index_lines(cache + "/camera.index", "  camera "), count_xml_elements(db, "camera"));
    EXPECT_EQ(count_index_lines(cache + "/lens.index", "  lens "), count_xml_elements(db, "lens"));
    // A file the cache code knows nothing about. It disappears only if the whole folder is
    // cleared, which tells a rebuild from a check that changed nothing.
    std::ofstream(cache + "/marker.txt") << "x";
    // A missing version file counts as a change, so the check below clears the cache.
    std::filesystem::remove(cache + "/db.version");
    check_lens_db_version();
    EXPECT_FALSE(std::filesystem::exists(cache + "/marker.txt"));
    EXPECT_FALSE(std::filesystem::exists(cache + "/camera.index"));
    // The check has just recorded the current version, so a second one must leave the folder
    // alone.
    std::ofstream(cache + "/marker.txt") << "x";
    check_lens_db_version();
    EXPECT_TRUE(std::filesystem::exists(cache + "/marker.txt"));
    // A version that differs from the database's clears the cache just as a missing one does.
    std::ofstream(cache + "/db.version") << "Lensfun 1.0\nversion 2\nend\n";
    check_lens_db_version();
    EXPECT_FALSE(std::filesystem::exists(cache + "/marker.txt"));
}

TEST_F(lens_database_test, LensesMatchByWordsAndCropFactor)
{
    copy_debian_data();
    struct row
    {
        const char16_t *camera;
        const char16_t *lens;
        const char *crop; // the chosen entry's crop factor
        double first_a;   // its first distortion coefficient
    };
    // The first two rows ask for the same lens on bodies of different crop factors and must get
    // different calibrations. A first_a of -1 skips the coefficient check.
    const row rows[] = {
        {u"Canon EOS 5D Mark II", ef_24_105, "1", 0.017263},
        {u"Canon EOS 7D", ef_24_105, "1.611", -1},
        {u"Canon EOS 7D", u"EF-S 18-55mm f/3.5-5.6 IS", "1.622", 0.00644},
    };
    for (const row &r : rows)
    {
        // Profiles are filed under the lens name, so without this the second row could be given
        // the profile made for the first camera.
        std::filesystem::remove_all(cache);
        const std::u16string path = find_profile(r.camera, u"Canon", r.lens);
        ASSERT_FALSE(path.empty()) << utf16_to_utf8(r.camera);
        lens_profile profile{};
        ASSERT_FALSE(read_lens_profile(path.c_str(), &profile));
        const std::string text = read_bytes(utf16_to_utf8(path));
        // The three bytes are the UTF-8 form of the double prime around the value. Searching with
        // the closing mark keeps a factor of 1 from matching 1.611.
        EXPECT_NE(text.find(std::string("crop_factor \xe2\x80\xb3") + r.crop + "\xe2\x80\xb3"), std::string::npos)
            << text.substr(0, 200);
        if (r.first_a != -1)
        {
            ASSERT_GT(profile.distortion_count, 0);
            EXPECT_DOUBLE_EQ(profile.distortion[0].c[0], r.first_a);
            // Model 2 is ptlens.
            EXPECT_EQ(profile.distortion[0].model, 2);
        }
        free_lens_profile(&profile);
    }
    // A full-frame lens on a crop body of another factor is not found.
    std::filesystem::remove_all(cache);
    EXPECT_TRUE(find_profile(u"Canon EOS 7D", u"Canon", u"EF 100-400mm f/4.5-5.6L IS II USM + 1.4x").empty());
}

TEST_F(lens_database_test, ProfilesReadBackAndOddCalibrationsAreMended)
{
    // A made-up database of awkward cases. The lens fits the body just through the compat entry of
    // the mount, and its crop factor of 1.52 differs a little from the body's 1.5. The camera has
    // a second model name in another language, a comment spans two lines and contains a tag-like
    // word, one tca entry lacks br, and the vignetting lacks k3.
    write_db_file("test.xml", R"(<lensdatabase version="1">
    <mount>
        <name>Test S</name>
        <compat>Test</compat>
    </mount>
    <camera>
        <maker>Maker</maker>
        <model>Body</model>
        <model lang="en">Other Body</model>
        <mount>Test S</mount>
        <cropfactor>1.5</cropfactor>
    </camera>
    <!-- a comment
         over <lines> -->
    <lens>
        <maker>Maker</maker>
        <model>Zoom 18-55mm</model>
        <mount>Test</mount>
        <cropfactor>1.52</cropfactor>
        <calibration>
            <distortion model="poly3" focal="18" k1="-0.01"/>
            <distortion model="poly3" focal="55" k1="0.02"/>
            <tca model="poly3" focal="18" vr="1.0003" vb="0.9997"/>
            <tca model="poly3" focal="55" br="0.001" vr="1.0003" vb="0.9997"/>
            <vignetting model="pa" focal="18" aperture="4" distance="10" k1="-0.5" k2="0.1"/>
        </calibration>
    </lens>
</lensdatabase>
)");
    const std::u16string path = find_profile(u"Body", u"Maker", u"Zoom 18-55mm");
    ASSERT_FALSE(path.empty());
    lens_profile p{};
    ASSERT_FALSE(read_lens_profile(path.c_str(), &p));
    ASSERT_EQ(p.distortion_count, 2);
    EXPECT_EQ(p.distortion[1].focal, 55);
    EXPECT_EQ(p.distortion[1].c[0], 0.02);
    // A distortion element has no aperture, which reads back as -1.
    EXPECT_EQ(p.distortion[0].aperture, -1);
    // The factor is the lens's own, not the 1.5 of the body.
    EXPECT_EQ(p.distortion[0].crop_factor, 1.52);
    ASSERT_EQ(p.ca_count, 2);
    // A poly3 tca without br has just its two scale terms left and is stored as model 0, with vr
    // and vb in the first two places.
    EXPECT_EQ(p.ca[0].model, 0);
    EXPECT_EQ(p.ca[0].c[0], 1.0003);
    EXPECT_EQ(p.ca[0].c[1], 0.9997);
    // With br present the entry stays model 1, and br is kept at index 3.
    EXPECT_EQ(p.ca[1].model, 1);
    EXPECT_EQ(p.ca[1].c[3], 0.001);
    ASSERT_EQ(p.vignette_count, 1);
    EXPECT_EQ(p.vignette[0].c[1], 0.1);
    EXPECT_EQ(p.vignette[0].c[2], 0.0); // missing k3
    // Freed before p is used again for the files below.
    free_lens_profile(&p);

    // Files the reader refuses.
    message_capture messages;
    // The refused texts include a head without a version, an entry line that stops early, a count
    // of 257 with no entries behind it, and a file without its closing end.
    const char *const bad[] = {
        "LensProfile\r\nend\r\n",
        "LensProfile 1.0\r\nn_distortion 1\r\ndistortion 1 18 -1 -1 0 0 1 1\r\nend\r\n",
        "LensProfile 1.0\r\nn_distortion 1\r\ndistortion 0 18 -1 -1 0 0\r\nend\r\n",
        "LensProfile 1.0\r\nn_distortion 257\r\nend\r\n",
        "LensProfile 1.0\r\nn_distortion 0\r\n",
    };
    for (const char *text : bad)
    {
        std::ofstream(settings.file("bad.lens profile"), std::ios::binary) << text;
        EXPECT_TRUE(read_lens_profile(settings.wide_file("bad.lens profile").c_str(), &p)) << text;
    }
}

TEST_F(lens_database_test, AProfileCutShortBeforeTheLensEndsIsNoProfile)
{
    // Maker, model, mount and crop factor are all there, so the missing end of the lens is the one
    // reason left for the search to fail.
    write_db_file("cut.xml", "<lensdatabase>\n<camera>\n<maker>M</maker>\n<model>Body</model>\n<mount>X</mount>\n"
                             "<cropfactor>1</cropfactor>\n</camera>\n<lens>\n<maker>M</maker>\n<model>Lens 50mm</model>\n"
                             "<mount>X</mount>\n<cropfactor>1</cropfactor>\n</lens>\n");
    std::string text = read_bytes(db + "/cut.xml");
    // Cut the file just before its "</lens>".
    text.resize(text.find("</lens>"));
    std::ofstream(db + "/cut.xml", std::ios::binary | std::ios::trunc) << text;
    message_capture messages;
    EXPECT_TRUE(find_profile(u"Body", u"M", u"Lens 50mm").empty());
    // No half-finished profile may stay in the cache either.
    EXPECT_FALSE(std::filesystem::exists(cache + "/Lens 50mm.lens profile"));
}

TEST_F(lens_database_test, WithoutItsOwnFolderTheDatabaseIsReadFromTheXdgDataFolders)
{
    // Each of these holds "lensfun/version_1" with one lens of its own name; the settings
    // folder's "LensFun/db" comes first, then XDG_DATA_HOME, then the XDG_DATA_DIRS in order.
    temp_folder home, first, second;
    // Writes a database holding one body and one lens. The lens name differs from folder to
    // folder, so the name that is found tells which folder was read.
    const auto lens_file = [](const std::string &folder, const std::string &lens)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/lenses.xml")
            << "<lensdatabase>\n<camera>\n<maker>M</maker>\n<model>Body</model>\n<mount>X</mount>\n"
               "<cropfactor>1</cropfactor>\n</camera>\n<lens>\n<maker>M</maker>\n<model>"
            << lens
            << "</model>\n<mount>X</mount>\n<cropfactor>1</cropfactor>\n<calibration>\n"
               "<distortion model=\"poly3\" focal=\"50\" k1=\"0.01\"/>\n</calibration>\n</lens>\n</lensdatabase>\n";
    };
    lens_file(home.file("lensfun/version_1"), "Home 50mm");
    lens_file(first.file("lensfun/version_1"), "First 50mm");
    lens_file(second.file("lensfun/version_1"), "Second 50mm");
    lens_file(db, "Own 50mm");
    // Saves an environment variable and puts it back on destruction, even if the test ends early.
    // set tells a variable that was absent from one that was empty; the value is copied because a
    // later setenv may invalidate the pointer from getenv.
    struct saved_variable
    {
        const char *name;
        std::string value;
        bool set;
        explicit saved_variable(const char *n) : name(n), set(std::getenv(n) != nullptr)
        {
            if (set)
                value = std::getenv(n);
        }
        ~saved_variable() { set ? setenv(name, value.c_str(), 1) : unsetenv(name); }
    } data_home("XDG_DATA_HOME"), data_dirs("XDG_DATA_DIRS");
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    // The first entry is a relative path, which the XDG rules say to ignore, so the search has to
    // pass over it and go on to the next.
    setenv("XDG_DATA_DIRS", ("relative:" + first.path + ":" + second.path).c_str(), 1);
    message_capture messages;

    // The steps build on one another: each later one deletes the folder that won before, which
    // uncovers the next in order.
    const struct
    {
        std::function<void()> change;
        const char16_t *found;
    } steps[] = {
        {[] {}, u"Own 50mm"},
        {[&] { std::filesystem::remove_all(db); }, u"Home 50mm"},
        {[&] { std::filesystem::remove_all(home.file("lensfun")); }, u"First 50mm"},
        {[&] { std::filesystem::remove_all(first.file("lensfun")); }, u"Second 50mm"},
    };
    for (const auto &step : steps)
    {
        step.change();
        // Otherwise the indexes and profiles of the step before could still answer.
        std::filesystem::remove_all(cache);
        // Asking for the four names at each step also shows that the folders are not merged: the
        // first one found supplies the whole database.
        for (const char16_t *lens : {u"Own 50mm", u"Home 50mm", u"First 50mm", u"Second 50mm"})
        {
            const std::u16string path = find_profile(u"Body", u"M", lens);
            EXPECT_EQ(!path.empty(), lens == step.found) << utf16_to_utf8(lens) << " " << utf16_to_utf8(step.found);
            // Starts out zeroed, because free_lens_profile below runs even when no profile was
            // read.
            lens_profile p{};
            if (!path.empty() && !read_lens_profile(path.c_str(), &p))
                EXPECT_EQ(p.distortion_count, 1);
            free_lens_profile(&p);
        }
    }
    // None anywhere: no lens, no failure beyond that.
    std::filesystem::remove_all(second.file("lensfun"));
    std::filesystem::remove_all(cache);
    EXPECT_TRUE(find_profile(u"Body", u"M", u"Second 50mm").empty());
}

TEST_F(lens_database_test, AFolderThatCannotBeListedBuildsNoIndexAndSaysSo)
{
    write_db_file("one.xml", "<lensdatabase>\n</lensdatabase>\n");
    int cameras = 0, lenses = 0;
    // Every descriptor above the lowest free one is refused, so the folder cannot be opened
    // (whoever runs the test: a permission would not stop the superuser).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest descriptor that is free. If 0 to 4 are in use it gives 5, and a limit
    // of 5 allows just the numbers 0 to 4, so the next open fails.
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    bool failed = false;
    {
        message_capture messages;
        rlimit low = saved;
        // Lowers the soft limit and leaves the hard one, so the test may raise it again without
        // special rights.
        low.rlim_cur = rlim_t(lowest_free);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        failed = build_lens_index_files(&cameras, &lenses);
        // Restored before the assertions, as a failing ASSERT leaves the function and the checks
        // below need descriptors again.
        setrlimit(RLIMIT_NOFILE, &saved);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_NE(messages.texts[0].find(u"Error scanning LensFun database folder"), std::u16string::npos);
    }
    EXPECT_TRUE(failed);
    // An empty index left behind would look like a database without cameras or lenses.
    EXPECT_FALSE(std::filesystem::exists(cache + "/camera.index"));
    EXPECT_FALSE(std::filesystem::exists(cache + "/lens.index"));
    // An empty folder that can be listed gives empty indexes.
    std::filesystem::remove(db + "/one.xml");
    // The same call now succeeds with both counts at 0, which keeps an empty folder distinct from
    // one that cannot be read.
    EXPECT_FALSE(build_lens_index_files(&cameras, &lenses));
    EXPECT_EQ(cameras + lenses, 0);
    EXPECT_TRUE(std::filesystem::exists(cache + "/lens.index"));
}
