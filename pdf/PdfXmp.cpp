#include "pdf/PdfXmp.h"

#include <cstring>

namespace LpPdf {

namespace {

const char* const kImageKey = "xmpGImg:image";
const char* const kWidthKey = "xmpGImg:width";
const char* const kHeightKey = "xmpGImg:height";

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// A numeric character reference at pos ("&#xA;", "&#10;"); its length when
// it stands for white space, 0 otherwise. Illustrator breaks its base64 lines
// with "&#xA;" rather than plain line feeds.
size_t whitespaceReference(const std::string& s, size_t pos)
{
    if (s.compare(pos, 2, "&#") != 0)
        return 0;
    size_t i = pos + 2;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex)
        ++i;
    long code = 0;
    size_t digits = 0;
    for (; i < s.size() && digits < 6; ++i, ++digits) {
        const char c = s[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            break;
        code = code * (hex ? 16 : 10) + d;
    }
    if (digits == 0 || i >= s.size() || s[i] != ';')
        return 0;
    return code == 9 || code == 10 || code == 13 || code == 32 ? i + 1 - pos : 0;
}

// The bytes still held by a group cut short: two sextets make one byte,
// three make two.
void flushGroup(uint32_t bits, int count, std::string& out)
{
    if (count == 2)
        out += char((bits >> 4) & 0xFF);
    else if (count == 3) {
        out += char((bits >> 10) & 0xFF);
        out += char((bits >> 2) & 0xFF);
    }
}

// Base64 in [begin, end) with XML white space and its character references
// skipped; false on any other character, a cut group or more than limit bytes.
bool decodeBase64(const std::string& s, size_t begin, size_t end, std::string& out, size_t limit)
{
    out.clear();
    uint32_t bits = 0;
    int count = 0; // sextets in the current group
    bool padded = false;
    for (size_t i = begin; i < end;) {
        const char c = s[i];
        if (isXmlSpace(c)) {
            ++i;
            continue;
        }
        if (c == '&') {
            const size_t n = whitespaceReference(s, i);
            if (n == 0)
                return false;
            i += n;
            continue;
        }
        ++i;
        if (c == '=') {
            // Padding closes a group of two or three sextets; nothing follows it.
            if (!padded) {
                if (count < 2)
                    return false;
                flushGroup(bits, count, out);
                padded = true;
                count = 0;
            }
            continue;
        }
        const int v = base64Value(c);
        if (v < 0 || padded)
            return false;
        bits = (bits << 6) | uint32_t(v);
        if (++count == 4) {
            out += char((bits >> 16) & 0xFF);
            out += char((bits >> 8) & 0xFF);
            out += char(bits & 0xFF);
            bits = 0;
            count = 0;
            if (out.size() > limit)
                return false;
        }
    }
    // A last group without '=' (some writers leave it out) still decodes;
    // a single sextet cannot hold a byte.
    if (count == 1)
        return false;
    flushGroup(bits, count, out);
    return !out.empty() && out.size() <= limit;
}

// The value of a field written either as an element (<key>value</key>) or as
// an attribute (key="value"), searched for in [from, to). Sets begin and end
// to the value's bounds.
bool findField(const std::string& s, const char* key, size_t from, size_t to, size_t& begin, size_t& end)
{
    const size_t keyLen = std::strlen(key);
    for (size_t pos = s.find(key, from); pos != std::string::npos && pos < to; pos = s.find(key, pos + 1)) {
        if (pos == 0 || (s[pos - 1] != '<' && !isXmlSpace(s[pos - 1])))
            continue; // a closing tag or part of a longer name
        size_t i = pos + keyLen;
        if (s[pos - 1] == '<') {
            if (i >= to || s[i] != '>')
                continue; // "<key/>" or "<key attr=...>" hold no text
            begin = i + 1;
            end = s.find('<', begin);
            if (end == std::string::npos || end > to)
                return false;
            return true;
        }
        while (i < to && isXmlSpace(s[i]))
            ++i;
        if (i >= to || s[i] != '=')
            continue;
        ++i;
        while (i < to && isXmlSpace(s[i]))
            ++i;
        if (i >= to || (s[i] != '"' && s[i] != '\''))
            continue;
        begin = i + 1;
        end = s.find(s[i], begin);
        return end != std::string::npos && end <= to;
    }
    return false;
}

// A declared side: true with 0 when absent, false when present but not a
// whole number from 1 to kMaxThumbnailSide.
bool readSide(const std::string& s, const char* key, size_t from, size_t to, int32_t& side)
{
    side = 0;
    size_t begin = 0, end = 0;
    if (!findField(s, key, from, to, begin, end))
        return true;
    while (begin < end && isXmlSpace(s[begin]))
        ++begin;
    while (end > begin && isXmlSpace(s[end - 1]))
        --end;
    if (begin == end || end - begin > 5)
        return false;
    int32_t v = 0;
    for (size_t i = begin; i < end; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    if (v < 1 || v > kMaxThumbnailSide)
        return false;
    side = v;
    return true;
}

} // namespace

bool parseXmpThumbnail(const std::string& xmp, XmpThumbnail& out)
{
    out = XmpThumbnail();
    size_t begin = 0, end = 0;
    if (!findField(xmp, kImageKey, 0, xmp.size(), begin, end))
        return false;
    // The sizes belong to the same list item as the image; a later thumbnail
    // or an earlier one must not lend its numbers.
    const size_t itemStart = xmp.rfind("<rdf:li", begin);
    const size_t from = itemStart == std::string::npos ? 0 : itemStart;
    const size_t itemEnd = xmp.find("</rdf:li>", end);
    const size_t to = itemEnd == std::string::npos ? xmp.size() : itemEnd;
    if (!readSide(xmp, kWidthKey, from, to, out.width) || !readSide(xmp, kHeightKey, from, to, out.height))
        return false;
    if (!decodeBase64(xmp, begin, end, out.jpeg, kMaxThumbnailBytes)) {
        out = XmpThumbnail();
        return false;
    }
    return true;
}

bool readXmpThumbnail(PdfDoc& doc, XmpThumbnail& out)
{
    out = XmpThumbnail();
    std::string xmp;
    return readXmp(doc, xmp) && parseXmpThumbnail(xmp, out);
}

bool readXmp(PdfDoc& doc, std::string& xmp)
{
    xmp.clear();
    const PdfObject* catalog = doc.getObject(doc.root.refNum);
    const PdfObject* metadata = catalog && catalog->kind == Dict ? doc.resolve(catalog->get("Metadata")) : nullptr;
    if (!metadata || metadata->kind != Dict || !metadata->isStream)
        return false;
    uint64_t start = 0, length = 0;
    if (!doc.streamExtent(*metadata, start, length) || length > kMaxXmpBytes)
        return false;
    return doc.decodeStream(*metadata, xmp) && xmp.size() <= kMaxXmpBytes;
}

std::string xmpCreatorTool(const std::string& xmp)
{
    const std::string key = "xmp:CreatorTool";
    const size_t at = xmp.find(key);
    if (at == std::string::npos)
        return std::string();
    size_t pos = at + key.size();
    while (pos < xmp.size() && isXmlSpace(xmp[pos]))
        ++pos;
    if (pos >= xmp.size())
        return std::string();
    size_t begin, end;
    if (xmp[pos] == '>') { // <xmp:CreatorTool>text</xmp:CreatorTool>
        begin = pos + 1;
        end = xmp.find('<', begin);
    } else if (xmp[pos] == '=') { // xmp:CreatorTool="text"
        ++pos;
        while (pos < xmp.size() && isXmlSpace(xmp[pos]))
            ++pos;
        if (pos >= xmp.size() || (xmp[pos] != '"' && xmp[pos] != '\''))
            return std::string();
        begin = pos + 1;
        end = xmp.find(xmp[pos], begin);
    } else {
        return std::string();
    }
    return end == std::string::npos ? std::string() : xmp.substr(begin, end - begin);
}

} // namespace LpPdf
