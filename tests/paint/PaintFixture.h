#pragma once
// Fixtures for the colour tests: PDF values parsed from text, and a small open
// document for the cases that need streams or indirect references.

#include "../common/PdfBuilder.h"
#include "pdf/PdfDoc.h"
#include "pdf/PdfFile.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace PaintTest {

inline LpPdf::PdfObject parse(const std::string& text)
{
    LpPdf::PdfLexer lexer(text);
    return lexer.parseObject(true);
}

// A document holding the given objects (number -> body text, streams via
// addStream). Object 1 is a catalogue so that the file opens.
struct Doc {
    TestPdf::PdfBuilder builder;
    std::unique_ptr<TestPdf::TempFile> file;
    LpPdf::PdfFile pdf;
    std::unique_ptr<LpPdf::PdfDoc> doc;

    Doc() { builder.add(1, "<< /Type /Catalog >>"); }
    Doc& add(int num, const std::string& body)
    {
        builder.add(num, body);
        return *this;
    }
    Doc& addStream(int num, const std::string& dictHead, const std::string& data)
    {
        builder.addStream(num, dictHead, data);
        return *this;
    }
    LpPdf::PdfDoc* open()
    {
        file = std::make_unique<TestPdf::TempFile>(builder.build());
        EXPECT_TRUE(LpPdf::openPdfFile(file->path, pdf));
        doc = std::make_unique<LpPdf::PdfDoc>(&pdf);
        std::string error;
        EXPECT_TRUE(doc->open(error)) << error;
        return doc.get();
    }
    const LpPdf::PdfObject* object(int num) { return doc->getObject(num); }
};

} // namespace PaintTest
