/*
 * Checks how a document finds its objects: from the last startxref through the classic tables and
 * their Prev chain to the object at each offset. Files are written byte by byte with RawPdf where
 * damage or odd layout matters, opened, and then asked for objects, whose printed form is
 * compared. Sections are read from newest to oldest and the first entry for a number stays, which
 * explains the expected values in the update tests. Damage on that path gives an exact error
 * message, while loops and overlong chains end the reading without an error. An object that cannot
 * be read prints as "null".
 */
#include "pdf/PdfDoc.h"

#include "tests/common/OpenDoc.h"
#include "tests/pdf/PdfDescribe.h"

#include <gtest/gtest.h>

using namespace LpPdf;
using TestPdf::describe;
using TestPdf::OpenDoc;
using TestPdf::RawPdf;

namespace {

// Pages names object 2, which several tests make a string or leave out. That does no harm, because
// opening does not look at the page tree.
const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

// Catalog 1 and a string object 2, one table in the given line-end style.
std::string twoObjects(const std::string& eol)
{
    RawPdf raw;
    raw.obj(1, kCatalog);
    raw.obj(2, "(two)");
    // The subsection {0, 3} covers the numbers 0 to 2, and the line end under test follows each of
    // its entries.
    const size_t at = raw.table({{0, 3}}, "<< /Size 3 /Root 1 0 R >>", eol);
    return raw.finish(at);
}

// The numbers asked for lie inside the table, in a gap, beyond its end and below zero. Those
// without an object must read as null and not fail.
TEST(Xref, OpensClassicFile)
{
    TestPdf::PdfBuilder b;
    b.add(1, kCatalog);
    b.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.add(4, "[1 2 3]");
    OpenDoc d(b.build());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.doc->root.kind, Ref);
    EXPECT_EQ(d.doc->root.refNum, 1);
    EXPECT_FALSE(d.doc->encrypted);
    EXPECT_EQ(describe(d.object(1)), "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(describe(d.object(4)), "[1 2 3]");
    EXPECT_EQ(describe(d.object(3)), "null");  // free entry
    EXPECT_EQ(describe(d.object(99)), "null"); // beyond the table
    EXPECT_EQ(describe(d.object(0)), "null");
    EXPECT_EQ(describe(d.object(-7)), "null");
    // Both calls must return the same pointer, so an object is parsed once and not again on each
    // request.
    EXPECT_EQ(d.doc->getObject(4), d.doc->getObject(4)); // cached
}

// A standard entry is 18 characters and a two-character line end, 20 bytes in all. A lone LF makes
// it 19 and a comment makes it longer, so a reader that steps by 20 bytes would lose its place;
// object 2, the last entry, would show that.
TEST(Xref, EntryLineEnds)
{
    struct Row {
        const char* name;
        std::string eol;
    };
    const Row rows[] = {
        {"space LF", " \n"}, {"CR LF", "\r\n"}, {"space CR", " \r"},
        {"LF only", "\n"},   {"comment line between entries", " \n% a note\n"},
    };
    for (const Row& r : rows) {
        OpenDoc d(twoObjects(r.eol));
        ASSERT_TRUE(d.ok) << r.name << ": " << d.error;
        EXPECT_EQ(describe(d.object(2)), "(two)") << r.name;
    }
}

TEST(Xref, LastStartxrefInTailCounts)
{
    // The early startxref with offset 5 is wrong, and finish writes the right one after it.
    RawPdf raw;
    raw.obj(1, kCatalog);
    const size_t at = raw.table({{0, 2}}, "<< /Size 2 /Root 1 0 R >>");
    raw.text("startxref\n5\n%%EOF\n");
    OpenDoc good(raw.finish(at));
    EXPECT_TRUE(good.ok) << good.error;

    // Here the wrong one comes last. It decides, and there is no return to the good one before it.
    OpenDoc bad(twoObjects(" \n") + "startxref\n999999\n%%EOF\n");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, "文件结构损坏（xref 位置不对）。");
}

// Pins the full text of each message, so a change of wording has to be made here as well.
TEST(Xref, DamageMessages)
{
    // The header line "%PDF-1.4" takes 9 bytes with its line feed, so object 1 starts at offset 9,
    // as the second entry says.
    const std::string table = "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n";
    const std::string objs = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    // The table is joined directly to objs, so the size of objs is its offset.
    const std::string xrefAt = "\nstartxref\n" + std::to_string(objs.size()) + "\n%%EOF\n";
    struct Row {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // A startxref that does not lead to the word "xref" is tried as a cross-reference stream,
    // which is why offset 9, a plain catalog object, gives a message about streams. In the "count"
    // row the header promises five entries and one follows. A Prev outside the file fails the
    // open, although the newest section was complete.
    const Row rows[] = {
        {"empty file", "", "读不到文件内容。"},
        {"no startxref", objs, "文件里找不到 PDF 内容。"},
        {"shorter than startxref", "startxre", "文件里找不到 PDF 内容。"},
        {"startxref not a number", objs + "startxref\n/Here\n%%EOF\n", "文件结构损坏（startxref）。"},
        {"startxref past the end", objs + "startxref\n999999\n%%EOF\n", "文件结构损坏（xref 位置不对）。"},
        {"negative startxref", objs + "startxref\n-20\n%%EOF\n", "文件结构损坏（xref 位置不对）。"},
        {"section is not an object", objs + "startxref\n" + std::to_string(objs.find("<<")) + "\n%%EOF\n",
         "文件结构损坏（xref 流）。"},
        {"section is a dictionary, not a stream", objs + "startxref\n9\n%%EOF\n", "文件结构损坏（xref 流解不开）。"},
        {"section is an array object", "%PDF-1.4\n1 0 obj\n[1]\nendobj\nstartxref\n9\n%%EOF\n",
         "文件结构损坏（xref 流）。"},
        {"table without trailer", objs + table + xrefAt, "文件结构损坏（xref 表没有 trailer）。"},
        {"subsection header not numbers", objs + "xref\n0 x\ntrailer\n<< /Root 1 0 R >>" + xrefAt,
         "文件结构损坏（xref 表格式）。"},
        {"count runs off the window", objs + "xref\n0 5\n0000000000 65535 f \ntrailer\n<< /Root 1 0 R >>" + xrefAt,
         "文件结构损坏（xref 表截断）。"},
        {"trailer not a dictionary", objs + table + "trailer\n[/Root 1 0 R]" + xrefAt, "文件结构损坏（trailer）。"},
        {"no Root", objs + table + "trailer\n<< /Size 2 >>" + xrefAt, "文件结构损坏（找不到 /Root）。"},
        {"Root not a reference", objs + table + "trailer\n<< /Root 1 >>" + xrefAt, "文件结构损坏（找不到 /Root）。"},
        {"older section past the end", objs + table + "trailer\n<< /Root 1 0 R /Prev 99999 >>" + xrefAt,
         "文件结构损坏（xref 位置不对）。"},
    };
    for (const Row& r : rows) {
        OpenDoc d(r.bytes);
        EXPECT_FALSE(d.ok) << r.name;
        EXPECT_EQ(d.error, r.error) << r.name;
    }
}

// A section already read is not read again. A loop therefore ends the chain, and the entries
// collected so far are used.
TEST(Xref, PrevLoopsEndQuietly)
{
    {
        RawPdf raw;
        raw.obj(1, kCatalog);
        // Taken before the table is written, so that the trailer can hold the table's own offset.
        const size_t at = raw.here();
        raw.table({{0, 2}}, "<< /Root 1 0 R /Prev " + std::to_string(at) + " >>");
        OpenDoc d(raw.finish(at));
        EXPECT_TRUE(d.ok) << "Prev to itself: " << d.error;
    }
    {
        // Two sections that name each other: both are read once.
        RawPdf raw;
        raw.obj(1, kCatalog);
        raw.obj(2, "(older)");
        // The older trailer has to name an offset that is not known yet, so a placeholder is
        // written and replaced once the file is complete.
        const std::string older = "<< /Root 1 0 R /Prev NEWEST_AT >>";
        const size_t olderAt = raw.table({{2, 1}}, older);
        raw.obj(3, "(newer)");
        const size_t newestAt = raw.here();
        raw.table({{0, 2}, {3, 1}}, "<< /Root 1 0 R /Prev " + std::to_string(olderAt) + " >>");
        std::string bytes = raw.finish(newestAt);
        const std::string placeholder = "NEWEST_AT";
        std::string value = std::to_string(newestAt);
        // Padded with spaces to the nine characters of the placeholder. A shorter value would move
        // all bytes after it and make the recorded offsets wrong.
        value.resize(placeholder.size(), ' ');
        bytes.replace(bytes.find(placeholder), placeholder.size(), value);
        OpenDoc d(bytes);
        ASSERT_TRUE(d.ok) << d.error;
        // Object 2 is listed just in the older table and object 3 just in the newer, so both
        // sections must have been read.
        EXPECT_EQ(describe(d.object(2)), "(older)");
        EXPECT_EQ(describe(d.object(3)), "(newer)");
    }
}

// A Prev of the wrong kind is treated as no Prev: the file opens, but object 2, which only the
// older table lists, is null. This differs from a number outside the file, which is an error.
TEST(Xref, PrevMustBeADirectNumber)
{
    for (const char* prev : {"5 0 R", "/Here", "(12)"}) {
        RawPdf raw;
        raw.obj(1, kCatalog);
        raw.obj(2, "(older)");
        raw.table({{2, 1}}, "<< /Root 1 0 R >>");
        const size_t at = raw.table({{0, 2}}, std::string("<< /Root 1 0 R /Prev ") + prev + " >>");
        OpenDoc d(raw.finish(at));
        ASSERT_TRUE(d.ok) << prev;
        EXPECT_EQ(describe(d.object(2)), "null") << prev;
    }
}

// An entry set by a newer section is kept, while gaps are filled from older ones. For the trailer
// keys, Root may come from any section that was read, but Encrypt may not.
TEST(Xref, NewestSectionDecides)
{
    RawPdf raw;
    raw.obj(1, kCatalog);
    raw.obj(2, "(old two)");
    raw.obj(3, "(old three)");
    const size_t olderAt = raw.table({{0, 4}}, "<< /Root 1 0 R /Encrypt << >> >>");
    raw.obj(2, "(new two)");
    raw.offsets.erase(3); // the newer table marks 3 free
    // The subsection {2, 2} covers objects 2 and 3. Its trailer leaves out Root and Encrypt on
    // purpose.
    const size_t newestAt = raw.table({{2, 2}}, "<< /Prev " + std::to_string(olderAt) + " >>");
    OpenDoc d(raw.finish(newestAt));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(describe(d.object(2)), "(new two)");
    EXPECT_EQ(describe(d.object(3)), "(old three)"); // a free entry does not hide an older one
    EXPECT_EQ(d.doc->root.refNum, 1);      // Root from the older trailer
    EXPECT_FALSE(d.doc->encrypted);        // Encrypt only counts in the newest
}

// The key alone sets the flag. Its value is not looked at, so null and a reference to the absent
// object 9 count as well.
TEST(Xref, EncryptInNewestTrailer)
{
    for (const char* value : {"<< /Filter /Standard >>", "9 0 R", "null"}) {
        RawPdf raw;
        raw.obj(1, kCatalog);
        const size_t at = raw.table({{0, 2}}, std::string("<< /Root 1 0 R /Encrypt ") + value + " >>");
        OpenDoc d(raw.finish(at));
        ASSERT_TRUE(d.ok) << value;
        EXPECT_TRUE(d.doc->encrypted) << value;
    }
}

// 50000000 is the highest number that is accepted. The entry after it is skipped without an error,
// and object 0 stays free even if a table gives it an offset.
TEST(Xref, ObjectNumberRange)
{
    RawPdf raw;
    raw.obj(1, kCatalog);
    raw.obj(50000000, "(last)");
    raw.obj(50000001, "(too far)");
    raw.offsets[0] = raw.offsets[1]; // an "n" entry for object 0 stores nothing
    const size_t at = raw.table({{0, 2}, {50000000, 2}}, "<< /Root 1 0 R >>");
    OpenDoc d(raw.finish(at));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.doc->xrefEntry(0).type, 0);
    EXPECT_EQ(describe(d.object(50000000)), "(last)");
    EXPECT_EQ(describe(d.object(50000001)), "null");
    // One far entry does not make the dense table 50 million entries long.
    EXPECT_LT(d.doc->xref.size(), 1000000u);
}

// Low or closely packed numbers live in a vector and far ones in a sparse store, so that a single
// huge number costs little memory. The test has no file and fills entries directly.
TEST(Xref, DenseTableFollowsEntries)
{
    PdfDoc doc(nullptr);
    XrefEntry e;
    e.type = 1;
    for (int64_t n = 1; n <= 20000; ++n) {
        e.offset = static_cast<uint64_t>(n);
        doc.fillXref(n, e);
    }
    e.offset = 7;
    doc.fillXref(1000000, e); // far beyond a table this full: sparse
    doc.fillXref(5, e);       // already filled: kept
    // Numbers 1 to 20000 and the slot for 0 make 20001. Entry 5 keeps its first offset: the first
    // fill wins, and since sections are read newest first, newer entries win.
    EXPECT_EQ(doc.xref.size(), 20001u);
    EXPECT_EQ(doc.xrefEntry(5).offset, 5u);
    EXPECT_EQ(doc.xrefEntry(1000000).offset, 7u);
    EXPECT_EQ(doc.xrefEntry(999999).type, 0);
    // Once the entries fill the gap, the sparse one moves into the dense table.
    e.offset = 1;
    // Raises the count to 120000 besides the sparse entry, enough to justify a dense table of a
    // million slots when the next far number arrives.
    for (int64_t n = 20001; n <= 120000; ++n)
        doc.fillXref(n, e);
    e.offset = 3;
    doc.fillXref(1000001, e);
    // The highest index, 1000001, plus one. The 120000 close entries and the two far ones give the
    // count of 120002 below.
    EXPECT_EQ(doc.xref.size(), 1000002u);
    EXPECT_TRUE(doc.sparseXref().empty());
    EXPECT_EQ(doc.xrefEntry(1000000).offset, 7u);
    EXPECT_EQ(doc.xrefEntry(1000001).offset, 3u);
    EXPECT_EQ(doc.filledEntries(), 120002u);
}

// The number in the object's header has to match the table entry, so 13, whose offset leads to "12
// 0 obj", is null. The generation does not have to be 0, and an object may stand on one line.
TEST(Xref, ObjectHeaders)
{
    RawPdf raw;
    raw.obj(1, kCatalog);
    raw.offsets[13] = raw.here();
    raw.text("12 0 obj\n(twelve)\nendobj\n");
    raw.offsets[14] = raw.here();
    raw.text("14 5 obj (generation five) endobj\n");
    raw.offsets[15] = raw.here();
    raw.text("15 0 obj\n(unterminated"); // runs into the table
    const size_t at = raw.table({{0, 2}, {13, 3}}, "<< /Root 1 0 R >>");
    OpenDoc d(raw.finish(at));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(describe(d.object(13)), "null");
    EXPECT_EQ(describe(d.object(14)), "(generation five)");
    EXPECT_EQ(describe(d.object(15)), "null");
    PdfObject any;
    // An expected number of 0 accepts whatever number the header has.
    EXPECT_TRUE(d.doc->readObjectAt(raw.offsets[13], 0, any));
    EXPECT_EQ(TestPdf::describe(any), "(twelve)");
    // The end of the file is already outside: there is no byte to read there.
    EXPECT_FALSE(d.doc->readObjectAt(d.file.size, 0, any));
}

// The data starts right after one line end, whichever kind it is. CR LF must count as one, or the
// data would begin with the LF; with no line end it begins directly behind the keyword.
TEST(Xref, StreamKeywordLineEnds)
{
    struct Row {
        const char* name;
        const char* afterKeyword;
    };
    const Row rows[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}, {"nothing", ""}};
    for (const Row& r : rows) {
        RawPdf raw;
        raw.obj(1, kCatalog);
        const std::string head = "2 0 obj\n<< /Length 3 >>\nstream";
        raw.offsets[2] = raw.here();
        raw.text(head + r.afterKeyword + "abc\nendstream\nendobj\n");
        const size_t dataAt = raw.offsets[2] + head.size() + std::string(r.afterKeyword).size();
        const size_t at = raw.table({{0, 3}}, "<< /Root 1 0 R >>");
        OpenDoc d(raw.finish(at));
        const PdfObject* s = d.doc->getObject(2);
        ASSERT_TRUE(s && s->isStream) << r.name;
        EXPECT_EQ(s->streamPos, dataAt) << r.name;
    }
}

// The size of an object is not known before it is parsed, so the reader has to try again with more
// bytes when the object does not end in what it holds. End stands behind the long string and is
// found only if the whole object was read.
TEST(Xref, LargeObjectsGrowTheWindow)
{
    for (size_t size : {20000u, 300000u}) {
        RawPdf raw;
        raw.obj(1, kCatalog);
        raw.obj(2, "<< /Big (" + std::string(size, 'x') + ") /End true >>");
        const size_t at = raw.table({{0, 3}}, "<< /Root 1 0 R >>");
        OpenDoc d(raw.finish(at));
        const PdfObject* o = d.doc->getObject(2);
        ASSERT_TRUE(o && o->get("End")) << size;
        EXPECT_EQ(o->get("Big")->text.size(), size);
    }
}

// Objects 12 and 13 name each other. The result is then still a reference and not a null pointer,
// so a caller has to check the kind of what it gets.
TEST(Xref, ReferenceLoopsStopAfterSixteenHops)
{
    TestPdf::PdfBuilder b;
    b.add(1, kCatalog);
    b.add(12, "13 0 R");
    b.add(13, "12 0 R");
    OpenDoc d(b.build());
    ASSERT_TRUE(d.ok);
    PdfObject ref;
    ref.kind = Ref;
    ref.refNum = 12;
    const PdfObject* r = d.doc->resolve(&ref);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, Ref);
    // Null gives null, and an object that is no reference comes back as the same pointer.
    EXPECT_EQ(d.doc->resolve(nullptr), nullptr);
    EXPECT_EQ(d.doc->resolve(d.doc->getObject(1)), d.doc->getObject(1));
}

// A chain without a loop is bounded too, so a file cannot make the open run on through endless
// sections.
TEST(Xref, LongSectionChainStops)
{
    // 300 sections, each naming the previous one: the open ends quietly after 257.
    RawPdf raw;
    raw.obj(1, kCatalog);
    size_t prev = raw.table({{0, 2}}, "<< /Root 1 0 R >>");
    // Each new table lists object 0 alone and repeats Root, so the open succeeds without reaching
    // the oldest table.
    for (int i = 0; i < 300; ++i)
        prev = raw.table({{0, 1}}, "<< /Root 1 0 R /Prev " + std::to_string(prev) + " >>");
    OpenDoc d(raw.finish(prev));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(describe(d.object(1)), "null"); // only the first table listed it, and it is not reached
}

} // namespace
