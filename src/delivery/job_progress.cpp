/*
 * Turns the stages of a job into short state messages, sent through report_progress(). The texts
 * depend on what the intake learned of the document and, at the end, on the page count of the PDF
 * made.
 */
#include "delivery/job_progress.h"

#include <cstdio>

#include "intake/intake.h"
#include "intake/page_comments.h"
#include "support/job_log.h"
#include "support/scheduler_status.h"

namespace vellumix {
namespace {

const char* pages_word(int pages) { return pages == 1 ? "page" : "pages"; }

}  // namespace

void report_receiving() { report_progress("Receiving the document"); }

void report_converting() {
  if (document_is_pdf) {
    report_progress("Copying the PDF document");
    return;
  }
  const int pages = document_page_count();
  // Without a usable count the message names no number.
  if (pages <= 0) {
    report_progress("Converting the document to PDF");
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Converting %d %s to PDF", pages, pages_word(pages));
  report_progress(text);
}

void report_page_options() { report_progress("Applying page options"); }

void report_saved_pdf(int pages) noexcept {
  // Only a negative count means unknown; 0 is reported as "0 pages".
  if (pages < 0) {
    write_log(LOG_ERROR, "failed to count the pages of the PDF file (non fatal)");
    report_progress("PDF saved");
    return;
  }
  report_page_total(pages);
  char text[64];
  std::snprintf(text, sizeof text, "PDF saved (%d %s)", pages, pages_word(pages));
  report_progress(text);
}

}  // namespace vellumix
