#include "foundation/folders.h"

#include "foundation/directories.h"
#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "foundation/strings.h"
#include "platform/win/win.h"

char16_t program_folder[path_buffer_size];
char16_t settings_folder[path_buffer_size];
char16_t data_folder[path_buffer_size];

bool set_settings_folder(const char16_t *folder)
{
    copy_text(folder, settings_folder, max_path_length);
    copy_text(folder, data_folder, max_path_length);
    return create_directory_path(settings_folder);
}

bool init_program_folders()
{
    char16_t module[path_buffer_size];
    if (GetModuleFileNameW(nullptr, module, path_buffer_size) == 0)
        return true;
    get_folder_of(module, program_folder);

    char16_t portable[path_buffer_size];
    if (!join_path(portable, program_folder, u"Settings") && is_directory(portable))
        return set_settings_folder(portable);

    char16_t *local = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local) != S_OK || !local)
        return note_file_reason(u"No home folder and no private folder for the settings");
    char16_t folder[path_buffer_size];
    bool failed = join_path(folder, local, u"Lumora");
    CoTaskMemFree(local);
    return failed || set_settings_folder(folder);
}
