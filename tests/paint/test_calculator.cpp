// The calculator of type 4 functions: parsing into blocks, every operator, the
// rules for missing operands and the limits on nesting and stack size.

#include "paint/Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace LpPdf;

namespace {

// Parses text the way makeFunction does (from after the first brace) and runs
// it on the given stack; the stack afterwards, bottom first.
bool parse(const std::string& text, Func& f)
{
    f.program.assign(1, CodeBlock());
    size_t position = text.find('{') + 1;
    return parseCalculator(text, position, f, 0, 0);
}

std::vector<double> run(const std::string& text, const std::vector<double>& stackIn)
{
    Func f;
    EXPECT_TRUE(parse(text, f)) << text;
    CalcStack stack;
    for (double v : stackIn)
        stack.values[stack.size++] = v;
    runBlock(f, 0, stack, 0);
    return std::vector<double>(stack.values, stack.values + stack.size);
}

struct Case {
    const char* program;
    std::vector<double> in;
    std::vector<double> out;
};

void expectRuns(const std::vector<Case>& cases, double tolerance = 1e-12)
{
    for (const Case& c : cases) {
        const std::vector<double> got = run(c.program, c.in);
        ASSERT_EQ(got.size(), c.out.size()) << c.program;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.out[i], tolerance) << c.program << " value " << i;
    }
}

std::string nestedBraces(int levels)
{
    return "{ " + std::string(levels, '{') + " 1 " + std::string(levels, '}') + " }";
}

} // namespace

TEST(Calculator, ArithmeticAndMissingOperands)
{
    expectRuns({
        {"{ 2 3 add }", {}, {5}},
        {"{ 1 add }", {}, {1}}, // the missing operand reads as 0
        {"{ 5 sub }", {}, {-5}},
        {"{ 7 2 sub }", {}, {5}},
        {"{ 3 4 mul }", {}, {12}},
        {"{ 7 2 div }", {}, {3.5}},
        {"{ 1 0 div }", {}, {0}},
        {"{ 7 2 idiv }", {}, {3}},
        {"{ -7 2 idiv }", {}, {-3}},
        {"{ 7 0.5 idiv }", {}, {0}}, // the divisor truncates to 0
        {"{ -7 2 mod }", {}, {-1}},
        {"{ 7 0 mod }", {}, {0}},
        {"{ 3 abs -3 abs }", {}, {3, 3}},
        {"{ 2.2 ceiling -2.2 ceiling 2.7 floor -2.2 floor }", {}, {3, -2, 2, -3}},
        {"{ 2.5 round -2.5 round -2.7 truncate 2.7 cvi 2.7 cvr }", {}, {3, -2, -2, 2, 2.7}},
        {"{ 16 sqrt -4 sqrt }", {}, {4, 0}},
        {"{ exp 2 3 exp }", {}, {1, 8}},
        {"{ cos }", {}, {1}},
        {"{ log }", {}, {-30}},
    });
    const std::vector<double> neg = run("{ neg }", {});
    ASSERT_EQ(neg.size(), 1u);
    EXPECT_TRUE(neg[0] == 0 && std::signbit(neg[0]));
}

TEST(Calculator, AnglesAndLogarithms)
{
    expectRuns(
        {
            {"{ 30 sin }", {}, {0.5}},
            {"{ 60 cos }", {}, {0.5}},
            {"{ 1 -1 atan }", {}, {135}},
            {"{ 0 1 atan }", {}, {0}},
            {"{ -1 0 atan }", {}, {270}},
            {"{ 0 ln }", {}, {std::log(1e-30)}},
            {"{ 1 ln 1000 log }", {}, {0, 3}},
        },
        1e-9);
}

TEST(Calculator, ComparisonsAndBits)
{
    expectRuns({
        {"{ 1 2 lt 2 1 lt 2 2 le 3 2 gt 2 2 ge 2 2 eq 2 3 ne }", {}, {1, 0, 1, 1, 1, 1, 1}},
        {"{ true false }", {}, {1, 0}},
        {"{ 12 10 and 12 10 or 12 10 xor }", {}, {8, 14, 6}},
        {"{ 1 4 bitshift -16 -2 bitshift 1 68 bitshift }", {}, {16, -4, 16}},
        {"{ not }", {}, {1}},
        {"{ 0 not 1 not 5 not }", {}, {1, 0, -6}},
    });
}

TEST(Calculator, StackOperators)
{
    expectRuns({
        {"{ 3 1 roll }", {1, 2, 3}, {3, 1, 2}},
        {"{ 3 -1 roll }", {1, 2, 3}, {2, 3, 1}},
        {"{ 4 1 roll }", {1, 2, 3}, {1, 2, 3}}, // more than the stack holds
        {"{ 5 roll }", {}, {}},                // fewer than two: only what exists is popped
        {"{ 2 index }", {1, 2, 3}, {1, 2, 3, 1}},
        {"{ -1 index }", {1, 2}, {1, 2, 0}},
        {"{ 5 index }", {1, 2}, {1, 2, 0}},
        {"{ exch }", {5}, {5, 0}},
        {"{ exch }", {}, {0, 0}},
        {"{ exch }", {1, 2}, {2, 1}},
        {"{ 2 copy }", {1, 2, 3}, {1, 2, 3, 2, 3}},
        {"{ 5 copy }", {1}, {1}},
        {"{ copy }", {}, {}},
        {"{ pop pop dup }", {}, {0}},
    });
}

TEST(Calculator, ConditionalsAndParsing)
{
    std::string huge(400, '9'); // out of double range: reads as infinity
    expectRuns({
        {"{ dup 0.5 gt { pop 1 } { 2 mul } ifelse }", {0.7}, {1}},
        {"{ dup 0.5 gt { pop 1 } { 2 mul } ifelse }", {0.2}, {0.4}},
        {"{ { 5 } if }", {1}, {5}},
        {"{ { 5 } if }", {0}, {}},
        {"{ { 5 } if }", {}, {}},
        {"{ { 5 } { 6 } ifelse }", {}, {6}}, // an empty stack takes the else branch
        {"{ 1 if 2 ifelse }", {}, {1, 2}},  // stray if/ifelse do nothing
        {"{ { 5 } 3 if }", {}, {3}},        // a brace group not taken by if does nothing
        {"{ 1.5.2 +.5 -x 3 ..5 - }", {}, {1.5, 0.5, 3, 0}},
        {"{ 1 foo 2 }", {}, {1, 2}},
        {"{ 1 2 }garbage 3", {}, {1, 2}},
        {"{ 1 2", {}, {1, 2}}, // a missing closing brace ends the block
        {"{\t1\r\n2\f3}", {}, {1, 2, 3}},
    });
    std::vector<double> nanCase = run("{ " + huge + " dup sub { 1 } { 2 } ifelse }", {});
    EXPECT_EQ(nanCase, std::vector<double>{1}) << "NaN counts as not 0";
    std::string withNul("{ 1\0 2 }", 8);
    EXPECT_EQ(run(withNul, {}), (std::vector<double>{1, 2})) << "NUL is white space";
}

TEST(Calculator, BraceNestingLimit)
{
    Func f;
    EXPECT_TRUE(parse(nestedBraces(16), f));
    EXPECT_EQ(f.program.size(), 17u);
    Func g;
    EXPECT_FALSE(parse(nestedBraces(17), g));
}

TEST(Calculator, ProgramSizeIsBounded)
{
    std::string text = "{";
    for (int i = 0; i < 60000; ++i)
        text += " 1 pop";
    Func f;
    EXPECT_FALSE(parse(text + " }", f));
    Func g;
    EXPECT_TRUE(parse("{" + std::string(100000, ' ') + "1 }", g));
}

TEST(Calculator, StackLimitStopsDoubling)
{
    std::string doubling = "{ 1";
    for (int n = 1; n <= 4096; n *= 2)
        doubling += " " + std::to_string(n) + " copy";
    doubling += " 7 }";
    EXPECT_EQ(run(doubling, {}).size(), 1024u);

    // The biggest stack a program can reach: 999 values, copied whole just
    // before the check.
    const std::vector<double> out = run("{ 999 copy 7 }", std::vector<double>(999, 2.0));
    EXPECT_EQ(out.size(), 1998u);
    EXPECT_EQ(out.back(), 2.0);
}

TEST(Calculator, RunDepthAndBadBlocks)
{
    // Blocks nested deeper than the parser allows, built by hand: each pushes
    // 1 and runs the next with a true condition.
    Func f;
    const int levels = 40;
    f.program.resize(levels);
    for (int i = 0; i < levels; ++i) {
        CalcOp one;
        one.opValue = 1;
        CalcOp next;
        next.opKind = OpKind::IfOp;
        next.block = i + 1;
        f.program[i] = {one, one, next};
    }
    CalcStack stack;
    runBlock(f, 0, stack, 0);
    EXPECT_EQ(stack.size, 33) << "blocks at depths 0 to 32 run";

    CalcStack untouched;
    runBlock(f, -1, untouched, 0);
    runBlock(f, levels, untouched, 0);
    EXPECT_EQ(untouched.size, 0);
}
