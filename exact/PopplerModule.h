#pragma once
// What the Poppler module gives the system PDF layer on Linux. Poppler and
// the dozen libraries under it take longer to load than the fast mode takes
// to draw a light page, so they are loaded with the module when a document
// is first opened in the exact mode, and a command that never asks for it
// starts without them.

#include "exact/SystemPdf.h"

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <string>

namespace SysPdf {

struct PopplerCalls {
    // Opens the file at a local path, already checked readable; Fail when it
    // is not a PDF, WrongPassword when the password does not open it.
    HResult (*load)(const std::string& localPath, const std::wstring& password, PdfDocument& document);
    std::uint32_t (*pageCount)(const PdfDocument& document);
    // index is below pageCount.
    HResult (*getPage)(const PdfDocument& document, std::uint32_t index, PdfPage& page);
    // The page's size in points, turned by its rotation.
    QSizeF (*pagePoints)(const PdfPage& page);
    // The page at a resolution (dots per inch across and down), sliced to
    // width x height pixels from its top left; null or another size when it
    // could not be drawn, or drawing was cancelled.
    QImage (*render)(const PdfPage& page, double xDpi, double yDpi, int width, int height,
                     const CancelCheck& cancelled);
};

// Raised whenever PopplerCalls changes, so a module left from another build is refused.
constexpr unsigned kPopplerCallsVersion = 2;

} // namespace SysPdf

// The module's one exported function: its calls, or null for another version.
extern "C" const SysPdf::PopplerCalls* lumaproofPopplerCalls(unsigned version);
