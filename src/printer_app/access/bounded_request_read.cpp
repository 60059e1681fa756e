#include "printer_app/access/bounded_request_read.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "printer_app/access/ipp_section_meter.h"

namespace vellumix::printer_app {
namespace {

using ReadFunction = ipp_state_t (*)(http_t*, ipp_t*);

std::atomic<pappl_system_t*> bounded_system{nullptr};

ReadFunction library_read() {
  static const auto read = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "ippRead"));
  return read;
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
  char host[256] = "";
  httpGetHostname(http, host, sizeof host);
  if (pappl_system_t* system = bounded_system.load()) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refused a request from %s with %s; closing the connection.", host,
             why.c_str());
  }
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
      library_read() == nullptr)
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
