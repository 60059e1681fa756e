#pragma once

// A DeflateToFile on a thread of its own: a picture's colour and alpha
// samples are compressed beside each other and beside the reading. Data is
// handed over in pieces of 128 KiB, at most four waiting, so memory stays
// bounded whatever the picture's size.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pdf_writer/pdf_deflate.h"

namespace vellumix::printer_app {

class DeflateThread {
 public:
  DeflateThread() = default;
  ~DeflateThread();  // stops the thread; what it made is left unfinished
  DeflateThread(const DeflateThread&) = delete;
  DeflateThread& operator=(const DeflateThread&) = delete;

  bool start(PdfTempFile& file, std::string& error, DeflateToFile::Speed speed);
  // False once compressing failed (finish says why).
  bool write(const unsigned char* data, std::size_t size);
  bool finish(FileRange& range, std::string& error);

 private:
  void run();
  bool hand_over();

  DeflateToFile deflate_;
  std::vector<unsigned char> filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<unsigned char>> waiting_;
  bool closing_ = false;
  bool failed_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace vellumix::printer_app
