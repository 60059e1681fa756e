/*
 * Checks the two forms of a download's file name: a plain one with unsafe bytes replaced, and a
 * percent-encoded one that keeps them.
 */
#include "printer_app/records/download_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vellumix::printer_app {
namespace {

TEST(DownloadName, NothingThatCouldBreakTheHeaderOrPointElsewhere) {
  const std::pair<const char*, const char*> cases[] = {
      {"Report.pdf", "Report.pdf"},
      {"a\"b\r\nSet-Cookie: x.pdf", "a_b__Set-Cookie_ x.pdf"},
      {"../../etc/passwd", "_.._etc_passwd.pdf"},
      {".hidden.pdf", "hidden.pdf"},
      {"Gr\xc3\xbc\xc3\x9f" "e.pdf", "Gr____e.pdf"},
      {"", ".pdf"},
  };
  // For example, ../../etc/passwd loses its leading dots, its slashes become underscores and .pdf
  // is added.
  for (const auto& [in, out] : cases) EXPECT_EQ(download_file_name(in), out) << in;
  // The input has no .pdf ending, so the bound has to cover the added suffix too.
  EXPECT_LE(download_file_name(std::string(5000, 'x')).size(), 204u);
  EXPECT_EQ(download_file_name_utf8("Gr\xc3\xbc\xc3\x9f" "e 100%\"\r\n.pdf"), "Gr%C3%BC%C3%9Fe%20100%25%22%0D%0A.pdf");
}

}  // namespace
}  // namespace vellumix::printer_app
