#pragma once

// A bound on what a request can make the server hold before anyone knows
// who sent it. PAPPL 1.3.1 reads a request's whole attribute section with
// libcups's ippRead (decoding gzip and deflate, with no limit on the
// number of attributes) before its auth callback runs, and answers
// Get-Printer-Attributes without calling it at all: no PAPPL hook comes
// earlier than the end of that read. So this program supplies ippRead
// itself, which the dynamic linker gives PAPPL in place of libcups's: for
// a request the server is receiving, the section is read through an
// IppSectionMeter, and at the first byte over kRequestSectionBounds the
// client is answered 413 and the connection closes. Every other read
// (the program's client subcommands reading answers) is libcups's own.
// Its reader of header lines (_httpUpdate, which httpUpdate calls for each)
// is bounded the same way, to 100 header lines a request.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

// From now on, requests that the server receives are read within the
// bounds, and refusals are logged to system. False when the ippRead or
// _httpUpdate that PAPPL and libcups call is not this program's (a build that did not export it): a
// server without the bound is not to be started.
bool bound_request_reads(pappl_system_t* system);

}  // namespace vellumix::printer_app
