// Writes the documents the benchmarks feed to the backend: PostScript that
// looks like a driver's output (DSC comments, text lines of 60 to 90
// characters, hex image data in 78-column lines, binary image data) and a PDF
// made of image pages. The output depends only on the arguments, so every run
// measures the same bytes.
//
//   vellumix-bench-documents ps-size BYTES FILE   PostScript of at least BYTES
//   vellumix-bench-documents ps-pages N FILE      PostScript with N pages
//   vellumix-bench-documents pdf-size BYTES FILE  PDF of at least BYTES
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// fclose's result is dropped here, so main flushes and checks the stream itself before this runs.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// splitmix64: small, fast and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }

 private:
  std::uint64_t state_;
};

// text_line puts these into a PostScript string unescaped, so no word may hold a parenthesis or a
// backslash.
constexpr const char* kWords[] = {
    "lorem",  "ipsum",   "dolor",   "sit",     "amet",    "consectetur", "adipiscing", "elit",
    "sed",    "do",      "eiusmod", "tempor",  "invoice", "quarterly",   "report",     "total",
    "amount", "balance", "account", "payment", "the",     "of",          "and",        "to",
    "in",     "is",      "for",     "with",    "page",    "section",     "figure",     "table",
    "review", "draft",   "office",  "printer", "meeting", "summary",     "budget",     "result"};

// Counts the bytes it passes on, because write_ps and write_pdf stop by that count and write_pdf
// also takes its object offsets from it. Output must therefore go through put. The stream stays
// the caller's.
class Writer {
 public:
  explicit Writer(std::FILE* out) : out_(out) {}
  void put(std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), out_);
    written_ += s.size();
  }
  std::uint64_t written() const { return written_; }

 private:
  std::FILE* out_;
  std::uint64_t written_ = 0;
};

// ---- PostScript -------------------------------------------------------------

constexpr unsigned kHexWidth = 120, kHexHeight = 80;    // 19200 hex digits
constexpr unsigned kBinWidth = 96, kBinHeight = 100;    // 9600 bytes

// Words are added until the text reaches a target drawn from 60 to 90 characters. The last word
// may pass it: at 88 of 90, a blank and "consectetur" give 100.
std::string text_line(Random& rnd, int y) {
  std::string words;
  const unsigned target = 60 + rnd.below(31);
  while (words.size() < target) {
    if (!words.empty()) words += ' ';
    words += kWords[rnd.below(sizeof kWords / sizeof kWords[0])];
  }
  return "72 " + std::to_string(y) + " moveto (" + words + ") show\n";
}

// Image bytes as a driver would send them, except that no zero byte occurs
// and no line inside the data begins with '%': the copy then stays byte for
// byte comparable whichever way the copy treats such lines.
void binary_data(Random& rnd, std::string& data, std::size_t n) {
  data.clear();
  // Starts as a newline because the data follows the line break after the image operator, so a '%'
  // as first byte is replaced too.
  char prev = '\n';
  for (std::size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(1 + rnd.below(255));
    if (c == '%' && (prev == '\n' || prev == '\r')) c = '#';
    data += c;
    prev = c;
  }
}

// The page count is deferred with (atend), as write_ps knows it once the pages are out. picstr
// holds kHexWidth bytes, one row of the hex image, so each readhexstring call in ps_page fetches
// one row.
void ps_header(Writer& w) {
  w.put("%!PS-Adobe-3.0\n"
        "%%Creator: vellumix benchmark\n"
        "%%Title: Benchmark document\n"
        "%%For: bench\n"
        "%%Pages: (atend)\n"
        "%%BoundingBox: 0 0 612 792\n"
        "%%DocumentData: Binary\n"
        "%%LanguageLevel: 2\n"
        "%%EndComments\n"
        "%%BeginProlog\n"
        "/F { findfont exch scalefont setfont } bind def\n"
        "/picstr " + std::to_string(kHexWidth) + " string def\n"
        "%%EndProlog\n"
        "%%BeginSetup\n"
        "%%EndSetup\n");
}

void ps_page(Writer& w, Random& rnd, unsigned page, std::string& scratch) {
  const std::string n = std::to_string(page);
  w.put("%%Page: " + n + " " + n + "\n"
        "%%BeginPageSetup\n"
        "<< /PageSize [612 792] >> setpagedevice\n"
        "%%EndPageSetup\n"
        "gsave\n"
        "10 /Helvetica F\n");
  // Gives 26 lines, from 742 down to 442, which keeps them above the images, whose top edge is at
  // 240 + 160 = 400.
  for (int y = 742; y > 440; y -= 12) w.put(text_line(rnd, y));

  w.put("gsave 72 240 translate 240 160 scale\n" + std::to_string(kHexWidth) + " " +
        std::to_string(kHexHeight) + " 8 [" + std::to_string(kHexWidth) + " 0 0 -" +
        std::to_string(kHexHeight) + " 0 " + std::to_string(kHexHeight) +
        "] {currentfile picstr readhexstring pop} image\n");
  static constexpr char kHex[] = "0123456789abcdef";
  scratch.clear();
  for (unsigned i = 0; i < kHexWidth * kHexHeight; ++i) {
    const unsigned b = rnd.below(256);
    scratch += kHex[b >> 4];
    scratch += kHex[b & 15];
    // A line is 78 digits and a newline, 79 characters. Digits come in pairs and 78 is even, so
    // the test meets the length exactly. The 19200 digits fill 246 lines and leave 12, which the
    // check after the loop ends with a newline.
    if (scratch.size() % 79 == 78) scratch += '\n';
  }
  if (scratch.back() != '\n') scratch += '\n';
  w.put(scratch);
  w.put("grestore\n");

  const std::string op = std::to_string(kBinWidth) + " " + std::to_string(kBinHeight) + " 8 [" +
                         std::to_string(kBinWidth) + " 0 0 -" + std::to_string(kBinHeight) + " 0 " +
                         std::to_string(kBinHeight) + "] currentfile image\n";
  const std::size_t data_bytes = std::size_t{kBinWidth} * kBinHeight;
  // The count covers the operator line, the image bytes and the newline before %%EndData: 47 +
  // 9600 + 1 = 9648. op must end in a single newline, since the interpreter takes one white-space
  // character after image and reads the data from the next byte.
  w.put("gsave 340 240 translate 200 160 scale\n"
        "%%BeginData: " + std::to_string(op.size() + data_bytes + 1) + " Binary Bytes\n" + op);
  binary_data(rnd, scratch, data_bytes);
  w.put(scratch);
  w.put("\n%%EndData\ngrestore\n");

  for (int y = 200; y > 60; y -= 12) w.put(text_line(rnd, y));
  w.put("grestore\nshowpage\n%%PageTrailer\n");
}

// A nonzero pages sets the number of pages; otherwise pages are added until min_bytes is reached.
// The size is tested between pages, so the file ends on a whole page and can exceed min_bytes.
void write_ps(std::FILE* out, std::uint64_t min_bytes, unsigned pages) {
  Writer w(out);
  Random rnd(42);
  std::string scratch;
  ps_header(w);
  unsigned page = 0;
  while (pages ? page < pages : w.written() < min_bytes) ps_page(w, rnd, ++page, scratch);
  w.put("%%Trailer\n%%Pages: " + std::to_string(page) + "\n%%EOF\n");
}

// ---- PDF --------------------------------------------------------------------

constexpr unsigned kImageSide = 256;  // 64 KiB of gray image data per page

void write_pdf(std::FILE* out, std::uint64_t min_bytes) {
  Writer w(out);
  Random rnd(7);
  std::vector<std::uint64_t> offsets(4, 0);  // objects 1 to 3 are fixed; 0 is free
  // Must be called directly before an object's body is written, as the offset it records goes into
  // the xref table.
  auto begin_object = [&](std::size_t number) {
    if (offsets.size() <= number) offsets.resize(number + 1, 0);
    offsets[number] = w.written();
    w.put(std::to_string(number) + " 0 obj\n");
  };

  w.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  begin_object(1);
  w.put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  begin_object(3);
  w.put("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n");

  std::string image(std::size_t{kImageSide} * kImageSide, '\0');
  std::vector<std::size_t> pages;
  // Each page takes three numbers in a row: the first 4, 5 and 6, the second 7, 8 and 9. No number
  // is skipped, so the xref table has no gap.
  std::size_t next = 4;
  while (w.written() < min_bytes) {
    const std::size_t page = next++, content = next++, xobject = next++;
    pages.push_back(page);
    begin_object(page);
    w.put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
          "/XObject << /Im0 " + std::to_string(xobject) + " 0 R >> >> /Contents " +
          std::to_string(content) + " 0 R >>\nendobj\n");
    // The closing newline counts towards /Length here, while the image stream's newline before
    // endstream does not.
    const std::string text = "q 400 0 0 400 106 300 cm /Im0 Do Q\nBT /F1 12 Tf 72 740 Td (Page " +
                             std::to_string(pages.size()) + ") Tj ET\n";
    begin_object(content);
    w.put("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "endstream\nendobj\n");
    begin_object(xobject);
    for (std::size_t i = 0; i < image.size(); i += 8) {
      const std::uint64_t r = rnd.next();
      std::memcpy(&image[i], &r, 8);
    }
    w.put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(kImageSide) + " /Height " +
          std::to_string(kImageSide) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
          std::to_string(image.size()) + " >>\nstream\n");
    w.put(image);
    w.put("\nendstream\nendobj\n");
  }

  // Comes last because /Kids and /Count need every page; the pages already refer to it as 2 0 R,
  // and its slot in offsets is reserved.
  begin_object(2);
  std::string kids;
  for (std::size_t p : pages) kids += std::to_string(p) + " 0 R ";
  w.put("<< /Type /Pages /Count " + std::to_string(pages.size()) + " /Kids [ " + kids + "] >>\nendobj\n");

  const std::uint64_t xref = w.written();
  w.put("xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n");
  char entry[32];
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    // Ten digits, five digits and the blank before the newline make up the 20 bytes that the
    // format requires of an entry.
    std::snprintf(entry, sizeof entry, "%010" PRIu64 " 00000 n \n", offsets[i]);
    w.put(entry);
  }
  w.put("trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ps-size BYTES|ps-pages N|pdf-size BYTES FILE\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const std::uint64_t amount = std::strtoull(argv[2], nullptr, 10);
  File out(std::fopen(argv[3], "wb"));
  if (!out) {
    std::perror(argv[3]);
    return 1;
  }
  // Static, so it outlives out, whose closing still uses it; setvbuf must also come before the
  // first write.
  static char buffer[1 << 20];
  std::setvbuf(out.get(), buffer, _IOFBF, sizeof buffer);
  if (kind == "ps-size") {
    write_ps(out.get(), amount, 0);
  } else if (kind == "ps-pages") {
    write_ps(out.get(), 0, static_cast<unsigned>(amount));
  } else if (kind == "pdf-size") {
    write_pdf(out.get(), amount);
  } else {
    std::fprintf(stderr, "%s: unknown kind %s\n", argv[0], kind.c_str());
    return 2;
  }
  // Buffered data may fail to reach the file as late as this, so success is reported after a flush
  // and a look at the error flag.
  if (std::fflush(out.get()) != 0 || std::ferror(out.get())) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
