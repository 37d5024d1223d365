// PDF functions: the four types and arrays of functions, evaluated as the
// colour code uses them, plus unusable definitions and hostile sizes.

#include "paint/Function.h"

#include "tests/common/OpenDoc.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace LpPdf;

namespace {

// Outputs start at this value so that the tests see which ones a function wrote.
constexpr double kUnwritten = 7;

// Describes one function as PDF text. An absent stream and an empty one differ: {} in a row leaves
// the function a plain dictionary, while "" makes it a stream without data, as in the "calculator
// empty" row.
struct FnDef {
    std::string body;                  // dictionary text (stream dictionaries without >>)
    std::optional<std::string> stream; // stream data when the function is a stream
    std::map<int, std::string> extra;  // further objects from 3 on

    // Left implicit on purpose of use: the tables write definitions as bare braces inside their
    // rows, which an explicit constructor would not accept.
    FnDef(std::string b, std::optional<std::string> s = std::nullopt, std::map<int, std::string> e = {})
        : body(std::move(b)), stream(std::move(s)), extra(std::move(e))
    {
    }
};

// Builds object 2 of a small document and the function from it.
struct Built {
    // Declared before f, so it is destroyed after it; the function never outlives the document it
    // was built from.
    std::unique_ptr<TestPdf::OpenDoc> doc;
    FuncPtr f;
    explicit Built(const FnDef& def)
    {
        // The definition is object 2 and further objects start at 3, so a definition can refer to
        // 3 0 R, or to itself as 2 0 R.
        TestPdf::PdfBuilder b = TestPdf::catalogueOnly();
        if (def.stream)
            b.addStream(2, def.body, *def.stream);
        else
            b.add(2, def.body);
        for (const auto& [num, body] : def.extra)
            b.add(num, body);
        doc = std::make_unique<TestPdf::OpenDoc>(b.build());
        // Building starts from a reference, not from the object itself, so each test also covers
        // resolving it. An unusable definition leaves f null, which callers check before
        // evaluating.
        PdfObject ref = TestPdf::parse("2 0 R");
        f = makeFunction(doc->opened(), &ref, 0);
    }
};

// The buffer has 24 slots but the function is told of 16 by default. The eight beyond stay at
// kUnwritten unless something writes past the capacity it was given.
std::vector<double> eval(const Func& f, const std::vector<double>& in, int capacity = 16)
{
    std::vector<double> out(24, kUnwritten);
    evalFunction(f, in.data(), static_cast<int>(in.size()), out.data(), capacity);
    return out;
}

struct EvalRow {
    const char* name;
    FnDef def;
    std::vector<double> in;
    std::vector<double> out; // the first outputs; the rest must stay unwritten
};

void expectEvals(const std::vector<EvalRow>& rows)
{
    for (const EvalRow& row : rows) {
        Built b(row.def);
        ASSERT_TRUE(b.f) << row.name;
        const std::vector<double> got = eval(*b.f, row.in);
        for (size_t i = 0; i < got.size(); ++i) {
            // Slots after the listed outputs must still hold 7, so one output too many fails just
            // like a wrong value, and an empty list means that nothing is written. For the same
            // reason a row cannot usefully expect 7 itself.
            const double want = i < row.out.size() ? row.out[i] : kUnwritten;
            EXPECT_NEAR(got[i], want, 1e-9) << row.name << " output " << i;
        }
    }
}

// Without /N the exponent is 1, so this gives x and kRamp10 gives 10 + x; the whole part of a
// result tells which one ran. Neither has a domain, so inputs outside 0..1 pass through unclamped.
const char* kRamp = "<< /FunctionType 2 /C0 [0] /C1 [1] >>";
const char* kRamp10 = "<< /FunctionType 2 /C0 [10] /C1 [11] >>";

// Splits 0..1 at 0.5 and stretches each half back to 0..1 for its function. The second argument
// adds further dictionary entries, such as a range.
std::string stitching(const std::string& functions, const std::string& more = "")
{
    return "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [" + functions + "] " +
           more + ">>";
}

} // namespace

TEST(Function, Exponential)
{
    // Each output is C0 + x^N * (C1 - C0), so 0.25 between red and blue gives 0.75 0 0.25. A
    // negative x with a fractional N has no real power, and the result is C0 instead of NaN. Where
    // C1 is shorter than C0 the missing entry reads 1. In the indirect row, 0.5 squared times 2
    // gives 0.5.
    expectEvals({
        {"rgb ramp", {"<< /FunctionType 2 /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"}, {0.25}, {0.75, 0, 0.25}},
        {"domain clamps input", {"<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] >>"}, {-1}, {1, 0, 0}},
        {"defaults give x^N", {"<< /FunctionType 2 /N 2 >>"}, {0.5}, {0.25}},
        {"negative base gives C0", {"<< /FunctionType 2 /N 0.5 /C0 [0.2 0.3] /C1 [1 1] >>"}, {-4}, {0.2, 0.3}},
        {"range limits", {"<< /FunctionType 2 /C0 [0] /C1 [4] /Range [0 1] >>"}, {0.5}, {1}},
        {"shorter C1 reads 1", {"<< /FunctionType 2 /C0 [0 0] /C1 [0.5] >>"}, {1}, {0.5, 1}},
        {"indirect entries", {"<< /FunctionType 2 /C0 3 0 R /C1 [4 0 R] /N 5 0 R >>", {}, {{3, "[0]"}, {4, "2"}, {5, "2"}}},
         {0.5}, {0.5}},
        {"non-numbers read as 0", {"<< /FunctionType 2 /C0 [/x] /C1 [(s)] >>"}, {0.5}, {0}},
        {"no inputs reads x = 0", {"<< /FunctionType 2 /C0 [0.3] /C1 [1] >>"}, {}, {0.3}},
    });
}

TEST(Function, StitchingAndArrays)
{
    // In the row with more bounds than functions, 0.9 goes to the second function but is scaled by
    // the interval 0.2 to 0.4: (0.9 - 0.2) / 0.2 = 3.5, hence 13.5. An unusable entry is removed
    // before the bounds are applied, so kRamp becomes the first function. With none left, the
    // number of zeros comes from the range pairs. An array takes only the first output of each
    // part, so the 5 of the middle one never appears.
    expectEvals({
        {"bound goes to the second", {stitching(std::string(kRamp) + kRamp10)}, {0.5}, {10}},
        {"first half rescaled", {stitching(std::string(kRamp) + kRamp10)}, {0.25}, {0.5}},
        {"top of domain", {stitching(std::string(kRamp) + kRamp10)}, {1}, {11}},
        {"input below domain", {stitching(std::string(kRamp) + kRamp10)}, {-3}, {0}},
        {"unusable entry dropped, the rest shift", {stitching(std::string("/Bad ") + kRamp + kRamp10)}, {0.25}, {0.5}},
        {"reversed encode",
         {"<< /FunctionType 3 /Domain [0 1] /Encode [1 0] /Functions [" + std::string(kRamp) + "] >>"}, {0.25}, {0.75}},
        {"more bounds than functions",
         {"<< /FunctionType 3 /Domain [0 1] /Bounds [0.2 0.4] /Functions [" + std::string(kRamp) + kRamp10 + "] >>"},
         {0.9}, {13.5}}, // the last bound pair still frames the interval
        {"own range not applied", {stitching(std::string(kRamp) + kRamp10, "/Range [0 1]")}, {0.75}, {10.5}},
        {"no usable sub-function writes zeros",
         {"<< /FunctionType 3 /Domain [0 1] /Range [0 1 0 1] /Functions [/Bad] >>"}, {0.5}, {0, 0}},
        {"array: one output per part",
         {"[" + std::string(kRamp) + "<< /FunctionType 2 /C0 [1 5] /C1 [0 5] >> << /FunctionType 2 /N 2 >>]"}, {0.5},
         {0.5, 0.5, 0.25}},
        {"empty array writes nothing", {"[]"}, {0.5}, {}},
    });
}

TEST(Function, Sampled)
{
    const std::string s3 = "<< /FunctionType 0 /Size [3] /Domain [0 1] /Range [0 1] /BitsPerSample 8";
    // The first byte is zero, so the length must be given; otherwise the string would be empty.
    const std::string bytes3("\x00\x80\xff", 3);
    // The nearest sample is taken: with three samples 0.24 lands at 0.48 and reads sample 0, while
    // 0.26 lands at 0.52 and reads sample 1. Widths below 8 are read from the high bits on, so 12
    // 34 holds 1 2 3 4 and the second pair is 3 and 4, each over 15. With 12 bits and one byte,
    // the value stays ab and is not shifted up to ab0. The range gives the number of outputs but
    // does not limit them.
    expectEvals({
        {"0.24 reads sample 0", {s3, bytes3}, {0.24}, {0}},
        {"0.26 reads sample 1, no blending", {s3, bytes3}, {0.26}, {128 / 255.0}},
        {"1 reads the last", {s3, bytes3}, {1}, {1}},
        {"other inputs ignored", {s3, bytes3}, {1, 0, 0}, {1}},
        {"16 bits", {"<< /FunctionType 0 /Size [1] /Range [0 1] /BitsPerSample 16", "\xff\xff"}, {0}, {1}},
        {"16 bits half missing", {"<< /FunctionType 0 /Size [1] /Range [0 1] /BitsPerSample 16", "\xff"}, {0}, {0}},
        {"4 bits, two outputs", {"<< /FunctionType 0 /Size [2] /Range [0 1 0 1] /BitsPerSample 4", "\x12\x34"}, {1},
         {3 / 15.0, 4 / 15.0}},
        {"1 bit", {"<< /FunctionType 0 /Size [3] /Range [0 1] /BitsPerSample 1", "\xa0"}, {1}, {1}},
        {"12 bits past the data are skipped", {"<< /FunctionType 0 /Size [1] /Range [0 1] /BitsPerSample 12", "\xab"},
         {0}, {0xab / 4095.0}},
        {"decode inverts", {"<< /FunctionType 0 /Size [2] /Range [0 1] /Decode [1 0]", std::string("\x00\xff", 2)}, {0},
         {1}},
        {"encode reverses", {"<< /FunctionType 0 /Size [4] /Range [0 1] /Encode [3 0]", std::string("\x00\x01\x02\x03", 4)},
         {0}, {3 / 255.0}},
        {"outputs not limited by range", {"<< /FunctionType 0 /Size [1] /Range [0 0.5] /Decode [0 2]", "\xff"}, {0}, {2}},
        {"no range: no outputs", {"<< /FunctionType 0 /Size [1]", "\xff"}, {0}, {}},
    });
}

// The last of 2000000000 eight-bit samples starts near bit 16000000000, and the 32-bit row goes
// further still, so these positions do not fit in 32 bits. A negative size still reads the first
// sample.
TEST(Function, SampledHostileSizes)
{
    // Offsets far past the table read as 0 instead of outside it; widths that
    // would read billions of bits read 0 at once.
    expectEvals({
        {"huge size, first sample", {"<< /FunctionType 0 /Size [2000000000] /Domain [0 1] /Range [0 1]", "\x33"}, {0},
         {0x33 / 255.0}},
        {"huge size, last sample", {"<< /FunctionType 0 /Size [2000000000] /Domain [0 1] /Range [0 1]", "\x33"}, {1}, {0}},
        {"huge size, 32-bit samples, three outputs",
         {"<< /FunctionType 0 /Size [2147483647] /BitsPerSample 32 /Range [0 1 0 1 0 1]", "abcd"}, {1}, {0, 0, 0}},
        {"huge size, odd width",
         {"<< /FunctionType 0 /Size [2147483647] /Domain [0 1] /BitsPerSample 7 /Range [0 1 0 1]", "abcdefgh"},
         {1}, {0, 0}},
        {"huge width", {"<< /FunctionType 0 /Size [1] /BitsPerSample 2000000000 /Range [0 1]", std::string(4096, 'x')},
         {0}, {0}},
        {"negative width", {"<< /FunctionType 0 /Size [1] /BitsPerSample -8 /Range [0 1]", "\xff"}, {0}, {0}},
        {"negative size", {"<< /FunctionType 0 /Size [-5] /Range [0 1]", "\x80\xff"}, {1}, {128 / 255.0}},
    });
}

TEST(Function, Calculator)
{
    const std::string head = "<< /FunctionType 4 /Domain [0 1] /Range [0 1]";
    // Inputs are limited before the program runs: 2 becomes 1, and 1 + 0.5 gives 1.5. Outputs are
    // matched from the top of the stack down, so a lone 5 fills the last of three outputs and the
    // earlier ones read 0.
    expectEvals({
        {"doubles", {head, "{ 2 mul }"}, {0.3}, {0.6}},
        {"range limits", {head, "{ 2 mul }"}, {0.7}, {1}},
        {"domain limits each input", {"<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 2]", "{ add }"}, {2, 0.5}, {1.5}},
        {"top of stack is the last output", {"<< /FunctionType 4 /Range [0 9 0 9 0 9]", "{ 1 2 3 }"}, {}, {1, 2, 3}},
        {"missing outputs read 0", {"<< /FunctionType 4 /Range [0 9 0 9 0 9]", "{ 5 }"}, {}, {0, 0, 5}},
        {"text before the brace", {head, "%comment\n{ 0.25 }"}, {0}, {0.25}},
    });
}

TEST(Function, UnusableDefinitions)
{
    // The outer braces are the program itself, so this holds 17 nested groups, one more than the
    // parser takes.
    const std::string deep = "{ " + std::string(17, '{') + std::string(17, '}') + " }";
    // One bad part makes a whole array unusable, while a stitching function merely drops it. Data
    // behind a filter that is not decoded counts as missing, for calculator and sampled functions
    // alike.
    const std::vector<std::pair<const char*, FnDef>> rows = {
        {"no FunctionType", {"<< /C0 [0] >>"}},
        {"type 1", {"<< /FunctionType 1 >>"}},
        {"type 5", {"<< /FunctionType 5 >>"}},
        {"a name", {"/Identity"}},
        {"a number", {"3"}},
        {"missing object", {"9 0 R"}},
        {"calculator not a stream", {"<< /FunctionType 4 >>"}},
        {"calculator without a brace", {"<< /FunctionType 4", "1 2 add"}},
        {"calculator empty", {"<< /FunctionType 4", ""}},
        {"calculator nested 17 deep", {"<< /FunctionType 4", deep}},
        {"calculator filter not decoded", {"<< /FunctionType 4 /Filter /LZWDecode", "{ 1 }"}},
        {"sampled not a stream", {"<< /FunctionType 0 /Size [1] /Range [0 1] >>"}},
        {"sampled filter not decoded", {"<< /FunctionType 0 /Size [1] /Range [0 1] /Filter /DCTDecode", "x"}},
        {"array with one bad part", {"[" + std::string(kRamp) + "/Bad]"}},
    };
    for (const auto& [name, def] : rows) {
        Built b(def);
        EXPECT_FALSE(b.f) << name;
    }
}

TEST(Function, OutputsNeverPassTheCallersArray)
{
    // Twenty outputs asked for by the file, sixteen slots given.
    std::string twentyPairs, twentyBytes, pushTwenty, zeros, ones;
    // The values 1 to 20 all lie inside the range 0 to 100, so no limit changes them and every
    // output can be told apart by its number.
    for (int i = 1; i <= 20; ++i) {
        twentyPairs += "0 100 ";
        twentyBytes += static_cast<char>(i);
        pushTwenty += std::to_string(i) + " ";
        zeros += "0 ";
        ones += "1 ";
    }
    std::string parts;
    for (int i = 0; i < 20; ++i)
        parts += kRamp;
    // Each kind finds its number of outputs elsewhere: C0 and C1, the range pairs, the parts of an
    // array, or the sub-function of a stitching one. Without parts, the stitching row falls back
    // to its range.
    const std::vector<std::pair<const char*, FnDef>> rows = {
        {"exponential", {"<< /FunctionType 2 /C0 [" + zeros + "] /C1 [" + ones + "] >>"}},
        {"sampled", {"<< /FunctionType 0 /Size [1] /BitsPerSample 8 /Decode [" + twentyPairs + "] /Range [" +
                         twentyPairs + "]",
                     twentyBytes}},
        {"calculator", {"<< /FunctionType 4 /Range [" + twentyPairs + "]", "{ " + pushTwenty + "}"}},
        {"array", {"[" + parts + "]"}},
        {"stitching", {"<< /FunctionType 3 /Functions [3 0 R] >>", {}, {{3, "<< /FunctionType 2 /C1 [" + ones + "] >>"}}}},
        {"stitching without parts", {"<< /FunctionType 3 /Range [" + twentyPairs + "] >>"}},
    };
    for (const auto& [name, def] : rows) {
        Built b(def);
        ASSERT_TRUE(b.f) << name;
        // The count is what the definition asks for, not what a caller has room for, so callers
        // must pass their own capacity.
        EXPECT_EQ(countOutputs(*b.f), 20) << name;
        const std::vector<double> out = eval(*b.f, {1}, 16);
        for (int i = 16; i < 24; ++i)
            EXPECT_EQ(out[i], kUnwritten) << name << " wrote past the array at " << i;
        // The last permitted slot must be filled as well, so stopping one output early fails too.
        EXPECT_NE(out[15], kUnwritten) << name << " left the last slot";
    }
    // The calculator keeps output numbering: the first sixteen of 1..20.
    Built calc({"<< /FunctionType 4 /Range [" + twentyPairs + "]", "{ " + pushTwenty + "}"});
    // The program leaves 1 to 20 on the stack with room for 16. Taking the top sixteen would give
    // 5 to 20; the outputs must start at 1 and end at 16.
    const std::vector<double> out = eval(*calc.f, {}, 16);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[15], 16);
}

TEST(Function, NestingDepth)
{
    // Start and end value are equal, so the ramp gives 0.25 for any input and the scaling in the
    // wrappers cannot affect the result.
    const auto nested = [](int wrappers) {
        std::string f = "<< /FunctionType 2 /C0 [0.25] /C1 [0.25] >>";
        for (int i = 0; i < wrappers; ++i)
            f = "<< /FunctionType 3 /Domain [0 1] /Functions [" + f + "] >>";
        return f;
    };
    Built nine(FnDef(nested(8))); // the ramp sits at depth 8
    ASSERT_TRUE(nine.f);
    EXPECT_EQ(eval(*nine.f, {0.5})[0], 0.25);
    // The wrappers fill depths 0 to 8 and remain usable, but the innermost has neither a part nor
    // a range. The whole chain therefore has no outputs and leaves the array untouched.
    Built ten(FnDef(nested(9))); // the ramp at depth 9 is dropped
    ASSERT_TRUE(ten.f);
    EXPECT_EQ(countOutputs(*ten.f), 0);
    EXPECT_EQ(eval(*ten.f, {0.5})[0], kUnwritten);

    // Nine brackets put the ramp at depth 9. Its failure passes up through each enclosing array,
    // where stitching would have dropped the part and gone on.
    std::string array = kRamp;
    for (int i = 0; i < 9; ++i)
        array = "[" + array + "]";
    Built arrays(FnDef{array});
    EXPECT_FALSE(arrays.f) << "an array part at depth 9 makes the whole array unusable";
}

TEST(Function, SelfReferenceEnds)
{
    // Object 2 lists itself first, and the depth limit ends that branch. The input 0.75 lies in
    // the upper half and goes to the constant object 3, so the answer is 0.25 however deep the
    // other branch went.
    Built selfStitch({stitching("2 0 R 3 0 R"), {}, {{3, "<< /FunctionType 2 /C0 [0.25] /C1 [0.25] >>"}}});
    ASSERT_TRUE(selfStitch.f);
    EXPECT_EQ(eval(*selfStitch.f, {0.75})[0], 0.25);

    // A stitching function listing itself hundreds of times would expand
    // exponentially within the depth limit.
    std::string many;
    // Two levels of 300 entries would already mean 90000 functions, and each further level
    // multiplies that by 300. The test shows that building and evaluating finish; the value itself
    // is not checked.
    for (int i = 0; i < 300; ++i)
        many += "2 0 R ";
    Built wide({stitching(many + "3 0 R"), {}, {{3, "<< /FunctionType 2 /C0 [0.25] /C1 [0.25] >>"}}});
    ASSERT_TRUE(wide.f);
    eval(*wide.f, {0.75});

    // The array holds nothing but itself, so the part at the depth limit fails and every array
    // above it fails in turn.
    Built selfArray(FnDef("[2 0 R 2 0 R]"));
    EXPECT_FALSE(selfArray.f);
}
