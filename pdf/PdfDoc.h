#pragma once
// The open document: cross-reference data, the object cache, stream decoding
// and the page tree. Used by the render thread only.

#include "pdf/ByteStream.h"
#include "pdf/PdfFile.h"
#include "pdf/PdfObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace LpPdf {

struct XrefEntry {
    int32_t type = 0; // 0 none, 1 at a file offset, 2 inside an object stream
    uint64_t offset = 0;
    int32_t streamNum = 0;
    int32_t streamIndex = 0;
};

struct ObjStmCache {
    std::string data;
    std::vector<std::pair<int32_t, uint64_t>> offsets;
    uint64_t first = 0;
    bool ready = false;
    bool attempted = false;
    // (object number, position in offsets) sorted, built on the first lookup
    // whose index does not match, so a disagreeing header is not searched
    // linearly for every object.
    std::vector<std::pair<int32_t, uint32_t>> byNumber;
};

constexpr uint64_t kInflateLimit = 1073741824; // 1 GiB

class PdfDoc {
public:
    explicit PdfDoc(const PdfFile* f) : file(f) {}
    PdfDoc(const PdfDoc&) = delete;
    PdfDoc& operator=(const PdfDoc&) = delete;

    const PdfFile* file;
    std::vector<XrefEntry> xref;
    PdfObject root;
    // The trailer's Info reference (Null when it has none).
    PdfObject info;
    bool encrypted = false;
    // Off: a stream's Length is taken as written. On: a Length that is not
    // followed by "endstream" gives way to the scan for it, the repair that
    // other readers make (used to see a page as the exact renderer will).
    bool checkLengths = false;
    std::map<int32_t, std::unique_ptr<PdfObject>> objects;
    std::set<int32_t> loading;
    std::map<int32_t, ObjStmCache> objStms;

    // The entry for num; type 0 when there is none.
    XrefEntry xrefEntry(int32_t num) const;
    // Stores entry for num (1 ... 50,000,000) unless num already has one.
    void fillXref(int64_t num, const XrefEntry& entry);
    // Entries of type 1 or 2, dense and sparse; and those that sit beyond the
    // dense table, for a walk over every object.
    uint64_t filledEntries() const { return xrefFilled; }
    const std::map<int32_t, XrefEntry>& sparseXref() const { return xrefSparse; }

    // Error texts are UTF-8.
    bool open(std::string& errorText);
    bool readObjectAt(uint64_t offset, int32_t expectedNum, PdfObject& out);

    // Owned by the document; null only while num is itself being loaded.
    const PdfObject* getObject(int32_t num);
    // Follows references at most 16 hops; null in gives null.
    const PdfObject* resolve(const PdfObject* obj);

    bool streamExtent(const PdfObject& stream, uint64_t& start, uint64_t& length);
    void filterList(const PdfObject& stream, std::vector<std::string>& names,
                    std::vector<const PdfObject*>& parms);
    // False when the data is damaged or a stage gave more than limit bytes
    // (out then holds what came before, just past limit at most).
    bool decodeStream(const PdfObject& stream, std::string& out, uint64_t limit = kInflateLimit);
    // The first n decoded bytes of a Flate (or unfiltered) stream, fewer when
    // it is shorter; reads only as much of the file as they need.
    bool decodeStreamStart(const PdfObject& stream, size_t n, std::string& out);

    void collectPages(const PdfObject* node, std::vector<const PdfObject*>& pages,
                      std::set<const PdfObject*>& visited, int depth);
    const PdfObject* getInherited(const PdfObject* node, const char* key);

private:
    // Reached only through open and getObject.
    bool loadXref(uint64_t offset, std::set<uint64_t>& visited, bool newest, std::string& errorText);
    bool loadXrefTable(uint64_t offset, std::set<uint64_t>& visited, bool newest, std::string& errorText);
    bool loadXrefStream(const PdfObject& stream, std::set<uint64_t>& visited, bool newest, std::string& errorText);
    void mergeTrailer(const PdfObject& dict, bool newest);
    bool readFromObjectStream(int32_t streamNum, int32_t index, int32_t num, PdfObject& out);

    // What both stream decoders start from: where the data lies, and the
    // filters with their DecodeParms (null where a stage has none). False when
    // the extent is unknown.
    struct StreamLayout {
        uint64_t start = 0;
        uint64_t length = 0;
        std::vector<std::string> filters;
        std::vector<const PdfObject*> parms;
    };
    bool streamLayout(const PdfObject& stream, StreamLayout& layout);

    // xref is dense while it stays well filled; an entry far beyond it (one
    // hostile row for object 49,999,999) goes to xrefSparse instead, so memory
    // follows the entries actually present. Read entries through xrefEntry.
    std::map<int32_t, XrefEntry> xrefSparse;
    uint64_t xrefFilled = 0;     // entries of type 1 or 2, dense and sparse
    uint64_t cachedValues = 0;   // values held by objects, bounded per document
    uint64_t objStmBytes = 0;    // decoded object-stream data held, bounded per document
    PdfObject nullObject;        // what an object reads as when its load nests too deep
};

// Readers for values that may be given by reference. doc may be null for
// objects known to be direct (the object is then taken as it is).
const PdfObject* resolveObject(PdfDoc* doc, const PdfObject* object);
// The number, or def when the resolved object is not a number.
double numberOf(PdfDoc* doc, const PdfObject* object, double def);
// The resolved array with each element resolved; an element that is not a
// number reads as 0, anything but an array gives an empty list.
std::vector<double> numberArray(PdfDoc* doc, const PdfObject* object);

// The entry called name in a category of a resource dictionary ("XObject",
// "ColorSpace", ...), left unresolved so that its object number stays
// visible; null when the resources, the category or
// the entry is missing or not a dictionary where one is needed.
const PdfObject* namedResource(PdfDoc* doc, const PdfObject* resources, const char* category,
                               const std::string& name);

// ASCIIHexDecode, ASCII85Decode and RunLengthDecode over data held whole (an
// inline image's); false on bytes the filter cannot hold (or, for run-length
// data, once out passes limit), out keeping what was decoded before them.
bool decodeAsciiHex(const std::string& in, std::string& out);
bool decodeAscii85(const std::string& in, std::string& out);
bool decodeRunLength(const std::string& in, std::string& out, uint64_t limit);

// A Flate stage's DecodeParms (null gives the defaults).
PredictorParms predictorParms(PdfDoc* doc, const PdfObject* parms);

} // namespace LpPdf
