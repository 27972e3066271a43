#pragma once
// Stand-ins for the framework's status popup, until it lands.  The functions are weak
// definitions: the framework's own definitions replace them at link time, and this header then
// gives way to the framework's.

// Shows the program's status popup with the text; nested calls are counted.  The stand-ins
// show nothing.
void show_status(const char16_t *text);
void hide_status();
