#include "pdf/PdfFile.h"

#include "pdf/PdfFileSystem.h"

#include <algorithm>
#include <exception>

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
        FileSystem::close(fd);
    fd = -1;
}

uint64_t PdfFile::readInto(uint64_t offset, uint64_t length, char* out) const
{
    if (fd < 0 || offset >= size)
        return 0;
    length = std::min(length, size - offset);
    uint64_t got = 0;
    while (got < length) {
        const size_t request = static_cast<size_t>(std::min(length - got, kMaxReadRequest));
        const int64_t n = FileSystem::readAt(fd, out + got, request, offset + got);
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    return got;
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
    out.resize(readInto(offset, length, &out[0]));
    return !out.empty();
}

bool hasPdfHeader(const PdfFile& file)
{
    std::string head;
    file.readAt(0, std::min<uint64_t>(file.size, kHeaderWindow), head);
    return head.size() >= 5 && head.find("%PDF-") != std::string::npos;
}

} // namespace LpPdf
