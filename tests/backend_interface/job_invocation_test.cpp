// The job's invocation: the arguments the printer application writes are
// the job the backend reads, as the CUPS scheduler's are.
#include "backend_interface/job_invocation.h"

#include <gtest/gtest.h>

#include "base/exec_vector.h"

namespace vellumix {
namespace {

TEST(JobInvocation, WhatOneEndWritesTheOtherReads) {
  const JobInvocation jobs[] = {
      {"vellumix:/", "1.7", "alice", "Report 2026", "1", "PDFVer=1.7 Label=2", "/var/spool/doc.pdf"},
      // Empty fields, blanks, quotes and bytes beyond ASCII stay as they are.
      {"vellumix:/guests", "12", "", " t\xc3\xa9tle \"q\" ", "3", "", "/d/a b"},
      // No document: the scheduler's job on standard input.
      {"vellumix:/", "99", "anonymous:ipp", "", "1", "Truncate=8", std::nullopt},
  };
  for (const JobInvocation& job : jobs) {
    SCOPED_TRACE(job.title);
    std::vector<std::string> args = invocation_arguments(job);
    ASSERT_EQ(args.size(), job.document ? 7u : 6u);
    EXPECT_EQ(args[0], job.device_uri);
    std::vector<char*> argv = exec_vector(args);
    const JobInvocation read = read_invocation(static_cast<int>(args.size()), argv.data());
    EXPECT_TRUE(read == job) << read.job_id << " " << read.user << " " << read.title;
  }
}

}  // namespace
}  // namespace vellumix
