#include "pdf/PdfFile.h"
#include "pdf/PdfFileSystem.h"
#include "pdf/PdfFileWide.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LpPdf {

namespace {

// File names are UTF-8 here; a wide character that is no Unicode scalar value
// cannot be part of one.
bool appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF)
            return false;
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        return false;
    }
    return true;
}

} // namespace

namespace FileSystem {

int64_t readAt(int fd, char* buffer, size_t length, uint64_t offset)
{
    ssize_t n;
    do {
        n = ::pread(fd, buffer, length, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

void close(int fd) { ::close(fd); }

} // namespace FileSystem

bool openPdfFile(const std::string& nativePath, PdfFile& file)
{
    file.close();
    file.size = 0;
    // O_NONBLOCK only matters for what is refused below: opening a FIFO
    // would otherwise wait for a writer.
    int fd;
    do {
        fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return false;
        }
        file.size = static_cast<uint64_t>(st.st_size);
    }
    file.fd = fd;
    return true;
}

bool openPdfFile(const std::wstring& path, PdfFile& file)
{
    std::string bytes;
    for (wchar_t c : path) {
        if (!appendUtf8(bytes, uint32_t(c))) {
            file.close();
            file.size = 0;
            return false;
        }
    }
    return openPdfFile(bytes, file);
}

} // namespace LpPdf
