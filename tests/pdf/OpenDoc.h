#pragma once
// A document opened from bytes in a temporary file, for the document-layer tests.

#include "pdf/PdfDoc.h"

#include "PdfDescribe.h"
#include "common/PdfBuilder.h"

#include <memory>
#include <string>

namespace TestPdf {

struct OpenDoc {
    TempFile tmp;
    LpPdf::PdfFile file;
    std::unique_ptr<LpPdf::PdfDoc> doc;
    bool ok = false;
    std::string error;

    explicit OpenDoc(const std::string& bytes) : tmp(bytes)
    {
        LpPdf::openPdfFile(tmp.path, file);
        doc = std::make_unique<LpPdf::PdfDoc>(&file);
        ok = doc->open(error);
    }

    // describe() of object num, or "nullptr".
    std::string object(int num)
    {
        const LpPdf::PdfObject* o = doc->getObject(num);
        return o ? describe(*o) : "nullptr";
    }
};

} // namespace TestPdf
