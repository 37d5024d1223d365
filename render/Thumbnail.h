#pragma once
// Illustrator's own preview of the artboard beside our page: read from the
// file's XMP metadata and compared with a rendered page, so the window can
// warn when the PDF part shows something else than the designer saw.

#include "render/ThumbnailCheck.h"

#include <QImage>
#include <QRectF>

#include <string>

namespace LpPdf {

struct Thumbnail {
    QImage image;  // null when the file has none, or it is damaged or too large
    // The part of the page the picture shows, in fractions of the page with
    // the origin at the top left: Illustrator pictures the bounds of all
    // artwork, which is the page's ArtBox or the page itself when the file
    // has one page. Empty with several pages, or when neither box has the
    // picture's proportions (art beyond the artboard).
    QRectF region;
};

// Never fails: a file without a usable thumbnail gives a null image. Safe
// on any thread.
Thumbnail readThumbnail(const std::wstring& path);

// The thumbnail's JPEG bytes as an image; null when they do not decode or
// the picture is larger than any thumbnail.
QImage decodeThumbnail(const std::string& jpeg);

// How well the inked areas of page 1 agree with the thumbnail, from 0 (no
// inked area in common) to 1 (the same areas, as dark, up to a cell's
// shift). The region of the page is reduced to a coarse grid on the
// thumbnail; hue does not count, since the fast preview's colours are
// approximate. Without a region (several artboards, or art beyond the
// artboard, in the picture) the page is looked for inside the picture at
// smaller sizes: found well, the best place counts, else no verdict (-1). textMissing: the page's text was
// not drawn, so only what the page shows must be in the picture. A
// text-only page against a picture with artwork is 0 (the sign of a file
// saved without PDF content); a null image gives -1: no verdict.
double thumbnailSimilarity(const QImage& page, bool textOnly, const Thumbnail& thumbnail, bool textMissing = false);

} // namespace LpPdf
