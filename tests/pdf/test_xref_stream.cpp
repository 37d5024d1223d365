/*
 * Checks cross-reference streams and the object streams they point into. Fixtures write rows of
 * big-endian fields, open the file, and compare either the filled entries or the objects reached
 * through them. A type 1 entry leads to an offset; a type 2 entry leads to an object stream, which
 * must itself be loaded and decoded before its member can be parsed. Much of the file is about
 * that second step, since such loads can nest, loop or fail halfway. A bad W or undecodable data
 * in the cross-reference stream fails the open, while a bad object stream only makes its members
 * null.
 */
#include "pdf/PdfDoc.h"

#include "tests/common/OpenDoc.h"
#include "tests/pdf/PdfDescribe.h"

#include <gtest/gtest.h>

using namespace LpPdf;
using TestPdf::bigEndian;
using TestPdf::describe;
using TestPdf::OpenDoc;
using TestPdf::RawPdf;

namespace {

// Makes one row of four bytes for /W [1 2 1]: row121(2, 7, 3) gives 02 00 07 03.
std::string row121(int type, int field2, int field3)
{
    return bigEndian(type, 1) + bigEndian(field2, 2) + bigEndian(field3, 1);
}

// Objects 1 to 3 go into an object stream and get type 2 entries. Object 4 has stream data, which
// PDF does not allow inside an object stream, so it stays at an offset of its own.
TEST(XrefStream, CompressedFileOpens)
{
    TestPdf::PdfBuilder b = TestPdf::onePage("/Contents 4 0 R");
    b.addStream(4, "<<", "0 0 10 10 re f");
    OpenDoc d(TestPdf::buildCompressed(b, {1, 2, 3}));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.doc->xrefEntry(1).type, 2);
    EXPECT_EQ(d.doc->xrefEntry(4).type, 1);
    EXPECT_EQ(describe(d.object(1)), "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(describe(d.object(3)), "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    std::string content;
    EXPECT_TRUE(d.doc->decodeStream(*d.doc->getObject(4), content));
    EXPECT_EQ(content, "0 0 10 10 re f");
}

// Entries as "num:type:field" (offset for type 1, stream.index for type 2),
// for the object numbers 0 ... 20.
std::string entries(const PdfDoc& doc)
{
    std::string out;
    // Numbers without an entry are left out, so an expected text also states that nothing else was
    // filled.
    for (int n = 0; n <= 20; ++n) {
        const XrefEntry e = doc.xrefEntry(n);
        if (e.type == 1)
            out += " " + std::to_string(n) + ":1:" + std::to_string(e.offset);
        else if (e.type == 2)
            out += " " + std::to_string(n) + ":2:" + std::to_string(e.streamNum) + "." + std::to_string(e.streamIndex);
    }
    return out.empty() ? out : out.substr(1);
}

// W gives the field widths and Index the object numbers as pairs of start and count. Rows that
// cannot be used are skipped, and the file still opens.
TEST(XrefStream, Rows)
{
    struct Row {
        const char* name;
        std::string dict;
        std::string data;
        const char* expected;
    };
    // The rows are used in order, whatever numbers Index gives them. With [0 3 10 2] they belong
    // to 0, 1, 2, 10 and 11, and the first is dropped because object 0 stores nothing.
    const std::string five = row121(1, 100, 0) + row121(1, 200, 0) + row121(2, 7, 3) + row121(1, 300, 0) +
                             row121(1, 400, 0);
    // A type field of width 0 means type 1. An Index given by reference is not followed, so no
    // numbers are listed. In "short data" the third row has two of its four bytes and is dropped.
    // The wide fields of a type 2 entry keep their low 32 bits: 0x100000009 becomes 9, and
    // 0x80000001 reads as the signed value -2147483647.
    const Row rows[] = {
        {"W [1 2 1] Index [0 3 10 2]", "/W [1 2 1] /Index [0 3 10 2]", five, "1:1:200 2:2:7.3 10:1:300 11:1:400"},
        {"no Index takes Size", "/W [1 2 1] /Size 3", five, "1:1:200 2:2:7.3"},
        {"neither Index nor Size", "/W [1 2 1]", five, ""},
        {"odd Index element ignored", "/W [1 2 1] /Index [4 2 9]", five, "4:1:100 5:1:200"},
        {"Index by reference", "/W [1 2 1] /Index 5 0 R", five, ""},
        {"short data", "/W [1 2 1] /Index [1 4 15 1]", row121(1, 10, 0) + row121(1, 20, 0) + "\x01\x00",
         "1:1:10 2:1:20"},
        {"W [0 4 0] is all type 1", "/W [0 4 0] /Index [5 2]", bigEndian(70000, 4) + bigEndian(9, 4),
         "5:1:70000 6:1:9"},
        {"free and unknown types skipped", "/W [1 2 1] /Index [1 3]", row121(0, 5, 0) + row121(3, 6, 0) + row121(1, 7, 0),
         "3:1:7"},
        {"wide fields", "/W [2 8 4] /Index [1 1]",
         bigEndian(2, 2) + bigEndian(0x100000009ULL, 8) + bigEndian(0x80000001ULL, 4), "1:2:9.-2147483647"},
        {"non-number widths count as 0", "/W [/A 4 (x)] /Index [1 1]", bigEndian(64, 4), "1:1:64"},
    };
    for (const Row& r : rows) {
        RawPdf raw;
        // The stream does not list itself, and Root names an object that does not exist. Neither
        // stops the open, so the rows can be judged alone.
        const size_t at = raw.stream(20, "<< /Type /XRef /Root 1 0 R " + r.dict, r.data);
        OpenDoc d(raw.finish(at));
        ASSERT_TRUE(d.ok) << r.name << ": " << d.error;
        EXPECT_EQ(entries(*d.doc), r.expected) << r.name;
    }
}

// W must be a direct array with three widths from 0 to 8 that are not all zero. Otherwise rows
// have no usable size, and the file is refused.
TEST(XrefStream, DamageMessages)
{
    struct Row {
        const char* name;
        std::string dict;
        const char* error;
    };
    const char* const widths = "文件结构损坏（xref 流 /W）。";
    // The two huge widths and the 1 add up to 4294967295, too much for a signed 32-bit sum, so
    // each width has to be checked before they are added. The last two rows have a good W and fail
    // at the filter: one is unsupported, and the other gets plain row bytes that are not deflate
    // data.
    const Row rows[] = {
        {"W with two widths", "/W [1 2]", widths},
        {"W all zero", "/W [0 0 0]", widths},
        {"W missing", "", widths},
        {"W not an array", "/W 4", widths},
        {"W by reference", "/W 1 0 R", widths},
        {"W negative", "/W [-1 3 1]", widths},
        {"W wider than 8 bytes", "/W [1 9 1]", widths},
        {"W huge", "/W [1 2147483647 2147483647]", widths},
        {"undecodable", "/W [1 2 1] /Filter /ASCII85Decode", "文件结构损坏（xref 流解不开）。"},
        {"broken Flate", "/W [1 2 1] /Filter /FlateDecode", "文件结构损坏（xref 流解不开）。"},
    };
    for (const Row& r : rows) {
        RawPdf raw;
        const size_t at = raw.stream(20, "<< /Type /XRef /Root 1 0 R /Size 2 " + r.dict, row121(1, 5, 0));
        OpenDoc d(raw.finish(at));
        EXPECT_FALSE(d.ok) << r.name;
        EXPECT_EQ(d.error, r.error) << r.name;
    }
}

// Catalog 1, object stream 7 (dictionary text after "<< /Type /ObjStm", data),
// and a cross-reference stream listing members as (stream, index).
std::unique_ptr<OpenDoc> objStmFile(const std::string& dict, const std::string& data,
                                    std::map<int, std::pair<int, int>> members, bool sevenInItself = false)
{
    RawPdf raw;
    raw.obj(1, "<< /Type /Catalog >>");
    raw.stream(7, "<< /Type /ObjStm " + dict, data);
    // Lists object 7 as a member of itself, in place of its entry with an offset.
    if (sevenInItself)
        members[7] = {7, 0};
    // Object 7 is listed here once, and the loop skips it, so that a self-membership does not list
    // it twice.
    std::vector<int> listed = {1, 7};
    for (const auto& m : members)
        if (m.first != 7)
            listed.push_back(m.first);
    listed.push_back(30);
    // Both startxref and the entry for object 30 need the place where the cross-reference stream
    // begins.
    const size_t at = raw.here();
    raw.xrefStream(30, listed, "/Root 1 0 R", members);
    return std::make_unique<OpenDoc>(raw.finish(at));
}

// An object stream starts with N pairs of object number and offset, and the offsets count from
// First. The index in the entry is only a hint: if the pair there has another number, the header
// is searched.
TEST(XrefStream, ObjectStreamLookups)
{
    const auto [data, first] = TestPdf::objectStreamData(
        {{10, "(ten)"}, {11, "<< /Eleven 11 0 R >>"}, {13, "13"}, {14, "(fourteen)"}, {15, "[15]"}, {12, "(twelve)"}});
    const std::string firstText = " /First " + std::to_string(first);
    // The header with its line feed has 23 bytes, so First 23 is the start of "(x)", and offset 4
    // from there is "(y)". Offset -1 and offset 999 lie outside the data, and 13 and 15 are not
    // listed.
    const std::string odd = "10 -1 11 0 12 999 14 4\n(x) (y)";
    struct Row {
        const char* name;
        std::string dict;
        std::string data;
        std::map<int, std::pair<int, int>> members;
        bool sevenInItself;
        const char* expected; // objects 10 ... 15
    };
    // Object 12 is stored last, behind 15, so its index is 5 and those of 13 to 15 are 2 to 4.
    const std::map<int, std::pair<int, int>> byIndex = {{10, {7, 0}}, {11, {7, 1}}, {12, {7, 5}},
                                                        {13, {7, 2}}, {14, {7, 3}}, {15, {7, 4}}};
    // Index 0 is right for object 10 alone; the others have to be found by their number.
    const std::map<int, std::pair<int, int>> allAtZero = {{10, {7, 0}}, {11, {7, 0}}, {12, {7, 0}},
                                                          {13, {7, 0}}, {14, {7, 0}}, {15, {7, 0}}};
    // With N 9 the reading stops after the six pairs that are there; with N 2 the later objects
    // are not found, although their data exists. The two huge values of First are beyond the
    // signed 64-bit range, and adding an offset to the larger would wrap round to a small
    // position.
    const Row rows[] = {
        {"index matches", "/N 6" + firstText, data, byIndex, false,
         "(ten) << /Eleven 11 0 R >> (twelve) 13 (fourteen) [15]"},
        {"found by search", "/N 6" + firstText, data, allAtZero, false,
         "(ten) << /Eleven 11 0 R >> (twelve) 13 (fourteen) [15]"},
        {"N larger than the header", "/N 9" + firstText, data, byIndex, false,
         "(ten) << /Eleven 11 0 R >> (twelve) 13 (fourteen) [15]"},
        {"N smaller than the header", "/N 2" + firstText, data, byIndex, false,
         "(ten) << /Eleven 11 0 R >> null null null null"},
        {"N zero", "/N 0" + firstText, data, byIndex, false, "null null null null null null"},
        {"N missing", firstText, data, byIndex, false, "null null null null null null"},
        {"First missing", "/N 6", data, byIndex, false, "null null null null null null"},
        {"First past the data", "/N 6 /First 10000000000000000000", data, byIndex, false, "null null null null null null"},
        {"huge First", "/N 6 /First 18446744073709551615", data, byIndex, false, "null null null null null null"},
        {"negative and outside offsets", "/N 4 /First 23", odd, allAtZero, false, "null (x) null null (y) null"},
        {"stream inside itself", "/N 6" + firstText, data, byIndex, true, "null null null null null null"},
        {"undecodable stream", "/N 6 /Filter /LZWDecode" + firstText, data, byIndex, false,
         "null null null null null null"},
    };
    for (const Row& r : rows) {
        auto d = objStmFile(r.dict, r.data, r.members, r.sevenInItself);
        ASSERT_TRUE(d->ok) << r.name << ": " << d->error;
        std::string got;
        for (int n = 10; n <= 15; ++n)
            got += (n > 10 ? " " : "") + describe(d->object(n));
        EXPECT_EQ(got, r.expected) << r.name;
        // Nothing may stay marked as loading, after failed lookups as well as good ones.
        EXPECT_TRUE(d->doc->loading.empty()) << r.name;
    }
}

// N and First are present, but there is no data for them to describe, so the member is null and
// the document stays open.
TEST(XrefStream, ObjectStreamThatIsNotAStream)
{
    RawPdf raw;
    raw.obj(1, "<< /Type /Catalog >>");
    raw.obj(7, "<< /Type /ObjStm /N 1 /First 4 >>");
    const size_t at = raw.here();
    raw.xrefStream(30, {1, 7, 10, 30}, "/Root 1 0 R", {{10, {7, 0}}});
    OpenDoc d(raw.finish(at));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(describe(d.object(10)), "null");
}

// Loading 10 needs 7, which needs 8, which needs 7 again. Neither stream is in the file; the
// entries alone make the loop, and the load has to end at the second visit to 7.
TEST(XrefStream, TwoObjectStreamsInsideEachOther)
{
    RawPdf raw;
    raw.obj(1, "<< /Type /Catalog >>");
    const size_t at = raw.here();
    raw.xrefStream(30, {1, 7, 8, 10, 30}, "/Root 1 0 R", {{7, {8, 0}}, {8, {7, 0}}, {10, {7, 1}}});
    OpenDoc d(raw.finish(at));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(describe(d.object(10)), "null");
    EXPECT_EQ(describe(d.object(7)), "null");
    EXPECT_TRUE(d.doc->loading.empty());
}

// Prev may lead from either kind of section to the other, so the kind has to be found out anew at
// each offset.
TEST(XrefStream, SectionChainsMixTablesAndStreams)
{
    {
        // Stream first, then an older classic table.
        RawPdf raw;
        raw.obj(1, "<< /Type /Catalog >>");
        raw.obj(2, "(from table)");
        const size_t tableAt = raw.table({{0, 3}}, "<< /Root 1 0 R >>");
        raw.obj(3, "(from stream)");
        const size_t at = raw.here();
        // Lists only 3 and itself, and has no Root. Object 2 and Root must both come through Prev.
        raw.xrefStream(30, {3, 30}, "/Prev " + std::to_string(tableAt));
        OpenDoc d(raw.finish(at));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(describe(d.object(2)) + " " + describe(d.object(3)), "(from table) (from stream)");
    }
    {
        // Table first, then an older stream.
        RawPdf raw;
        raw.obj(1, "<< /Type /Catalog >>");
        raw.obj(2, "(from stream)");
        const size_t streamAt = raw.here();
        raw.xrefStream(30, {1, 2, 30}, "/Root 1 0 R");
        raw.obj(3, "(from table)");
        // Lists object 3 alone, so the rest has to come from the older stream.
        const size_t at = raw.table({{3, 1}}, "<< /Prev " + std::to_string(streamAt) + " >>");
        OpenDoc d(raw.finish(at));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(describe(d.object(2)) + " " + describe(d.object(3)), "(from stream) (from table)");
    }
}

// Object 2 is in all three sections, 3 in two and 4 in one, so each expected value shows one step
// of the order.
TEST(XrefStream, HybridFileOrder)
{
    // The table beats its XRefStm stream, which beats the older Prev section.
    RawPdf raw;
    raw.obj(1, "<< /Type /Catalog >>");
    raw.obj(2, "(2 old)");
    raw.obj(3, "(3 old)");
    raw.obj(4, "(4 old)");
    const size_t olderAt = raw.table({{0, 5}}, "<< /Root 1 0 R >>");
    raw.obj(2, "(2 stream)");
    raw.obj(3, "(3 stream)");
    const size_t streamAt = raw.here();
    // Written before object 2 is added once more, so this section keeps the offset of "(2 stream)"
    // while the table below records that of "(2 table)".
    raw.xrefStream(30, {2, 3, 30}, "");
    raw.obj(2, "(2 table)");
    const size_t at = raw.table({{2, 1}}, "<< /XRefStm " + std::to_string(streamAt) + " /Prev " +
                                              std::to_string(olderAt) + " >>");
    OpenDoc d(raw.finish(at));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(describe(d.object(2)) + " " + describe(d.object(3)) + " " + describe(d.object(4)),
              "(2 table) (3 stream) (4 old)");
}

TEST(XrefStream, IndirectLengthInsideItsOwnSection)
{
    // The stream's Length names object 5, which only this stream lists: the
    // open finds the data by "endstream", and object 5 still reads afterwards.
    RawPdf raw;
    raw.obj(1, "<< /Type /Catalog >>");
    raw.obj(5, "42");
    const size_t at = raw.here();
    // Two rows of 5 bytes, for objects 1 and 5. The scan also takes in the line feed before
    // "endstream", an incomplete third row that Index does not ask for.
    const std::string rows =
        bigEndian(1, 1) + bigEndian(raw.offsets[1], 4) + bigEndian(1, 1) + bigEndian(raw.offsets[5], 4);
    raw.stream(6, "<< /Type /XRef /W [1 4 0] /Index [1 1 5 1] /Root 1 0 R", rows, "5 0 R");
    const std::string bytes = raw.finish(at);
    OpenDoc d(bytes);
    ASSERT_TRUE(d.ok) << d.error;
    // Object 5 could not be found while its own section was being read. That miss must not be
    // remembered, or it would be null here.
    EXPECT_EQ(describe(d.object(5)), "42");
}

// Plain recursion along this chain could exhaust the call stack, so the depth has to be limited
// and not just checked for loops: no object occurs twice here.
TEST(XrefStream, LongChainOfNestedLoadsStaysShallow)
{
    // Object stream k's Length lives in object stream k + 1, thousands deep:
    // each load would start the next. The nesting stops early and the data is
    // found by "endstream" instead.
    constexpr int kChain = 5000;
    RawPdf raw;
    raw.obj(1, "<< /Type /Catalog >>");
    std::vector<int> listed = {1};
    std::map<int, std::pair<int, int>> members;
    for (int k = 0; k < kChain; ++k) {
        // Streams take the numbers 100 to 5099, their members 5100 to 10099, and the
        // cross-reference stream is 10100.
        const int stream = 100 + k;
        const int member = 100 + kChain + k;
        const auto [data, first] = TestPdf::objectStreamData({{member, std::to_string(k)}});
        // Stream 100 holds member 5100 and takes its Length from 5101, which is in stream 101. The
        // last one names 10100, the cross-reference stream, which is no number.
        const std::string length = std::to_string(member + 1) + " 0 R";
        raw.stream(stream, "<< /Type /ObjStm /N 1 /First " + std::to_string(first), data, length.c_str());
        listed.push_back(stream);
        members[member] = {stream, 0};
    }
    for (int k = 0; k < kChain; ++k)
        listed.push_back(100 + kChain + k);
    listed.push_back(100 + 2 * kChain);
    const size_t at = raw.here();
    raw.xrefStream(100 + 2 * kChain, listed, "/Root 1 0 R", members);
    OpenDoc d(raw.finish(at));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(describe(d.object(100 + kChain)), "0");
    EXPECT_TRUE(d.doc->loading.empty());
    // Member 9100 is in stream 4100, far down the chain. It must read correctly after the first
    // lookup has already given up on deeper loads.
    EXPECT_EQ(describe(d.object(100 + kChain + 4000)), "4000");
}

} // namespace
