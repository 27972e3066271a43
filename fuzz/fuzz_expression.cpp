// The expression evaluator on arbitrary text.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/expression.h"
#include "foundation/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Bytes as characters, so that the operators and digits are easy to reach.
    std::vector<char16_t> text(size + 1);
    for (size_t i = 0; i < size; i++)
        text[i] = data[i] == 0xE2 ? u'\u2033' : char16_t(data[i]);
    text[size] = 0;
    begin_c_number_format();
    double v = 1;
    if (eval_expression(text.data(), &v))
    {
        if (v != 0)
            __builtin_trap();
    }
    else if (!std::isfinite(v))
        __builtin_trap();
    int n;
    eval_expression_int(text.data(), &n);
    end_c_number_format();
    return 0;
}
