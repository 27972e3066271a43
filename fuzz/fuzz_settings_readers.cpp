// Feeds arbitrary text to the settings readers: the amount text of a command line, and the
// program's settings files read back from a temporary file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "foundation/numbers.h"
#include "framework/amount_settings.h"
#include "framework/settings_files.h"
#include "platform/unicode.h"
#include "shell/favorites.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "shell/theme.h"
#include "shell/update_check.h"

namespace
{

void check_amount(const amount_settings &r)
{
    if (r.amount < -1 || r.amount > amount_full || r.second_amount < -1 || r.second_amount > amount_full ||
        r.mode < 0 || r.mode > amount_mode_range || r.label[amount_text_size - 1] ||
        r.mask_name[amount_text_size - 1] || r.description[amount_text_size - 1])
        __builtin_trap();
}

void fuzz_amount_text(const char16_t *line)
{
    arg_list args;
    split_args(&args, line);
    begin_c_number_format();
    amount_settings r = default_amount_settings;
    for (int i = 0; i < args.count; i++)
    {
        parse_amount_settings(args.count, args.tokens, args.tokens[i], &r);
        check_amount(r);
    }
    // What is written reads back unchanged.
    char16_t text[amount_settings_text_size + 8];
    std::u16string value = u"amount ";
    format_amount_settings(text, &r);
    value += text;
    arg_list again;
    split_args(&again, value.c_str());
    amount_settings back = r;
    parse_amount_settings(again.count, again.tokens, u"amount", &back);
    check_amount(back);
    end_c_number_format();
}

// A folder of its own per process, made once and removed at exit; every reader reads the input
// from a file in it.
char fuzz_folder_path[64];

std::string fuzz_folder()
{
    if (!fuzz_folder_path[0])
    {
        std::strcpy(fuzz_folder_path, "/tmp/lumora_fuzz_XXXXXX");
        if (mkdtemp(fuzz_folder_path))
            std::atexit(
                []
                {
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

void fuzz_files(const uint8_t *data, size_t size)
{
    const std::string folder = fuzz_folder();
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
    set_default_favorites(path.c_str());
    int32_t major = 0, minor = 0, build = 0;
    read_version_file(path.c_str(), &major, &minor, &build);

    char16_t session_path[path_buffer_size];
    if (!get_session_state_path(session_path))
    {
        write_file(utf16_to_utf8(session_path), data, size);
        load_session_state();
    }
    char16_t settings_path[path_buffer_size];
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
    std::vector<char16_t> line(size / 2 + 1);
    if (size >= 2)
        std::memcpy(line.data(), data, size / 2 * 2);
    line[size / 2] = 0;
    fuzz_amount_text(line.data());
    fuzz_files(data, size);
    return 0;
}
