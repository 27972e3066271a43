// Number parsing and the program-wide number format.
//
// Settings text always uses '.' as decimal and ',' as thousands separator; what the user sees
// and types uses the locale's.  One flag selects the form: begin_c_number_format switches to
// the settings form, end_c_number_format back to the locale form (no nesting count).  The flag
// starts in the settings form; start-up switches it to the locale form once.
#pragma once

#include <cstdint>

void begin_c_number_format();
void end_c_number_format();
// True while the settings form is in force.
bool is_c_number_format();

// The separators of the current form.
char16_t get_decimal_separator();
char16_t get_thousands_separator();
// Start-up sets the locale's separators here.
void set_locale_separators(char16_t decimal, char16_t thousands);

// Reads a real number at *position (sign, digits with thousands separators, one decimal
// separator, one '%' anywhere among the digits, an exponent of up to three digits) and moves
// the position past it.  True on failure; value then holds the mantissa read so far.
bool scan_number(const char16_t **position, double *value);
// The whole text must be one number.  value holds what was read even on failure.
bool parse_double(const char16_t *text, double *value);
// An optional sign and decimal digits, nothing else.  True on failure (value holds the digits
// read so far) and when the number does not fit 32 bits ("2147483648" alone is taken as the
// most negative int, as stored files hold it).
bool parse_int(const char16_t *text, int *value);
// Hexadecimal digits and blanks; only the last eight digits count.  True on any other
// character, value then untouched.  An empty text gives 0.
bool parse_hex(const char16_t *text, uint32_t *value);
