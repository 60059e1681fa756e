#include "printer_app/server/clean_up_clock.h"

#include <dlfcn.h>

namespace vellumix::printer_app {
namespace {

// Seconds added to the clock on this thread; 0 everywhere but inside a
// CleanUpCutOff.
thread_local std::time_t shift = 0;

// PAPPL's clean-up keeps what completed in the 60 s before time().
constexpr std::time_t kPapplKeptSeconds = 60;

std::time_t real_time() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

// What time() answers on this thread now.
std::time_t shifted_time() { return real_time() + shift; }

}  // namespace

CleanUpCutOff::CleanUpCutOff(std::time_t cut_off) { shift = cut_off + kPapplKeptSeconds - real_time(); }

CleanUpCutOff::~CleanUpCutOff() { shift = 0; }

bool clean_up_clock_is_ours() {
  return ::dlsym(RTLD_DEFAULT, "time") == reinterpret_cast<void*>(static_cast<std::time_t (*)(std::time_t*)>(&::time));
}

}  // namespace vellumix::printer_app

// The C library's time(), but for the shift above; async-signal-safe as
// the original.
extern "C" std::time_t time(std::time_t* result) noexcept {
  const std::time_t now = vellumix::printer_app::shifted_time();
  if (result != nullptr) *result = now;
  return now;
}
