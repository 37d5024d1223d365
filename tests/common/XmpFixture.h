#pragma once
// XMP packets in the shape Illustrator writes them, and files that carry one
// as the catalog's Metadata stream, for the thumbnail tests.

#include "tests/common/PdfBuilder.h"

#include <string>

namespace TestPdf {

// Base64 broken into lines of 76 characters joined by lineBreak, as
// Illustrator joins them with "&#xA;".
inline std::string base64(const std::string& bytes, const std::string& lineBreak = "&#xA;")
{
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string flat;
    flat.reserve(bytes.size() / 3 * 4 + 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k)
            flat += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    std::string out;
    out.reserve(flat.size() + flat.size() / 76 * lineBreak.size());
    for (size_t i = 0; i < flat.size(); i += 76) {
        if (i)
            out += lineBreak;
        out.append(flat, i, 76);
    }
    return out;
}

// One thumbnail list item in element form; fields are the text between
// rdf:li and the image (width, height, format elements).
inline std::string thumbnailItem(const std::string& imageText, int width = 256, int height = 128)
{
    return "<rdf:li rdf:parseType=\"Resource\">\n"
           "<xmpGImg:width>" + std::to_string(width) + "</xmpGImg:width>\n"
           "<xmpGImg:height>" + std::to_string(height) + "</xmpGImg:height>\n"
           "<xmpGImg:format>JPEG</xmpGImg:format>\n"
           "<xmpGImg:image>" + imageText + "</xmpGImg:image>\n"
           "</rdf:li>\n";
}

inline std::string xmpPacket(const std::string& items)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\">\n"
           "<xmp:CreatorTool>Adobe Illustrator</xmp:CreatorTool>\n"
           "<xmp:Thumbnails><rdf:Alt>\n" + items + "</rdf:Alt></xmp:Thumbnails>\n"
           "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// A one-page file whose catalog names object 5 as Metadata; metadataObject
// is that object's whole text (a stream, or anything else).
inline std::string pdfWithMetadataObject(const std::string& metadataObject,
                                         const std::string& mediaBox = "[0 0 200 100]",
                                         const std::string& artBox = "")
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + (artBox.empty() ? "" : " /ArtBox " + artBox) +
                 " /Contents 4 0 R >>");
    b.addStream(4, "<<", "");
    b.add(5, metadataObject);
    return b.build();
}

inline std::string metadataStream(const std::string& xmp, bool compressed = false)
{
    const std::string data = compressed ? deflate(xmp) : xmp;
    return "<< /Type /Metadata /Subtype /XML" + std::string(compressed ? " /Filter /FlateDecode" : "") +
           " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

} // namespace TestPdf
