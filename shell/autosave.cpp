#include "shell/autosave.h"

#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/tree_walk.h"
#include "scripts/workspace_scripts.h"
#include "shell/folders.h"

bool autosave_workspace()
{
    if (is_image_tree_empty())
        return true;
    char16_t folder[path_buffer_size];
    if (join_path(folder, settings_folder, u"Workspace Scripts"))
        return true;
    create_directory_path(folder);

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
    // older now names "Autosave.workspace".
    save_workspace_script(older);
    char16_t recovery[path_buffer_size];
    if (join_path(recovery, data_folder, u"Crash Recovery.workspace"))
        return true;
    delete_file(recovery);
    return copy_file(older, recovery);
}
