#pragma once

#include <string>

namespace vellumix {

// Fills a "GSCall" template. Its "%s" placeholders take, in order, the
// Ghostscript command (inserted as it stands: it is command text), the PDF
// level, the output file name and the spool file name; each of the last
// three is quoted for the shell context its placeholder stands in, found by
// reading the template with the shell's quoting rules. "%%" is one percent
// sign; placeholders beyond the fourth stay empty; every other character is
// copied.
std::string fill_gscall_template(const char* templ, const char* ghostscript, const char* pdf_level,
                                 const char* output_file, const char* spool_file);

}  // namespace vellumix
