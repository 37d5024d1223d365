/*
 * Renders one page through the SysPdf component and turns the bitmap it writes into a QImage. The
 * short overloads of renderExact lead to the longest, which runs renderSteps inside a catch-all;
 * the steps go from file to document, page, stream and pixels, each needing the one before.
 * Failures travel two ways: a component code is returned and becomes text in exactErrorMessage,
 * while other failures write result.error themselves and return Ok. An Ok return therefore does
 * not mean there is an image; result.ok does.
 */
#include "exact/RenderExact.h"

#include "result/RenderTexts.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

using SysPdf::HResult;

// A page of 16000 × 16000 pixels is already 1 GiB of BMP, far beyond any
// screen or proof; bigger streams are refused before a buffer is allocated.
constexpr std::uint64_t kMaxStreamBytes = std::uint64_t(1) << 30;

// BITMAPFILEHEADER + BITMAPINFOHEADER: the least a BMP holding pixels can have.
constexpr int kMinBmpBytes = 54;

struct CodeMessage {
    HResult code;
    const char* message; // UTF-8
};
// Searched from the top by exactErrorMessage; a code without a row gets the general text there,
// which shows the number.
constexpr CodeMessage kCodeMessages[] = {
    {SysPdf::NoInterface, "这台电脑上没有系统 PDF 组件（需要 Windows 8.1 及以上），请用「快速」模式。"},
    {SysPdf::ClassNotRegistered, "这台电脑上没有系统 PDF 组件（需要 Windows 8.1 及以上），请用「快速」模式。"},
    {SysPdf::FileNotFound, "文件不在了（可能被移走或改名）。"},
    {SysPdf::PathNotFound, "文件不在了（可能被移走或改名）。"},
    {SysPdf::SharingViolation, "文件正被别的程序占用，读不了。"},
    {SysPdf::WrongPassword, "这个文件加了密码，要输入正确的密码才能打开。"},
};

QString tooLargeMessage() { return QStringLiteral("这一页太大，画不出来，请调小像素。"); }
QString unreadableImageMessage() { return QStringLiteral("画出来的图读不懂。"); }

// Rounds to whole pixels within 1 and the largest 32-bit value: 0.3 gives 1, 1414.4 gives 1414.
std::uint32_t destinationSide(double pixels)
{
    // Also catches NaN, which has no nearest integer.
    if (!(pixels >= 1))
        return 1;
    // Converting a double beyond the integer's range is undefined, so the limit is applied before
    // the cast.
    if (pixels >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(std::round(pixels));
}

// Both tests are needed: infinity is above 0, and zero or a negative side is finite.
bool isUsableSide(float side) { return side > 0 && std::isfinite(side); }

// The steps up to a decoded image. A failed component call returns its code;
// the other failures put their own message into result.error.
HResult renderSteps(const std::wstring& path, int pageIndex, int pixels, const SysPdf::CancelCheck& cancelled,
                    const PlacedImageArea& placedImageArea, const std::wstring& password, RenderResult& result)
{
    // The Windows layer enters its COM apartment in this first step.
    SysPdf::StorageFile file;
    if (const HResult code = SysPdf::getFileFromPath(path, file); code != SysPdf::Ok)
        return code;
    SysPdf::PdfDocument document;
    if (const HResult code = SysPdf::loadFromFile(file, password, document); code != SysPdf::Ok)
        return code;

    const std::uint32_t count = SysPdf::pageCount(document);
    // Stored before the later steps, so the caller learns the count even when one of them fails.
    result.pageCount = int(std::min<std::uint32_t>(count, std::numeric_limits<int>::max()));
    if (count == 0) {
        result.error = RenderTexts::zeroPages();
        return SysPdf::Ok;
    }
    // An index outside the document falls back to the first page: with 5 pages, both -1 and 7 give
    // 0.
    const std::uint32_t index = pageIndex >= 0 && std::uint32_t(pageIndex) < count ? std::uint32_t(pageIndex) : 0;
    SysPdf::PdfPage page;
    if (const HResult code = SysPdf::getPage(document, index, page); code != SysPdf::Ok)
        return code;

    const SysPdf::PageSize size = SysPdf::pageSize(page);
    // The component measures in 1/96 inch and a point is 1/72 inch, so a width of 816 becomes 612
    // points.
    result.pageWidthPt = double(size.width) * 72 / 96;
    result.pageHeightPt = double(size.height) * 72 / 96;
    // An infinite or NaN side passes a plain "> 0" test but has no pixel size.
    if (!isUsableSide(size.width) || !isUsableSide(size.height)) {
        result.error = RenderTexts::unreadableSize();
        return SysPdf::Ok;
    }

    int drawnPixels = pixels;
    if (placedImageArea) {
        const double placed = placedImageArea(pixels);
        // Area grows with the square of the side, so the side shrinks by the square root of the
        // excess: four times the limit at 2000 pixels is drawn at 1000. Rounding down keeps the
        // area from creeping back over the limit.
        if (placed > kMaxPlacedImagePixels)
            drawnPixels = std::max(1, int(std::floor(pixels * std::sqrt(kMaxPlacedImagePixels / placed))));
    }
    QByteArray buffer;
    {
        SysPdf::InMemoryStream stream;
        const SysPdf::PdfPageRenderOptions options = exactRenderOptions(size.width, size.height, drawnPixels);
        if (const HResult code = SysPdf::renderToStream(page, stream, options, cancelled); code != SysPdf::Ok)
            return code;
        const std::uint64_t bytes = SysPdf::streamSize(stream);
        // Must come before the casts below: up to 2^30 bytes fit both the int of QByteArray and
        // the 32-bit read length. An empty stream gets the same message.
        if (bytes == 0 || bytes > kMaxStreamBytes) {
            result.error = tooLargeMessage();
            return SysPdf::Ok;
        }
        buffer = QByteArray(int(bytes), '\0');
        if (const HResult code = SysPdf::readBytes(stream, 0, std::uint32_t(bytes),
                                                   reinterpret_cast<std::uint8_t*>(buffer.data()));
            code != SysPdf::Ok)
            return code;
    } // the rendered pixels go here, so at most two copies of the page are alive

    result.image = decodeRenderedBitmap(buffer);
    if (result.image.isNull()) {
        result.error = unreadableImageMessage();
        return SysPdf::Ok;
    }
    if (drawnPixels != pixels) {
        // The final size is worked out from the pixels asked for, so a page drawn smaller ends
        // with the same sides as one drawn in full.
        const SysPdf::PdfPageRenderOptions asked = exactRenderOptions(size.width, size.height, pixels);
        // Smooth scaling may return another pixel format, so the decoded one is noted here and
        // restored afterwards.
        const QImage::Format format = result.image.format();
        result.image = result.image
                           .scaled(int(asked.destinationWidth), int(asked.destinationHeight), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation)
                           .convertToFormat(format);
        if (result.image.isNull()) {
            result.error = tooLargeMessage();
            return SysPdf::Ok;
        }
    }
    // The one place that sets ok, reached only with a decoded image at the size asked for.
    result.ok = true;
    return SysPdf::Ok;
}

} // namespace

SysPdf::PdfPageRenderOptions exactRenderOptions(float width, float height, int pixels)
{
    const float scale = float(pixels) / std::max(width, height);
    SysPdf::PdfPageRenderOptions options;
    options.bitmapEncoderId = SysPdf::BitmapEncoderId::Bmp;
    options.destinationWidth = destinationSide(double(width) * double(scale));
    options.destinationHeight = destinationSide(double(height) * double(scale));
    return options;
}

QString exactErrorMessage(SysPdf::HResult code)
{
    for (const CodeMessage& row : kCodeMessages)
        if (row.code == code)
            return QString::fromUtf8(row.message);
    // The code is padded to eight hexadecimal digits, so 0x1f shows as 0x0000001F.
    return QStringLiteral("系统 PDF 组件读不出这个文件（0x%1）。\n可能不是 AI/PDF 文件、文件已损坏，或者是很老的 AI 格式。")
        .arg(QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0')));
}

QImage decodeRenderedBitmap(const QByteArray& bmp)
{
    // The length is tested first; the header reads below go up to byte 29.
    if (bmp.size() < kMinBmpBytes || bmp[0] != 'B' || bmp[1] != 'M')
        return QImage();
    const auto* data = reinterpret_cast<const uchar*>(bmp.constData());
    // Bytes 28 and 29 hold the bits per pixel. Only 32-bit bitmaps are copied by hand; other
    // depths go to Qt's reader.
    if (qFromLittleEndian<quint16>(data + 28) != 32)
        return QImage::fromData(bmp, "BMP");

    const qint32 width = qFromLittleEndian<qint32>(data + 18);
    const qint32 height = qFromLittleEndian<qint32>(data + 22);
    const quint32 offset = qFromLittleEndian<quint32>(data + 10);
    // Widened before abs, since the lowest 32-bit value has no positive counterpart in 32 bits.
    const std::int64_t rows = std::abs(std::int64_t(height));
    if (width <= 0 || rows <= 0)
        return QImage();
    // Below 2^64 for any 32-bit width, height and offset, so no wrap.
    const std::uint64_t rowBytes = std::uint64_t(width) * 4;
    // Every row must lie inside the buffer, which keeps the memcpy below within bounds.
    if (std::uint64_t(offset) + rowBytes * std::uint64_t(rows) > std::uint64_t(bmp.size()))
        return QImage();

    QImage image(width, int(rows), QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    // A positive height means the bottom row is stored first: with 3 rows, image row 0 comes from
    // file row 2.
    const bool bottomUp = height > 0;
    for (int i = 0; i < int(rows); ++i) {
        const std::int64_t fileRow = bottomUp ? rows - 1 - i : i;
        std::memcpy(image.scanLine(i), data + offset + std::uint64_t(fileRow) * rowBytes, rowBytes);
    }
    return image;
}

RenderResult renderExact(const std::wstring& path, int pageIndex, int pixels)
{
    return renderExact(path, pageIndex, pixels, SysPdf::CancelCheck());
}

RenderResult renderExact(const std::wstring& path, int pageIndex, int pixels, const SysPdf::CancelCheck& cancelled)
{
    // With no area function the page is drawn at the full size asked for, whatever images it
    // holds.
    return renderExact(path, pageIndex, pixels, cancelled, PlacedImageArea());
}

RenderResult renderExact(const std::wstring& path, int pageIndex, int pixels, const SysPdf::CancelCheck& cancelled,
                         const PlacedImageArea& placedImageArea, const std::wstring& password)
{
    RenderResult result;
    try {
        const HResult code = renderSteps(path, pageIndex, pixels, cancelled, placedImageArea, password, result);
        // Replaced only for a component code; on Ok a message from renderSteps must survive.
        if (code != SysPdf::Ok)
            result.error = exactErrorMessage(code);
        result.needsPassword = code == SysPdf::WrongPassword;
    } catch (...) {
        // Memory running out for the buffer or inside Poppler; what was
        // learned before (page count, size) stays.
        result.ok = false;
        // The exception may come after an image was stored, for instance while scaling it, so a
        // half-finished result is dropped.
        result.image = QImage();
        result.error = RenderTexts::readError();
    }
    return result;
}
