/*
 * Checks how PdfLexer turns bytes into PdfObject values, and the lookup and number conversions
 * that go with them. Most parsing tests compare the describe() text of a result, then the lexer's
 * own state: pos, ended and depth. That state carries over from one parseObject call to the next,
 * so ended stays set until a caller clears it. Damaged input yields a partial value with ended
 * set, and nesting and value counts are bounded so that junk cannot run on without end.
 */
#include "pdf/PdfObject.h"

#include "tests/pdf/PdfDescribe.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace LpPdf;
using TestPdf::describe;

namespace {

struct ParseCase {
    const char* name;
    std::string input;
    bool allowRefs;
    // Bytes outside printable ASCII and the backslash appear here as \xHH, so one input backslash
    // reads \x5C.
    const char* expected; // describe() of the first object
    // Whether the lexer ran into the end of the data, which can happen during lookahead even if
    // the value itself is complete.
    bool ended;
    // Offset of the first byte not consumed; a failed try at a reference must put it back after
    // the first number.
    int posAfter; // -1: not checked
};

// Some rows worked through: in \0053 the octal escape takes 005 and leaves 3 as text, while \777
// is 511 and keeps the low eight bits, 255. A lone hex digit 4 is padded to 40, the at sign. With
// references allowed, "12 0" looks ahead for R, hits the end and returns to offset 2 with ended
// set. For the same reason "[1 2" loses its 2: the lookahead after 1 sets ended, and the array
// closes with what it has.
const ParseCase kParseCases[] = {
    // Names
    {"name hex escape", "/A#20B ", true, "/A B", false, 6},
    {"name short escape", "/A#2 ", true, "/A#2", false, -1},
    {"name escape at start", "/#41 ", true, "/A", false, -1},
    {"name bad hex", "/A#zz ", true, "/A#zz", false, -1},
    {"empty name", "/ 1", true, "/", false, 1},
    {"name ends data", "/Type", true, "/Type", true, 5},
    // Literal strings
    {"nested parens", "(a(b)c)", true, "(a(b)c)", false, 7},
    {"octal three digits", "(\\101)", true, "(A)", false, -1},
    {"octal stops at three", "(\\0053)", true, "(\\x053)", false, -1},
    {"octal wraps", "(\\777)", true, "(\\xFF)", false, -1},
    {"unknown escape", "(\\q)", true, "(q)", false, -1},
    {"escaped parens", "(\\(\\)\\\\)", true, "(()\\x5C)", false, -1},
    {"named escapes", "(\\b\\f\\n\\r\\t)", true, "(\\x08\\x0C\\x0A\\x0D\\x09)", false, -1},
    {"continuation LF", "(ab\\\ncd)", true, "(abcd)", false, -1},
    {"continuation CR LF", "(ab\\\r\ncd)", true, "(abcd)", false, -1},
    {"continuation CR", "(ab\\\rcd)", true, "(abcd)", false, -1},
    {"unterminated string", "(abc", true, "(abc)", true, -1},
    {"dangling backslash", "(ab\\", true, "(ab)", true, -1},
    // Hexadecimal strings
    {"hex Hello", "<48656C6C6F>", true, "(Hello)", false, 12},
    {"hex spaces lower case", "<48 65 6c>", true, "(Hel)", false, -1},
    {"hex odd digit", "<4>", true, "(@)", false, -1},
    {"hex empty", "<>", true, "()", false, 2},
    {"hex unterminated", "<4142", true, "(AB)", true, -1},
    {"hex junk ignored", "<4x1>", true, "(A)", false, -1},
    // Numbers and keywords
    {"plus dot", "+.5 ", true, "0.5", false, -1},
    {"minus dot", "-.5 ", true, "-0.5", false, -1},
    {"two dots", "1.2.3 ", true, "1.2", false, -1},
    {"trailing dot", "5. ", true, "5", false, -1},
    {"double minus", "--1 ", true, "kw:--1", false, -1},
    {"inner minus", "1-2 ", true, "kw:1-2", false, -1},
    {"lone plus", "+ ", true, "kw:+", false, -1},
    {"exponent", "1e5 ", true, "kw:1e5", false, -1},
    {"capital True", "True ", true, "kw:True", false, -1},
    {"true", "true ", true, "true", false, -1},
    {"false", "false ", true, "false", false, -1},
    {"null", "null ", true, "null", false, -1},
    {"number at end", "42", true, "42", true, 2},
    {"huge number", std::string(400, '9') + " ", false, "inf", false, -1},
    {"integer then end counts as end", "7 ", true, "7", true, 1},
    {"delimiter keyword", "] ", true, "kw:]", false, 1},
    {"brace keyword", "{", true, "kw:{", false, 1},
    {"comment skipped", "% note\r\n 7 /X", true, "7", false, -1},
    {"empty data", "", true, "null", true, 0},
    {"only a comment", "%%EOF", true, "null", true, 5},
    // References
    {"reference", "12 0 R ", true, "12 0 R", false, 6},
    {"negative reference", "-5 0 R ", true, "-5 0 R", false, -1},
    {"reference at end", "12 0 R", true, "12 0 R", false, 6},
    {"reference then delimiter", "12 0 R/A", true, "12 0 R", false, 6},
    {"R glued to word", "12 0 Rx", true, "12", false, 2},
    {"generation at end", "12 0", true, "12", true, 2},
    {"generation then end space", "12 0 ", true, "12", true, 2},
    {"real object number", "1.5 0 R", true, "1.5", false, 3},
    {"real generation", "1 0.5 R", true, "1", false, 1},
    {"delimiter after number", "12 /X", true, "12", false, 2},
    {"references off", "12 0 R", false, "12", false, 2},
    {"huge object number", "99999999999 0 R", true, "-2147483648 0 R", false, -1},
    // Containers
    {"nested arrays", "[1 [2 [3]]]", true, "[1 [2 [3]]]", false, 11},
    {"array of refs", "[1 0 R 2 0 R]", true, "[1 0 R 2 0 R]", false, -1},
    {"non-name key dropped", "<< /A 1 2 /B 3 >>", true, "<< /A 1 /B 3 >>", false, -1},
    {"duplicate keys kept", "<< /K /V /K /W >>", true, "<< /K /V /K /W >>", false, -1},
    {"dict unterminated", "<< /A 1 /B", true, "<< /A 1 >>", true, -1},
    {"dict value missing", "<< /A 1 /B ", true, "<< /A 1 >>", true, -1},
    {"array unterminated keeps last", "[1 2", false, "[1 2]", true, -1},
    {"array unterminated, reference tried", "[1 2", true, "[1]", true, -1},
    {"empty dict at end", "<<", true, "<< >>", true, 2},
    {"dict glued", "<</A[1]/B<</C(x)>>>>", true, "<< /A [1] /B << /C (x) >> >>", false, -1},
};

TEST(Lexer, ParsesEdgeCases)
{
    for (const ParseCase& c : kParseCases) {
        PdfLexer lex(c.input);
        const PdfObject o = lex.parseObject(c.allowRefs);
        EXPECT_EQ(describe(o), c.expected) << c.name;
        EXPECT_EQ(lex.ended, c.ended) << c.name;
        // Each way out of a nested value must undo its depth count, or later objects would meet
        // the nesting limit too early.
        EXPECT_EQ(lex.depth, 0) << c.name;
        if (c.posAfter >= 0) {
            EXPECT_EQ(lex.pos, static_cast<uint64_t>(c.posAfter)) << c.name;
        }
    }
}

// With references off, each call consumes one word and leaves pos behind it, so three calls see
// 12, 0 and R apart. R touches the end of the data, which sets ended.
TEST(Lexer, ReferenceWordsReadSeparatelyWithoutRefs)
{
    const std::string data = "12 0 R";
    PdfLexer lex(data);
    EXPECT_EQ(describe(lex.parseObject(false)), "12");
    EXPECT_EQ(describe(lex.parseObject(false)), "0");
    EXPECT_EQ(describe(lex.parseObject(false)), "kw:R");
    EXPECT_TRUE(lex.ended);
}

TEST(Lexer, StringsKeepZeroBytes)
{
    // The explicit length of 5 keeps the zero byte; without it the string would be cut off after
    // "(a".
    const std::string data = std::string("(a\0b)", 5);
    PdfLexer lex(data);
    EXPECT_EQ(lex.parseObject(true).text, std::string("a\0b", 3));
}

// Wraps the number 7 in the given count of arrays, so levels = 2 gives [[7]].
std::string nestedArrays(int levels)
{
    return std::string(levels, '[') + "7" + std::string(levels, ']');
}

TEST(Lexer, NestingLimit)
{
    {
        // The 63 arrays and the 7 inside make 64 nested values, the deepest input that still
        // parses whole.
        const std::string data = nestedArrays(63);
        PdfLexer lex(data);
        const PdfObject o = lex.parseObject(true);
        EXPECT_FALSE(lex.ended);
        const PdfObject* inner = &o;
        while (inner->kind == Array && !inner->items.empty())
            inner = &inner->items[0];
        EXPECT_EQ(describe(*inner), "7");
    }
    {
        // One array more makes the 7 the 65th nested value. All 64 arrays survive, but the
        // innermost holds a null in place of the number, and ended is set.
        const std::string data = nestedArrays(64);
        PdfLexer lex(data);
        const PdfObject o = lex.parseObject(true);
        EXPECT_TRUE(lex.ended);
        const PdfObject* inner = &o;
        int levels = 0;
        // Follows first items downwards and counts arrays; it stops at the first value that is not
        // an array or is empty.
        while (inner->kind == Array && !inner->items.empty()) {
            inner = &inner->items[0];
            ++levels;
        }
        EXPECT_EQ(levels, 64);
        EXPECT_EQ(inner->kind, Null);
        EXPECT_EQ(lex.depth, 0);
    }
    {
        // Far deeper input stays within the limit instead of recursing on.
        const std::string data = std::string(100000, '[') + std::string(100000, '<');
        PdfLexer lex(data);
        lex.parseObject(true);
        EXPECT_TRUE(lex.ended);
        EXPECT_EQ(lex.depth, 0);
    }
}

TEST(Lexer, OneObjectHoldsBoundedValues)
{
    // A page tree's largest Kids array parses whole ...
    std::string kids = "[";
    // Each reference takes three words, yet it must count as one value of the array.
    for (int i = 1; i <= 100001; ++i)
        kids += std::to_string(i) + " 0 R ";
    kids += "]";
    PdfLexer kidsLex(kids);
    EXPECT_EQ(kidsLex.parseObject(true).items.size(), 100001u);
    EXPECT_FALSE(kidsLex.ended);

    // ... while inflated junk of millions of values stops like truncated data.
    // (Keys that are not names are parsed and dropped, so the junk costs no memory here.)
    std::string junk = "<<";
    for (int i = 0; i < 1100000; ++i)
        junk += " 0";
    // The /A entry lies behind the junk, so finding it would mean that the parser had read past
    // its budget. The final 5 serves as the next top-level object.
    junk += " /A 1 >> 5";
    PdfLexer lex(junk);
    const PdfObject o = lex.parseObject(false);
    EXPECT_EQ(o.kind, Dict);
    EXPECT_TRUE(lex.ended);
    EXPECT_EQ(o.get("A"), nullptr);
    // The budget belongs to one top-level object: the next one parses normally.
    lex.ended = false;
    // Steps onto the last byte, the 5; ended must be cleared as well, because parsing does not
    // reset it.
    lex.pos = junk.size() - 1;
    EXPECT_EQ(describe(lex.parseObject(false)), "5");
}

// Containers look at ended at different moments: a dictionary stops before it stores an entry,
// whereas an array first keeps the item it has read and then stops. That gives an empty dictionary
// but an array of one item.
TEST(Lexer, EndedIsSticky)
{
    const std::string dict = "<< /A 1 /B 2 >>";
    PdfLexer dictLex(dict);
    dictLex.ended = true;
    EXPECT_EQ(describe(dictLex.parseObject(true)), "<< >>");
    const std::string array = "[1 2 3]";
    PdfLexer arrayLex(array);
    arrayLex.ended = true;
    EXPECT_EQ(describe(arrayLex.parseObject(true)), "[1]");
}

TEST(Lexer, SkipSpaceAndTokens)
{
    // One comment ends at a carriage return and the other at a line feed, so skipSpace has to
    // accept both and carry on to the a.
    const std::string data = " \t\r\n\f%c1\r%c2\nabc/d";
    std::string withNul = data;
    withNul.insert(0, 1, '\0');
    PdfLexer lex(withNul);
    lex.skipSpace();
    EXPECT_EQ(withNul[lex.pos], 'a');
    EXPECT_EQ(lex.readToken(), "abc");
    EXPECT_FALSE(lex.ended);
    // readToken stops in front of the slash without consuming it, so the test steps over it by
    // hand.
    ++lex.pos;
    EXPECT_EQ(lex.readToken(), "d");
    EXPECT_TRUE(lex.ended);
}

TEST(Lexer, CharacterClasses)
{
    for (int c = 0; c < 256; ++c) {
        // Vertical tab, code 11, is deliberately absent: it is not white space in PDF.
        const bool space = c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
        const bool delimiter = std::string("%()/<>[]{}").find(static_cast<char>(c)) != std::string::npos && c != 0;
        EXPECT_EQ(isPdfSpace(static_cast<unsigned char>(c)), space) << c;
        EXPECT_EQ(isDelimiter(static_cast<unsigned char>(c)), delimiter) << c;
    }
}

TEST(Object, GetTakesFirstExactKey)
{
    // /KK stands first to catch a match by prefix, and /k differs from /K only in case. Of the two
    // /K entries the earlier one, 2, wins.
    const std::string data = "<< /KK 1 /K 2 /K 3 /k 4 >>";
    PdfLexer lex(data);
    const PdfObject d = lex.parseObject(true);
    ASSERT_NE(d.get("K"), nullptr);
    EXPECT_EQ(d.get("K")->number, 2);
    EXPECT_EQ(d.get("k")->number, 4);
    EXPECT_EQ(d.get("KKK"), nullptr);
    EXPECT_EQ(d.get(""), nullptr);
    EXPECT_EQ(d.items[0].get("K"), nullptr); // not a Dict
}

// The three conversions treat values out of range differently. toInt32 drops the fraction and
// gives INT32_MIN for whatever does not fit, NaN included. toUInt64 turns negatives into 0 and
// saturates at the top. toFileOffset does the same at the top but maps negatives to all ones, so
// -1 becomes an offset beyond any real file instead of its start.
TEST(Object, NumberConversions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        double v;
        int32_t asInt32;
        uint64_t asUInt64;
        uint64_t asOffset;
    };
    const uint64_t allOnes = std::numeric_limits<uint64_t>::max();
    const Row rows[] = {
        {"positive fraction", 3.9, 3, 3, 3},
        {"negative fraction", -3.9, -3, 0, allOnes},
        {"int32 max", 2147483647.0, 2147483647, 2147483647u, 2147483647u},
        {"past int32 max", 2147483648.0, INT32_MIN, 2147483648u, 2147483648u},
        {"int32 min", -2147483648.0, INT32_MIN, 0, allOnes},
        {"below int32 min", -3e9, INT32_MIN, 0, allOnes},
        {"2^63", 9223372036854775808.0, INT32_MIN, uint64_t(1) << 63, uint64_t(1) << 63},
        {"2^64 saturates", 18446744073709551616.0, INT32_MIN, allOnes, allOnes},
        {"NaN", nan, INT32_MIN, 0, 0},
        {"infinity", inf, INT32_MIN, allOnes, allOnes},
        {"minus one", -1.0, -1, 0, allOnes},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(toInt32(r.v), r.asInt32) << r.name;
        EXPECT_EQ(toUInt64(r.v), r.asUInt64) << r.name;
        EXPECT_EQ(toFileOffset(r.v), r.asOffset) << r.name;
    }
}

TEST(Object, DecimalsReadAsTheNearestDouble)
{
    // Short decimals take a shortcut; it must give the very double that a
    // correctly rounded conversion gives, at every length and point position.
    std::mt19937_64 random(7);
    // The generator has a fixed seed, so a failing text comes up again on the next run.
    for (int n = 0; n < 200000; ++n) {
        const int digits = 1 + int(random() % 17);
        std::string t = (random() % 4 == 0) ? "-" : "";
        // For three digits this ranges from -1 to 3: 0 puts the point before the first digit, as
        // in .123, and 3 puts it after the last, as in 123.
        const int point = int(random() % (digits + 2)) - 1; // -1: no point
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                t += '.';
            t += char('0' + random() % 10);
        }
        if (point == digits)
            t += '.';
        const bool negative = t[0] == '-';
        double expected = 0;
        const char* first = t.data() + (negative ? 1 : 0);
        std::from_chars(first, t.data() + t.size(), expected, std::chars_format::fixed);
        expected = negative ? -expected : expected;
        const double got = decimalPrefixValue(t);
        // Comparing the bytes catches an error in the last bit and also tells -0.0 from 0.0, which
        // == would not: "-0" has to give negative zero.
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << t << ": " << got << " vs " << expected;
    }
}

} // namespace
