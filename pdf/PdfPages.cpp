#include "pdf/PdfDoc.h"

namespace LpPdf {

namespace {

// Real page trees are a few levels deep; 65 levels (depths 0 to 64) bound the
// walk's recursion.
constexpr int kMaxTreeDepth = 64;
// The page list ends at 100,001 pages, more than any print job holds.
constexpr size_t kMaxPages = 100000;
// Attributes are inherited from a handful of ancestors; 32 dictionaries end a
// Parent chain that loops.
constexpr int kMaxInheritLevels = 32;

} // namespace

void PdfDoc::collectPages(const PdfObject* node, std::vector<const PdfObject*>& pages,
                          std::set<const PdfObject*>& visited, int depth)
{
    if (!node || node->kind != Dict || depth > kMaxTreeDepth)
        return;
    if (visited.count(node) || pages.size() > kMaxPages)
        return;
    visited.insert(node);
    const PdfObject* kids = resolve(node->get("Kids"));
    const PdfObject* type = resolve(node->get("Type"));
    if (!kids || kids->kind != Array) {
        // An intermediate node without kids counts as a page.
        pages.push_back(node);
        return;
    }
    if (type && type->isName("Page")) {
        pages.push_back(node);
        return;
    }
    for (const PdfObject& kid : kids->items)
        collectPages(resolve(&kid), pages, visited, depth + 1);
}

const PdfObject* PdfDoc::getInherited(const PdfObject* node, const char* key)
{
    for (int level = 0; level < kMaxInheritLevels && node && node->kind == Dict; ++level) {
        if (const PdfObject* value = node->get(key))
            return value;
        if (node->keys.empty())
            return nullptr;
        node = resolve(node->get("Parent"));
    }
    return nullptr;
}

} // namespace LpPdf
