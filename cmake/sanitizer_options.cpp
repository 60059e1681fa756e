// Built-in runtime options of the sanitized build. They are compiled in
// rather than taken from ASAN_OPTIONS because the backend seldom sees the
// test's environment: the tests hand it a whole environment of their own,
// and the scheduler starts it with the scheduler's.
//
// - Every report stops the process and also lands in a file below the
//   build tree, so that a report from a process whose exit status nobody
//   reads (the conversion child, a backend run by the scheduler) still
//   fails the test command.
// - The account tests preload nss_wrapper ahead of the sanitizer runtime;
//   that order is harmless here, so the runtime must not refuse it.

#ifndef VELLUMIX_SANITIZER_REPORTS
#error "VELLUMIX_SANITIZER_REPORTS names the report file prefix"
#endif

#define VELLUMIX_COMMON_OPTIONS "halt_on_error=1:print_stacktrace=1:log_path=" VELLUMIX_SANITIZER_REPORTS

extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return VELLUMIX_COMMON_OPTIONS
      ":verify_asan_link_order=0:detect_leaks=1:check_initialization_order=1"
      ":detect_stack_use_after_return=1";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options() { return VELLUMIX_COMMON_OPTIONS; }

}  // extern "C"
