// Replays random script text into a fresh image tree.  Half the inputs are spliced into a
// valid workspace so that the records' own keys (slot numbers, branch counts, references)
// get mutated values, not only the header.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/batch_state.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "scripts/script_reader.h"

namespace
{

uint8_t run_nothing(image *, image *, int, char16_t **)
{
    return 0;
}

const transformation_entry *find_row(const char16_t *command)
{
    static const transformation_entry any = {
        .command = u"step", .run = run_nothing, .mask_count = -1, .extra_input_count = -1};
    return std::u16string(command) == u"step" ? &any : nullptr;
}

const char seed[] = "workspace_script 1.0\r\n"
                    "top_level_index 1\r\nautorecalc 1\r\n"
                    "image index 1 caption \xE2\x80\xB3"
                    "A\xE2\x80\xB3 comment \xE2\x80\xB3\xE2\x80\xB3 parent -1 bypass 0 "
                    "same_size 0 size_specific 0 n_inputs 0 n_masks 0 command \xE2\x80\xB4step 0 file1 \xE2\x80\xB3"
                    "a\xE2\x80\xB4\xE2\x80\xB4\xE2\x80\xB3\xE2\x80\xB3\"\xE2\x80\xB3\xE2\x80\xB4\r\n"
                    "end_image\r\n"
                    // A caption holding every quote character, its own doubled.
                    "image index 2 caption \xE2\x80\xB3"
                    "B\xE2\x80\xB3\xE2\x80\xB3 \xE2\x80\xB4 \"\xE2\x80\xB3 parent 1 bypass 1 same_size 1 size_specific 0 "
                    "n_inputs 2 n_masks 2 command \xE2\x80\xB4step 0\xE2\x80\xB4\r\n"
                    "  input base_image 2 input_number 1 index 1 caption \xE2\x80\xB3i\xE2\x80\xB3\r\n"
                    "  mask base_image 2 mask_number 1 base_input_index 0 initial_image 1 initial_mask_index -1 "
                    "initial_level 9 caption \xE2\x80\xB3m\xE2\x80\xB3 command \xE2\x80\xB4\xE2\x80\xB4\r\n"
                    "end_image\r\n"
                    "splitter index 3 parent 2 n_branches 2 caption \xE2\x80\xB3S\xE2\x80\xB3\r\n"
                    "side_branch index 4 parent 3 branch_number 1 caption \xE2\x80\xB3"
                    "b\xE2\x80\xB3\r\n"
                    "current_image 2\r\nend 1 1\r\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes;
    if (size > 0 && (data[0] & 1))
    {
        // Overwrite a stretch of the seed at an offset the input chooses.
        bytes = seed;
        size_t at = size > 1 ? (data[1] * 7u) % bytes.size() : 0;
        bytes.replace(at, size - 1 < 24 ? size - 1 : 24, reinterpret_cast<const char *>(data + 1), size - 1);
    }
    else
        bytes.assign(reinterpret_cast<const char *>(data), size);

    static bool once = []
    {
        headless_reset();
        installed_transformation_finder = find_row;
        // Message boxes answer at once.
        batch_running = 1;
        return true;
    }();
    (void)once;
    if (create_image_root())
        return 0;
    std::u16string text = utf8_to_utf16(bytes);
    read_script(text.data(), text.size(), (size & 2) != 0 && size > 0 && (data[0] & 2), u"/tmp/fuzz.workspace");
    current_image = nullptr;
    destroy_image_root();
    return 0;
}
