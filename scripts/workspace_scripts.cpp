#include "scripts/workspace_scripts.h"

#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "scripts/keyed_file.h"

char16_t script_pathname[261] = {};
char16_t original_script_pathname[261] = {};
namespace
{

char16_t workspace_pathname[261] = {};

} // namespace

void set_workspace_title(const char16_t *path)
{
    copy_text_limited(workspace_pathname, path, 260);
}

// No workspace dialog or writer exists yet: choosing is cancelled and saving fails.
workspace_choice choose_workspace_script(int)
{
    return workspace_choice::cancelled;
}

namespace
{

bool add_image_line(image *img, void *context)
{
    keyed_file_writer *writer = static_cast<keyed_file_writer *>(context);
    add_keyed_line(writer, u"image %d \u2034%s\u2034", img->index, img->command_line ? img->command_line : u"");
    return false;
}

} // namespace

// Until the script writer exists, a workspace holds each image's number and command line in
// walk order, so that an autosave keeps at least the settings of every image.
void format_workspace_script(keyed_file_writer *writer)
{
    add_keyed_line(writer, u"Workspace 1.0");
    for_each_image(add_image_line, writer);
    add_keyed_line(writer, u"end");
}

bool save_workspace_script(const char16_t *path)
{
    if (!path)
        return true;
    keyed_file_writer writer;
    format_workspace_script(&writer);
    return commit_keyed_file(&writer, path, false);
}

bool save_snippet(image *)
{
    return true;
}
