#include "image/pixel_messages.h"

int report_pixel_error(const char16_t*) { return 1; }
