/*
 * Tests the version numbers added to file names, the dialogs that open, save and choose folders,
 * and the default folder. A headless chooser takes the place of the platform's: a dialog call
 * reaches play_user, which records the request in the test's chooser_user and then lets the test's
 * act change the dialog as a person would. Act returns true for a cancel and false for an accepted
 * choice, and the dialog functions return the same. So a test sets me.act before it calls a dialog
 * and reads the other fields of me afterwards.
 */
#include <gtest/gtest.h>

#include <functional>

#include "controls/popup_windows.h"
#include "files/default_folder.h"
#include "files/file_dialogs.h"
#include "foundation/folders.h"
#include "foundation/strings.h"
#include "platform/backend/file_chooser.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

// The user of the chooser: each test says what it does; the chooser's state is kept.
struct chooser_user
{
    // Runs after the dialog's opening state was recorded. While it is empty, play_user answers
    // true, so a test that sets nothing gets a cancel.
    std::function<bool(file_chooser_dialog *)> act;
    // Counts calls of the hook, so it stays 0 when the chooser fails before a user could act.
    int shown = 0;
    std::vector<std::u16string> places;
    std::vector<std::u16string> type_names;
    // Copied before act runs, so these hold what the dialog proposed and not what the test typed
    // afterwards.
    std::u16string title, start_folder, start_name;
    int start_type = -1;
    file_chooser_kind kind = file_chooser_open;
    bool overwrite_prompt = false;
};
// The hook's route to the running test: SetUp points it at the fixture's me, since the hook's own
// user argument is registered as nullptr.
chooser_user *user = nullptr;

// Keeps copies, because the tests read the record after the dialog call has returned. The record
// describes the latest dialog; shown alone adds up over several.
bool play_user(file_chooser_dialog *d, void *)
{
    chooser_user &u = *user;
    u.shown++;
    const file_chooser_request *r = d->request;
    u.places = r->places;
    // The names are appended below, so without this a second dialog in the same test would add its
    // rows to those of the first and break the size checks.
    u.type_names.clear();
    for (int i = 0; i < r->type_count; i++)
        u.type_names.push_back(r->types[i].name);
    u.title = r->title;
    u.start_folder = d->folder;
    u.start_name = d->name;
    u.start_type = d->type_index;
    u.kind = r->kind;
    u.overwrite_prompt = r->overwrite_prompt;
    return u.act ? u.act(d) : true;
}

// Settings and pictures are separate folders, so a result path tells whether a dialog started in a
// settings subfolder or in the picture folder.
struct file_dialogs : testing::Test
{
    temp_folder settings;
    temp_folder pictures;
    chooser_user me;

    void SetUp() override
    {
        headless_reset();
        set_settings_folder(settings.wide().c_str());
        set_default_preferences();
        set_default_session_state();
        // These copies follow the defaults so that they replace the default folders. All three
        // name one folder; a test that needs another start changes one itself.
        copy_text(pictures.wide().c_str(), session.default_folder, max_path_length);
        copy_text(pictures.wide().c_str(), session.last_file_open_folder, max_path_length);
        copy_text(pictures.wide().c_str(), session.last_file_save_folder, max_path_length);
        user = &me;
        headless_set_file_chooser_hook(play_user, nullptr);
    }
    void TearDown() override
    {
        // play_user dereferences user without a check, so the headless state is reset before the
        // pointer is cleared, and no dialog may be shown after that.
        headless_reset();
        user = nullptr;
    }

    // The contents are one byte and no picture: the tests that call this depend on the file's name
    // alone.
    void touch(const std::string &name) { write_bytes(pictures.file(name), "x"); }
};

} // namespace

// A separator, a v and one to three digits at the end of the name count as its version. Adding
// raises the number and writes it with the preferred separator, 0 for a space and 1 for an
// underscore: with 0, photo_v123.tif becomes photo v124.tif. Four digits belong to the name, so
// photo v1234 gets a v1 of its own.
TEST(version_names, numbers_are_added_raised_and_cut)
{
    // The last two rows are about where the name ends. The v2 in the folder /old v2 is not taken
    // for the file's version, and .txt is not treated as an extension, so the number lands after
    // it.
    struct
    {
        int separator;
        const char16_t *path;
        const char16_t *expected;
    } added[] = {
        {0, u"/pics/photo.jpg", u"/pics/photo v1.jpg"},
        {0, u"/pics/photo v9.jpg", u"/pics/photo v10.jpg"},
        {0, u"/pics/photo_v123.tif", u"/pics/photo v124.tif"},
        {1, u"/pics/photo.tif", u"/pics/photo_v1.tif"},
        {1, u"/pics/photo v2.tif", u"/pics/photo_v3.tif"},
        {0, u"/pics/photo v1234.jpg", u"/pics/photo v1234 v1.jpg"},
        {0, u"/old v2/photo", u"/old v2/photo v1"},
        {0, u"/pics/notes.txt", u"/pics/notes.txt v1"},
    };
    for (auto &c : added)
    {
        preferences.version_separator = c.separator;
        char16_t path[path_buffer_size];
        copy_text(c.path, path, max_path_length);
        add_version_number(path);
        EXPECT_EQ(std::u16string(path), c.expected) << utf16_to_utf8(c.path);
    }
    // No fixture resets the preferences here, so the test sets the separator to 0 itself for what
    // follows.
    preferences.version_separator = 0;

    // Stripping takes either separator whatever the preference says, but it needs one before the v
    // and digits after it. So photo-v2, v2 alone and "photo v" stay as they are, while " v2" is
    // all suffix and leaves an empty name.
    struct
    {
        const char16_t *name;
        const char16_t *expected;
    } stripped[] = {
        {u"photo v2", u"photo"},
        {u"photo_v117", u"photo"},
        {u"photo v1000", u"photo v1000"},
        {u"photo-v2", u"photo-v2"},
        {u"photoV2", u"photoV2"},
        {u"v2", u"v2"},
        {u" v2", u""},
        {u"photo v", u"photo v"},
    };
    for (auto &c : stripped)
    {
        char16_t name[path_buffer_size];
        copy_text(c.name, name, max_path_length);
        strip_version_suffix(name);
        EXPECT_EQ(std::u16string(name), c.expected) << utf16_to_utf8(c.name);
    }
}

// The answer is one more than the highest number among files with the same base, separator and
// extension, where the extension's case does not count. For photo.jpg that leaves v1.jpg and
// v3.JPG, so v4 comes out although v2 is free.
TEST_F(file_dialogs, next_version_counts_only_files_of_the_same_type_and_form)
{
    for (const char *f : {"photo v1.jpg", "photo v3.JPG", "photo v7.tif", "photo_v9.jpg", "photograph v8.jpg"})
        touch(f);
    char16_t name[path_buffer_size];
    // False is success. The result is a bare name, without folder or extension.
    EXPECT_FALSE(make_next_version_name((pictures.wide() + u"/photo.jpg").c_str(), name));
    EXPECT_EQ(std::u16string(name), u"photo v4");
    // A versioned name starts from its base.
    EXPECT_FALSE(make_next_version_name((pictures.wide() + u"/photo v1.tif").c_str(), name));
    // The 1 in the given name is dropped and not raised: the scan finds photo v7.tif, and 7 + 1 =
    // 8.
    EXPECT_EQ(std::u16string(name), u"photo v8");

    // With the underscore only photo_v9.jpg matches, so the same folder now gives 9 + 1 = 10.
    preferences.version_separator = 1;
    EXPECT_FALSE(make_next_version_name((pictures.wide() + u"/photo.jpg").c_str(), name));
    EXPECT_EQ(std::u16string(name), u"photo_v10");
    preferences.version_separator = 0;

    // A folder that does not exist holds no versions.
    EXPECT_FALSE(make_next_version_name((pictures.wide() + u"/none/photo.png").c_str(), name));
    EXPECT_EQ(std::u16string(name), u"photo v1");
}

// Follows one name through changes of type and folder. The picture folder holds JPEG versions 1
// and 3, so v4 is proposed; it holds no PNG, so v1. The other folder holds photo v2.png, so v3
// there, and no JPEG, so v1 again.
TEST_F(file_dialogs, save_image_renames_the_proposal_when_the_type_or_folder_changes)
{
    touch("photo.jpg");
    touch("photo v1.jpg");
    touch("photo v3.jpg");
    temp_folder other;
    write_bytes(other.file("photo v2.png"), "x");
    std::vector<std::u16string> names;
    me.act = [&](file_chooser_dialog *d)
    {
        // The name box proposes the file's next version; the first, automatic type report
        // changed nothing.
        names.push_back(d->name);
        // This is the text the box already holds, so the names that follow come from the type and
        // folder changes alone.
        d->name = u"photo v4.jpg";
        choose_file_chooser_type(d, save_type_png);
        names.push_back(d->name);
        change_file_chooser_folder(d, other.wide().c_str());
        names.push_back(d->name);
        // A pattern in the name box is replaced by the proposed file's next name.
        d->name = u"*.png";
        choose_file_chooser_type(d, save_type_jpeg);
        names.push_back(d->name);
        // Back to PNG before accepting: the path and the type returned must be those of the last
        // choice, not of the JPEG row passed on the way.
        choose_file_chooser_type(d, save_type_png);
        return false;
    };
    char16_t buffer[path_buffer_size] = {};
    // Goes in and comes out: it picks the row the chooser starts on and returns the type that was
    // chosen last.
    int type = save_type_jpeg;
    EXPECT_FALSE(save_image_as_dialog(buffer, &type, (pictures.wide() + u"/photo.jpg").c_str(), nullptr,
                                      u"Save Image File", false));
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"photo v4.jpg", u"photo v1.png", u"photo v3.png", u"photo v1.jpg"}));
    EXPECT_EQ(std::u16string(buffer), other.wide() + u"/photo v3.png");
    EXPECT_EQ(type, save_type_png);
    EXPECT_EQ(me.title, u"Save Image File");
    EXPECT_EQ(me.kind, file_chooser_save);
    EXPECT_FALSE(me.overwrite_prompt);
    EXPECT_EQ(me.start_folder, pictures.wide());
    // With all five rows offered, a save type code serves as the row index, which is why the tests
    // pass such codes to choose_file_chooser_type.
    EXPECT_EQ(me.start_type, save_type_jpeg);
    EXPECT_EQ(me.type_names, (std::vector<std::u16string>{u"TIFF", u"JPEG", u"BMP", u"PNG", u"GIF"}));
}

TEST_F(file_dialogs, save_image_single_type_and_pattern_proposals)
{
    touch("photo v1.tif");
    // One type offered: its code comes back, whatever row index the chooser had.
    me.act = [&](file_chooser_dialog *d)
    {
        // Typed without number or extension. The type report completes it, and as there is no
        // version of scan yet, scan v1.png comes back.
        d->name = u"scan";
        choose_file_chooser_type(d, 0);
        return false;
    };
    char16_t buffer[path_buffer_size] = {};
    int type = save_type_png;
    EXPECT_FALSE(save_image_as_dialog(buffer, &type, u"*.png", nullptr, u"Save Transparent PNG File", true));
    EXPECT_EQ(me.type_names, std::vector<std::u16string>{u"PNG"});
    EXPECT_EQ(me.start_name, u"*.png");
    EXPECT_EQ(std::u16string(buffer), pictures.wide() + u"/scan v1.png");
    EXPECT_EQ(type, save_type_png);

    // Single type without a type code: all rows, every proposal a TIFF name.
    me.act = [&](file_chooser_dialog *d)
    {
        d->name = u"photo.jpg";
        // The JPEG row is picked, but the proposal still counts TIFF files: photo v1.tif exists,
        // so the result is photo v2.tif.
        choose_file_chooser_type(d, save_type_jpeg);
        return false;
    };
    type = save_type_none;
    EXPECT_FALSE(save_image_as_dialog(buffer, &type, u"*.*", nullptr, u"Save", true));
    EXPECT_EQ(me.type_names.size(), 5u);
    EXPECT_EQ(std::u16string(buffer), pictures.wide() + u"/photo v2.tif");

    // A pattern proposal with nothing typed proposes nothing.
    std::u16string seen;
    me.act = [&](file_chooser_dialog *d)
    {
        d->name = u"";
        choose_file_chooser_type(d, save_type_gif);
        seen = d->name;
        return true;
    };
    // The path accepted by the call before is still in the buffer, so it is emptied to show that
    // the cancelled call puts nothing there.
    buffer[0] = 0;
    EXPECT_TRUE(save_image_as_dialog(buffer, &type, u"*.*", nullptr, u"Save", false));
    EXPECT_EQ(seen, u"");
    EXPECT_EQ(std::u16string(buffer), u"");
}

// Choosing a type here adds no version number and leaves the typed name alone, unlike in
// save_image_as_dialog. With no type and no name given, the name box opens on the TIFF pattern.
TEST_F(file_dialogs, default_save_path_dialog_keeps_names_as_typed)
{
    me.act = [&](file_chooser_dialog *d)
    {
        d->name = u"target.bmp";
        choose_file_chooser_type(d, save_type_bmp);
        EXPECT_EQ(d->name, u"target.bmp");
        return false;
    };
    char16_t buffer[path_buffer_size] = {};
    int type = save_type_none;
    EXPECT_FALSE(
        default_save_path_dialog(buffer, &type, u"", pictures.wide().c_str(), u"Set default File/Save pathname"));
    EXPECT_EQ(std::u16string(buffer), pictures.wide() + u"/target.bmp");
    EXPECT_EQ(type, save_type_bmp);
    EXPECT_EQ(me.start_name, u"*.tif");
}

// The result is a run of NUL-terminated paths closed by an empty string. A path that does not fit
// is left out, later ones that fit are still listed, and one message reports the loss. The call
// itself still counts as accepted.
TEST_F(file_dialogs, open_image_files_lists_what_fits_and_reports_the_rest)
{
    std::u16string a = pictures.wide() + u"/a.jpg", b = pictures.wide() + u"/a much longer name.jpg",
                   c = pictures.wide() + u"/c.png";
    me.act = [&](file_chooser_dialog *d)
    {
        d->chosen = {a, b, c};
        return false;
    };
    // Room for a and c with their NULs and the final empty string, not for b.
    size_t size = a.size() + 1 + c.size() + 1 + 1;
    // Filled with a visible mark, so that the zero expected at size - 1 must have been written by
    // the dialog.
    std::vector<char16_t> buffer(size, u'#');
    message_capture messages;
    EXPECT_FALSE(open_image_files_dialog(buffer.data(), size, nullptr, u"Open Image Files", false, true, false));
    EXPECT_EQ(std::u16string(buffer.data()), a);
    EXPECT_EQ(std::u16string(buffer.data() + a.size() + 1), c);
    EXPECT_EQ(buffer[size - 1], 0);
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Too many pathnames"});
    EXPECT_EQ(me.kind, file_chooser_open_several);
    EXPECT_EQ(me.start_name, u"*.*");
    EXPECT_EQ(me.start_folder, pictures.wide());
    EXPECT_EQ(me.type_names.size(), 9u);
    EXPECT_EQ(me.places, std::vector<std::u16string>{pictures.wide()});

    // One file, script types offered, starting in a settings subfolder (a place when it exists).
    std::filesystem::create_directories(settings.file("Scripts"));
    me.act = [&](file_chooser_dialog *d)
    {
        d->chosen = {c};
        return false;
    };
    char16_t one[path_buffer_size];
    EXPECT_FALSE(open_image_files_dialog(one, path_buffer_size, u"Scripts", u"Open", true, false, true));
    EXPECT_EQ(std::u16string(one), c);
    EXPECT_EQ(me.kind, file_chooser_open);
    EXPECT_EQ(me.type_names.back(), u"Workspace Scripts");
    // Offering scripts adds two rows to the nine above, with the scripts in the last one.
    EXPECT_EQ(me.type_names.size(), 11u);
    EXPECT_EQ(me.start_folder, settings.wide_file("Scripts"));
    EXPECT_EQ(me.places.back(), settings.wide_file("Scripts"));

    // Cancel clears the buffer.
    me.act = nullptr;
    EXPECT_TRUE(open_image_files_dialog(one, path_buffer_size, nullptr, u"Open", false, false, false));
    EXPECT_EQ(one[0], 0);
}

// A chooser that cannot be shown is reported, and its callers take it as cancelled.
TEST_F(file_dialogs, a_chooser_that_cannot_be_shown_is_reported_and_chooses_nothing)
{
    // The failure comes before the hook runs. Each of the three calls below gives a message of its
    // own and returns the same true as a cancel.
    headless_fail_file_choosers(true);
    message_capture messages;
    char16_t path[path_buffer_size] = {};
    EXPECT_TRUE(open_file_dialog(path, path_buffer_size, u"Theme Files", u"*.theme", u"Themes", u"Load Theme"));
    EXPECT_TRUE(save_file_dialog(path, u"Theme Files", u"*.theme", u"Themes", u"Save Theme", true));
    EXPECT_TRUE(select_folder_dialog(u"Choose a Folder", pictures.wide().c_str(), path));
    EXPECT_EQ(std::u16string(path), u"");
    EXPECT_EQ(me.shown, 0);
    EXPECT_EQ(messages.texts, std::vector<std::u16string>(3, u"Error: The file dialog could not be shown"));
}

// A bare typed name is completed with the settings subfolder the dialog started in. That subfolder
// does not exist beforehand; the open dialog creates it.
TEST_F(file_dialogs, open_and_save_of_settings_types_start_in_their_subfolder)
{
    me.act = [&](file_chooser_dialog *d)
    {
        // With several types offered, the name box opens on the pattern of the first.
        EXPECT_EQ(d->name, u"*.cc");
        d->name = u"mine.cc";
        return false;
    };
    const char16_t *names[] = {u"Color Curve Files", u"Photoshop Curve Files"};
    const char16_t *patterns[] = {u"*.cc", u"*.acv"};
    char16_t path[path_buffer_size] = {};
    EXPECT_FALSE(
        show_open_dialog(path, path_buffer_size, 2, names, patterns, u"Color Curves", u"Load Color Curves File"));
    EXPECT_TRUE(std::filesystem::is_directory(settings.file("Color Curves")));
    EXPECT_EQ(std::u16string(path), settings.wide_file("Color Curves/mine.cc"));
    EXPECT_EQ(me.places, (std::vector<std::u16string>{pictures.wide(), settings.wide_file("Color Curves")}));

    // A proposed name is offered again by the Save dialog.
    me.act = [&](file_chooser_dialog *) { return false; };
    copy_text(u"/elsewhere/theme.txt", path, max_path_length);
    // Only the last part of the passed path is used: theme.txt is offered in Themes and not in
    // /elsewhere, and its extension is kept.
    EXPECT_FALSE(save_file_dialog(path, u"Theme Files", u"*.theme", u"Themes", u"Save Theme", true));
    EXPECT_EQ(std::u16string(path), settings.wide_file("Themes/theme.txt"));
    EXPECT_TRUE(me.overwrite_prompt);

    // The number of rows alone gets this call refused, so one array can serve as both names and
    // patterns.
    std::vector<const char16_t *> many(101, u"*.x");
    message_capture messages;
    EXPECT_TRUE(show_open_dialog(path, path_buffer_size, 101, many.data(), many.data(), nullptr, u"Open"));
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Too many file types"});
}

TEST_F(file_dialogs, folder_profile_and_missing_start_folders)
{
    // A folder picker starts in the default folder; a cancel leaves the buffer empty.
    char16_t folder[path_buffer_size];
    // Put there so that the empty buffer after the cancel is the dialog's doing.
    copy_text(u"left over", folder, max_path_length);
    EXPECT_TRUE(select_folder_dialog(u"Select Export Folder", nullptr, folder));
    EXPECT_EQ(folder[0], 0);
    EXPECT_EQ(me.start_folder, pictures.wide());
    EXPECT_EQ(me.kind, file_chooser_folder);
    EXPECT_TRUE(me.places.empty());
    me.act = [&](file_chooser_dialog *d)
    {
        // Accepts the folder the dialog opened on, so the returned path shows that the passed
        // start folder was used.
        d->chosen = {d->folder};
        return false;
    };
    EXPECT_FALSE(select_folder_dialog(u"Select", settings.wide().c_str(), folder));
    EXPECT_EQ(std::u16string(folder), settings.wide());

    // A remembered folder that is gone: the dialog still opens, in the default folder.
    copy_text(u"/no/such/folder", session.last_file_save_folder, max_path_length);
    me.act = [&](file_chooser_dialog *d)
    {
        d->name = u"mine.icc";
        return false;
    };
    char16_t path[path_buffer_size];
    // The remembered folder and the one passed in are both missing, which leaves the default
    // folder as the place mine.icc lands in.
    EXPECT_FALSE(save_profile_dialog(path, nullptr, u"/no/such/folder", u"Save Image Profile"));
    EXPECT_EQ(me.start_name, u"*.icc");
    EXPECT_EQ(me.type_names, std::vector<std::u16string>{u"ICC Profile"});
    EXPECT_EQ(std::u16string(path), pictures.wide() + u"/mine.icc");
}

// The state has to be sampled inside act, while the dialog is up. The cancel matters too: the
// windows must be enabled again although nothing was chosen.
TEST_F(file_dialogs, the_popup_windows_are_disabled_while_a_dialog_is_up)
{
    init_popup_window_list();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tool";
    RegisterClassW(&wc);
    HWND tool =
        CreateWindowExW(0, u"tool", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    add_popup_window(tool);
    // Starts as true, so the check below also fails if act does not run.
    bool enabled_inside = true;
    me.act = [&](file_chooser_dialog *)
    {
        enabled_inside = IsWindowEnabled(tool);
        return true;
    };
    char16_t folder[path_buffer_size];
    EXPECT_TRUE(select_folder_dialog(u"Select", nullptr, folder));
    EXPECT_FALSE(enabled_inside);
    EXPECT_TRUE(IsWindowEnabled(tool));
    // Taken off the list before it is destroyed, so that the list holds no handle of a window that
    // is gone.
    remove_popup_window(tool);
    DestroyWindow(tool);
    free_popup_window_list();
}

// The stored folder is used while it exists, and the system's Pictures folder otherwise. The last
// argument decides whether a warning names the missing folder; the stored setting is left as it
// was in both cases.
TEST_F(file_dialogs, default_folder_falls_back_to_pictures_with_a_warning_only_when_asked)
{
    char16_t folder[path_buffer_size];
    get_default_folder(folder, path_buffer_size, true);
    EXPECT_EQ(std::u16string(folder), pictures.wide());

    copy_text(u"/no/such/folder", session.default_folder, max_path_length);
    char16_t *known = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &known), S_OK);
    std::u16string expected = known;
    // The call allocated this text and leaves it to the caller to free; expected has its own copy
    // by now.
    CoTaskMemFree(known);
    message_capture messages;
    get_default_folder(folder, path_buffer_size, false);
    EXPECT_EQ(std::u16string(folder), expected);
    EXPECT_TRUE(messages.texts.empty());
    get_default_folder(folder, path_buffer_size, true);
    EXPECT_EQ(std::u16string(folder), expected);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(u"/no/such/folder"), std::u16string::npos);
    EXPECT_EQ(std::u16string(session.default_folder), u"/no/such/folder");
}
