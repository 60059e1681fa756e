#include "pdf_writer/pdf_deflate_thread.h"

#include <cstring>
#include <new>
#include <system_error>

namespace vellumix::printer_app {
namespace {
// Small enough that a small picture is compressed while it is read (a
// whole-MiB piece held a photo's colour until its end), large enough that
// handing over costs nothing beside compressing it.
constexpr std::size_t kPiece = std::size_t{128} << 10;
constexpr std::size_t kMostWaiting = 4;
}  // namespace

DeflateThread::~DeflateThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    waiting_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

bool DeflateThread::start(PdfTempFile& file, std::string& error, DeflateToFile::Speed speed) {
  if (!deflate_.start(file, error, speed)) return false;
  filling_.reserve(kPiece);
  // A process at its thread limit gets a failed job, not a server ended by
  // an exception no one catches on PAPPL's job thread.
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    error = std::string("no thread could be started for the compression: ") + e.what();
    return false;
  }
  return true;
}

void DeflateThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    std::vector<unsigned char> piece = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    if (failed_) continue;
    lock.unlock();
    // Nothing may leave this thread: a failure is kept for finish(), and
    // the pieces still handed over are taken and dropped, so the writer
    // never waits for room.
    bool ok = false;
    std::string error;
    try {
      ok = deflate_.write(piece.data(), piece.size(), error);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    lock.lock();
    if (!ok) {
      failed_ = true;
      try {
        error_ = error.empty() ? "out of memory while compressing the picture" : error;
      } catch (const std::bad_alloc&) {
      }
    }
  }
}

bool DeflateThread::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back(std::move(filling_));
  filling_ = {};
  filling_.reserve(kPiece);
  changed_.notify_all();
  return !failed_;
}

bool DeflateThread::write(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t n = std::min(size, kPiece - filling_.size());
    filling_.insert(filling_.end(), data, data + n);
    data += n;
    size -= n;
    if (filling_.size() == kPiece && !hand_over()) return false;
  }
  return true;
}

bool DeflateThread::finish(FileRange& range, std::string& error) {
  if (!filling_.empty()) hand_over();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
  if (failed_) {
    error = error_;
    return false;
  }
  return deflate_.finish(range, error);
}

}  // namespace vellumix::printer_app
