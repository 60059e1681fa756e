#include "printer_app/web/web_home_page.h"

#include <optional>
#include <string>
#include <vector>

#include "printer_app/core/app_context.h"
#include "printer_app/web/web_login.h"
#include "printer_app/web/web_page_frame.h"
#include "printer_app/web/web_pdfs_page.h"
#include "printer_app/web/web_response.h"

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

struct ListedPrinter {
  std::string name;
  // The path PAPPL serves the printer at: its name with spaces, quotes,
  // slashes and the like turned into "_" ("Office PDF" is /ipp/print/Office_PDF).
  std::string resource;
};

void collect_printer(pappl_printer_t* printer, void* data) {
  // The printer's web path ("/Office_PDF") names it as its IPP path does.
  char web_path[1024] = "";
  papplPrinterGetPath(printer, nullptr, web_path, sizeof web_path);
  static_cast<std::vector<ListedPrinter>*>(data)->push_back(
      {papplPrinterGetName(printer), std::string("/ipp/print") + web_path});
}

bool loopback_name(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]";
}

// The name a printer's addresses carry, one that answers as this server.
// On loopback only what the server listens on: "localhost" (both its
// addresses) or the one address it was given, whatever Host: the page came
// by. On the network the name or address the reader reached this page by,
// which reaches the server from the reader's network; read on the server
// itself, the host name PAPPL announces by DNS-SD.
std::string printer_host(pappl_client_t* client, pappl_system_t* system, const AppSettings& settings) {
  if (!settings.network_listening()) {
    const std::string& listen = settings.listen_hostname;
    if (listen.empty() || listen == "localhost") return "localhost";
    return listen.find(':') != std::string::npos ? "[" + listen + "]" : listen;
  }
  const char* reached = papplClientGetHostName(client);
  if (reached != nullptr && reached[0] != '\0' && !loopback_name(reached)) return reached;
  char name[256] = "";
  papplSystemGetHostName(system, name, sizeof name);
  return name[0] != '\0' ? name : "localhost";
}

void print_printer(pappl_client_t* client, const std::string& base, bool network, const ListedPrinter& printer) {
  const std::string& name = printer.name;
  const std::string path = base + printer.resource;
  // A CUPS queue's name takes no spaces, slashes or "#": the last part of
  // the printer's path is a name CUPS takes.
  const std::string queue = printer.resource.substr(printer.resource.rfind('/') + 1);
  const std::string ipp = "ipp://" + path, ipps = "ipps://" + path;
  // On the network, passwords cross it encrypted only: IPPS first.
  if (network)
    papplClientHTMLPrintf(client, "<h3>%s</h3>\n<p>Printer address (encrypted, as a password needs):</p>\n"
                          "<code class=\"address\">%s</code>\n<p>Without encryption:</p>\n"
                          "<code class=\"address\">%s</code>\n", name.c_str(), ipps.c_str(), ipp.c_str());
  else
    papplClientHTMLPrintf(client, "<h3>%s</h3>\n<p>Printer address:</p>\n<code class=\"address\">%s</code>\n",
                          name.c_str(), ipp.c_str());
  // The README's queue: each job with its owner's own name and password.
  const std::string command = "sudo lpadmin -p " + single_quoted(queue) + " -E -m everywhere -v " +
                              single_quoted(network ? ipps : ipp) +
                              " -o auth-info-required=username,password -o printer-op-policy=authenticated";
  papplClientHTMLPrintf(client, "<p>A CUPS queue for it, %s, which asks each user for his password:</p>\n"
                        "<code class=\"command\">%s</code>\n",
                        network ? "on this or another machine" : "on this machine", command.c_str());
}

bool home_page(pappl_client_t* client, void* data) {
  auto* system = static_cast<pappl_system_t*>(data);
  const AppSettings& settings = app_context().settings;
  const bool network = settings.network_listening();
  std::vector<ListedPrinter> printers;
  papplSystemIteratePrinters(system, collect_printer, &printers);

  if (!respond_private(client, HTTP_STATUS_OK, "text/html; charset=utf-8")) return false;
  page_start(client, "PDF printer");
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
  papplClientHTMLPuts(client, network ? "<p id=\"reach\">This server listens on the network: other machines "
                                        "print to the addresses below.</p>\n"
                                      : "<p id=\"reach\">This server listens on this machine only (loopback): "
                                        "programs on this machine print to it, other machines cannot reach it.</p>\n");
  if (network) {
    char announced[256] = "";
    papplSystemGetHostName(system, announced, sizeof announced);
    papplClientHTMLPrintf(client, "<p>DNS-SD announces this server as <b>%s</b>.</p>\n", announced);
  }
  const std::string base = printer_host(client, system, settings) + ":" + std::to_string(papplSystemGetHostPort(system));
  if (printers.empty()) papplClientHTMLPuts(client, "<p>No printer has been set up yet.</p>\n");
  for (const ListedPrinter& printer : printers) print_printer(client, base, network, printer);
  papplClientHTMLPuts(client, "<h2 class=\"title\">Administration</h2>\n");
  if (settings.admin_group.empty())
    papplClientHTMLPuts(client, "<p>No administrators' group is set, so nobody administers this server here: "
                                "root does, with <code>sudo vellumix-printer-app</code>. To manage it in the browser, "
                                "start the server with <code>-o admin-group=GROUP</code> (see the README) and log "
                                "in as a member of GROUP.</p>\n");
  else
    papplClientHTMLPrintf(client, "<p>The server's settings and its printers, for the members of the group "
                          "<b>%s</b>: <a href=\"%s\">Administration</a>.</p>\n",
                          settings.admin_group.c_str(), kSystemPath);
  papplClientHTMLPuts(client, "</div></div></div>\n");
  page_end(client);
  return true;
}

bool system_page(pappl_client_t* client, void* data) {
  if (!web_admin_or_refuse(client)) return true;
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
