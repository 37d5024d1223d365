#pragma once
// Writes small PDF files for tests: objects are given as text, offsets and the
// cross-reference table are computed here, so a case reads as a dozen lines of PDF.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <utility>
#include <vector>
#include <string>
#include <unistd.h>

namespace TestPdf {

inline std::string deflate(const std::string& data, int windowBits = 15)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The text of a stream object: dictHead is the dictionary without ">>" and
// without Length, which is computed.
inline std::string streamObject(const std::string& dictHead, const std::string& data)
{
    return dictHead + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

struct PdfBuilder {
    std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, std::string> bodies; // object number -> text between "N 0 obj\n" and "\nendobj\n"

    void add(int num, const std::string& body) { bodies[num] = body; }

    // dict is the dictionary text without the closing ">>" and without Length.
    void addStream(int num, const std::string& dictHead, const std::string& data)
    {
        bodies[num] = streamObject(dictHead, data);
    }

    // A classic file: objects, one xref table, trailer with Size and trailerExtra.
    std::string build(const std::string& trailerExtra = "/Root 1 0 R") const
    {
        std::string out = header;
        std::map<int, size_t> offsets;
        int maxNum = 0;
        for (const auto& [num, body] : bodies) {
            offsets[num] = out.size();
            out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
            maxNum = std::max(maxNum, num);
        }
        const size_t xrefPos = out.size();
        out += "xref\n0 " + std::to_string(maxNum + 1) + "\n0000000000 65535 f \n";
        for (int n = 1; n <= maxNum; ++n) {
            char line[32];
            auto it = offsets.find(n);
            if (it == offsets.end())
                std::snprintf(line, sizeof line, "0000000000 65535 f \n");
            else
                std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(maxNum + 1) + " " + trailerExtra + " >>\nstartxref\n" +
               std::to_string(xrefPos) + "\n%%EOF\n";
        return out;
    }
};

// The TIFF predictor (2) applied forwards: in each row of rowLen bytes every
// sample becomes its difference from the same component one pixel left.
// Samples of 1, 2, 4, 8 and 16 bits; padding bits stay as they are.
inline std::string tiffDifferences(const std::string& data, size_t rowLen, int colors, int bits, int columns)
{
    std::string out = data;
    const unsigned mask = bits == 16 ? 0xFFFFu : (1u << bits) - 1u;
    for (size_t row = 0; row + rowLen <= out.size(); row += rowLen) {
        const auto get = [&](const std::string& s, size_t i) {
            const size_t bit = i * size_t(bits);
            unsigned v = 0;
            for (int k = 0; k < bits; ++k)
                v = v << 1 | ((uint8_t(s[row + (bit + k) / 8]) >> (7 - (bit + k) % 8)) & 1u);
            return v;
        };
        const auto set = [&](size_t i, unsigned v) {
            const size_t bit = i * size_t(bits);
            for (int k = 0; k < bits; ++k) {
                const size_t b = bit + k;
                const unsigned one = (v >> (bits - 1 - k)) & 1u;
                char& byte = out[row + b / 8];
                byte = char((uint8_t(byte) & ~(1u << (7 - b % 8))) | one << (7 - b % 8));
            }
        };
        for (size_t i = size_t(colors); i < size_t(colors) * size_t(columns); ++i)
            set(i, (get(data, i) - get(data, i - size_t(colors))) & mask);
    }
    return out;
}

// Big-endian bytes of v in width bytes, as cross-reference stream rows store fields.
inline std::string bigEndian(uint64_t v, int width)
{
    std::string out(static_cast<size_t>(width), '\0');
    for (int i = width - 1; i >= 0; --i, v >>= 8)
        out[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    return out;
}

// The decoded data of an object stream holding members in order, and its First.
inline std::pair<std::string, size_t> objectStreamData(const std::vector<std::pair<int, std::string>>& members)
{
    std::string header;
    std::string bodies;
    for (const auto& [num, body] : members) {
        header += std::to_string(num) + " " + std::to_string(bodies.size()) + " ";
        bodies += body + "\n";
    }
    header += "\n";
    return {header + bodies, header.size()};
}

// A file whose structure the test spells out: text is appended piece by piece
// and the offset of each object is remembered, so several sections, odd line
// ends or broken tables are a few lines each.
struct RawPdf {
    std::string bytes = "%PDF-1.7\n";
    std::map<int, size_t> offsets; // object number -> offset of its "N 0 obj" line

    size_t here() const { return bytes.size(); }
    RawPdf& text(const std::string& t)
    {
        bytes += t;
        return *this;
    }
    size_t obj(int num, const std::string& body)
    {
        offsets[num] = bytes.size();
        bytes += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
        return offsets[num];
    }
    // dictHead is the dictionary text without ">>"; Length is added unless
    // lengthText is given ("" leaves Length out).
    size_t stream(int num, const std::string& dictHead, const std::string& data, const char* lengthText = nullptr)
    {
        const std::string length = lengthText ? std::string(lengthText) : std::to_string(data.size());
        return obj(num, dictHead + (length.empty() ? "" : " /Length " + length) + " >>\nstream\n" + data +
                            "\nendstream");
    }
    // A classic table with one subsection per (first, count); objects without
    // a remembered offset get an "f" line. eol ends every entry line.
    size_t table(const std::vector<std::pair<int, int>>& subsections, const std::string& trailerBody,
                 const std::string& eol = " \n")
    {
        const size_t at = bytes.size();
        bytes += "xref\n";
        for (const auto& [first, count] : subsections) {
            bytes += std::to_string(first) + " " + std::to_string(count) + "\n";
            for (int n = first; n < first + count; ++n) {
                char line[32];
                const auto it = offsets.find(n);
                if (it == offsets.end())
                    std::snprintf(line, sizeof line, "0000000000 65535 f");
                else
                    std::snprintf(line, sizeof line, "%010zu 00000 n", it->second);
                bytes += line + eol;
            }
        }
        bytes += "trailer\n" + trailerBody + "\n";
        return at;
    }
    // A cross-reference stream object with W [1 4 2] listing the given object
    // numbers (one Index pair each run); type 1 for remembered offsets, type 2
    // for numbers in inStream (stream number, index). Flate-compressed.
    size_t xrefStream(int num, const std::vector<int>& listed, const std::string& extraDict,
                      const std::map<int, std::pair<int, int>>& inStream = {})
    {
        std::string rows;
        std::string index;
        for (size_t i = 0; i < listed.size(); ++i) {
            if (i == 0 || listed[i] != listed[i - 1] + 1) {
                size_t run = 1;
                while (i + run < listed.size() && listed[i + run] == listed[i] + static_cast<int>(run))
                    ++run;
                index += std::to_string(listed[i]) + " " + std::to_string(run) + " ";
            }
            const int n = listed[i];
            const auto packed = inStream.find(n);
            if (packed != inStream.end())
                rows += bigEndian(2, 1) + bigEndian(packed->second.first, 4) + bigEndian(packed->second.second, 2);
            else if (n == num)
                rows += bigEndian(1, 1) + bigEndian(bytes.size(), 4) + bigEndian(0, 2);
            else if (offsets.count(n))
                rows += bigEndian(1, 1) + bigEndian(offsets.at(n), 4) + bigEndian(0, 2);
            else
                rows += bigEndian(0, 1) + bigEndian(0, 4) + bigEndian(0, 2);
        }
        return stream(num, "<< /Type /XRef /W [1 4 2] /Index [" + index + "] /Filter /FlateDecode " + extraDict,
                      TestPdf::deflate(rows));
    }
    std::string finish(size_t startxref)
    {
        bytes += "startxref\n" + std::to_string(startxref) + "\n%%EOF\n";
        return bytes;
    }
};

// A compressed file: the objects in packed go into one object stream, the
// others are written as usual, and a cross-reference stream lists them all.
inline std::string buildCompressed(const PdfBuilder& b, const std::set<int>& packed,
                                   const std::string& trailerExtra = "/Root 1 0 R")
{
    RawPdf raw;
    raw.bytes = b.header;
    int maxNum = 0;
    std::vector<std::pair<int, std::string>> members;
    for (const auto& [num, body] : b.bodies) {
        maxNum = std::max(maxNum, num);
        if (packed.count(num))
            members.emplace_back(num, body);
        else
            raw.obj(num, body);
    }
    const int objStmNum = maxNum + 1;
    const int xrefNum = maxNum + 2;
    std::map<int, std::pair<int, int>> inStream;
    if (!members.empty()) {
        const auto [data, first] = objectStreamData(members);
        raw.stream(objStmNum, "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                                  std::to_string(first) + " /Filter /FlateDecode",
                   TestPdf::deflate(data));
        for (size_t i = 0; i < members.size(); ++i)
            inStream[members[i].first] = {objStmNum, static_cast<int>(i)};
    }
    std::vector<int> listed;
    for (int n = 1; n <= xrefNum; ++n)
        listed.push_back(n);
    const size_t at = raw.here();
    raw.xrefStream(xrefNum, listed, "/Size " + std::to_string(xrefNum + 1) + " " + trailerExtra, inStream);
    return raw.finish(at);
}

// A document of loose objects: only a bare catalogue (object 1), so that it
// opens, for tests of code that resolves references rather than pages.
inline PdfBuilder catalogueOnly()
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog >>");
    return b;
}

// A document of one page: catalogue 1, page tree 2 and page 3, whose
// dictionary holds pageEntries after /Type /Page and /Parent. Left unbuilt, so
// that a test can add objects, replace one, or write the file compressed.
inline PdfBuilder onePage(const std::string& pageEntries)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R " + pageEntries + " >>");
    return b;
}

// The usual case of onePage: the page's content stream is object 4, and the
// extra objects come beside it.
inline std::string pageWith(const std::string& pageEntries, const std::string& content,
                            const std::map<int, std::string>& extraObjects = {})
{
    PdfBuilder b = onePage(pageEntries + " /Contents 4 0 R");
    b.addStream(4, "<<", content);
    for (const auto& [num, body] : extraObjects)
        b.add(num, body);
    return b.build();
}

// A file in a fresh temporary folder, removed with the object.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& bytes, const std::string& suffix = ".pdf")
    {
        char dir[] = "/tmp/lptestXXXXXX";
        path = std::string(mkdtemp(dir)) + "/file" + suffix;
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempFile()
    {
        std::remove(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

} // namespace TestPdf
