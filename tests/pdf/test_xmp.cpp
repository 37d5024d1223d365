// Illustrator's XMP thumbnail: finding it in a packet, unwrapping its base64
// and reaching the packet through the catalog.

#include "pdf/PdfXmp.h"

#include "tests/common/OpenDoc.h"
#include "tests/common/XmpFixture.h"

#include <gtest/gtest.h>

using namespace LpPdf;
using namespace TestPdf;

namespace {

// Its 58 bytes leave one byte for the last base64 group, so the encoded text ends in two padding
// signs, which the tests without padding rely on. The space after \xD8 also ends that escape.
const std::string kBytes = "JPEG?\xFF\xD8 not really, but any bytes will do here: 0123456789";

// Sizes may be missing and are then reported as 0, but a size that is present must be a number
// from 1 to kMaxThumbnailSide, or the thumbnail is refused altogether.
TEST(XmpThumbnail, Packets)
{
    const std::string good = base64(kBytes);
    // Mixes both quote styles and puts a line break between attributes, since XML allows either.
    const std::string attributeItem = "<rdf:li xmpGImg:width=\"120\" xmpGImg:height='60' xmpGImg:format=\"JPEG\"\n"
                                      "  xmpGImg:image=\"" + good + "\"/>\n";
    struct Row {
        const char* name;
        std::string xmp;
        bool found;
        int width, height;
    };
    // The second thumbnail's 50 by 50 must not be lent to the first, which has no sizes. White
    // space in the image text is skipped, whether written directly or as a character reference;
    // other foreign characters refuse the image. Five base64 characters are one group of four and
    // one left over, whose six bits cannot make a byte.
    const Row rows[] = {
        {"element form with entity line breaks", xmpPacket(thumbnailItem(good, 256, 128)), true, 256, 128},
        {"attribute form", xmpPacket(attributeItem), true, 120, 60},
        {"plain line breaks and decimal references",
         xmpPacket(thumbnailItem(base64(kBytes, "\r\n") + "&#10;&#13;", 64, 32)), true, 64, 32},
        {"padding left out", xmpPacket(thumbnailItem(good.substr(0, good.find('=')), 9, 9)), true, 9, 9},
        {"the first of two thumbnails, its own sizes only",
         xmpPacket("<rdf:li><xmpGImg:image>" + good + "</xmpGImg:image></rdf:li>" + thumbnailItem(base64("x"), 50, 50)),
         true, 0, 0},
        {"no thumbnail", xmpPacket(""), false, 0, 0},
        {"empty image element", xmpPacket("<rdf:li><xmpGImg:image/></rdf:li>"), false, 0, 0},
        {"empty image text", xmpPacket(thumbnailItem("")), false, 0, 0},
        {"character outside base64", xmpPacket(thumbnailItem(good.substr(0, 20) + "*" + good.substr(20))), false, 0, 0},
        {"entity that is not white space", xmpPacket(thumbnailItem("QUJD&amp;REVG")), false, 0, 0},
        {"data after padding", xmpPacket(thumbnailItem("QQ==QUJD")), false, 0, 0},
        {"a single sextet left over", xmpPacket(thumbnailItem("QUJDR")), false, 0, 0},
        {"huge width", xmpPacket(thumbnailItem(good, 100000, 128)), false, 0, 0},
        {"width past the limit", xmpPacket(thumbnailItem(good, kMaxThumbnailSide + 1, 128)), false, 0, 0},
        {"zero height", xmpPacket(thumbnailItem(good, 256, 0)), false, 0, 0},
        {"width not a number",
         xmpPacket("<rdf:li><xmpGImg:width>wide</xmpGImg:width><xmpGImg:image>" + good + "</xmpGImg:image></rdf:li>"),
         false, 0, 0},
        {"image text cut off", "<xmpGImg:image>" + good, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XmpThumbnail thumb;
        ASSERT_EQ(parseXmpThumbnail(row.xmp, thumb), row.found);
        if (row.found) {
            EXPECT_EQ(thumb.jpeg, kBytes);
            EXPECT_EQ(thumb.width, row.width);
            EXPECT_EQ(thumb.height, row.height);
        } else {
            // A refused thumbnail must leave no bytes behind, even when its image text was good
            // and just a size was wrong.
            EXPECT_TRUE(thumb.jpeg.empty());
        }
    }
}

// Padding is optional for the decoder, so the number of characters in the last group alone has to
// tell how many bytes it holds.
TEST(XmpThumbnail, DecodesEveryTailLength)
{
    // One, two and three bytes in the last group, with and without padding.
    for (const std::string& bytes : {std::string("a"), std::string("ab"), std::string("abc"), kBytes}) {
        for (bool padded : {true, false}) {
            std::string text = base64(bytes);
            // For "abc" and its full group there is no padding, and the erase removes nothing.
            if (!padded)
                text.erase(text.find_last_not_of('=') + 1);
            XmpThumbnail thumb;
            ASSERT_TRUE(parseXmpThumbnail(xmpPacket(thumbnailItem(text)), thumb)) << bytes << padded;
            EXPECT_EQ(thumb.jpeg, bytes);
        }
    }
}

// The limit is inclusive and applies to decoded bytes. The encoded text is longer than the limit
// and has line breaks in it, and still passes; three more bytes, one further base64 group, are too
// many.
TEST(XmpThumbnail, DataBeyondTheLimitIsRefused)
{
    const std::string justRight(kMaxThumbnailBytes, 'j');
    XmpThumbnail thumb;
    EXPECT_TRUE(parseXmpThumbnail(xmpPacket(thumbnailItem(base64(justRight, "\n"))), thumb));
    EXPECT_EQ(thumb.jpeg.size(), kMaxThumbnailBytes);
    EXPECT_FALSE(parseXmpThumbnail(xmpPacket(thumbnailItem(base64(justRight + "abc", "\n"))), thumb));
}

// Follows the reference from the catalog to the metadata object. Whatever is wrong with that
// object means "no thumbnail" and not a document that fails to open.
TEST(XmpThumbnail, ThroughTheCatalog)
{
    const std::string packet = xmpPacket(thumbnailItem(base64(kBytes), 200, 100));
    struct Row {
        const char* name;
        std::string metadata;
        bool found;
    };
    const Row rows[] = {
        {"plain stream", metadataStream(packet), true},
        {"Flate stream", metadataStream(packet, true), true},
        {"stream in a filter the document layer does not decode",
         "<< /Filter /ASCIIHexDecode /Length 4 >>\nstream\n4142\nendstream", false},
        {"dictionary, not a stream", "<< /Type /Metadata >>", false},
        {"stream without a thumbnail", metadataStream(xmpPacket("")), false},
        {"reference to nothing", "6 0 R", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenDoc d(pdfWithMetadataObject(row.metadata));
        // Asserted for the failing rows too, so that a false result below comes from the metadata
        // and not from a broken fixture.
        ASSERT_TRUE(d.ok) << d.error;
        XmpThumbnail thumb;
        ASSERT_EQ(readXmpThumbnail(*d.doc, thumb), row.found);
        if (row.found) {
            EXPECT_EQ(thumb.jpeg, kBytes);
            EXPECT_EQ(thumb.width, 200);
        }
    }
}

} // namespace
