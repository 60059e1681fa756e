#include "pdf_writer/pdf_temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vellumix::printer_app {

bool PdfTempFile::open(const std::string& dir_option, std::string& error) {
  std::string dir = dir_option;
  if (dir.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  }
  // O_TMPFILE gives a file without a name, so nobody else can open,
  // replace or redirect it; older file systems lack it, and there a fresh
  // name made with O_EXCL is removed at once.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = dir + "/vellumix-pdf-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(buffer.data());
  }
  if (fd < 0) {
    error = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
    return false;
  }
  fd_.reset(fd);
  size_ = 0;
  return true;
}

bool PdfTempFile::append(const void* data, std::size_t size, std::string& error) {
  if (!write_all(fd_.get(), data, size)) {
    error = std::string("cannot write a temporary file: ") + std::strerror(errno);
    return false;
  }
  size_ += size;
  return true;
}

}  // namespace vellumix::printer_app
