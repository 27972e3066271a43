#include "files/file_dialogs.h"

#include "foundation/files.h"
#include "foundation/paths.h"
#include "shell/folders.h"

file_dialog_answer file_dialog_answer_hook = nullptr;

namespace {

bool ask(const char16_t* subfolder, const char16_t* title, char16_t* path, size_t size)
{
    char16_t folder[path_buffer_size];
    if (subfolder && *subfolder && !join_path(folder, settings_folder, subfolder))
        create_directory_path(folder);
    if (!file_dialog_answer_hook)
        return true;
    return file_dialog_answer_hook(title, path, size);
}

} // namespace

// Until the desktop file chooser is wired in, both dialogs are answered by the hook.
bool open_file_dialog(char16_t* path, size_t size, const char16_t*, const char16_t*, const char16_t* subfolder,
                      const char16_t* title)
{
    return ask(subfolder, title, path, size);
}

bool save_file_dialog(char16_t* path, const char16_t*, const char16_t*, const char16_t* subfolder,
                      const char16_t* title, bool)
{
    return ask(subfolder, title, path, path_buffer_size);
}
