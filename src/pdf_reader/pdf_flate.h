#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pdf_reader/pdf_objects.h"

namespace vellumix::pdf {

// Decodes the data of a stream whose dictionary is dict, as the structure's
// own streams (cross-reference and object streams) are written: no filter,
// or FlateDecode with no predictor or a PNG one. False when the filter is
// another, the data is damaged, or the result would exceed limit bytes.
bool decode_stream(const Object& dict, std::string_view data, std::size_t limit, std::string& out);

}  // namespace vellumix::pdf
