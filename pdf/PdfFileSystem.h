#pragma once
// The few system calls behind PdfFile, one file per platform
// (PdfFilePosix.cpp, PdfFileWin.cpp).

#include <cstddef>
#include <cstdint>

namespace LpPdf::FileSystem {

// PdfFile::fd holds the system's handle: a descriptor, or on Windows a HANDLE
// as HandleToLong gives it (handles have 32 significant bits there);
// INVALID_HANDLE_VALUE becomes -1.

// Up to length bytes at the absolute offset into buffer, without moving any
// shared file position; the count read, or 0 or less to stop.
int64_t readAt(int fd, char* buffer, size_t length, uint64_t offset);

void close(int fd);

} // namespace LpPdf::FileSystem
