// libcups's string pool as this program supplies it: libcups's own calls
// reach it, the same text is one counted string, only a string of the pool
// is let go, and threads share it safely.
#include "printer_app/server/cups_string_pool.h"

#include <cups/ipp.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vellumix::printer_app {
namespace {

// Other strings may already be in the pool, so the tests compare this count with one taken earlier
// and not with a fixed number.
std::size_t pooled() { return _cupsStrStatistics(nullptr, nullptr); }

TEST(CupsStringPool, LibcupsKeepsItsStringsInThisProgramsPool) {
  ASSERT_TRUE(cups_string_pool_is_ours());
  const std::size_t before = pooled();
  ipp_t* ipp = ippNew();
  ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_NAME, "vellumix-pool-test-name", nullptr, "vellumix pool test value");
  // Adds exactly two only because neither text was in the pool before; a text already there would
  // raise a count and not the number of strings.
  EXPECT_EQ(pooled(), before + 2) << "the attribute's name and value did not come from this pool";
  ipp_attribute_t* attr = ippFindAttribute(ipp, "vellumix-pool-test-name", IPP_TAG_NAME);
  ASSERT_NE(attr, nullptr);
  EXPECT_STREQ(ippGetString(attr, 0, nullptr), "vellumix pool test value");
  ippDelete(ipp);
  EXPECT_EQ(pooled(), before) << "the attribute's strings stayed after it was deleted";
}

TEST(CupsStringPool, TheSameTextIsOneCountedString) {
  const std::size_t before = pooled();
  char* a = _cupsStrAlloc("vellumix pool text");
  char* b = _cupsStrAlloc("vellumix pool text");
  EXPECT_EQ(a, b);
  EXPECT_EQ(pooled(), before + 1);
  const std::string same_text = "vellumix pool text";
  // Equal text at another address: freeing goes by the pointer, so this must not lower the count
  // that a and b hold.
  _cupsStrFree(same_text.c_str());  // not the pool's: left alone
  _cupsStrFree(a);
  EXPECT_EQ(pooled(), before + 1) << "a string went while it was still counted";
  // The count goes from 1 back to 2, so the next free leaves b readable and only the one after it
  // removes the string.
  EXPECT_EQ(_cupsStrRetain(b), b);
  _cupsStrFree(b);
  EXPECT_STREQ(b, "vellumix pool text");
  _cupsStrFree(b);
  EXPECT_EQ(pooled(), before);
  EXPECT_EQ(_cupsStrAlloc(nullptr), nullptr);
  _cupsStrFree(nullptr);
}

// Eight threads go through the same 50 texts 40 times each, so strings are created, shared and
// removed while others ask for them. Each round takes two references and gives two back, which
// must bring the pool back to its starting size.
TEST(CupsStringPool, ThreadsShareThePool) {
  const std::size_t before = pooled();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        const std::string text = "vellumix shared " + std::to_string(i % 50);
        char* s = _cupsStrAlloc(text.c_str());
        if (s == nullptr || text != s) std::abort();
        _cupsStrRetain(s);
        _cupsStrFree(s);
        _cupsStrFree(s);
      }
    });
  }
  // Counting before every thread has ended would still see strings in use.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(pooled(), before);
}

}  // namespace
}  // namespace vellumix::printer_app
