#pragma once

// Real multi-page documents made by Ghostscript, and what poppler's tools
// read from a PDF: its page count, one page's text, size and rotation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_helpers.h"

namespace vellumix::test {

// A PostScript document of `pages` pages (A4 unless told), page n showing
// "Page n" and "marker n" below it.
inline std::string numbered_ps(int pages, const std::string& marker = "Side", int width = 595, int height = 842) {
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n%%Title: Numbered pages\n%%Pages: " << pages << "\n%%EndComments\n"
     << "<< /PageSize [" << width << " " << height << "] >> setpagedevice\n"
     << "/Helvetica findfont 36 scalefont setfont\n";
  for (int n = 1; n <= pages; ++n) {
    ps << "%%Page: " << n << " " << n << "\n72 " << height - 142 << " moveto (Page " << n << ") show 72 " << height - 242 << " moveto (" << marker
       << " " << n << ") show showpage\n";
  }
  ps << "%%EOF\n";
  return ps.str();
}

// Whether cups-filters' pdftopdf, which lays pages out on sheets, is here.
inline bool have_pdftopdf() { return exists("/usr/lib/cups/filter/pdftopdf"); }

// Converts a PostScript file to a PDF file with Ghostscript; false on failure.
inline bool ps_file_to_pdf(const std::string& ps, const std::string& pdf) {
  return run_plain_tool({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                         "-sOutputFile=" + pdf, ps})
             .exit_status == 0;
}

// Converts PostScript text to a PDF file with Ghostscript; false on failure.
inline bool make_pdf(const std::string& ps_text, const std::string& pdf) {
  const std::string ps = pdf + ".ps";
  write_file(ps, ps_text);
  return ps_file_to_pdf(ps, pdf);
}

// The value after "key:" in pdfinfo's report, or "".
inline std::string pdfinfo_value(const std::string& report, const std::string& key) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + ":", 0) != 0) continue;
    const std::size_t start = line.find_first_not_of(' ', key.size() + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "";
}

// The page count, -1 when pdfinfo cannot read the file.
inline int pdf_pages(const std::string& pdf) {
  const ProcessResult r = run_plain_tool({"/usr/bin/pdfinfo", pdf});
  if (r.exit_status != 0) return -1;
  return std::atoi(pdfinfo_value(r.out, "Pages").c_str());
}

// One page's text with its line breaks as blanks, trimmed.
inline std::string pdf_page_text(const std::string& pdf, int page) {
  const ProcessResult r =
      run_plain_tool({"/usr/bin/pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
  std::string text;
  for (char c : r.out) {
    const bool blank = c == '\n' || c == '\f' || c == ' ' || c == '\r';
    if (blank && (text.empty() || text.back() == ' ')) continue;
    text.push_back(blank ? ' ' : c);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The numbers n of the "Page n" texts on one page (several on a sheet with
// pages laid out on it), ascending: text order on a turned sheet is not
// reading order.
inline std::vector<int> pdf_page_numbers(const std::string& pdf, int page) {
  std::istringstream words(pdf_page_text(pdf, page));
  std::vector<int> numbers;
  for (std::string word, last; words >> word; last = word) {
    if (last == "Page") numbers.push_back(std::atoi(word.c_str()));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// For each page of pdf in order, the numbers of the "Page n" texts on it:
// which pages of a numbered document every sheet holds.
using Sheets = std::vector<std::vector<int>>;
inline Sheets pdf_sheets(const std::string& pdf) {
  Sheets result;
  for (int page = 1; page <= pdf_pages(pdf); ++page) result.push_back(pdf_page_numbers(pdf, page));
  return result;
}

// The width in points of the first word on a page, as pdftotext places
// it: how far the page's content was scaled. 0 when there is none.
inline double pdf_first_word_width(const std::string& pdf, int page) {
  const ProcessResult r = run_plain_tool(
      {"/usr/bin/pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
  const std::size_t word = r.out.find("<word ");
  double x_min = 0, y_min = 0, x_max = 0;
  if (word == std::string::npos ||
      std::sscanf(r.out.c_str() + word, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\"", &x_min, &y_min, &x_max) != 3) {
    return 0;
  }
  return x_max - x_min;
}

struct PageGeometry {
  long width = 0;   // points, rounded, as shown (before the page's rotation)
  long height = 0;
  int rotation = 0;  // degrees
};

inline PageGeometry pdf_page_geometry(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  const ProcessResult r = run_plain_tool({"/usr/bin/pdfinfo", "-f", n, "-l", n, pdf});
  PageGeometry g;
  char key[32];
  std::snprintf(key, sizeof key, "Page %4d size", page);
  double w = 0, h = 0;
  if (std::sscanf(pdfinfo_value(r.out, key).c_str(), "%lf x %lf", &w, &h) == 2) {
    g.width = std::lround(w);
    g.height = std::lround(h);
  }
  std::snprintf(key, sizeof key, "Page %4d rot", page);
  g.rotation = std::atoi(pdfinfo_value(r.out, key).c_str());
  return g;
}

}  // namespace vellumix::test
