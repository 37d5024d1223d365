// Real Illustrator and PDF files: every one opens or fails with a message,
// the page tree is walked, and the streams decode without a crash. Skipped
// when the corpus folder is absent.

#include "pdf/PdfDoc.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace LpPdf;

namespace {

// Files whose cross-reference data is damaged (qpdf --check has to rebuild
// it) or that hold no PDF part at all: they need only survive. Every other
// file must open.
const std::set<std::string> kDamaged = {
    "ai-0074.ai",   "ai-0114.ai",   "pdf-0009.pdf", "pdf-0017.pdf", "pdf-0038.pdf", "pdf-0039.pdf",
    "pdf-0128.pdf", "pdf-0130.pdf", "pdf-0135.pdf", "pdf-0144.pdf", "pdf-0150.pdf",
};
const std::set<std::string> kEncrypted = {"pdf-0015.pdf", "pdf-0023.pdf", "pdf-0077.pdf", "pdf-0088.pdf",
                                          "pdf-0110.pdf", "pdf-0122.pdf", "pdf-0140.pdf", "pdf-0143.pdf"};

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(LP_CORPUS_DIR)) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Outcome {
    std::string error; // empty when the document opened
    bool encrypted = false;
    size_t pages = 0;
    size_t contentBytes = 0;
    bool contentDamaged = false;
    size_t streams = 0;
    size_t streamsDecoded = 0;
};

Outcome examine(const std::string& path)
{
    Outcome out;
    PdfFile file;
    if (!openPdfFile(path, file)) {
        out.error = "打不开文件（可能被占用或已移动）。";
        return out;
    }
    if (!hasPdfHeader(file)) {
        out.error = "(no PDF header)";
        return out;
    }
    PdfDoc doc(&file);
    if (!doc.open(out.error))
        return out;
    out.encrypted = doc.encrypted;
    if (doc.encrypted)
        return out;

    const PdfObject* catalog = doc.resolve(&doc.root);
    const PdfObject* tree = catalog ? doc.resolve(catalog->get("Pages")) : nullptr;
    std::vector<const PdfObject*> pages;
    std::set<const PdfObject*> visited;
    doc.collectPages(tree, pages, visited, 0);
    out.pages = pages.size();
    if (!pages.empty()) {
        const PdfObject* contents = doc.resolve(pages[0]->get("Contents"));
        std::vector<const PdfObject*> parts;
        if (contents && contents->kind == Array)
            for (const PdfObject& item : contents->items)
                parts.push_back(doc.resolve(&item));
        else
            parts.push_back(contents);
        for (const PdfObject* part : parts) {
            if (!part || !part->isStream)
                continue;
            std::string bytes;
            out.contentDamaged |= !doc.decodeStream(*part, bytes);
            out.contentBytes += bytes.size();
        }
    }

    // Every object the cross-reference data lists, and every stream among them.
    for (size_t n = 1; n < doc.xref.size(); ++n) {
        const PdfObject* o = doc.getObject(static_cast<int32_t>(n));
        if (!o || !o->isStream)
            continue;
        ++out.streams;
        std::string bytes;
        out.streamsDecoded += doc.decodeStream(*o, bytes) ? 1 : 0;
    }
    return out;
}

TEST(Corpus, EveryFileOpensOrFailsWithAMessage)
{
    const std::vector<std::string> names = corpusFiles();
    if (names.empty())
        GTEST_SKIP() << "no corpus at " << LP_CORPUS_DIR;
    size_t opened = 0;
    for (const std::string& name : names) {
        const Outcome o = examine(std::string(LP_CORPUS_DIR) + "/" + name);
        std::printf("%-14s %s pages %zu content %zu%s streams %zu/%zu\n", name.c_str(),
                    o.error.empty() ? (o.encrypted ? "encrypted" : "ok") : o.error.c_str(), o.pages,
                    o.contentBytes, o.contentDamaged ? " (damaged)" : "", o.streamsDecoded, o.streams);
        if (kDamaged.count(name))
            continue;
        EXPECT_EQ(o.error, "") << name;
        EXPECT_EQ(o.encrypted, kEncrypted.count(name) == 1) << name;
        if (o.error.empty() && !o.encrypted) {
            ++opened;
            EXPECT_GT(o.pages, 0u) << name;
        }
    }
    std::printf("%zu of %zu files opened unencrypted\n", opened, names.size());
}

} // namespace
