#include "controls/help_topics.h"

#include "foundation/format_text.h"

uint32_t html_help_cookie = 0;

void init_html_help()
{
    html_help_cookie = 0;
}

void show_help_topic(int)
{
    // No help viewer or help file to open: every topic, a window without one included, gets
    // the same answer.
    report_error(u"This help topic currently unavailable");
}

void show_default_help_topic()
{
    show_help_topic(default_help_topic);
}

void close_html_help()
{
    html_help_cookie = 0;
}
