/*
 * Defines the one shared colour record, all zero until filled.
 */
#include "foundation/theme.h"

theme_record theme;
