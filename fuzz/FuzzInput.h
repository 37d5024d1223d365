#pragma once
// What the fuzz targets share: the input as an open PdfFile without touching
// the disk, and a whole PDF file built from object bodies, so that mutations
// change objects and content while the cross-reference table stays right.

#include "pdf/PdfDoc.h"

#include <zlib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace LpFuzz {

// An anonymous in-memory file holding bytes; fd stays open with the object.
struct MemFile {
    int fd = -1;

    explicit MemFile(const std::string& bytes)
    {
        fd = memfd_create("lumaproof-fuzz", MFD_CLOEXEC);
        if (fd < 0)
            return;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    ~MemFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A path that opens the same bytes again (for entry points that take a path).
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
    // Opens the bytes as the render does, through their path.
    bool open(LpPdf::PdfFile& file) const { return fd >= 0 && LpPdf::openPdfFile(path(), file); }
};

inline std::string deflateBytes(const std::string& data)
{
    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_SPEED) != Z_OK)
        return std::string();
    std::string out(deflateBound(&zs, uLong(data.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Pieces of the input, cut at each "\nendobj\n".
inline std::vector<std::string> splitPieces(const std::string& input)
{
    static const std::string kSeparator = "\nendobj\n";
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;) {
        const size_t at = input.find(kSeparator, from);
        if (at == std::string::npos) {
            pieces.push_back(input.substr(from));
            return pieces;
        }
        pieces.push_back(input.substr(from, at - from));
        from = at + kSeparator.size();
    }
}

// True when the first stage of the dictionary's Filter is Flate.
inline bool startsWithFlate(const std::string& dictText)
{
    LpPdf::PdfLexer lexer(dictText);
    const LpPdf::PdfObject dict = lexer.parseObject(true);
    const LpPdf::PdfObject* filter = dict.get("Filter");
    if (filter && filter->kind == LpPdf::Array && !filter->items.empty())
        filter = &filter->items[0];
    return filter && (filter->isName("FlateDecode") || filter->isName("Fl"));
}

// One object body as the file holds it. A piece "DICT\nstream\nDATA" becomes
// a stream whose Length the builder adds (a Length the piece gives comes first
// and wins); data under a Flate first stage is compressed here, so the fuzzer
// mutates the plain bytes.
inline std::string objectBody(const std::string& piece)
{
    static const std::string kStream = "\nstream\n";
    const size_t at = piece.find(kStream);
    if (at == std::string::npos)
        return piece;
    std::string dict = piece.substr(0, at);
    std::string data = piece.substr(at + kStream.size());
    if (startsWithFlate(dict))
        data = deflateBytes(data);
    const size_t close = dict.rfind(">>");
    if (close != std::string::npos)
        dict.insert(close, " /Length " + std::to_string(data.size()) + " ");
    return dict + "\nstream\n" + data + "\nendstream";
}

// A one-page file: catalog 1 (with catalogExtra among its keys), page tree 2,
// and the pieces as objects 3, 4, ... (the first piece is the page, or
// whatever object the target reads as 3).
inline std::string buildFile(const std::vector<std::string>& pieces, const std::string& catalogExtra = "")
{
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
    for (const std::string& piece : pieces)
        bodies.push_back(objectBody(piece));
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xrefAt = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xrefAt) + "\n%%EOF\n";
    return out;
}

} // namespace LpFuzz
