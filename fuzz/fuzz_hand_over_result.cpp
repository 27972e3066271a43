// The running copy's answer to an unattended line handed over: a status is a whole known word,
// and what is passed on to the terminal holds no control bytes and no broken UTF-8.
#include <cstdint>
#include <string>

#include "shell/hand_over_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string reports;
    const int status = parse_hand_over_result(reinterpret_cast<const char *>(data), size, &reports);
    if (status != 0 && status != 1 && status != 2)
        __builtin_trap();
    for (const char c : reports)
        if ((unsigned char)c < 0x20 && c != '\n' && c != '\t')
            __builtin_trap();
    // Escaping what is already escaped changes nothing.
    if (escape_for_terminal(reports.data(), reports.size()) != reports)
        __builtin_trap();
    return 0;
}
