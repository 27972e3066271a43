/*
 * Hands each message to report_error as an argument, so percent signs stay literal.
 */
#include "image/pixel_messages.h"

#include "foundation/format_text.h"

int report_pixel_error(const char16_t *message)
{
    return report_error(u"%s", message);
}
