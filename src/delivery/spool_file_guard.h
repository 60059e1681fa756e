#pragma once

#include <string>

namespace vellumix {

// Removes the spool file when a job ends early: on an out-of-memory
// unwinding from the moment the intake starts making it, and on every
// early end once the intake has made it. A failed intake leaves it as it
// is (keep); the parent's normal end removes it itself through
// remove_after_job(). Never runs in the conversion child, which ends with
// _exit.
class SpoolFileGuard {
 public:
  explicit SpoolFileGuard(const std::string& path) : path_(path) {}
  ~SpoolFileGuard();
  SpoolFileGuard(const SpoolFileGuard&) = delete;
  SpoolFileGuard& operator=(const SpoolFileGuard&) = delete;

  // The intake has made the file: from now on a failed removal is logged.
  void made() { state_ = State::Made; }
  void keep() { state_ = State::Kept; }
  // The removal once the conversion child has ended, with its own lines.
  void remove_after_job();

 private:
  enum class State { Pending, Made, Kept };
  const std::string& path_;
  State state_ = State::Pending;
};

}  // namespace vellumix
