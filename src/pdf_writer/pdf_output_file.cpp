/*
 * Creates a new file, for its owner only, and returns its descriptor, or -1 with a reason; an
 * existing path fails.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "pdf_writer/pdf_image_page.h"

namespace vellumix::printer_app {

int create_pdf_file(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) error = "cannot create " + path + ": " + std::strerror(errno);
  return fd;
}

}  // namespace vellumix::printer_app
