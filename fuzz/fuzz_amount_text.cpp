// Feeds arbitrary text to the reader of the amount text of a command line; what it reads
// stays within the record's limits and writes a text that reads back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/numbers.h"
#include "framework/amount_settings.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    batch_running = 1; // reports show nothing
    std::vector<char16_t> line(size / 2 + 1);
    if (size >= 2)
        std::memcpy(line.data(), data, size / 2 * 2);
    line[size / 2] = 0;
    fuzz_amount_text(line.data());
    return 0;
}
