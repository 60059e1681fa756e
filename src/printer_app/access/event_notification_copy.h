#pragma once

// PAPPL 1.3.1 builds every event notification with the subscription's
// notify-subscription-uuid taken from a field it never fills: Get-Notifications
// answers each event with an empty URI, which strict clients (ipptool, for
// one) refuse as a malformed response. Get-Notifications copies the stored
// events into its answer with libcups's ippCopyAttributes, called through the
// symbol table; this program supplies that function, which leaves such an
// empty value out of the copy and copies everything else as libcups does.
// The subscription's own notify-subscription-uuid (Get-Subscription-Attributes)
// is right and stays.
#include <cups/ipp.h>

namespace vellumix::printer_app {

// From now on, copies leave the empty notify-subscription-uuid of an event
// notification out. False when the ippCopyAttributes that PAPPL calls is not
// this program's: a server that would send malformed answers is not started.
bool repair_event_notification_copies();

}  // namespace vellumix::printer_app
