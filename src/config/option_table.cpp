#include "config/option_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config_entries.h"
#include "config/number_text.h"
#include "config/root_dir.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

void store_text(char* dest, const char* prefix, const char* value) {
  std::snprintf(dest, kTextBufferSize, "%s%s", prefix, value);
}

void store_byte_count(char* dest, const char* value) {
  std::uint64_t count = 0;
  const char* p = value;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (count > (UINT64_MAX - 9) / 10) return;
    count = count * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  int shift = 0;
  switch (*p) {
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    case 't': case 'T': shift = 40; break;
    default: break;
  }
  if (shift != 0) ++p;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0' || (shift != 0 && count > (UINT64_MAX >> shift))) return;
  std::snprintf(dest, kTextBufferSize, "%llu", static_cast<unsigned long long>(count << shift));
}

void store_seconds(std::int32_t& dest, const char* value) {
  std::int64_t count = 0;
  const char* p = value;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return;
  for (; *p >= '0' && *p <= '9'; ++p) {
    count = count * 10 + (*p - '0');
    if (count > INT32_MAX) return;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0') dest = static_cast<std::int32_t>(count);
}

// A number within what its rule stores.
std::int32_t in_range(StoreRule rule, std::int32_t v) {
  const NumberRange range = stored_range(rule);
  return std::clamp(v, range.lower, range.upper);
}

void store(ConfigOption& option, const char* value) {
  auto& v = option.value;
  switch (option.rule) {
    case StoreRule::Text: store_text(v.text, "", value); break;
    case StoreRule::EnvAssignment: store_text(v.text, "TMPDIR=", value); break;
    case StoreRule::AtLeastMinusOne:
    case StoreRule::AtLeastEight:
    case StoreRule::ZeroToTwo:
    case StoreRule::ZeroToSeven: v.number = in_range(option.rule, read_decimal(value)); break;
    case StoreRule::OnOff: v.number = read_decimal(value) != 0 ? 1 : 0; break;
    case StoreRule::OctalMask: v.number = read_octal(value); break;
    case StoreRule::ByteCount: store_byte_count(v.text, value); break;
    case StoreRule::Seconds: store_seconds(v.number, value); break;
  }
}

// The built-in defaults, their paths below the root this program is built
// for, then moved below the root that this run uses.
std::array<ConfigOption, kOptionCount> builtin_defaults() {
  std::array<ConfigOption, kOptionCount> options{};
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionInfo& info = kOptionCatalog[static_cast<std::size_t>(i)];
    ConfigOption& option = options[static_cast<std::size_t>(i)];
    option.key = info.key;
    option.allowed_sources = info.allowed_sources;
    option.rule = info.rule;
    if (!stores_text(info.rule)) {
      option.value.number = info.number;
      continue;
    }
    const char* prefix = info.rule == StoreRule::EnvAssignment ? "TMPDIR=" : "";
    std::snprintf(option.value.text, kTextBufferSize, "%s%s%s", prefix, info.below_root ? VELLUMIX_ROOT : "",
                  info.text);
    if (info.rule != StoreRule::ByteCount) rebase_builtin_path(option.value.text, kTextBufferSize, prefix);
  }
  return options;
}

}  // namespace

std::array<ConfigOption, kOptionCount> g_options = builtin_defaults();

void reset_options() { g_options = builtin_defaults(); }

std::uint64_t option_bytes(Opt o) { return std::strtoull(option_text(o), nullptr, 10); }

int set_option(std::int32_t source, const char* key, const char* value) {
  auto target = std::find_if(g_options.begin(), g_options.end(),
                             [key](const ConfigOption& o) { return same_config_key(o.key, key); });
  if (target == g_options.end()) return 0;
  // An option of the configuration file alone is never unlocked for the
  // PPD or the job: what a sender may reach must not lift its own bound.
  const bool file_only = target->allowed_sources == OPTSRC_CONFIG;
  const bool unlocked = option_int(Opt::AllowUnsafeOptions) != 0 && !file_only;
  if ((source & target->allowed_sources) == 0 && !unlocked) {
    write_log(LOG_ERROR, "Unsafe option not allowed: %s", key);
    return 0;
  }
  store(*target, value);
  return 1;
}

}  // namespace vellumix
