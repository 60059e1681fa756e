/*
 * Checks that fill_gscall_template puts its four values into the %s places in order: the program
 * as raw command text, the others quoted for the shell context around each place. One test proves
 * this by running the result in a real shell; the others compare the text, for the default
 * template and for unusual percent signs.
 */
#include "delivery/gscall_template.h"

#include <gtest/gtest.h>

#include <string>

#include "base/shell_runner.h"
#include "common/test_helpers.h"
#include "config/option_table.h"
#include "delivery/awkward_values.h"
#include "delivery/shell_quote.h"

namespace vellumix {
namespace {

// The template filled with awkward values, run by the real shell, prints
// every value back unchanged, wherever its placeholder stands.
TEST(GsCallTemplateTest, PlaceholdersInEveryQuotingContextReachTheProgramUnchanged) {
  struct Case {
    const char* templ;
    const char* expected;  // #1, #2, #3 stand for the three values
  };
  const Case cases[] = {
      {"%s %s %s %s", "[#1][#2][#3]"},
      {"%s -l%s \"-o=%s\" 'spool=%s'", "[-l#1][-o=#2][spool=#3]"},
      {"%s '%s' \"%s\"%s", "[#1][#2#3]"},
      {"%s \"a'%s'\" 'b\"%s\"' \\\"%s", "[a'#1'][b\"#2\"][\"#3]"},
      {"%s \"\\\"%s\" \\'%s '\\'%s", "[\"#1]['#2][\\#3]"},
      {"%s \\%s", "[\\#1]"},
  };
  for (const char* value : test::kAwkwardValues) {
    const std::string v = value;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.templ) + " with " + v);
      test::TempDir dir;
      const std::string out = dir / "out";
      std::string expected = c.expected;
      // The digit put before each value exposes swapped arguments and keeps an empty value
      // visible. Rows with fewer placeholders simply lack some marks.
      for (char n : {'1', '2', '3'}) {
        const std::size_t at = expected.find(std::string("#") + n);
        if (at != std::string::npos) expected.replace(at, 2, n + v);
      }
      // Ghostscript's place takes command text as it stands.
      const std::string program = "exec 1>" + shell_quote(out) + "; printf '[%s]'";
      // printf repeats its format for each argument, so every shell word comes out in its own
      // brackets and a wrongly split value shows. The %s inside the program text must survive the
      // filling.
      const std::string command = fill_gscall_template(c.templ, program.c_str(), ("1" + v).c_str(),
                                                       ("2" + v).c_str(), ("3" + v).c_str());
      EXPECT_EQ(run_shell_command(command.c_str()), 0) << command;
      EXPECT_EQ(test::read_file(out), expected) << command;
    }
  }
}

TEST(GsCallTemplateTest, DefaultTemplateQuotesEachValueForItsPlace) {
  // There is no fixture here, so the defaults are restored before the template is read.
  reset_options();
  const std::string command = fill_gscall_template(option_text(Opt::GSCall), "/usr/bin/gs -dX", "1.4",
                                                   "/out/a $b.pdf", "/spool/quirelet-7");
  EXPECT_EQ(command.rfind("/usr/bin/gs -dX -q -dCompatibilityLevel='1.4' ", 0), 0u) << command;
  // This place is inside double quotes, where $ would still expand, so it gets a backslash instead
  // of single quotes.
  EXPECT_NE(command.find(" -sOutputFile=\"/out/a \\$b.pdf\" "), std::string::npos) << command;
  EXPECT_EQ(command.find(".setpdfwrite"), std::string::npos) << command;
  const std::string tail = " -f '/spool/quirelet-7'";
  EXPECT_EQ(command.substr(command.size() - tail.size()), tail) << command;
}

TEST(GsCallTemplateTest, PercentSignsAndMissingPlaceholders) {
  struct Case {
    const char* templ;
    const char* expected;
  };
  // A doubled percent sign gives one and uses up no value, so in '%%s' %s the program goes to the
  // second place. Other percent signs stay as they are, and a fifth %s becomes empty.
  const Case cases[] = {
      {"%s 100%% %s", "gs 100% 'L'"},
      {"%s", "gs"},
      {"echo %d %", "echo %d %"},
      {"%s %s %s %s %s|", "gs 'L' 'O' 'S' |"},
      {"'%%s' %s", "'%s' gs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    EXPECT_EQ(fill_gscall_template(c.templ, "gs", "L", "O", "S"), c.expected);
  }
}

}  // namespace
}  // namespace vellumix
