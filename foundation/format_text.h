// The program's own formatted text: a small printf dialect over UTF-16, and the error and
// warning message boxes built on it.
//
// Conversions: %d (int), %x (hex of an int), %, (int with thousands grouping), %f (double,
// fixed point, the digits give the decimal count, 4 by default), %s (char16_t text), %c (one
// character), %%.  Digits and a 'z' flag may stand between '%' and the conversion: for d, x and
// , the digits are a field width ("**" when the number does not fit) and z pads with zeros; for
// f, z strips trailing zeros.  '\n', '\r', '\t' and '\<any>' are escapes of the format only.
// An unknown conversion vanishes with its '%' and takes no argument.
//
// Every call is bounded by the size of the output buffer (terminator included): the text is
// cut at the buffer's end and always NUL-terminated.  Arguments are normalised by the templates
// below (any integer becomes int, any floating value double), so passing a size_t or a float
// is safe.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <type_traits>

#include "platform/win/win_types.h"

// The size of the buffer messages are formatted into, terminator included.
constexpr size_t message_buffer_size = 10000;

// Formats into out (size characters, terminator included); returns the number of characters
// written before the NUL.
int format_text_va(char16_t *out, size_t size, const char16_t *format, va_list args);
int format_text_c(char16_t *out, size_t size, const char16_t *format, ...);

// Beep (unless silenced), format the message and show it in a box captioned "Error" or
// "Warning" with an OK button.  Return the box's answer: 1, also during a batch when nothing
// is shown, so that callers can return it as their failure result.
// The window that owns the message boxes (the frame), set once it exists.
void set_message_owner(HWND owner);
int report_error_va(const char16_t *format, va_list args);
int report_warning_va(const char16_t *format, va_list args);
int report_error_c(const char16_t *format, ...);
int report_warning_c(const char16_t *format, ...);
// The one answer of a command whose part of the program is not built yet: a warning naming it
// ("<what> is not available yet."), never a silent no-op.  Returns the box's answer.
int report_not_available_yet(const char16_t *what);

// A double as fixed-point text with the current decimal separator.  decimals is clamped to
// 0..15 (except for zero, which writes all the zeros asked for that fit); strip removes
// trailing zeros after the separator.  Numbers too large for the decimals give "*".  40
// characters always suffice for non-zero values.  Returns the length.
int format_double(double x, char16_t *out, size_t size, int decimals, bool strip);
// Decimal text of a 32-bit int; out must hold 12 characters.  Returns the length.
int format_int(int value, char16_t *out);
// Lower-case hexadecimal of the int taken as unsigned, no leading zeros; out must hold 9.
int format_hex(int value, char16_t *out);

namespace format_detail
{

// Brings every argument to the type the dialect reads: int, double or a pointer.
template<typename T>
inline auto normalize(T value)
{
    if constexpr (std::is_enum_v<T>)
        return static_cast<int>(value);
    else if constexpr (std::is_integral_v<T>)
        return static_cast<int>(value);
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(value);
    else
    {
        static_assert(std::is_pointer_v<T> || std::is_null_pointer_v<T>,
                      "format_text takes ints, doubles and char16_t texts");
        return value;
    }
}

} // namespace format_detail

template<typename... A>
inline int format_text(char16_t *out, size_t size, const char16_t *format, A... args)
{
    return format_text_c(out, size, format, format_detail::normalize(args)...);
}

// For an array the size is known.
template<size_t N, typename... A>
inline int format_text(char16_t (&out)[N], const char16_t *format, A... args)
{
    return format_text_c(out, N, format, format_detail::normalize(args)...);
}

template<typename... A>
inline int report_error(const char16_t *format, A... args)
{
    return report_error_c(format, format_detail::normalize(args)...);
}

template<typename... A>
inline int report_warning(const char16_t *format, A... args)
{
    return report_warning_c(format, format_detail::normalize(args)...);
}
