// The floor of a job's start-up: a program that makes the backend's libcups
// calls and nothing else (the device URI, the job options, the PPD's
// default choices), linked as the backend is. What a job costs over this
// program, against what the same command costs alone, is the backend's own
// overhead.
//
//   vellumix-bench-floor job-id user title copies options [file]
#include <cups/backend.h>
#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  const char* uri = cupsBackendDeviceURI(argv);
  cups_option_t* options = nullptr;
  const int count = cupsParseOptions(argv[5], 0, &options);
  int seen = 0;
  if (const char* path = std::getenv("PPD")) {
    if (ppd_file_t* ppd = ppdOpenFile(path)) {
      ppdMarkDefaults(ppd);
      for (ppd_option_t* o = ppdFirstOption(ppd); o != nullptr; o = ppdNextOption(ppd)) seen += o->defchoice[0] != 0;
      ppdClose(ppd);
    }
  }
  cupsFreeOptions(count, options);
  return uri == nullptr && seen < 0;
}
