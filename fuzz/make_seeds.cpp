// Builds the seed corpora of the fuzz targets in OUTDIR/<target>/: small
// generated inputs for each target, and pieces of real files (objects, page
// content with what it uses, streams, calculator programs, images) cut down
// to a few tens of kilobytes, in the input format each target reads.
// Usage: fuzz_seeds OUTDIR [FILE_OR_FOLDER...]

#include "tests/common/PdfBuilder.h"
#include "paint/ColorSpace.h"
#include "pdf/PdfDoc.h"
#include "render/Interp.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace LpPdf;
namespace fs = std::filesystem;

namespace {

// Seeds stay small so that each run of a target is quick; libFuzzer's
// max_len in fuzz/run.sh is 64 KiB.
constexpr size_t kMaxSeedBytes = 50000;
// Cap on the data of one stream, under half of kMaxSeedBytes, so that a single large stream leaves
// room for the objects around it.
constexpr size_t kMaxStreamSeedData = 24000;
// Bounds the queue of a Graph, that is, the referenced objects in one seed; further references are
// written as null.
constexpr size_t kMaxObjectsPerPiece = 400;
// A real file up to this size is copied whole into the document corpus; a larger one is rewritten
// by skeletonSeed.
constexpr size_t kMaxSmallFile = 65536;
// Must equal the separator in splitPieces byte for byte, otherwise the targets would read a seed
// of several pieces as one object.
const std::string kSeparator = "\nendobj\n";

// Set by main before the first seed is written.
fs::path outDir;
// Counts writes, so a name written twice counts twice.
int written = 0;

// A later seed with the same target and name replaces the earlier one, so callers build names from
// the file's stem plus an object number or a suffix.
void writeSeed(const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path dir = outDir / target;
    fs::create_directories(dir);
    // Binary mode keeps line feeds and raw sample bytes exactly as given.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    ++written;
}

// ---------- writing values back as PDF text ----------

std::string numberText(double v)
{
    // PDF has no notation for infinity or NaN.
    if (!std::isfinite(v))
        return "0";
    // Whole values are written without a point, so 3.0 gives "3". Below 1e15 a double holds whole
    // numbers exactly and the cast cannot overflow.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return std::to_string(static_cast<long long>(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s = buf;
    // Trims 2.500000 to "2.5". The decimal point ends the loop, so 1e15 becomes
    // "1000000000000000." and keeps the zeros before the point.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    return s;
}

// Escapes what would end a name or be read as an escape, '#' itself included: the name "A B"
// becomes "/A#20B".
std::string nameText(const std::string& n)
{
    std::string out = "/";
    // Unsigned, because a negative char would print as more than two hex digits.
    for (unsigned char c : n) {
        if (c < 0x21 || c > 0x7E || c == '#' || isDelimiter(c)) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "#%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Hex needs no escaping for any byte and cannot contain a line feed, so a string can neither split
// a piece nor end the dictionary line of a stream seed. "AZ" becomes "<415A>".
std::string hexText(const std::string& s)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out = "<";
    // Unsigned, so that the shift yields 0 to 15 and the table index cannot be negative.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

using RefWriter = std::function<std::string(const PdfObject&)>;

// Writes a parsed value as PDF text on one line. The callback decides what a reference becomes: a
// new number (Graph), the old number (objectSeeds, skeletonSeed) or null (stream seeds). For a
// stream object this gives the dictionary alone.
std::string valueText(const PdfObject& o, const RefWriter& ref, int depth = 0)
{
    // Stops very deep nesting while keeping the text well formed.
    if (depth > 60)
        return "null";
    switch (o.kind) {
    case Bool:
        return o.boolValue ? "true" : "false";
    case Number:
        return numberText(o.number);
    case Name:
        return nameText(o.text);
    case String:
        return hexText(o.text);
    case Array: {
        std::string s = "[";
        for (const PdfObject& item : o.items)
            s += valueText(item, ref, depth + 1) + " ";
        return s + "]";
    }
    case Dict: {
        std::string s = "<<";
        // Keys and values are parallel lists; the double bound keeps a list of unequal length from
        // being read past its end.
        for (size_t i = 0; i < o.keys.size() && i < o.items.size(); ++i)
            s += " " + nameText(o.keys[i]) + " " + valueText(o.items[i], ref, depth + 1);
        return s + " >>";
    }
    case Ref:
        return ref(o);
    default:
        return "null";
    }
}

// The value with every reference in it followed (for Filter and DecodeParms,
// which the fuzz harness reads without a document).
PdfObject inlined(PdfDoc& doc, const PdfObject* o, int depth = 0)
{
    const PdfObject* v = doc.resolve(o);
    // The depth limit ends chains that lead back to themselves, which following references could
    // otherwise repeat without end.
    if (!v || depth > 8 || v->kind == Ref)
        return PdfObject();
    // Works on a copy, since the object belongs to the document and is const.
    PdfObject copy = *v;
    for (PdfObject& item : copy.items)
        item = inlined(doc, &item, depth + 1);
    return copy;
}

// A stream dictionary as a seed writes it: Length left to the harness,
// Filter and DecodeParms made direct.
std::string streamDictText(PdfDoc& doc, const PdfObject& stream, const RefWriter& ref,
                           const std::set<std::string>& skip = {})
{
    // Also used by Graph::body for dictionaries without a stream. The result ends in ">>", and
    // both Graph::body and skeletonSeed rely on those last two characters.
    std::string s = "<<";
    for (size_t i = 0; i < stream.keys.size() && i < stream.items.size(); ++i) {
        const std::string& key = stream.keys[i];
        // The stored data may be inflated or cut, so the old Length no longer fits, and objectBody
        // lets a Length given by the piece win over the one it adds.
        if (key == "Length" || skip.count(key))
            continue;
        // startsWithFlate parses the dictionary text alone and cannot follow a reference, so an
        // indirect Filter would leave the data uncompressed under a Flate filter.
        const bool direct = key == "Filter" || key == "DecodeParms" || key == "DP";
        const PdfObject value = direct ? inlined(doc, &stream.items[i]) : stream.items[i];
        s += " " + nameText(key) + " " + valueText(value, ref);
    }
    return s + " >>";
}

// The bytes a seed stores for a stream: after the first Flate stage when the
// chain starts with Flate (the harness compresses them again), raw otherwise.
std::string streamData(PdfDoc& doc, const PdfObject& stream, size_t cap)
{
    uint64_t start = 0, length = 0;
    if (!doc.streamExtent(stream, start, length))
        return std::string();
    std::string raw;
    // At most 16 MiB of the stored bytes are read, whatever length the file claims.
    doc.file->readAt(start, std::min<uint64_t>(length, uint64_t(16) << 20), raw);
    std::vector<std::string> names;
    std::vector<const PdfObject*> parms;
    doc.filterList(stream, names, parms);
    // Only the first stage is undone. Under [/FlateDecode /DCTDecode] the seed holds the JPEG
    // bytes, and objectBody puts the Flate layer back.
    if (!names.empty() && isFlateName(names[0])) {
        std::string out;
        inflateData(raw, out, uint64_t(64) << 20);
        raw.swap(out);
    }
    if (raw.size() > cap)
        raw.resize(cap);
    // A separator inside the data would make splitPieces start a new piece there and shift the
    // numbers of the objects after it, so the data ends before it.
    const size_t cut = raw.find(kSeparator);
    if (cut != std::string::npos)
        raw.resize(cut);
    return raw;
}

// ---------- object graphs cut out of a real file ----------

// Objects reachable from a root, renumbered from 4 on in the order met, as
// pieces for the targets that build a file from pieces.
struct Graph {
    PdfDoc& doc;
    // Maps an object number of the source file to its number in the seed. The entry is made before
    // the object's body is written, so objects that refer to each other end in a plain reference
    // and not in a loop.
    std::map<int32_t, int> numbers;
    // The pointers belong to the document or to the caller and must stay valid until appendQueued
    // has run.
    std::vector<const PdfObject*> queue; // objects 4, 5, ...
    // Byte budget shared by the bodies of one seed. Subtractions are clamped with std::min because
    // the value is unsigned and would wrap below zero.
    size_t dataLeft = kMaxSeedBytes;
    // Applies to the top-level keys of each object written by body; a dictionary nested directly
    // inside another keeps them.
    std::set<std::string> skipKeys;

    explicit Graph(PdfDoc& document) : doc(document) {}

    // Returns the new number at once and leaves the body for later, which keeps the walk breadth
    // first and free of recursion through references.
    std::string ref(const PdfObject& r)
    {
        const auto found = numbers.find(r.refNum);
        if (found != numbers.end())
            return std::to_string(found->second) + " 0 R";
        const PdfObject* target = doc.getObject(r.refNum);
        // Missing objects and those beyond the count or byte budget become null, so the seed stays
        // parseable without dangling numbers.
        if (!target || target->kind == Null || queue.size() >= kMaxObjectsPerPiece || dataLeft < 200)
            return "null";
        // Computed before the push: with an empty queue the first object met gets 4, since 3 is
        // reserved for the root piece.
        const int n = int(4 + queue.size());
        numbers[r.refNum] = n;
        queue.push_back(target);
        return std::to_string(n) + " 0 R";
    }
    // The callback holds this object's address, so it must not outlive the Graph.
    RefWriter writer()
    {
        return [this](const PdfObject& r) { return ref(r); };
    }
    // Writes one piece in the form objectBody reads. Writing a value can call ref, so the queue
    // may grow during this call.
    std::string body(const PdfObject& obj, const std::string& extra = "")
    {
        if (obj.kind != Dict) {
            const std::string s = valueText(obj, writer());
            dataLeft -= std::min(dataLeft, s.size());
            return s;
        }
        std::string dict = streamDictText(doc, obj, writer(), skipKeys);
        // Places extra just before the closing ">>", inside the dictionary.
        dict.insert(dict.size() - 2, extra);
        dataLeft -= std::min(dataLeft, dict.size());
        if (!obj.isStream)
            return dict;
        // The dictionary has already been charged, so the data gets what is left, up to the
        // per-stream cap.
        const std::string data = streamData(doc, obj, std::min(kMaxStreamSeedData, dataLeft));
        dataLeft -= std::min(dataLeft, data.size());
        // No "endstream" here, because objectBody appends it.
        return dict + "\nstream\n" + data;
    }
    // Pieces for objects 4, 5, ... after the first.
    void appendQueued(std::vector<std::string>& pieces)
    {
        // Indexed on purpose: body can push onto the queue, which would invalidate iterators and a
        // stored end. The loop ends because an object number is queued once and the queue is
        // capped.
        for (size_t i = 0; i < queue.size(); ++i) {
            const PdfObject* obj = queue[i];
            pieces.push_back(body(*obj));
        }
    }
};

// The inverse of splitPieces. The separator stands only between pieces, since one at the end would
// add an empty object.
std::string joinPieces(const std::vector<std::string>& pieces)
{
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i)
        out += (i ? kSeparator : std::string()) + pieces[i];
    return out;
}

struct OpenFile {
    // Declared before doc, which keeps a pointer to it: members are destroyed in reverse order, so
    // the document goes first. The struct must also stay where it was built.
    PdfFile file;
    std::unique_ptr<PdfDoc> doc;
    // Stays false when the file cannot be opened, has no PDF header or fails to parse; doc may
    // then be null.
    bool ok = false;
    explicit OpenFile(const std::string& path)
    {
        if (!openPdfFile(path, file) || !hasPdfHeader(file))
            return;
        doc = std::make_unique<PdfDoc>(&file);
        std::string error;
        ok = doc->open(error);
    }
};

// Returns null when the page tree yields no page. The catalog is an output and is set in either
// case; both pointers belong to doc.
const PdfObject* firstPage(PdfDoc& doc, const PdfObject*& catalog)
{
    catalog = doc.getObject(doc.root.refNum);
    const PdfObject* pagesRoot = catalog ? doc.resolve(catalog->get("Pages")) : nullptr;
    std::vector<const PdfObject*> pages;
    std::set<const PdfObject*> visited;
    doc.collectPages(pagesRoot, pages, visited, 0);
    return pages.empty() ? nullptr : pages[0];
}

void contentSeed(PdfDoc& doc, const std::string& stem)
{
    const PdfObject* catalog = nullptr;
    const PdfObject* page = firstPage(doc, catalog);
    if (!page || page->kind != Dict)
        return;
    // The order of the next steps fixes the numbering: the layer dictionary must enter the queue
    // first to become object 4, which the content target's catalog names as OCProperties.
    Graph g(doc);
    // Illustrator's private data and the like are not drawn.
    g.skipKeys = {"Parent", "PieceInfo", "Metadata", "Thumb", "Annots", "StructParents", "B", "LastModified", "Font"};
    // Stands in when the catalog has no layers, so that number 4 is still taken. It is queued by
    // address and so has to live until appendQueued is done.
    PdfObject empty;
    empty.kind = Dict;
    const PdfObject* oc = catalog ? catalog->get("OCProperties") : nullptr;
    if (oc && oc->kind == Ref)
        g.ref(*oc);
    else
        g.queue.push_back(oc && oc->kind == Dict ? oc : &empty);
    // Inherited attributes the page itself lacks are copied onto it.
    std::string extra = " /Parent 2 0 R";
    // The page tree node that buildFile writes carries none of these attributes, so a page relying
    // on inheritance would lose its size and resources.
    for (const char* key : {"Resources", "MediaBox", "CropBox"})
        if (!page->get(key))
            if (const PdfObject* v = doc.getInherited(page, key))
                extra += " " + nameText(key) + " " + valueText(*v, g.writer());
    // The page is written before the queue because its references are what fill it.
    std::vector<std::string> pieces{g.body(*page, extra)};
    g.appendQueued(pieces);
    writeSeed("content", stem, joinPieces(pieces));
}

void imageSeeds(PdfDoc& doc, const std::string& stem)
{
    int found = 0;
    // Looks at object numbers below 20000 and stops after three images, which bounds the time
    // spent on a large file.
    for (int32_t num = 1; num < int32_t(doc.xref.size()) && num < 20000 && found < 3; ++num) {
        const PdfObject* obj = doc.getObject(num);
        if (!obj || !obj->isStream || !obj->get("Subtype") || !obj->get("Subtype")->isName("Image"))
            continue;
        Graph g(doc);
        // Registers the image under its own number, so a reference back to it gives 3 and not a
        // second copy.
        g.numbers[num] = 3;
        std::vector<std::string> pieces{g.body(*obj)};
        g.appendQueued(pieces);
        writeSeed("image", stem + "-" + std::to_string(num), joinPieces(pieces));
        ++found;
    }
}

void streamAndCalculatorSeeds(PdfDoc& doc, const std::string& stem)
{
    // Quotas for one file: four streams with parameters on their first filter, two without, and
    // four calculator programs.
    int predicted = 0, plain = 0, programs = 0;
    // The stream target decodes a lone stream with no other objects, so a reference would have
    // nothing to point to.
    const RefWriter asNull = [](const PdfObject&) { return std::string("null"); };
    for (int32_t num = 1; num < int32_t(doc.xref.size()) && num < 20000; ++num) {
        const PdfObject* obj = doc.getObject(num);
        if (!obj || !obj->isStream)
            continue;
        const PdfObject* type = doc.resolve(obj->get("FunctionType"));
        if (type && type->kind == Number && type->number == 4 && programs < 4) {
            std::string text;
            doc.decodeStream(*obj, text);
            // A long program is left out, not cut, because a cut would drop its closing braces.
            if (!text.empty() && text.size() < 8192) {
                writeSeed("calculator", stem + "-" + std::to_string(num), text);
                ++programs;
            }
        }
        std::vector<std::string> names;
        std::vector<const PdfObject*> parms;
        doc.filterList(*obj, names, parms);
        const bool hasParms = !parms.empty() && parms[0];
        // Skips unfiltered streams and those whose quota is used up.
        if (names.empty() || (hasParms ? predicted >= 4 : plain >= 2))
            continue;
        (hasParms ? predicted : plain)++;
        const std::string dict = streamDictText(doc, *obj, asNull, {"Subtype", "Width", "Height"});
        // The flag byte fuzz_stream expects: bit 1 is set because the dictionary lost its Length,
        // and bit 0 when streamData has inflated the data. Flate gives 3, other filters 2.
        const char flags = char((isFlateName(names[0]) ? 1 : 0) | 2);
        // The target ends the dictionary at the first line feed. The dictionary text contains
        // none, since names escape control characters and strings are written in hex.
        writeSeed("stream", stem + "-" + std::to_string(num),
                  std::string(1, flags) + dict + "\n" + streamData(doc, *obj, kMaxStreamSeedData));
    }
}

void objectSeeds(PdfDoc& doc, const std::string& path, const std::string& stem)
{
    std::string text;
    // Numbers and generations stay as they were, because the object target only parses references
    // and does not resolve them.
    const RefWriter same = [](const PdfObject& r) {
        return std::to_string(r.refNum) + " " + std::to_string(r.refGen) + " R";
    };
    // The size is checked before an object is added, so the text can end past 4096 bytes by one
    // object.
    for (int32_t num = 1; num < int32_t(doc.xref.size()) && text.size() < 4096; ++num) {
        const PdfObject* obj = doc.getObject(num);
        if (obj && obj->kind != Null)
            text += std::to_string(num) + " 0 obj\n" + valueText(*obj, same) + "\nendobj\n";
    }
    writeSeed("object", stem + "-objects", text);
    // The start of the file exactly as stored, to set the original spelling and spacing beside the
    // rewritten values above.
    PdfFile raw;
    std::string head;
    if (openPdfFile(path, raw) && raw.readAt(0, 4096, head))
        writeSeed("object", stem + "-head", head);
    const PdfObject* catalog = nullptr;
    if (const PdfObject* page = firstPage(doc, catalog)) {
        const PdfObject* contents = doc.resolve(page->get("Contents"));
        // Contents may be an array of streams; the first is enough for a sample.
        if (contents && contents->kind == Array && !contents->items.empty())
            contents = doc.resolve(&contents->items[0]);
        std::string content;
        if (contents && contents->isStream && doc.decodeStream(*contents, content) && !content.empty())
            writeSeed("object", stem + "-content", content.substr(0, 4096));
    }
}

// A large file rewritten small: its objects with stream data cut short, as
// a classic table or as object streams and a cross-reference stream.
void skeletonSeed(PdfDoc& doc, const std::string& stem, bool compressed)
{
    TestPdf::PdfBuilder b;
    // Numbers of the objects without streams, which are the ones that may go into an object
    // stream; PDF does not allow a stream inside another.
    std::set<int> packed;
    size_t total = 0;
    const RefWriter same = [](const PdfObject& r) { return std::to_string(r.refNum) + " 0 R"; };
    for (int32_t num = 1; num < int32_t(doc.xref.size()) && num < 20000 && total < kMaxSeedBytes; ++num) {
        const PdfObject* obj = doc.getObject(num);
        if (!obj || obj->kind == Null)
            continue;
        if (obj->isStream) {
            std::string dict = streamDictText(doc, *obj, same);
            // Drops the closing ">>", since addStream takes an open dictionary, as the call in
            // generated also shows.
            dict.resize(dict.size() - 2);
            uint64_t start = 0, length = 0;
            std::string data;
            // Up to 128 stored bytes, still encoded, so a compressed stream becomes a truncated
            // one.
            if (doc.streamExtent(*obj, start, length))
                doc.file->readAt(start, std::min<uint64_t>(length, 128), data);
            b.addStream(num, dict, data);
            total += dict.size() + data.size();
        } else {
            const std::string body = valueText(*obj, same);
            // A body over 6250 bytes is left out, so one huge array cannot use up the seed.
            if (body.size() > kMaxSeedBytes / 8)
                continue;
            b.add(num, body);
            packed.insert(num);
            total += body.size();
        }
    }
    // Objects keep their source numbers, so the root reference still fits.
    const std::string root = "/Root " + std::to_string(doc.root.refNum) + " 0 R";
    writeSeed("document", stem + "-skeleton", compressed ? TestPdf::buildCompressed(b, packed, root) : b.build(root));
}

void realFile(const fs::path& path, int index)
{
    const std::string stem = path.stem().string();
    // With an error code a failed size query does not throw; the file then skips both
    // size-dependent document seeds.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Done before the file is parsed, so a small file that fails to open still becomes a document
    // seed.
    if (!ec && size <= kMaxSmallFile) {
        std::ifstream in(path, std::ios::binary);
        writeSeed("document", stem, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    OpenFile f(path.string());
    if (!f.ok)
        return;
    // Files at odd positions get object streams and those at even positions a classic table, so a
    // folder of large files yields both.
    if (!ec && size > kMaxSmallFile)
        skeletonSeed(*f.doc, stem, index % 2 == 1);
    objectSeeds(*f.doc, path.string(), stem);
    streamAndCalculatorSeeds(*f.doc, stem);
    contentSeed(*f.doc, stem);
    imageSeeds(*f.doc, stem);
}

// ---------- generated inputs ----------

std::string jpeg(int w, int h, bool grey)
{
    // Steps of 16 per pixel run from 0 to 240 over the 16 pixels of the larger image, a gradient
    // that does not wrap.
    QImage image(w, h, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, grey ? qRgb(x * 16, x * 16, x * 16) : qRgb(x * 16, y * 16, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes.toStdString();
}

// Rows of a PNG-predicted image: each row's type byte, then its bytes.
std::string predictedRows(int rows, int rowBytes)
{
    // Row types cycle through 0 to 4, the five PNG filters, so five rows reach each of them.
    // rowBytes must match the dictionary: 3 colours, 5 columns and 8 bits give 15.
    std::string out;
    for (int r = 0; r < rows; ++r) {
        out += char(r % 5);
        for (int i = 0; i < rowBytes; ++i)
            out += char((r * 31 + i * 7) & 0xFF);
    }
    return out;
}

void generated()
{
    // Packs in odd spellings: numbers starting with a point or a plus sign, an octal escape, a hex
    // string with an odd digit count and a name with a "#41" escape for "A".
    writeSeed("object", "values", "<< /A [1 2.5 -3 .5 +4 (str\\(\\)\\n\\053) <414> /N#41me true false null 7 0 R] >>");
    writeSeed("object", "nested", "[[[<< /K [1 [2 [3 << >>]]] >>]]] {1 2 add} (a (nested) string)");
    writeSeed("object", "content", "q 1 0 0 1 10 10 cm 0 0 m 10 10 l S Q BT /F1 12 Tf (Hi) Tj ET");

    // Used with joinPieces, where position sets the number: content must be the third piece (5)
    // and resources the fourth (6).
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 6 0 R "
                             "/Contents 5 0 R >>";
    const std::string simple =
        TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources << >>", "0 0 1 rg 10 10 50 50 re f");
    writeSeed("document", "classic", simple);
    TestPdf::PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The MediaBox stands on the tree node, so the page has to inherit it.
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 50 50] >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    b.addStream(4, "<< /Filter /FlateDecode", TestPdf::deflate("0 g 0 0 10 10 re f"));
    // Object 4 is missing from the set because it is a stream.
    writeSeed("document", "compressed", TestPdf::buildCompressed(b, {1, 2, 3}));
    {
        // An incremental update: a second table with Prev, and a hybrid XRefStm.
        TestPdf::RawPdf raw;
        raw.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        raw.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        raw.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
        // The offset of this first table is needed twice: in its own startxref and as Prev of the
        // update below.
        const size_t first = raw.table({{0, 4}}, "<< /Size 4 /Root 1 0 R >>");
        raw.text("startxref\n" + std::to_string(first) + "\n%%EOF\n");
        // A second object 3 with another page size, so the result shows which section of the
        // cross-reference data won.
        raw.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] >>");
        // Written before the second table, whose trailer has to name its offset.
        const size_t stm = raw.xrefStream(4, {3, 4}, "/Size 5");
        const size_t second =
            raw.table({{3, 1}}, "<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first) + " /XRefStm " +
                                    std::to_string(stm) + " >>");
        writeSeed("document", "update-hybrid", raw.finish(second));
    }

    // '\3' sets both flag bits: the target compresses the plain data and adds its Length.
    writeSeed("stream", "flate", std::string(1, '\3') + "<< /Filter /FlateDecode >>\nplain text data");
    writeSeed("stream", "png-rgb", std::string(1, '\3') +
                                       "<< /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 "
                                       "/BitsPerComponent 8 /Columns 5 >> >>\n" + predictedRows(6, 15));
    // 17 columns of one bit need 3 bytes a row, the last mostly padding.
    writeSeed("stream", "png-1bit", std::string(1, '\3') +
                                        "<< /Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Colors 1 "
                                        "/BitsPerComponent 1 /Columns 17 >>] >>\n" + predictedRows(5, 3));
    // 4 colours, 3 columns and 2 bytes a sample give 24 bytes a row.
    writeSeed("stream", "png-16bit", std::string(1, '\3') +
                                         "<< /Filter /Fl /DP << /Predictor 14 /Colors 4 /BitsPerComponent 16 "
                                         "/Columns 3 >> >>\n" + predictedRows(4, 24));
    // Window bits of -15 make zlib write bare deflate data without its header. Flag 0 leaves these
    // bytes alone, and std::string(1, '\0') is needed because a literal would end at the zero.
    writeSeed("stream", "raw-deflate", std::string(1, '\0') + "<< /Filter /FlateDecode >>\n" +
                                           TestPdf::deflate("raw deflate, no header", -15));
    // Neither flag nor dictionary gives a Length, so the end has to come from the "endstream"
    // keyword the target appends.
    writeSeed("stream", "no-length", std::string(1, '\0') + "<< >>\nsome data");

    const std::pair<const char*, const char*> programs[] = {
        {"hypot", "{ dup mul exch dup mul add sqrt }"},
        {"min-invert", "{ 2 copy gt { exch } if pop 1 exch sub }"},
        {"ifelse", "{ 0.5 lt { 0 1 0 } { 1 0 1 } ifelse }"},
        {"stack-ops", "{ 3 1 roll 2 index add 4 -1 roll exch div cvi 3 mod }"},
        {"maths", "{ 45 sin 30 cos atan 2 exp ln log abs neg ceiling floor round truncate cvr }"},
        {"integers", "{ 7 3 idiv 5 2 mod 6 3 and 1 or 2 xor not 4 -1 bitshift true false eq ne ge le }"},
        {"nested", "{ { { { pop } if } if } if dup dup copy 5 index }"},
    };
    for (const auto& [name, program] : programs)
        writeSeed("calculator", name, program);

    const std::string grey2 = "<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8";
    // The explicit length of 12 (4 x 3 samples) keeps the leading zero byte from ending the
    // string.
    writeSeed("image", "grey", grey2 + " >>\nstream\n" + std::string("\x00\x40\x80\xff\x10\x20\x30\x40\x50\x60\x70\x80", 12));
    writeSeed("image", "rgb-flate-predicted",
              "<< /Subtype /Image /Width 5 /Height 6 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
              "/FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 5 >> >>\nstream\n" +
                  predictedRows(6, 15));
    // 7 samples of 4 bits fill 3.5 bytes, so a row takes 4 and the last half byte is padding: the
    // first row reads 0 1 2 3 3 0 1 and skips the 2.
    writeSeed("image", "indexed-4bit",
              "<< /Subtype /Image /Width 7 /Height 2 /ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFF00>] "
              "/BitsPerComponent 4 /Decode [0 15] >>\nstream\n\x01\x23\x30\x12\x21\x03\x31\x20");
    // 2 x 2 pixels of 4 components at 16 bits make 32 bytes. The mask has one row where the image
    // has two, so the sizes must be reconciled.
    writeSeed("image", "smask",
              "<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 16 /SMask 4 0 R "
              ">>\nstream\n" + std::string(32, '\x7f') + kSeparator +
                  "<< /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2 >>"
                  "\nstream\n\x1b");
    writeSeed("image", "stencil",
              "<< /Subtype /Image /Width 9 /Height 2 /ImageMask true /Decode [1 0] >>\nstream\n\xa5\x80\x5a\x00");
    writeSeed("image", "lab-mask",
              "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace [/Lab << /WhitePoint [1 1 1] >>] "
              "/BitsPerComponent 8 /Mask 4 0 R >>\nstream\n\x80\x80\x80" + kSeparator +
                  "<< /Subtype /Image /Width 1 /Height 1 /ImageMask true >>\nstream\n\x80");
    writeSeed("image", "jpeg-rgb",
              "<< /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
              "/DCTDecode >>\nstream\n" + jpeg(16, 16, false));
    // Flate comes first in the filter list, so objectBody compresses the JPEG and the decoder has
    // to undo both stages.
    writeSeed("image", "jpeg-flate-smask",
              "<< /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter "
              "[/FlateDecode /DCTDecode] /SMask 4 0 R >>\nstream\n" + jpeg(8, 8, true) + kSeparator +
                  "<< /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter "
                  "/DCTDecode >>\nstream\n" + jpeg(8, 8, true));

    // The resource names used here must match the resource dictionary in the pieces below. The
    // inline image is 2 x 2 grey samples, hence exactly four bytes after ID.
    const std::string content =
        "q 2 w [3 1] 0 d 1 J 1 j 0 0 1 RG 10 10 m 90 90 l 50 10 20 30 80 5 c S Q\n"
        "q 20 20 60 60 re W n /CS0 cs 0.7 scn 0 0 100 100 re f Q\n"
        "/GS0 gs /CS1 CS 0.2 0.5 SCN 5 5 40 40 re 3 5 m 10 10 v 20 5 y h B*\n"
        "q 0.5 0 0 0.5 20 20 cm /Fm0 Do Q /Im0 Do /Pattern cs /P0 scn 60 60 30 30 re f /Sh0 sh\n"
        "/OC /L0 BDC 0 1 0 rg 0 0 50 50 re f EMC BT /F0 12 Tf (text) Tj [(a) 5 (b)] TJ ET\n"
        "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI q 1 0 0 1 50 50 cm 40 0 0 40 0 0 cm /Im0 Do Q";
    // The first piece is object 3, so the resources are 6, the functions 7 and 8, the Form 9, the
    // image 10, the shading 11, the layer 12 and the soft mask 13. Inserting a piece in the middle
    // means renumbering the references after it.
    const std::vector<std::string> pieces = {
        page,
        "<< /OCGs [12 0 R] /D << /OFF [12 0 R] >> >>",
        "<<>>\nstream\n" + content,
        "<< /ColorSpace << /CS0 [/Separation /Spot /DeviceCMYK 7 0 R] /CS1 [/DeviceN [/A /B] /DeviceRGB 8 0 R] >> "
        "/ExtGState << /GS0 << /ca 0.5 /CA 0.8 /LW 3 >> >> /XObject << /Fm0 9 0 R /Im0 10 0 R >> "
        "/Pattern << /P0 << /PatternType 2 /Shading 11 0 R >> >> /Shading << /Sh0 11 0 R >> "
        "/Properties << /L0 12 0 R >> >>",
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>",
        "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Filter /FlateDecode >>\nstream\n"
        "{ 2 copy add 3 1 roll mul }",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 5 5] /Resources << /ColorSpace "
        "<< /I0 [/Indexed /DeviceRGB 1 <FF0000 00FF00>] >> >> /Filter /FlateDecode >>\nstream\n"
        "/I0 cs 1 sc 0 0 30 30 re f q 0.5 g 10 10 5 5 re f Q",
        "<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 13 0 R >>\n"
        "stream\n" + std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12),
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << /FunctionType 3 /Domain [0 1] "
        "/Functions [7 0 R 7 0 R] /Bounds [0.5] /Encode [0 1 1 0] >> >>",
        "<< /Type /OCG /Name (Hidden) >>",
        "<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>\nstream\n" +
            std::string("\x00\x80\xc0\xff", 4),
    };
    writeSeed("content", "everything", joinPieces(pieces));
    writeSeed("content", "rect", joinPieces({page, "<< >>", "<<>>\nstream\n0 0 1 rg 10 10 50 50 re f", "<< >>"}));
}

// ---------- inputs at the renderer's limits ----------
// Hostile files live at the limits, and random mutation rarely climbs to
// them: each seed here stands at one limit or one step past it.

const std::string kLimitPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 6 0 R "
                               "/Contents 5 0 R >>";

// A content seed: the page (3), no layers (4), the content (5), the
// resources (6) and further objects from 7 on.
void limitSeed(const std::string& name, const std::string& content, const std::string& resources,
               const std::vector<std::string>& more = {})
{
    // The order is the numbering: the first extra object is 7, which callers write into their
    // references.
    std::vector<std::string> pieces = {kLimitPage, "<< >>", "<<>>\nstream\n" + content, resources};
    pieces.insert(pieces.end(), more.begin(), more.end());
    writeSeed("content", name, joinPieces(pieces));
}

std::string repeated(const std::string& text, uint64_t times)
{
    std::string out;
    // Reserved up front because some limit seeds repeat a text very many times.
    out.reserve(text.size() * times);
    for (uint64_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// A DeviceN space of n inks over DeviceGray whose tint transform (tintRef, a
// calculator) keeps the last ink, so every input counts.
std::string inkSpace(int n, const std::string& tintRef)
{
    // Colorant names are numbered so that they are distinct.
    std::string names;
    for (int i = 0; i < n; ++i)
        names += "/Ink" + std::to_string(i) + " ";
    return "[/DeviceN [" + names + "] /DeviceGray " + tintRef + "]";
}

std::string inkTint(int n)
{
    // "exch pop" removes the value under the top, so n - 1 of them leave the last ink, which is
    // then inverted. For inks a b c the stack goes a c, then c, and the result is 1 - c.
    return "<< /FunctionType 4 /Domain [" + repeated("0 1 ", uint64_t(n)) + "] /Range [0 1] >>\nstream\n{ " +
           repeated("exch pop ", uint64_t(std::max(n - 1, 0))) + "1 exch sub }";
}

// n ink values, all 0 but the last.
std::string inkValues(int n, const std::string& last)
{
    // For three inks and "1" this gives "0 0 1", so a reader that drops the last component gets a
    // different colour.
    return repeated("0 ", uint64_t(std::max(n - 1, 0))) + last;
}

std::string formText(const std::string& entries, const std::string& content)
{
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + entries + " >>\nstream\n" + content;
}

// Spaces of inks around the colour component limit, in each place a colour
// space can stand: fill, stroke, image, Indexed base, shading and shading
// pattern, mask group gradient, mask backdrop and group space. The tint
// transform is object 7.
void inkSeeds(int n)
{
    const std::string space = inkSpace(n, "7 0 R");
    const std::string tint = inkTint(n);
    const std::string stem = "inks-" + std::to_string(n) + "-";
    // The ramp varies only the last ink, from 0 to 1 across the page. It is object 8 or 9
    // depending on the seed, so each caller's reference follows its own list.
    const std::string ramp = "<< /ShadingType 2 /ColorSpace " + space + " /Coords [0 0 100 0] /Function << "
                             "/FunctionType 2 /Domain [0 1] /C0 [" + inkValues(n, "0") + "] /C1 [" +
                             inkValues(n, "1") + "] /N 1 >> /Extend [true true] >>";
    const std::string red = " 1 0 0 rg 0 0 100 100 re f";
    limitSeed(stem + "fill", "/C cs " + inkValues(n, "1") + " scn 10 10 50 50 re f",
              "<< /ColorSpace << /C " + space + " >> >>", {tint});
    limitSeed(stem + "stroke", "/C CS " + inkValues(n, "0.5") + " SCN 4 w 0 0 m 100 100 l S",
              "<< /ColorSpace << /C " + space + " >> >>", {tint});
    // Two pixels of n bytes. Only byte n - 1 is set, which is the last ink of the first pixel; the
    // second pixel is all zero.
    std::string samples(size_t(2 * n), '\0');
    samples[size_t(n - 1)] = '\xff';
    limitSeed(stem + "image", "q 50 0 0 50 10 10 cm /I Do Q", "<< /XObject << /I 8 0 R >> >>",
              {tint, "<< /Subtype /Image /Width 2 /Height 1 /ColorSpace " + space +
                         " /BitsPerComponent 8 >>\nstream\n" + samples});
    // The same bytes serve as a palette of two entries of n components, hence the highest index of
    // 1.
    limitSeed(stem + "indexed", "/X cs 1 sc 10 10 50 50 re f",
              "<< /ColorSpace << /X [/Indexed " + space + " 1 " + hexText(samples) + "] >> >>", {tint});
    limitSeed(stem + "shading", "q 0 0 50 100 re W n /S sh Q /Pattern cs /P scn 50 0 50 100 re f",
              "<< /Shading << /S 8 0 R >> /Pattern << /P << /PatternType 2 /Shading 8 0 R >> >> >>", {tint, ramp});
    // Here the mask Form is object 8 and the ramp 9, which the Form's own resources name.
    limitSeed(stem + "mask-gradient", "/M gs" + red,
              "<< /ExtGState << /M << /SMask << /S /Luminosity /G 8 0 R >> >> >> >>",
              {tint, formText("/Group << /S /Transparency >> /Resources << /Shading << /S 9 0 R >> >>", "/S sh"),
               ramp});
    // The mask Form paints nothing, so the backdrop colour alone decides the mask.
    limitSeed(stem + "mask-backdrop", "/M gs" + red,
              "<< /ExtGState << /M << /SMask << /S /Luminosity /G 8 0 R /BC [" + inkValues(n, "1") +
                  "] >> >> >> >>",
              {tint, formText("/Group << /S /Transparency /CS " + space + " >>", "")});
    limitSeed(stem + "group", "/H gs /F Do", "<< /ExtGState << /H << /ca 0.5 >> >> /XObject << /F 8 0 R >> >>",
              {tint, formText("/Group << /S /Transparency /CS " + space + " >>",
                              "/C cs " + inkValues(n, "1") + " scn 10 10 50 50 re f" + red)});
    // The image target: the image is object 3, its tint transform 4.
    writeSeed("image", stem + "devicen",
              "<< /Subtype /Image /Width 2 /Height 1 /ColorSpace " + inkSpace(n, "4 0 R") +
                  " /BitsPerComponent 8 >>\nstream\n" + samples + kSeparator + tint);
}

// Forms nested depth deep from the page (objects 7, 8, ...), each under the
// page's state prefix; the innermost paints a square.
void nestedForms(const std::string& name, int depth, const std::string& groupEntries, const std::string& prefix)
{
    std::vector<std::string> forms;
    // Level 1 is object 7, so the Form at a given level places object 7 + level, and the last one
    // places nothing.
    for (int level = 1; level <= depth; ++level) {
        const bool last = level == depth;
        const std::string next = last ? "" : "/XObject << /F " + std::to_string(7 + level) + " 0 R >> ";
        forms.push_back(formText(groupEntries + " /Resources << /ExtGState << /H << /ca 0.5 >> >> " + next + ">>",
                                 last ? "1 0 0 rg 10 10 20 20 re f" : prefix + "/F Do"));
    }
    // The page paints a second square after the nest, so leaving the Forms is exercised as well as
    // entering them.
    limitSeed(name, prefix + "/F Do 0 0 1 rg 50 50 20 20 re f",
              "<< /ExtGState << /H << /ca 0.5 >> >> /XObject << /F 7 0 R >> >>", forms);
}

// The page places Form 7 outer times, which places Form 8 inner times, whose
// content is innerContent: runs 1 + outer * (inner + 1) in a pass.
void placedForms(const std::string& name, uint64_t outer, uint64_t inner, const std::string& innerContent,
                 const std::string& pageBefore = "", const std::string& pageAfter = "")
{
    // The page's content counts as one run, and each outer placement adds one run of Form 7 and
    // inner runs of Form 8: with outer 2 and inner 3 that is 1 + 2 * 4 = 9.
    limitSeed(name, pageBefore + repeated("/F Do\n", outer) + pageAfter, "<< /XObject << /F 7 0 R >> >>",
              {formText("/Resources << /XObject << /G 8 0 R >> >>", repeated("/G Do\n", inner)),
               formText("", innerContent)});
}

// Runs of outer and inner placements that give total runs: outer * (inner + 1)
// = total - 1, with the Form placed inner times as short as it can be.
void runSplit(uint64_t total, uint64_t& outer, uint64_t& inner)
{
    // total must be at least 2, or inner would wrap below zero.
    const uint64_t product = total - 1;
    outer = 1;
    // Keeps the largest divisor up to the square root. For total 13 the product is 12, outer
    // becomes 3 and inner 12 / 3 - 1 = 3, and 1 + 3 * 4 is 13 again. A prime product leaves outer
    // at 1.
    for (uint64_t a = 2; a * a <= product; ++a)
        if (product % a == 0)
            outer = a;
    inner = product / outer - 1;
}

void limitSeeds()
{
    // The limits come from the renderer's own constants, so the seeds move with them.
    for (int n : {16, 17, kMaxColorComponents, kMaxColorComponents + 1})
        inkSeeds(n);

    nestedForms("form-depth-at", kMaxFormDepth, "", "");
    nestedForms("form-depth-past", kMaxFormDepth + 1, "", "");
    // The group entry and the half alpha set by the prefix apply at every level, so transparency
    // layers nest along with the Forms.
    nestedForms("layers-at", kMaxLayerDepth, "/Group << /S /Transparency >>", "/H gs ");
    nestedForms("layers-past", kMaxLayerDepth + 1, "/Group << /S /Transparency >>", "/H gs ");

    for (const auto& [name, total] : {std::pair<const char*, uint64_t>{"runs-at", kMaxRuns},
                                      std::pair<const char*, uint64_t>{"runs-past", kMaxRuns + 1}}) {
        uint64_t outer = 0, inner = 0;
        runSplit(total, outer, inner);
        placedForms(name, outer, inner, "1 0 0 rg 10 10 20 20 re f");
    }

    // 64 x 32 placements of a Form of comments, which cost nothing to run
    // but their bytes: the Form bytes of a pass come to the budget exactly,
    // or a few bytes past it.
    const uint64_t outer = 64, inner = 32;
    // A "/G Do" line is 6 bytes and is read outer * inner = 2048 times in a pass, so that share is
    // taken off before the rest is divided among the 2048 runs of the inner Form.
    const uint64_t innerBytes = (kMaxFormBytesPerPass - outer * inner * 6) / (outer * inner);
    for (const auto& [name, extra] : {std::pair<const char*, uint64_t>{"form-bytes-at", 0},
                                      std::pair<const char*, uint64_t>{"form-bytes-past", 1}}) {
        // Comment lines of exactly 100 bytes: a percent sign, 98 letters and a line feed. One
        // extra byte in this Form counts 2048 times in the pass.
        std::string comment = repeated("%" + std::string(98, 'x') + "\n", (innerBytes + extra) / 100);
        // Fills up to the exact size: for 250 bytes, two lines are followed by 49 spaces and a
        // line feed. At least one byte must remain for that line feed, as the count is unsigned.
        comment += std::string(innerBytes + extra - comment.size() - 1, ' ') + "\n";
        placedForms(name, outer, inner, comment);
    }

    // One path of as many rectangles as it may take, or one more: 409
    // placements of a Form of 2048 and the page's own. The path is ended
    // unpainted (filling millions of elements takes seconds a run).
    const uint64_t formRects = 2048, placements = 409;
    // Rounds up, with five path elements to a rectangle: a limit of 11 gives 10 / 5 + 1 = 3
    // rectangles, the last of which crosses it.
    const uint64_t allowed = (uint64_t(kMaxPathElements) - 1) / 5 + 1;
    const std::string rects = repeated("0 0 1 1 re\n", formRects);
    // The page itself adds what the 837632 rectangles of the Form placements leave open. The
    // difference is unsigned, so allowed must not fall below that number.
    for (const auto& [name, extra] : {std::pair<const char*, uint64_t>{"path-at", 0},
                                      std::pair<const char*, uint64_t>{"path-past", 1}})
        placedForms(name, 1, placements, rects, "",
                    repeated("1 1 2 2 re\n", allowed - formRects * placements + extra) + "n 50 50 9 9 re f");

    // Page-sized fills at 160 pixels (the content target's size) up to the
    // painted-area budget of a small raster, and past it.
    const uint64_t fillsAllowed = kMaxPaintedRasters * kMinPaintedRasterArea / (160 * 160);
    // Works in steps of 100 fills. If 1000 were allowed, this seed would paint 9 x 100 = 900 and
    // the next 11 x 100 = 1100.
    placedForms("painting-at", fillsAllowed / 100 - 1, 100, "0 0 100 100 re f\n");
    placedForms("painting-past", fillsAllowed / 100 + 1, 100, "0 0 100 100 re f\n");

    // As many restores as saves, so the stack is filled and then emptied again.
    limitSeed("saved-states-at", repeated("q ", kMaxSavedStates) + "1 0 0 rg 0 0 50 50 re f" +
                                     repeated(" Q", kMaxSavedStates), "<< >>");
    limitSeed("saved-states-past", repeated("q ", kMaxSavedStates + 1) + "1 0 0 rg 0 0 50 50 re f" +
                                       repeated(" Q", kMaxSavedStates + 1), "<< >>");
    // The curve takes the last six numbers, so kMaxOperands - 6 ones before them fill the operand
    // list exactly; the next seed has one more.
    limitSeed("operands-at", repeated("1 ", kMaxOperands - 6) + "10 10 20 20 0 0 c S", "<< >>");
    limitSeed("operands-past", repeated("1 ", kMaxOperands - 5) + "10 10 20 20 0 0 c S", "<< >>");
}

// The index runs on across arguments, since its parity selects the skeleton form in realFile. A
// path that is neither folder nor regular file is passed over.
void addInputs(const fs::path& path, int& index)
{
    // Only the folder's own files are taken; subfolders are not entered.
    if (fs::is_directory(path)) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(path))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        // Directory order is unspecified, so sorting keeps each file's index, and with it the
        // seeds, the same from run to run.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            realFile(file, index++);
    } else if (fs::is_regular_file(path)) {
        realFile(path, index++);
    }
}

} // namespace

// Generated and limit seeds are written on every run; the file arguments only add to them, so
// OUTDIR alone is enough.
int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR [FILE_OR_FOLDER...]\n");
        return 2;
    }
    outDir = argv[1];
    generated();
    limitSeeds();
    int index = 0;
    for (int i = 2; i < argc; ++i)
        addInputs(argv[i], index);
    std::printf("%d seeds in %s\n", written, outDir.c_str());
    return 0;
}
