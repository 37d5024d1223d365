/*
 * Reads the two kinds of compressed structure a PDF can keep its objects in: cross-reference
 * streams, whose binary rows say where each object lies, and object streams, which pack many
 * objects into one. loadXrefStream turns rows into XrefEntry records, merges the stream's
 * dictionary as a trailer and follows Prev to the older section. A type 2 row names an object
 * stream and an index, the pair readFromObjectStream takes. That method decodes a stream on first
 * use and answers later requests from the cached ObjStmCache.
 */
#include "pdf/PdfDoc.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace LpPdf {

namespace {

// Field widths beyond 8 bytes cannot carry a 64-bit offset and only serve to
// make rows huge; real writers use 1 to 4.
constexpr int32_t kMaxFieldWidth = 8;
// Writers group objects by the hundred or thousand per stream; a header that
// claims millions only makes its table outgrow the data.
constexpr int32_t kMaxObjStmEntries = 1 << 22;
// Decoded object streams kept for the document's life (real files hold a few
// megabytes); past this, further object streams read as unavailable.
constexpr uint64_t kMaxObjStmBytes = uint64_t(1) << 30;

const char* const kErrUndecodable = "文件结构损坏（xref 流解不开）。";
const char* const kErrWidths = "文件结构损坏（xref 流 /W）。";

// The caller must make sure that pos + width stays within data. Width 0 yields 0, and the bytes 0F
// A0 yield 15 * 256 + 160 = 4000.
uint64_t bigEndian(const std::string& data, size_t pos, int32_t width)
{
    uint64_t v = 0;
    for (int32_t i = 0; i < width; ++i)
        v = (v << 8) | static_cast<unsigned char>(data[pos + i]);
    return v;
}

// (first object number, count) pairs from Index, or one (0, Size).
std::vector<std::pair<int32_t, int32_t>> subsections(const PdfObject& dict)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    // An Index of 0 3 10 2 gives (0, 3) and (10, 2), so objects 0 to 2 and then 10 and 11. An odd
    // last item is dropped. An Index that is present but malformed yields no pairs, and Size is
    // not consulted.
    if (const PdfObject* index = dict.get("Index")) {
        if (index->kind == Array && index->items.size() >= 2)
            for (size_t i = 0; i + 1 < index->items.size(); i += 2)
                out.emplace_back(toInt32(index->items[i].number), toInt32(index->items[i + 1].number));
        return out;
    }
    const PdfObject* size = dict.get("Size");
    out.emplace_back(0, size ? toInt32(size->number) : 0);
    return out;
}

} // namespace

bool PdfDoc::loadXrefStream(const PdfObject& stream, std::set<uint64_t>& visited, bool newest, std::string& errorText)
{
    {
        // The decoded rows are released before older sections load.
        std::string data;
        if (!decodeStream(stream, data)) {
            errorText = kErrUndecodable;
            return false;
        }
        const PdfObject* w = stream.get("W");
        if (!w || w->kind != Array || w->items.size() < 3) {
            errorText = kErrWidths;
            return false;
        }
        int32_t width[3];
        for (int i = 0; i < 3; ++i) {
            width[i] = w->items[i].kind == Number ? toInt32(w->items[i].number) : 0;
            if (width[i] < 0 || width[i] > kMaxFieldWidth) {
                errorText = kErrWidths;
                return false;
            }
        }
        const size_t rowSize = static_cast<size_t>(width[0] + width[1] + width[2]);
        if (rowSize < 1) {
            errorText = kErrWidths;
            return false;
        }
        size_t pos = 0;
        for (const auto& [first, count] : subsections(stream)) {
            int64_t l = 0;
            // A row is read only when it is whole, and pos moves by whole rows, so it cannot pass
            // data.size() and the subtraction cannot wrap. With widths 1 2 1, the row 02 00 07 03
            // places an object in stream 7 at index 3.
            for (; l < count && data.size() - pos >= rowSize; ++l, pos += rowSize) {
                // A type field of width 0 means every row is type 1.
                const uint64_t type = width[0] == 0 ? 1 : bigEndian(data, pos, width[0]);
                const uint64_t field2 = bigEndian(data, pos + width[0], width[1]);
                const uint32_t field3 = static_cast<uint32_t>(bigEndian(data, pos + width[0] + width[1], width[2]));
                XrefEntry e;
                e.type = static_cast<int32_t>(type);
                if (type == 1) {
                    e.offset = field2;
                } else if (type == 2) {
                    e.streamNum = static_cast<int32_t>(static_cast<uint32_t>(field2));
                    e.streamIndex = static_cast<int32_t>(field3);
                } else {
                    // Other types record nothing, but the loop still steps over their row and
                    // object number.
                    continue;
                }
                fillXref(first + l, e);
            }
            // The data ran out inside this subsection, so later ones have no rows either; the
            // entries read so far stay.
            if (l < count)
                break;
        }
    }
    mergeTrailer(stream, newest);
    const PdfObject* prev = stream.get("Prev");
    if (prev && prev->kind == Number)
        return loadXref(toFileOffset(prev->number), visited, false, errorText);
    return true;
}

bool PdfDoc::readFromObjectStream(int32_t streamNum, int32_t index, int32_t num, PdfObject& out)
{
    ObjStmCache& rec = objStms[streamNum];
    if (!rec.attempted) {
        // Set before loading, so a stream that fails is not decoded again and a nested request for
        // it stops at the ready check.
        rec.attempted = true;
        const PdfObject* stream = getObject(streamNum);
        if (!stream || !stream->isStream)
            return false;
        std::string data;
        if (!decodeStream(*stream, data) || stream->kind != Dict)
            return false;
        const PdfObject* n = stream->get("N");
        const PdfObject* first = stream->get("First");
        if (!n || !first || objStmBytes + data.size() > kMaxObjStmBytes)
            return false;
        rec.first = toFileOffset(first->number);
        const int32_t count = std::min(toInt32(n->number), kMaxObjStmEntries);
        PdfLexer lex(data);
        for (int32_t i = 0; i < count; ++i) {
            const PdfObject objNum = lex.parseObject(false);
            const PdfObject offset = lex.parseObject(false);
            // A broken pair ends the table; the pairs before it remain usable.
            if (objNum.kind != Number || offset.kind != Number)
                break;
            rec.offsets.emplace_back(toInt32(objNum.number), toFileOffset(offset.number));
        }
        // Counted before the move, which leaves data's size unspecified.
        objStmBytes += data.size();
        rec.data = std::move(data);
        rec.ready = true;
    }
    if (!rec.ready)
        return false;
    const uint64_t* offset = nullptr;
    if (index >= 0 && static_cast<size_t>(index) < rec.offsets.size() && rec.offsets[index].first == num)
        offset = &rec.offsets[index].second;
    if (!offset) {
        // The index did not lead to num, so a sorted lookup is built once. Numbers 12, 10, 12
        // become (10, 1), (12, 0), (12, 2), and 12 finds position 0.
        if (rec.byNumber.empty() && !rec.offsets.empty()) {
            rec.byNumber.reserve(rec.offsets.size());
            for (size_t i = 0; i < rec.offsets.size(); ++i)
                rec.byNumber.emplace_back(rec.offsets[i].first, static_cast<uint32_t>(i));
            std::sort(rec.byNumber.begin(), rec.byNumber.end());
        }
        // The first pair that carries num, as a search from the start finds it.
        const auto it = std::lower_bound(rec.byNumber.begin(), rec.byNumber.end(), std::make_pair(num, uint32_t(0)));
        if (it != rec.byNumber.end() && it->first == num)
            offset = &rec.offsets[it->second].second;
    }
    if (!offset || *offset == std::numeric_limits<uint64_t>::max())
        return false;
    // The first test keeps the subtraction from wrapping. With 100 bytes and offset 90, a first of
    // 9 starts at byte 99, while 10 is refused.
    if (*offset >= rec.data.size() || rec.first >= rec.data.size() - *offset)
        return false;
    PdfLexer lex(rec.data, rec.first + *offset);
    out = lex.parseObject(true);
    return true;
}

} // namespace LpPdf
