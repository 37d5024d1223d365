#pragma once
// Preflight: the checks an operator makes before printing, gathered while the
// interpreter runs the page (a PageListener), with no second reading of the
// content. Attached to the paint pass of a fast render, or to a pass that
// paints nothing when only the findings are wanted.

#include "render/Interp.h"
#include "result/Preflight.h"

#include <QRectF>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace LpPdf {

// Thresholds. Print shops publish their file requirements from the Ghent
// Workgroup's PDF specification (GWG2015, its sheetfed and magazine variants)
// and from ISO 12647-2; the section of GWG2015 is named with each.
//
// "Image Resolution for Grayscale and Color Images": below 150 ppi at the
// placed size a 150-175 lpi screen shows the pixels (an error); below 225 ppi
// detail is lost (a warning; the ideal is twice the screen ruling).
constexpr double kImageErrorPpi = 150;
constexpr double kImageWarningPpi = 225;
// "Image Resolution for 1-bit Images": line art is not screened, so its
// edges show steps below 800 ppi.
constexpr double kBitmapWarningPpi = 800;
// Icons, bullets and 1 x 1 fills are small images whose resolution does not
// matter; the check starts above this many pixels on the smaller side.
constexpr int kMinCheckedImageSide = 16;
// "Effective Line Width": lines thinner than 0.25 pt (0.09 mm) break up or
// vanish on the plate; printers' published minimum.
constexpr double kHairlinePt = 0.25;
// "Total Ink Area Coverage": 300 % for magazine and web offset (ISO 12647-2
// uncoated and web papers); sheetfed on coated paper allows a little more,
// so this errs on the safe side.
constexpr double kMaxInkPercent = 300;
// Bleed beyond the trim on every side: 3 mm, the figure print shops publish
// (1/8 inch, 3.2 mm, in the United States).
constexpr double kMinBleedMm = 3;
// Box coordinates are written rounded to a few decimals: 3 mm is 8.50394 pt
// and often written 8.5, which must not fall short of 3 mm.
constexpr double kBleedToleranceMm = 0.01;
// Every occurrence is counted, but a page with thousands of RGB paths needs
// only some of them listed to show where they are.
constexpr size_t kMaxItemsPerFinding = 500;
constexpr size_t kMaxImagesListed = 10000;
// Colour spaces the listener tells apart (each distinct space object of the
// page); past this all further ones share one entry.
constexpr size_t kMaxSpacesNoted = 4096;
constexpr size_t kMaxFontsNoted = 4096;

class PagePreflight : public PageListener {
public:
    explicit PagePreflight(PdfDoc& doc);
    ~PagePreflight() override;

    // Starts watching in's pass over a page whose shown box is pageBox (page
    // space): what lies wholly outside it does not print.
    void attach(Interp& in, const QRectF& pageBox);
    // The findings, with the page's boxes read from page.
    Preflight::Report finish(const PdfObject* page, bool complete);

    void colourSet(Interp& in, bool fill, const PdfObject* space, const std::vector<PdfObject>& operands,
                   const PdfObject* resources) override;
    int32_t fontSet(Interp& in, const std::string& name, const PdfObject* resources) override;
    void pathPainted(Interp& in, bool fill, bool stroke) override;
    void imagePlaced(Interp& in, int32_t objNum, const PdfObject& image, bool inlineImage,
                     const PdfObject* resources) override;
    void shadingPainted(Interp& in, const PdfObject* shading) override;
    void textShown(Interp& in, const PdfObject* operand) override;
    void extGStateSet(Interp& in, const PdfObject& dict) override;
    void formEntered(Interp& in, const PdfObject& form) override;
    void hiddenContent(Interp& in, const PdfObject* oc) override;

    struct State;

private:
    std::unique_ptr<State> d;
};

// The boxes of a page as the report gives them: each as written (null when
// absent), and the effective trim and bleed with PDF's defaults, within the
// MediaBox.
struct PageBoxes {
    QRectF media, crop, trim, bleed;
    QRectF effectiveTrim, effectiveBleed;
};
PageBoxes readPageBoxes(PdfDoc& doc, const PdfObject* page);

// A PDF text string (UTF-16 with a byte-order mark, UTF-8 with one, or
// PDFDocEncoding) as text.
QString pdfText(const std::string& bytes);
// A name's bytes as text: UTF-8 when they are valid UTF-8, else GB 18030
// (the Chinese system encoding Windows writers use for font names).
QString nameText(const std::string& bytes);

} // namespace LpPdf
