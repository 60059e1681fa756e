#include "printer_app/access/basic_credentials.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumix::printer_app {
namespace {

TEST(BasicCredentialsTest, Headers) {
  struct Case {
    const char* header;
    bool ok;
    const char* user;
    const char* password;
  };
  std::string long_header = "Basic YWxpY2U6";  // "alice:", then 3000 "p"s, whole
  for (int i = 0; i < 1000; ++i) long_header += "cHBw";
  const std::string long_password(3000, 'p');
  const Case cases[] = {
      {long_header.c_str(), true, "alice", long_password.c_str()},
      {"Basic YWxpY2U6c2VjcmV0", true, "alice", "secret"},
      {"basic   YWxpY2U6c2VjcmV0  ", true, "alice", "secret"},
      {"Basic YWxpY2U6OnM6Og==", true, "alice", ":s::"},  // the first ":" ends the name
      {"Basic YWxpY2U6", true, "alice", ""},
      {"Basic OnNlY3JldA==", false, "", ""},              // no user name
      {"Basic YWxpY2U=", false, "", ""},                  // no ":"
      {"Basic YWxp*2U6c2VjcmV0", false, "", ""},          // not base64
      {"Basic YWxpY2U6cw==x", false, "", ""},             // data after the padding
      {"Basic YWwKaWNlOnM=", false, "", ""},              // a line feed in the name
      {"Bearer abc", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const auto got = parse_basic_authorization(c.header);
    ASSERT_EQ(got.has_value(), c.ok);
    if (!got) continue;
    EXPECT_EQ(got->user, c.user);
    EXPECT_EQ(got->password, c.password);
  }
}

}  // namespace
}  // namespace vellumix::printer_app
