/*
 * Defines ippCopyAttributes in the program itself, so calls resolved through the symbol table
 * arrive here and are passed on to the next definition. Until repair_event_notification_copies
 * succeeds, the caller's filter goes through unchanged; afterwards a filter of ours wraps it and
 * drops event UUIDs without a value. The switch is one atomic flag that nothing here clears.
 */
#include "printer_app/access/event_notification_copy.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace vellumix::printer_app {
namespace {

using CopyFunction = int (*)(ipp_t*, ipp_t*, int, ipp_copycb_t, void*);

std::atomic<bool> repairing{false};

CopyFunction library_copy() {
  // RTLD_NEXT skips this program's own definition; a default lookup would find that one and
  // recurse without end.
  static const auto copy = reinterpret_cast<CopyFunction>(::dlsym(RTLD_NEXT, "ippCopyAttributes"));
  return copy;
}

// An event notification's notify-subscription-uuid without a value: the one
// PAPPL 1.3.1 writes into every event.
bool is_empty_subscription_uuid(ipp_attribute_t* attr) {
  const char* name = ippGetName(attr);
  if (name == nullptr || std::strcmp(name, "notify-subscription-uuid") != 0) return false;
  if (ippGetGroupTag(attr) != IPP_TAG_EVENT_NOTIFICATION || ippGetValueTag(attr) != IPP_TAG_URI) return false;
  for (int i = 0; i < ippGetCount(attr); ++i) {
    const char* value = ippGetString(attr, i, nullptr);
    if (value != nullptr && value[0] != '\0') return false;
  }
  return true;
}

// The caller's own filter, asked after ours.
struct CallerFilter {
  ipp_copycb_t cb;
  void* context;
};

int copy_unless_empty_uuid(void* context, ipp_t* dst, ipp_attribute_t* attr) {
  if (is_empty_subscription_uuid(attr)) return 0;
  const auto& caller = *static_cast<CallerFilter*>(context);
  // libcups copies an attribute when the filter returns nonzero, and a null filter means copy
  // everything.
  return caller.cb == nullptr || caller.cb(caller.context, dst, attr);
}

}  // namespace

bool repair_event_notification_copies() {
  if (reinterpret_cast<void*>(::dlsym(RTLD_DEFAULT, "ippCopyAttributes")) !=
          reinterpret_cast<void*>(&::ippCopyAttributes) ||
      library_copy() == nullptr)
    return false;
  repairing.store(true);
  return true;
}

}  // namespace vellumix::printer_app

// In place of libcups's: see event_notification_copy.h.
extern "C" int ippCopyAttributes(ipp_t* dst, ipp_t* src, int quickcopy, ipp_copycb_t cb, void* context) {
  using namespace vellumix::printer_app;
  const CopyFunction copy = library_copy();
  if (copy == nullptr) return 0;
  if (!repairing.load()) return copy(dst, src, quickcopy, cb, context);
  // It can live on the stack because libcups calls the filter only during the copy.
  CallerFilter caller{cb, context};
  return copy(dst, src, quickcopy, copy_unless_empty_uuid, &caller);
}
