#pragma once

// libcups keeps every string of every IPP attribute and option in one
// pool, a sorted array: each new string and each string freed moves the
// whole array. A server that holds thousands of jobs pays that on every
// attribute, and PAPPL's state save, which builds and frees options for
// every job, grew with the square of the jobs held until it filled the
// main loop. libcups calls its pool through the symbol table; this program
// supplies the pool's functions (_cupsStrAlloc, _cupsStrFree,
// _cupsStrRetain, _cupsStrFlush, _cupsStrStatistics) with the same
// meaning, over a hash table.
#include <cstddef>

extern "C" {
char* _cupsStrAlloc(const char* s);
void _cupsStrFree(const char* s);
char* _cupsStrRetain(const char* s);
void _cupsStrFlush(void);
std::size_t _cupsStrStatistics(std::size_t* alloc_bytes, std::size_t* total_bytes);
}

namespace vellumix::printer_app {

// Whether the pool functions libcups calls are this program's: the server
// does not start otherwise, as a build that mixed the two pools would
// free strings of one through the other.
bool cups_string_pool_is_ours();

}  // namespace vellumix::printer_app
