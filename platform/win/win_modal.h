#pragma once

// How many modal dialogs' loops run now, one inside another.
int modal_dialog_depth();
