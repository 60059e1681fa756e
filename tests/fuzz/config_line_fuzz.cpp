// The configuration file reader with set_option: whatever a configuration
// file holds, the option table ends up exactly as a separate, plain model
// of the line format says, and every stored value is within its option's
// rule. Also the choice of the file from any device URI, the source gate
// of set_option for values from every source, and the job options.
//
// Input: the device URI, the values from other sources and the job option
// string (texts up to a backslash that does not double another, choices
// drawn from the end), then the file's bytes.

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend_interface/device_uri.h"
#include "config/config_file_path.h"
#include "config/config_sources.h"
#include "config/option_table.h"
#include "config/paths.h"
#include "config/root_dir.h"
#include "fuzz_support.h"

using namespace vellumix;

namespace {

using Setting = std::pair<std::string, std::string>;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The model of one line: white space, the key (up to white space), white
// space, the value (up to CR or LF, possibly empty). A line is text, so it
// ends at a zero byte. No key, or a key beginning with "#": nothing.
void model_line(std::string_view line, std::vector<Setting>& settings) {
  line = line.substr(0, line.find('\0'));
  std::size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  const std::size_t key_start = i;
  while (i < line.size() && !is_space(line[i])) ++i;
  if (i == key_start || line[key_start] == '#') return;
  std::string key(line.substr(key_start, i - key_start));
  while (i < line.size() && is_space(line[i])) ++i;
  const std::size_t value_start = i;
  while (i < line.size() && line[i] != '\r' && line[i] != '\n') ++i;
  settings.emplace_back(std::move(key), std::string(line.substr(value_start, i - value_start)));
}

// Lines as a 4096-byte line read returns them: up to and including LF, at
// most 4095 bytes; the rest of a longer line comes as a line of its own.
std::vector<Setting> model_file(std::string_view file) {
  std::vector<Setting> settings;
  while (!file.empty()) {
    std::size_t end = 0;
    while (end < file.size() && end < kMaxText) {
      if (file[end++] == '\n') break;
    }
    model_line(file.substr(0, end), settings);
    file.remove_prefix(end);
  }
  return settings;
}

bool is_text(const ConfigOption& o) { return o.rule == StoreRule::Text || o.rule == StoreRule::EnvAssignment; }

void check_stored_values(const std::vector<Setting>& settings) {
  for (const ConfigOption& o : g_options) {
    const std::string key = o.key;
    if (is_text(o)) {
      FUZZ_CHECK(std::memchr(o.value.text, '\0', kTextBufferSize) != nullptr, key + " without terminator");
      // The last line for the key (in any letter case) wins, cut to 4095.
      for (auto s = settings.rbegin(); s != settings.rend(); ++s) {
        if (::strcasecmp(s->first.c_str(), o.key) != 0) continue;
        std::string expected = (o.rule == StoreRule::EnvAssignment ? "TMPDIR=" : "") + s->second;
        expected = expected.substr(0, std::min(expected.find('\0'), kMaxText));
        FUZZ_CHECK(expected == o.value.text, key);
        break;
      }
      continue;
    }
    const std::int32_t v = o.value.number;
    switch (o.rule) {
      case StoreRule::AtLeastMinusOne: FUZZ_CHECK(v >= -1, key); break;
      case StoreRule::AtLeastEight: FUZZ_CHECK(v >= 8, key); break;
      case StoreRule::ZeroToTwo: FUZZ_CHECK(v >= 0 && v <= 2, key); break;
      case StoreRule::ZeroToSeven: FUZZ_CHECK(v >= 0 && v <= 7, key); break;
      case StoreRule::OnOff: FUZZ_CHECK(v == 0 || v == 1, key); break;
      case StoreRule::Seconds: FUZZ_CHECK(v >= 0, key); break;
      default: break;
    }
  }
}

void check_same_table(const std::array<ConfigOption, kOptionCount>& read) {
  for (int i = 0; i < kOptionCount; ++i) {
    const ConfigOption& a = read[i];
    const ConfigOption& b = g_options[i];
    const bool same = is_text(a) ? std::strcmp(a.value.text, b.value.text) == 0 : a.value.number == b.value.number;
    FUZZ_CHECK(same, std::string(a.key) + " differs from the model's");
  }
}

void check_config_file_path(const std::string& uri) {
  char path[kTextBufferSize];
  std::memset(path, 'x', sizeof path);
  const bool fits = config_file_path(uri.c_str(), path);
  FUZZ_CHECK(std::memchr(path, '\0', sizeof path) != nullptr, "path without terminator");
  const std::string_view text = uri.c_str();  // the URI is text: it ends at a zero byte
  const std::string_view prefix = kDeviceUriPrefix;
  std::string expected = std::string(config_dir()) + "/vellumix.conf";
  if (text.size() > prefix.size() && text.starts_with(prefix)) {
    expected = std::string(config_dir()) + "/" + kConfigPrefix + std::string(text.substr(prefix.size())) + kConfigSuffix;
  }
  FUZZ_CHECK(fits == (expected.size() <= kMaxText), "fits " + std::to_string(fits));
  if (fits) FUZZ_CHECK(expected == path, path);
}

// A key as a source may spell it: an option's key in any letter case, or
// any text at all.
std::string draw_key(FuzzedDataProvider& input) {
  const auto pick = input.ConsumeIntegralInRange<std::size_t>(0, kOptionCount);
  if (pick == kOptionCount) return input.ConsumeRandomLengthString(24);
  std::string key = g_options[pick].key;
  auto cases = input.ConsumeIntegral<std::uint32_t>();
  for (char& c : key) {
    if (cases & 1)
      c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    cases >>= 1;
  }
  return key;
}

struct SourcedValue {
  std::int32_t source;
  std::string key;
  std::string value;
};

std::vector<SourcedValue> draw_sourced_values(FuzzedDataProvider& input) {
  std::vector<SourcedValue> values;
  for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n) {
    static constexpr std::int32_t kSources[] = {OPTSRC_CONFIG, OPTSRC_PPD, OPTSRC_JOB};
    const std::int32_t source = kSources[input.ConsumeIntegralInRange(0, 2)];
    std::string key = draw_key(input);
    values.push_back({source, std::move(key), input.ConsumeRandomLengthString(40)});
  }
  return values;
}

// set_option from any source, after the file: it stores exactly when the
// key names an option and the source may set it ("AllowUnsafeOptions" as it
// stands at that call opens every option), and a refused value leaves the
// table as it was.
void check_source_gate(const std::vector<SourcedValue>& values) {
  for (const SourcedValue& v : values) {
    const std::string& key = v.key;
    const std::int32_t source = v.source;
    const auto target = std::find_if(g_options.begin(), g_options.end(),
                                     [&](const ConfigOption& o) { return ::strcasecmp(o.key, key.c_str()) == 0; });
    const auto before = g_options;
    const bool open =
        target != g_options.end() && ((source & target->allowed_sources) | option_int(Opt::AllowUnsafeOptions)) != 0;
    const int stored = set_option(source, key.c_str(), v.value.c_str());
    FUZZ_CHECK(stored == (open ? 1 : 0), key + " from source " + std::to_string(source));
    for (int i = 0; i < kOptionCount; ++i) {
      if (stored && &g_options[i] == &*target) continue;
      FUZZ_CHECK(std::memcmp(&before[i].value, &g_options[i].value, sizeof before[i].value) == 0,
                 std::string(g_options[i].key) + " changed by " + key);
    }
  }
}

// The job options, last and from the job's submitter: while
// "AllowUnsafeOptions" is off they reach only the options a job may set,
// and every value they store has its "_" turned into blanks.
void check_job_options(const std::string& options) {
  const bool unsafe_allowed = option_int(Opt::AllowUnsafeOptions) != 0;
  const auto before = g_options;
  apply_job_options(options.c_str());
  for (int i = 0; i < kOptionCount; ++i) {
    const ConfigOption& o = g_options[i];
    const bool changed = std::memcmp(&before[i].value, &o.value, sizeof o.value) != 0;
    if (!changed) continue;
    FUZZ_CHECK(unsafe_allowed || (o.allowed_sources & OPTSRC_JOB) != 0, std::string(o.key) + " set by a job");
    if (is_text(o)) FUZZ_CHECK(std::strchr(o.value.text, '_') == nullptr, std::string(o.key) + ": " + o.value.text);
  }
}

// The file that the device URI "vellumix:/fuzz-PID" selects, removed at exit.
struct ConfigFile {
  std::string name = "fuzz-" + std::to_string(::getpid());
  std::string uri = kDeviceUriPrefix + name;
  std::string path = std::string(config_dir()) + "/" + kConfigPrefix + name + kConfigSuffix;
  ConfigFile() { ::setenv("DEVICE_URI", uri.c_str(), 1); }
  ~ConfigFile() { ::unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ConfigFile config;
  FuzzedDataProvider input(data, size);
  check_config_file_path(input.ConsumeRandomLengthString(kTextBufferSize + 100));
  const std::vector<SourcedValue> later_values = draw_sourced_values(input);
  const std::string job_options = input.ConsumeRandomLengthString(2000);
  const std::string file = input.ConsumeRemainingBytesAsString();
  {
    std::ofstream out(config.path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    FUZZ_CHECK(out.good(), "cannot write " + config.path);
  }

  fuzz::reset_options_with_log();
  char* argv[] = {config.uri.data(), nullptr};
  read_config_file(argv);
  const auto read = g_options;

  const std::vector<Setting> settings = model_file(file);
  check_stored_values(settings);
  fuzz::reset_options_with_log();
  for (const auto& [key, value] : settings) set_option(OPTSRC_CONFIG, key.c_str(), value.c_str());
  check_same_table(read);
  check_source_gate(later_values);
  check_job_options(job_options);
  return 0;
}
