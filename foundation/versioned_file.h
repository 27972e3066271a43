// Versioned text files ("Curve 1.0", "ColorManagement 1.0", "CompositionGuide 1" and the
// shell's settings files): a first line of the file's name and its version, then one item per
// line, usually up to "end".  One reader for all of them.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/files.h"

// What a line handler makes of its line.
enum class record_line
{
    more,    // read on
    end,     // the file ends successfully here
    invalid, // the file is invalid
};
// Line handler: tokens of one non-empty line after the first (count >= 1).
typedef record_line (*record_line_handler)(int count, const char16_t *const *tokens, void *data);

struct versioned_format
{
    const char16_t *name; // the first token of the first line
    double version;       // the version this program writes
    const char16_t *kind; // how a version warning names the file
    // The first line holds exactly the name and the version; otherwise it need only start
    // with the name.
    bool exact_header = true;
};

// Warns when version_text is not a number or differs from expected; kind names the file.
void check_settings_version(const char16_t *version_text, double expected, const char16_t *kind);
// Between these (they nest) each distinct version warning is given once: a script of many
// lines from another version warns once per load, not once a line.
void begin_version_warnings_once();
void end_version_warnings_once();

// Reads text (lines are cut in place): checks the first non-empty line against the format
// (another version only warns), then hands every later non-empty line, split into tokens, to
// the handler in the settings number format until it answers end or invalid.  True on
// failure: a wrong first line (then *wrong_header is set, when given), an invalid line, text
// that ends before the handler ends it, or text holding a NUL (no line is handled then).
bool read_versioned_text(char16_t *text, size_t length, const versioned_format &format, record_line_handler handler,
                         void *data, bool *wrong_header = nullptr);
// The same over a whole text file (the handle is closed in every case) or a named one.
bool read_versioned_file(os_file file, const versioned_format &format, record_line_handler handler, void *data,
                         bool *wrong_header = nullptr);
bool read_versioned_file_by_name(const char16_t *path, const versioned_format &format, record_line_handler handler,
                                 void *data, bool *wrong_header = nullptr);

// A settings file about to be reset to its defaults keeps what the user had set in it: it is
// renamed to its name and ".damaged" (replacing an older one) before the defaults are written.
// True when it could not be kept; the caller then leaves the file as it is.
bool keep_damaged_settings_file(const char16_t *path);
// The name a damaged settings file is kept under.
std::u16string damaged_settings_file_name(const char16_t *path);
