// Feeds arbitrary text as a line of the lens database's XML files to the readers of its
// elements and attributes, and to the splitter of lens names.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_scratch_file.h"
#include "raw/lens_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::u16string line = fuzz_text(data, size);
    char16_t text[257];
    get_xml_element_text(line.c_str(), u"<model>", text);
    get_xml_attribute(line.c_str(), u"focal=\"", text);
    char16_t words[16][64];
    split_lens_name_words(line.c_str(), words, 16);
    return 0;
}
