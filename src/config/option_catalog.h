#pragma once

// The backend's options as data: each key, who may set it, how its value
// is stored and its built-in default. The backend's option table is made of
// it; the printer application reads the same defaults and ranges instead of
// copies of them. No state and no root: a path default is given below the
// root, which each program puts before it.
#include <array>
#include <climits>
#include <cstdint>

namespace vellumix {

// Sources that may hand a value to set_option; an option's allowed_sources
// is a mask of them.
inline constexpr std::int32_t OPTSRC_CONFIG = 1;
inline constexpr std::int32_t OPTSRC_PPD = 2;
inline constexpr std::int32_t OPTSRC_JOB = 4;

// Index of each option in the table; the order is the key search order and
// the order of the configuration dump.
enum class Opt : int {
  AnonDirName,
  AnonUser,
  GhostScript,
  GSCall,
  Grp,
  GSTmp,
  Log,
  PDFVer,
  PostProcessing,
  Out,
  Spool,
  UserPrefix,
  RemovePrefix,
  OutExtension,
  Cut,
  Truncate,
  DirPrefix,
  Label,
  LogType,
  LowerCase,
  TitlePref,
  DecodeHexStrings,
  FixNewlines,
  AllowUnsafeOptions,
  AnonUmask,
  UserUMask,
  MaxJobBytes,
  MaxJobSeconds,
  MaxJobCPUSeconds,
};
inline constexpr int kOptionCount = 29;

// How set_option turns a value text into what is stored.
enum class StoreRule : std::uint8_t {
  Text,
  EnvAssignment,  // "TMPDIR=" + value
  AtLeastMinusOne,
  AtLeastEight,
  ZeroToTwo,
  ZeroToSeven,
  OnOff,
  OctalMask,
  // A count of bytes, digits with an optional K, M, G or T (powers of
  // 1024), kept as its digits; a text that is no such count changes
  // nothing.
  ByteCount,
  // A count of seconds, digits only; a text that is no such count changes
  // nothing, so that a typing error never lifts a limit.
  Seconds,
};

// Whether the rule stores a text (else a number).
constexpr bool stores_text(StoreRule rule) {
  return rule == StoreRule::Text || rule == StoreRule::EnvAssignment || rule == StoreRule::ByteCount;
}

// The numbers a rule can store; an octal mask any.
struct NumberRange {
  std::int32_t lower;
  std::int32_t upper;
};
constexpr NumberRange stored_range(StoreRule rule) {
  switch (rule) {
    case StoreRule::AtLeastMinusOne: return {-1, INT32_MAX};
    case StoreRule::AtLeastEight: return {8, INT32_MAX};
    case StoreRule::ZeroToTwo: return {0, 2};
    case StoreRule::ZeroToSeven: return {0, 7};
    case StoreRule::OnOff: return {0, 1};
    case StoreRule::Seconds: return {0, INT32_MAX};
    default: return {INT32_MIN, INT32_MAX};
  }
}

struct OptionInfo {
  const char* key;
  std::int32_t allowed_sources;
  StoreRule rule;
  const char* text;        // the default of a text rule
  std::int32_t number;     // the default of a number rule
  bool below_root;         // text is a path below the program's root
};

namespace option_catalog_detail {

constexpr std::int32_t kFilePpd = OPTSRC_CONFIG | OPTSRC_PPD;
// A job may choose only what shapes its own output file; directories,
// commands, accounts and mode masks stay with the administrator, since the
// job's user name and options are whatever the sender claims.
constexpr std::int32_t kFilePpdJob = OPTSRC_CONFIG | OPTSRC_PPD | OPTSRC_JOB;

constexpr OptionInfo text(const char* key, std::int32_t sources, const char* value) {
  return {key, sources, StoreRule::Text, value, 0, false};
}
constexpr OptionInfo path(const char* key, const char* below_root) {
  return {key, kFilePpd, StoreRule::Text, below_root, 0, true};
}
constexpr OptionInfo number(const char* key, std::int32_t sources, std::int32_t value, StoreRule rule) {
  return {key, sources, rule, nullptr, value, false};
}

}  // namespace option_catalog_detail

// Ghostscript 10 no longer knows the old ".setpdfwrite" operator (asking for
// it fails the run and leaves a blank page), so the built-in call goes
// without it.
inline constexpr char kBuiltinGsCall[] =
    "%s -q -dCompatibilityLevel=%s -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite "
    "-sOutputFile=\"%s\" -dAutoRotatePages=/PageByPage -dAutoFilterColorImages=false "
    "-dColorImageFilter=/FlateEncode -dPDFSETTINGS=/prepress -f %s";

inline constexpr std::array<OptionInfo, kOptionCount> kOptionCatalog = [] {
  using namespace option_catalog_detail;
  return std::array<OptionInfo, kOptionCount>{{
      path("AnonDirName", "/var/spool/vellumix/ANONYMOUS"),
      text("AnonUser", kFilePpd, "nobody"),
      path("GhostScript", "/usr/bin/gs"),
      text("GSCall", kFilePpd, kBuiltinGsCall),
      text("Grp", kFilePpd, "lp"),
      {"GSTmp", kFilePpd, StoreRule::EnvAssignment, "/var/tmp", 0, true},
      path("Log", "/var/log/cups"),
      text("PDFVer", kFilePpdJob, "1.4"),
      text("PostProcessing", kFilePpd, ""),
      path("Out", "/var/spool/vellumix/${USER}"),
      path("Spool", "/var/spool/vellumix/SPOOL"),
      text("UserPrefix", kFilePpd, ""),
      text("RemovePrefix", kFilePpd, ""),
      text("OutExtension", kFilePpd, "pdf"),
      number("Cut", kFilePpdJob, 3, StoreRule::AtLeastMinusOne),
      number("Truncate", kFilePpdJob, 64, StoreRule::AtLeastEight),
      number("DirPrefix", kFilePpd, 0, StoreRule::OnOff),
      number("Label", kFilePpdJob, 0, StoreRule::ZeroToTwo),
      number("LogType", kFilePpd, 3, StoreRule::ZeroToSeven),
      number("LowerCase", kFilePpd, 1, StoreRule::OnOff),
      number("TitlePref", kFilePpdJob, 0, StoreRule::OnOff),
      number("DecodeHexStrings", kFilePpd, 0, StoreRule::OnOff),
      number("FixNewlines", kFilePpd, 0, StoreRule::OnOff),
      number("AllowUnsafeOptions", kFilePpd, 0, StoreRule::OnOff),
      // Files in the shared anonymous directory are readable by all but
      // writable by their owner only.
      number("AnonUmask", kFilePpd, 022, StoreRule::OctalMask),
      number("UserUMask", kFilePpd, 077, StoreRule::OctalMask),
      // What one job may write, its temporary files and its output
      // together; 0: no bound. Only the administrator's file sets it.
      {"MaxJobBytes", OPTSRC_CONFIG, StoreRule::ByteCount, "4294967296", 0, false},
      // How long one job's conversion may run, in wall time and in the CPU
      // time of all its processes together; 0: no bound. Far beyond any
      // real document, they only end a job that would never end and would
      // hold its printer for everyone. Only the administrator's file sets
      // them.
      number("MaxJobSeconds", OPTSRC_CONFIG, 1800, StoreRule::Seconds),
      number("MaxJobCPUSeconds", OPTSRC_CONFIG, 1800, StoreRule::Seconds),
  }};
}();

constexpr const OptionInfo& option_info(Opt o) { return kOptionCatalog[static_cast<int>(o)]; }

}  // namespace vellumix
