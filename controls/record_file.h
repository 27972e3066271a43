// The shared reader of the controls' small versioned text files ("Curve 1.0" and the like):
// a header line of the name and a version, then one item per line up to "end".
#pragma once

#include "foundation/files.h"

// What a line handler makes of its line.
enum class record_line
{
    more,    // read on
    end,     // the file ends successfully here
    invalid, // the file is invalid
};
// Line handler: tokens of one non-empty line after the header.
typedef record_line (*record_line_handler)(int count, const char16_t *const *tokens, void *data);

// Reads the whole file (the handle is closed in every case) with the settings number format,
// checks the header and hands every later line to the handler.  True on failure, also when the
// lines run out before the handler ends the file.
bool read_record_file(os_file file, const char16_t *name, double version, const char16_t *kind,
                      record_line_handler handler, void *data);

// Writes lines to a new file: UTF-8 with a byte-order mark, CR LF, settings number format.
// write_line is called with the open file until it returns false.  True only when the file
// cannot be created.
typedef bool (*record_line_writer)(os_file file, int index, void *data);
bool write_record_file(const char16_t *path, record_line_writer write_line, void *data);

// The first lines of the point-curve files: the header, "npts %d" and "style %s" for index 0..2.
// True when index was one of them and its line was written.
bool write_curve_file_head(os_file file, int index, const char16_t *header, int count, const char16_t *style);
