#include "exact/SystemPdf.h"

#include "exact/PopplerModule.h"

#include <QFile>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SysPdf {

namespace {

// BITMAPFILEHEADER (14 bytes) + BITMAPINFOHEADER (40 bytes).
constexpr int kBmpHeaderBytes = 54;

// The renderer refuses any stream over 1 GiB, so a bitmap beyond that is not
// worth allocating; checking before Poppler runs keeps a huge pixel count from
// asking it for gigabytes.
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t(1) << 30;

// What Windows reports for the nearest file-system failure, so the messages
// chosen by HRESULT read the same on both platforms.
struct ErrnoCode {
    int error;
    HResult code;
};
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, FileNotFound},
    {ENOTDIR, PathNotFound},
    // Permission is not another program holding the file: saying "in use"
    // would send the user looking for the wrong culprit.
    {EACCES, AccessDenied},
    {EPERM, AccessDenied},
    // A mandatory lock or a busy file is what Windows calls a sharing violation.
    {EAGAIN, SharingViolation},
    {EBUSY, SharingViolation},
    {ETXTBSY, SharingViolation},
    {ENAMETOOLONG, NameTooLong},
    {ELOOP, CantResolveName},
    {EMFILE, TooManyOpenFiles},
    {ENFILE, TooManyOpenFiles},
    {ENOMEM, OutOfMemory},
    {EIO, ReadFault},
};

HResult codeOfErrno(int error)
{
    for (const ErrnoCode& row : kErrnoCodes)
        if (row.error == error)
            return row.code;
    return Fail;
}

bool folderExists(const std::string& filePath)
{
    const std::string::size_type slash = filePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : filePath.substr(0, slash);
    struct stat info{};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void putU16(char* at, std::uint16_t v) { qToLittleEndian(v, at); }
void putU32(char* at, std::uint32_t v) { qToLittleEndian(v, at); }

std::uint64_t pixelBytes(std::uint64_t width, std::uint64_t height) { return width * height * 4; }

// Each side is checked first so the product cannot wrap for any 32-bit sizes.
bool bitmapFits(std::uint64_t width, std::uint64_t height)
{
    return width <= kMaxBitmapBytes && height <= kMaxBitmapBytes &&
           pixelBytes(width, height) + kBmpHeaderBytes <= kMaxBitmapBytes;
}

} // namespace

HResult getFileFromPath(const std::wstring& path, StorageFile& file)
{
    file = StorageFile();
    // A NUL would cut the name short and open some other file.
    if (path.empty() || path.find(L'\0') != std::wstring::npos)
        return InvalidArg;
    const QByteArray local = QFile::encodeName(QString::fromStdWString(path));
    const std::string localPath(local.constData(), size_t(local.size()));
    struct stat info{};
    if (::stat(localPath.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT && !folderExists(localPath))
            return PathNotFound;
        return codeOfErrno(error);
    }
    // A folder or a device is a path, but not a file the component can read.
    if (!S_ISREG(info.st_mode))
        return InvalidArg;
    file.localPath = localPath;
    return Ok;
}

InMemoryStream bmpStreamFromImage(QImage image)
{
    InMemoryStream stream;
    if (image.isNull())
        return stream;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    default:
        image = image.convertToFormat(QImage::Format_RGB32);
        if (image.isNull())
            return stream;
    }
    if (!bitmapFits(std::uint64_t(image.width()), std::uint64_t(image.height())))
        return stream;
    const std::uint64_t pixels = pixelBytes(std::uint64_t(image.width()), std::uint64_t(image.height()));
    char h[kBmpHeaderBytes] = {};
    h[0] = 'B';
    h[1] = 'M';
    putU32(h + 2, std::uint32_t(pixels + kBmpHeaderBytes));
    putU32(h + 10, kBmpHeaderBytes);
    putU32(h + 14, 40);
    putU32(h + 18, std::uint32_t(image.width()));
    putU32(h + 22, std::uint32_t(-image.height())); // negative height: rows run top-down
    putU16(h + 26, 1);
    putU16(h + 28, 32);
    putU32(h + 30, 0); // BI_RGB
    putU32(h + 34, std::uint32_t(pixels));
    putU32(h + 38, 3780); // 96 DPI in pixels per metre
    putU32(h + 42, 3780);
    stream.header = QByteArray(h, kBmpHeaderBytes);
    stream.pixels = std::move(image);
    return stream;
}

std::uint64_t streamSize(const InMemoryStream& stream)
{
    if (stream.pixels.isNull())
        return 0;
    return std::uint64_t(stream.header.size()) +
           pixelBytes(std::uint64_t(stream.pixels.width()), std::uint64_t(stream.pixels.height()));
}

HResult readBytes(const InMemoryStream& stream, std::uint64_t position, std::uint32_t count, std::uint8_t* out)
{
    const std::uint64_t size = streamSize(stream);
    if (position > size || count > size - position)
        return Bounds;
    const std::uint64_t headerBytes = std::uint64_t(stream.header.size());
    const std::uint64_t rowBytes = std::uint64_t(stream.pixels.width()) * 4;
    std::uint64_t at = position;
    std::uint64_t left = count;
    while (left > 0) {
        std::uint64_t n;
        if (at < headerBytes) {
            n = std::min(left, headerBytes - at);
            std::memcpy(out, stream.header.constData() + at, n);
        } else {
            const std::uint64_t row = (at - headerBytes) / rowBytes;
            const std::uint64_t column = (at - headerBytes) % rowBytes;
            n = std::min(left, rowBytes - column);
            std::memcpy(out, stream.pixels.constScanLine(int(row)) + column, n);
        }
        out += n;
        at += n;
        left -= n;
    }
    return Ok;
}

namespace {

// Opens the file the way the component will, so a permission or lock problem
// gets its own code instead of the generic failure of a load that went wrong.
HResult checkReadable(const StorageFile& file)
{
    // O_NONBLOCK: a FIFO swapped in after the path was checked must not hang us.
    const int fd = ::open(file.localPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return codeOfErrno(errno);
    struct stat info{};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular ? Ok : InvalidArg;
}

#if LP_HAVE_POPPLER

std::string programFolder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    const std::string program(path, size_t(n));
    const std::string::size_type slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// The module beside the program, or where an installed program keeps it,
// else where the build left it (tests run from folders of their own). A
// module that does not load, or comes from another build, counts as absent.
const PopplerCalls* loadPopplerModule()
{
    const std::string folder = programFolder();
    const std::string candidates[] = {
        folder + "/" LP_POPPLER_MODULE_NAME,
        folder + "/../lib/lumaproof/" LP_POPPLER_MODULE_NAME,
        LP_POPPLER_MODULE_BUILT,
    };
    for (const std::string& path : candidates) {
        if (path.front() != '/')
            continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        using Entry = const PopplerCalls* (*)(unsigned);
        const auto entry = reinterpret_cast<Entry>(::dlsym(module, "lumaproofPopplerCalls"));
        if (const PopplerCalls* calls = entry ? entry(kPopplerCallsVersion) : nullptr)
            return calls; // kept loaded for the life of the process
        ::dlclose(module);
    }
    return nullptr;
}

#endif

// Null when there is no component, as on Windows before 8.1.
const PopplerCalls* poppler()
{
#if LP_HAVE_POPPLER
    static const PopplerCalls* const calls = loadPopplerModule();
    return calls;
#else
    return nullptr;
#endif
}

} // namespace

HResult loadFromFile(const StorageFile& file, const std::wstring& password, PdfDocument& document)
{
    document.reset();
    const PopplerCalls* calls = poppler();
    if (!calls)
        return ClassNotRegistered;
    if (const HResult readable = checkReadable(file); readable != Ok)
        return readable;
    return calls->load(file.localPath, password, document);
}

// A document or page exists only where the module gave it.
std::uint32_t pageCount(const PdfDocument& document) { return document ? poppler()->pageCount(document) : 0; }

HResult getPage(const PdfDocument& document, std::uint32_t index, PdfPage& page)
{
    page.reset();
    if (!poppler())
        return ClassNotRegistered;
    if (index >= pageCount(document))
        return InvalidArg;
    return poppler()->getPage(document, index, page);
}

PageSize pageSize(const PdfPage& page)
{
    if (!page)
        return PageSize();
    const QSizeF points = poppler()->pagePoints(page);
    return PageSize{float(points.width() * 96 / 72), float(points.height() * 96 / 72)};
}

HResult renderToStream(const PdfPage& page, InMemoryStream& stream, const PdfPageRenderOptions& options,
                       const CancelCheck& cancelled)
{
    stream = InMemoryStream();
    if (!poppler())
        return ClassNotRegistered;
    if (cancelled && cancelled())
        return Cancelled;
    if (!page || options.bitmapEncoderId != BitmapEncoderId::Bmp || options.destinationWidth == 0 ||
        options.destinationHeight == 0)
        return InvalidArg;
    if (!bitmapFits(options.destinationWidth, options.destinationHeight))
        return Ok;
    const QSizeF points = poppler()->pagePoints(page);
    if (!(points.width() > 0) || !(points.height() > 0) || !std::isfinite(points.width()) ||
        !std::isfinite(points.height()))
        return Fail;
    const int width = int(options.destinationWidth);
    const int height = int(options.destinationHeight);
    // The resolution makes the page exactly the destination size; the slice
    // pins the bitmap to it where rounding would give a pixel more or less.
    QImage image = poppler()->render(page, 72.0 * width / points.width(), 72.0 * height / points.height(), width,
                                     height, cancelled);
    // Poppler stops between content operators and hands back a null image.
    if (cancelled && cancelled())
        return Cancelled;
    // When Poppler cannot allocate the page it draws into a 1 × 1 bitmap
    // instead, or gives a null image; either way nothing usable was rendered.
    if (image.width() != width || image.height() != height)
        return Ok;
    stream = bmpStreamFromImage(std::move(image));
    return Ok;
}

} // namespace SysPdf
