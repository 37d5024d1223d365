#pragma once

#include "result/RenderResult.h"

#include <functional>
#include <string>

namespace LpPdf {

class PdfDoc;
struct PdfObject;

// True once the caller has lost interest in a render; asked from any thread.
using StopCheck = std::function<bool()>;

// Renders one page with our own reader and rasteriser. Runs on the caller's
// thread (plus its own painting and image threads, joined before it
// returns); never throws. Once cancelled says so the render stops within
// moments (an image being decoded is finished first) and fails; an empty
// check never stops it.
RenderResult renderFast(const std::wstring& path, int pageIndex, int pixels,
                        const StopCheck& cancelled = StopCheck());
// renderFast with the page's preflight in result.preflight, gathered while
// the page paints.
RenderResult renderFastWithPreflight(const std::wstring& path, int pageIndex, int pixels,
                                     const StopCheck& cancelled = StopCheck());
// renderFast with the page recorded and painted in exactly bands horizontal
// bands, one thread each; with bands < 1 painted straight as it is read, in
// one piece. The pictures are the same: this is for checking that, and for
// measuring.
RenderResult renderFastInBands(const std::wstring& path, int pageIndex, int pixels, int bands);
// Only the page's preflight (in result.preflight): the page is read as a
// render reads it, with nothing painted and no image decoded. result.image
// stays null; ok, error, pageCount and the page size are as a render's.
RenderResult preflightFast(const std::wstring& path, int pageIndex);

// The largest area in pixels (width times height of its largest placement)
// at which the page, rendered with pixels on its longer side, draws one
// image, reading stream lengths as repairing readers do; 0 when it draws
// none or cannot be read. Never throws.
double largestImagePlacement(const std::wstring& path, int pageIndex, int pixels);

// True when Illustrator wrote the file: an .ai name, Illustrator's private
// data on the page, or Illustrator named as the document's creator (Info or
// XMP). Only such a file's text-only page means a save without PDF content.
bool madeByIllustrator(const std::wstring& path, PdfDoc& doc, const PdfObject* page);

} // namespace LpPdf
