// Feeds arbitrary bytes to the readers of the program's settings files, read back from a
// temporary file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "color/color_management_file.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "framework/settings_files.h"
#include "platform/unicode.h"
#include "shell/favorites.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "shell/theme.h"
#include "shell/update_check.h"

namespace
{

// A folder of its own per process, made once and removed at exit; every reader reads the input
// from a file in it.
char fuzz_folder_path[64];

std::string fuzz_folder()
{
    // The path doubles as the "already made" flag: its first character is zero only before the
    // first call.
    if (!fuzz_folder_path[0])
    {
        // mkdtemp fills in the X's in place. Only its success registers the removal at exit, so
        // the /tmp fallback is never deleted.
        std::strcpy(fuzz_folder_path, "/tmp/lumora_fuzz_XXXXXX");
        if (mkdtemp(fuzz_folder_path))
            std::atexit(
                []
                {
                    // The error_code overload reports a failed removal here instead of throwing
                    // during exit.
                    std::error_code e;
                    std::filesystem::remove_all(fuzz_folder_path, e);
                });
        else
            std::strcpy(fuzz_folder_path, "/tmp");
    }
    return fuzz_folder_path;
}

void write_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Results are ignored throughout: a reader may reject the bytes, and only a crash or a sanitizer
// report counts as a finding.
void fuzz_files(const uint8_t *data, size_t size)
{
    const std::string folder = fuzz_folder();
    // The folder doesn't change within a process, so it is set once, before the session and
    // settings paths are asked for below.
    static bool pointed = false;
    if (!pointed)
    {
        set_settings_folder(utf8_to_utf16(folder).c_str());
        pointed = true;
    }
    const std::string file = folder + "/input";
    write_file(file, data, size);
    const std::u16string path = utf8_to_utf16(file);

    read_preferences_file(path.c_str());
    load_theme(path.c_str());
    load_color_management_file(path.c_str());
    set_default_favorites(path.c_str());
    int32_t major = 0, minor = 0, build = 0;
    read_version_file(path.c_str(), &major, &minor, &build);

    char16_t session_path[path_buffer_size];
    // load_session_state takes no path, so the bytes are first written to the path reported for
    // the session file. Zero means the path was obtained.
    if (!get_session_state_path(session_path))
    {
        write_file(utf16_to_utf8(session_path), data, size);
        load_session_state();
    }
    char16_t settings_path[path_buffer_size];
    // "Fuzz", "Loaded" and ".fuzz" must stay the same in both calls, though their order differs,
    // so that the loader is asked for the file just written.
    if (!build_settings_path(settings_path, u"Fuzz", u"Loaded", u".fuzz"))
    {
        write_file(utf16_to_utf8(settings_path), data, size);
        arg_list args;
        load_settings_file(&args, u"fuzz", u"Loaded", u"Fuzz", u".fuzz", u"Load Settings");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    batch_running = 1; // reports show nothing
    fuzz_files(data, size);
    return 0;
}
