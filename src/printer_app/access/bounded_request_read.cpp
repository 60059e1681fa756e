#include "printer_app/access/bounded_request_read.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "printer_app/access/ipp_section_meter.h"

// libcups's reader of one header line, which its httpUpdate calls until
// the blank line after them: not in its public headers, but exported (the
// scheduler uses it) and called through the symbol table.
extern "C" int _httpUpdate(http_t* http, http_status_t* status);

namespace vellumix::printer_app {
namespace {

using ReadFunction = ipp_state_t (*)(http_t*, ipp_t*);
using LineFunction = int (*)(http_t*, http_status_t*);

// Far above the dozen header lines of a real request: libcups joins the
// repeats of some fields (Accept-Language, Transfer-Encoding ...) into one
// value that grows with each line, of up to 32 KB each.
constexpr int kMaxHeaderLines = 100;

std::atomic<pappl_system_t*> bounded_system{nullptr};

ReadFunction library_read() {
  static const auto read = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "ippRead"));
  return read;
}

LineFunction library_header_line() {
  static const auto read = reinterpret_cast<LineFunction>(::dlsym(RTLD_NEXT, "_httpUpdate"));
  return read;
}

// The header lines of the request being read on this thread.
struct HeaderRead {
  http_t* http = nullptr;
  int lines = 0;
};
thread_local HeaderRead header_lines;

void log_refusal(http_t* http, const std::string& why) {
  char host[256] = "";
  httpGetHostname(http, host, sizeof host);
  if (pappl_system_t* system = bounded_system.load())
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refused a request from %s with %s; closing the connection.", host,
             why.c_str());
}

// One request's section on this thread: ippRead may be called again for
// the same message until it is whole.
struct SectionRead {
  http_t* http = nullptr;
  ipp_t* message = nullptr;
  IppSectionMeter meter{kRequestSectionBounds};
};
thread_local SectionRead current;

// What libcups's own reader of a connection does: length bytes, fewer at
// the end of the body, waiting up to 10 s on a connection that does not
// block.
ssize_t read_body(http_t* http, ipp_uchar_t* buffer, size_t length) {
  size_t total = 0;
  ssize_t n = 0;
  while (total < length && httpGetState(http) != HTTP_STATE_WAITING) {
    if (!httpGetBlocking(http) && !httpWait(http, 10000)) {
      n = -1;
      break;
    }
    n = httpRead2(http, reinterpret_cast<char*>(buffer) + total, length - total);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total == 0 && n < 0 ? -1 : static_cast<ssize_t>(total);
}

ssize_t read_within_bounds(void* data, ipp_uchar_t* buffer, size_t length) {
  auto& section = *static_cast<SectionRead*>(data);
  const ssize_t n = read_body(section.http, buffer, length);
  if (n > 0 && section.meter.take(buffer, static_cast<size_t>(n)) != IppSectionMeter::Verdict::within) return -1;
  return n;
}

// The answer goes out before PAPPL's own to the failed read (a 400), which
// then finds the connection shut for writing; PAPPL closes it.
void refuse(http_t* http, const IppSectionMeter& meter) {
  const bool too_large = meter.verdict() == IppSectionMeter::Verdict::too_large;
  const std::string why = too_large ? "more than " + std::to_string(kRequestSectionBounds.max_bytes / 1024) +
                                          " KiB of attributes"
                                    : "more than " + std::to_string(kRequestSectionBounds.max_values) +
                                          " attribute values";
  log_refusal(http, why);
  const std::string body = "413 - Request Entity Too Large\nThe request has " + why + ".\n";
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "text/plain");
  httpSetKeepAlive(http, HTTP_KEEPALIVE_OFF);
  httpSetLength(http, body.size());
  if (httpWriteResponse(http, HTTP_STATUS_REQUEST_TOO_LARGE) == 0) {
    httpWrite2(http, body.data(), body.size());
    httpFlushWrite(http);
  }
  ::shutdown(httpGetFd(http), SHUT_WR);
}

ipp_state_t read_request(http_t* http, ipp_t* message) {
  if (current.http != http || current.message != message || ippGetState(message) == IPP_STATE_IDLE)
    current = SectionRead{http, message};
  const ipp_state_t state =
      ippReadIO(&current, read_within_bounds, httpGetBlocking(http), nullptr, message);
  if (current.meter.verdict() != IppSectionMeter::Verdict::within) {
    refuse(http, current.meter);
    current = SectionRead{};
    return IPP_STATE_ERROR;
  }
  if (state == IPP_STATE_DATA || state == IPP_STATE_ERROR) current = SectionRead{};
  return state;
}

}  // namespace

bool bound_request_reads(pappl_system_t* system) {
  if (reinterpret_cast<void*>(::dlsym(RTLD_DEFAULT, "ippRead")) != reinterpret_cast<void*>(&::ippRead) ||
      reinterpret_cast<void*>(::dlsym(RTLD_DEFAULT, "_httpUpdate")) != reinterpret_cast<void*>(&::_httpUpdate) ||
      library_read() == nullptr || library_header_line() == nullptr)
    return false;
  bounded_system.store(system);
  return true;
}

}  // namespace vellumix::printer_app

// In place of libcups's: see bounded_request_read.h. A request the server
// is receiving is the body of a POST it has read the header of; the
// client subcommands read answers, whose state is POST_SEND.
extern "C" ipp_state_t ippRead(http_t* http, ipp_t* ipp) {
  using namespace vellumix::printer_app;
  if (http != nullptr && ipp != nullptr && bounded_system.load() != nullptr &&
      httpGetState(http) == HTTP_STATE_POST_RECV)
    return read_request(http, ipp);
  const ReadFunction read = library_read();
  return read != nullptr ? read(http, ipp) : IPP_STATE_ERROR;
}

// In place of libcups's too: one header line, before the attributes. The
// server makes no HTTP requests of its own, so every connection it reads
// headers from is a client's; PAPPL answers the error with 400 and closes
// the connection.
extern "C" int _httpUpdate(http_t* http, http_status_t* status) {
  using namespace vellumix::printer_app;
  const LineFunction read = library_header_line();
  if (read == nullptr) {
    *status = HTTP_STATUS_ERROR;
    return 0;
  }
  if (http == nullptr || bounded_system.load() == nullptr) return read(http, status);
  if (header_lines.http != http) header_lines = HeaderRead{http};
  if (++header_lines.lines > kMaxHeaderLines) {
    log_refusal(http, "more than " + std::to_string(kMaxHeaderLines) + " header lines");
    httpSetKeepAlive(http, HTTP_KEEPALIVE_OFF);
    header_lines = HeaderRead{};
    *status = HTTP_STATUS_ERROR;
    return 0;
  }
  const int more = read(http, status);
  if (more == 0) header_lines = HeaderRead{};
  return more;
}
