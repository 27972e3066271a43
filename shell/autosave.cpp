#include "shell/autosave.h"

#include <string>

#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "scripts/keyed_file.h"
#include "scripts/workspace_scripts.h"
#include "shell/frame_state.h"

namespace
{

// Set while autosaves fail: a full disk is said once, not at every later autosave.
bool failure_reported = false;

// "Cannot write workspace" with the system's reason on the next line; true.
bool report_autosave_failure(const char16_t *path)
{
    if (failure_reported)
        return true;
    failure_reported = true;
    report_file_failure(u"Cannot write workspace %s", path);
    return true;
}

} // namespace

bool autosave_workspace()
{
    if (is_image_tree_empty())
        return true;
    char16_t folder[path_buffer_size];
    if (join_path(folder, settings_folder, u"Workspace Scripts"))
        return true;
    create_directory_path(folder);

    clear_file_error();
    keyed_file_writer writer;
    format_workspace_script(&writer);
    const std::string bytes = "\xEF\xBB\xBF" + utf16_to_utf8(writer.text);

    // The recovery copy goes first, replaced in one step: whenever the program dies, it is the
    // newest complete workspace, and a failed write keeps the last one.
    char16_t recovery[path_buffer_size];
    if (join_path(recovery, data_folder, u"Crash Recovery.workspace"))
        return true;
    if (!recovery_file_kept && write_own_file(recovery, bytes.data(), bytes.size()))
        return report_autosave_failure(recovery);

    // The new generation is written in full before any older one moves, so a failed write
    // (a full disk) leaves every older autosave as it was.
    char16_t newest[path_buffer_size];
    if (join_path(newest, folder, u"Autosave.workspace"))
        return true;
    file_write write;
    if (begin_own_file_write(newest, &write) || write_file(write.file, bytes.size(), bytes.data()))
        return report_autosave_failure(newest);

    // Oldest first, so that each rename finds its target gone.
    char16_t older[path_buffer_size], newer[path_buffer_size], name[32];
    format_text(name, u"Autosave%d.workspace", 4);
    if (!join_path(older, folder, name))
        delete_file(older);
    for (int generation = 3; generation >= 0; generation--)
    {
        if (generation > 0)
            format_text(name, u"Autosave%d.workspace", generation);
        else
            format_text(name, u"Autosave.workspace");
        if (join_path(newer, folder, name))
            return true;
        if (does_file_exist(newer))
            move_file(newer, older);
        copy_text(newer, older, max_path_length);
    }
    if (finish_file_write(&write))
        return report_autosave_failure(newest);
    failure_reported = false;
    return false;
}
