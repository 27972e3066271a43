// The user's "silent" preference (1: no beeps), read by the beep.  Stands alone until the
// preferences record holds it.
#pragma once

extern int preference_silent;
