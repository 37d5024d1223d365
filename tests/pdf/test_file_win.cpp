// The Windows file reader: other programs may hold the file open for reading
// and writing, but one that locks it against readers keeps it closed.
#include "pdf/PdfFileWide.h"

#include "tests/common/PdfBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <windows.h>

using namespace LpPdf;
using TestPdf::TempFile;

namespace {

std::wstring widePath(const std::string& path) { return std::filesystem::u8path(path).wstring(); }

// Opens an existing file for reading and writing; share states what other handles may do
// meanwhile. The caller closes the handle.
HANDLE holdOpen(const std::string& path, DWORD share)
{
    return CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(FileWin, OpensBesideAWriterButNotBesideALock)
{
    TempFile t("%PDF-1.7\n");
    // Sharing is checked both ways: this handle permits readers, but the reader must also permit
    // writing, or its own open fails while the writer exists.
    const HANDLE writer = holdOpen(t.path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    PdfFile f;
    EXPECT_TRUE(openPdfFile(t.path, f));
    EXPECT_TRUE(hasPdfHeader(f));
    f.close();
    CloseHandle(writer);

    // With a share mode of 0 every further open is refused until this handle is closed.
    const HANDLE lock = holdOpen(t.path, 0);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(openPdfFile(t.path, f));
    EXPECT_FALSE(f.isOpen());
    CloseHandle(lock);
}

TEST(FileWin, FoldersDevicesAndNulsDoNotOpen)
{
    TempFile t("x");
    PdfFile f;
    EXPECT_FALSE(openPdfFile(std::filesystem::u8path(t.path).parent_path().wstring(), f));
    EXPECT_FALSE(openPdfFile(std::wstring(L"NUL"), f));
    // An API that takes a C string would stop at the embedded null and open the existing file, so
    // the whole path must be refused.
    EXPECT_FALSE(openPdfFile(widePath(t.path) + std::wstring(1, L'\0') + L"x", f));
    EXPECT_FALSE(f.isOpen());
}

TEST(FileWin, ReadsPastFourGigabytesCarryTheHighOffset)
{
    // A sparse file: only the bytes at the far end are written.
    TempFile t("");
    const HANDLE h = holdOpen(t.path, FILE_SHARE_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    // The result is not checked: sparseness only spares disk space, and the reads below give the
    // same bytes without it.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    // The low 32 bits of this offset are just 5, so a read that lost the high half would land on
    // the zeros near the start.
    at.QuadPart = (LONGLONG(1) << 32) + 5;
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "tail", 4, &written, nullptr));
    CloseHandle(h);

    PdfFile f;
    ASSERT_TRUE(openPdfFile(t.path, f));
    // Four bytes written at 2^32 + 5 end the file at 2^32 + 9.
    EXPECT_EQ(f.size, (uint64_t(1) << 32) + 9);
    std::string out;
    EXPECT_TRUE(f.readAt((uint64_t(1) << 32) + 5, 100, out));
    EXPECT_EQ(out, "tail");
    EXPECT_TRUE(f.readAt(5, 4, out));
    EXPECT_EQ(out, std::string(4, '\0'));
}

} // namespace
