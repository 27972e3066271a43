// State of a running batch, read program-wide.
#pragma once

// Nonzero while a batch runs: message boxes show nothing and commands are refused.
extern int batch_running;
