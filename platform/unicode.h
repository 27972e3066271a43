// Conversions between the program's UTF-16 text and the UTF-8 of the operating system.
#pragma once

#include <string>
#include <string_view>

// A byte that is not valid UTF-8 becomes a lone surrogate U+DC80..U+DCFF and goes back to the
// same byte, so any name the system gives reads and writes unchanged; other unpaired surrogates
// become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
std::string utf16_to_utf8(const char16_t *text);
std::u16string utf8_to_utf16(std::string_view text);
