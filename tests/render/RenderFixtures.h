#pragma once
// Shared pieces of the renderer tests: files rendered through renderFast,
// interpreters run by hand on a raster or in the collect pass, and pixel checks.
// Documents and pages come from the fixtures in tests/common.

#include "render/ImageCollector.h"
#include "render/Interp.h"
#include "render/PainterDevice.h"
#include "render/RenderFast.h"
#include "tests/common/OpenDoc.h"
#include "tests/common/PdfBuilder.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace RenderTest {

using namespace LpPdf;
using TestPdf::OpenDoc;
using TestPdf::pageWith;
using TestPdf::streamObject;

inline RenderResult renderBytes(const std::string& pdf, int pixels = 100, int page = 0)
{
    TestPdf::TempFile file(pdf);
    return renderFast(std::wstring(file.path.begin(), file.path.end()), page, pixels);
}

// A 100 x 100 white raster for a 100 x 100 point page at one pixel per point,
// with a paint-pass interpreter on it.
struct Canvas {
    PdfFile noFile;
    PdfDoc emptyDoc{&noFile};
    QImage raster{100, 100, QImage::Format_ARGB32_Premultiplied};
    std::unique_ptr<PainterDevice> device;
    std::unique_ptr<Interp> in;

    explicit Canvas(PdfDoc* doc = nullptr, const ImgJobMap* images = nullptr)
    {
        raster.fill(Qt::white);
        device = std::make_unique<PainterDevice>(raster);
        in = std::make_unique<Interp>(doc ? doc : &emptyDoc, device.get(), QTransform(1, 0, 0, -1, 0, 100), images);
    }
    void run(const std::string& content, const PdfObject* resources = nullptr)
    {
        runContent(*in, content, resources, 0);
    }
    // Ends painting; call before reading pixels.
    const QImage& image()
    {
        device.reset();
        in->device = nullptr;
        return raster;
    }
};

// An interpreter without painter, as in the collect pass; with collect
// false it has no device at all and keeps the whole graphics state (paths
// and colours too), which the collect pass passes by.
struct Collector {
    PdfFile noFile;
    PdfDoc emptyDoc{&noFile};
    ImageCollector images;
    Interp in;

    explicit Collector(PdfDoc* doc = nullptr, double scale = 1, bool collect = true)
        : in(doc ? doc : &emptyDoc, collect ? &images : nullptr, QTransform(scale, 0, 0, -scale, 0, 100 * scale),
             nullptr)
    {
    }
    const ImgSizeMap& sizes() const { return images.sizes(); }
    Interp& run(const std::string& content, const PdfObject* resources = nullptr)
    {
        runContent(in, content, resources, 0);
        return in;
    }
};

inline bool colorNear(QRgb pixel, int r, int g, int b, int tolerance = 3)
{
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

inline std::string rgbText(QRgb pixel)
{
    return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," + std::to_string(qBlue(pixel));
}

} // namespace RenderTest
