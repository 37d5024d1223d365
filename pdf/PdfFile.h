#pragma once
// The input file: opened once per render and read only with positional reads,
// so image threads can read it at the same time as the render thread.

#include <cstdint>
#include <string>

namespace LpPdf {

struct PdfFile {
    int fd = -1;
    uint64_t size = 0;

    PdfFile() = default;
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;
    ~PdfFile();

    bool isOpen() const { return fd >= 0; }
    void close();
    // Clipped to size; requests of at most 64 MiB; true when at least one byte was read.
    bool readAt(uint64_t offset, uint64_t length, std::string& out) const;
    // The same into out, which has room for length bytes; the bytes read.
    uint64_t readInto(uint64_t offset, uint64_t length, char* out) const;
};

// nativePath is the path in the file system's own encoding. A path that is not
// a regular file does not open.
bool openPdfFile(const std::string& nativePath, PdfFile& file);

// True when "%PDF-" lies wholly inside the first 1024 bytes.
bool hasPdfHeader(const PdfFile& file);

} // namespace LpPdf
