#pragma once

#include <string>

#include "delivery/page_options.h"

namespace vellumix {

// The page options of one job, with the tools that apply them, made ready
// before the conversion child starts.
struct PageStep {
  PagePlan plan;
  std::string qpdf;
  std::string pdftopdf;  // "" when no layout option applies
  std::string job_id;
  std::string user;
  std::string title;

  bool active() const { return !plan.empty(); }
};

// As root, before the fork: what the job's options (argv[5]) ask of the
// pages of its PDF. Reads CONTENT_TYPE, the queue's PPD file (for the
// layout's page size) and CUPS_SERVERBIN. Without qpdf, or without
// cups-filters' pdftopdf for layout options, the options concerned are
// ignored with one LOG_STATUS line. A job without page options gets an
// inactive step and no line.
PageStep prepare_page_step(const char* job_options, const char* job_id, const char* user, const char* title);

// In the conversion child, as the account: applies the step to the finished
// PDF open for reading and writing as pdf_fd, and replaces its content with
// the result. The tools read the PDF through its descriptor and write into
// an unnamed file, so no name in the output directory is used. Returns true
// when the file holds the result, false (logged) when a tool failed or left
// no page; the file's content is then not the job's whole PDF any more or
// never was, and the job fails.
bool apply_page_step(const PageStep& step, int pdf_fd);

}  // namespace vellumix
