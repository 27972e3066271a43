#include "shell/autosave.h"

void autosave_workspace()
{
}
