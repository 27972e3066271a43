// Runs a transformation's run entry on a command line, as a replay does.
#pragma once

#include <string>

#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "image/image_record.h"

inline uint8_t run_line(transformation_run_entry run, image *input, image *output, const std::u16string &line)
{
    arg_list args;
    split_args(&args, line.c_str());
    const uint8_t result = run(input, output, args.count, args.tokens);
    free_args(&args);
    return result;
}

// The amount key of a line: v1, the amount and second amount as fractions, mode, flag, texts.
inline std::u16string amount_key(const char16_t *first, const char16_t *second, int mode)
{
    return std::u16string(u" amount v1 ") + first + u" " + second + u" " + char16_t(u'0' + mode) +
           u" 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033";
}
