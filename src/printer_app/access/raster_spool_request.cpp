#include "printer_app/access/raster_spool_request.h"

#include <cstring>

#include "printer_app/core/spooled_raster_formats.h"

namespace vellumix::printer_app {

std::string spooled_raster_format(const std::string& format, const std::string& first_bytes) {
  if (format == "image/pwg-raster" || format == "image/urf") return kSpooledRaster;
  if (format == "application/octet-stream" &&
      (first_bytes.compare(0, 8, "RaS2PwgR") == 0 || first_bytes.compare(0, 7, "UNIRAST") == 0))
    return kSpooledRaster;
  return {};
}

void spool_raster_document(pappl_client_t* client) {
  const ipp_op_t op = papplClientGetOperation(client);
  if (op != IPP_OP_PRINT_JOB && op != IPP_OP_SEND_DOCUMENT) return;
  ipp_t* request = papplClientGetRequest(client);
  if (request == nullptr || ippFindAttribute(request, "document-format-detected", IPP_TAG_ZERO) != nullptr) return;
  ipp_attribute_t* attr = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
  if (attr == nullptr || ippGetGroupTag(attr) != IPP_TAG_OPERATION || ippGetCount(attr) != 1) return;
  const char* format = ippGetString(attr, 0, nullptr);
  if (format == nullptr) return;
  std::string first;
  if (std::strcmp(format, "application/octet-stream") == 0) {
    // PAPPL types such a document by the same look at its first bytes, later.
    char header[8] = {};
    const ssize_t n = httpPeek(papplClientGetHTTP(client), header, sizeof header);
    if (n > 0) first.assign(header, static_cast<std::size_t>(n));
  }
  const std::string spooled = spooled_raster_format(format, first);
  // PAPPL takes a job's format from this attribute before the one the
  // client supplied; the client's document-format is still checked.
  if (!spooled.empty())
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_MIMETYPE, "document-format-detected", nullptr, spooled.c_str());
}

}  // namespace vellumix::printer_app
