// The running copy's answer to an unattended line handed over: a status is a whole known word,
// and what is passed on to the terminal holds no control bytes and no broken UTF-8.
#include <cstdint>
#include <string>

#include "shell/hand_over_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string reports;
    const hand_over_answer answer = parse_hand_over_result(reinterpret_cast<const char *>(data), size, &reports);
    if (answer != hand_over_answer::succeeded && answer != hand_over_answer::failed &&
        answer != hand_over_answer::started && answer != hand_over_answer::not_taken &&
        answer != hand_over_answer::unknown)
        __builtin_trap();
    for (const char c : reports)
        if ((unsigned char)c < 0x20 && c != '\n' && c != '\t')
            __builtin_trap();
    // Escaping what is already escaped changes nothing.
    if (escape_for_terminal(reports.data(), reports.size()) != reports)
        __builtin_trap();
    return 0;
}
