#pragma once

// PAPPL 1.3.1's clean-up of a printer's completed jobs drops only jobs that
// completed more than 60 s before what time() says when it starts, and no
// public call drops a younger one: a printer busy every second held a
// minute of jobs, thousands at a high rate, far past its limit. This
// program supplies time() (the C library's, otherwise unchanged), which on
// one thread, for the length of one clean-up, reads as far ahead as makes
// the clean-up's cut-off the one the history wants.
#include <ctime>

namespace vellumix::printer_app {

// While it lives, time() on this thread answers cut_off + 60 s, so that
// a PAPPL clean-up run meanwhile drops jobs completed before cut_off.
class CleanUpCutOff {
 public:
  explicit CleanUpCutOff(std::time_t cut_off);
  ~CleanUpCutOff();
  CleanUpCutOff(const CleanUpCutOff&) = delete;
  CleanUpCutOff& operator=(const CleanUpCutOff&) = delete;
};

// Whether the time() PAPPL calls is this program's: without it the
// history could not be kept within its limit.
bool clean_up_clock_is_ours();

}  // namespace vellumix::printer_app
