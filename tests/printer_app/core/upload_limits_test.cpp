/*
 * Reads picture dimensions from hand-written headers, then checks the refusal text for pictures
 * over the limits and the client count that fits the descriptor limit. The fixture gives each test
 * built on it a temporary directory of its own and removes it afterwards; the capacity test needs
 * no files and does without.
 */
#include "printer_app/core/upload_limits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vellumix::printer_app {
namespace {

class UploadLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
    // pointer to a literal.
    char name[] = "/tmp/vxlimits.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

// Big-endian, as PNG stores its numbers: 70000 becomes the bytes 00 01 11 70.
std::string be32(unsigned v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Pictures made by ImageMagick are in the printer application's whole runs;
// these are the headers a hostile client writes by hand.
TEST_F(UploadLimitsTest, PictureSizesComeFromTheHeaders) {
  // The explicit lengths keep the zero bytes, at which a plain C string would end. A height of
  // 70000 does not fit in 16 bits, so a truncated read would show.
  const std::string png = write("big.png", std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(16384) +
                                               be32(70000) + std::string("\x08\x06\0\0\0", 5));
  const auto png_size = picture_size(png, true);
  ASSERT_TRUE(png_size);
  EXPECT_EQ(png_size->width, 16384);
  EXPECT_EQ(png_size->height, 70000);
  // An APP0 segment, then a baseline frame header of 3000 high, 4000 wide.
  const std::string jpeg = write("big.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x04xx\xFF\xC0\x00\x11\x08\x0B\xB8\x0F\xA0", 17));
  // 0B B8 is 3000 and 0F A0 is 4000; the frame header puts height before width, so swapped reads
  // would fail.
  const auto jpeg_size = picture_size(jpeg, false);
  ASSERT_TRUE(jpeg_size);
  EXPECT_EQ(jpeg_size->width, 4000);
  EXPECT_EQ(jpeg_size->height, 3000);
  EXPECT_FALSE(picture_size(write("cut.png", "\x89PNG"), true));
  // The scan marker FF DA comes before any frame header, so there is no size to report.
  EXPECT_FALSE(picture_size(write("none.jpg", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6)), false));
  EXPECT_FALSE(picture_size(dir_ + "/missing", false));
}

TEST_F(UploadLimitsTest, SizeRefusalsNameTheSettings) {
  // The limits are inclusive: a picture of exactly 15000 x 15000 passes, and an empty string means
  // no refusal.
  EXPECT_EQ(size_refusal(15000, 15000, 15000, 15000), "");
  const std::string refusal = size_refusal(15001, 10, 15000, 15000);
  EXPECT_NE(refusal.find("15001 x 10"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("max-image-width"), std::string::npos) << refusal;
  EXPECT_NE(size_refusal(1, 20000, 15000, 15000), "");
}

TEST(ClientCapacityTest, RaisesTheDescriptorLimitAndLeavesRoomForJobs) {
  const ClientCapacity capacity = raise_client_capacity();
  EXPECT_GT(capacity.max_clients, 0);
  // At least 256 descriptors must stay free beyond one for each client.
  EXPECT_LE(capacity.max_clients + 256L, capacity.descriptors);
}

}  // namespace
}  // namespace vellumix::printer_app
