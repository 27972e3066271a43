// Stands in for libFuzzer outside fuzzing builds: feeds the target the files named on the
// command line, or else a fixed set of generated inputs, so that every target runs in CI;
// `--generated` before the files feeds both.  In a program linked with libFuzzer, `--generated`
// feeds the generated inputs, then libFuzzer runs the files named after it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "platform/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace
{

uint32_t next_random(uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Inputs are built from a small alphabet of bytes the parsers care about, plus random bytes.
std::vector<uint8_t> make_input(uint32_t &state)
{
    static const uint8_t alphabet[] = {' ',  '\t', '"',  '0',  '1',  '9',  '.', ',',  '-',  '+',  'e',
                                       'x',  '(',  ')',  '^',  '*',  '/',  'a', 'z',  0xE2, 0x80, 0xB3,
                                       0xB4, 0xFF, 0xFE, 0xEF, 0xBB, 0xBF, 0,   '\r', '\n', '%'};
    std::vector<uint8_t> data(next_random(state) % 300);
    for (auto &b : data)
    {
        uint32_t r = next_random(state);
        b = (r & 3) ? alphabet[(r >> 8) % sizeof alphabet] : uint8_t(r >> 16);
    }
    return data;
}

// Settings files a target reads or writes (a mask's "Default" settings, say) go to a private
// folder that goes at exit: left unset, the folder is empty and its files land in the root.
std::string private_settings;

void remove_private_settings()
{
    std::error_code ignored;
    std::filesystem::remove_all(private_settings, ignored);
}

void use_private_settings_folder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return;
    private_settings = pattern;
    std::atexit(remove_private_settings);
    set_settings_folder(utf8_to_utf16(private_settings).c_str());
}

void replay_generated()
{
    uint32_t state = 0x9E3779B9u;
    for (int i = 0; i < 3000; i++)
    {
        std::vector<uint8_t> data = make_input(state);
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
}

} // namespace

#ifdef LUMORA_LIBFUZZER
// Linked into a libFuzzer program, which reads files itself: only `--generated` is ours.  The
// generated inputs run first; files named after it are then left to libFuzzer, so that the seeds
// replay in the same process rather than paying the sanitizers' start-up again.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    use_private_settings_folder();
    if (*argc >= 2 && std::strcmp((*argv)[1], "--generated") == 0)
    {
        replay_generated();
        if (*argc == 2)
            std::exit(0); // left alone with no files, libFuzzer would start searching
        for (int i = 1; i + 1 < *argc; i++)
            (*argv)[i] = (*argv)[i + 1];
        --*argc;
        (*argv)[*argc] = nullptr;
    }
    return 0;
}
#else
int main(int argc, char **argv)
{
    use_private_settings_folder();
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--generated") == 0)
    {
        replay_generated();
        first = 2;
    }
    else if (argc == 1)
        replay_generated();
    for (int i = first; i < argc; i++)
    {
        FILE *f = std::fopen(argv[i], "rb");
        if (!f)
        {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            return 2;
        }
        std::vector<uint8_t> data;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            data.push_back(uint8_t(c));
        std::fclose(f);
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    return 0;
}
#endif
