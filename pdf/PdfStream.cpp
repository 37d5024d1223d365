/*
 * Finds where a stream's bytes lie in the file and undoes the filters on them. Both decoding
 * methods first ask streamLayout for the extent and the filter list, then accept only names that
 * isFlateName passes, each with an optional predictor. decodeStream runs the filters one after
 * another over whole buffers, while decodeStreamStart links them into a chain and pulls just the
 * first bytes through it. The free decoders at the end work on strings in memory and need no
 * document.
 */
#include "pdf/PdfDoc.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace LpPdf {

namespace {

// Without a usable Length the data ends at "endstream": 1 MiB windows, each
// overlapping the last by 16 bytes so a keyword cut at the boundary is seen;
// 256 windows cover streams up to about 256 MiB.
constexpr uint64_t kScanWindow = 1048576;
constexpr uint64_t kScanOverlap = 16;
constexpr int kMaxScanWindows = 256;
// The start of a stream is read in windows of this size.
constexpr uint64_t kStartWindow = 4096;

// True when "endstream" comes at end, after at most some line-end bytes.
bool endstreamFollows(const PdfFile& file, uint64_t end)
{
    std::string after;
    // Of these 32 bytes the keyword takes 9, so it is found after at most 23 bytes of white space.
    if (!file.readAt(end, 32, after))
        return false;
    const size_t at = after.find_first_not_of("\r\n \t");
    // compare clips at the end of the string, so a keyword cut short by the end of the file is a
    // mismatch, not an exception.
    return at != std::string::npos && after.compare(at, 9, "endstream") == 0;
}

} // namespace

// A Length that is missing, negative or not a number leads to the scan for the keyword, as does
// one that fails the check when checkLengths is set. On failure start, and even length, may
// already have been written, so use them only after true.
bool PdfDoc::streamExtent(const PdfObject& stream, uint64_t& start, uint64_t& length)
{
    if (!stream.isStream)
        return false;
    start = stream.streamPos;
    const PdfObject* len = resolve(stream.get("Length"));
    if (len && len->kind == Number && len->number >= 0) {
        length = toUInt64(len->number);
        if (!checkLengths || endstreamFollows(*file, start + length))
            return true;
    }
    uint64_t winStart = start;
    for (int i = 0; i < kMaxScanWindows; ++i) {
        std::string win;
        if (!file->readAt(winStart, kScanWindow, win))
            return false;
        if (win.size() >= 9) {
            const size_t at = win.find("endstream");
            if (at != std::string::npos) {
                // The position in the window is made relative to the stream: with start 1000, a
                // hit at 4 in the second window (1049560) gives 1048564. Any line end before the
                // keyword is counted in.
                length = winStart + at - start;
                return true;
            }
        }
        // A full window advances by 1048576 - 16 = 1048560 bytes. One of 16 bytes or fewer
        // advances by its whole size, as the unsigned subtraction would otherwise give zero or
        // wrap.
        winStart += win.size() > kScanOverlap ? win.size() - kScanOverlap : win.size();
    }
    return false;
}

// Leaves names and parms equally long, with a null parms entry where a filter has no dictionary;
// both empty means the data is stored unfiltered. The parms pointers are borrowed, not owned.
void PdfDoc::filterList(const PdfObject& stream, std::vector<std::string>& names,
                        std::vector<const PdfObject*>& parms)
{
    names.clear();
    parms.clear();
    const PdfObject* filter = resolve(stream.get("Filter"));
    const PdfObject* decodeParms = resolve(stream.get("DecodeParms"));
    if (!decodeParms)
        decodeParms = resolve(stream.get("DP"));
    if (!filter)
        return;
    if (filter->kind == Name) {
        names.push_back(filter->text);
        parms.push_back(decodeParms && decodeParms->kind == Dict ? decodeParms : nullptr);
        return;
    }
    if (filter->kind != Array)
        return;
    for (size_t i = 0; i < filter->items.size(); ++i) {
        const PdfObject* element = resolve(&filter->items[i]);
        // An element that is no name still takes a slot, so that index i means the same filter in
        // both lists.
        names.push_back(element && element->kind == Name ? element->text : std::string());
        const PdfObject* p = nullptr;
        if (decodeParms && decodeParms->kind == Array && decodeParms->items.size() > i) {
            p = resolve(&decodeParms->items[i]);
            if (p && p->kind != Dict)
                p = nullptr;
        }
        parms.push_back(p);
    }
}

bool PdfDoc::streamLayout(const PdfObject& stream, StreamLayout& layout)
{
    if (!streamExtent(stream, layout.start, layout.length))
        return false;
    filterList(stream, layout.filters, layout.parms);
    return true;
}

// The limit applies to the output of each filter, not to the raw bytes read. False does not imply
// an empty out: a cut, damaged or oversized stage leaves its decoded part there, while the other
// failures leave nothing.
bool PdfDoc::decodeStream(const PdfObject& stream, std::string& out, uint64_t limit)
{
    out.clear();
    try {
        StreamLayout layout;
        if (!streamLayout(stream, layout))
            return false;
        std::string current;
        if (layout.length != 0 && !file->readAt(layout.start, layout.length, current))
            return false;
        for (size_t i = 0; i < layout.filters.size(); ++i) {
            if (!isFlateName(layout.filters[i]))
                return false;
            MemoryStream source(current);
            InflateStream inflater(source);
            const PredictorParms predictor = predictorParms(this, layout.parms[i]);
            PredictorStream rows(inflater, predictor, true);
            ByteStream& stage = hasPredictor(predictor) ? static_cast<ByteStream&>(rows) : inflater;
            std::string decoded;
            // Guesses a fourfold expansion, capped by the limit: 1000 bytes in reserve 4000. A
            // failed allocation ends in the handler below as an ordinary false.
            decoded.reserve(static_cast<size_t>(std::min<uint64_t>(limit, current.size() * uint64_t(4))));
            const uint64_t produced = readAllOf(stage, decoded, limit);
            if (rows.failed())
                return false;
            if (!inflater.complete() || produced > limit) {
                // A cut or damaged stream keeps its good first part; later
                // filters are not applied to it.
                out = std::move(decoded);
                return false;
            }
            current = std::move(decoded);
        }
        out = std::move(current);
        return true;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
}

// Gives at most n decoded bytes; a shorter stream still returns true, with out cut to what was
// read.
bool PdfDoc::decodeStreamStart(const PdfObject& stream, size_t n, std::string& out)
{
    out.clear();
    try {
        StreamLayout layout;
        if (!streamLayout(stream, layout))
            return false;
        // Small windows: the first bytes of a stream need only its first bytes.
        std::vector<std::unique_ptr<ByteStream>> chain;
        // Each stage keeps reading from the one before it, so the stages are held by pointer:
        // their addresses stay put when the vector grows.
        chain.push_back(std::make_unique<FileStream>(*file, layout.start, layout.length, kStartWindow));
        for (size_t i = 0; i < layout.filters.size(); ++i) {
            if (!isFlateName(layout.filters[i]))
                return false;
            chain.push_back(std::make_unique<InflateStream>(*chain.back()));
            const PredictorParms predictor = predictorParms(this, layout.parms[i]);
            if (hasPredictor(predictor))
                chain.push_back(std::make_unique<PredictorStream>(*chain.back(), predictor, true));
        }
        out.resize(n);
        out.resize(chain.back()->read(reinterpret_cast<uint8_t*>(&out[0]), n));
        return true;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
}

// Absent entries fall back to 1, 1, 8 and 1. toInt32 turns values out of range into INT32_MIN, so
// a caller must expect negative numbers here.
PredictorParms predictorParms(PdfDoc* doc, const PdfObject* parms)
{
    PredictorParms p;
    if (!parms)
        return p;
    p.predictor = toInt32(numberOf(doc, parms->get("Predictor"), 1));
    p.colors = toInt32(numberOf(doc, parms->get("Colors"), 1));
    p.bitsPerComponent = toInt32(numberOf(doc, parms->get("BitsPerComponent"), 8));
    p.columns = toInt32(numberOf(doc, parms->get("Columns"), 1));
    return p;
}

// The text filters and run-length coding, as inline images use them: their
// data is short and held in the content, so each is undone in one piece.
bool decodeAsciiHex(const std::string& in, std::string& out)
{
    out.clear();
    int high = -1;
    for (const char ch : in) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '>')
            break;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (isPdfSpace(c))
            continue;
        else
            return false;
        if (high < 0) {
            high = v;
        } else {
            // Two digits make a byte: "4A7>" gives 0x4A, then 0x70 from the odd digit.
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    // An odd last digit stands for its high half.
    if (high >= 0)
        out.push_back(static_cast<char>(high << 4));
    return true;
}

// Five digits in base 85 give four bytes, high byte first. In a short tail, "5l" becomes 20, 75,
// 84, 84, 84, which is 1090685999, and its top byte is 0x41.
bool decodeAscii85(const std::string& in, std::string& out)
{
    out.clear();
    uint32_t group[5];
    int count = 0;
    const auto flush = [&](int n) {
        // A short last group is padded with 'u' (84) and gives n - 1 bytes.
        for (int i = n; i < 5; ++i)
            group[i] = 84;
        uint64_t v = 0;
        for (int i = 0; i < 5; ++i)
            v = v * 85 + group[i];
        // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold, so such a group is
        // refused.
        if (v > 0xFFFFFFFFu)
            return false;
        for (int i = 0; i < n - 1; ++i)
            out.push_back(static_cast<char>(v >> (24 - 8 * i)));
        return true;
    };
    size_t i = 0;
    if (in.size() >= 2 && in[0] == '<' && in[1] == '~')
        i = 2;
    for (; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '~')
            break;
        if (isPdfSpace(c))
            continue;
        // Shorthand for four zero bytes, valid only between groups; inside one it fails the range
        // test below.
        if (c == 'z' && count == 0) {
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u')
            return false;
        group[count++] = c - '!';
        if (count == 5) {
            if (!flush(5))
                return false;
            count = 0;
        }
    }
    // A single digit carries less than eight bits and cannot yield a byte.
    if (count == 1)
        return false;
    return count == 0 || flush(count);
}

bool decodeRunLength(const std::string& in, std::string& out, uint64_t limit)
{
    out.clear();
    size_t i = 0;
    while (i < in.size()) {
        const unsigned length = static_cast<unsigned char>(in[i++]);
        if (length == 128)
            return true;
        if (length < 128) {
            // A literal run of length + 1 bytes is clipped to the input that is left.
            const size_t n = std::min<size_t>(length + 1, in.size() - i);
            out.append(in, i, n);
            i += n;
        } else if (i < in.size()) {
            // Lengths 129 to 255 repeat the next byte 128 down to 2 times.
            out.append(257 - length, in[i++]);
        }
        // Tested after each run, so out can pass the limit by up to 128 bytes before the call
        // fails.
        if (out.size() > limit)
            return false;
    }
    return true;
}

} // namespace LpPdf
