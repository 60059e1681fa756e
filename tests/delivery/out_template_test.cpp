#include "delivery/out_template.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumix {
namespace {

TEST(OutTemplateTest, ReplacesEveryPlaceholder) {
  struct Case {
    const char* templ;
    const char* home;
    const char* user;
    const char* expected;
  };
  const Case cases[] = {
      {"/var/spool/vellumix/${USER}", "/home/bob", "bob", "/var/spool/vellumix/bob"},
      {"${HOME}/pdf/${USER}/${USER}", "/home/bob", "bob", "/home/bob/pdf/bob/bob"},
      {"${HOME}${HOME}", "/h", "u", "/h/h"},
      {"/fixed/path", "/h", "u", "/fixed/path"},
      {"${home}/${User}", "/h", "u", "${home}/${User}"},
      {"${HOME", "/h", "u", "${HOME"},
      // Placeholders inside the values are taken literally, not expanded
      // again, so that expansion always ends.
      {"${HOME}/x", "/a/${HOME}", "u", "/a/${HOME}/x"},
      {"/o/${USER}", "/h", "${USER}x", "/o/${USER}x"},
      // "${USER}" in the home directory is replaced: the home pass comes first.
      {"${HOME}", "/h/${USER}", "bob", "/h/bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    EXPECT_EQ(expand_out_template(c.templ, c.home, c.user), c.expected);
  }
}

TEST(OutTemplateTest, ResultIsCutAt4095Characters) {
  const std::string home(3000, 'h');
  const std::string result = expand_out_template("${HOME}/${HOME}/${USER}", home.c_str(), "bob");
  EXPECT_EQ(result.size(), 4095u);
  EXPECT_EQ(result, (home + "/" + home).substr(0, 4095));

  const std::string user(5000, 'u');
  EXPECT_EQ(expand_out_template("/o/${USER}", "/h", user.c_str()), ("/o/" + user).substr(0, 4095));
}

}  // namespace
}  // namespace vellumix
