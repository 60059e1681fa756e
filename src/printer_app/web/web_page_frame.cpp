#include "printer_app/web/web_page_frame.h"

#include "printer_app/web/web_response.h"

namespace vellumix::printer_app {
namespace {

// Beside PAPPL's /style.css. Long addresses, commands and file names have
// no spaces to break at; below 640 px the tables become one block a row,
// each value with its column's name, since a phone has no room for six
// columns; the body ends with room for the fixed footer (on phones PAPPL's
// own sheet unfixes it).
constexpr char kStyle[] = R"(<style>
body { padding-bottom: 3em; }
.content { overflow-wrap: anywhere; }
code.address, code.command { display: block; white-space: pre-wrap; overflow-wrap: anywhere; }
table.list { width: 100%; table-layout: auto; }
table.list td { overflow-wrap: anywhere; white-space: normal; }
table.list form { margin: 0; }
p.pages a { margin-right: 1em; }
@media (max-width: 640px) {
  table.list thead { display: none; }
  table.list, table.list tbody, table.list tr, table.list td { display: block; width: auto; }
  table.list tr { border-bottom: solid 1px #999; padding: 0.5em 0; }
  table.list td { border: none; padding: 0.1em 0; }
  #pdfs td:nth-child(2)::before { content: "Size: "; }
  #pdfs td:nth-child(3)::before { content: "Pages: "; }
  #pdfs td:nth-child(4)::before { content: "Made: "; }
  #pdfs td:nth-child(3):empty, #pdfs td:nth-child(3):empty::before { display: none; }
  #jobs td:nth-child(2)::before { content: "Title: "; }
  #jobs td:nth-child(3)::before { content: "Ended: "; }
}
</style>
)";

}  // namespace

void page_start(pappl_client_t* client, const char* title) {
  char name[256] = "";
  papplSystemGetName(papplClientGetSystem(client), name, sizeof name);
  papplClientHTMLPrintf(client,
                        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                        "<title>%s - %s</title>\n"
                        "<link rel=\"shortcut icon\" href=\"/favicon.png\" type=\"image/png\">\n"
                        "<link rel=\"stylesheet\" href=\"/style.css\">\n"
                        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n",
                        title, name);
  papplClientHTMLPuts(client, kStyle);
  papplClientHTMLPuts(client,
                      "</head>\n<body>\n<div class=\"header\"><div class=\"row\"><div class=\"col-12 nav\">"
                      "<a class=\"btn\" href=\"/\"><img src=\"/navicon.png\" alt=\"Home\"></a> "
                      "<a class=\"btn\" href=\"/pdfs\">Your PDFs</a></div></div></div>\n");
}

void page_end(pappl_client_t* client) {
  const char* footer = papplSystemGetFooterHTML(papplClientGetSystem(client));
  // The footer is the operator's HTML, as PAPPL's own pages show it.
  papplClientHTMLPuts(client, "<div class=\"footer\"><div class=\"row\"><div class=\"col-12\">");
  if (footer != nullptr) papplClientHTMLPuts(client, footer);
  papplClientHTMLPuts(client, "</div></div></div>\n</body>\n</html>\n");
  end_private_body(client);
}

}  // namespace vellumix::printer_app
