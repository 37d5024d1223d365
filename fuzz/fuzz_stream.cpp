// Stream decoding with predictors. The first byte holds flags, then comes a
// stream dictionary up to the first line feed, then the stream's data:
//   bit 0  compress the data here, so mutations reach the predictor rows;
//   bit 1  give the dictionary the data's true Length (else its own counts).

#include "fuzz/FuzzInput.h"
#include "pdf/PdfDoc.h"

#include <cstdint>
#include <string>

using namespace LpPdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t eol = rest.find('\n');
    const std::string dictText = rest.substr(0, eol);
    std::string bytes = eol == std::string::npos ? std::string() : rest.substr(eol + 1);
    if (flags & 1)
        bytes = LpFuzz::deflateBytes(bytes);

    PdfLexer lexer(dictText);
    PdfObject stream = lexer.parseObject(true);
    if (stream.kind != Dict) {
        stream = PdfObject();
        stream.kind = Dict;
    }
    if (flags & 2) {
        PdfObject length;
        length.kind = Number;
        length.number = double(bytes.size());
        stream.keys.insert(stream.keys.begin(), "Length");
        stream.items.insert(stream.items.begin(), length);
    }
    // The data is followed by the keyword, as in a file, for a stream
    // without a usable Length.
    const LpFuzz::MemFile mem(bytes + "\nendstream\n");
    PdfFile file;
    if (!mem.open(file))
        return 0;
    stream.isStream = true;
    stream.streamPos = 0;
    PdfDoc doc(&file);
    std::string out;
    doc.decodeStream(stream, out);
    return 0;
}
