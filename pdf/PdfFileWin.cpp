#include "pdf/PdfFile.h"
#include "pdf/PdfFileSystem.h"
#include "pdf/PdfFileWide.h"

#include <windows.h>

namespace LpPdf {

namespace {

HANDLE asHandle(int fd) { return LongToHandle(fd); }

} // namespace

namespace FileSystem {

int64_t readAt(int fd, char* buffer, size_t length, uint64_t offset)
{
    // The handle is not opened for overlapped I/O, so the call completes
    // before it returns; the record only carries the position, which keeps
    // reads of several threads apart.
    OVERLAPPED at{};
    at.Offset = DWORD(offset & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(asHandle(fd), buffer, DWORD(length), &got, &at))
        return -1;
    return int64_t(got);
}

void close(int fd) { CloseHandle(asHandle(fd)); }

} // namespace FileSystem

bool openPdfFile(const std::wstring& path, PdfFile& file)
{
    file.close();
    file.size = 0;
    // A NUL would cut the name short and open some other file.
    if (path.find(L'\0') != std::wstring::npos)
        return false;
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // Folders do not open without backup semantics; devices and pipes do,
    // and are no files to read a page from.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return false;
    }
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0)
        file.size = uint64_t(size.QuadPart);
    file.fd = HandleToLong(h);
    return true;
}

bool openPdfFile(const std::string& nativePath, PdfFile& file)
{
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, nativePath.data(), int(nativePath.size()),
                                           nullptr, 0);
    if (length <= 0 && !nativePath.empty()) {
        file.close();
        file.size = 0;
        return false;
    }
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, nativePath.data(), int(nativePath.size()), &wide[0], length);
    return openPdfFile(wide, file);
}

} // namespace LpPdf
