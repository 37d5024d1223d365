#pragma once
// The system PDF layer: the few steps of a platform PDF component that the
// exact renderer needs (open a file by path, load it, count pages, measure a
// page, render it into an in-memory BMP stream, read the stream back), each
// reporting failure as an HRESULT so that callers written against the Windows
// component map the same codes to the same messages. On this platform it is
// backed by Poppler, in a module loaded on first use; without the module (or
// built without Poppler), loading fails as an unregistered class does on
// Windows versions that lack the component.

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace SysPdf {

using HResult = std::uint32_t;

constexpr HResult Ok = 0;
constexpr HResult Fail = 0x80004005;               // E_FAIL: not a PDF, or damaged beyond repair
constexpr HResult NoInterface = 0x80004002;        // E_NOINTERFACE
constexpr HResult ClassNotRegistered = 0x80040154; // REGDB_E_CLASSNOTREG: no PDF component
constexpr HResult Bounds = 0x8000000B;             // E_BOUNDS: read past the end of a stream
constexpr HResult FileNotFound = 0x80070002;       // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
constexpr HResult PathNotFound = 0x80070003;       // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
constexpr HResult TooManyOpenFiles = 0x80070004;   // HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES)
constexpr HResult AccessDenied = 0x80070005;       // E_ACCESSDENIED
constexpr HResult OutOfMemory = 0x8007000E;        // E_OUTOFMEMORY
constexpr HResult ReadFault = 0x8007001E;          // HRESULT_FROM_WIN32(ERROR_READ_FAULT)
constexpr HResult SharingViolation = 0x80070020;   // HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)
constexpr HResult InvalidArg = 0x80070057;         // E_INVALIDARG
constexpr HResult NameTooLong = 0x800700CE;        // HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)
constexpr HResult WrongPassword = 0x8007052B;      // HRESULT_FROM_WIN32(ERROR_WRONG_PASSWORD)
constexpr HResult Cancelled = 0x800704C7;          // HRESULT_FROM_WIN32(ERROR_CANCELLED): a cancelled operation
constexpr HResult CantResolveName = 0x80070781;    // HRESULT_FROM_WIN32(ERROR_CANT_RESOLVE_FILENAME)

// The component's own object behind a handle, where the platform has a
// component (Windows); defined by the platform's layer.
struct NativeObject;

// A file found by path, not yet opened (StorageFile).
struct StorageFile {
    std::string localPath; // in the file system's encoding, where files are opened by path
    std::shared_ptr<NativeObject> native;
};

// Opaque handles, shared like runtime objects: a page keeps its document alive.
struct DocumentData;
struct PageData;
using PdfDocument = std::shared_ptr<DocumentData>;
using PdfPage = std::shared_ptr<PageData>;

// Page size in device-independent pixels (1/96 inch), after the page's rotation.
struct PageSize {
    float width = 0;
    float height = 0;
};

enum class BitmapEncoderId { Bmp };

struct PdfPageRenderOptions {
    BitmapEncoderId bitmapEncoderId = BitmapEncoderId::Bmp;
    std::uint32_t destinationWidth = 0;
    std::uint32_t destinationHeight = 0;
};

// The rendered page as a BMP file (InMemoryRandomAccessStream). Only the
// header is stored as bytes; the pixel rows stay in the rendered image and are
// copied out on read, so the round trip through BMP costs one copy. Empty (size
// 0) when nothing was rendered. On Windows the component's own stream holds
// the bytes instead.
struct InMemoryStream {
    QByteArray header;
    QImage pixels; // 32 bits per pixel, rows top-down, bytes B, G, R, X in memory
    std::shared_ptr<NativeObject> native; // the component's stream, where it keeps the bytes
};

// Wraps a rendered page as a top-down 32-bit BMP stream; an image too large
// for a stream, or null, gives an empty one.
InMemoryStream bmpStreamFromImage(QImage image);

// Finds the file (StorageFile.GetFileFromPathAsync).
HResult getFileFromPath(const std::wstring& path, StorageFile& file);

// Opens and parses the document: without a password when password is empty
// (PdfDocument.LoadFromFileAsync), else with it (LoadFromFileWithPasswordAsync).
// A document that needs a password it was not given, or given a wrong one,
// gives WrongPassword.
HResult loadFromFile(const StorageFile& file, const std::wstring& password, PdfDocument& document);

std::uint32_t pageCount(const PdfDocument& document);

HResult getPage(const PdfDocument& document, std::uint32_t index, PdfPage& page);

PageSize pageSize(const PdfPage& page);

// Asked now and then while a page is drawn; true once nobody wants the
// bitmap any more (the operation's Cancel).
using CancelCheck = std::function<bool()>;

// Renders the whole page scaled to the destination size (PdfPage.RenderToStreamAsync).
// A bitmap too large to allocate leaves the stream empty and still succeeds.
// When cancelled says so, drawing stops early, the stream stays empty and the
// result is Cancelled.
HResult renderToStream(const PdfPage& page, InMemoryStream& stream, const PdfPageRenderOptions& options,
                       const CancelCheck& cancelled = CancelCheck());

std::uint64_t streamSize(const InMemoryStream& stream);

// Copies count bytes from position on (DataReader.LoadAsync + ReadBytes).
HResult readBytes(const InMemoryStream& stream, std::uint64_t position, std::uint32_t count, std::uint8_t* out);

} // namespace SysPdf
