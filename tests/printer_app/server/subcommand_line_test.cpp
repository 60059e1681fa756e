#include "printer_app/server/subcommand_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vellumix::printer_app {
namespace {

SubcommandLine read(const std::string& line) {
  std::vector<std::string> words{"vellumix-printer-app"};
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return read_subcommand_line(static_cast<int>(words.size()), argv.data());
}

// Whether PAPPL 1.3.1's main loop, given the line, would reach the local
// server (and start one of its own when none answers).
TEST(SubcommandLine, FindsTheLinesThatReachTheLocalServer) {
  struct Case {
    const char* line;
    const char* name;
    bool runs;
    ServerUse use;
  };
  const Case cases[] = {
      {"printers", "printers", true, ServerUse::local_server},
      {"", "submit", true, ServerUse::local_server},
      {"/etc/passwd", "submit", true, ServerUse::local_server},
      {"-d PDF jobs", "jobs", true, ServerUse::local_server},
      // An option's value is no sub-command nor --help.
      {"-t --help submit -d printers /etc/passwd", "submit", true, ServerUse::local_server},
      {"-u ipp://host/ipp/print/PDF status", "status", true, ServerUse::none},
      {"-o printer-uri=ipp://host/ipp/print/PDF jobs", "jobs", true, ServerUse::none},
      // These ignore a printer URI.
      {"-u ipp://host/ipp/print/PDF printers", "printers", true, ServerUse::local_server},
      {"-u ipp://host/ipp/print/PDF shutdown", "shutdown", true, ServerUse::local_server},
      {"drivers", "drivers", true, ServerUse::none},
      {"devices", "devices", true, ServerUse::none},
      {"server -o server-port=632", "server", true, ServerUse::none},
      {"autoadd", "autoadd", true, ServerUse::none},
      // PAPPL answers these itself.
      {"printers --help", "printers", false, ServerUse::none},
      {"--version jobs", "submit", false, ServerUse::none},
      {"printers -x", "printers", false, ServerUse::none},
      {"printers -d", "printers", false, ServerUse::none},
      {"printers jobs", "printers", false, ServerUse::none},
      {"printers /etc/passwd", "printers", false, ServerUse::none},
      {"submit /nonexistent/file", "submit", false, ServerUse::none},
      {"-oa=b printers", "submit", false, ServerUse::none},
      // Each letter of "-dd" acts as the letter after the dash of the
      // argument reached: the first takes "PDF", the second reads "PDF"'s.
      {"-dd PDF jobs", "submit", false, ServerUse::none},
  };
  for (const Case& c : cases) {
    const SubcommandLine line = read(c.line);
    EXPECT_EQ(line.name, c.name) << c.line;
    EXPECT_EQ(line.runs, c.runs) << c.line;
    EXPECT_EQ(line.use, c.use) << c.line;
  }
}

}  // namespace
}  // namespace vellumix::printer_app
