#include "printer_app/web/web_home_page.h"

#include <string>
#include <vector>

#include "printer_app/core/app_context.h"
#include "printer_app/web/web_login.h"
#include "printer_app/web/web_pdfs_page.h"

// PAPPL 1.3.1's home page, with the system's settings and printers.
extern "C" void _papplSystemWebHome(pappl_client_t* client, pappl_system_t* system);

namespace vellumix::printer_app {
namespace {

constexpr char kSystemPath[] = "/system";

// For a command the reader copies into a shell.
std::string single_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void collect_name(pappl_printer_t* printer, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back(papplPrinterGetName(printer));
}

bool home_page(pappl_client_t* client, void* data) {
  auto* system = static_cast<pappl_system_t*>(data);
  std::vector<std::string> printers;
  papplSystemIteratePrinters(system, collect_name, &printers);
  // The name and port the reader reached this page by, which PAPPL's Host:
  // check accepted and from which it builds printer-uri-supported: the
  // system's own name is the machine's, which a loopback server does not
  // answer under.
  const std::string host = papplClientGetHostName(client);
  const int port = papplClientGetHostPort(client);
  const bool tls = app_context().settings.network_listening();
  const std::string base = std::string(tls ? "ipps://" : "ipp://") + host + ":" + std::to_string(port);

  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
  papplClientHTMLHeader(client, "PDF printer", 0);
  papplClientHTMLPuts(client,
                      "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">\n"
                      "<h1 class=\"title\">vellumix PDF printer</h1>\n"
                      "<p id=\"what\">This is a virtual printer: every job printed to it becomes a PDF file on this "
                      "server, in the folder of the account that printed it (the backend's configuration names "
                      "the folder; by default <code>/var/spool/vellumix/</code><i>account</i>). Phones, tablets "
                      "and computers print to it without a driver (IPP Everywhere); each print asks for the "
                      "password of your account on this server.</p>\n"
                      "<p><a class=\"btn\" href=\"/pdfs\">Your PDFs</a> lists the PDFs your jobs made, to "
                      "download or delete them, and what became of each of your jobs.</p>\n"
                      "<h2 class=\"title\">How to print here</h2>\n");
  if (printers.empty()) papplClientHTMLPuts(client, "<p>No printer has been set up yet.</p>\n");
  for (const std::string& name : printers) {
    const std::string address = base + "/ipp/print/" + name;
    papplClientHTMLPrintf(client,
                          "<h3>%s</h3>\n<p>Printer address: <code class=\"address\">%s</code></p>\n"
                          "<p>A CUPS queue for it (on this or another machine):<br>"
                          "<code class=\"command\">lpadmin -p %s -E -m everywhere -v %s</code></p>\n",
                          name.c_str(), address.c_str(), single_quoted(name).c_str(), single_quoted(address).c_str());
  }
  papplClientHTMLPrintf(client,
                        "<h2 class=\"title\">Administration</h2>\n<p>The server's settings and its printers: "
                        "<a href=\"%s\">Administration</a> (administrators only).</p>\n"
                        "</div></div></div>\n",
                        kSystemPath);
  papplClientHTMLFooter(client);
  return true;
}

bool system_page(pappl_client_t* client, void* data) {
  if (!web_admin_or_redirect(client)) return true;
  _papplSystemWebHome(client, static_cast<pappl_system_t*>(data));
  return true;
}

}  // namespace

void add_home_pages(pappl_system_t* system) {
  papplSystemAddResourceCallback(system, "/", "text/html", home_page, system);
  papplSystemAddResourceCallback(system, kSystemPath, "text/html", system_page, system);
  papplSystemAddLink(system, "Your PDFs", kPdfsPath, PAPPL_LOPTIONS_NAVIGATION);
  add_pdfs_pages(system);
}

}  // namespace vellumix::printer_app
