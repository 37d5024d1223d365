#pragma once
// Illustrator's own preview of the artboard, kept as a base64 JPEG in the
// document's XMP metadata (xmpGImg:image with xmpGImg:width and height).
// Found and unwrapped here; reading the JPEG is left to the image code.

#include "pdf/PdfDoc.h"

#include <cstdint>
#include <string>

namespace LpPdf {

// Illustrator writes at most 256 pixels on the long side; four times that
// leaves room for other writers while refusing sizes no thumbnail has.
constexpr int32_t kMaxThumbnailSide = 1024;
// A 256-pixel JPEG takes tens of kilobytes; a larger one is not a thumbnail.
constexpr size_t kMaxThumbnailBytes = size_t(4) << 20;
// XMP packets with long edit histories reach a few megabytes; a metadata
// stream beyond this is not worth reading for a picture.
constexpr uint64_t kMaxXmpBytes = uint64_t(64) << 20;

struct XmpThumbnail {
    std::string jpeg;   // the decoded bytes, as stored
    int32_t width = 0;  // as declared beside the image; 0 when not given
    int32_t height = 0;
};

// The first thumbnail of an XMP packet. False when there is none, or its
// base64 is broken, or the data or the declared size is beyond the limits.
bool parseXmpThumbnail(const std::string& xmp, XmpThumbnail& out);

// The thumbnail of the catalog's Metadata stream; false without one.
bool readXmpThumbnail(PdfDoc& doc, XmpThumbnail& out);

// The catalog's Metadata stream, decoded; false without one or past kMaxXmpBytes.
bool readXmp(PdfDoc& doc, std::string& xmp);

// The packet's xmp:CreatorTool text (element or attribute form); empty when
// it names none.
std::string xmpCreatorTool(const std::string& xmp);

} // namespace LpPdf
