// Help topics: the page "<topic>.html" of a "help" folder beside the program, opened by the
// desktop.  The program ships no help pages; without them every topic says it is unavailable.
#pragma once

#include <cstdint>

// The context id of windows that have no topic, and the default topic of the Help menu.
constexpr int no_help_topic = -1;
constexpr int default_help_topic = 490;

extern uint32_t html_help_cookie;

void init_html_help();
void show_help_topic(int context_id);
void show_default_help_topic();
void close_html_help();
