#include "delivery/job_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/process_tag.h"
#include "common/test_helpers.h"

namespace vellumix {
namespace {

// Another account that knows the process id and start time (anyone may
// read them in /proc) makes the directory of that name first: the job's
// directory is still made, a new one of its own, and the planted one is
// left as it was.
TEST(JobTempDirTest, ADirectoryPlantedUnderThePredictableNameDoesNotBlockIt) {
  test::TempDir tmp;
  const std::string planted = tmp / ("vellumix-" + tag_text(own_process_tag()));
  test::make_dirs(planted);
  test::write_file(planted + "/marker", "planted");
  JobTempDir first = JobTempDir::create(tmp.path());
  JobTempDir second = JobTempDir::create(tmp.path());
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.path(), second.path());
  for (const JobTempDir* dir : {&first, &second}) {
    EXPECT_NE(dir->path(), planted);
    struct stat st;
    ASSERT_EQ(::lstat(dir->path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  const std::string first_path = first.path();
  first.remove();
  EXPECT_FALSE(test::exists(first_path));
  EXPECT_EQ(test::read_file(planted + "/marker"), "planted");
}

}  // namespace
}  // namespace vellumix
