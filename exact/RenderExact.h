#pragma once

#include "result/RenderResult.h"
#include "exact/SystemPdf.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <string>

// Renders one page through the system PDF component. Safe to call from
// several threads at once; never throws.
RenderResult renderExact(const std::wstring& path, int pageIndex, int pixels);

// The same, for a caller that may lose interest: cancelled is asked while the
// page is drawn, and once it says true the render stops early and fails with
// the component's "cancelled" code. Nobody is meant to see that result.
RenderResult renderExact(const std::wstring& path, int pageIndex, int pixels, const SysPdf::CancelCheck& cancelled);

// The largest area in pixels at which the page, drawn with the given pixels
// on its longer side, places one image (0 when unknown).
using PlacedImageArea = std::function<double(int pixels)>;

// The same again, told how large the page's images come out: the component
// scales an image to its whole placement before the page cuts it, so a small
// image stretched far past the page would take gigabytes. Such a page is
// drawn smaller, down to where its largest image fits kMaxPlacedImagePixels,
// and then brought up to the size asked for.
// A file that needs a password opens with password; without it, or with a
// wrong one, the result has needsPassword set.
RenderResult renderExact(const std::wstring& path, int pageIndex, int pixels, const SysPdf::CancelCheck& cancelled,
                         const PlacedImageArea& placedImageArea, const std::wstring& password = std::wstring());

// Real files place their images at up to 64 M pixels on pages of 8000
// pixels; 128 M (half a gigabyte as the component holds them) keeps the peak
// of a render under 1 GiB.
constexpr double kMaxPlacedImagePixels = 128.0 * 1024 * 1024;

// The bitmap size asked of the component for a page of width × height
// device-independent pixels whose longer side should get pixels pixels.
SysPdf::PdfPageRenderOptions exactRenderOptions(float width, float height, int pixels);

// The message shown for a failed component call.
QString exactErrorMessage(SysPdf::HResult code);

// Turns the component's BMP bytes into an opaque image; null when they are not
// a usable bitmap. 32-bit rows are copied as they are, anything else goes
// through Qt's BMP reader.
QImage decodeRenderedBitmap(const QByteArray& bmp);
