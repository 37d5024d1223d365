// Document open: the input is a whole file. Cross-reference tables and
// streams, object streams and the page tree are read, then every listed
// object is loaded and a bounded number of streams decoded.

#include "fuzz/FuzzInput.h"
#include "pdf/PdfDoc.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace LpPdf;

namespace {

// Enough objects and streams to reach what a small file holds, few enough
// that one input stays fast.
constexpr int32_t kMaxObjectsLoaded = 4096;
constexpr int kMaxStreamsDecoded = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const LpFuzz::MemFile mem(std::string(reinterpret_cast<const char*>(data), size));
    PdfFile file;
    if (!mem.open(file) || !hasPdfHeader(file))
        return 0;
    PdfDoc doc(&file);
    std::string error;
    if (!doc.open(error))
        return 0;

    const PdfObject* catalog = doc.getObject(doc.root.refNum);
    const PdfObject* pagesRoot = catalog ? doc.resolve(catalog->get("Pages")) : nullptr;
    std::vector<const PdfObject*> pages;
    std::set<const PdfObject*> visited;
    doc.collectPages(pagesRoot, pages, visited, 0);
    for (size_t i = 0; i < pages.size() && i < 8; ++i) {
        numberArray(&doc, doc.getInherited(pages[i], "MediaBox"));
        doc.getInherited(pages[i], "Resources");
    }

    int decoded = 0;
    const int32_t last = int32_t(std::min<uint64_t>(doc.xref.size(), kMaxObjectsLoaded));
    for (int32_t num = 1; num < last; ++num) {
        const PdfObject* obj = doc.getObject(num);
        if (obj && obj->isStream && decoded < kMaxStreamsDecoded) {
            ++decoded;
            std::string out;
            doc.decodeStream(*obj, out);
        }
    }
    for (const auto& [num, entry] : doc.sparseXref())
        doc.getObject(num);
    return 0;
}
