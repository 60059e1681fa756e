#pragma once

// PDF files put together object by object, with a cross-reference table
// that lists them where they are: the shapes of damage no tool writes.
#include <cstdio>
#include <string>
#include <vector>

namespace vellumix::test {

// Objects 1 to N with these bodies, object 1 the catalog.
inline std::string built_pdf(const std::vector<std::string>& bodies) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

inline const char kPageBody[] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

// A catalog, a page tree root with these kids and /Count, and pages.
inline std::string built_pdf_of(const std::string& kids, int count, int pages) {
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>"};
  for (int i = 0; i < pages; ++i) bodies.emplace_back(kPageBody);
  return built_pdf(bodies);
}

}  // namespace vellumix::test
