/*
 * Logs the option table at debug level, one line per entry in table order between two marker
 * lines. An entry's store rule selects the union member to read and its format.
 */
#include <cstdio>

#include "config/option_table.h"
#include "support/job_log.h"

namespace vellumix {

void dump_configuration() {
  write_log(LOG_DEBUG, "*** Final Configuration ***");
  for (int i = 0; i < kOptionCount; ++i) {
    const ConfigOption& o = g_options[i];
    // The dump has always spelled this key with a capital M.
    const char* key = static_cast<Opt>(i) == Opt::AnonUmask ? "AnonUMask" : o.key;
    switch (o.rule) {
      case StoreRule::Text:
      case StoreRule::EnvAssignment:
        write_log(LOG_DEBUG, "%-19s= \"%s\"", key, o.value.text);
        break;
      case StoreRule::OctalMask:
        write_log(LOG_DEBUG, "%-19s= %04o", key, static_cast<unsigned>(o.value.number));
        break;
      case StoreRule::ByteCount:
        write_log(LOG_DEBUG, "%-19s= %s", key, o.value.text);
        break;
      // The remaining rules store a number; a new rule that stores text needs its own case above.
      default:
        write_log(LOG_DEBUG, "%-19s= %d", key, o.value.number);
        break;
    }
  }
  write_log(LOG_DEBUG, "*** End of Configuration ***");
}

}  // namespace vellumix
