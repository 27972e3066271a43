// The shared reader of the controls' small versioned text files ("Curve 1.0" and the like):
// a header line of the name and a version, then one item per line up to "end".
#pragma once

#include "foundation/files.h"
#include "foundation/versioned_file.h"

// Reads the whole file (the handle is closed in every case) with the settings number format,
// checks the header and hands every later line to the handler.  True on failure, also when the
// lines run out before the handler ends the file.
bool read_record_file(os_file file, const char16_t *name, double version, const char16_t *kind,
                      record_line_handler handler, void *data);

// The words of the point-curve files' "style" line, by style 0..3.
extern const char16_t *const curve_style_words[4];

// Writes a point-curve file ("Curve 1.0", "FloatCurve 1.0"): the header, "npts", "style", a
// "point" line for each of the first count points (whole numbers, or four decimals), "end".
// UTF-8 with a byte-order mark, CR LF, settings number format, written through a file_write.
// True on failure; the old file is then untouched.
bool write_curve_file(const char16_t *path, const char16_t *header, int count, int style, const double *x,
                      const double *y, bool whole_numbers);
