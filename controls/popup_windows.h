// The program-wide list of open tool windows, disabled together while a modal box is up.
#pragma once

// A nesting count: the outermost disable disables every listed window, the matching outermost
// enable enables them again.
void disable_popup_windows();
void enable_popup_windows();
