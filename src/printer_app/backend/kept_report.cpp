/*
 * Builds and reads back the text that ties a kept report to its job. The header is one line of
 * five space-separated fields, and parsing refuses the whole text unless that line is complete and
 * valid. The report lines after it are optional.
 */
#include "printer_app/backend/kept_report.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/line_fields.h"
#include "base/text_lines.h"

namespace vellumix::printer_app {

std::string kept_report_header(const std::string& printer, int job_id, const std::string& user,
                               const std::string& title) {
  return "job " + text_field(printer) + " " + std::to_string(job_id) + " " + text_field(user) + " " + text_field(title);
}

std::optional<KeptReport> parse_kept_report(const std::string& text) {
  TextLines lines(text);
  std::string_view line;
  if (!lines.next(line) || !lines.whole()) return std::nullopt;
  const std::vector<std::string_view> f = line_fields(line);
  KeptReport report;
  if (f.size() != 5 || f[0] != "job") return std::nullopt;
  // The number must fill its field: "12x" stops early, so end differs and the text is refused, as
  // are 0 and negative ids.
  const auto [end, ec] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), report.job_id);
  std::optional<std::string> printer = field_text(f[1]), user = field_text(f[3]), title = field_text(f[4]);
  if (ec != std::errc() || end != f[2].data() + f[2].size() || report.job_id <= 0 || !printer || !user || !title)
    return std::nullopt;
  report.printer = std::move(*printer);
  report.user = std::move(*user);
  report.title = std::move(*title);
  // Only whole lines: one the backend did not end is no report.
  while (lines.next(line) && lines.whole()) {
    // A later report replaces an earlier one; lines that do not parse are passed over.
    if (auto file = parse_published_line(std::string(line))) report.published = std::move(file);
  }
  return report;
}

std::string kept_report_name(int printer_id, int job_id) {
  char name[48];
  // Zero-padded to a minimum width: printer 3, job 12 gives "p00003j000000012".
  std::snprintf(name, sizeof name, "p%05dj%09d", printer_id, job_id);
  return name;
}

}  // namespace vellumix::printer_app
