/*
 * Checks how pages are found and how they take over attributes from their ancestors. Each test
 * writes numbered objects with PdfBuilder, opens the result through OpenDoc, then either walks
 * down the Kids arrays with collectPages or climbs the Parent links with getInherited. The two
 * directions use separate links, so a test may give a tree without Parent entries or a Parent
 * chain that no Kids array confirms. Both walks must end on loops and on links to objects that do
 * not exist.
 */
#include "pdf/PdfDoc.h"

#include "tests/common/OpenDoc.h"
#include "tests/pdf/PdfDescribe.h"

#include <gtest/gtest.h>

using namespace LpPdf;
using TestPdf::OpenDoc;
using TestPdf::PdfBuilder;

namespace {

// The pages below the catalog's Pages entry; each page reported by its Name
// entry (or "?"), joined with spaces.
std::string pageNames(OpenDoc& d)
{
    const PdfObject* catalog = d.doc->resolve(&d.doc->root);
    const PdfObject* tree = catalog ? d.doc->resolve(catalog->get("Pages")) : nullptr;
    std::vector<const PdfObject*> pages;
    // Nodes are told apart by address: two references to one object give the same pointer and
    // count once, while two equal inline dictionaries count twice.
    std::set<const PdfObject*> visited;
    d.doc->collectPages(tree, pages, visited, 0);
    std::string out;
    for (const PdfObject* p : pages) {
        const PdfObject* name = p->get("Name");
        out += (out.empty() ? "" : " ") + (name ? name->text : std::string("?"));
    }
    return out;
}

TEST(Pages, TreeShapes)
{
    struct Row {
        const char* name;
        std::map<int, std::string> objects; // 2 is the tree root
        const char* expected;
    };
    // Pages come out depth first, in Kids order. A Kids array makes a node intermediate unless its
    // Type is Page; a Kids entry of another kind, such as 7, leaves it a page. An empty array is
    // still an array, so that node yields nothing.
    const Row rows[] = {
        {"two levels",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"},
          {3, "<< /Type /Pages /Kids [5 0 R 6 0 R] >>"},
          {4, "<< /Type /Page /Name /C >>"},
          {5, "<< /Type /Page /Name /A >>"},
          {6, "<< /Type /Page /Name /B >>"}},
         "A B C"},
        {"same page listed twice", {{2, "<< /Kids [3 0 R 3 0 R] >>"}, {3, "<< /Type /Page /Name /A >>"}}, "A"},
        {"kid points back to an ancestor",
         {{2, "<< /Kids [3 0 R] >>"}, {3, "<< /Kids [2 0 R 4 0 R] >>"}, {4, "<< /Name /A >>"}},
         "A"},
        {"root is a page", {{2, "<< /Type /Page /Name /R >>"}}, "R"},
        {"page with a Kids array", {{2, "<< /Type /Page /Name /R /Kids [3 0 R] >>"}, {3, "<< /Name /X >>"}}, "R"},
        {"empty Kids", {{2, "<< /Type /Pages /Kids [] /Name /N >>"}}, ""},
        {"Kids not an array", {{2, "<< /Type /Pages /Kids 7 /Name /N >>"}}, "N"},
        {"Kids by reference", {{2, "<< /Kids 3 0 R >>"}, {3, "[4 0 R]"}, {4, "<< /Name /A >>"}}, "A"},
        {"inline kids are distinct", {{2, "<< /Kids [<< /Name /A >> << /Name /A >>] >>"}}, "A A"},
        {"kids that are not dictionaries", {{2, "<< /Kids [1 (x) 99 0 R null 3 0 R] >>"}, {3, "<< /Name /A >>"}}, "A"},
        {"tree root missing", {}, ""},
    };
    for (const Row& r : rows) {
        PdfBuilder b;
        b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        for (const auto& [num, body] : r.objects)
            b.add(num, body);
        OpenDoc d(b.build());
        ASSERT_TRUE(d.ok) << r.name;
        EXPECT_EQ(pageNames(d), r.expected) << r.name;
    }
}

// Object 2 is the root of a chain of intermediate nodes; the page hangs at depth.
std::string chainToPageAt(int depth)
{
    // For depth 2, objects 2 and 3 are intermediate nodes and object 4 is the page.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (int i = 0; i < depth; ++i)
        b.add(2 + i, "<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] >>");
    b.add(2 + depth, "<< /Type /Page /Name /Deep >>");
    return b.build();
}

TEST(Pages, DepthLimit)
{
    // The root counts as depth 0, so a page 64 links below it is found and one 65 links below is
    // dropped without an error.
    OpenDoc at64(chainToPageAt(64));
    EXPECT_EQ(pageNames(at64), "Deep");
    OpenDoc at65(chainToPageAt(65));
    EXPECT_EQ(pageNames(at65), "");
}

TEST(Pages, PageCountLimit)
{
    // The kids are written inline so that each has its own address; repeated references to one
    // object would collapse into a single page.
    std::string kids;
    for (int i = 0; i < 100100; ++i)
        kids += "<<>>"; // a node without Kids counts as a page
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] >>");
    OpenDoc d(b.build());
    ASSERT_TRUE(d.ok);
    std::vector<const PdfObject*> pages;
    std::set<const PdfObject*> visited;
    d.doc->collectPages(d.doc->getObject(2), pages, visited, 0);
    // The walk stops at 100001 pages and leaves the last 99 nodes out.
    EXPECT_EQ(pages.size(), 100001u);
}

TEST(Pages, InheritedAttributes)
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /MediaBox [0 0 10 20] /Rotate 90 /Kids [3 0 R 4 0 R 5 0 R] >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    // An explicit null on the page itself ends the search, so the parent's box is not used.
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox null >>");
    // Pages 5 and 6 name each other as Parent and neither has a box, so the climb has to give up
    // by itself.
    b.add(5, "<< /Type /Page /Parent 6 0 R >>");
    b.add(6, "<< /Parent 5 0 R >>"); // a Parent loop
    b.add(7, "<< >>");
    b.add(8, "<< /Parent 7 0 R >>");
    b.add(9, "<< /Parent 99 0 R >>");
    OpenDoc d(b.build());
    ASSERT_TRUE(d.ok);
    const PdfObject* box = d.doc->getInherited(d.doc->getObject(3), "MediaBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TestPdf::describe(*box), "[0 0 10 20]");
    // Not resolved: the value is returned as found.
    const PdfObject* own = d.doc->getInherited(d.doc->getObject(4), "MediaBox");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->kind, Null);
    EXPECT_EQ(d.doc->getInherited(d.doc->getObject(5), "MediaBox"), nullptr);
    EXPECT_EQ(d.doc->getInherited(d.doc->getObject(8), "MediaBox"), nullptr); // stops at the empty dictionary
    EXPECT_EQ(d.doc->getInherited(d.doc->getObject(9), "MediaBox"), nullptr);
    EXPECT_EQ(d.doc->getInherited(nullptr, "MediaBox"), nullptr);
}

// Page 100 whose MediaBox stands only on its ancestor number `ancestor`.
std::unique_ptr<OpenDoc> pageWithBoxOnAncestor(int ancestor)
{
    PdfBuilder b;
    // The page serves as its own tree root, since only the climb through Parent matters here.
    b.add(1, "<< /Type /Catalog /Pages 100 0 R >>");
    b.add(100, "<< /Type /Page /Parent 101 0 R >>");
    // With ancestor = 2 the chain runs 100, 101, 102; object 102 carries the box and has no
    // Parent.
    for (int i = 1; i <= ancestor; ++i) {
        const std::string parent = i < ancestor ? " /Parent " + std::to_string(101 + i) + " 0 R" : "";
        const std::string box = i == ancestor ? " /MediaBox [0 0 1 1]" : "";
        b.add(100 + i, "<< /Type /Pages" + parent + box + " >>");
    }
    return std::make_unique<OpenDoc>(b.build());
}

TEST(Pages, InheritanceReachesThirtyOneAncestors)
{
    // The page and 31 ancestors make 32 dictionaries searched; a box on the 32nd ancestor would
    // need a 33rd.
    auto near = pageWithBoxOnAncestor(31);
    EXPECT_NE(near->doc->getInherited(near->doc->getObject(100), "MediaBox"), nullptr);
    auto far = pageWithBoxOnAncestor(32);
    EXPECT_EQ(far->doc->getInherited(far->doc->getObject(100), "MediaBox"), nullptr);
}

} // namespace
