/*
 * Defines the one preferences record, all zero until something fills it.
 */
#include "foundation/preferences.h"

preferences_record preferences;
