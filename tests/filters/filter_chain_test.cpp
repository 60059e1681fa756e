// Documents of every kind through a real CUPS scheduler with the machine's
// own filters and MIME tables and the project's PPD: which filters run,
// and what reaches the backend. PostScript must arrive as it was sent (the
// backend converts it with its own title and PDF version), PDF byte for
// byte, text as a PDF whose text pdftotext reads as it was sent, images
// and raster as the PDF that the filters make of them, images as images. Without cups-filters PostScript and PDF still print.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "e2e/job_fixture.h"
#include "scheduler/private_scheduler.h"

namespace vellumix::scheduler {
namespace {

using e2e::pdf_text;

const std::string kSample = VELLUMIX_SOURCE_DIR "/data/sample.ps";
// A job owner without a local account: the job goes to the anonymous
// directory, as the account "nobody". No account is needed for the test.
const std::string kOwner = "vx-chain-no-account";

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Why the machine's filters cannot take part, or nothing when they can.
// gstopdf is among them although no job may run it: only where it exists
// does a PostScript job that skips it show the PPD's choice.
std::optional<std::string> filters_missing() {
  for (const char* file : {"/usr/lib/cups/filter/texttopdf", "/usr/lib/cups/filter/imagetopdf",
                           "/usr/lib/cups/filter/rastertopdf", "/usr/lib/cups/filter/gstopdf"}) {
    if (!executable(file)) return std::string("no ") + file + " (package cups-filters)";
  }
  if (!test::exists("/usr/share/cups/mime/cupsfilters.convs"))
    return std::string("no /usr/share/cups/mime/cupsfilters.convs (package cups-filters)");
  for (const char* tool : {"/usr/bin/enscript", "/usr/bin/pdfinfo", "/usr/bin/pdfimages", "/usr/bin/pdftocairo"}) {
    if (!executable(tool)) return std::string("no ") + tool + " (scripts/lib/deps.sh lists its package)";
  }
  return std::nullopt;
}

test::ProcessResult run(std::vector<std::string> argv, const std::string& dir = "/") {
  test::ProcessSpec spec;
  spec.program = "/bin/sh";
  std::string command = "cd \"$0\" && exec \"$@\"";
  spec.argv = {"/bin/sh", "-c", command, dir};
  spec.argv.insert(spec.argv.end(), argv.begin(), argv.end());
  spec.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir}};
  return test::run_process(spec);
}

// The first page of the sample document rendered by Ghostscript's device
// at 36 dpi: a picture of 298 x 421 pixels.
test::ProcessResult render(const std::string& device, const std::string& out) {
  return run({"/usr/bin/gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-dLastPage=1", "-r36",
              "-sDEVICE=" + device, "-sOutputFile=" + out, kSample});
}

struct Image {
  int width = 0;
  int height = 0;
  std::string color;
};

// The images of a PDF as "pdfimages -list" shows them.
std::vector<Image> images_in(const std::string& pdf) {
  std::vector<Image> images;
  std::istringstream lines(run({"/usr/bin/pdfimages", "-list", pdf}).out);
  std::string line;
  for (int header = 0; header < 2 && std::getline(lines, line); ++header) {
  }
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, num, type;
    Image image;
    if (fields >> page >> num >> type >> image.width >> image.height >> image.color) images.push_back(image);
  }
  return images;
}

std::string pdf_version(const std::string& pdf) {
  const std::string out = run({"/usr/bin/pdfinfo", pdf}).out;
  const std::string key = "PDF version:";
  const std::size_t at = out.find(key);
  if (at == std::string::npos) return "none: " + out;
  std::size_t start = out.find_first_not_of(' ', at + key.size());
  return out.substr(start, out.find('\n', start) - start);
}

class FilterChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = filters_missing()) {
      VELLUMIX_CANNOT_RUN(*why);
    }
    start(PrivateScheduler::Filters::Machine);
  }

  void TearDown() override {
    if (!config_.empty()) std::remove(config_.c_str());
  }

  void start(PrivateScheduler::Filters filters) {
    if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
    // Ghostscript runs as "nobody", which must reach the spool file and the
    // output directory.
    open_work_tree(work_, {"out", "spool", "log", "docs"});
    const std::string uri_name = "chain-" + std::to_string(::getpid());
    config_ = test::test_config_dir() + "/vellumix-" + uri_name + ".conf";
    test::write_file(config_, "Out " + work_ / "out/${USER}" + "\nAnonDirName " + work_ / "out/ANONYMOUS" +
                                  "\nSpool " + work_ / "spool" + "\nLog " + work_ / "log" + "\nGSTmp " +
                                  work_ / "tmp" + "\nGhostScript /usr/bin/gs\nLogType 7\n");
    scheduler_.emplace(work_ / "cups", filters);
    ASSERT_TRUE(scheduler_->started()) << scheduler_->start_error();
    ASSERT_EQ(scheduler_->add_printer("PDF", "vellumix:/" + uri_name), "");
  }

  // lp without -t, as a user prints a file; the job number, or 0 with
  // lp's complaint in refusal.
  int lp(const std::string& file, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"lp", "-d", "PDF", "-U", kOwner};
    for (const std::string& o : options) {
      argv.push_back("-o");
      argv.push_back(o);
    }
    argv.push_back(file);
    return scheduler_->lp("PDF", argv, &refusal);
  }

  // Prints and waits until the job has completed; returns its number.
  int print(const std::string& file, const std::vector<std::string>& options = {}) {
    const int job = lp(file, options);
    EXPECT_NE(job, 0) << "lp refused " << file << ": " << refusal;
    if (job != 0) {
      EXPECT_EQ(scheduler_->wait_for(job), "completed") << scheduler_->error_log();
    }
    return job;
  }

  // The programs that the scheduler started for a job, in order, read
  // from its log: "[Job N] Started filter /.../texttopdf (PID 4711)".
  std::vector<std::string> programs_of(int job) const {
    std::vector<std::string> programs;
    std::istringstream lines(scheduler_->error_log());
    const std::string tag = "[Job " + std::to_string(job) + "] Started ";
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find(tag);
      if (at == std::string::npos) continue;
      const std::size_t path = line.find(' ', at + tag.size());
      const std::string file = line.substr(path + 1, line.find(' ', path + 1) - path - 1);
      programs.push_back(file.substr(file.rfind('/') + 1));
    }
    return programs;
  }

  // The type that the scheduler gave the job's document: "[Job N] Request
  // file type is image/png."
  std::string type_of(int job) const {
    const std::string log = scheduler_->error_log();
    const std::string key = "[Job " + std::to_string(job) + "] Request file type is ";
    const std::size_t at = log.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    const std::size_t end = log.find('\n', start);
    return log.substr(start, end - start - (log[end - 1] == '.' ? 1 : 0));
  }

  // The backend's log line on the conversion command of an output file.
  std::string command_for(const std::string& output) const {
    return test::logged_command_for(work_ / "log/vellumix-PDF_log", output);
  }

  std::string output(const std::string& name) const { return work_ / ("out/ANONYMOUS/" + name); }

  // A PostScript document with a title of its own, made by GNU enscript.
  std::string titled_postscript() const {
    const std::string text = work_ / "docs/figures.txt";
    test::write_file(text, "Revenue rose in every quarter.\n");
    const std::string ps = work_ / "docs/figures.ps";
    const test::ProcessResult r =
        run({"/usr/bin/enscript", "-q", "-t", "Quarterly figures", "-p", ps, text}, work_ / "docs");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(test::read_file(ps).find("\n%%Title: Quarterly figures\n"), std::string::npos);
    return ps;
  }

  test::TempDir work_;
  std::string config_;
  std::optional<PrivateScheduler> scheduler_;
  std::string refusal;
};

TEST_F(FilterChainTest, PostScriptReachesTheBackendAsSentAndTheBackendConvertsIt) {
  const std::string ps = titled_postscript();
  // PostScript that names Adobe Acrobat as its creator has a type of its
  // own in cups-filters' MIME tables.
  const std::string acrobat = work_ / "docs/acrobat.ps";
  std::string text = test::read_file(ps);
  text.replace(text.find("%%Creator: "), 0, "%%Creator: Adobe Acrobat 9.0\n");
  test::write_file(acrobat, text);
  struct Case {
    std::string file;
    std::string type;
    std::string version;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {ps, "application/postscript", "1.7", {"PDFVer=1.7"}},
      {ps, "application/postscript", "1.4", {}},
      {acrobat, "application/vnd.adobe-reader-postscript", "1.5", {"PDFVer=1.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.version);
    test::remove_tree(work_ / "out/ANONYMOUS");
    const int job = print(c.file, c.options);
    EXPECT_EQ(type_of(job), c.type);
    // No filter: neither gstopdf nor pstops.
    EXPECT_EQ(programs_of(job), std::vector<std::string>{"vellumix"}) << scheduler_->error_log();
    // Named after the document's own title, not the job's (the file name).
    const std::string pdf = output("Quarterly_figures.pdf");
    ASSERT_TRUE(test::exists(pdf)) << "no " << pdf;
    EXPECT_EQ(pdf_version(pdf), c.version);
    EXPECT_EQ(command_for(pdf).rfind("/usr/bin/gs ", 0), 0u) << command_for(pdf);
    EXPECT_NE(pdf_text(pdf).find("Revenue rose in every quarter."), std::string::npos);
  }
}

TEST_F(FilterChainTest, PdfReachesTheBackendByteForByte) {
  const std::string pdf = work_ / "docs/report.pdf";
  ASSERT_EQ(render("pdfwrite", pdf).exit_status, 0);
  const int job = print(pdf);
  EXPECT_EQ(type_of(job), "application/pdf");
  EXPECT_EQ(programs_of(job), std::vector<std::string>{"vellumix"}) << scheduler_->error_log();
  EXPECT_EQ(test::read_file(output("report.pdf")), test::read_file(pdf));
  EXPECT_EQ(command_for(output("report.pdf")).rfind("cp ", 0), 0u);
}

// Text of every kind the MIME tables know: the PDF's text, as pdftotext
// reads it, is the document's, line for line, in any script. HTML has no
// renderer among the filters, so its markup is the text.
TEST_F(FilterChainTest, TextHtmlAndSourcesArriveAsPdfWhoseTextIsTheDocuments) {
  struct Case {
    std::string name;
    std::string type;
    std::string content;
  };
  const Case cases[] = {
      {"notes.txt", "text/plain", "Plain text notes\nfor the virtual printer.\n"},
      {"greeting.txt", "text/plain", "Gr\u00fc\u00dfe, \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac, "
                                     "\u041f\u0440\u0438\u0432\u0435\u0442\nna\u00efve caf\u00e9 \u2014 \u00a7 5\n"},
      {"hello.c", "application/x-csource", "#include <stdio.h>\nint main(void) { return puts(\"hi\") < 0; }\n"},
      {"build.sh", "application/x-shell", "#!/bin/sh\nset -e\nmake all && echo \"built\"\n"},
      {"page.html", "text/html", "<html><body>\n<p>Searchable page &amp; text</p>\n</body></html>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = work_ / ("docs/" + c.name);
    test::write_file(file, c.content);
    test::remove_tree(work_ / "out/ANONYMOUS");
    const int job = print(file);
    EXPECT_EQ(type_of(job), c.type);
    EXPECT_EQ(programs_of(job), (std::vector<std::string>{"vellumix-texttopdf", "vellumix"}))
        << scheduler_->error_log();
    const std::vector<std::string> made = test::directory_entries(work_ / "out/ANONYMOUS");
    ASSERT_EQ(made.size(), 1u);
    const std::string pdf = output(made[0]);
    // The filter's PDF is copied, not converted again.
    EXPECT_EQ(command_for(pdf).rfind("cp ", 0), 0u) << command_for(pdf);
    const std::string text = pdf_text(pdf);
    std::istringstream lines(c.content);
    std::size_t from = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = text.find(line + "\n", from);
      EXPECT_NE(at, std::string::npos) << "no line \"" << line << "\" in pdftotext's text:\n" << text;
      if (at != std::string::npos) from = at + line.size();
    }
  }
}

TEST_F(FilterChainTest, ImagesAndRasterArriveAsThePdfThatOneFilterMakes) {
  struct Case {
    std::string file;
    std::string device;  // Ghostscript's device that makes the file, or ""
    std::string type;
    std::string filter;
    bool picture;  // the PDF holds the picture as one image of its own size
  };
  const Case cases[] = {
      {work_ / "docs/page.png", "png16m", "image/png", "imagetopdf", true},
      {work_ / "docs/page.jpg", "jpeg", "image/jpeg", "imagetopdf", true},
      {work_ / "docs/page.pwg", "pwgraster", "image/pwg-raster", "rastertopdf", false},
      {work_ / "docs/page.urf", "urf", "image/urf", "rastertopdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.device.empty()) {
      ASSERT_EQ(render(c.device, c.file).exit_status, 0);
    }
    test::remove_tree(work_ / "out/ANONYMOUS");
    const int job = print(c.file);
    EXPECT_EQ(type_of(job), c.type);
    EXPECT_EQ(programs_of(job), (std::vector<std::string>{c.filter, "vellumix"})) << scheduler_->error_log();
    const std::vector<std::string> made = test::directory_entries(work_ / "out/ANONYMOUS");
    ASSERT_EQ(made.size(), 1u);
    const std::string pdf = output(made[0]);
    EXPECT_EQ(test::read_file(pdf).substr(0, 5), "%PDF-");
    // The filter's PDF is copied, not converted again.
    EXPECT_EQ(command_for(pdf).rfind("cp ", 0), 0u) << command_for(pdf);
    if (c.picture) {
      const std::vector<Image> images = images_in(pdf);
      ASSERT_EQ(images.size(), 1u);
      EXPECT_EQ(images[0].width, 298);
      EXPECT_EQ(images[0].height, 421);
      EXPECT_EQ(images[0].color, "rgb");
    }
  }
}

// A scheduler with what cups-daemon alone installs: no filter, no
// conversion rule. Needs no cups-filters.
class BareSchedulerTest : public FilterChainTest {
 protected:
  void SetUp() override {
    if (!executable("/usr/bin/enscript")) {
      const std::string why = "no /usr/bin/enscript (scripts/lib/deps.sh lists its package)";
      VELLUMIX_CANNOT_RUN(why);
    }
    start(PrivateScheduler::Filters::None);
  }
};

TEST_F(BareSchedulerTest, PostScriptAndPdfStillPrintImagesAreRefusedAndTextSaysWhatItNeeds) {
  const std::string ps = titled_postscript();
  const int job = print(ps, {"PDFVer=1.7"});
  EXPECT_EQ(programs_of(job), std::vector<std::string>{"vellumix"});
  EXPECT_EQ(pdf_version(output("Quarterly_figures.pdf")), "1.7");

  const std::string pdf = work_ / "docs/report.pdf";
  ASSERT_EQ(render("pdfwrite", pdf).exit_status, 0);
  EXPECT_EQ(programs_of(print(pdf)), std::vector<std::string>{"vellumix"});
  EXPECT_EQ(test::read_file(output("report.pdf")), test::read_file(pdf));

  const std::string png = work_ / "docs/page.png";
  ASSERT_EQ(render("png16m", png).exit_status, 0);
  EXPECT_EQ(lp(png), 0);
  EXPECT_NE(refusal.find("Unsupported document-format \"image/png\""), std::string::npos) << refusal;

  // Text has the printer's own filter, which lays it out with cups-filters'
  // texttopdf: without it the filter fails and its log line says what to
  // install; the backend, left an empty document, cancels the job (its
  // status outranks a filter's that exited) and keeps any older PDF.
  const std::string text = work_ / "docs/notes.txt";
  test::write_file(text, "Plain text notes\n");
  const int text_job = lp(text);
  ASSERT_NE(text_job, 0) << refusal;
  const std::string needs = "[Job " + std::to_string(text_job) +
                            "] vellumix-texttopdf: printing text needs " + scheduler_->base() +
                            "/bin/filter/texttopdf (package cups-filters)";
  const std::string empty = "[Job " + std::to_string(text_job) + "] the document is empty";
  EXPECT_EQ(scheduler_->wait_for(text_job), "canceled") << scheduler_->error_log();
  EXPECT_NE(scheduler_->error_log().find(needs), std::string::npos) << scheduler_->error_log();
  EXPECT_NE(scheduler_->error_log().find(empty), std::string::npos) << scheduler_->error_log();
  EXPECT_EQ(programs_of(text_job), (std::vector<std::string>{"vellumix-texttopdf", "vellumix"}));
  scheduler_->client({"cancel", "PDF-" + std::to_string(text_job)});
}

}  // namespace
}  // namespace vellumix::scheduler
