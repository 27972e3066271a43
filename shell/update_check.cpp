#include "shell/update_check.h"

#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "scripts/keyed_file.h"

namespace
{

struct version_numbers
{
    int32_t *major;
    int32_t *minor;
    int32_t *build;
};

bool handle_update_check_line(void *context, int count, const char16_t *const *tokens)
{
    version_numbers *v = static_cast<version_numbers *>(context);
    if (count < 2)
        return false;
    if (is_same_text(tokens[0], u"major"))
        parse_int(tokens[1], v->major);
    else if (is_same_text(tokens[0], u"minor"))
        parse_int(tokens[1], v->minor);
    else if (is_same_text(tokens[0], u"build"))
        parse_int(tokens[1], v->build);
    return false;
}

} // namespace

bool read_version_file(const char16_t *path, int32_t *major, int32_t *minor, int32_t *build)
{
    *major = *minor = *build = 0;
    version_numbers v{major, minor, build};
    return read_keyed_file(path, u"Version", 1.0, u"Version Information", handle_update_check_line, &v);
}
