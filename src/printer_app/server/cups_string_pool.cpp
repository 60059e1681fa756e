#include "printer_app/server/cups_string_pool.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace vellumix::printer_app {
namespace {

// Each pooled string follows its header in one allocation.
struct Header {
  std::size_t references;
  std::size_t length;
};

Header* header_of(const char* text) { return reinterpret_cast<Header*>(const_cast<char*>(text)) - 1; }

// Strings found by their text, as libcups's pool finds them.
struct TextHash {
  std::size_t operator()(const char* text) const { return std::hash<std::string_view>()(text); }
};
struct TextEqual {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

struct Pool {
  std::mutex mutex;
  std::unordered_set<const char*, TextHash, TextEqual> texts;
};

// Never destroyed: libcups frees strings from handlers that run at exit,
// after the destructors of this program's statics.
Pool& pool() {
  static Pool* const p = new Pool;
  return *p;
}

}  // namespace

bool cups_string_pool_is_ours() {
  const auto is_ours = [](const char* name, void* ours) { return ::dlsym(RTLD_DEFAULT, name) == ours; };
  return is_ours("_cupsStrAlloc", reinterpret_cast<void*>(&_cupsStrAlloc)) &&
         is_ours("_cupsStrFree", reinterpret_cast<void*>(&_cupsStrFree)) &&
         is_ours("_cupsStrRetain", reinterpret_cast<void*>(&_cupsStrRetain)) &&
         is_ours("_cupsStrFlush", reinterpret_cast<void*>(&_cupsStrFlush)) &&
         is_ours("_cupsStrStatistics", reinterpret_cast<void*>(&_cupsStrStatistics));
}

}  // namespace vellumix::printer_app

using vellumix::printer_app::Header;
using vellumix::printer_app::header_of;
using vellumix::printer_app::pool;

// The same string for the same text, counted; NULL for NULL or when no
// memory is left, as libcups answers.
extern "C" char* _cupsStrAlloc(const char* s) {
  if (s == nullptr) return nullptr;
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  if (const auto found = p.texts.find(s); found != p.texts.end()) {
    ++header_of(*found)->references;
    return const_cast<char*>(*found);
  }
  const std::size_t length = std::strlen(s);
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + length + 1));
  if (header == nullptr) return nullptr;
  header->references = 1;
  header->length = length;
  char* text = reinterpret_cast<char*>(header + 1);
  std::memcpy(text, s, length + 1);
  try {
    p.texts.insert(text);
  } catch (...) {  // no memory for the table: C callers get NULL, not an exception
    std::free(header);
    return nullptr;
  }
  return text;
}

// Only a string of the pool is let go; any other pointer, even to the same
// text, is left alone.
extern "C" void _cupsStrFree(const char* s) {
  if (s == nullptr) return;
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  const auto found = p.texts.find(s);
  if (found == p.texts.end() || *found != s) return;
  if (--header_of(s)->references == 0) {
    p.texts.erase(found);
    std::free(header_of(s));
  }
}

extern "C" char* _cupsStrRetain(const char* s) {
  if (s == nullptr) return nullptr;
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  if (const auto found = p.texts.find(s); found != p.texts.end() && *found == s) ++header_of(s)->references;
  return const_cast<char*>(s);
}

extern "C" void _cupsStrFlush(void) {
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  for (const char* text : p.texts) std::free(header_of(text));
  p.texts.clear();
}

// The number of strings; the bytes they take once each, and as often as
// they are counted.
extern "C" std::size_t _cupsStrStatistics(std::size_t* alloc_bytes, std::size_t* total_bytes) {
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  std::size_t once = 0, counted = 0;
  for (const char* text : p.texts) {
    const Header* header = header_of(text);
    once += header->length + 1;
    counted += (header->length + 1) * header->references;
  }
  if (alloc_bytes != nullptr) *alloc_bytes = once;
  if (total_bytes != nullptr) *total_bytes = counted;
  return p.texts.size();
}
