#pragma once

#include "result/RenderResult.h"
#include "exact/SystemPdf.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <string>

// Renders one page through the system PDF component. Safe to call from
// several threads at once; never throws.
RenderResult renderExact(const std::wstring& path, int pageIndex, int pixels);

// The same, for a caller that may lose interest: cancelled is asked while the
// page is drawn, and once it says true the render stops early and fails with
// the component's "cancelled" code. Nobody is meant to see that result.
RenderResult renderExact(const std::wstring& path, int pageIndex, int pixels, const SysPdf::CancelCheck& cancelled);

// The bitmap size asked of the component for a page of width × height
// device-independent pixels whose longer side should get pixels pixels.
SysPdf::PdfPageRenderOptions exactRenderOptions(float width, float height, int pixels);

// The message shown for a failed component call.
QString exactErrorMessage(SysPdf::HResult code);

// Turns the component's BMP bytes into an opaque image; null when they are not
// a usable bitmap. 32-bit rows are copied as they are, anything else goes
// through Qt's BMP reader.
QImage decodeRenderedBitmap(const QByteArray& bmp);
