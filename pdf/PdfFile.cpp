#include "pdf/PdfFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace LpPdf {

namespace {

// Large streams are read in pieces so that one request never asks the system
// for more than 64 MiB at once.
constexpr uint64_t kMaxReadRequest = 0x4000000;

// The header may follow some bytes of other data (Illustrator files, mail
// wrappers), but must end inside the first kilobyte.
constexpr uint64_t kHeaderWindow = 1024;

} // namespace

PdfFile::~PdfFile() { close(); }

void PdfFile::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool PdfFile::readAt(uint64_t offset, uint64_t length, std::string& out) const
{
    out.clear();
    if (fd < 0 || offset >= size)
        return false;
    length = std::min(length, size - offset);
    try {
        out.resize(length);
    } catch (const std::exception&) {
        return false;
    }
    uint64_t got = 0;
    while (got < length) {
        const size_t request = static_cast<size_t>(std::min(length - got, kMaxReadRequest));
        const ssize_t n = ::pread(fd, &out[got], request, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    out.resize(got);
    return got != 0;
}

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

bool hasPdfHeader(const PdfFile& file)
{
    std::string head;
    file.readAt(0, std::min<uint64_t>(file.size, kHeaderWindow), head);
    return head.size() >= 5 && head.find("%PDF-") != std::string::npos;
}

} // namespace LpPdf
