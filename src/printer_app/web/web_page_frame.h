#pragma once

// The frame of the application's own pages: PAPPL's look (its style sheet,
// header bar and footer) in markup of ours, with the page's language, alt
// text on the home icon, room for the footer and the rules that let the
// pages fit a phone's screen. PAPPL 1.3.1's papplClientHTMLHeader writes
// neither lang nor alt; its own pages (/system, a printer's) keep it.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

// After the answer's head: everything up to the page's own content.
void page_start(pappl_client_t* client, const char* title);
// The footer and the end of the body (and of the chunked answer).
void page_end(pappl_client_t* client);

// Text goes into these pages through papplClientHTMLPrintf's "%s", which
// escapes "&", "<" and '"' (enough for an element and a quoted
// attribute), never through papplClientHTMLPuts.

}  // namespace vellumix::printer_app
