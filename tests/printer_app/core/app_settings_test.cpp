/*
 * Feeds lists of name and value pairs to parse_app_settings and checks the settings or the error
 * text that comes back. An empty list shows the defaults. The table then parses each row into a
 * fresh AppSettings, so no row inherits another's values; accepted rows are checked for
 * network_listening, refused ones for an error that names the option.
 */
#include "printer_app/core/app_settings.h"

#include <gtest/gtest.h>

namespace vellumix::printer_app {
namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

TEST(AppSettingsTest, DefaultsListenOnLoopbackWithoutWebInterfaceOrAnonymousPrinting) {
  AppSettings s;
  std::string error;
  ASSERT_TRUE(parse_app_settings({}, s, error));
  EXPECT_EQ(s.listen_hostname, "localhost");
  EXPECT_FALSE(s.network_listening());
  EXPECT_FALSE(s.web_interface);
  EXPECT_TRUE(s.anonymous_printer.empty());
  // 256 shifted left by 20 is 268435456 bytes, or 256 MiB.
  EXPECT_EQ(s.max_upload_bytes, 256LL << 20);
  EXPECT_TRUE(s.admin_group.empty());
}

TEST(AppSettingsTest, OptionsAndTheirErrors) {
  struct Case {
    // A refused row must have its faulty option first, since the loop looks for the first option's
    // name in the error.
    Options options;
    bool ok;
    bool network;
  };
  const Case cases[] = {
      {{{"server-port", "8631"}}, true, false},
      {{{"server-port", "0"}}, false, false},
      {{{"server-port", "70000"}}, false, false},
      {{{"server-port", "86x"}}, false, false},
      {{{"listen-hostname", "127.0.0.1"}}, true, false},
      {{{"listen-hostname", "::1"}}, true, false},
      {{{"listen-hostname", "*"}}, true, true},
      {{{"listen-hostname", "printhost.example"}}, true, true},
      {{{"log-level", "debug"}}, true, false},
      {{{"log-level", "verbose"}}, false, false},
      {{{"web-interface", "on"}, {"anonymous-printer", "Guests"}}, true, false},
      {{{"anonymous-printing", "on"}}, false, false},  // the server-wide switch is refused
      {{{"anonymous-printer", ""}}, false, false},
      {{{"max-upload-size", "64M"}}, true, false},
      {{{"max-upload-size", "0"}}, false, false},
      {{{"max-upload-size", "12T"}}, false, false},
      {{{"max-image-width", "20000"}}, true, false},
      {{{"max-image-height", "-1"}}, false, false},
      {{{"max-raster-pages", "many"}}, false, false},
      {{{"web-interface", "maybe"}}, false, false},
      {{{"spool-directory", "/tmp"}}, false, false},  // the spool is not the client's to choose
      {{{"admin-group", ""}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front().first + "=" + c.options.front().second);
    AppSettings s;
    std::string error;
    EXPECT_EQ(parse_app_settings(c.options, s, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(s.network_listening(), c.network);
    } else {
      EXPECT_NE(error.find(c.options.front().first), std::string::npos) << error;
    }
  }
}

TEST(AppSettingsTest, TheOldAnonymousSwitchNamesItsReplacement) {
  AppSettings s;
  std::string error;
  ASSERT_FALSE(parse_app_settings({{"anonymous-printing", "on"}}, s, error));
  // The message has to show the new spelling in full, not just repeat the refused name.
  EXPECT_NE(error.find("anonymous-printer=NAME"), std::string::npos) << error;
}

TEST(AppSettingsTest, ByteSizesTakeBinarySuffixes) {
  AppSettings s;
  std::string error;
  ASSERT_TRUE(parse_app_settings({{"max-upload-size", "3K"}}, s, error)) << error;
  // K multiplies by 1024: 3 x 1024 = 3072.
  EXPECT_EQ(s.max_upload_bytes, 3072);
  ASSERT_TRUE(parse_app_settings({{"max-upload-size", "2G"}}, s, error)) << error;
  // 2 x 1024^3 is 2147483648, one more than a signed 32-bit integer holds, so a narrower sum would
  // fail here.
  EXPECT_EQ(s.max_upload_bytes, 2LL << 30);
}

}  // namespace
}  // namespace vellumix::printer_app
