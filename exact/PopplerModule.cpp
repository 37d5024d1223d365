// The Poppler module: the exact mode's component on Linux, loaded by the
// system PDF layer when a document is first opened.
#include "exact/PopplerModule.h"

#include <QFile>
#include <QString>
#include <QVariant>

#include <poppler-qt5.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace SysPdf {

struct DocumentData {
    std::unique_ptr<Poppler::Document> document;
};

struct PageData {
    PdfDocument document; // declared first so the page is destroyed before it
    std::unique_ptr<Poppler::Page> page;
};

namespace {

void ignorePopplerMessage(const QString&, const QVariant&) {}

// Poppler takes a plain function and a QVariant; the variant carries the
// address of the caller's check, which outlives the render call.
bool popplerShouldAbort(const QVariant& payload)
{
    const auto* cancelled = reinterpret_cast<const CancelCheck*>(payload.value<quintptr>());
    return cancelled && *cancelled && (*cancelled)();
}

HResult load(const std::string& localPath, const std::wstring& password, PdfDocument& document)
{
    document.reset();
    // Poppler's complaints about damaged files would otherwise reach the
    // console, which the program never writes to. Set once, before any load.
    static std::once_flag quiet;
    std::call_once(quiet, [] { Poppler::setDebugErrorFunction(ignorePopplerMessage, QVariant()); });
    const QString localName = QFile::decodeName(localPath.c_str());
    const QString typed = QString::fromStdWString(password);
    // Newer files take the password as UTF-8, older ones byte for byte in
    // their own single-byte encoding: a password in Latin-1 letters is tried
    // both ways.
    std::vector<QByteArray> forms{typed.toUtf8()};
    if (typed.toLatin1() != forms.front() && QString::fromLatin1(typed.toLatin1()) == typed)
        forms.push_back(typed.toLatin1());
    std::unique_ptr<Poppler::Document> loaded;
    for (const QByteArray& bytes : forms) {
        loaded.reset(Poppler::Document::load(localName, bytes, bytes));
        if (!loaded)
            return Fail;
        if (!loaded->isLocked())
            break;
    }
    // A locked document must not be asked anything else: Poppler crashes
    // counting the pages of a file it could not decrypt.
    if (loaded->isLocked())
        return WrongPassword;
    loaded->setRenderHint(Poppler::Document::Antialiasing, true);
    loaded->setRenderHint(Poppler::Document::TextAntialiasing, true);
    document = std::make_shared<DocumentData>();
    document->document = std::move(loaded);
    return Ok;
}

std::uint32_t pageCount(const PdfDocument& document)
{
    return document ? std::uint32_t(std::max(0, document->document->numPages())) : 0;
}

HResult getPage(const PdfDocument& document, std::uint32_t index, PdfPage& page)
{
    page.reset();
    std::unique_ptr<Poppler::Page> loaded(document->document->page(int(index)));
    if (!loaded)
        return Fail;
    page = std::make_shared<PageData>();
    page->document = document;
    page->page = std::move(loaded);
    return Ok;
}

QSizeF pagePoints(const PdfPage& page) { return page->page->pageSizeF(); }

QImage render(const PdfPage& page, double xDpi, double yDpi, int width, int height, const CancelCheck& cancelled)
{
    return page->page->renderToImage(xDpi, yDpi, 0, 0, width, height, Poppler::Page::Rotate0, nullptr, nullptr,
                                     cancelled ? popplerShouldAbort : nullptr,
                                     QVariant::fromValue(reinterpret_cast<quintptr>(&cancelled)));
}

constexpr PopplerCalls kCalls{load, pageCount, getPage, pagePoints, render};

} // namespace

} // namespace SysPdf

extern "C" __attribute__((visibility("default"))) const SysPdf::PopplerCalls* lumaproofPopplerCalls(unsigned version)
{
    return version == SysPdf::kPopplerCallsVersion ? &SysPdf::kCalls : nullptr;
}
