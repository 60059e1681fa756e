#include "delivery/private_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/directory_fd.h"
#include "base/process_tag.h"
#include "common/test_helpers.h"

namespace vellumix {
namespace {

// Only names of the private form carry a tag; a job's title never has one.
TEST(PrivateOutputTest, PrivateNamesAndTheirTags) {
  struct Case {
    const char* name;
    bool tagged;
    pid_t pid;
    unsigned long long start;
  };
  // The whole name must match: a suffix, a missing number, process id 0 or an id too large for
  // pid_t gives no tag.
  const Case cases[] = {
      {".#vellumix-12-34", true, 12, 34},   {".#vellumix-12-34.pdf", false, 0, 0},
      {".#vellumix-0-34", false, 0, 0},     {".#vellumix--34", false, 0, 0},
      {".#vellumix-12", false, 0, 0},       {"vellumix-12-34", false, 0, 0},
      {"Memo.pdf", false, 0, 0},            {".#vellumix-99999999999-1", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ProcessTag> tag = private_output_tag(c.name);
    ASSERT_EQ(tag.has_value(), c.tagged);
    if (!tag) continue;
    EXPECT_EQ(tag->pid, c.pid);
    EXPECT_EQ(tag->start, c.start);
  }
  EXPECT_EQ(private_output_tag(private_output_name(own_process_tag()).c_str())->pid, ::getpid());
}

// Publishing replaces an older file in one step and leaves no private
// name; a name that another file holds stops the named form.
TEST(PrivateOutputTest, PublishReplacesTheOlderFile) {
  test::TempDir dir;
  test::write_file(dir / "Memo.pdf", "older");
  const UniqueFd place = open_directory(dir.path().c_str());
  PrivateOutput out = PrivateOutput::create(place.get());
  ASSERT_TRUE(out);
  ASSERT_EQ(::write(out.fd(), "%PDF-new", 8), 8);
  // Until publish() is called, readers still see the older file whole.
  EXPECT_EQ(test::read_file(dir / "Memo.pdf"), "older");
  EXPECT_EQ(out.publish("Memo.pdf"), 0);
  EXPECT_EQ(test::read_file(dir / "Memo.pdf"), "%PDF-new");
  EXPECT_EQ(test::directory_entries(dir.path()), std::vector<std::string>{"Memo.pdf"});
  // After publishing, discard() must not remove the file that now has the final name.
  out.discard();
  EXPECT_EQ(test::read_file(dir / "Memo.pdf"), "%PDF-new");
}

}  // namespace
}  // namespace vellumix
