/*
 * Serves each account the list of the PDFs its print jobs made, the download of one and its
 * deletion. The three handlers each begin with web_login and return at once when it gives no user,
 * since the request is answered by then. The list comes from the job records, and check_files then
 * tells which files of the shown page still exist. Its links and buttons carry a record's key,
 * which the download and delete handlers look up again through own_pdf_record, so a key from a
 * request counts only for the account that owns the record. Files are opened and removed through
 * the account helpers, not by path here.
 */
#include "printer_app/web/web_pdfs_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "printer_app/records/file_access_helper.h"
#include "printer_app/records/download_name.h"
#include "printer_app/records/pdf_records.h"
#include "printer_app/web/web_login.h"
#include "printer_app/web/web_page_frame.h"
#include "printer_app/web/web_response.h"

namespace vellumix::printer_app {
namespace {

// One form value of the request (the query of a GET, the body of a POST).
class Form {
 public:
  // PAPPL allocates the options and hands over their ownership; the destructor frees them with the
  // count returned here.
  explicit Form(pappl_client_t* client) : count_(papplClientGetForm(client, &options_)) {}
  ~Form() { cupsFreeOptions(count_, options_); }
  // A copy would hold the same options pointer, and both destructors would free it.
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  // A missing field and an empty one both give "", which page_of reads as page 1 and
  // own_pdf_record as no record.
  std::string get(const char* name) const {
    const char* value = cupsGetOption(name, count_, options_);
    return value != nullptr ? value : "";
  }
  // Compares the form's hidden "session" field, written by delete_button, with the token PAPPL
  // expects from this client.
  bool valid_token(pappl_client_t* client) const { return papplClientIsValidForm(client, count_, options_); }

 private:
  // Must be declared before count_: members are initialised in this order, so the null is set
  // first and papplClientGetForm then fills the pointer. The other way round, the null would
  // overwrite what the call had stored.
  cups_option_t* options_ = nullptr;
  int count_ = 0;
};

std::string size_text(off_t size) {
  char text[64];
  // Each unit is kept up to ten times the next one, so that small files don't round to almost
  // nothing: 10239 is "10239 bytes", 10240 is "10 KB", 1536000 is "1500 KB" and 15728640 is "15.0
  // MB".
  if (size < 10 * 1024)
    std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(size));
  else if (size < 10 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(size) / 1024);
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size) / (1024 * 1024));
  return text;
}

// With its zone: the reader may be anywhere, the server keeps its own.
std::string time_text(std::time_t t) {
  char text[64];
  struct tm local {};
  // The reentrant form writes into a buffer of this call; plain localtime shares one between
  // threads.
  localtime_r(&t, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
  return text;
}

// The path alone would also match another file put there later. Device, inode and birth time go
// along so that the helpers can tell the file the job made from a replacement.
FileRef ref_of(const JobRecord& r) { return {r.pdf.path, r.pdf.device, r.pdf.inode, r.pdf.birth_ns}; }

// A record of user's that names a PDF of user's account, by the key of a
// request; nothing for any other key.
std::optional<JobRecord> own_pdf_record(const WebUser& user, const std::string& key) {
  if (key.empty()) return std::nullopt;
  std::optional<JobRecord> record = job_records().find(key);
  // Every mismatch gives the same empty result, so a caller's 404 does not reveal whether the key
  // belongs to somebody else. The uid is compared as well as the name, because a name can later be
  // given to a new account. pdfs_page applies the same conditions when it picks PDFs to list and
  // link; change them together, or it will offer links that end in a 404.
  if (!record || record->user != user.account.name || !record->made_pdf || record->deleted ||
      record->pdf.owner != user.account.uid)
    return std::nullopt;
  return record;
}

// An account may have thousands of records: each list is shown a page at
// a time, newest first.
constexpr int kPageSize = 50;

// The range is half open, from first up to but not including end. An empty list is still page 1 of
// 1, with first and end both 0, so loops over it do nothing.
struct Page {
  int number = 1;  // from 1
  int count = 1;
  int first = 0;   // index of the page's first item
  int end = 0;     // one past its last
};

// The page a request asks for, within the pages there are (a number
// beyond them shows the last).
Page page_of(const std::string& asked, std::size_t item_count) {
  // The cap keeps the cast to int and the sums below from overflowing.
  const int items = static_cast<int>(std::min<std::size_t>(item_count, 1000000));
  Page page;
  // Rounds up: 123 items give (123 + 49) / 50 = 3 pages. No items would give 0, which max raises
  // to 1.
  page.count = std::max(1, (items + kPageSize - 1) / kPageSize);
  int n = 1;
  // Empty text, letters, a number too big for an int, zero and negatives all mean page 1. Parsing
  // stops at the first character that is no digit, so "2x" is page 2.
  if (std::from_chars(asked.data(), asked.data() + asked.size(), n).ec != std::errc() || n < 1) n = 1;
  page.number = std::min(n, page.count);
  // With 123 items, page 2 covers the indexes 50 to 99, and page 3 starts at 100 and ends at 123,
  // where min cuts it short of 150.
  page.first = (page.number - 1) * kPageSize;
  page.end = std::min(items, page.first + kPageSize);
  return page;
}

// "PDFs 51-100 of 123" and the links to the other pages of one list; the
// other list stays on its page.
void page_links(pappl_client_t* client, const char* what, const char* key, const Page& page, std::size_t items,
                const char* other_key, int other_number) {
  // A list that fits on one page gets neither a count nor links.
  if (items <= static_cast<std::size_t>(kPageSize)) return;
  papplClientHTMLPrintf(client, "<p class=\"pages\">%s %d-%d of %d, newest first. ", what, page.first + 1, page.end,
                        static_cast<int>(items));
  // Both page numbers go into each link: from PDF page 2 with the jobs on page 3, "Older" asks for
  // page=3 and jobs=3.
  auto link = [&](int n, const char* label) {
    // The query's "&" written as HTML wants it in an attribute.
    papplClientHTMLPrintf(client, "<a href=\"%s?%s=%d&amp;%s=%d\">%s</a> ", kPdfsPath, key, n, other_key,
                          other_number, label);
  };
  // The lists run newest first, so a lower page number holds newer items.
  if (page.number > 1) link(page.number - 1, "Newer");
  if (page.number < page.count) link(page.number + 1, "Older");
  papplClientHTMLPrintf(client, "(page %d of %d)</p>\n", page.number, page.count);
}

// A form of our own, not papplClientHTMLStartForm, whose every form has
// the id "form"; the button says which file it deletes.
void delete_button(pappl_client_t* client, const JobRecord& r, const char* token, bool present) {
  // "Forget" posts the same form as "Delete"; when the file is no longer there, delete_page has
  // only the record left to mark.
  const std::string name = r.file_name();
  const char* verb = present ? "Delete" : "Forget";
  papplClientHTMLPrintf(client,
                        "<form action=\"/pdfs/delete\" method=\"POST\">"
                        "<input type=\"hidden\" name=\"session\" value=\"%s\">"
                        "<input type=\"hidden\" name=\"id\" value=\"%s\">"
                        "<button type=\"submit\" aria-label=\"%s %s\">%s</button></form>",
                        token, r.key.c_str(), verb, name.c_str(), verb);
}

bool pdfs_page(pappl_client_t* client, void*) {
  const std::optional<WebUser> user = web_login(client);
  if (!user) return true;
  const Form form(client);
  // This vector must stay unchanged until the page is written: all_pdfs and pdfs hold pointers
  // into it, and the job table below finds its rows by those addresses.
  const std::vector<JobRecord> records = job_records().of_user(user->account.name);
  std::vector<const JobRecord*> all_pdfs;
  for (const JobRecord& r : records)
    if (r.made_pdf && !r.deleted && r.pdf.owner == user->account.uid) all_pdfs.push_back(&r);
  // The two lists are paged separately, by the query values "page" and "jobs", and page_links
  // carries both along.
  const Page pdf_page = page_of(form.get("page"), all_pdfs.size());
  const Page job_page = page_of(form.get("jobs"), records.size());
  // Only the files of this page are looked at.
  const std::vector<const JobRecord*> pdfs(all_pdfs.begin() + pdf_page.first, all_pdfs.begin() + pdf_page.end);
  std::vector<FileRef> refs;
  for (const JobRecord* r : pdfs) refs.push_back(ref_of(*r));
  // The answers are matched to the files by position: states[i] belongs to refs[i] and so to
  // pdfs[i].
  const std::vector<FileStatus> states = check_files(user->account, refs);
  char token[256] = "";
  papplClientGetCSRFToken(client, token, sizeof token);

  if (!respond_private(client, HTTP_STATUS_OK, "text/html; charset=utf-8")) return false;
  page_start(client, "Your PDFs");
  papplClientHTMLPrintf(client,
                        "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">\n"
                        "<h1 class=\"title\">Your PDFs</h1>\n"
                        "<p>The PDFs that jobs of <b>%s</b> made on this printer, newest first. Only you see "
                        "them here; other files in your folders are not listed.</p>\n",
                        user->account.name.c_str());
  if (user->admin)
    papplClientHTMLPuts(client, "<p>You administer this server: <a href=\"/system\">Administration</a>.</p>\n");
  if (all_pdfs.empty()) {
    papplClientHTMLPuts(client, "<p id=\"no-pdfs\">No PDFs yet. Print to this printer and they appear here.</p>\n");
  } else {
    page_links(client, "PDFs", "page", pdf_page, all_pdfs.size(), "jobs", job_page.number);
    papplClientHTMLPuts(client,
                        "<table class=\"list\" id=\"pdfs\"><thead><tr><th>Name</th><th>Size</th><th>Pages</th>"
                        "<th>Made</th><th>Printer, job</th><th></th></tr></thead><tbody>\n");
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
      const JobRecord& r = *pdfs[i];
      // Anything but present gets no download link; the text further down tells a file that is
      // gone from one whose state could not be found out.
      const bool present = states[i].state == FileState::present;
      const std::string name = r.file_name();
      papplClientHTMLPrintf(client, "<tr class=\"%s\"><td>", present ? "pdf" : "gone");
      if (present) {
        papplClientHTMLPrintf(client, "<a href=\"/pdfs/file?id=%s\">%s</a>", r.key.c_str(), name.c_str());
      } else {
        papplClientHTMLPrintf(client, "<s>%s</s> <em>%s</em>", name.c_str(),
                              states[i].state == FileState::gone ? "gone: removed, moved or replaced since"
                                                                 : "cannot be checked now");
      }
      // A file that is there shows its size as it is now, otherwise the size in the record is all
      // there is.
      const off_t size = present ? states[i].size : r.pdf.size;
      // An unknown page count leaves the cell empty, which the style sheet of the page frame
      // relies on to hide it on narrow screens. The temporary strings live until the call ends, so
      // their c_str() pointers hold for its whole length.
      papplClientHTMLPrintf(client, "</td><td>%s</td><td>%s</td><td>%s</td><td>%s, job %d</td><td>",
                            size_text(size).c_str(), r.pages > 0 ? std::to_string(r.pages).c_str() : "",
                            time_text(r.time).c_str(), r.printer.c_str(), r.job_id);
      delete_button(client, r, token, present);
      papplClientHTMLPuts(client, "</td></tr>\n");
    }
    papplClientHTMLPuts(client, "</tbody></table>\n");
    page_links(client, "PDFs", "page", pdf_page, all_pdfs.size(), "jobs", job_page.number);
  }

  papplClientHTMLPuts(client, "<h2 class=\"title\">Your jobs</h2>\n");
  page_links(client, "Jobs", "jobs", job_page, records.size(), "page", pdf_page.number);
  papplClientHTMLPuts(client,
                      "<table class=\"list\" id=\"jobs\"><thead><tr><th>Job</th><th>Title</th><th>Ended</th>"
                      "<th>Result</th></tr></thead><tbody>\n");
  for (int i = job_page.first; i < job_page.end; ++i) {
    const JobRecord& r = records[static_cast<std::size_t>(i)];
    papplClientHTMLPrintf(client, "<tr><td>%s, job %d</td><td>%s</td><td>%s</td><td>", r.printer.c_str(),
                          r.job_id, r.title.c_str(), time_text(r.time).c_str());
    // Compares addresses, not contents: r is an element of records, and pdfs points to those same
    // elements. No match means that the job's PDF is not on the page of PDFs shown above.
    const auto shown = std::find(pdfs.begin(), pdfs.end(), &r);
    // The test against end() must come first, as there is no state to read for a job that was not
    // found.
    const bool on_page = shown != pdfs.end() && states[static_cast<std::size_t>(shown - pdfs.begin())].state == FileState::present;
    // A PDF on the shown page is linked only if its file was found present. One on another page
    // has not been looked at, so its record decides, and file_page answers 404 if the file turns
    // out to be missing.
    const bool offered = on_page || (shown == pdfs.end() && r.made_pdf && !r.deleted && r.pdf.owner == user->account.uid);
    if (offered)
      papplClientHTMLPrintf(client, "PDF <a href=\"/pdfs/file?id=%s\">%s</a>", r.key.c_str(),
                            r.file_name().c_str());
    else if (r.made_pdf)
      papplClientHTMLPrintf(client, "PDF %s (%s)", r.file_name().c_str(), r.deleted ? "deleted" : "gone");
    else
      papplClientHTMLPrintf(client, "No PDF: %s", r.reason.c_str());
    papplClientHTMLPuts(client, "</td></tr>\n");
  }
  if (records.empty()) papplClientHTMLPuts(client, "<tr><td colspan=\"4\">No jobs yet.</td></tr>\n");
  papplClientHTMLPuts(client, "</tbody></table>\n");
  page_links(client, "Jobs", "jobs", job_page, records.size(), "page", pdf_page.number);
  papplClientHTMLPuts(client, "</div></div></div>\n");
  page_end(client);
  return true;
}

// Sends the open file as a download and leaves fd open, since the caller owns it.
bool send_pdf(pappl_client_t* client, int fd, const std::string& name) {
  struct stat st;
  // Asks the descriptor and not the path, so the size is that of the very file about to be sent.
  if (::fstat(fd, &st) != 0) return papplClientRespond(client, HTTP_STATUS_SERVER_ERROR, nullptr, nullptr, 0, 0);
  // Like the type's own Cache-Control line (see respond_private), the
  // Content-Disposition goes out as a line after the type. Neither form of
  // the name holds a line end, a quote or a space.
  const std::string type = "application/pdf\r\nContent-Disposition: attachment; filename=\"" +
                           download_file_name(name) + "\"; filename*=UTF-8''" + download_file_name_utf8(name);
  // The length is promised to the client here, so the loop below must send exactly that many bytes
  // or fail.
  if (!respond_private(client, HTTP_STATUS_OK, type, static_cast<std::size_t>(st.st_size))) return false;
  http_t* http = papplClientGetHTTP(client);
  // Whatever the size, a buffer of 64 KB at a time.
  std::vector<char> buffer(64 * 1024);
  // Counts down the promised bytes. A file of 150000 bytes goes out as 65536, 65536 and 18928.
  off_t left = st.st_size;
  while (left > 0) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal has transferred nothing and is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // shorter than it said: the client sees a cut answer
    // If the file has grown since fstat, the surplus is cut off here, because bytes beyond the
    // announced length would be taken for the start of the next answer.
    const ssize_t n = std::min<ssize_t>(got, left);
    if (httpWrite2(http, buffer.data(), static_cast<std::size_t>(n)) < 0) return false;
    left -= n;
  }
  // Pushes out what the HTTP connection still holds in its write buffer.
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
  // The descriptor lives in this function until send_pdf has returned. The reason for a failure
  // goes to the log only; the client sees the same 404 as for an unknown key.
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
  // Checked before the record is looked up, so a request without the right token changes nothing
  // and learns nothing about the key.
  if (!form.valid_token(client)) return papplClientRespond(client, HTTP_STATUS_BAD_REQUEST, nullptr, nullptr, 0, 0);
  const std::optional<JobRecord> record = own_pdf_record(*user, form.get("id"));
  if (!record) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  std::string error;
  // The file goes first and the record is marked after it. If the removal fails, the function
  // returns before the mark, so the PDF stays listed and the user can try again.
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
  // 303 makes the browser fetch the list with a GET, so reloading the page does not send the
  // deletion again.
  return papplClientRespondRedirect(client, HTTP_STATUS_SEE_OTHER, kPdfsPath);
}

}  // namespace

// The handlers take no data pointer, as they reach the records through job_records(). The two
// lower paths are also written out in the links and the form above, and have to match them.
void add_pdfs_pages(pappl_system_t* system) {
  papplSystemAddResourceCallback(system, kPdfsPath, "text/html", pdfs_page, nullptr);
  papplSystemAddResourceCallback(system, "/pdfs/file", "application/pdf", file_page, nullptr);
  papplSystemAddResourceCallback(system, "/pdfs/delete", "text/html", delete_page, nullptr);
}

}  // namespace vellumix::printer_app
