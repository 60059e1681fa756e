#pragma once

namespace vellumix {

// The scheme of every device the backend serves: "vellumix:/" alone, or
// "vellumix:/NAME", which selects the configuration file vellumix-NAME.conf.
inline constexpr const char kDeviceUriPrefix[] = "vellumix:/";

}  // namespace vellumix
