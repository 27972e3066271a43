// Feeds arbitrary bytes to the readers of files that come from outside the program for printing
// and raw development: card layout files, printer curve files, lens profiles and the lines of
// the lens database's XML files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "foundation/batch_state.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "print/printer_curves.h"
#include "raw/lens_corrections.h"
#include "raw/lens_database.h"
#include "transformations/generated/card_layout.h"

namespace
{

// The bytes as a file of their own, removed when done.
struct print_raw_fuzz_file
{
    char path[40] = "/tmp/lumora_fuzz_print_raw_XXXXXX";
    std::u16string wide;
    bool written = false;

    print_raw_fuzz_file(const uint8_t *data, size_t size)
    {
        const int fd = mkstemp(path);
        if (fd < 0)
            return;
        written = size == 0 || write(fd, data, size) == ssize_t(size);
        close(fd);
        wide = utf8_to_utf16(path);
    }
    ~print_raw_fuzz_file() { std::remove(path); }
};

std::u16string fuzz_text(const uint8_t *data, size_t size)
{
    return utf8_to_utf16(std::string(reinterpret_cast<const char *>(data), size));
}

void fuzz_card_layout(const uint8_t *data, size_t size)
{
    const std::u16string text = fuzz_text(data, size);
    card_layout layout;
    set_default_card_layout(&layout);
    read_card_layout_text(text.c_str(), &layout);
}

void fuzz_printer_curve(const uint8_t *data, size_t size)
{
    print_raw_fuzz_file file(data, size);
    uint8_t tables[3][256];
    if (file.written)
        load_printer_curve_tables(file.wide.c_str(), tables);
}

void fuzz_lens_profile(const uint8_t *data, size_t size)
{
    print_raw_fuzz_file file(data, size);
    lens_profile profile{};
    if (file.written && !read_lens_profile(file.wide.c_str(), &profile))
        free_lens_profile(&profile);
}

void fuzz_lens_xml_line(const uint8_t *data, size_t size)
{
    const std::u16string line = fuzz_text(data, size);
    char16_t text[257];
    get_xml_element_text(line.c_str(), u"<model>", text);
    get_xml_attribute(line.c_str(), u"focal=\"", text);
    char16_t words[16][64];
    split_lens_name_words(line.c_str(), words, 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // questions answer at once, reports show nothing
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    switch (data[0] & 3)
    {
    case 0: fuzz_card_layout(data + 1, size - 1); break;
    case 1: fuzz_printer_curve(data + 1, size - 1); break;
    case 2: fuzz_lens_profile(data + 1, size - 1); break;
    default: fuzz_lens_xml_line(data + 1, size - 1); break;
    }
    return 0;
}
