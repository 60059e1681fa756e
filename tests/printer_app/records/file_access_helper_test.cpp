#include "printer_app/records/file_access_helper.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "common/test_helpers.h"
#include "scheduler/test_account.h"

namespace vellumix::printer_app {
namespace {

using scheduler::TestAccount;

FileRef ref_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return FileRef{path, st.st_dev, st.st_ino, 0};
}

// The server runs as root, with root's groups: the helper must serve a
// PDF only as the account itself could reach and read it.
class FileAccessHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::running_as_root()) GTEST_SKIP() << "the helper takes an account's identity, which needs root";
    if (!owner_.ok()) VELLUMIX_CANNOT_RUN(owner_.error());
    if (!other_.ok()) VELLUMIX_CANNOT_RUN(other_.error());
    ids_ = account_ids(owner_.name());
    ASSERT_TRUE(ids_.has_value());
    ASSERT_EQ(std::count(ids_->groups.begin(), ids_->groups.end(), gid_t{0}), 0) << "the account is in group root";
    // Root's group among the server's groups, as a root service has it.
    saved_groups_.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
    ASSERT_GE(::getgroups(static_cast<int>(saved_groups_.size()), saved_groups_.data()), 0);
    const gid_t root_group = 0;
    ASSERT_EQ(::setgroups(1, &root_group), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  }
  void TearDown() override {
    if (!saved_groups_.empty()) ::setgroups(saved_groups_.size(), saved_groups_.data());
  }

  // A PDF of the owner's in a directory of dir_, made with the mode and
  // owner given to that directory.
  std::string make_pdf(const std::string& sub, uid_t dir_uid, gid_t dir_gid, mode_t dir_mode) {
    const std::string dir = dir_ / sub;
    test::make_dirs(dir);
    EXPECT_EQ(::chown(dir.c_str(), dir_uid, dir_gid), 0);
    EXPECT_EQ(::chmod(dir.c_str(), dir_mode), 0);
    const std::string pdf = dir + "/report.pdf";
    test::write_file(pdf, "%PDF-1.4\n%%EOF\n");
    EXPECT_EQ(::chown(pdf.c_str(), owner_.uid(), owner_.gid()), 0);
    EXPECT_EQ(::chmod(pdf.c_str(), 0644), 0);
    return pdf;
  }

  TestAccount owner_{"fao"};
  TestAccount other_{"fax"};
  std::optional<AccountIds> ids_;
  std::vector<gid_t> saved_groups_;
  test::TempDir dir_;
};

TEST_F(FileAccessHelperTest, ServesThePublishedPdfAndNothingThatOnlyLooksLikeIt) {
  struct Case {
    const char* what;
    uid_t dir_uid;
    gid_t dir_gid;
    mode_t dir_mode;
    std::function<void(const std::string& pdf)> change;  // after publishing
    bool served;
  };
  const uid_t owner = owner_.uid();
  const gid_t group = owner_.gid();
  const uid_t other = other_.uid();
  const Case cases[] = {
      {"the PDF as published", owner, group, 0700, [](const std::string&) {}, true},
      // Readable by everyone: only the owner check keeps it back.
      {"chowned to another account", owner, group, 0700,
       [other](const std::string& pdf) { ASSERT_EQ(::chown(pdf.c_str(), other, static_cast<gid_t>(-1)), 0); },
       false},
      // Same file, same inode: only the look at its first bytes keeps it back.
      {"overwritten in place with text", owner, group, 0700,
       [](const std::string& pdf) { test::write_file(pdf, "not a PDF at all\n"); }, false},
      // Reachable through root's group alone, which the account is not in.
      {"in a root:root 0750 directory", 0, 0, 0750, [](const std::string&) {}, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = make_pdf("case" + std::to_string(++number), c.dir_uid, c.dir_gid, c.dir_mode);
    const FileRef ref = ref_of(pdf);
    c.change(pdf);
    const FileRef now = ref_of(pdf);
    ASSERT_EQ(now.inode, ref.inode) << "the file is still the one published";
    std::string error;
    const UniqueFd fd = open_account_pdf(*ids_, ref, error);
    EXPECT_EQ(static_cast<bool>(fd), c.served) << error;
    if (c.served) {
      char head[5] = {};
      EXPECT_EQ(::pread(fd.get(), head, sizeof head, 0), 5);
      EXPECT_EQ(std::string(head, 5), "%PDF-");
    }
  }
}

}  // namespace
}  // namespace vellumix::printer_app
