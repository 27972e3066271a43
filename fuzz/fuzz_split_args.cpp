// Splits arbitrary text into settings tokens and looks keys up in it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"

// Turns the bytes into a terminated UTF-16 line, splits it, and uses each token as a key for the
// lookups over that same token list, trapping on an impossible token total or index.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    batch_running = 1; // "Missing quote" shows nothing
    std::vector<char16_t> line(size / 2 + 1);
    if (size >= 2)
        std::memcpy(line.data(), data, size / 2 * 2);
    line[size / 2] = 0;
    arg_list args;
    split_args(&args, line.data());
    size_t total = 0;
    for (int i = 0; i < args.count; i++)
        total += get_text_length(args.tokens[i]) + 1;
    // Each token costs its length plus a terminator, so 10 bytes, 5 characters, allow a total of 6
    // at most.
    if (total > size / 2 + 1)
        __builtin_trap();
    begin_c_number_format();
    for (int i = 0; i < args.count; i++)
    {
        const char16_t *key = args.tokens[i];
        int n, index, r, g, b, none;
        double x, y;
        char16_t text[8];
        // find_arg returns false when it finds the key; a hit at index 0 traps as well.
        if (!find_arg(args.count, args.tokens, key, &index) && (index <= 0 || index >= args.count))
            __builtin_trap();
        get_int_arg(args.count, args.tokens, key, &n);
        get_double_arg(args.count, args.tokens, key, &x);
        get_arg_size(args.count, args.tokens, key, &n);
        get_string_arg(args.count, args.tokens, key, text, 7);
        get_color_and_point_arg(args.count, args.tokens, key, &r, &g, &b, &none, &x, &y);
    }
    end_c_number_format();
    return 0;
}
