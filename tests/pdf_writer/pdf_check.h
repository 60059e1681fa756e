#pragma once

// Looks at a PDF the way users' tools do (poppler's pdfimages, pdfinfo and
// pdftoppm, qpdf), and makes test pictures with Ghostscript.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_helpers.h"

namespace vellumix::test {

// Whether a process's peak size says how much it used: AddressSanitizer
// keeps freed memory in quarantine and maps shadow memory, so under it
// only the outcome is checked.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMeasuresMemory = false;
#else
inline constexpr bool kMeasuresMemory = true;
#endif

inline ProcessResult run_tool(std::vector<std::string> argv) {
  ProcessSpec process;
  process.argv = std::move(argv);
  for (const char* dir : {"/usr/local/bin/", "/usr/bin/", "/bin/"})
    if (process.program.empty() && exists(dir + process.argv[0])) process.program = dir + process.argv[0];
  const char* tmpdir = std::getenv("TMPDIR");
  process.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", "/nonexistent"},
                 {"TMPDIR", tmpdir != nullptr ? tmpdir : "/tmp"}};
  return run_process(process);
}

// A drawing with four quarters: red, a blue whose 16-bit samples have
// unequal bytes, black,
// and nothing (white) at the lower right, on an A4 page.
inline const char* const kQuartersPs =
    "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
    "1 0 0 setrgbcolor 0 421 297.5 421 rectfill\n"
    "0.25 0.5 0.75 setrgbcolor 297.5 421 297.5 421 rectfill\n"
    "0 setgray 0 0 297.5 421 rectfill\nshowpage\n";

struct Rgb {
  int r, g, b;
};

// Where to look (fractions of the page from its upper left) and what to see.
struct Sample {
  double fx, fy;
  Rgb expected;
};

inline const std::vector<Sample> kQuarterSamples = {
    {0.25, 0.25, {255, 0, 0}}, {0.75, 0.25, {64, 128, 191}}, {0.25, 0.75, {0, 0, 0}}, {0.75, 0.75, {255, 255, 255}}};

// The grey that colour management makes of an sRGB colour: its luminance.
inline Rgb as_grey(Rgb c) {
  auto linear = [](int v) {
    double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  double l = 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
  int y = static_cast<int>(std::lround(255 * e));
  return {y, y, y};
}

// One row of `pdfimages -list`.
struct ListedImage {
  int page = 0;
  std::string type, color, enc;
  int width = 0, height = 0, comp = 0, bpc = 0, object = 0;
};

inline std::vector<ListedImage> list_images(const std::string& pdf) {
  ProcessResult r = run_tool({"pdfimages", "-list", pdf});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<ListedImage> images;
  std::istringstream lines(r.out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    if (++n <= 2) continue;  // heading and rule
    std::istringstream f(line);
    ListedImage i;
    std::string num, interp;
    f >> i.page >> num >> i.type >> i.width >> i.height >> i.color >> i.comp >> i.bpc >> i.enc >> interp >> i.object;
    if (f) images.push_back(i);
  }
  return images;
}

// The stream's data as stored in the file.
inline std::string raw_stream(const std::string& pdf, int object) {
  ProcessResult r = run_tool({"qpdf", "--show-object=" + std::to_string(object), "--raw-stream-data", pdf});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

// The stream's data decoded, as a reader gets it (Flate and its PNG
// predictors undone).
inline std::string decoded_stream(const std::string& pdf, int object) {
  ProcessResult r = run_tool({"qpdf", "--show-object=" + std::to_string(object), "--filtered-stream-data", pdf});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

// The object number of an image's /SMask; 0 when it has none.
inline int soft_mask_object(const std::string& pdf, int image) {
  ProcessResult r = run_tool({"qpdf", "--show-object=" + std::to_string(image), pdf});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::size_t at = r.out.find("/SMask ");
  return at == std::string::npos ? 0 : std::atoi(r.out.c_str() + at + 7);
}

inline void expect_valid_pdf(const std::string& pdf) {
  ProcessResult r = run_tool({"qpdf", "--check", pdf});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("No syntax or stream encoding errors"), std::string::npos) << r.out;
}

struct PageSizePt {
  double width = 0, height = 0;
};

// Each page's size as pdfinfo reports it.
inline std::vector<PageSizePt> page_sizes(const std::string& pdf) {
  ProcessResult r = run_tool({"pdfinfo", "-f", "1", "-l", "100000", pdf});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<PageSizePt> sizes;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    PageSizePt s;
    int page;
    if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf pts", &page, &s.width, &s.height) == 3) sizes.push_back(s);
  }
  return sizes;
}

// One page rendered by poppler.
struct Rendering {
  int width = 0, height = 0;
  std::string rgb;

  Rgb at(double fx, double fy) const {
    return pixel(std::min(width - 1, static_cast<int>(fx * width)), std::min(height - 1, static_cast<int>(fy * height)));
  }
  Rgb pixel(int x, int y) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (y * width + x);
    return {p[0], p[1], p[2]};
  }
};

inline Rendering render_page(const std::string& pdf, int page, int dpi) {
  const std::string prefix = pdf + "-page" + std::to_string(page);
  Rendering out;
  ProcessResult r = run_tool({"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                              std::to_string(page), "-singlefile", pdf, prefix});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  if (r.exit_status != 0) return out;
  const std::string ppm = read_file(prefix + ".ppm");
  std::istringstream in(ppm);
  std::string magic;
  int maxval = 0;
  in >> magic >> out.width >> out.height >> maxval;
  in.get();
  EXPECT_EQ(magic, "P6");
  out.rgb = ppm.substr(static_cast<std::size_t>(in.tellg()));
  EXPECT_EQ(out.rgb.size(), static_cast<std::size_t>(3 * out.width * out.height));
  return out;
}

inline void expect_samples(const Rendering& page, const std::vector<Sample>& samples, bool grey, int tolerance) {
  for (const Sample& s : samples) {
    const Rgb want = grey ? as_grey(s.expected) : s.expected;
    const Rgb got = page.at(s.fx, s.fy);
    EXPECT_TRUE(std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                std::abs(got.b - want.b) <= tolerance)
        << "at (" << s.fx << ", " << s.fy << "): got " << got.r << "," << got.g << "," << got.b << " want "
        << want.r << "," << want.g << "," << want.b;
  }
}

}  // namespace vellumix::test
