#pragma once
// Writes small PDF files for tests: objects are given as text, offsets and the
// cross-reference table are computed here, so a case reads as a dozen lines of PDF.

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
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

struct PdfBuilder {
    std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, std::string> bodies; // object number -> text between "N 0 obj\n" and "\nendobj\n"

    void add(int num, const std::string& body) { bodies[num] = body; }

    // dict is the dictionary text without the closing ">>" and without Length.
    void addStream(int num, const std::string& dictHead, const std::string& data)
    {
        bodies[num] = dictHead + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                      "\nendstream";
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

// One page with the given content stream, resources and media box.
inline std::string pagePdf(const std::string& content, const std::string& resources = "<< >>",
                           const std::string& mediaBox = "[0 0 100 100]",
                           const std::map<int, std::string>& extraObjects = {})
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + " /Resources " + resources +
                 " /Contents 4 0 R >>");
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
