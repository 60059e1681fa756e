#pragma once

#include <cstddef>

// Built-in locations. VELLUMIX_ROOT (set when building) stands where the
// original platform writes its "/@unixroot" prefix; the rest of each path is
// fixed.
#ifndef VELLUMIX_ROOT
#define VELLUMIX_ROOT ""
#endif
#ifndef VELLUMIX_VERSION
#define VELLUMIX_VERSION "v3.0.1"
#endif

namespace vellumix {

inline constexpr const char kRoot[] = VELLUMIX_ROOT;
inline constexpr const char kConfigDir[] = VELLUMIX_ROOT "/etc/cups";
inline constexpr const char kDefaultShell[] = VELLUMIX_ROOT "/usr/bin/sh";
inline constexpr const char kVersion[] = VELLUMIX_VERSION;

// Device URIs and configuration files share these pieces: "vellumix:/NAME"
// selects "vellumix-NAME.conf" in kConfigDir.
inline constexpr const char kUriPrefix[] = "vellumix:/";
inline constexpr const char kConfigPrefix[] = "vellumix-";
inline constexpr const char kConfigSuffix[] = ".conf";

// Fixed text buffers hold at most 4095 bytes and a terminator.
inline constexpr std::size_t kTextBufferSize = 4096;
inline constexpr std::size_t kMaxText = kTextBufferSize - 1;

}  // namespace vellumix
