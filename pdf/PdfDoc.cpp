#include "pdf/PdfDoc.h"

#include <algorithm>
#include <exception>

namespace LpPdf {

namespace {

// startxref and %%EOF sit in the last lines; writers that pad the end still
// stay well inside 4 KiB.
constexpr uint64_t kTailWindow = 4096;
// Enough to see past the white space some writers put before "xref".
constexpr uint64_t kProbeWindow = 65536;
// A table of 1 MiB holds about 50,000 entries; larger ones are read with
// windows four times larger up to 1 GiB (50 million entries, the object limit).
constexpr uint64_t kTableWindow = 1048576;
constexpr uint64_t kMaxTableWindow = 1073741824;
// Most objects fit in 16 KiB; twelve windows growing x4 reach 64 GiB.
constexpr uint64_t kObjectWindow = 16384;
constexpr int kObjectWindowReads = 12;
// Incremental saves add one section each; 257 is far beyond real files and
// ends a Prev chain that never repeats an offset.
constexpr size_t kMaxXrefSections = 257;
// Object numbers real writers use stay in the millions.
constexpr int64_t kMaxObjectNumber = 50000000;
// References that point at references: real files use one hop.
constexpr int kMaxRefHops = 16;
// A load can start another (a stream's Length in an object stream whose own
// Length is in a further object stream ...). Real files nest two or three;
// 32 keeps a hostile chain of such loads from exhausting the stack.
constexpr size_t kMaxLoadNesting = 32;
// Values held by all cached objects of one document (about 1 GB). A page
// needs a few thousand; this only stops a file whose objects all repeat one
// huge array.
constexpr uint64_t kMaxCachedValues = uint64_t(1) << 23;
// The dense table grows to cover an object number while it stays at least one
// eighth full; below 65,536 entries (1.5 MB) it always does.
constexpr int64_t kDenseXrefFloor = 65536;
constexpr int64_t kDenseXrefSpread = 8;

const char* const kErrReadTail = "读不到文件内容。";
const char* const kErrNoStartxref = "文件里找不到 PDF 内容。";
const char* const kErrStartxref = "文件结构损坏（startxref）。";
const char* const kErrXrefPos = "文件结构损坏（xref 位置不对）。";
const char* const kErrXrefStream = "文件结构损坏（xref 流）。";
const char* const kErrTable = "文件结构损坏（xref 表）。";
const char* const kErrNoTrailer = "文件结构损坏（xref 表没有 trailer）。";
const char* const kErrTableFormat = "文件结构损坏（xref 表格式）。";
const char* const kErrTableTruncated = "文件结构损坏（xref 表截断）。";
const char* const kErrTrailer = "文件结构损坏（trailer）。";
const char* const kErrNoRoot = "文件结构损坏（找不到 /Root）。";

bool startsWithAt(const std::string& s, uint64_t pos, const char* word, size_t len)
{
    return pos <= s.size() && s.size() - pos >= len && s.compare(pos, len, word) == 0;
}

// Values in an object tree, counted against the per-document budget.
uint64_t countValues(const PdfObject& obj)
{
    uint64_t n = 1;
    for (const PdfObject& item : obj.items)
        n += countValues(item);
    return n;
}

} // namespace

XrefEntry PdfDoc::xrefEntry(int32_t num) const
{
    if (num <= 0)
        return XrefEntry();
    if (static_cast<uint64_t>(num) < xref.size())
        return xref[num];
    const auto it = xrefSparse.find(num);
    return it == xrefSparse.end() ? XrefEntry() : it->second;
}

void PdfDoc::fillXref(int64_t num, const XrefEntry& entry)
{
    if (num < 1 || num > kMaxObjectNumber)
        return;
    if (static_cast<uint64_t>(num) < xref.size()) {
        if (xref[num].type == 0) {
            xref[num] = entry;
            ++xrefFilled;
        }
        return;
    }
    if (xrefSparse.count(static_cast<int32_t>(num)))
        return;
    if (num < kDenseXrefFloor + kDenseXrefSpread * static_cast<int64_t>(xrefFilled + 1)) {
        try {
            const size_t want = static_cast<size_t>(num) + 1;
            if (want > xref.capacity())
                xref.reserve(std::min<size_t>(std::max(want, xref.capacity() * 2), kMaxObjectNumber + 1));
            xref.resize(want);
            // Entries that were sparse now fall inside the dense range.
            auto it = xrefSparse.begin();
            while (it != xrefSparse.end() && static_cast<size_t>(it->first) < want) {
                xref[it->first] = it->second;
                it = xrefSparse.erase(it);
            }
            xref[num] = entry;
            ++xrefFilled;
            return;
        } catch (const std::exception&) {
            // Out of memory for the dense table: keep the entry sparse.
        }
    }
    xrefSparse.emplace(static_cast<int32_t>(num), entry);
    ++xrefFilled;
}

bool PdfDoc::open(std::string& errorText)
{
    try {
        std::string tail;
        const uint64_t tailLen = std::min(file->size, kTailWindow);
        if (!file->readAt(file->size - tailLen, tailLen, tail)) {
            errorText = kErrReadTail;
            return false;
        }
        const size_t at = tail.size() >= 9 ? tail.rfind("startxref") : std::string::npos;
        if (at == std::string::npos) {
            errorText = kErrNoStartxref;
            return false;
        }
        PdfLexer lex(tail, at + 9);
        const PdfObject start = lex.parseObject(true);
        if (start.kind != Number) {
            errorText = kErrStartxref;
            return false;
        }
        std::set<uint64_t> visited;
        if (!loadXref(toFileOffset(start.number), visited, true, errorText))
            return false;
        if (root.refNum == 0) {
            errorText = kErrNoRoot;
            return false;
        }
        // Objects read while the sections were loading (a stream Length) saw
        // only part of the cross-reference data; read them again on demand.
        objects.clear();
        objStms.clear();
        cachedValues = 0;
        objStmBytes = 0;
        return true;
    } catch (const std::exception&) {
        // Only an allocation that the size checks let through gets here.
        errorText = kErrReadTail;
        return false;
    }
}

bool PdfDoc::loadXref(uint64_t offset, std::set<uint64_t>& visited, bool newest, std::string& errorText)
{
    if (visited.count(offset) || visited.size() >= kMaxXrefSections)
        return true;
    visited.insert(offset);
    bool isTable = false;
    {
        std::string probe;
        if (!file->readAt(offset, kProbeWindow, probe)) {
            errorText = kErrXrefPos;
            return false;
        }
        size_t p = 0;
        while (p < probe.size() && isPdfSpace(static_cast<unsigned char>(probe[p])))
            ++p;
        isTable = startsWithAt(probe, p, "xref", 4);
    }
    if (isTable)
        return loadXrefTable(offset, visited, newest, errorText);
    PdfObject obj;
    if (readObjectAt(offset, 0, obj) && obj.kind == Dict)
        return loadXrefStream(obj, visited, newest, errorText);
    errorText = kErrXrefStream;
    return false;
}

bool PdfDoc::loadXrefTable(uint64_t offset, std::set<uint64_t>& visited, bool newest, std::string& errorText)
{
    PdfObject trailer;
    {
        // The window is released before older sections load, so a long Prev
        // chain holds one window at a time.
        std::string win;
        for (uint64_t w = kTableWindow;; w *= 4) {
            if (offset >= file->size || !file->readAt(offset, w, win)) {
                errorText = kErrTable;
                return false;
            }
            if (win.size() >= 7 && win.find("trailer") != std::string::npos)
                break;
            if (offset + win.size() >= file->size || win.size() < w || w >= kMaxTableWindow) {
                errorText = kErrNoTrailer;
                return false;
            }
        }
        PdfLexer lex(win);
        lex.skipSpace();
        lex.pos += 4;
        for (;;) {
            lex.skipSpace();
            if (startsWithAt(win, lex.pos, "trailer", 7))
                break;
            const PdfObject first = lex.parseObject(false);
            const PdfObject count = lex.parseObject(false);
            if (first.kind != Number || count.kind != Number) {
                errorText = kErrTableFormat;
                return false;
            }
            const int64_t s = toInt32(first.number);
            const int32_t c = toInt32(count.number);
            for (int64_t i = 0; i < c; ++i) {
                const PdfObject entryOffset = lex.parseObject(false);
                lex.parseObject(false); // the generation plays no part
                lex.skipSpace();
                if (lex.pos >= win.size()) {
                    errorText = kErrTableTruncated;
                    return false;
                }
                const char type = win[lex.pos++];
                if (entryOffset.kind == Number && type == 'n') {
                    XrefEntry e;
                    e.type = 1;
                    e.offset = toFileOffset(entryOffset.number);
                    fillXref(s + i, e);
                }
            }
        }
        lex.pos += 7;
        trailer = lex.parseObject(true);
        if (trailer.kind != Dict) {
            errorText = kErrTrailer;
            return false;
        }
    }
    mergeTrailer(trailer, newest);
    // A hybrid file's stream sits between this table and the older sections.
    const PdfObject* xrefStm = trailer.get("XRefStm");
    if (xrefStm && xrefStm->kind == Number &&
        !loadXref(toFileOffset(xrefStm->number), visited, false, errorText))
        return false;
    const PdfObject* prev = trailer.get("Prev");
    if (prev && prev->kind == Number)
        return loadXref(toFileOffset(prev->number), visited, false, errorText);
    return true;
}

void PdfDoc::mergeTrailer(const PdfObject& dict, bool newest)
{
    if (!newest && root.refNum != 0)
        return;
    if (dict.kind != Dict)
        return;
    const PdfObject* r = dict.get("Root");
    if (r && r->kind == Ref)
        root = *r;
    const PdfObject* i = dict.get("Info");
    if (i && i->kind == Ref && (newest || info.kind != Ref))
        info = *i;
    if (newest && dict.get("Encrypt"))
        encrypted = true;
}

bool PdfDoc::readObjectAt(uint64_t offset, int32_t expectedNum, PdfObject& out)
{
    uint64_t w = kObjectWindow;
    for (int attempt = 0; attempt < kObjectWindowReads; ++attempt, w *= 4) {
        std::string win;
        if (offset >= file->size || !file->readAt(offset, w, win))
            return false;
        const bool full = win.size() == w;
        PdfLexer lex(win);
        const PdfObject n = lex.parseObject(false);
        const PdfObject g = lex.parseObject(false);
        const PdfObject keyword = lex.parseObject(false);
        const bool header = n.kind == Number && g.kind == Number && keyword.kind == Keyword && keyword.text == "obj";
        if (!header) {
            if (lex.ended && full)
                continue;
            return false;
        }
        if (expectedNum != 0 && toInt32(n.number) != expectedNum)
            return false;
        PdfObject body = lex.parseObject(true);
        if (lex.ended) {
            if (full)
                continue;
            return false;
        }
        lex.skipSpace();
        if (win.size() - std::min<uint64_t>(lex.pos, win.size()) < 8 && full)
            continue;
        if (startsWithAt(win, lex.pos, "stream", 6)) {
            uint64_t p = lex.pos + 6;
            if (p < win.size() && win[p] == '\r')
                ++p;
            if (p < win.size() && win[p] == '\n')
                ++p;
            body.isStream = true;
            body.streamPos = offset + p;
        }
        out = std::move(body);
        return true;
    }
    return false;
}

const PdfObject* PdfDoc::getObject(int32_t num)
{
    const auto found = objects.find(num);
    if (found != objects.end())
        return found->second.get();
    if (loading.count(num))
        return nullptr;
    if (loading.size() >= kMaxLoadNesting)
        return &nullObject;
    loading.insert(num);
    auto obj = std::make_unique<PdfObject>();
    bool ok = false;
    try {
        const XrefEntry e = xrefEntry(num);
        if (e.type == 1)
            ok = readObjectAt(e.offset, num, *obj);
        else if (e.type == 2)
            ok = readFromObjectStream(e.streamNum, e.streamIndex, num, *obj);
        if (ok) {
            const uint64_t values = countValues(*obj);
            ok = cachedValues + values <= kMaxCachedValues;
            if (ok)
                cachedValues += values;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    loading.erase(num);
    if (!ok)
        *obj = PdfObject();
    return objects.emplace(num, std::move(obj)).first->second.get();
}

const PdfObject* PdfDoc::resolve(const PdfObject* obj)
{
    for (int hop = 0; obj && obj->kind == Ref && hop < kMaxRefHops; ++hop)
        obj = getObject(obj->refNum);
    return obj;
}

const PdfObject* resolveObject(PdfDoc* doc, const PdfObject* object)
{
    return doc ? doc->resolve(object) : object;
}

double numberOf(PdfDoc* doc, const PdfObject* object, double def)
{
    const PdfObject* v = resolveObject(doc, object);
    return v && v->kind == Number ? v->number : def;
}

std::vector<double> numberArray(PdfDoc* doc, const PdfObject* object)
{
    std::vector<double> out;
    const PdfObject* list = resolveObject(doc, object);
    if (!list || list->kind != Array)
        return out;
    out.reserve(list->items.size());
    for (const PdfObject& item : list->items)
        out.push_back(numberOf(doc, &item, 0.0));
    return out;
}

const PdfObject* namedResource(PdfDoc* doc, const PdfObject* resources, const char* category,
                               const std::string& name)
{
    const PdfObject* res = resolveObject(doc, resources);
    const PdfObject* dict = res && res->kind == Dict ? resolveObject(doc, res->get(category)) : nullptr;
    return dict && dict->kind == Dict ? dict->get(name.c_str()) : nullptr;
}

} // namespace LpPdf
