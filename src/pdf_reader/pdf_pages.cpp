/*
 * Counts a PDF's pages either by taking the /Count of the page tree's root or by walking the tree
 * down to its pages. Both ways start alike: open the file, then follow the trailer to the catalog
 * and on to the tree's root. Each step returns false on failure after recording a reason in the
 * shared result, so the callers simply stop.
 */
#include "pdf_reader/pdf_pages.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "pdf_reader/pdf_file.h"

namespace vellumix {
namespace {

using pdf::Object;

struct Counting {
  pdf::PdfFile& file;
  PdfPages& result;

  bool fail(const char* why) {
    // The first reason stays, so a later, more general one cannot replace it.
    if (result.problem.empty()) result.problem = why;
    return false;
  }
  bool fail_reading() {
    result.encrypted = file.encrypted_objects();
    return fail(file.problem().c_str());
  }

  // The catalog's page tree root.
  bool root(Object& pages) {
    Object catalog;
    const Object* root = file.trailer().get("Root");
    if (root == nullptr) return fail("its trailer names no document catalog");
    if (!file.resolve(*root, catalog)) return fail_reading();
    const Object* tree = catalog.get("Pages");
    if (tree == nullptr) return fail("it has no page tree");
    if (!file.resolve(*tree, pages)) return fail_reading();
    if (!pages.is(Object::Kind::Dictionary)) return fail("its page tree is damaged");
    return true;
  }

  bool claimed(const Object& tree) {
    Object count;
    const Object* given = tree.get("Count");
    if (given == nullptr) return fail("its page tree has no /Count");
    if (!file.resolve(*given, count)) return fail_reading();
    // The upper bound makes the cast to int below lossless. Zero passes here and is reported by
    // count_pdf_pages().
    if (!count.is(Object::Kind::Integer) || count.integer < 0 || count.integer > INT_MAX)
      return fail("its page tree's /Count is no page count");
    result.pages = static_cast<int>(count.integer);
    return true;
  }

  // Every node is read once; a page that the tree lists twice counts
  // twice, as a viewer shows it, and a node met again is a loop.
  bool walked(const Object& tree) {
    const std::uint32_t objects = file.object_count();
    std::vector<bool> nodes(objects);
    std::vector<bool> leaves(objects);
    std::vector<pdf::Ref> pending;
    std::int64_t pages = 0;
    // Dereferences kids unchecked, so the caller must have made sure that node has /Kids.
    const auto take_kids = [&](const Object& node) {
      const Object* kids = node.get("Kids");
      Object list;
      if (!file.resolve(*kids, list)) return fail_reading();
      if (!list.is(Object::Kind::Array)) return fail("its page tree is damaged");
      // Pushed in reverse, so the stack hands the kids back in document order.
      for (auto kid = list.items.rbegin(); kid != list.items.rend(); ++kid) {
        // The range check also guards the indexing of nodes and leaves, which have one flag for
        // each object number.
        if (!kid->is(Object::Kind::Reference) || kid->ref.number >= objects) return fail("its page tree is damaged");
        pending.push_back(kid->ref);
      }
      return true;
    };
    if (tree.get("Kids") == nullptr) return fail("its page tree is damaged");
    if (!take_kids(tree)) return false;
    while (!pending.empty()) {
      const pdf::Ref ref = pending.back();
      pending.pop_back();
      // A page already seen is counted again without being fetched.
      if (leaves[ref.number]) {
        ++pages;
        continue;
      }
      if (nodes[ref.number]) return fail("its page tree has a loop");
      Object node;
      if (!file.fetch(ref, node)) return fail_reading();
      if (!node.is(Object::Kind::Dictionary)) return fail("its page tree is damaged");
      const Object* type = node.get("Type");
      // /Type decides when present; without it, a node that has no /Kids is taken for a page.
      const bool page = type != nullptr ? type->is_name("Page") : node.get("Kids") == nullptr;
      if (page) {
        leaves[ref.number] = true;
        if (++pages > INT_MAX) return fail("it has too many pages");
        continue;
      }
      if ((type != nullptr && !type->is_name("Pages")) || node.get("Kids") == nullptr)
        return fail("its page tree is damaged");
      // tree itself came without its number, so the root is flagged only if some node lists it as
      // a kid; it is then expanded once more, and the next meeting is the loop.
      nodes[ref.number] = true;
      if (!take_kids(node)) return false;
    }
    result.pages = static_cast<int>(pages);
    return true;
  }
};

}  // namespace

PdfPages count_pdf_pages(int fd, PageCount how) {
  PdfPages result;
  pdf::PdfFile file;
  Counting counting{file, result};
  if (!file.open(fd)) {
    counting.fail_reading();
    return result;
  }
  Object tree;
  if (!counting.root(tree)) return result;
  if (!(how == PageCount::Claimed ? counting.claimed(tree) : counting.walked(tree))) {
    // Marks the count as unknown, as distinct from 0, which stays in pages together with its own
    // problem text.
    result.pages = -1;
    return result;
  }
  if (result.pages == 0) result.problem = "it has no pages";
  return result;
}

}  // namespace vellumix
