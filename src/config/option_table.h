#pragma once

#include <array>
#include <cstdint>

#include "config/option_catalog.h"
#include "config/paths.h"

namespace vellumix {

struct ConfigOption {
  const char* key;
  std::int32_t allowed_sources;
  union {
    char text[kTextBufferSize];
    std::int32_t number;
  } value;
  StoreRule rule;
};

// The process-wide table, holding its built-in defaults from start.
extern std::array<ConfigOption, kOptionCount> g_options;

inline const char* option_text(Opt o) { return g_options[static_cast<int>(o)].value.text; }
inline char* option_text_mut(Opt o) { return g_options[static_cast<int>(o)].value.text; }
inline std::int32_t option_int(Opt o) { return g_options[static_cast<int>(o)].value.number; }
// The value of a ByteCount option.
std::uint64_t option_bytes(Opt o);

// Stores value under key (matched without regard to ASCII case) if source
// may set it. Returns 1 when stored, 0 for an unknown key or a refused
// source (the refusal is logged).
int set_option(std::int32_t source, const char* key, const char* value);

// Writes the 31 lines of the final configuration at LOG_DEBUG.
void dump_configuration();

// Puts every option back to its built-in default (tests run many jobs'
// worth of configuration in one process).
void reset_options();

}  // namespace vellumix
