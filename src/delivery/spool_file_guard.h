#pragma once

#include <string>

namespace vellumix {

// Removes the spool file when a job ends early after the intake made it.
// The parent's normal end removes it itself through remove_after_job().
// Never runs in the conversion child, which ends with _exit.
class SpoolFileGuard {
 public:
  explicit SpoolFileGuard(const std::string& path) : path_(path) {}
  ~SpoolFileGuard();
  SpoolFileGuard(const SpoolFileGuard&) = delete;
  SpoolFileGuard& operator=(const SpoolFileGuard&) = delete;

  // The removal once the conversion child has ended, with its own lines.
  void remove_after_job();

 private:
  const std::string& path_;
  bool armed_ = true;
};

}  // namespace vellumix
