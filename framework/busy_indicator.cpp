/*
 * Records whether the busy count is above zero when called.
 */
#include "framework/busy_indicator.h"

int busy_count = 0;
bool last_busy_state = false;

void update_busy_indicator()
{
    last_busy_state = busy_count > 0;
}
