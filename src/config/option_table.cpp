#include "config/option_table.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/number_text.h"
#include "config/root_dir.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

constexpr std::int32_t kFilePpd = OPTSRC_CONFIG | OPTSRC_PPD;
// A job may choose only what shapes its own output file; directories,
// commands, accounts and mode masks stay with the administrator, since the
// job's user name and options are whatever the sender claims.
constexpr std::int32_t kFilePpdJob = OPTSRC_CONFIG | OPTSRC_PPD | OPTSRC_JOB;

// Ghostscript 10 no longer knows the old ".setpdfwrite" operator (asking for
// it fails the run and leaves a blank page), so the built-in call goes
// without it.
#define VX_GSCALL                                                                    \
  "%s -q -dCompatibilityLevel=%s -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite "      \
  "-sOutputFile=\"%s\" -dAutoRotatePages=/PageByPage -dAutoFilterColorImages=false " \
  "-dColorImageFilter=/FlateEncode -dPDFSETTINGS=/prepress -f %s"

#define VX_TEXT(k, src, def) {k, src, {.text = def}, StoreRule::Text}
#define VX_INT(k, src, def, rule) {k, src, {.number = def}, rule}

constexpr std::array<ConfigOption, kOptionCount> kDefaults = {{
    VX_TEXT("AnonDirName", kFilePpd, VELLUMIX_ROOT "/var/spool/vellumix/ANONYMOUS"),
    VX_TEXT("AnonUser", kFilePpd, "nobody"),
    VX_TEXT("GhostScript", kFilePpd, VELLUMIX_ROOT "/usr/bin/gs"),
    VX_TEXT("GSCall", kFilePpd, VX_GSCALL),
    VX_TEXT("Grp", kFilePpd, "lp"),
    {"GSTmp", kFilePpd, {.text = "TMPDIR=" VELLUMIX_ROOT "/var/tmp"}, StoreRule::EnvAssignment},
    VX_TEXT("Log", kFilePpd, VELLUMIX_ROOT "/var/log/cups"),
    VX_TEXT("PDFVer", kFilePpdJob, "1.4"),
    VX_TEXT("PostProcessing", kFilePpd, ""),
    VX_TEXT("Out", kFilePpd, VELLUMIX_ROOT "/var/spool/vellumix/${USER}"),
    VX_TEXT("Spool", kFilePpd, VELLUMIX_ROOT "/var/spool/vellumix/SPOOL"),
    VX_TEXT("UserPrefix", kFilePpd, ""),
    VX_TEXT("RemovePrefix", kFilePpd, ""),
    VX_TEXT("OutExtension", kFilePpd, "pdf"),
    VX_INT("Cut", kFilePpdJob, 3, StoreRule::AtLeastMinusOne),
    VX_INT("Truncate", kFilePpdJob, 64, StoreRule::AtLeastEight),
    VX_INT("DirPrefix", kFilePpd, 0, StoreRule::OnOff),
    VX_INT("Label", kFilePpdJob, 0, StoreRule::ZeroToTwo),
    VX_INT("LogType", kFilePpd, 3, StoreRule::ZeroToSeven),
    VX_INT("LowerCase", kFilePpd, 1, StoreRule::OnOff),
    VX_INT("TitlePref", kFilePpdJob, 0, StoreRule::OnOff),
    VX_INT("DecodeHexStrings", kFilePpd, 0, StoreRule::OnOff),
    VX_INT("FixNewlines", kFilePpd, 0, StoreRule::OnOff),
    VX_INT("AllowUnsafeOptions", kFilePpd, 0, StoreRule::OnOff),
    // Files in the shared anonymous directory are readable by all but
    // writable by their owner only.
    VX_INT("AnonUmask", kFilePpd, 022, StoreRule::OctalMask),
    VX_INT("UserUMask", kFilePpd, 077, StoreRule::OctalMask),
    // What one job may write, its temporary files and its output together;
    // 0: no bound. Only the administrator's file sets it.
    {"MaxJobBytes", OPTSRC_CONFIG, {.text = "4294967296"}, StoreRule::ByteCount},
}};

#undef VX_TEXT
#undef VX_INT
#undef VX_GSCALL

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

std::int32_t clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return std::clamp(v, lo, hi); }

void store(ConfigOption& option, const char* value) {
  auto& v = option.value;
  switch (option.rule) {
    case StoreRule::Text: store_text(v.text, "", value); break;
    case StoreRule::EnvAssignment: store_text(v.text, "TMPDIR=", value); break;
    case StoreRule::AtLeastMinusOne: v.number = std::max(read_decimal(value), -1); break;
    case StoreRule::AtLeastEight: v.number = std::max(read_decimal(value), 8); break;
    case StoreRule::ZeroToTwo: v.number = clamp(read_decimal(value), 0, 2); break;
    case StoreRule::ZeroToSeven: v.number = clamp(read_decimal(value), 0, 7); break;
    case StoreRule::OnOff: v.number = read_decimal(value) != 0 ? 1 : 0; break;
    case StoreRule::OctalMask: v.number = read_octal(value); break;
    case StoreRule::ByteCount: store_byte_count(v.text, value); break;
  }
}

// The built-in defaults, their paths below the root that this run uses.
std::array<ConfigOption, kOptionCount> builtin_defaults() {
  std::array<ConfigOption, kOptionCount> options = kDefaults;
  for (ConfigOption& option : options) {
    if (option.rule == StoreRule::Text) rebase_builtin_path(option.value.text, kTextBufferSize, "");
    if (option.rule == StoreRule::EnvAssignment) rebase_builtin_path(option.value.text, kTextBufferSize, "TMPDIR=");
  }
  return options;
}

}  // namespace

std::array<ConfigOption, kOptionCount> g_options = builtin_defaults();

void reset_options() { g_options = builtin_defaults(); }

std::uint64_t option_bytes(Opt o) { return std::strtoull(option_text(o), nullptr, 10); }

int set_option(std::int32_t source, const char* key, const char* value) {
  auto target = std::find_if(g_options.begin(), g_options.end(),
                             [key](const ConfigOption& o) { return strcasecmp(o.key, key) == 0; });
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
