#include "scripts/workspace_scripts.h"

#include <vector>

#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "image/tree_walk.h"

char16_t script_pathname[261] = {};
char16_t original_script_pathname[261] = {};
static char16_t workspace_pathname[261] = {};

void set_workspace_title(const char16_t* path)
{
    copy_text_limited(workspace_pathname, path, 260);
}

// No workspace dialog or writer exists yet: choosing is cancelled and saving fails.
int choose_workspace_script(int)
{
    return 0;
}

bool save_workspace_script(const char16_t*)
{
    return true;
}

bool save_snippet(image*)
{
    return true;
}

// Without the File Open reader every command line is copied whole.
bool format_file_open_without_files(const image*, char16_t*)
{
    return false;
}

static bool collect_single_branch_splitter(image* img, void* context)
{
    if (is_splitter(img) && count_children(img) == 1)
        static_cast<std::vector<image*>*>(context)->push_back(img);
    return false;
}

void collapse_single_branch_splitters()
{
    std::vector<image*> splitters;
    for_each_image(collect_single_branch_splitter, &splitters);
    // Deepest first, so that collapsing one never frees another still listed.
    for (auto it = splitters.rbegin(); it != splitters.rend(); ++it)
        collapse_splitter(*it);
}
