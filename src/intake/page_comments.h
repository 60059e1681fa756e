#pragma once

#include <string_view>

namespace vellumix {

// What a PostScript document's own comments say of its length: the last
// "%%Pages: N" (a header may defer it to the trailer with "(atend)"), or
// else the number of "%%Page:" comments. Only for telling the user how
// long the conversion is; the pages counted in the accounting are those of
// the PDF that comes out.
void note_page_comment(std::string_view line);

// The count from the comments noted so far; 0 when they gave none. One
// document per process.
int document_page_count();

}  // namespace vellumix
