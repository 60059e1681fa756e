#pragma once

// One "Job" line of PAPPL's state file, taken apart and put together the
// way PAPPL 1.3.1 reads and writes it: name="value" pairs, \ and " escaped.
#include <cups/cups.h>

#include <cstdlib>
#include <string>

namespace vellumix::printer_app {

class JobEntry {
 public:
  // fields: the line after "Job ".
  explicit JobEntry(const char* fields) { count_ = cupsParseOptions(fields, 0, &list_); }
  JobEntry() = default;
  JobEntry(const JobEntry&) = delete;
  JobEntry& operator=(const JobEntry&) = delete;
  ~JobEntry() { cupsFreeOptions(count_, list_); }

  const char* get(const char* name) const { return cupsGetOption(name, count_, list_); }
  long number(const char* name) const {
    const char* value = get(name);
    return value != nullptr ? std::strtol(value, nullptr, 10) : 0;
  }
  void set(const char* name, const std::string& value) { count_ = cupsAddOption(name, value.c_str(), count_, &list_); }

  std::string line() const {
    std::string out = "Job";
    for (int i = 0; i < count_; ++i) {
      out += ' ';
      out += list_[i].name;
      out += "=\"";
      for (const char* p = list_[i].value; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '"') out += '\\';
        out += *p;
      }
      out += '"';
    }
    return out;
  }

 private:
  int count_ = 0;
  cups_option_t* list_ = nullptr;
};

}  // namespace vellumix::printer_app
