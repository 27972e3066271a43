// Arithmetic typed into numeric fields: numbers, + - * / ^, parentheses, the bitwise
// operators not, and, or, xor, << and >> on 32-bit unsigned values, and the functions abs,
// sqrt, log, ln, sin, cos, tan, atan2, atan, asin, acos, exp, mod, hypot, int and the
// constants pi and e.  Angles are in degrees; function arguments are separated by the current
// thousands separator.
#pragma once

// False on success with the value; true on failure with 0.  User-interface thread only.
bool eval_expression(const char16_t *text, double *value);
// The same, rounded halves away from zero.
bool eval_expression_int(const char16_t *text, int *value);
