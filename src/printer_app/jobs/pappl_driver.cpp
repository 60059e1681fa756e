#include "printer_app/jobs/pappl_driver.h"

#include <cstring>
#include <vector>

#include "printer_app/jobs/job_callbacks.h"
#include "printer_app/core/vendor_options.h"

namespace vellumix::printer_app {
namespace {

pappl_pr_driver_t kDrivers[] = {
    {kDriverName, "Vellumix PDF printer", "MFG:Vellumix;MDL:PDF printer;CMD:PDF,PS;", nullptr},
};

// Sizes people print on; PDF and PostScript keep their own page sizes,
// images and raster pages get the job's.
constexpr const char* kMedia[] = {
    "iso_a4_210x297mm",    "na_letter_8.5x11in",    "na_legal_8.5x14in", "iso_a3_297x420mm",
    "iso_a5_148x210mm",    "iso_a6_105x148mm",      "iso_b5_176x250mm",  "na_ledger_11x17in",
    "na_executive_7.25x10.5in", "na_index-4x6_4x6in", "na_5x7_5x7in",    "iso_dl_110x220mm",
    "na_number-10_4.125x9.5in",
};
constexpr const char kDefaultMedia[] = "iso_a4_210x297mm";
// A sixth of an inch, in hundredths of millimetres, as on most printers.
constexpr int kMargin = 423;
constexpr const char kSource[] = "main";
constexpr const char kType[] = "stationery";

void fill_media(pappl_media_col_t& col, const char* name) {
  std::memset(&col, 0, sizeof col);
  col.left_margin = col.right_margin = kMargin;
  col.top_margin = col.bottom_margin = kMargin;
  if (const pwg_media_t* size = pwgMediaForPWG(name)) {
    col.size_width = size->width;
    col.size_length = size->length;
  }
  std::strncpy(col.size_name, name, sizeof col.size_name - 1);
  std::strncpy(col.source, kSource, sizeof col.source - 1);
  std::strncpy(col.type, kType, sizeof col.type - 1);
}

void identify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer (actions 0x%x): %s", actions,
                  message != nullptr ? message : "");
}

bool status(pappl_printer_t*) { return true; }

void add_vendor_attributes(pappl_pr_driver_data_t* data, ipp_t* attrs) {
  for (const VendorOption& option : vendor_options()) {
    if (data->num_vendor >= PAPPL_MAX_VENDOR) break;
    data->vendor[data->num_vendor++] = option.attribute;
    const std::string supported = std::string(option.attribute) + "-supported";
    const std::string defaults = std::string(option.attribute) + "-default";
    if (!option.keywords.empty()) {
      ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), supported.c_str(),
                    static_cast<int>(option.keywords.size()), nullptr, option.keywords.data());
      ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), defaults.c_str(), nullptr,
                   option.default_keyword);
    } else {
      ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), option.lower, option.upper);
      ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaults.c_str(), option.default_number);
    }
  }
}

// What IPP Everywhere asks of every printer and PAPPL leaves to drivers,
// answered for a printer whose output is a PDF file.
void add_document_attributes(ipp_t* attrs) {
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  // Colours go into the PDF as they come; no colour management happens here.
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-default", nullptr,
               "auto");
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-supported", nullptr,
               "auto");
  // One-sided only: every back side is a normal page.
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "pwg-raster-document-sheet-back", nullptr,
               "normal");
}

}  // namespace

pappl_pr_driver_t* app_drivers(int& count) {
  count = static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]);
  return kDrivers;
}

bool fill_driver_data(pappl_system_t* system, const char* driver_name, const char*, const char*,
                      pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
  if (driver_name == nullptr || std::strcmp(driver_name, kDriverName) != 0) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "No such driver: %s", driver_name != nullptr ? driver_name : "(none)");
    return false;
  }
  data->identify_cb = identify;
  data->status_cb = status;
  set_job_callbacks(*data);
  data->format = "application/pdf";
  std::strncpy(data->make_and_model, "Vellumix PDF printer", sizeof data->make_and_model - 1);
  data->ppm = 60;
  data->ppm_color = 60;
  data->kind = PAPPL_KIND_DOCUMENT;
  data->has_supplies = false;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_COLOR;
  data->color_default = PAPPL_COLOR_MODE_AUTO;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  // Eight bits per colour: PAPPL hands 8-bit pages over as they come.
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
  data->duplex = PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->finishings = PAPPL_FINISHINGS_NONE;
  data->num_resolution = 3;
  const int resolutions[] = {150, 300, 600};
  for (int i = 0; i < 3; ++i) data->x_resolution[i] = data->y_resolution[i] = resolutions[i];
  data->x_default = data->y_default = 300;
  // Ordinary margins and borderless too. With zero margins alone CUPS's
  // generated PPD lists only "*.Borderless" sizes and its default size names
  // none of them, and its jobs come out on US Letter. The margins only say
  // where a client may draw: PDF pages and pictures keep their own layout.
  data->borderless = true;
  data->left_right = kMargin;
  data->bottom_top = kMargin;
  data->num_media = 0;
  for (const char* name : kMedia) data->media[data->num_media++] = name;
  fill_media(data->media_default, kDefaultMedia);
  data->num_source = 1;
  data->source[0] = kSource;
  fill_media(data->media_ready[0], kDefaultMedia);
  data->num_type = 1;
  data->type[0] = kType;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

  *attrs = ippNew();
  add_vendor_attributes(data, *attrs);
  add_document_attributes(*attrs);
  return true;
}

}  // namespace vellumix::printer_app
