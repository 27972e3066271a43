// Settings command lines: splitting a line into tokens and looking values up by key.
//
// Tokens are separated by blanks and tabs.  A token opening with U+2034, U+2033 or '"' runs to
// the next single occurrence of the same character; that character doubled inside stands for
// itself once (writers never put two quoted tokens side by side, so older files never hold a
// doubled quote that meant anything).  The other two quote characters may stand inside it.  The character after a closing quote starts the next token.  Any other
// token runs to the next blank, tab or the end; quotes inside it are ordinary characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct arg_list;
// Frees the arrays and leaves the empty record; safe on an empty record and twice.
void free_args(arg_list *args);

// A split line.  tokens[i] points into text_buffer; both belong to the record, which frees them
// when it goes out of scope or is split again, so no exit of its owner frees it by hand.
struct arg_list
{
    int count = 0;
    char16_t **tokens = nullptr;
    char16_t *text_buffer = nullptr;

    arg_list() = default;
    arg_list(const arg_list &) = delete;
    arg_list &operator=(const arg_list &) = delete;
    ~arg_list() { free_args(this); }
};

// Fills args from line (null or empty gives the empty record), freeing what it held.  An unclosed quote is reported
// once ("Missing quote") and its token takes the rest of the line.
void split_args(arg_list *args, const char16_t *line);
// The same without a word about a quote left open; true when one was (the line is not whole).
bool split_args_quietly(arg_list *args, const char16_t *line);
// The first pass of split_args: counts tokens and characters, reports an unclosed quote and
// allocates the zero-filled arrays in place of what args held.  Returns the character total.
int count_args(arg_list *args, const char16_t *line);

// Lookups.  Each searches tokens[0 .. count-1] for the first token exactly equal to key and
// takes the token after it as the value.  The result is false when the key was found with a
// value (and the value parsed), true otherwise; a key that is the last token counts as
// missing.  On a missing key the outputs are untouched.
bool find_arg(int count, const char16_t *const *tokens, const char16_t *key, int *index);
// The value's length plus one.
bool get_arg_size(int count, const char16_t *const *tokens, const char16_t *key, int *size);
// parse_int of the value; a bad value leaves the digits read so far in value.
bool get_int_arg(int count, const char16_t *const *tokens, const char16_t *key, int *value);
// parse_double of the value (settings form inside begin/end_c_number_format).
bool get_double_arg(int count, const char16_t *const *tokens, const char16_t *key, double *value);
// Whether get_int_arg or get_double_arg met, since the last call on this thread, a value that
// is a number but no finite one of its type ("nan", "inf", "1e999", digits beyond an int):
// readers of settings refuse such a line rather than read the value as absent.
bool take_unusable_number();
// Copies at most n characters of the value and a NUL (dest holds n + 1); longer values are cut.
bool get_string_arg(int count, const char16_t *const *tokens, const char16_t *key, char16_t *dest, int n);
// A colour written as the hex of r | g << 8 | b << 16; a bad value leaves r, g, b untouched.
bool get_color_arg(int count, const char16_t *const *tokens, const char16_t *key, int *r, int *g, int *b);
// As get_color_arg, but the value "ffffffff" means no colour: none = 1 and r = g = b = 0.
bool get_optional_color_arg(int count, const char16_t *const *tokens, const char16_t *key, int *r, int *g, int *b,
                            int *none);
// An optional colour followed by two doubles x and y (read only when a colour was given).
bool get_color_and_point_arg(int count, const char16_t *const *tokens, const char16_t *key, int *r, int *g, int *b,
                             int *none, double *x, double *y);

// The first max_length characters of text between two quote characters, each quote
// character inside doubled: split_args gives the text back whole, whatever it holds.
std::u16string quote_text(const char16_t *text, char16_t quote, size_t max_length = SIZE_MAX);
// The same, quoted with U+2033 unless the text holds one, then '"', then U+2034 (which scripts
// and workspaces quote whole lines with, so it comes last); a text holding all three is
// quoted with U+2033, doubled inside.
std::u16string quote_token(const char16_t *text, size_t max_length = SIZE_MAX);
