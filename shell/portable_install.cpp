/*
 * Builds a portable copy: the program files go into a versioned folder under the one the user
 * picks, the settings into a subfolder of it, and a shell launcher beside it.
 * create_portable_install asks for the place and install_portable_copy runs the steps in order,
 * stopping at the first that fails. The steps return true for failure. What was copied before a
 * failure stays on the disk.
 */
#include "shell/portable_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "controls/progress_windows.h"
#include "files/default_folder.h"
#include "files/file_dialogs.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "platform/unicode.h"
#include "shell/version.h"

namespace
{

// The name of the running program's file, which the launcher starts.
std::string get_program_file_name()
{
    // readlink writes no terminator, so one more character is kept for the zero that is added at
    // index n.
    char link[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", link, PATH_MAX);
    if (n <= 0)
        return "lumora";
    link[n] = 0;
    const std::string path(link);
    // Without a slash the search gives npos, and adding 1 wraps it to 0, which keeps the whole
    // text.
    return path.substr(path.find_last_of('/') + 1);
}

// The text in single quotes for the shell, every quote inside kept literally.
std::string quote_for_shell(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Resolves links and dot parts so that folders can be compared as text. A path that cannot be
// resolved gives an empty string.
std::string get_real_path(const char16_t *path)
{
    char *real = realpath(utf16_to_utf8(path).c_str(), nullptr);
    if (!real)
        return {};
    // realpath allocates the result when given no buffer, so it is copied and then freed here.
    std::string result(real);
    std::free(real);
    return result;
}

// The slash test keeps names that merely begin alike apart: /a/b/c is inside /a/b, but /a/bc is
// not. A folder counts as inside itself, and an empty path on either side gives false.
bool is_inside_folder(const std::string &path, const std::string &folder)
{
    return !folder.empty() && !path.empty() &&
           (path == folder ||
            (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/'));
}

// A script beside the installed folder that starts the copy from wherever the drive is
// mounted; no absolute path goes into it.  A link at its name is replaced, never written
// through.
bool write_launcher(const char16_t *path, const char16_t *folder_name)
{
    const std::string program = utf16_to_utf8(folder_name) + "/" + get_program_file_name();
    // The folder is worked out from $0 when the script runs, exec replaces the shell with the
    // program, and "$@" hands on the arguments unsplit.
    const std::string script = "#!/bin/sh\n"
                               "exec \"$(dirname \"$0\")\"/" +
                               quote_for_shell(program) + " \"$@\"\n";
    file_write write;
    if (begin_own_file_write(path, &write))
        return true;
    // A failure is only marked here, so that finish_file_write runs in either case and gives the
    // result.
    if (write_file(write.file, script.size(), script.data()) || fchmod(write.file, 0755) != 0)
        write.failed = true;
    return finish_file_write(&write);
}

// Takes the status window down before the error appears, and returns true so that a failing step
// can return this call directly.
bool fail_portable_step(const char16_t *format, const char16_t *path)
{
    hide_status();
    report_error(format, path);
    return true;
}

} // namespace

bool install_portable_copy(const char16_t *chosen_folder)
{
    char16_t folder_name[64];
    format_text(folder_name, u"Lumora %d.%d.%d", lumora_version_major, lumora_version_minor, lumora_version_build);
    char16_t target[path_buffer_size], settings_target[path_buffer_size], launcher[path_buffer_size];
    if (join_path(target, chosen_folder, folder_name) || join_path(settings_target, target, u"Settings") ||
        join_path(launcher, chosen_folder, portable_launcher_name))
        return true;
    show_status(u"Copying program files -- please wait");
    // A copy into the folders being copied would copy itself without end.
    const std::string real_chosen = get_real_path(chosen_folder);
    // The target need not exist yet, and realpath could not resolve it then, so the chosen folder
    // is resolved and the name added.
    const std::string real_target = real_chosen.empty() ? real_chosen : real_chosen + "/" + utf16_to_utf8(folder_name);
    if (is_inside_folder(real_target, get_real_path(program_folder)) ||
        is_inside_folder(real_target, get_real_path(settings_folder)))
        return fail_portable_step(
            u"Portable installation stopped: %s lies inside the program or settings folder it would copy", target);
    if (create_directory_path(target))
        return fail_portable_step(u"Portable installation stopped: could not create the folder %s", target);
    if (copy_folder_contents(program_folder, target))
        return fail_portable_step(u"Portable installation stopped: could not copy the program files into %s", target);
    // Copied files get the usual mode: the program must stay runnable.
    const std::string program_copy = utf16_to_utf8(target) + "/" + get_program_file_name();
    // A program file missing from the copy is passed over; only a failed mode change stops the
    // installation.
    if (access(program_copy.c_str(), F_OK) == 0 && chmod(program_copy.c_str(), 0755) != 0)
        return fail_portable_step(u"Portable installation stopped: could not make the program runnable in %s", target);
    fit_status_window(u"Copying settings -- please wait");
    if (create_directory_path(settings_target))
        return fail_portable_step(u"Portable installation stopped: could not create the folder %s", settings_target);
    if (copy_folder_contents(settings_folder, settings_target))
        return fail_portable_step(u"Portable installation stopped: could not copy the settings into %s",
                                  settings_target);
    if (write_launcher(launcher, folder_name))
        return fail_portable_step(u"Portable installation stopped: could not write the launcher %s", launcher);
    hide_status();
    show_message_box(frame_window, u"Finished", u"Alert", MB_OK);
    return false;
}

void create_portable_install()
{
    char16_t start[path_buffer_size], chosen[path_buffer_size];
    get_default_folder(start, path_buffer_size, false);
    // Ends quietly when the dialog gives no folder.
    if (select_folder_dialog(u"Create Portable Install Here", start, chosen) || !chosen[0])
        return;
    install_portable_copy(chosen);
}
