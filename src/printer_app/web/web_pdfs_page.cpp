#include "printer_app/web/web_pdfs_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "printer_app/records/file_access_helper.h"
#include "printer_app/records/download_name.h"
#include "printer_app/records/pdf_records.h"
#include "printer_app/web/web_login.h"

namespace vellumix::printer_app {
namespace {

// One form value of the request (the query of a GET, the body of a POST).
class Form {
 public:
  explicit Form(pappl_client_t* client) : count_(papplClientGetForm(client, &options_)) {}
  ~Form() { cupsFreeOptions(count_, options_); }
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  std::string get(const char* name) const {
    const char* value = cupsGetOption(name, count_, options_);
    return value != nullptr ? value : "";
  }
  bool valid_token(pappl_client_t* client) const { return papplClientIsValidForm(client, count_, options_); }

 private:
  cups_option_t* options_ = nullptr;
  int count_ = 0;
};

std::string size_text(off_t size) {
  char text[64];
  if (size < 10 * 1024)
    std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(size));
  else if (size < 10 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(size) / 1024);
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size) / (1024 * 1024));
  return text;
}

std::string time_text(std::time_t t) {
  char text[64];
  struct tm local {};
  localtime_r(&t, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

FileRef ref_of(const JobRecord& r) { return {r.pdf.path, r.pdf.device, r.pdf.inode, r.pdf.birth_ns}; }

// A record of user's that names a PDF of user's account, by the key of a
// request; nothing for any other key.
std::optional<JobRecord> own_pdf_record(const WebUser& user, const std::string& key) {
  if (key.empty()) return std::nullopt;
  std::optional<JobRecord> record = job_records().find(key);
  if (!record || record->user != user.account.name || !record->made_pdf || record->deleted ||
      record->pdf.owner != user.account.uid)
    return std::nullopt;
  return record;
}

void delete_button(pappl_client_t* client, const JobRecord& r, const char* label) {
  papplClientHTMLStartForm(client, "/pdfs/delete", false);
  papplClientHTMLPrintf(client,
                        "<input type=\"hidden\" name=\"id\" value=\"%s\"><input type=\"submit\" value=\"%s\"></form>",
                        r.key.c_str(), label);
}

bool pdfs_page(pappl_client_t* client, void*) {
  const std::optional<WebUser> user = web_login(client);
  if (!user) return true;
  const std::vector<JobRecord> records = job_records().of_user(user->account.name);
  std::vector<const JobRecord*> pdfs;
  std::vector<FileRef> refs;
  for (const JobRecord& r : records) {
    if (r.made_pdf && !r.deleted && r.pdf.owner == user->account.uid) {
      pdfs.push_back(&r);
      refs.push_back(ref_of(r));
    }
  }
  const std::vector<FileStatus> states = check_files(user->account, refs);

  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
  papplClientHTMLHeader(client, "Your PDFs", 0);
  papplClientHTMLPrintf(client,
                        "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">\n"
                        "<h1 class=\"title\">Your PDFs</h1>\n"
                        "<p>The PDFs that jobs of <b>%s</b> made on this printer, newest first. Only you see "
                        "them here; other files in your folders are not listed.</p>\n",
                        user->account.name.c_str());
  if (pdfs.empty()) {
    papplClientHTMLPuts(client, "<p id=\"no-pdfs\">No PDFs yet. Print to this printer and they appear here.</p>\n");
  } else {
    papplClientHTMLPuts(client,
                        "<table class=\"list\" id=\"pdfs\"><thead><tr><th>Name</th><th>Size</th><th>Pages</th>"
                        "<th>Made</th><th>Printer, job</th><th></th></tr></thead><tbody>\n");
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
      const JobRecord& r = *pdfs[i];
      const FileStatus& state = states[i];
      papplClientHTMLPrintf(client, "<tr class=\"%s\"><td>", state.state == FileState::present ? "pdf" : "gone");
      if (state.state == FileState::present) {
        papplClientHTMLPrintf(client, "<a href=\"/pdfs/file?id=%s\">%s</a>", r.key.c_str(), r.file_name().c_str());
      } else {
        papplClientHTMLPrintf(client, "<s>%s</s> <em>%s</em>", r.file_name().c_str(),
                              state.state == FileState::gone ? "gone: removed, moved or replaced since"
                                                             : "cannot be checked now");
      }
      const off_t size = state.state == FileState::present ? state.size : r.pdf.size;
      papplClientHTMLPrintf(client, "</td><td>%s</td><td>%s</td><td>%s</td><td>%s, job %d</td><td>",
                            size_text(size).c_str(), r.pages > 0 ? std::to_string(r.pages).c_str() : "",
                            time_text(r.time).c_str(), r.printer.c_str(), r.job_id);
      delete_button(client, r, state.state == FileState::present ? "Delete" : "Forget");
      papplClientHTMLPuts(client, "</td></tr>\n");
    }
    papplClientHTMLPuts(client, "</tbody></table>\n");
  }

  papplClientHTMLPuts(client,
                      "<h2 class=\"title\">Your jobs</h2>\n"
                      "<table class=\"list\" id=\"jobs\"><thead><tr><th>Job</th><th>Title</th><th>Ended</th>"
                      "<th>Result</th></tr></thead><tbody>\n");
  for (const JobRecord& r : records) {
    papplClientHTMLPrintf(client, "<tr><td>%s, job %d</td><td>%s</td><td>%s</td><td>", r.printer.c_str(), r.job_id,
                          r.title.c_str(), time_text(r.time).c_str());
    const auto shown = std::find(pdfs.begin(), pdfs.end(), &r);
    if (shown != pdfs.end() && states[static_cast<std::size_t>(shown - pdfs.begin())].state == FileState::present)
      papplClientHTMLPrintf(client, "PDF <a href=\"/pdfs/file?id=%s\">%s</a>", r.key.c_str(), r.file_name().c_str());
    else if (r.made_pdf)
      papplClientHTMLPrintf(client, "PDF %s (%s)", r.file_name().c_str(), r.deleted ? "deleted" : "gone");
    else
      papplClientHTMLPrintf(client, "No PDF: %s", r.reason.c_str());
    papplClientHTMLPuts(client, "</td></tr>\n");
  }
  if (records.empty()) papplClientHTMLPuts(client, "<tr><td colspan=\"4\">No jobs yet.</td></tr>\n");
  papplClientHTMLPuts(client, "</tbody></table></div></div></div>\n");
  papplClientHTMLFooter(client);
  return true;
}

bool send_pdf(pappl_client_t* client, int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return papplClientRespond(client, HTTP_STATUS_SERVER_ERROR, nullptr, nullptr, 0, 0);
  http_t* http = papplClientGetHTTP(client);
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_SERVER, papplSystemGetServerHeader(papplClientGetSystem(client)));
  // libcups 2.4 has no field for Content-Disposition; it goes out as a
  // line of its own after the type. Neither form of the name holds a line
  // end, a quote or a space.
  const std::string type = "application/pdf\r\nContent-Disposition: attachment; filename=\"" +
                           download_file_name(name) + "\"; filename*=UTF-8''" + download_file_name_utf8(name);
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, type.c_str());
  httpSetLength(http, static_cast<std::size_t>(st.st_size));
  if (httpWriteResponse(http, HTTP_STATUS_OK) < 0) return false;
  // Whatever the size, a buffer of 64 KB at a time.
  std::vector<char> buffer(64 * 1024);
  off_t left = st.st_size;
  while (left > 0) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // shorter than it said: the client sees a cut answer
    const ssize_t n = std::min<ssize_t>(got, left);
    if (httpWrite2(http, buffer.data(), static_cast<std::size_t>(n)) < 0) return false;
    left -= n;
  }
  httpFlushWrite(http);
  return true;
}

bool file_page(pappl_client_t* client, void*) {
  const std::optional<WebUser> user = web_login(client);
  if (!user) return true;
  const Form form(client);
  const std::optional<JobRecord> record = own_pdf_record(*user, form.get("id"));
  if (!record) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  std::string error;
  const UniqueFd fd = open_account_pdf(user->account, ref_of(*record), error);
  if (!fd) {
    papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Not serving %s to %s: %s", record->pdf.path.c_str(),
                   user->account.name.c_str(), error.c_str());
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  }
  return send_pdf(client, fd.get(), record->file_name());
}

bool delete_page(pappl_client_t* client, void*) {
  // A link or a page of another site must not delete anything: only a
  // POST of this server's own form, with its token.
  if (papplClientGetMethod(client) != HTTP_STATE_POST)
    return papplClientRespond(client, HTTP_STATUS_METHOD_NOT_ALLOWED, nullptr, nullptr, 0, 0);
  const std::optional<WebUser> user = web_login(client);
  if (!user) return true;
  const Form form(client);
  if (!form.valid_token(client)) return papplClientRespond(client, HTTP_STATUS_BAD_REQUEST, nullptr, nullptr, 0, 0);
  const std::optional<JobRecord> record = own_pdf_record(*user, form.get("id"));
  if (!record) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  std::string error;
  const RemoveResult removed = remove_account_pdf(user->account, ref_of(*record), error);
  if (removed == RemoveResult::failed) {
    papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Cannot delete %s for %s: %s", record->pdf.path.c_str(),
                   user->account.name.c_str(), error.c_str());
    return papplClientRespond(client, HTTP_STATUS_SERVER_ERROR, nullptr, nullptr, 0, 0);
  }
  papplLogClient(client, PAPPL_LOGLEVEL_INFO, "%s %s of %s.", removed == RemoveResult::removed ? "Deleted" : "Forgot",
                 record->pdf.path.c_str(), user->account.name.c_str());
  // The job stays in the account's list of jobs, its PDF shown as deleted.
  if (!job_records().mark_deleted(record->key, user->account.name, error))
    papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "%s", error.empty() ? "no such record" : error.c_str());
  return papplClientRespondRedirect(client, HTTP_STATUS_SEE_OTHER, kPdfsPath);
}

}  // namespace

void add_pdfs_pages(pappl_system_t* system) {
  papplSystemAddResourceCallback(system, kPdfsPath, "text/html", pdfs_page, nullptr);
  papplSystemAddResourceCallback(system, "/pdfs/file", "application/pdf", file_page, nullptr);
  papplSystemAddResourceCallback(system, "/pdfs/delete", "text/html", delete_page, nullptr);
}

}  // namespace vellumix::printer_app
