// The running copy's answer to an unattended line handed over: a status is a whole known word,
// what the parser accepts it gives back alike when written again, and what is passed on to the
// terminal holds no control bytes and no broken UTF-8.
#include <cstdint>
#include <string>

#include "shell/hand_over_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string reports;
    const hand_over_answer answer = parse_hand_over_result(text.data(), text.size(), &reports);
    for (const char c : reports)
        if ((unsigned char)c < 0x20 && c != '\n' && c != '\t')
            __builtin_trap();
    // Escaping what is already escaped changes nothing.
    if (escape_for_terminal(reports.data(), reports.size()) != reports)
        __builtin_trap();
    if (answer == hand_over_answer::unknown)
        return 0;
    // An answer is read only from its whole first line: the file begins with its word.
    const std::string word = format_hand_over_result(answer, "");
    if (text.compare(0, word.size(), word) != 0)
        __builtin_trap();
    // Written again, it reads as the same answer with the same reports (a status carries them,
    // the other answers none).
    const bool carries = answer == hand_over_answer::succeeded || answer == hand_over_answer::failed;
    std::string again;
    if (parse_hand_over_result(format_hand_over_result(answer, reports).c_str(),
                               format_hand_over_result(answer, reports).size(), &again) != answer ||
        again != (carries ? reports : ""))
        __builtin_trap();
    return 0;
}
