/*
 * Holds the one shared context, built on the first call and returned by reference ever after.
 */
#include "printer_app/core/app_context.h"

namespace vellumix::printer_app {

AppContext& app_context() {
  static AppContext context;
  return context;
}

}  // namespace vellumix::printer_app
