#include "pdf_writer/pdf_image_page.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "pdf_writer/pdf_check.h"

namespace vellumix::printer_app {
namespace {

using test::kQuarterSamples;
using test::Rgb;
using test::Sample;

const PdfPageSize kA4 = PdfPageSize::from_hundredths_mm(21000, 29700);
const PdfPageSize kLetter = PdfPageSize::from_hundredths_mm(21590, 27940);
// Fitted on A4, decoded pixels in $TMPDIR.
const ImagePageOptions kOnA4{kA4, ImagePlacement::fit, false, {}};

// Test pictures, each made once by Ghostscript from the quarters drawing
// (at 20 dpi) or by ImageMagick from Ghostscript's PNG.
class PdfImagePageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    test::write_file(path("quarters.ps"), test::kQuartersPs);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string path(const std::string& name) { return *dir_ / name; }

  // The picture called name, made by the command (in which "{in}" stands
  // for the picture it starts from and "{out}" for name) when first asked for.
  static std::string picture(const std::string& name) {
    static const std::map<std::string, std::vector<std::string>> kMakers = {
        {"gs.jpg", {"gs", "-q", "-dSAFER", "-r20", "-sDEVICE=jpeg", "-o", "{out}", "{ps}"}},
        {"gs-gray.jpg", {"gs", "-q", "-dSAFER", "-r20", "-sDEVICE=jpeggray", "-o", "{out}", "{ps}"}},
        {"gs-cmyk.jpg", {"gs", "-q", "-dSAFER", "-r20", "-sDEVICE=jpegcmyk", "-o", "{out}", "{ps}"}},
        {"gs.png", {"gs", "-q", "-dSAFER", "-r20", "-sDEVICE=png16m", "-o", "{out}", "{ps}"}},
        {"gs-gray.png", {"gs", "-q", "-dSAFER", "-r20", "-sDEVICE=pnggray", "-o", "{out}", "{ps}"}},
        {"gs-48.png", {"gs", "-q", "-dSAFER", "-r20", "-sDEVICE=png48", "-o", "{out}", "{ps}"}},
        {"gs-alpha.png", {"gs", "-q", "-dSAFER", "-r20", "-sDEVICE=pngalpha", "-o", "{out}", "{ps}"}},
        {"im-cmyk.jpg", {"convert", "{png}", "-colorspace", "CMYK", "{out}"}},
        {"im-progressive.jpg", {"convert", "{png}", "-interlace", "JPEG", "{out}"}},
        {"im-gray16.png", {"convert", "{png}", "-colorspace", "Gray", "-depth", "16", "-define", "png:color-type=0",
                           "-define", "png:bit-depth=16", "{out}"}},
        {"im-bilevel.png", {"convert", "{png}", "-threshold", "50%", "-type", "bilevel", "{out}"}},
        {"im-clear-black.png", {"convert", "{png}", "-transparent", "black", "PNG32:{out}"}},
        {"im-palette-clear-black.png", {"convert", "{png}", "-transparent", "black", "PNG8:{out}"}},
        {"im-interlaced.png", {"convert", "{png}", "-interlace", "PNG", "PNG24:{out}"}},
        // 4200 x 4200 RGBA: 70 MB decoded, a small file.
        {"im-interlaced-large.png", {"convert", "-size", "4200x4200", "xc:red", "-alpha", "set", "-interlace", "PNG",
                                     "PNG32:{out}"}},
        {"im-wide-144dpi.jpg", {"convert", "-size", "60x60", "xc:red", "xc:blue", "+append", "-units",
                                "PixelsPerInch", "-density", "144", "{out}"}},
        {"im-wide.png", {"convert", "-size", "60x60", "xc:red", "xc:blue", "+append", "{out}"}},
        // A photo-like picture under a soft round mask, in every layout
        // with an alpha channel.
        {"im-photo-rgba.png", {"convert", "-seed", "7", "-size", "640x480", "plasma:fractal", "-blur", "0x1", "(",
                               "-size", "640x480", "radial-gradient:white-black", ")", "-alpha", "off", "-compose",
                               "CopyOpacity", "-composite", "PNG32:{out}"}},
        {"im-photo-ga.png", {"convert", "{photo}", "-colorspace", "Gray", "-define", "png:color-type=4", "{out}"}},
        {"im-photo-rgba16.png", {"convert", "{photo}", "-depth", "16", "PNG64:{out}"}},
        {"im-photo-ga16.png", {"convert", "{photo}", "-colorspace", "Gray", "-depth", "16", "-define",
                               "png:color-type=4", "-define", "png:bit-depth=16", "{out}"}},
        {"im-photo-rgba-interlaced.png", {"convert", "{photo}", "-interlace", "PNG", "PNG32:{out}"}},
        {"im-photo-ga-interlaced.png", {"convert", "{photo}", "-colorspace", "Gray", "-interlace", "PNG", "-define",
                                        "png:color-type=4", "{out}"}},
        // A screenshot with transparency: a page of text on a clear
        // background, as Ghostscript draws it, and in grey.
        {"gs-page-alpha.png", {"gs", "-q", "-dSAFER", "-r150", "-dFirstPage=1", "-dLastPage=1", "-sDEVICE=pngalpha",
                               "-o", "{out}", VELLUMIX_SOURCE_DIR "/data/sample.ps"}},
        {"im-page-ga.png", {"convert", "{page}", "-colorspace", "Gray", "-define", "png:color-type=4", "{out}"}},
        // Flat too, but smooth: a gradient under a soft round mask, whose
        // rows ImageMagick filters with each of PNG's filters.
        {"im-glow-ga.png", {"convert", "-size", "640x480", "gradient:white-black", "(", "-size", "640x480",
                            "radial-gradient:white-black", ")", "-alpha", "off", "-compose", "CopyOpacity",
                            "-composite", "-colorspace", "Gray", "-depth", "8", "-define", "png:color-type=4",
                            "-define", "png:bit-depth=8", "{out}"}},
    };
    const std::string out = path(name);
    if (test::exists(out)) return out;
    std::vector<std::string> argv = kMakers.at(name);
    for (std::string& arg : argv) {
      auto put = [&](const std::string& key, const std::string& value) {
        if (auto at = arg.find(key); at != std::string::npos) arg.replace(at, key.size(), value);
      };
      put("{ps}", path("quarters.ps"));
      if (arg.find("{png}") != std::string::npos) put("{png}", picture("gs.png"));
      if (arg.find("{photo}") != std::string::npos) put("{photo}", picture("im-photo-rgba.png"));
      if (arg.find("{page}") != std::string::npos) put("{page}", picture("gs-page-alpha.png"));
      put("{out}", out);
    }
    const test::ProcessResult made = test::run_tool(argv);
    EXPECT_EQ(made.exit_status, 0) << argv[0] << ": " << made.err;
    return out;
  }

  // The picture as a PDF, by jpeg_to_pdf for a .jpg, else png_to_pdf.
  static bool convert(const std::string& picture_path, const ImagePageOptions& options, std::string& pdf,
                      std::string& error) {
    pdf = picture_path + "-" + std::to_string(counter_++) + ".pdf";
    UniqueFd fd(create_pdf_file(pdf, error));
    if (!fd) return false;
    const bool jpeg = picture_path.ends_with(".jpg");
    return jpeg ? jpeg_to_pdf(picture_path, options, fd.get(), error)
                : png_to_pdf(picture_path, options, fd.get(), error);
  }

  static test::TempDir* dir_;
  static int counter_;
};

test::TempDir* PdfImagePageTest::dir_ = nullptr;
int PdfImagePageTest::counter_ = 0;

// With the lower left quarter (black) made transparent.
const std::vector<Sample> kClearBlackSamples = {
    kQuarterSamples[0], kQuarterSamples[1], {0.25, 0.75, {255, 255, 255}}, kQuarterSamples[3]};
// ImageMagick's grey (Rec. 709 luma of the sRGB values); in 16 bits its
// samples have unequal bytes.
const std::vector<Sample> kLumaSamples = {
    {0.25, 0.25, {54, 54, 54}}, {0.75, 0.25, {119, 119, 119}}, kQuarterSamples[2], kQuarterSamples[3]};
// Thresholded to black and white.
const std::vector<Sample> kBilevelSamples = {
    {0.25, 0.25, {0, 0, 0}}, {0.75, 0.25, {0, 0, 0}}, kQuarterSamples[2], kQuarterSamples[3]};

// The IDAT data of a PNG file, joined.
std::string png_idat(const std::string& path) {
  const std::string data = test::read_file(path);
  std::string out;
  for (std::size_t at = 8; at + 12 <= data.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
    const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (data.compare(at + 4, 4, "IDAT") == 0) out += data.substr(at + 8, length);
    at += 12 + length;
  }
  return out;
}

TEST_F(PdfImagePageTest, EachKindOfPictureBecomesOnePageShowingIt) {
  struct Case {
    const char* picture;
    const char* color;  // as pdfimages names it
    int bpc;
    bool soft_mask;
    bool grey;
    int tolerance;
    const std::vector<Sample>& samples;
  };
  const Case cases[] = {
      {"gs.jpg", "rgb", 8, false, false, 48, kQuarterSamples},
      {"gs-gray.jpg", "gray", 8, false, true, 40, kQuarterSamples},
      {"gs-cmyk.jpg", "cmyk", 8, false, false, 72, kQuarterSamples},
      {"im-cmyk.jpg", "cmyk", 8, false, false, 72, kQuarterSamples},
      {"im-progressive.jpg", "rgb", 8, false, false, 48, kQuarterSamples},
      {"gs.png", "rgb", 8, false, false, 8, kQuarterSamples},
      {"gs-gray.png", "gray", 8, false, true, 8, kQuarterSamples},
      {"gs-48.png", "rgb", 16, false, false, 8, kQuarterSamples},
      {"im-gray16.png", "gray", 16, false, false, 8, kLumaSamples},
      {"im-bilevel.png", "gray", 1, false, false, 8, kBilevelSamples},
      {"gs-alpha.png", "rgb", 8, true, false, 8, kQuarterSamples},
      {"im-clear-black.png", "rgb", 8, true, false, 8, kClearBlackSamples},
      // A palette whose clear entry is fully clear: /Indexed with a colour-key mask.
      {"im-palette-clear-black.png", "index", 8, false, false, 8, kClearBlackSamples},
      {"im-interlaced.png", "rgb", 8, false, false, 8, kQuarterSamples},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::string input = picture(c.picture);
    std::string pdf, error;
    ASSERT_TRUE(convert(input, kOnA4, pdf, error)) << error;
    test::expect_valid_pdf(pdf);

    const auto sizes = test::page_sizes(pdf);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].width, 595.28, 0.01);
    EXPECT_NEAR(sizes[0].height, 841.89, 0.01);

    const auto images = test::list_images(pdf);
    ASSERT_EQ(images.size(), c.soft_mask ? 2u : 1u);
    EXPECT_EQ(images[0].type, "image");
    EXPECT_EQ(images[0].color, c.color);
    EXPECT_EQ(images[0].bpc, c.bpc);
    const bool jpeg = std::string(c.picture).ends_with(".jpg");
    EXPECT_EQ(images[0].enc, jpeg ? "jpeg" : "image");
    if (jpeg) {
      EXPECT_TRUE(test::raw_stream(pdf, images[0].object) == test::read_file(input)) << "JPEG data changed";
    }
    // PNGs without alpha or interlacing keep their compressed data; the
    // others are decoded.
    const std::string idat = png_idat(input);
    const bool passed_through = !jpeg && !c.soft_mask && std::string(c.picture) != "im-interlaced.png";
    if (!jpeg) {
      EXPECT_EQ(test::raw_stream(pdf, images[0].object) == idat, passed_through) << "PNG data pass-through";
    }
    if (c.soft_mask) {
      EXPECT_EQ(images[1].type, "smask");
      EXPECT_EQ(images[1].width, images[0].width);
      EXPECT_EQ(images[1].bpc, c.bpc);
    }
    test::expect_samples(test::render_page(pdf, 1, 20), c.samples, c.grey, c.tolerance);
  }
}

// The samples ImageMagick reads from a picture: "rgb" or "gray" colour
// (alpha left out) or, for "alpha", its alpha channel; 16-bit high byte
// first, as PDF holds them.
std::string picture_samples(const std::string& picture, const char* what, int depth) {
  const bool alpha = std::string(what) == "alpha";
  const test::ProcessResult r = test::run_tool({"convert", picture, alpha ? "-alpha" : "-alpha", alpha ? "extract" : "off",
                                                "-depth", std::to_string(depth), "-endian", "MSB",
                                                std::string(alpha ? "gray" : what) + ":-"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

// A picture with an alpha channel keeps every colour and alpha sample (the
// image and its soft mask decode to the picture's own samples), and its PDF
// is no larger than 1.1 times the PNG, interlaced or not, photo or page of
// text.
TEST_F(PdfImagePageTest, PicturesWithAlphaKeepEverySampleInAPdfNearThePngsSize) {
  struct Case {
    const char* picture;
    const char* color;
    int bpc;
    bool interlaced;
  };
  const Case cases[] = {
      {"im-photo-rgba.png", "rgb", 8, false},
      {"im-photo-ga.png", "gray", 8, false},
      {"im-photo-rgba16.png", "rgb", 16, false},
      {"im-photo-ga16.png", "gray", 16, false},
      {"im-photo-rgba-interlaced.png", "rgb", 8, true},
      {"im-photo-ga-interlaced.png", "gray", 8, true},
      {"gs-page-alpha.png", "rgb", 8, false},
      {"im-page-ga.png", "gray", 8, false},
      {"im-glow-ga.png", "gray", 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::string input = picture(c.picture);
    // The picture is of the layout it is named after (IHDR: depth, colour type, interlacing).
    const std::string png = test::read_file(input);
    ASSERT_GE(png.size(), 29u);
    EXPECT_EQ(static_cast<int>(png[24]), c.bpc);
    EXPECT_EQ(static_cast<int>(png[25]), c.color == std::string("rgb") ? 6 : 4);
    EXPECT_EQ(png[28] != 0, c.interlaced);
    std::string pdf, error;
    ASSERT_TRUE(convert(input, kOnA4, pdf, error)) << error;
    test::expect_valid_pdf(pdf);
    const auto images = test::list_images(pdf);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].color, c.color);
    EXPECT_EQ(images[0].bpc, c.bpc);
    EXPECT_EQ(images[1].type, "smask");
    const int mask = test::soft_mask_object(pdf, images[0].object);
    ASSERT_GT(mask, 0);
    const std::string color = picture_samples(input, c.color, c.bpc);
    const std::string alpha = picture_samples(input, "alpha", c.bpc);
    const auto word = [&](std::size_t at) {
      std::size_t v = 0;
      for (std::size_t i = at; i < at + 4; ++i) v = v << 8 | static_cast<unsigned char>(png[i]);
      return v;
    };
    ASSERT_EQ(color.size(), word(16) * word(20) * (c.color == std::string("rgb") ? 3 : 1) * (c.bpc / 8));
    EXPECT_TRUE(test::decoded_stream(pdf, images[0].object) == color) << "colour samples changed";
    EXPECT_TRUE(test::decoded_stream(pdf, mask) == alpha) << "alpha samples changed";
    const double ratio = static_cast<double>(test::read_file(pdf).size()) / static_cast<double>(test::read_file(input).size());
    EXPECT_LE(ratio, 1.1) << "the PDF is " << ratio << " times the PNG";
  }
}

TEST_F(PdfImagePageTest, PageTakesTheMediaOrElseThePicturesOwnSize) {
  struct Case {
    const char* picture;
    PdfPageSize media;
    ImagePlacement placement;
    bool turn;
    double width, height;  // of the page, in points
    std::vector<Sample> samples;
  };
  const Sample red_left{0.25, 0.5, {255, 0, 0}}, blue_right{0.75, 0.5, {0, 0, 255}};
  const Sample white_top{0.5, 0.1, {255, 255, 255}}, white_left{0.02, 0.5, {255, 255, 255}};
  const Case cases[] = {
      // Ghostscript's PNG says 20 dpi: the drawing's own A4 size.
      {"gs.png", {}, ImagePlacement::fit, false, 594, 842.4, kQuarterSamples},
      // 120 x 60 pixels at 144 dpi (JFIF), or at 72 dpi when a PNG says nothing.
      {"im-wide-144dpi.jpg", {}, ImagePlacement::fit, false, 60, 30, {red_left, blue_right}},
      {"im-wide.png", {}, ImagePlacement::natural, false, 120, 60, {red_left, blue_right}},
      // Fitted to A4 across its width, centred with white above and below.
      {"im-wide.png", kA4, ImagePlacement::fit, false, 595.28, 841.89, {red_left, blue_right, white_top}},
      // Filling A4 from top to bottom, its sides cut off.
      {"im-wide.png", kA4, ImagePlacement::fill, false, 595.28, 841.89,
       {{0.45, 0.05, {255, 0, 0}}, {0.55, 0.95, {0, 0, 255}}}},
      // On A4 turned to match it, across the whole width.
      {"im-wide.png", kA4, ImagePlacement::fit, true, 841.89, 595.28,
       {{0.02, 0.5, {255, 0, 0}}, {0.98, 0.5, {0, 0, 255}}, white_top}},
      // At its natural 60 x 30 points on A4: only the middle is coloured.
      {"im-wide-144dpi.jpg", kA4, ImagePlacement::natural, false, 595.28, 841.89,
       {{0.48, 0.5, {255, 0, 0}}, {0.52, 0.5, {0, 0, 255}}, {0.4, 0.5, {255, 255, 255}}, white_top}},
      // A4 on Letter: fitted to the height, white margins left and right
      // (and no turn for a tall picture on a tall medium).
      {"gs.png", kLetter, ImagePlacement::fit, true, 612, 792,
       {kQuarterSamples[0], kQuarterSamples[1], kQuarterSamples[2], white_left}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " on " + std::to_string(c.media.width) + " x " +
                 std::to_string(c.media.height));
    std::string pdf, error;
    ASSERT_TRUE(convert(picture(c.picture), {c.media, c.placement, c.turn, {}}, pdf, error)) << error;
    const auto sizes = test::page_sizes(pdf);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].width, c.width, 1.0);
    EXPECT_NEAR(sizes[0].height, c.height, 1.0);
    test::expect_samples(test::render_page(pdf, 1, 72), c.samples, false, 48);
  }
}

// A photo's Exif orientation: the page shows it upright. The segment goes
// right after the start marker of ImageMagick's 120 x 60 red-and-blue JPEG.
TEST_F(PdfImagePageTest, PhotosAreTurnedAsTheirExifOrientationSays) {
  auto with_orientation = [](const std::string& jpeg, bool big_endian, int orientation) {
    // "Exif\0\0", a TIFF header, and a directory of one entry: Orientation
    // (0x0112), a SHORT, count 1.
    const std::vector<int> big = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0};
    const std::vector<int> little = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
    std::string body = std::string("Exif\0\0", 6);
    for (int byte : big_endian ? big : little) body += static_cast<char>(byte);
    const std::size_t length = body.size() + 2;
    return jpeg.substr(0, 2) + "\xff\xe1" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + body +
           jpeg.substr(2);
  };
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  struct Case {
    bool big_endian;
    int orientation;
    double width, height;  // of the page
    Rgb first, second;     // top and bottom of a tall page, left and right of a wide one
  };
  const Case cases[] = {
      {true, 1, 60, 30, red, blue},
      {true, 6, 30, 60, red, blue},
      {false, 8, 30, 60, blue, red},
      {true, 3, 60, 30, blue, red},
  };
  const std::string jpeg = test::read_file(picture("im-wide-144dpi.jpg"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string name = path("oriented-" + std::to_string(c.orientation) + ".jpg");
    test::write_file(name, with_orientation(jpeg, c.big_endian, c.orientation));
    std::string pdf, error;
    ASSERT_TRUE(convert(name, {}, pdf, error)) << error;
    const auto sizes = test::page_sizes(pdf);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].width, c.width, 0.01);
    EXPECT_NEAR(sizes[0].height, c.height, 0.01);
    const bool tall = c.height > c.width;
    test::expect_samples(test::render_page(pdf, 1, 72),
                         {{tall ? 0.5 : 0.25, tall ? 0.25 : 0.5, c.first}, {tall ? 0.5 : 0.75, tall ? 0.75 : 0.5, c.second}},
                         false, 48);
  }
}

// Phones append other data (a video, say) after a photo's end marker: the
// PDF holds the JPEG data alone.
TEST_F(PdfImagePageTest, DataAfterTheEndMarkerStaysOutOfThePdf) {
  const std::string jpeg = test::read_file(picture("im-progressive.jpg"));
  test::write_file(path("trailer.jpg"), jpeg + test::read_file(picture("gs.png")) + std::string(70000, '\xff'));
  std::string pdf, error;
  ASSERT_TRUE(convert(path("trailer.jpg"), kOnA4, pdf, error)) << error;
  test::expect_valid_pdf(pdf);
  const auto images = test::list_images(pdf);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(test::raw_stream(pdf, images[0].object) == jpeg);
  test::expect_samples(test::render_page(pdf, 1, 20), kQuarterSamples, false, 48);
}

TEST_F(PdfImagePageTest, DamagedOrForeignFilesAreRefusedWithAReason) {
  const std::string jpeg = test::read_file(picture("gs.jpg"));
  const std::string png = test::read_file(picture("gs.png"));
  std::string arithmetic = jpeg;  // the frame header's marker turned into an arithmetic-coded one
  arithmetic[arithmetic.find("\xff\xc0")+ 1] = '\xc9';
  // One bit of a chunk's CRC flipped: the header's, then the first image data's.
  auto bad_crc = [&png](std::size_t type_at) {
    const std::size_t length = (std::size_t{static_cast<unsigned char>(png[type_at - 4])} << 24) |
                               (std::size_t{static_cast<unsigned char>(png[type_at - 3])} << 16) |
                               (std::size_t{static_cast<unsigned char>(png[type_at - 2])} << 8) |
                               static_cast<unsigned char>(png[type_at - 1]);
    std::string damaged = png;
    damaged[type_at + 4 + length] ^= 1;
    return damaged;
  };
  struct Case {
    const char* name;  // .jpg goes to jpeg_to_pdf, .png to png_to_pdf
    std::string content;
    const char* reason;
  };
  const Case cases[] = {
      {"empty.jpg", "", "not a JPEG"},
      {"empty.png", "", "not a PNG"},
      {"text.jpg", "hello\n", "not a JPEG"},
      {"png-as.jpg", png, "not a JPEG"},
      {"jpeg-as.png", jpeg, "not a PNG"},
      {"cut-header.jpg", jpeg.substr(0, 30), "cut short"},
      {"cut-data.jpg", jpeg.substr(0, jpeg.size() * 2 / 3), "cut short"},
      {"arithmetic.jpg", arithmetic, "not taken"},
      {"cut-header.png", png.substr(0, 20), "damaged PNG"},
      {"cut-data.png", png.substr(0, png.size() / 2), "damaged PNG"},
      {"bad-header-crc.png", bad_crc(png.find("IHDR")), "bad CRC"},
      {"bad-data-crc.png", bad_crc(png.find("IDAT")), "bad CRC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(path(c.name), c.content);
    std::string pdf, error;
    EXPECT_FALSE(convert(path(c.name), kOnA4, pdf, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string pdf, error;
  EXPECT_FALSE(convert(path("missing.jpg"), kOnA4, pdf, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// A PNG is the sender's word: a text chunk that says it holds a gigabyte,
// in a file of a few kilobytes, must not make the converting process that
// large (libpng would allocate and fill the stated size); the file is
// refused as damaged.
TEST_F(PdfImagePageTest, AChunkThatClaimsAGigabyteIsNotAllocated) {
  const std::string png = test::read_file(picture("gs.png"));
  const std::size_t after_header = 8 + 25;  // signature, IHDR chunk
  test::write_file(path("claims.png"), png.substr(0, after_header) + std::string("\x40\0\0\0tEXt", 8) +
                                           "Comment" + std::string(1, '\0') + png.substr(after_header));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    UniqueFd fd(create_pdf_file(path("claims.pdf"), error));
    const bool made = fd && png_to_pdf(path("claims.png"), kOnA4, fd.get(), error);
    ::_exit(!made && error.find("damaged PNG") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (test::kMeasuresMemory) {
    EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "kilobytes at most";
  }
}

// An interlaced picture is held whole while decoded: one that would need
// more than 64 MiB is refused, and the process stays small.
TEST_F(PdfImagePageTest, AnInterlacedPictureTooLargeToHoldIsRefused) {
  const std::string png = picture("im-interlaced-large.png");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    UniqueFd fd(create_pdf_file(path("interlaced-large.pdf"), error));
    const bool made = fd && png_to_pdf(png, kOnA4, fd.get(), error);
    ::_exit(!made && error.find("too large to read") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (test::kMeasuresMemory) {
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kilobytes at most";
  }
}

TEST_F(PdfImagePageTest, FullDiskAndTakenNamesAreReported) {
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  std::string error;
  EXPECT_FALSE(jpeg_to_pdf(picture("gs.jpg"), kOnA4, full.get(), error));
  EXPECT_NE(error.find("No space left"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(png_to_pdf(picture("gs-alpha.png"), kOnA4, full.get(), error));
  EXPECT_NE(error.find("No space left"), std::string::npos) << error;

  error.clear();
  ASSERT_EQ(::symlink(path("gs.jpg").c_str(), path("link.pdf").c_str()), 0);
  EXPECT_EQ(create_pdf_file(path("link.pdf"), error), -1);
  EXPECT_NE(error.find("File exists"), std::string::npos) << error;
  EXPECT_EQ(test::read_file(path("link.pdf")), test::read_file(path("gs.jpg")));
}

}  // namespace
}  // namespace vellumix::printer_app
