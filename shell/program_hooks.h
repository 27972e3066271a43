// The hook records through which the lower layers reach the subsystems above them (message
// boxes, the image tree's redraws and recomputation, colour management of pixel conversions,
// the settings-file dialogs, the breakpoint loop).  Filled once at start-up by the program and
// by the test programs.
#pragma once

void install_program_hooks();
