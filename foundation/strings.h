// Wide-string helpers and item lists.  Copy routines take the source before the destination.
//
// An item list is a wide text holding its items one after another, each NUL-terminated, with
// U+0001 directly after the last item's NUL; an empty list is U+0001 alone.
#pragma once

#include <cstddef>

size_t get_text_length(const char16_t *text);
size_t get_narrow_text_length(const char *text);
// Copies min(length, n) characters and a NUL: the destination needs n + 1.  Returns 0.
int copy_text(const char16_t *source, char16_t *destination, size_t n);
// Move n characters or bytes; the two ranges may overlap.
void copy_chars(const char16_t *source, char16_t *destination, size_t n);
void copy_bytes(const void *source, void *destination, size_t n);
void fill_bytes(void *buffer, size_t n, int value);
void fill_chars(char16_t *buffer, size_t n, char16_t c);
bool is_same_text(const char16_t *a, const char16_t *b);
bool is_same_narrow_text(const char *a, const char *b);
// Equal after mapping a-z to A-Z; other characters must be identical.
bool is_same_text_nocase(const char16_t *a, const char16_t *b);
// "text" loses its enclosing '"' pair (two characters at least); anything else is left alone.
void strip_quotes(char16_t *text);
// A source of at most n characters is copied whole; a longer one becomes its first k
// characters, "..." and its last k, k = (n - 3) / 2.  destination holds n + 1.
void shorten_text_middle(const char16_t *source, char16_t *destination, size_t n);
// UTF-16 to UTF-8 into size bytes (terminator included); true when it had to be cut (at a
// character boundary).
bool convert_to_narrow(const char16_t *text, char *destination, size_t size);
// UTF-8 to UTF-16, at most n characters and a NUL; true when it had to be cut.
bool convert_to_wide(const char *text, char16_t *destination, size_t n);
// n 16-bit values copied with their bytes exchanged.
void swap_bytes16(const void *source, void *destination, size_t n);

// Item lists.
int count_list_items(const char16_t *list);
// Item i; an index past the last item gives an empty text.
const char16_t *get_list_item(const char16_t *list, int i);
// Index of the first item exactly equal to text, -1 when none.
int find_list_item(const char16_t *list, const char16_t *text);
// Characters before the closing U+0001.
int get_item_list_length(const char16_t *list);
// Sorts items 1 .. n-1 ignoring the case of a-z; item 0 stays first.
void sort_list_items(char16_t *list);

// The low 16 bits of value as four upper-case hexadecimal digits and a NUL (out holds 5).
void format_hex4(unsigned value, char16_t *out);
